/*
 * Checks how a registry answers questions about module kinds, and which declarations it refuses.
 * The first tests only read from one shared, filled registry, asking by kind id or by spec and
 * comparing with the specs in test_kinds.hpp. The death tests instead build a new Registry for
 * each case, make one bad declaration and match the fatal line it prints. A kind has to be
 * registered through register_with_arrays before timing, latency, samples, summing, retirement or
 * a variadic tail can be declared for it, so most cases begin with that call. EXPECT_DEATH runs
 * its statement in a child process, so a registry that stops there leaves nothing behind for the
 * next case.
 */
#include "vesk_node/registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dorvek_serial/text.hpp"
#include "test_kinds.hpp"

namespace vesk {
namespace {

using test::test_registry;
using ::testing::HasSubstr;

// The exact line a registration check prints before it stops.
auto fatal_line(const std::string& message) { return HasSubstr("fatal: " + message + "\n"); }

// Reduces specs to their ids so that a failed match prints readable names. The views point at the
// specs' own text, so the specs must outlive the result.
std::vector<std::string_view> ids(const std::vector<const ModuleSpec*>& specs) {
  std::vector<std::string_view> out;
  for (const auto* s : specs) out.push_back(s->id);
  return out;
}

TEST(Registry, LookupsListingsAndRetirement) {
  const Registry& r = test_registry();
  ASSERT_NE(r.get("gate_in"), nullptr);  // retired kinds still resolve
  EXPECT_EQ(r.get("gate_in")->id, "gate_in");
  EXPECT_EQ(r.get("nope"), nullptr);
  // The listing comes back in alphabetical order and leaves out the retired "gate_in", which get()
  // above still finds.
  const auto listed = ids(r.specs());
  EXPECT_THAT(listed, ::testing::ElementsAre("adsr_env", "block_delay", "clip", "cv_steps", "delay",
                                             "folder", "integrator", "keyboard", "lfo", "mixer",
                                             "pulse_osc", "saw_osc", "svf", "unit_delay", "vca"));
  const auto by_category = r.specs_by_category();
  // front() and back() on an empty list are undefined, so the test must stop here if nothing is
  // listed.
  ASSERT_FALSE(by_category.empty());
  EXPECT_EQ(by_category.front().first, Category::NoteIo);
  EXPECT_THAT(ids(by_category.front().second), ::testing::ElementsAre("clip", "keyboard"));
  EXPECT_EQ(by_category.back().first, Category::Math);
  for (const auto& [category, specs] : by_category)
    for (const auto* s : specs) EXPECT_EQ(s->category, category);
}

TEST(Registry, SideTablesAndDefaults) {
  const Registry& r = test_registry();
  // arrays() counts note lanes as well as step arrays, while step_arrays() leaves note lanes out.
  // That is why "clip" has one array here but no step arrays below.
  EXPECT_EQ(r.arrays("clip").size(), 1u);
  EXPECT_TRUE(r.arrays("svf").empty());
  EXPECT_EQ(r.step_arrays("cv_steps").size(), 1u);
  EXPECT_TRUE(r.step_arrays("clip").empty());
  // The number is a control id, not an index. Control 2 of "cv_steps" is its array, while control
  // 0 is a knob and so gives null.
  ASSERT_NE(r.array_spec("cv_steps", 2), nullptr);
  EXPECT_EQ(r.array_spec("cv_steps", 2)->name, "values");
  EXPECT_EQ(r.array_spec("cv_steps", 0), nullptr);
  // Compares addresses: the registry hands back the very object that was declared, not a copy of
  // it.
  EXPECT_EQ(r.variadic("mixer"), &test::kMixerTail);
  EXPECT_EQ(r.variadic("vca"), nullptr);
  ASSERT_EQ(r.companions("vca").size(), 1u);
  EXPECT_EQ(r.companions("vca")[0].kind, "adsr_env");
  EXPECT_TRUE(r.companions("svf").empty());
  EXPECT_EQ(r.timing_of("svf"), Timing{});
  EXPECT_EQ(r.timing_of("unit_delay").delay, 1u);
  // The node record is empty here, so the 1 cannot come from a knob; it equals the kind's declared
  // timing delay.
  EXPECT_EQ(r.latency_of("unit_delay", {}), 1u);
  EXPECT_EQ(r.latency_of("svf", {}), 0u);
  // An unknown kind answers 0 instead of stopping the program.
  EXPECT_EQ(r.latency_of("nope", {}), 0u);
  EXPECT_TRUE(r.banks("cv_steps"));
  EXPECT_FALSE(r.banks("clip"));
  EXPECT_TRUE(r.sums_voices("folder"));
  EXPECT_FALSE(r.sums_voices("svf"));
  EXPECT_TRUE(r.plays_notes("clip"));
  EXPECT_FALSE(r.plays_notes("cv_steps"));
  // Retirement does not change this answer: "gate_in" is retired and still counts as a terminal.
  for (std::string_view terminal : {"keyboard", "clip", "pitch_in", "gate_in", "velocity_in"})
    EXPECT_TRUE(r.is_terminal(terminal)) << terminal;
  EXPECT_FALSE(r.is_terminal("svf"));
  EXPECT_TRUE(r.samples("svf").empty());
}

TEST(Registry, CutOf) {
  const Registry& r = test_registry();
  EXPECT_EQ(r.cut_of("block_delay"), Cut::BlockDelay);
  EXPECT_EQ(r.cut_of("unit_delay"), Cut::UnitDelay);
  // The kind's name does not decide the cut. "integrator" is cut as a delay and opens a loop,
  // while the kind called "delay" gives None and does not.
  EXPECT_EQ(r.cut_of("integrator"), Cut::Delay);
  EXPECT_EQ(r.cut_of("delay"), Cut::None);
  EXPECT_EQ(r.cut_of("nope"), Cut::None);
  EXPECT_TRUE(r.opens_loop("integrator"));
  EXPECT_FALSE(r.opens_loop("delay"));
}

TEST(Registry, PortsAndKnobs) {
  const Registry& r = test_registry();
  // The direction is part of the lookup. "in 3" belongs to the mixer's tail as an input, but the
  // same name asked for as an output matches nothing.
  EXPECT_EQ(r.port_decl("mixer", "in 3", PortDir::Input).kind, PortDecl::Kind::Tail);
  EXPECT_EQ(r.port_decl("mixer", "in 3", PortDir::Output).kind, PortDecl::Kind::None);
  EXPECT_EQ(r.port_decl("mixer", "out", PortDir::Output).kind, PortDecl::Kind::Fixed);
  EXPECT_EQ(r.port_decl("nope", "out", PortDir::Output).kind, PortDecl::Kind::None);
  EXPECT_EQ(r.port_signal("mixer", "in 2", PortDir::Input), Signal::Audio);
  EXPECT_EQ(r.port_signal("svf", "key", PortDir::Input), Signal::Pitch);
  // A port the kind does not have in that direction gives Signal::Any rather than an error.
  EXPECT_EQ(r.port_signal("svf", "key", PortDir::Output), Signal::Any);
  EXPECT_TRUE(r.is_structural("lfo", 2));
  EXPECT_FALSE(r.is_structural("lfo", 0));
  // Fixed knobs first, then the tail's lanes (controls 16..23), nothing past the tail.
  ASSERT_NE(r.knob_on_kind("mixer", 0), nullptr);
  EXPECT_EQ(r.knob_on_kind("mixer", 0)->name, "level");
  const KnobSpec* lane = r.knob_on_kind("mixer", 17);
  ASSERT_NE(lane, nullptr);
  EXPECT_EQ(lane->name, "in 2");
  // Lanes are indexed from 0 and named from 1. Control 17 is 17 - 16 = 1, so it is lane_knob(1),
  // and its name is "in 2".
  EXPECT_EQ(lane, test::kMixerTail.lane_knob(1));
  // The tail holds eight lanes, 16 to 23, so 24 is the first control past it. Control 15 below
  // falls in the gap between the fixed knobs and the tail.
  EXPECT_EQ(r.knob_on_kind("mixer", 24), nullptr);
  EXPECT_EQ(r.knob_on_kind("mixer", 15), nullptr);
  // knob_on applies the sync switch.
  const ParamEntry synced[] = {{"rate", 2, 0}, {"sync", 1, 2}};
  const auto k = r.knob_on("lfo", synced, 0);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->unit, Unit::PerBeat);
  // With no entries at all the switch counts as off and the knob keeps its plain unit.
  EXPECT_EQ(r.knob_on("lfo", {}, 0)->unit, Unit::Hz);
}

TEST(Registry, ControlOwnersAndNames) {
  const Registry& r = test_registry();
  EXPECT_EQ(r.control_owner(test::kCvSteps, 0), "a knob");
  EXPECT_EQ(r.control_owner(test::kCvSteps, 2), "an array");
  // Control 20 lies inside the mixer's lane range of 16 to 23, so the tail owns it even though no
  // node is involved. Control 24 lies just outside and has no owner.
  EXPECT_EQ(r.control_owner(test::kMixer, 20), "a variadic tail's lane");
  EXPECT_EQ(r.control_owner(test::kMixer, 24), std::nullopt);

  const ParamEntry pulse[] = {{"freq", 440, 0}, {"duty", 0.5f, 1}};
  struct Case {
    std::string_view name;
    std::optional<uint16_t> control;
  };
  // A name may be the knob's own name, an alias, or a control number with or without a plus sign.
  // "-1" and a lone "+" are not numbers in this sense, "3" is one but this node holds no control
  // 3, and "Duty" fails because case counts. The empty name matches nothing.
  const Case cases[] = {{"duty", 1}, {"width", 1},         {"freq", 0},  {"+1", 1},
                        {"1", 1},    {"-1", std::nullopt}, {"+", std::nullopt},
                        {"3", std::nullopt},               {"pitch", std::nullopt},
                        {"Duty", std::nullopt},            {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(r.control_named("pulse_osc", pulse, c.name), c.control) << c.name;
  // An alias counts only when the node holds the knob.
  const ParamEntry freq_only[] = {{"freq", 440, 0}};
  EXPECT_EQ(r.control_named("pulse_osc", freq_only, "width"), std::nullopt);
  // "+3" on a node that holds control 3.
  const ParamEntry keys[] = {{"mode", 0, 1}, {"voices", 8, 3}};
  EXPECT_EQ(r.control_named("keyboard", keys, "+3"), 3);
}

TEST(Registry, RecordsFitTheKind) {
  const Registry& r = test_registry();
  const ParamEntry two_lanes[] = {{"level", 1, 0}, {"in 1", 1, 16}, {"in 2", 1, 17}};
  // Holds the same entries as two_lanes, but with control 17 ahead of 16. A record fits only when
  // its lanes stand in order.
  const ParamEntry swapped[] = {{"level", 1, 0}, {"in 2", 1, 17}, {"in 1", 1, 16}};
  const ParamEntry no_lanes[] = {{"level", 1, 0}};
  EXPECT_TRUE(r.params_match(test::kMixer, two_lanes));
  EXPECT_FALSE(r.params_match(test::kMixer, swapped));
  EXPECT_FALSE(r.params_match(test::kMixer, no_lanes));  // at least one lane
  const ParamEntry svf_ok[] = {{"cutoff", 1, 0}, {"resonance", 0, 1}, {"track", 0, 2}};
  // Lacks the "track" entry. A fixed knob cannot be left out, even when the entries that are there
  // are correct.
  const ParamEntry svf_short[] = {{"cutoff", 1, 0}, {"resonance", 0, 1}};
  EXPECT_TRUE(r.params_match(test::kSvf, svf_ok));
  EXPECT_FALSE(r.params_match(test::kSvf, svf_short));

  // The ids are left blank, since the match succeeds on names and directions without them.
  const PortEntry mixer_ok[] = {{{}, "level", PortDir::Input}, {{}, "out", PortDir::Output},
                                {{}, "in 1", PortDir::Input}};
  const PortEntry mixer_bare[] = {{{}, "level", PortDir::Input}, {{}, "out", PortDir::Output}};
  EXPECT_TRUE(r.ports_match(test::kMixer, mixer_ok));
  EXPECT_FALSE(r.ports_match(test::kMixer, mixer_bare));  // below the tail's minimum
  const PortEntry vca_ok[] = {{{}, "in", PortDir::Input}, {{}, "cv", PortDir::Input},
                              {{}, "out", PortDir::Output}};
  EXPECT_TRUE(r.ports_match(test::kVca, vca_ok));
  EXPECT_FALSE(r.ports_match(test::kVca, mixer_ok));

  // Both arrays are all zeros; the checks that follow differ in length and control id, not in
  // values.
  const float eight[8] = {};
  const float seventeen[17] = {};
  EXPECT_TRUE(r.arrays_match(test::kCvSteps, std::vector<ArrayEntry>{{2, eight}}));
  // Control 2 is right here, but 17 values are too many. The next check has a good length under
  // the wrong control, and the one after it leaves the array out altogether; each of these is
  // enough to fail.
  EXPECT_FALSE(r.arrays_match(test::kCvSteps, std::vector<ArrayEntry>{{2, seventeen}}));
  EXPECT_FALSE(r.arrays_match(test::kCvSteps, std::vector<ArrayEntry>{{3, eight}}));
  EXPECT_FALSE(r.arrays_match(test::kCvSteps, std::vector<ArrayValue>{}));
  EXPECT_TRUE(r.arrays_match(test::kClip, std::vector<ArrayValue>{}));  // note lanes are skipped
}

TEST(BoundaryKinds, DirectionsAndFreeNames) {
  EXPECT_EQ(kinds::boundary_dir("audio_in"), PortDir::Input);
  EXPECT_EQ(kinds::boundary_dir("port_in"), PortDir::Input);
  EXPECT_EQ(kinds::boundary_dir("audio_out"), PortDir::Output);
  EXPECT_EQ(kinds::boundary_dir("port_out"), PortDir::Output);
  // A kind that is not a boundary terminal has no direction, so the result is empty instead of a
  // default.
  EXPECT_EQ(kinds::boundary_dir("subgrid"), std::nullopt);
  EXPECT_TRUE(kinds::is_boundary_terminal("port_out"));
  EXPECT_FALSE(kinds::is_boundary_terminal("vca"));
  PortTable t;
  t.entries = {{PortId(1, 0), "in 1", PortDir::Input}, {PortId(2, 0), "in 3", PortDir::Input},
               {PortId(3, 0), "out 1", PortDir::Output}};
  // Takes the lowest free number: with "in 1" and "in 3" in use the answer is "in 2". Inputs and
  // outputs are numbered apart, so the one output in the table leads to "out 2".
  EXPECT_EQ(kinds::free_port_name(t, PortDir::Input), "in 2");
  EXPECT_EQ(kinds::free_port_name(t, PortDir::Output), "out 2");
  EXPECT_EQ(kinds::free_port_name(PortTable{}, PortDir::Output), "out 1");
}

// ---- Registration checks ------------------------------------------------------------------

constexpr PortSpec kOut[] = {{.name = "out", .dir = PortDir::Output}};
// The last number is the control id. It is the same 3 that the knob on the "gain" port carries,
// and the collision cases below are built on it.
constexpr ParamSpec kOneParam[] = {{"gain", 1, 0, 1, 3}};
// The "gain" port gives no direction and is treated as an input, which the companion cases depend
// on.
constexpr PortSpec kGainPorts[] = {
    {.knob = KnobSpec{.name = "gain", .default_value = 1, .control = 3}, .name = "gain"},
    {.name = "out", .dir = PortDir::Output}};
// One output and nothing else: no knobs, no arrays. The cases that use it fail for the one thing
// they add, or for the lack of arrays.
const ModuleSpec kPlain{.id = "plain", .description = "a test kind", .ports = kOut};
const ModuleSpec kGainKind{.id = "gainer", .description = "a test kind", .ports = kGainPorts,
                           .params = kOneParam};

TEST(RegistryDeathTest, KindsAndArrays) {
  const float three[3] = {};
  // Control 3 already belongs to the "gain" knob, and a control id can have only one owner within
  // a kind.
  const ArraySpec knob_and_array[] = {{.name = "gain", .control = 3}};
  EXPECT_DEATH(Registry().register_with_arrays(kGainKind, knob_and_array),
               fatal_line("module \"gainer\": control ControlId(3) is both a knob and an array"));
  // Three default values do not fit in a length range of 1 to 2.
  const ArraySpec too_long[] = {{.name = "values", .default_values = three, .min_len = 1, .max_len = 2, .control = 4}};
  EXPECT_DEATH(Registry().register_with_arrays(kGainKind, too_long),
               fatal_line("module \"gainer\": array \"values\" default length is outside its bounds"));
  const ArraySpec bad_cycle[] = {{.name = "values", .default_values = three, .min_len = 1, .max_len = 8, .control = 4, .cycle_knob = 9}};
  EXPECT_DEATH(Registry().register_with_arrays(kGainKind, bad_cycle),
               fatal_line("module \"gainer\": array \"values\" names ControlId(9) as its cycle, which is not one of its knobs"));
  // The cycle knob is a valid 3 this time, so that check passes and the bad glide knob 7 is the
  // one reported.
  const ArraySpec bad_glide[] = {{.name = "values", .default_values = three, .min_len = 1, .max_len = 8, .control = 4, .cycle_knob = 3, .glide_knob = 7}};
  EXPECT_DEATH(Registry().register_with_arrays(kGainKind, bad_glide),
               fatal_line("module \"gainer\": array \"values\" names ControlId(7) as its glide, which is not one of its knobs"));
  // One over the limit of 64. The defaults fit the declared range, so only the maximum itself can
  // be refused.
  const ArraySpec over_max[] = {{.name = "values", .default_values = three, .min_len = 1, .max_len = 65, .control = 4}};
  EXPECT_DEATH(Registry().register_with_arrays(kGainKind, over_max),
               fatal_line("module \"gainer\": array \"values\" declares max_len 65 over MAX_ARRAY_LEN 64 — the realtime array-edit payload is sized by that bound"));
  // Note lanes start from a resolution, not from step values, so default values are refused on
  // them even when their length is in range.
  const ArraySpec lane_defaults[] = {{.name = "notes", .default_values = three, .min_len = 1, .max_len = 64, .default_resolution = 16, .control = 4, .kind = ArrayKind::Notes}};
  EXPECT_DEATH(Registry().register_with_arrays(kGainKind, lane_defaults),
               fatal_line("module \"gainer\": note lane \"notes\" declares step defaults"));
  // For a note lane min_len and max_len bound the resolution in ticks, and a lower bound of 0 is
  // not accepted.
  const ArraySpec lane_empty[] = {{.name = "notes", .min_len = 0, .max_len = 64, .default_resolution = 16, .control = 4, .kind = ArrayKind::Notes}};
  EXPECT_DEATH(Registry().register_with_arrays(kGainKind, lane_empty),
               fatal_line("module \"gainer\": note lane \"notes\" declares an empty resolution range"));
  // The default of 16 ticks lies outside the lane's own range of 1 to 8.
  const ArraySpec lane_res[] = {{.name = "notes", .min_len = 1, .max_len = 8, .default_resolution = 16, .control = 4, .kind = ArrayKind::Notes}};
  EXPECT_DEATH(Registry().register_with_arrays(kGainKind, lane_res),
               fatal_line("module \"gainer\": note lane \"notes\" defaults to 16 ticks, outside 1..=8"));
  // The first registration must succeed for the second to be a duplicate. The expected text tells
  // the two apart, because a stop for any other reason would print another line.
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kPlain);
        r.register_with_arrays(kPlain);
      },
      fatal_line("duplicate module kind \"plain\""));
}

