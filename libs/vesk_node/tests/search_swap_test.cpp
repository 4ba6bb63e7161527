// Kind search, kind swap and note-lane checks against the test kinds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_kinds.hpp"
#include "vesk_node/search.hpp"
#include "vesk_node/swap.hpp"

namespace vesk {
namespace {

using test::test_registry;

// Checks three things against the test kinds: what a text query finds and in what order, how one
// kind's ports and params carry over to another in a swap, and which note lanes an array control
// accepts. The search tests flatten hits into plain records, so a whole result list, order
// included, compares in one step. The swap tests compare index pairs, and the score test builds on
// the same pairing of ports and params. The note-lane tests build lanes with a shared helper and
// compare refusals word for word, so a change to a message breaks them too.
struct Ranked {
  std::string_view id;
  int rank;
  std::optional<std::string_view> knob;
  bool operator==(const Ranked&) const = default;
};

// Copies each hit's id, rank and knob in the order the search returned them. Comparing the vectors
// therefore checks the ordering as well as the members, and an extra hit fails as surely as a
// missing one.
std::vector<Ranked> ranked(std::string_view query) {
  std::vector<Ranked> out;
  for (const Hit& h : search_hits(test_registry(), query)) out.push_back({h.spec->id, h.rank, h.knob});
  return out;
}

// GoogleTest finds this overload by argument-dependent lookup, so a failed comparison prints
// entries such as "svf@4 knob resonance" instead of raw bytes.
void PrintTo(const Ranked& r, std::ostream* os) {
  *os << r.id << "@" << r.rank << (r.knob ? " knob " + std::string(*r.knob) : "");
}

// Lower ranks come first. The padded, upper-case " LPF " row needs the query trimmed and
// lower-cased before matching, and a query of blanks alone yields nothing instead of matching
// everything. A hit names a knob where the match came through one, as "res" does with "resonance".
TEST(KindSearch, RanksByTier) {
  struct Case {
    std::string_view query;
    std::vector<Ranked> hits;
  };
  const Case cases[] = {
      {"svf", {{"svf", 0, std::nullopt}}},
      {"sv", {{"svf", 2, std::nullopt}}},
      {"res", {{"svf", 4, "resonance"}}},
      {"glide", {{"cv_steps", 8, "glide"}}},
      {"shaper", {{"folder", 12, std::nullopt}}},
      {"saturator", {{"folder", 14, std::nullopt}}},
      {"amp", {{"vca", 1, std::nullopt}, {"adsr_env", 4, std::nullopt}}},
      {" LPF ", {{"svf", 5, std::nullopt}}},
      {"vco", {{"pulse_osc", 5, std::nullopt}, {"saw_osc", 5, std::nullopt}, {"lfo", 15, std::nullopt}}},
      {"pitch_in", {}},  // retired kinds are never hits, even by their id
      {"gate_in", {}},
      {"zither", {}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ranked(c.query), c.hits) << "query " << c.query;
  EXPECT_THAT(search(test_registry(), "oscillator"),
              ::testing::ElementsAre(&test::kPulseOsc, &test::kSawOsc, &test::kLfo));
}

// Scores one term against one kind, without the query clean-up that the search applies first. A
// smaller number is a better match: "cut", the start of "cutoff", scores 4, while "off", its end,
// scores 5. The knob lookup takes the first fit: "o" occurs in both "cutoff" and "resonance", and
// "cutoff" is expected.
TEST(KindSearch, TermRanksAndKnobNames) {
  EXPECT_EQ(term_rank(test::kSvf, "svf"), 0);
  EXPECT_EQ(term_rank(test::kSvf, "filter"), 2);
  EXPECT_EQ(term_rank(test::kSvf, "pass"), 3);
  EXPECT_EQ(term_rank(test::kSvf, "cut"), 4);
  EXPECT_EQ(term_rank(test::kSvf, "off"), 5);
  EXPECT_EQ(term_rank(test::kSvf, "state-variable"), 7);
  EXPECT_EQ(term_rank(test::kSvf, "SVF"), std::nullopt);  // terms arrive lower-cased
  EXPECT_EQ(knob_named(test::kSvf.params, "o"), "cutoff");
  EXPECT_EQ(knob_named(test::kSvf.params, "x"), std::nullopt);
}

TEST(KindSearch, SynonymTable) {
  const auto table = synonyms();
  // This has to be an ASSERT: the loop below indexes keys, which holds 19 entries, by the table's
  // own size, so a longer table would read past the array.
  ASSERT_EQ(table.size(), 19u);
  const std::string_view keys[] = {"vcf", "vca", "vco", "lpf", "hpf", "bpf", "low pass", "high pass",
                                   "band pass", "eg", "arpeggiator", "arpeggio", "amp", "verb",
                                   "side-chain", "side chain", "sidechain compression", "pump",
                                   "pumping"};
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].key, keys[i]);
  // The entries are addressed by position: 12 is "amp", 1 is "vca" and 18 is "pumping". Inserting
  // a key in the middle of the table shifts these indices along with the key list above.
  EXPECT_THAT(table[12].terms, ::testing::ElementsAre("vca", "gain", "amplifier"));
  EXPECT_THAT(table[1].terms, ::testing::ElementsAre("amplifier", "gain"));
  EXPECT_THAT(table[18].terms, ::testing::ElementsAre("ducking"));
}

TEST(KindSwap, Refusals) {
  const std::string_view note = "swapping a note source in or out re-polyphonizes the patch";
  const std::string_view subgrid = "a subgrid's ports are grown from its interior, not from a manifest";
  const std::string_view boundary = "a boundary terminal is the exterior port it projects";
  struct Case {
    std::string_view a, b;
    std::optional<std::string_view> refusal;
  };
  // Some rows fit two reasons and so pin which one wins. The pair subgrid and audio_out reports
  // the subgrid text although audio_out is a boundary terminal, and audio_out with keyboard
  // reports the boundary text, not the note-source one. A subgrid is refused on either side of the
  // swap. The nullopt rows are the permitted swaps.
  const Case cases[] = {
      {"keyboard", "clip", note},       {"svf", "gate_in", note},
      {"keyboard", "pitch_in", std::nullopt}, {"clip", "note_seq", std::nullopt},
      {"sine_osc", "saw_osc", std::nullopt},  {"subgrid", "audio_out", subgrid},
      {"svf", "subgrid", subgrid},      {"port_in", "svf", boundary},
      {"audio_out", "keyboard", boundary},
  };
  for (const auto& c : cases) EXPECT_EQ(swappable(c.a, c.b), c.refusal) << c.a << " → " << c.b;
}

TEST(KindSwap, MatchByNameAndRescue) {
  // Port pairs hold the index in the old kind first and the index in the new kind second, so {2,
  // 1} says that the pulse oscillator's port 2 becomes the saw's port 1. Fields of expect left
  // unset stay empty, so the comparison also demands that nothing was rescued and nothing is new.
  const KindMatch pulse_to_saw = match_kinds(test::kPulseOsc, test::kSawOsc);
  KindMatch expect;
  expect.ports = {{0, 0}, {2, 1}};
  expect.dropped_ports = {1};
  expect.params = {{0, 0}};
  expect.dropped_params = {1};
  EXPECT_EQ(pulse_to_saw, expect);

  // The filter's primary output "lp" meets the amplifier's "out" though the names differ.
  const KindMatch svf_to_vca = match_kinds(test::kSvf, test::kVca);
  EXPECT_EQ(svf_to_vca.ports, (std::vector<std::pair<size_t, size_t>>{{0, 0}}));
  // A rescued pair counts as placed on both sides: the filter's port 5 is missing from the dropped
  // ports, and the amplifier's port 2 is missing from the new ones. Between them, the pairs and
  // the dropped list cover the filter's ports 0 to 7 once each.
  EXPECT_EQ(svf_to_vca.rescued, (std::vector<std::pair<size_t, size_t>>{{5, 2}}));
  EXPECT_EQ(svf_to_vca.dropped_ports, (std::vector<size_t>{1, 2, 3, 4, 6, 7}));
  EXPECT_EQ(svf_to_vca.new_ports, (std::vector<size_t>{1}));
  EXPECT_EQ(svf_to_vca.new_params, (std::vector<uint16_t>{0}));
  EXPECT_EQ(svf_to_vca.dropped_params, (std::vector<uint16_t>{0, 1, 2}));

  // Params pair by name only, whatever their control ids.
  static constexpr ParamSpec kDutyElsewhere[] = {{"duty", 0.5f, 0, 1, 7}};
  // Param pairs hold control ids, not positions. "duty" is the first param listed here but has
  // control id 7, so the expected pair is {1, 7} and not {1, 0}.
  const ModuleSpec other{.id = "other", .description = "t", .params = kDutyElsewhere};
  EXPECT_EQ(match_kinds(test::kPulseOsc, other).params, (std::vector<std::pair<uint16_t, uint16_t>>{{1, 7}}));
}

TEST(KindSwap, CableAwareRescue) {
  // Builds the predicate that tells the matcher which ports carry a cable. The names are copied
  // into a vector that the returned lambda owns, because the array behind an initializer_list
  // lasts only until the call expression ends. The direction argument is ignored, so a name counts
  // as cabled for inputs and outputs alike.
  auto cabled = [](std::initializer_list<std::string_view> names) {
    std::vector<std::string_view> list(names);
    return [list](std::string_view name, PortDir) {
      return std::find(list.begin(), list.end(), name) != list.end();
    };
  };
  // Envelope → amplifier: A's primary input "gate" carries no cable but "attack" does.
  const auto attack = match_kinds_with_cables(test::kAdsrEnv, test::kVca, cabled({"attack"}));
  EXPECT_EQ(attack.rescued, (std::vector<std::pair<size_t, size_t>>{{1, 0}}));
  // With the gate cabled too, the primary input wins.
  const auto gate = match_kinds_with_cables(test::kAdsrEnv, test::kVca, cabled({"attack", "gate"}));
  EXPECT_EQ(gate.rescued, (std::vector<std::pair<size_t, size_t>>{{0, 0}}));
  // Nothing cabled: the primary input still goes.
  const auto none = match_kinds_with_cables(test::kAdsrEnv, test::kVca, cabled({}));
  EXPECT_EQ(none.rescued, (std::vector<std::pair<size_t, size_t>>{{0, 0}}));
  EXPECT_EQ(none, match_kinds(test::kAdsrEnv, test::kVca));
  // Filter → folder: only "hp" is cabled, so "hp" becomes the folder's "out".
  const auto hp = match_kinds_with_cables(test::kSvf, test::kFolder, cabled({"in", "hp"}));
  // Port 6 is "hp". It takes the place that "lp", port 5, gets when cables are not considered, so
  // 5 now shows up among the dropped ports.
  EXPECT_EQ(hp.rescued, (std::vector<std::pair<size_t, size_t>>{{6, 2}}));
  EXPECT_EQ(hp.dropped_ports, (std::vector<size_t>{1, 2, 3, 4, 5, 7}));
}

TEST(KindSwap, Compatibility) {
  // The score is a sum of parts worth at most 50, 20, 20 and 10, so a kind against itself reaches
  // 100. In the port part a name match counts 1 and a rescue 0.8: filter to amplifier has one of
  // each over eight ports, 50 * 1.8 / 8 = 11.25. The envelope case below gives 22.5, which has to
  // round to 23; cutting off the fraction would give 22.
  EXPECT_EQ(swap_compatibility(test::kSvf, test::kSvf), 100);
  EXPECT_EQ(swap_compatibility(test::kPulseOsc, test::kSawOsc), 73);  // 33.3 + 10 + 20 + 10
  EXPECT_EQ(swap_compatibility(test::kSvf, test::kVca), 21);          // 11.25 + 0 + 0 + 10
  const ModuleSpec bare{.id = "bare", .description = "t"};
  EXPECT_EQ(swap_compatibility(bare, test::kVca), 80);  // no ports, no params: full 50 and 20
  // Primary inputs of different signals lose the signal part.
  EXPECT_EQ(swap_compatibility(test::kAdsrEnv, test::kVca),
            static_cast<int>(std::round(50.0 * 1.8 / 4)));
}

// ---- Note lanes on array controls ---------------------------------------------------------

NoteEvent expr_note(float at, float len, std::optional<std::vector<ExprLane>> expr = std::nullopt) {
  return NoteEvent{at, len, 0.0f, std::nullopt, std::move(expr)};
}

TEST(ArraySpecNotes, DefaultLaneAndRefusals) {
  const ArraySpec& clip = test::kClipArrays[0];
  const NoteLane fresh = clip.default_lane();
  EXPECT_EQ(fresh.resolution, 16u);
  EXPECT_TRUE(fresh.notes.empty());
  EXPECT_EQ(fresh.positions, Positions::Free);
  EXPECT_EQ(clip.note_lane_refusal(fresh), std::nullopt);

  // A second control that, unlike the clip's, plays whole ticks. Its maximum length of 10000
  // leaves room for the 8192-tick lane below, so that lane is refused for its note count and not
  // for its resolution.
  const ArraySpec seq{.name = "notes", .min_len = 1, .max_len = 10000, .default_resolution = 16,
                      .control = 3, .kind = ArrayKind::Notes};
  auto lane = [](uint32_t resolution, Positions positions, std::vector<NoteEvent> notes) {
    return NoteLane{resolution, std::move(notes), positions};
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each list breaks one limit by one. The 17 chord notes share a start, against 16 voices. The
  // 4097 notes follow one another a tick apart, so they pass the voice limit and fail on the count
  // of 4096 alone.
  std::vector<NoteEvent> chord;
  for (int i = 0; i < 17; ++i) chord.push_back(expr_note(0, 4));
  std::vector<NoteEvent> many;
  for (int i = 0; i < 4097; ++i) many.push_back(expr_note(static_cast<float>(i), 1));
  std::vector<ExprLane> six(6);

  struct Case {
    const ArraySpec* spec;
    NoteLane lane;
    std::string refusal;
  };
  const Case cases[] = {
      {&clip, lane(2000, Positions::Free, {}),
       "the lane is 2000 ticks long and \"notes\" plays 1..=1024 — give it a resolution in that range"},
      {&seq, lane(16, Positions::Free, {}),
       "the lane's positions are free and \"notes\" plays whole ticks — quantise it to its resolution first (SeqLane::quantised)"},
      {&clip, lane(16, Positions::Metrical, {}),
       "the lane's positions are whole ticks and \"notes\" plays fractions of its cycle — free it first (NoteLane::freed)"},
      {&seq, lane(16, Positions::Metrical, {expr_note(2, 1), expr_note(nan, 1)}),
       "a position of NaN is not a number \"notes\" can play"},
      {&seq, lane(16, Positions::Metrical, {expr_note(2, 1), expr_note(1.5f, 1)}),
       "a position of 1.5 is not a whole tick, and \"notes\" plays one tick per clock edge — quantise the lane to its resolution first (SeqLane::quantised)"},
      {&seq, lane(8192, Positions::Metrical, many),
       "the lane holds 4097 sounding notes and a note-lane control holds at most 4096 — split the part across two players"},
      {&seq, lane(16, Positions::Metrical, chord),
       "17 of the lane's notes sound at once and the player holds 16 — thin the chord, or split it across two lanes"},
      {&seq, lane(16, Positions::Metrical, {expr_note(0, 1, six)}),
       "a note carries 6 expression lanes and a note has 5 destinations — one curve per destination is what the player drives"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.spec->note_lane_refusal(c.lane), c.refusal);
  // A fractional tick is fine on a free lane.
  EXPECT_EQ(clip.note_lane_refusal(lane(16, Positions::Free, {expr_note(0.25f, 0.125f)})), std::nullopt);
}

// Only notes with a length above zero count. Lane c has 3 of them and 200 silent ones: counting
// all 203 would go past 128, yet the floor of 128 is expected. Lane a's 129 notes step up to 256
// even though most start beyond its 16 ticks. Lane b's 5000 are capped at 4096, and an empty list
// still reserves 128.
TEST(ArraySpecNotes, Reservation) {
  auto lane_of = [](size_t playable, size_t silent) {
    NoteLane lane{16, {}, Positions::Metrical};
    for (size_t i = 0; i < playable; ++i) lane.notes.push_back(expr_note(static_cast<float>(i), 1));
    for (size_t i = 0; i < silent; ++i) lane.notes.push_back(expr_note(0, 0));
    return lane;
  };
  const NoteLane a = lane_of(129, 10);
  const NoteLane b = lane_of(5000, 0);
  const NoteLane c = lane_of(3, 200);
  EXPECT_EQ(note_reservation_of(std::vector<const NoteLane*>{&a}).clamped, 256u);
  EXPECT_EQ(note_reservation_of(std::vector<const NoteLane*>{&c, &b}).clamped, 4096u);
  EXPECT_EQ(note_reservation_of(std::vector<const NoteLane*>{&c}).clamped, 128u);
  EXPECT_EQ(note_reservation_of({}).clamped, 128u);
}

}  // namespace
}  // namespace vesk
