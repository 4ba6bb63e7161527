/*
 * Checks the answers that specs give about knobs, tapers, names, variadic tails, tempo sync and
 * note storage. Small cases build their specs in place; larger ones read the constant kinds from
 * test_kinds.hpp, so a range, control number or port order changed there moves the numbers
 * expected here. The tests do not depend on each other's order. Lane knobs are the exception to
 * plain constant data: they are built on request and handed out again by pointer.
 */
#include "vesk_node/spec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "test_kinds.hpp"

namespace vesk {
namespace {

constexpr std::string_view kFourLabels[] = {"poly", "mono", "legato", "arp"};

// A value is rounded and clamped before it picks a label: 1.49 gives label 1, 1.5 gives label 2,
// and 7 is held at label 3. In the other direction the text is trimmed and compared without case,
// but it must match a whole label.
TEST(KnobSpec, LabelsRoundClampAndMatch) {
  KnobSpec k{.name = "mode", .labels = kFourLabels, .min = 0, .max = 3};
  EXPECT_EQ(k.label_of(1.49f), "mono");
  EXPECT_EQ(k.label_of(1.5f), "legato");
  EXPECT_EQ(k.label_of(-3), "poly");
  EXPECT_EQ(k.label_of(7), "arp");
  KnobSpec wide = k;
  wide.max = 6;  // more steps than labels
  EXPECT_EQ(wide.label_of(5), std::nullopt);
  EXPECT_EQ(KnobSpec{}.label_of(0), std::nullopt);

  EXPECT_EQ(k.value_of_label("  ARP "), 3.0f);
  EXPECT_EQ(k.value_of_label("Mono"), 1.0f);
  EXPECT_EQ(k.value_of_label("ar"), std::nullopt);
  KnobSpec offset = k;
  // Labels count from min, not from zero: over 1..4 the first label stands for 1.
  offset.min = 1;
  offset.max = 4;
  EXPECT_EQ(offset.value_of_label("poly"), 1.0f);
  EXPECT_EQ(KnobSpec{}.value_of_label("poly"), std::nullopt);
}

TEST(KnobSpec, TravelPerUnit) {
  struct Case {
    KnobSpec knob;
    float travel;
  };
  // A travel scale passes through whatever the range. A natural scale counts octaves on a Log
  // knob: 20 to 20480 is 10 octaves, so one is 0.1 of the travel. LogToZero keeps the first tenth
  // for 0 up to its parameter, leaving 0.9 for the 10 octaves from 0.001 to 1.024, or 0.09 each. A
  // Log range that is empty or starts at 0 has no octaves to count, and the amount comes back as
  // given.
  const Case cases[] = {
      {{.mod_scale = ModScale::travel(0.125f), .min = 20, .max = 20000}, 0.125f},
      {{.mod_scale = ModScale::natural(1), .taper = Taper::Log, .min = 20, .max = 20480}, 0.1f},
      {{.mod_scale = ModScale::natural(5), .taper = Taper::Log, .min = 20, .max = 20480}, 0.5f},
      {{.mod_scale = ModScale::natural(1), .taper = Taper::LogToZero, .taper_param = 0.001f, .min = 0, .max = 1.024f}, 0.09f},
      {{.mod_scale = ModScale::natural(1), .min = -2, .max = 2, .unit = Unit::Octaves}, 0.25f},
      {{.mod_scale = ModScale::natural(2), .min = 0, .max = 1}, 2},
      {{.mod_scale = ModScale::natural(3), .taper = Taper::Log, .min = 5, .max = 5}, 3},
      {{.mod_scale = ModScale::natural(1), .taper = Taper::Log, .min = 0, .max = 1}, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_NEAR(cases[i].knob.travel_per_unit(), cases[i].travel, 1e-6) << "case " << i;
}

TEST(KnobSpec, OnANodeTakesTheSyncedRange) {
  const KnobSpec& rate = *test::kLfo.port_knob("rate");
  const ParamEntry free[] = {{"rate", 2, 0}, {"sync", 0, 2}};
  // An entry holds name, value and control number. The switch is the entry at control 2, as the
  // knob's KnobSync says, and a 1 there selects the synced range.
  const ParamEntry synced[] = {{"rate", 2, 0}, {"sync", 1, 2}};
  EXPECT_EQ(rate.on(free).unit, Unit::Hz);
  const KnobSpec on = rate.on(synced);
  EXPECT_EQ(on.unit, Unit::PerBeat);
  EXPECT_EQ(on.min, 0.01f);
  EXPECT_EQ(on.max, 100.0f);
}

TEST(Taper, ForwardAndInverse) {
  EXPECT_FLOAT_EQ(taper_invert(Taper::LogToZero, 0.001f, 0.001f, 0, 2), 0.1f);
  EXPECT_FLOAT_EQ(taper_invert(Taper::LogToZero, 0.001f, 0, 0, 2), 0.0f);
  EXPECT_FLOAT_EQ(taper_invert(Taper::LogToZero, 0.001f, 2, 0, 2), 1.0f);
  EXPECT_FLOAT_EQ(taper_invert(Taper::Linear, 0, 7, 0, 4), 1.0f);
  EXPECT_FLOAT_EQ(taper_invert(Taper::Log, 0, 200, 20, 2000), 0.5f);
  EXPECT_EQ(taper_invert(Taper::Linear, 0, 3, 3, 3), 0.0f);  // degenerate range
  // Stepped rounds to whole steps: 0.49 * 3 is 1.47 and gives 1, while 0.5 * 3 is 1.5 and gives 2.
  EXPECT_FLOAT_EQ(taper_value(Taper::Stepped, 0, 0.49f, 0, 3), 1.0f);
  EXPECT_FLOAT_EQ(taper_value(Taper::Stepped, 0, 0.5f, 0, 3), 2.0f);
  // Every taper maps its inverse back onto the value.
  struct Case {
    Taper taper;
    float param, min, max;
  };
  const Case cases[] = {{Taper::Linear, 0, -1, 1},
                        {Taper::Log, 0, 20, 20000},
                        {Taper::LogToZero, 0.001f, 0, 2},
                        {Taper::LogToZero, 0.01f, 0, 10}};
  for (const auto& c : cases) {
    // 0.05, 0.1 and 0.25 fall below, on and above the joint of LogToZero, so both of its parts are
    // tried.
    for (float t : {0.0f, 0.05f, 0.1f, 0.25f, 0.5f, 0.9f, 1.0f}) {
      const float v = taper_value(c.taper, c.param, t, c.min, c.max);
      EXPECT_NEAR(taper_invert(c.taper, c.param, v, c.min, c.max), t, 1e-5)
          << taper_name(c.taper) << " t=" << t;
    }
  }
}

TEST(Vocabulary, NamesAndDescriptions) {
  EXPECT_EQ(category_name(Category::NoteIo), "Note I/O");
  EXPECT_EQ(category_debug(Category::NoteIo), "NoteIo");
  EXPECT_EQ(category_name(Category::Lfo), "LFO");
  EXPECT_EQ(category_name(Category::Io), "I/O");
  EXPECT_EQ(category_debug(Category::Structure), "Structure");
  EXPECT_EQ(signal_text(Signal::Any), std::nullopt);
  EXPECT_EQ(signal_text(Signal::Gate), "gate");
  EXPECT_EQ(taper_name(Taper::LogToZero), "log_to_zero");
  EXPECT_EQ(Granularity::any().describe(), "at any block size");
  EXPECT_EQ(Granularity::whole_block().describe(), "once per block, on the whole block");
  EXPECT_EQ(Granularity::at_least(64).describe(), "on at least 64 frames at a time");
  EXPECT_EQ(unit_name(Unit::PerBeat), "PerBeat");
}

TEST(VariadicSpec, TailNames) {
  const VariadicSpec& tail = test::kMixerTail;
  EXPECT_EQ(tail.port_name(0), "in 1");
  EXPECT_EQ(tail.port_name(15), "in 16");
  EXPECT_EQ(tail.tail_index("in 1"), 0u);
  EXPECT_EQ(tail.tail_index("in 16"), 15u);
  EXPECT_EQ(tail.tail_index("in 99"), 98u);  // no bound against the max count
  // An index is given only for the exact spelling port_name would produce, so a leading zero or a
  // trailing space is refused.
  for (std::string_view bad : {"in 0", "in 01", "in x", "in", "in ", "in 1 ", "ins 1", "in -1"})
    EXPECT_EQ(tail.tail_index(bad), std::nullopt) << bad;
  // This check is looser than tail_index: the base, a space and digits are enough, so "in 0"
  // passes though it has no index.
  EXPECT_TRUE(tail.names_tail_port("in 01"));
  EXPECT_TRUE(tail.names_tail_port("in 0"));
  EXPECT_FALSE(tail.names_tail_port("in"));
  EXPECT_FALSE(tail.names_tail_port("in x"));
  EXPECT_EQ(tail.control_id(3), 19);
  // Control ids are 16 bits wide: 65534 + 1 still fits, while 65534 + 2 gives no id instead of
  // wrapping to 0.
  const VariadicSpec high{.base = "x", .control_base = 65534};
  EXPECT_EQ(high.control_id(1), 65535);
  EXPECT_EQ(high.control_id(2), std::nullopt);
  EXPECT_EQ(VariadicSpec{}.control_id(0), std::nullopt);
}

TEST(VariadicSpec, LaneKnobsAreBuiltOnceAndShared) {
  const VariadicSpec& tail = test::kMixerTail;
  const KnobSpec* k = tail.lane_knob(2);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k, tail.lane_knob(2));
  EXPECT_EQ(k->name, "in 3");
  EXPECT_EQ(k->group, "in");
  EXPECT_EQ(k->control, 18);
  EXPECT_EQ(k->role, 4);
  EXPECT_EQ(k->taper, Taper::LogToZero);
  EXPECT_EQ(k->taper_param, 0.001f);
  EXPECT_EQ(k->unit, Unit::Amplitude);
  EXPECT_EQ(k->mod_scale, ModScale::travel(1));
  EXPECT_EQ(k->modulation, Modulation::Modulatable);
  EXPECT_EQ(tail.lane_knob(8), nullptr);  // past the max count
  // A copy of the tail gets the same knob; another template with the same base does not.
  const VariadicSpec copy = tail;
  EXPECT_EQ(copy.lane_knob(2), k);
  VariadicSpec other = tail;
  // Only the template differs now, while base and control numbers stay equal, so lanes cannot be
  // looked up by name and control alone.
  other.lane_knob_template->max = 4;
  ASSERT_NE(other.lane_knob(2), nullptr);
  EXPECT_NE(other.lane_knob(2), k);
  EXPECT_EQ(other.lane_knob(2)->max, 4.0f);
  // Many threads asking at once get the one knob.
  std::vector<const KnobSpec*> seen(8);
  // Lane 5 has not been requested earlier in this test, so the threads may race to build it. Each
  // writes its own slot of a vector sized beforehand, and all are joined before the slots are
  // read.
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] { seen[t] = tail.lane_knob(5); });
  for (auto& th : threads) th.join();
  for (const KnobSpec* s : seen) EXPECT_EQ(s, tail.lane_knob(5));
  VariadicSpec no_base = tail;
  no_base.control_base.reset();
  EXPECT_EQ(no_base.lane_knob(0), nullptr);
}

TEST(ModuleSpec, LookupsInDeclarationOrder) {
  const ModuleSpec& svf = test::kSvf;
  ASSERT_NE(svf.knob(1), nullptr);
  EXPECT_EQ(svf.knob(1)->name, "resonance");
  EXPECT_EQ(svf.knob_port(2)->name, "track");
  EXPECT_EQ(svf.knob(9), nullptr);
  EXPECT_EQ(svf.param(0)->name, "cutoff");
  EXPECT_EQ(svf.param(9), nullptr);
  EXPECT_EQ(svf.port_knob("cutoff")->control, 0);
  // Null covers two cases: "in" is a port without a knob, and "nope" is no port at all.
  EXPECT_EQ(svf.port_knob("in"), nullptr);
  EXPECT_EQ(svf.port_knob("nope"), nullptr);
  // Direction is part of the lookup: "lp" is found as an output but not as an input. The null
  // argument means there is no tail.
  EXPECT_EQ(svf.port_decl(nullptr, "lp", PortDir::Output).fixed->name, "lp");
  EXPECT_EQ(svf.port_decl(nullptr, "lp", PortDir::Input).kind, PortDecl::Kind::None);
  EXPECT_EQ(svf.port_signal(nullptr, "key", PortDir::Input), Signal::Pitch);
  EXPECT_EQ(svf.tracking_input(), 4u);  // in, cutoff, resonance, key, track
  EXPECT_EQ(test::kVca.tracking_input(), std::nullopt);
  EXPECT_EQ(svf.input_count(), 5u);
  EXPECT_EQ(svf.output_count(), 3u);
}

TEST(ModuleSpec, TailLength) {
  const ModuleSpec& mixer = test::kMixer;
  const VariadicSpec* tail = &test::kMixerTail;
  auto ports = [](std::initializer_list<std::pair<const char*, PortDir>> list) {
    std::vector<PortEntry> out;
    for (const auto& [name, dir] : list) out.push_back({{}, name, dir});
    return out;
  };
  const auto in = PortDir::Input;
  const auto out = PortDir::Output;
  // The fixed ports must lead in declared order, followed by tail ports numbered from 1 without a
  // gap and facing the tail's way. No tail ports at all counts as a match of length 0, although
  // min_count is 1; an empty result means the list does not fit.
  EXPECT_EQ(mixer.tail_len(tail, ports({{"level", in}, {"out", out}})), 0u);
  EXPECT_EQ(mixer.tail_len(tail, ports({{"level", in}, {"out", out}, {"in 1", in}, {"in 2", in}})), 2u);
  EXPECT_EQ(mixer.tail_len(tail, ports({{"level", in}, {"out", out}, {"in 1", in}, {"in 3", in}})), std::nullopt);
  EXPECT_EQ(mixer.tail_len(tail, ports({{"level", in}, {"out", out}, {"in 1", out}})), std::nullopt);
  EXPECT_EQ(mixer.tail_len(nullptr, ports({{"level", in}, {"out", out}, {"in 1", in}})), std::nullopt);
  EXPECT_EQ(mixer.tail_len(tail, ports({{"level", in}})), std::nullopt);
  EXPECT_EQ(mixer.tail_len(tail, ports({{"out", out}, {"level", in}})), std::nullopt);
  const auto two = ports({{"level", in}, {"out", out}, {"in 1", in}, {"in 2", in}});
  const auto faders = fader_knobs(mixer, *tail, two);
  ASSERT_EQ(faders.size(), 2u);
  EXPECT_EQ(faders[1]->name, "in 2");
  EXPECT_TRUE(fader_knobs(mixer, *tail, ports({{"out", out}})).empty());
}

TEST(ModuleSpec, CarriedAcrossSync) {
  const ModuleSpec& lfo = test::kLfo;
  const ParamEntry hz2[] = {{"rate", 2, 0}, {"sync", 0, 2}};
  // The arguments are the stored values, the switch's control, its new value and the tempo; the
  // answer is the control to write and its converted value. 120 BPM is 2 beats a second, so 2 Hz
  // becomes 1 per beat.
  EXPECT_EQ(lfo.carried_across_sync(hz2, 2, 1, 120), (std::pair<uint16_t, float>{0, 1.0f}));
  // At 0 BPM the tempo counts as 1 BPM: 2 Hz is 120 per beat, clamped into 0.01..100.
  EXPECT_EQ(lfo.carried_across_sync(hz2, 2, 1, 0), (std::pair<uint16_t, float>{0, 100.0f}));
  // Same unit on both sides: nothing to carry.
  EXPECT_EQ(lfo.carried_across_sync(hz2, 2, 0, 120), std::nullopt);
  // Back from per beat to hertz: 4 per beat at 120 BPM is 8 Hz.
  const ParamEntry pb4[] = {{"rate", 4, 0}, {"sync", 1, 2}};
  EXPECT_EQ(lfo.carried_across_sync(pb4, 2, 0, 120), (std::pair<uint16_t, float>{0, 8.0f}));
  // No value stored: the knob's default (2 Hz).
  EXPECT_EQ(lfo.carried_across_sync({}, 2, 1, 60), (std::pair<uint16_t, float>{0, 2.0f}));
  // A control that is nobody's sync switch.
  EXPECT_EQ(lfo.carried_across_sync(hz2, 7, 1, 120), std::nullopt);
  // Seconds to beats for the delay's time: 0.25 s at 120 BPM is half a beat.
  const ParamEntry quarter[] = {{"time", 0.25f, 0}, {"sync", 0, 4}};
  EXPECT_EQ(test::kDelay.carried_across_sync(quarter, 4, 1, 120), (std::pair<uint16_t, float>{0, 0.5f}));
  // Results are clamped into the new range.
  const ParamEntry zero[] = {{"time", 0, 0}, {"sync", 1, 4}};
  // 0 beats is 0 s, which is raised to the free minimum of 0.001 s.
  EXPECT_EQ(test::kDelay.carried_across_sync(zero, 4, 0, 120), (std::pair<uint16_t, float>{0, 0.001f}));
  const ParamEntry zero_rate[] = {{"rate", 0, 0}, {"sync", 0, 2}};
  EXPECT_EQ(lfo.carried_across_sync(zero_rate, 2, 1, 120), (std::pair<uint16_t, float>{0, 0.01f}));
}

// raw is the request rounded up to a power of two, and clamped holds that within 128..4096: 5000
// gives 8192 raw but 4096 clamped, and 3 gives 4 raw.
TEST(NoteReservation, PowersOfTwoWithinBounds) {
  EXPECT_EQ(note_reservation_for(0).clamped, 128u);
  EXPECT_EQ(note_reservation_for(129).clamped, 256u);
  EXPECT_EQ(note_reservation_for(128).clamped, 128u);
  EXPECT_EQ(note_reservation_for(5000).clamped, 4096u);
  EXPECT_EQ(note_reservation_for(5000).raw, 8192u);
  EXPECT_EQ(note_reservation_for(3).raw, 4u);
}

}  // namespace
}  // namespace vesk