TEST(RegistryDeathTest, TimingLatencyBanksSamples) {
  // Any granularity with a delay of 0 is what a kind has without a declaration, so stating it is
  // refused.
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kPlain);
        r.register_timing(kPlain, Timing{Granularity::any(), 0});
      },
      fatal_line("module \"plain\": declaring the default timing says nothing — leave it out"));
  EXPECT_DEATH(Registry().register_timing(kPlain, Timing{Granularity::any(), 1}),
               fatal_line("module \"plain\": timing declared before the kind is registered"));
  // The two timings differ and each would be accepted alone. A kind gets one timing, and a later
  // one does not replace it.
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kPlain);
        r.register_timing(kPlain, Timing{Granularity::whole_block(), 0});
        r.register_timing(kPlain, Timing{Granularity::any(), 1});
      },
      fatal_line("duplicate timing for kind \"plain\""));

  LatencyFn latency = [](const NodeRecord&) -> uint32_t { return 64; };
  EXPECT_DEATH(Registry().register_latency(kPlain, latency),
               fatal_line("module \"plain\": latency declared before the kind is registered"));
  // The delay of 1 lets this kind cut a feedback loop, so a latency function on top of it is
  // refused. The timing has to be declared first for the conflict to show at this call.
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kPlain);
        r.register_timing(kPlain, Timing{Granularity::any(), 1});
        r.register_latency(kPlain, latency);
      },
      fatal_line("module \"plain\": a kind that may cut a feedback loop cannot have a latency that moves with a knob — what opens a loop must be knowable before the knob turns"));
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kPlain);
        r.register_latency(kPlain, latency);
        r.register_latency(kPlain, latency);
      },
      fatal_line("duplicate latency for kind \"plain\""));

  // Pattern banks store array contents, and this kind has no arrays to store.
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kPlain);
        r.register_banks(kPlain);
      },
      fatal_line("module \"plain\": banks patterns but declares no array controls"));

  // The third field is the control id. This one takes 3, which the "gain" knob already holds; the
  // other two lists use 7 and 8, which are free.
  const SampleDecl on_knob[] = {{"sample", "audio", 3, std::nullopt}};
  const SampleDecl fine[] = {{"sample", "audio", 7, 3}};
  const SampleDecl other[] = {{"loop", "audio", 8, std::nullopt}};
  EXPECT_DEATH(Registry().register_samples(kGainKind, fine),
               fatal_line("module \"gainer\": samples declared before the kind is registered"));
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kGainKind);
        r.register_samples(kGainKind, on_knob);
      },
      fatal_line("module \"gainer\": control ControlId(3) is both a knob and a sample"));
  // The lists share neither a name nor a control, yet the second is still a duplicate: all samples
  // of a kind must come in a single call.
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kGainKind);
        r.register_samples(kGainKind, fine);
        r.register_samples(kGainKind, other);
      },
      fatal_line("duplicate samples for kind \"gainer\""));
}

