/*
 * Checks how the sources of a module input become the one slot the module reads, and which steps
 * are emitted on the way. The first tests and the last call Emit directly on a small hand-made
 * arena, so exact slot numbers can be expected. The others compile a whole patch with middle and
 * look at its global steps. Shared and per-voice slots are kept apart throughout, and a step that
 * reads another step's destination has to come after it.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "compile_middle.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"

namespace vesk::compile {
namespace {

using test::as;
using test::middle;
using test::Middle;
using test::Patch;
using Kind = Step::Kind;

// An emission state whose arena holds shared slots 0..9 and four per-voice slots in each of two sets.
Emit state() {
  Emit e;
  // With ten shared slots taken, the next one handed out is 10. With four taken in each voice set,
  // the next there is index 4. The slot numbers expected below count on from these.
  e.arena.shared = 10;
  for (uint32_t set : {0u, 1u})
    for (int i = 0; i < 4; ++i) e.arena.alloc_voice(set);
  return e;
}

TEST(CompileInputs, ConstantsAndDirectSources) {
  Emit e = state();
  std::vector<Step> steps;
  // An unconnected input: silence for 0 (either sign), one shared slot per other value.
  EXPECT_EQ(*e.bind_sources({}, false, 0, 0.0f, steps), 0u);
  EXPECT_EQ(*e.bind_sources({}, false, 0, -0.0f, steps), 0u);
  const uint32_t half = *e.bind_sources({}, false, 0, 0.5f, steps);
  EXPECT_EQ(half, 10u);
  EXPECT_EQ(*e.bind_sources({}, true, 1, 0.5f, steps), half);  // shared even for a voiced input
  // NaN compares unequal even to itself, yet it takes an ordinary constant slot: 11, right after
  // the 10 given to 0.5.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const uint32_t nan_slot = *e.bind_sources({}, false, 0, nan, steps);
  EXPECT_EQ(nan_slot, 11u);
  // The entries are 0.5 and NaN. Both zeros resolved to slot 0 and the second 0.5 reused its slot,
  // so none of those added one.
  EXPECT_EQ(e.constant_slots.size(), 2u);
  // One cable at full depth: its slot, no step, no table entry.
  EXPECT_EQ(*e.bind_sources({{5, 1.0f, 3}}, false, 0, 0.5f, steps), 5u);
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(e.slots.empty());
}

TEST(CompileInputs, MixesCarryGainsAndCables) {
  Emit e = state();
  std::vector<Step> steps;
  // A source reads as slot, gain, cable number. One cable needs a mix here because its gain is not
  // 1; the next call needs one because it has two sources, even at full gain.
  const uint32_t quarter = *e.bind_sources({{5, 0.25f, 7}}, false, 0, 0.0f, steps);
  const uint32_t both = *e.bind_sources({{5, 1.0f, 1}, {6, 1.0f, 2}}, false, 0, 0.0f, steps);
  ASSERT_EQ(steps.size(), 2u);
  // The inner pair is a start and a count into the slots, gains and cables tables, which run in
  // parallel. So {1, 2} below covers entries 1 and 2, the sources in slots 5 and 6.
  EXPECT_EQ(as<step::Mix>(steps[0]), (step::Mix{{0, 1}, quarter}));
  EXPECT_EQ(as<step::Mix>(steps[1]), (step::Mix{{1, 2}, both}));
  EXPECT_EQ(e.slots, (std::vector<uint32_t>{5, 5, 6}));
  EXPECT_EQ(e.gains, (std::vector<float>{0.25f, 1.0f, 1.0f}));
  EXPECT_EQ(e.cables, (std::vector<uint32_t>{7, 1, 2}));
  // Per voice, the destination is a slot of the voice set.
  const uint32_t voiced = *e.bind_sources({{slot_ref::voice(1, 0), 0.5f, 4}}, true, 1, 0.0f, steps);
  EXPECT_EQ(voiced, slot_ref::voice(1, 4));
}

TEST(CompileInputs, VoicesAreSummedPerSetAfterTheSharedSources) {
  Emit e = state();
  const PortId osc_a{1, 0}, osc_b{2, 0}, lfo{3, 0}, other{4, 0}, input{9, 0};
  e.output_slots = {{osc_a, slot_ref::voice(0, 0)}, {osc_b, slot_ref::voice(0, 1)}, {lfo, 5}, {other, slot_ref::voice(1, 0)}};
  e.voice_set_of_port = {{osc_a, 0}, {osc_b, 0}, {other, 1}};
  // The cable from set 1 is listed first and the shared LFO third, so the order expected below
  // cannot come from the cable order.
  const std::vector<Source> cabled = {{other, 1.0f, 0}, {osc_a, 0.5f, 1}, {lfo, 1.0f, 2}, {osc_b, 1.0f, 3}};
  const std::vector<Src> result = e.sum_voices(input, cabled);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0], (Src{5, 1.0f, 2}));  // the LFO first
  ASSERT_EQ(e.voice_sums.size(), 2u);        // then set 0's sum, then set 1's
  EXPECT_EQ(e.voice_sums[0].set, 0u);
  EXPECT_EQ(e.voice_sums[0].sources,
            (std::vector<Src>{{slot_ref::voice(0, 0), 0.5f, 1}, {slot_ref::voice(0, 1), 1.0f, 3}}));
  EXPECT_EQ(e.voice_sums[1].set, 1u);
  // The cable depths were already applied inside the sum, so its result is passed on at gain 1;
  // passing 0.5 again would scale osc_a twice. It stands for several cables, hence kNoCable.
  EXPECT_EQ(result[1], (Src{e.voice_sums[0].dest, 1.0f, kNoCable}));
  EXPECT_EQ(result[2], (Src{e.voice_sums[1].dest, 1.0f, kNoCable}));
  EXPECT_FALSE(slot_ref::is_voice(e.voice_sums[0].dest));
  EXPECT_EQ(e.summed_inputs, std::vector<PortId>{input});
  // Shared sources alone are passed on as they are.
  EXPECT_EQ(e.sum_voices(PortId{8, 0}, {{lfo, 0.5f, 6}}), (std::vector<Src>{{5, 0.5f, 6}}));
  EXPECT_EQ(e.summed_inputs.size(), 1u);
}

TEST(CompileInputs, KnobInputs) {
  Patch p;
  const NodeId lfo = p.add("lfo", "lfo");
  const NodeId svf = p.add("svf", "svf");
  const NodeId osc = p.add("sine_osc", "osc");
  p.wire(osc, svf);
  p.wire(lfo, svf, "out", "cutoff", 0.5f);
  p.wire(svf, p.output(), "lp");
  const Middle m = middle(p);
  ASSERT_TRUE(m.emitted);
  EXPECT_EQ(m.input_slot(p.in(svf, "resonance")), m.param(svf, 1));  // uncabled: the knob's own slot
  const auto& steps = m.out().global_steps;
  // Only cutoff has both a knob and a cable, so the first Knob step must be its own. Knobs without
  // a cable emit no step.
  const auto knob = std::find_if(steps.begin(), steps.end(), [](const Step& s) { return s.kind() == Kind::Knob; });
  ASSERT_NE(knob, steps.end());
  const auto& k = as<step::Knob>(*knob);
  EXPECT_EQ(k.base, m.param(svf, 0));
  EXPECT_EQ(k.map, KnobMap::of(*p.reg.get("svf")->knob(0)));
  EXPECT_EQ(m.slots(k.sources), std::vector<uint32_t>{m.output_slot(p.out(lfo))});
  EXPECT_EQ(m.out().gains[k.sources.start], 0.5f);
  // The filter has to read the step's destination. Reading the knob's own slot would lose the LFO.
  EXPECT_EQ(m.input_slot(p.in(svf, "cutoff")), k.destination);
}

TEST(CompileInputs, FaderChannels) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId mix = p.add("mixer", "mix");
  p.wire(osc, mix, "out", "in 2");
  p.wire(mix, p.output());
  const Middle m = middle(p);
  ASSERT_TRUE(m.emitted);
  EXPECT_EQ(m.input_slot(p.in(mix, "in 1")), 0u);  // silent whatever its fader says
  const auto& steps = m.out().global_steps;
  ASSERT_EQ(steps.size(), 3u);  // osc, the scaled channel, the mixer
  const auto& scaled = as<step::ScaledMix>(steps[1]);
  // Faders are numbered from 0, so "in 2" is scaled by control 1.
  EXPECT_EQ(scaled.scale, m.param(mix, 1));
  EXPECT_EQ(m.slots(scaled.sources), std::vector<uint32_t>{m.output_slot(p.out(osc))});
  EXPECT_EQ(m.input_slot(p.in(mix, "in 2")), scaled.destination);
}

TEST(CompileInputs, TrackingKnobResolvesFirstAndScalesThePitch) {
  Patch p;
  const NodeId lfo = p.add("lfo", "lfo");
  const NodeId pitch = p.add("lfo", "pitch");
  const NodeId osc = p.add("sine_osc", "osc");
  p.wire(pitch, osc, "out", "pitch");
  p.wire(lfo, osc, "out", "track");
  p.wire(osc, p.output());
  const Middle m = middle(p);
  ASSERT_TRUE(m.emitted);
  const auto& steps = m.out().global_steps;
  std::vector<Kind> osc_steps;
  // Steps 0 and 1 run the two LFOs; what follows belongs to the oscillator.
  for (size_t i = 2; i < steps.size(); ++i) osc_steps.push_back(steps[i].kind());
  // track's knob mix, then the pitch cable scaled by it, then the freq knob around that.
  ASSERT_EQ(osc_steps, (std::vector<Kind>{Kind::Knob, Kind::ScaledMix, Kind::Knob, Kind::Run}));
  const auto& track = as<step::Knob>(steps[2]);
  const auto& scaled = as<step::ScaledMix>(steps[3]);
  EXPECT_EQ(track.base, m.param(osc, 1));
  // The pitch is scaled by the modulated track value, not by the knob's bare slot. That is why the
  // track step must run first: the other order would read a destination not yet written.
  EXPECT_EQ(scaled.scale, track.destination);
  EXPECT_EQ(m.input_slot(p.in(osc, "track")), track.destination);
}

TEST(CompileInputs, AVoiceRelativeKnobBaseIsRefused) {
  Emit e = state();
  std::vector<Step> steps;
  std::vector<uint32_t> scratch;
  NodeRecord r;
  r.ports.entries = {{PortId{1, 0}, "in", PortDir::Input}};
  e.output_slots = {{PortId{7, 0}, 5}};
  // The cable matters: an input without one would simply take the knob's slot, and no Knob step
  // would be needed.
  e.cable_inputs[{0, 0}] = {{PortId{7, 0}, 1.0f, 0}};
  // The base is index 1 of voice set 0, which state() did allocate. It is refused because the
  // input is resolved in Global mode, where the limit for voice-relative slots is 0.
  const std::vector<InputDesc> inputs = {{std::nullopt, KnobDrive{KnobMap{}, slot_ref::voice(0, 1)}}};
  const auto error = e.resolve_inputs(0, r, inputs, InputMode::Global, 0, steps, scratch);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "voice-relative slot 1 is outside the arena (limit 0)");
}

}  // namespace
}  // namespace vesk::compile
