// Controller resolution: the knob value rule, finding nodes, launches of blocks, subgrids and
// scenes, randomisers, the table's order and device filter, over the shared test patch, and a
// table applied to one controller message.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>
#include <limits>

#include "dorvek_midi/message.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "patch_fixture.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::midi {
namespace {

using testing::test_patch;
using testing::test_registry;

// Builds a resolved knob target directly, without a map or a document, so that a case varies just
// range, scale, invert and stepping. The node, control and source 7 are fixed filler for the value
// rule, but the apply test below relies on that 7 to match its controller messages.
CcTarget target(float min, float max, float scale, bool invert, bool stepped) {
  return CcTarget{NodeId{2, 0}, ControlId{1}, min, max, scale, 7, invert, stepped};
}

// The expected values follow one formula: clamp x to 0..1, flip it if inverted, multiply by the
// scale clamped to 0..1, spread the result over min..max, then round if stepped. With invert and
// scale 0.5 over 0..10, x = 0 gives (1 − 0) · 0.5 · 10 = 5. The scale 2 case shows that the scale
// itself is clamped: clamping only the product 0.7 · 2 would end at 10 instead of 7.
TEST(CcTargetValue, FollowsTheRuleAtItsEdges) {
  struct Case {
    CcTarget t;
    float x;
    float want;
  };
  const Case cases[] = {
      {target(0, 3, 1, false, true), 0.5f, 2.0f},     // 1.5 rounds away from zero
      {target(-3, 0, 1, false, true), 0.5f, -2.0f},   // −1.5 likewise
      {target(0, 10, 0.5f, true, false), 0.0f, 5.0f},  // invert over the lower half
      {target(0, 10, 0.5f, true, false), 1.0f, 0.0f},
      {target(0, 10, 2.0f, false, false), 0.7f, 7.0f},   // scale 2 acts as 1
      {target(0, 10, -1.0f, false, false), 0.7f, 0.0f},  // scale −1 stays at min
      {target(0, 10, 1, false, false), 1.5f, 10.0f},     // as x = 1
      {target(0, 10, 1, false, false), -0.5f, 0.0f},
      {target(0, 3, 1, false, true), 0.1f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.t.value(c.x), c.want) << c.x;
  // NaN compares false with everything, so an ordinary clamp could let it through to the
  // parameter. The rule has to land on a real value, here the bottom of the range.
  EXPECT_EQ(target(0, 10, 1, false, false).value(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// A row with neither a device nor the second optional filter set, at full scale and not inverted.
// The missing device is why the refusal texts below begin with "any device".
CcMapping knob_row(std::uint16_t cc, std::string node, std::string control) {
  return CcMapping{std::nullopt, std::nullopt, cc, std::move(node), std::move(control), 1.0f, false};
}

TEST(Resolve, KnobRowsFindRangeAndStepping) {
  const Document doc = test_patch();
  const Registry& reg = test_registry();
  struct Case {
    const char* control;
    float min, max;
    bool stepped;
  };
  // Each control takes its range from a different place: "cutoff" and "steps" from a port's knob,
  // "level" from a plain param, and "spare", which the registry doesn't describe, falls back to
  // 0..1 unstepped. "1" is the id of "steps", so a row may give the control's number in place of
  // its name.
  const Case cases[] = {{"cutoff", 20, 20000, false}, {"steps", 0, 3, true}, {"1", 0, 3, true},
                        {"level", 0, 10, false},      {"spare", 0, 1, false}};
  for (const Case& c : cases) {
    // Source 129 is the highest one accepted; the refusals below use 130 for the first one
    // outside.
    auto t = resolve(knob_row(129, "2:0", c.control), doc, reg);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->node, (NodeId{2, 0}));
    EXPECT_EQ(t->min, c.min) << c.control;
    EXPECT_EQ(t->max, c.max) << c.control;
    EXPECT_EQ(t->stepped, c.stepped) << c.control;
    EXPECT_EQ(t->cc, 129);
  }
}

TEST(Resolve, KnobRowRefusals) {
  const Document doc = test_patch();
  const Registry& reg = test_registry();
  // Turns an unexpected success into the word "resolved", so a row that should be refused fails as
  // a readable text mismatch instead of asking a successful result for its error.
  auto err = [&](CcMapping row) {
    auto t = resolve(row, doc, reg);
    return t ? std::string("resolved") : t.error();
  };
  // Knob rows find their node by id alone: "Ladder" is the name of 2:0 and is still refused, while
  // launch and randomize rows below accept names.
  EXPECT_EQ(err(knob_row(1, "Ladder", "cutoff")), "any device cc1 -> Ladder.cutoff: no node Ladder in this patch");
  EXPECT_EQ(err(knob_row(130, "2:0", "cutoff")),
            "any device cc130 -> 2:0.cutoff: 130 is not a MIDI source (0..=127 are CCs, 128 = pitch bend, "
            "129 = aftertouch)");
  // The quote in the control name stays raw in the row's description but is escaped inside the
  // quoted part of the reason, so the two halves of the expected text differ.
  EXPECT_EQ(err(knob_row(1, "2:0", "q\"x")),
            "any device cc1 -> 2:0.q\"x: Ladder has no param \"q\\\"x\" (its params: cutoff, steps, drop, mode, "
            "level, spare)");
  EXPECT_EQ(err(knob_row(1, "2:0", "mode")),
            "any device cc1 -> 2:0.mode: Ladder's \"mode\" is a setting, not a performance control — it changes "
            "what gets compiled, so no controller can move it");
  EXPECT_EQ(refusal(doc, ParamRef{{2, 0}, ControlId{0}}, reg), std::nullopt);
  // A node that isn't in the document gives no refusal here, even for control 3, which is refused
  // on a filter that exists. Reporting a missing node is left to resolve.
  EXPECT_EQ(refusal(doc, ParamRef{{9, 0}, ControlId{3}}, reg), std::nullopt);
}

// Leaves quantize, pattern, state and from_top at their defaults, so tests set just the field they
// are about. Passing neither node nor scene is allowed and is itself one of the refused cases.
LaunchMapping launch_row(std::uint16_t cc, std::optional<std::string> node, std::optional<std::string> scene = {}) {
  LaunchMapping row;
  row.cc = cc;
  row.node = std::move(node);
  row.scene = std::move(scene);
  return row;
}

TEST(ResolveLaunch, BlockNameOrIdNextBarByDefault) {
  const Document doc = test_patch();
  for (const char* text : {"Lead", "4:0"}) {
    auto l = resolve_launch(launch_row(36, text), doc);
    ASSERT_TRUE(l) << l.error();
    ASSERT_EQ(l->size(), 1u);
    EXPECT_EQ((*l)[0].node, (NodeId{4, 0}));
    EXPECT_EQ((*l)[0].quantize, LaunchQuantize::bars(1));
    EXPECT_EQ((*l)[0].bars, 1.0);
    // A row that sets no state resolves to a toggle.
    EXPECT_EQ((*l)[0].state, (ResolvedState{ResolvedState::Toggle, 0}));
  }
  // "3:0" is 3:0's id and 6:0's name.
  auto amb = resolve_launch(launch_row(36, "3:0"), doc);
  ASSERT_FALSE(amb);
  EXPECT_EQ(amb.error(), "any device cc36 -> launch 3:0: more than one block is named \"3:0\" — use the id");
  // Names match by exact case, so "lead" doesn't find "Lead".
  auto none = resolve_launch(launch_row(36, "lead"), doc);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "any device cc36 -> launch lead: no node lead in this patch");
}

TEST(ResolveLaunch, Quantisations) {
  const Document doc = test_patch();
  struct Case {
    const char* text;
    double bars, grid;
    const char* error;
  };
  // Bars and grid beats exclude each other: the one not in use stays 0, and "now" leaves both at
  // 0. A quarter note is one beat, so "1/8" is 0.5 and "3x1/4" is 3 · 1 = 3.
  const Case cases[] = {
      {"now", 0, 0, nullptr},
      {"2 bars", 2, 0, nullptr},
      {"1/8", 0, 0.5, nullptr},
      {"3x1/4", 0, 3, nullptr},
      {"soon", 0, 0, "any device cc36 -> launch Lead: \"soon\" is not a grid"},
  };
  for (const Case& c : cases) {
    LaunchMapping row = launch_row(36, "Lead");
    row.quantize = c.text;
    auto l = resolve_launch(row, doc);
    if (c.error) {
      ASSERT_FALSE(l) << c.text;
      EXPECT_EQ(l.error(), c.error);
      continue;
    }
    ASSERT_TRUE(l) << l.error();
    EXPECT_EQ((*l)[0].bars, c.bars) << c.text;
    EXPECT_EQ((*l)[0].grid_beats, c.grid) << c.text;
  }
}

TEST(ResolveLaunch, SubgridPatternLaunchesEveryInnerHolderEvenForOn) {
  const Document doc = test_patch();
  // The pattern name can arrive in two ways, as the row's pattern beside a plain On or inside the
  // select state. Both must end as the same pattern launches.
  for (LaunchState state : {LaunchState::on(), LaunchState::select("B")}) {
    LaunchMapping row = launch_row(40, "Bass");
    row.state = state;
    if (state.kind == LaunchState::Kind::On) row.pattern = "B";
    row.from_top = true;
    auto l = resolve_launch(row, doc);
    ASSERT_TRUE(l) << l.error();
    // Of the nodes inside Bass, the two sequencers that hold "B" are launched; Ladder has no
    // patterns and adds no entry.
    ASSERT_EQ(l->size(), 2u);
    EXPECT_EQ((*l)[0].node, (NodeId{3, 0}));
    // The index counts the live pattern as 0 and the stored ones after it. Seq plays "A" and
    // stores "B", giving 1; Arp already plays "B", giving 0.
    EXPECT_EQ((*l)[0].state, (ResolvedState{ResolvedState::Pattern, 1}));
    EXPECT_EQ((*l)[1].node, (NodeId{5, 0}));
    EXPECT_EQ((*l)[1].state, (ResolvedState{ResolvedState::Pattern, 0}));
    EXPECT_TRUE((*l)[1].from_top);
  }
  LaunchMapping row = launch_row(40, "Bass");
  row.pattern = "Z";
  auto l = resolve_launch(row, doc);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error(), "any device cc40 -> launch Bass: no pattern \"Z\" on that block");
}

TEST(ResolveLaunch, Scenes) {
  const Document doc = test_patch();
  auto l = resolve_launch(launch_row(50, std::nullopt, "verse"), doc);
  ASSERT_TRUE(l) << l.error();
  ASSERT_EQ(l->size(), 2u);  // the deleted node's launch is skipped
  EXPECT_EQ((*l)[0].node, (NodeId{4, 0}));
  EXPECT_EQ((*l)[0].state.kind, ResolvedState::On);
  EXPECT_TRUE((*l)[0].from_top);  // the scene launch's own
  EXPECT_EQ((*l)[1].quantize, LaunchQuantize::bars(2));
  EXPECT_EQ((*l)[1].bars, 2.0);

  LaunchMapping over = launch_row(50, std::nullopt, "verse");
  over.quantize = "1/4";
  over.from_top = true;
  auto o = resolve_launch(over, doc);
  ASSERT_TRUE(o) << o.error();
  // The row's quantize replaces that of each launch in the scene, including Ladder's own two bars.
  for (const CcLaunch& c : *o) {
    EXPECT_EQ(c.quantize, LaunchQuantize::grid("1/4", 1));
    EXPECT_EQ(c.grid_beats, 1.0);
  }
  EXPECT_FALSE((*o)[1].from_top);  // the row's from_top is not applied

  // "ghost" exists but its single launch points at the deleted node, so skipping dead launches
  // leaves nothing and the row is refused instead of resolving to an empty list.
  const std::pair<LaunchMapping, const char*> refused[] = {
      {launch_row(50, std::nullopt, "ghost"),
       "any device cc50 -> launch scene ghost: scene \"ghost\" holds no live actions — re-capture it"},
      {launch_row(50, std::nullopt, "chorus"), "any device cc50 -> launch scene chorus: no scene \"chorus\" in this patch"},
      {launch_row(50, std::nullopt), "any device cc50 -> launch nothing: a launch row names a node or a scene"},
      {launch_row(130, std::nullopt, "verse"), "any device cc130 -> launch scene verse: 130 is not a MIDI source"},
  };
  for (const auto& [row, want] : refused) {
    auto r = resolve_launch(row, doc);
    ASSERT_FALSE(r) << want;
    EXPECT_EQ(r.error(), want);
  }
}

TEST(ResolveRandomize, ArraysByName) {
  const Document doc = test_patch();
  const Registry& reg = test_registry();
  RandomizeMapping row{std::nullopt, std::nullopt, 2, "Seq", std::string("gate"), true};
  auto r = resolve_randomize(row, doc, reg);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->node, (NodeId{3, 0}));
  // 11 is the control id the registry gives "gate", not its position among the arrays.
  EXPECT_EQ(r->array, 11);
  EXPECT_TRUE(r->full_range);
  row.array.reset();
  // Without an array name the row still resolves, and the empty value is passed on rather than
  // replaced by a first array.
  EXPECT_EQ(resolve_randomize(row, doc, reg)->array, std::nullopt);

  row.array = "vel";
  EXPECT_EQ(resolve_randomize(row, doc, reg).error(),
            "any device cc2 -> randomize Seq.vel: Seq has no array \"vel\" (its arrays: pitch, gate)");
  row = RandomizeMapping{std::nullopt, std::nullopt, 2, "Ladder", std::nullopt, false};
  EXPECT_EQ(resolve_randomize(row, doc, reg).error(),
            "any device cc2 -> randomize Ladder: Ladder (filter) draws no step pattern to randomize");
  // The row still names Ladder, which was refused just above, so this also fixes the order of
  // checks: the source is judged before the node.
  row.cc = 130;
  EXPECT_EQ(resolve_randomize(row, doc, reg).error(), "any device cc130 -> randomize Ladder: 130 is not a MIDI source");
  EXPECT_TRUE(resolve_take(TakeMapping{std::nullopt, std::nullopt, 129}));
  EXPECT_EQ(resolve_take(TakeMapping{std::nullopt, std::nullopt, 130}).error(),
            "any device cc130 -> take: 130 is not a MIDI source");
}

// One map is built against three device choices. Row 2 names a node by name and fails, yet the
// rows after it still reach the table, and the failure becomes a sentence in errors.
TEST(CcTable, BuildsInOrderFiltersDevicesAndKeepsGoing) {
  const Document doc = test_patch();
  MidiMap map;
  map.mapping = {knob_row(1, "2:0", "cutoff"), knob_row(1, "Ladder", "cutoff"), knob_row(7, "2:0", "steps")};
  map.mapping[2].device = "Nano";
  map.launch = {launch_row(36, "Bass"), launch_row(37, "Lead")};
  map.launch[0].pattern = "B";
  map.randomize = {RandomizeMapping{std::nullopt, std::nullopt, 2, "Seq", std::nullopt, false}};
  map.take = {TakeMapping{std::string("Keys"), std::nullopt, 64}};

  CcTable all = CcTable::build(map, std::nullopt, doc, test_registry());
  EXPECT_EQ(all.targets.size(), 2u);
  // Three entries from two rows: "B" on Bass expands to Seq and Arp, and Lead adds one.
  EXPECT_EQ(all.launches.size(), 3u);
  EXPECT_EQ(all.randomizers.size(), 1u);
  EXPECT_EQ(all.takes.size(), 1u);
  ASSERT_EQ(all.errors.size(), 1u);
  EXPECT_EQ(all.errors[0], "any device cc1 -> Ladder.cutoff: no node Ladder in this patch");

  // The row's "Nano" matches as a part of the port name, regardless of case. With no device given,
  // as above, no row is filtered out.
  CcTable nano = CcTable::build(map, "nanoKONTROL2 MIDI 1", doc, test_registry());
  EXPECT_EQ(nano.targets.size(), 2u);  // the row for Nano and the row for every device
  EXPECT_EQ(nano.takes.size(), 0u);   // the Keys row is left out without a sentence
  EXPECT_EQ(nano.errors.size(), 1u);
  CcTable keys = CcTable::build(map, "Keys", doc, test_registry());
  // Only the cutoff row remains, since the steps row is for Nano.
  EXPECT_EQ(keys.targets.size(), 1u);
  EXPECT_EQ(keys.takes.size(), 1u);
}

TEST(CcTable, AMessageThroughTheTableAllocatesNothing) {
  MidiMap map;
  map.mapping = {knob_row(7, "2:0", "cutoff"), knob_row(7, "2:0", "steps")};
  map.launch = {launch_row(7, "Lead")};
  CcTable t = CcTable::build(map, std::nullopt, test_patch(), test_registry());
  float sum = 0;
  int fired = 0;
  {
    // The guard's scope covers just the message loop; building the table before it and the
    // expectations after it are free to allocate.
    dorvek::testkit::AllocGuard guard;
    for (int v = 0; v < 128; ++v) {
      const float x = float(v) / 127.0f;
      for (const CcTarget& k : t.targets)
        if (k.cc == 7) sum += k.value(x);
      // Taken by mutable reference because press updates held. Over the rising sweep the launch
      // fires at the crossing and stays held up to 127, hence the single count below.
      for (CcLaunch& l : t.launches)
        if (l.cc == 7 && press(l.held, x)) ++fired;
    }
  }
  EXPECT_EQ(fired, 1);
  EXPECT_GT(sum, 0.0f);
}

// What the rows told, in order: 'k' with the knob value, 'l', 'r', 't'.
struct Told final : CcSink {
  // Fixed storage, because the callbacks run inside the allocation guard, where a growing vector
  // would fail the test. Nothing checks n against the 16 places; the longest case here tells four.
  std::array<std::pair<char, float>, 16> seen{};
  size_t n = 0;
  void knob(const CcTarget&, float value) override { seen[n++] = {'k', value}; }
  void launch(const CcLaunch&) override { seen[n++] = {'l', 0}; }
  void randomize(const CcRandomize&) override { seen[n++] = {'r', 0}; }
  void take(const CcTake&) override { seen[n++] = {'t', 0}; }
};

TEST(CcTable, ApplyDrivesTheRowsOfTheMessagesSourceAndPressesOnce) {
  using dorvek::midi::MidiMessage;
  // One table serves all the cases, and its held flags carry over from one message to the next, so
  // the order of the cases matters: the second is quiet only because the first pressed cc 7.
  CcTable t;
  t.targets = {target(0, 1, 1, false, false), target(0, 10, 1, false, false),
               CcTarget{NodeId{2, 0}, ControlId{1}, 0, 1, 1, kPitchBendSource},
               CcTarget{NodeId{2, 0}, ControlId{1}, 0, 1, 1, kAftertouchSource}};
  t.launches = {CcLaunch{.cc = 7}};
  t.randomizers = {CcRandomize{.cc = 9}};
  t.takes = {CcTake{.cc = 7}};
  struct Case {
    const char* what;
    MidiMessage message;
    std::vector<std::pair<char, float>> told;
  };
  // The repeat comes on channel 3 and still moves both knobs. A bend is scaled by its 14-bit
  // maximum, so 8192 lands just above the middle, at about 0.50003. The note has number 7 like the
  // knob rows, but notes aren't a source and drive nothing.
  const std::vector<Case> cases = {
      {"cc 7 at 127: both knobs, the launch and the take", MidiMessage::ControlChange{0, 7, 127},
       {{'k', 1.0f}, {'k', 10.0f}, {'l', 0}, {'t', 0}}},
      {"cc 7 again: held, the knobs only", MidiMessage::ControlChange{3, 7, 127}, {{'k', 1.0f}, {'k', 10.0f}}},
      {"cc 7 released", MidiMessage::ControlChange{0, 7, 0}, {{'k', 0.0f}, {'k', 0.0f}}},
      {"a bend of 8192", MidiMessage::PitchBend{0, 8192}, {{'k', 8192.0f / 16383.0f}}},
      {"channel pressure", MidiMessage::ChannelPressure{0, 127}, {{'k', 1.0f}}},
      {"cc 9 pressed", MidiMessage::ControlChange{0, 9, 64}, {{'r', 0}}},
      {"cc 8: no row", MidiMessage::ControlChange{0, 8, 127}, {}},
      {"a note", MidiMessage::NoteOn{0, 7, 100}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Told told;
    bool heard = false;
    {
      dorvek::testkit::AllocGuard guard;
      heard = t.apply(c.message, told);
    }
    // The return value says whether a row was told anything, so releasing cc 7 counts as heard
    // through its knobs, even though the launch and the take stay silent.
    EXPECT_EQ(heard, !c.told.empty());
    ASSERT_EQ(told.n, c.told.size());
    for (size_t i = 0; i < told.n; ++i) {
      EXPECT_EQ(told.seen[i].first, c.told[i].first) << i;
      EXPECT_FLOAT_EQ(told.seen[i].second, c.told[i].second) << i;
    }
  }
}

}  // namespace
}  // namespace vesk::midi