TEST(RegistryDeathTest, SummingRetirementCompanions) {
  EXPECT_DEATH(Registry().register_summing({&kPlain}),
               fatal_line("module \"plain\": summing declared before the kind is registered"));
  // Two different reasons lead to the same refusal. The keyboard is a note terminal, and the svf
  // has a pitch input that follows the voice.
  for (const ModuleSpec* voice : {&test::kKeyboard, &test::kSvf}) {
    EXPECT_DEATH(
        {
          Registry r;
          r.register_with_arrays(*voice);
          r.register_summing({voice});
        },
        fatal_line("module " + dorvek::serial::debug_str(voice->id) +
                   ": a kind that is the voice — a note terminal, or one that tracks the voice's "
                   "pitch — cannot hear the voices summed"));
  }
  // The repeat is inside a single list here, so the check runs for each entry as it is added and
  // not once for each call.
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kPlain);
        r.register_summing({&kPlain, &kPlain});
      },
      fatal_line("duplicate summing for kind \"plain\""));
  EXPECT_DEATH(Registry().retire({&kPlain}),
               fatal_line("module \"plain\": retired before the kind is registered"));
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kPlain);
        r.retire({&kPlain});
        r.retire({&kPlain});
      },
      fatal_line("duplicate retirement for kind \"plain\""));

  // Control 9 is on neither kind used below, so the setting has nothing to set.
  static const CompanionSetting bad_setting[] = {{9, 0}};
  struct Case {
    Companion companion;
    std::string message;
  };
  // The fields are the companion's kind, its output, and the input it feeds on the main kind.
  // Every row gets one of them or the setting wrong and the rest right, so each message comes from
  // its own check. "out" in the third row does exist on "gainer", but as an output.
  const Case cases[] = {
      {{"nope", "out", "gain"}, "module \"gainer\": unknown companion kind \"nope\""},
      {{"plain", "env", "gain"}, "module \"gainer\": companion \"plain\" has no output \"env\""},
      {{"plain", "out", "out"}, "module \"gainer\": no input \"out\" for its \"plain\" companion"},
      {{"plain", "out", "gain", bad_setting}, "module \"gainer\": companion sets unknown control ControlId(9)"},
  };
  // Both kinds are registered before the companions, since the check looks up the companion's kind
  // and ports in the same registry.
  for (const auto& c : cases) {
    EXPECT_DEATH(
        {
          Registry r;
          r.register_with_arrays(kPlain);
          r.register_with_arrays(kGainKind);
          r.register_companions(kGainKind, std::span(&c.companion, 1));
        },
        fatal_line(c.message));
  }
  // A companion with nothing wrong in it, so the first call passes and only the repeat can stop.
  static const Companion ok[] = {{"plain", "out", "gain"}};
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kPlain);
        r.register_with_arrays(kGainKind);
        r.register_companions(kGainKind, ok);
        r.register_companions(kGainKind, ok);
      },
      fatal_line("duplicate companions for kind \"gainer\""));
}

// Kinds for the tail checks.
constexpr PortSpec kTwoOuts[] = {{.name = "a", .dir = PortDir::Output}, {.name = "b", .dir = PortDir::Output}};
// Its two fixed outputs count towards the limit on outputs in the tail test.
const ModuleSpec kSplitter{.id = "splitter", .description = "t", .ports = kTwoOuts};
// "in 1" is just the name that a tail based on "in" would give its first port.
constexpr PortSpec kShadowPorts[] = {{.name = "in 1"}, {.name = "out", .dir = PortDir::Output}};
const ModuleSpec kShadowed{.id = "shadowed", .description = "t", .ports = kShadowPorts};
const ModuleSpec kPrimaryOut{.id = "primary", .description = "t", .ports = kTwoOuts, .primary_out = "a"};
const ModuleSpec kPrimaryIn{.id = "primary_in", .description = "t", .ports = kOut, .primary_in = "in"};

TEST(RegistryDeathTest, VariadicTails) {
  // A valid tail that several cases share, so a refusal comes from the kind it is paired with or
  // from the missing registration.
  const VariadicSpec input_tail{.base = "in", .description = "x", .min_count = 1, .max_count = 4};
  EXPECT_DEATH(Registry().register_variadic(kPlain, input_tail),
               fatal_line("module \"plain\": variadic tail declared before the kind is registered"));

  // Registers the kind first, so that the tail and not a missing kind is what gets refused.
  auto with = [](const ModuleSpec& spec, const VariadicSpec& tail) {
    Registry r;
    r.register_with_arrays(spec);
    r.register_variadic(spec, tail);
  };
  const VariadicSpec empty_range{.base = "in", .min_count = 3, .max_count = 2};
  EXPECT_DEATH(with(kPlain, empty_range),
               fatal_line("module \"plain\": variadic tail declares an empty arity range 3..=2"));

  // The 2 fixed outputs and 31 from the tail make 33, one over 32. The largest tail this kind
  // could take is 32 - 2 = 30.
  const VariadicSpec wide_outputs{.base = "out", .min_count = 0, .max_count = 31, .dir = PortDir::Output};
  EXPECT_DEATH(with(kSplitter, wide_outputs),
               fatal_line("module \"splitter\": an output tail of 31 on top of 2 fixed outputs is over the 32-output ceiling — `NodeIo::output` hands each output out through a u32 take mask, so the 33th would have no bit to be recorded in and the plan is refused with `ArenaError::TooManyOutputs`. Cap `max` at 30."));

  const VariadicSpec pitch_tail{.base = "in", .max_count = 4, .signal = Signal::Pitch};
  EXPECT_DEATH(with(kPlain, pitch_tail),
               fatal_line("module \"plain\": a variadic **input** tail cannot declare `Signal::Pitch` — the `track` scale does not reach a tail port. `compile::emit::input_binds` reads the manifest's `PortSpec` at the record's input position, a tail port has none, so a tail pitch input would look like a pitch input everywhere and silently ignore the tracking knob beside it. Declare the tail `Signal::Control` and take pitch on a fixed input. If a kind really needs a growable bank of *tracking* pitch inputs, lift this assert and teach `input_binds` to ask `Registry::port_signal` for the record's port name instead — with that kind in hand, so the behaviour is tested against something that ships."));

  EXPECT_DEATH(with(kShadowed, input_tail),
               fatal_line("module \"shadowed\": fixed port \"in 1\" is inside the variadic tail's namespace (\"in\" followed by a number). Rename it: a fixed port and a tail port sharing a name collide in the migrator's shadow guard, and the patch that meets it refuses to open for a reason nobody can read."));

  // A valid output tail in itself. It is refused because the kind also names "a" as its primary
  // output, and the input case after it mirrors this.
  const VariadicSpec output_tail{.base = "out", .max_count = 4, .dir = PortDir::Output};
  EXPECT_DEATH(with(kPrimaryOut, output_tail),
               fatal_line("module \"primary\": an output tail and primary_out = Some(\"a\") cannot both be true — a growable bank of outputs has no single primary one, and three consumers (chain-insert splicing, the swap's primary-path rescue, and `response`'s offline rig) read that name as though it did. Declare `primary_out: None`; VARIPORT §6 №5 leaves the richer reading to VARIMIX."));
  EXPECT_DEATH(with(kPrimaryIn, input_tail),
               fatal_line("module \"primary_in\": an input tail and primary_in = Some(\"in\") cannot both be true — a growable bank of inputs has no single primary one, and three consumers (chain-insert splicing, the swap's primary-path rescue, and `response`'s offline rig) read that name as though it did. Declare `primary_in: None`; VARIPORT §6 №5 leaves the richer reading to VARIMIX."));

  // A lane knob needs a control id, and those ids are counted up from control_base, which is not
  // set here.
  const VariadicSpec knob_no_base{.lane_knob_template = LaneKnob{}, .base = "in", .max_count = 4};
  EXPECT_DEATH(with(kPlain, knob_no_base),
               fatal_line("module \"plain\": variadic tail declares a knob without a control base"));

  // Ten lanes from 65530 would end at 65539, past the u16 maximum of 65535. The tail has no lane
  // knob, so the range is checked whenever a base is given.
  const VariadicSpec past_u16{.base = "in", .max_count = 10, .control_base = 65530};
  EXPECT_DEATH(with(kPlain, past_u16),
               fatal_line("module \"plain\": a lane tail based at control ControlId(65530) with max 10 runs past the end of the u16 control namespace"));

  // Four lanes from base 1 take controls 1, 2, 3 and 4; the 5 in the message is the exclusive end.
  // The "gain" knob sits on 3, which is the third lane. The whole declared maximum is reserved,
  // however few lanes a node has.
  const VariadicSpec over_knob{.lane_knob_template = LaneKnob{}, .base = "in", .max_count = 4, .control_base = 1};
  EXPECT_DEATH(with(kGainKind, over_knob),
               fatal_line("module \"gainer\": control ControlId(3) is both a knob and the variadic tail's lane 3. A lane tail reserves controls 1..5, the whole declared tail — move the a knob out of that range."));

  // Base and range are fine here, so the output direction is the only thing left to refuse.
  const VariadicSpec knob_outputs{.lane_knob_template = LaneKnob{}, .base = "out", .max_count = 4, .control_base = 10, .dir = PortDir::Output};
  EXPECT_DEATH(with(kPlain, knob_outputs),
               fatal_line("module \"plain\": a variadic knob tail must be on input ports"));

  // Even the identical tail is refused a second time.
  EXPECT_DEATH(
      {
        Registry r;
        r.register_with_arrays(kPlain);
        r.register_variadic(kPlain, input_tail);
        r.register_variadic(kPlain, input_tail);
      },
      fatal_line("duplicate variadic tail for kind \"plain\""));
}

}  // namespace
}  // namespace vesk
