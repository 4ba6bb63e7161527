/*
 * Checks the numbering that layout gives to slots, parameters and module objects. Shared slots run
 * in a fixed order: 0 is silence, then the patch outputs, the patch inputs, the module outputs,
 * and last the parameters, whose starting values are listed as constants. Each test builds a
 * patch, runs it through middle and compares exact numbers, so an added port or knob moves the
 * expected values after it. Voiced modules are numbered apart, within their voice set.
 */
#include <gtest/gtest.h>

#include "compile_middle.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"

namespace vesk::compile {
namespace {

using test::middle;
using test::Patch;

TEST(CompileLayout, PatchSlotsComeBeforeModuleOutputs) {
  struct Case {
    size_t outputs, inputs;
    uint32_t first_module_slot;
  };
  // Each case gives outputs, inputs and the expected slot, which is 1 + outputs + inputs. For {2,
  // 1, 4}, slots 1 and 2 are the outputs, 3 is the input and 4 is the oscillator's output.
  for (const Case c : {Case{1, 0, 2}, Case{2, 0, 3}, Case{2, 1, 4}, Case{1, 2, 4}}) {
    Patch p;
    const NodeId osc = p.add("sine_osc", "osc");  // first in flat order
    for (size_t i = 0; i < c.outputs; ++i) p.wire(osc, p.output("out " + std::to_string(i)));
    for (size_t i = 0; i < c.inputs; ++i) p.root_audio("audio_in", "in " + std::to_string(i));
    const auto m = middle(p);
    ASSERT_TRUE(m.laid);
    EXPECT_EQ(m.layout().patch_output_slots.front(), 1u);
    EXPECT_EQ(m.layout().patch_output_slots.size(), c.outputs);
    EXPECT_EQ(m.layout().patch_input_slots.size(), c.inputs);
    EXPECT_EQ(m.output_slot(p.out(osc)), c.first_module_slot) << c.outputs << " outputs, " << c.inputs << " inputs";
  }
}

TEST(CompileLayout, ParameterSlotsFollowEveryOutputKnobsInPortOrder) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId svf = p.add("svf", "svf");
  const NodeId out = p.output();
  p.wire(osc, svf);
  p.wire(svf, out, "lp");
  p.set_param(osc, "freq", 220);
  // With its stored value removed, resonance must still get a slot, filled with the knob's
  // default. That is the 0.0 expected in slot 9.
  std::erase_if(p.doc.node_mut(svf)->params, [](const ParamValue& v) { return v.name == "resonance"; });
  const auto m = middle(p);
  ASSERT_TRUE(m.laid);
  // Outputs: osc out 2, svf lp/bp/hp 3..5; then osc freq, track; svf cutoff, resonance, track.
  EXPECT_EQ(m.output_slot(p.out(svf, "hp")), 5u);
  const std::vector<std::pair<uint32_t, float>> constants = {{6, 220.0f}, {7, 1.0f}, {8, 4000.0f}, {9, 0.0f}, {10, 0.0f}};
  EXPECT_EQ(m.layout().constants, constants);
  EXPECT_EQ(m.param(osc, 0), 6u);
  EXPECT_EQ(m.param(svf, 2), 10u);
  // Knob inputs sit at their input ordinals; the knob map is the knob's.
  const auto& cutoff = m.layout().knob_inputs.at({m.flat(svf), 1});
  // Input ordinals and control numbers differ: cutoff is input 1, because "in" comes before it,
  // but control 0. Looking it up by control number would find the wrong input.
  EXPECT_EQ(cutoff.base, 8u);
  EXPECT_EQ(cutoff.map, KnobMap::of(*p.reg.get("svf")->knob(0)));
  EXPECT_FALSE(m.layout().knob_inputs.contains({m.flat(svf), 3}));  // "key" carries no knob
  // Two knobs of the oscillator and three of the filter; the output block adds none.
  EXPECT_EQ(m.layout().params.size(), 5u);
}

TEST(CompileLayout, SteppedKnobsAreMarked) {
  Patch p;
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId osc = p.add("sine_osc", "osc");
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, p.output());
  const auto m = middle(p);
  ASSERT_TRUE(m.laid);
  EXPECT_TRUE(m.layout().params.at({kb, ControlId{1}}).stepped);    // "mode"
  EXPECT_FALSE(m.layout().params.at({osc, ControlId{0}}).stepped);  // "freq"
}

TEST(CompileLayout, MixerFadersScaleItsTailInputs) {
  Patch p;
  const NodeId mix = p.add("mixer", "mix");
  p.add_port(mix, "in 3", PortDir::Input);
  p.add_port(mix, "in 4", PortDir::Input);
  // Control 2 is the third channel, since faders count from 0. Only this one is set here, and the
  // other three come out at 1.0 in the constants below.
  p.doc.node_mut(mix)->params.push_back({ControlId{2}, "in 3", 0.5f});
  p.wire(mix, p.output());
  const auto m = middle(p);
  ASSERT_TRUE(m.laid);
  const size_t f = m.flat(mix);
  // The mixer has no fixed inputs: its four channels are inputs 0..3, after its output (2).
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(m.layout().scaled_inputs.at({f, i}), 3 + i) << i;
  EXPECT_EQ(m.layout().scaled_inputs.size(), 4u);
  const std::vector<std::pair<uint32_t, float>> constants = {{3, 1.0f}, {4, 1.0f}, {5, 0.5f}, {6, 1.0f}};
  EXPECT_EQ(m.layout().constants, constants);
  // The fourth channel was given no value here, yet it has a parameter entry.
  EXPECT_FALSE(m.layout().params.at({mix, ControlId{3}}).stepped);
}

TEST(CompileLayout, KnobsThenFadersOfOneModuleAreConsecutive) {
  // A kind with two knobs and a fader tail, beside the output block it needs.
  static constexpr KnobSpec kGain{.default_value = 0.5f, .control = 0};
  static constexpr KnobSpec kMode{.taper = Taper::Stepped, .default_value = 1, .max = 3, .control = 1};
  static constexpr PortSpec kPorts[] = {
      {.knob = kGain, .name = "gain", .signal = Signal::Control},
      {.knob = kMode, .name = "mode", .signal = Signal::Control},
      {.name = "out", .dir = PortDir::Output, .signal = Signal::Audio},
  };
  // Each row repeats a knob above as name, default, minimum, maximum and control. For "mode" that
  // is default 1, range 0 to 3, control 1, matching kMode.
  static constexpr ParamSpec kParams[] = {{"gain", 0.5f, 0, 1, 0}, {"mode", 1, 0, 3, 1}};
  static const ModuleSpec kBox{.id = "fader_box", .ports = kPorts, .params = kParams, .primary_out = "out"};
  // The faders take controls from control_base up, so the two channels get 2 and 3. A lower base
  // would collide with gain and mode, which hold 0 and 1.
  static const VariadicSpec kTail{
      .lane_knob_template = LaneKnob{.default_value = 0.75f, .max = 2},
      .base = "in",
      .min_count = 2,
      .max_count = 4,
      .control_base = 2,
  };
  // A new registry knows only what is registered here, so audio_out is taken over from the shared
  // one for p.output() to use.
  Registry reg;
  reg.register_with_arrays(*nodes::shared_registry().get("audio_out"));
  reg.register_with_arrays(kBox);
  reg.register_variadic(kBox, kTail);
  Patch p(reg);
  const NodeId box = p.add("fader_box", "box");
  p.wire(box, p.output());
  const auto m = middle(p);
  ASSERT_TRUE(m.laid);
  // Output slot 2; then gain, mode, the two faders.
  const std::vector<std::pair<uint32_t, float>> constants = {{3, 0.5f}, {4, 1.0f}, {5, 0.75f}, {6, 0.75f}};
  EXPECT_EQ(m.layout().constants, constants);
  // A ParamSlot pairs the slot with the stepped flag, which is true for mode because of its taper
  // and false for a fader.
  EXPECT_EQ(m.layout().params.at({box, ControlId{1}}), (ParamSlot{4, true}));
  EXPECT_EQ(m.layout().params.at({box, ControlId{3}}), (ParamSlot{6, false}));
  // Fader inputs are numbered after the two fixed inputs.
  EXPECT_EQ(m.layout().scaled_inputs.at({m.flat(box), 2}), 5u);
  EXPECT_EQ(m.layout().scaled_inputs.at({m.flat(box), 3}), 6u);
  EXPECT_EQ(m.layout().knob_inputs.at({m.flat(box), 1}).base, 4u);
}

TEST(CompileLayout, VoicedModulesGetPerVoiceSlotsAndObjects) {
  Patch p;
  const NodeId clip = p.add("clip", "clip");  // a note player: runs once, shared object
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId out = p.output();
  p.wire(clip, osc, "pitch", "pitch");
  p.wire(osc, out);
  const auto m = middle(p);
  ASSERT_TRUE(m.laid);
  // One voice set with one voiced module in it, the oscillator. The clip is not counted, although
  // it is the source of the voices.
  ASSERT_EQ(m.layout().voiced_counts, std::vector<uint32_t>{1});
  // Shared objects and those of a voice set are counted separately, so the clip and the oscillator
  // can both be number 0 without clashing.
  EXPECT_EQ(m.object(clip), 0u);
  EXPECT_EQ(m.object(osc), 0u);  // first voiced object of set 0
  EXPECT_EQ(m.object(out), 1u);  // next shared object after the clip
  const uint32_t osc_out = m.output_slot(p.out(osc));
  EXPECT_TRUE(slot_ref::is_voice(osc_out));
  EXPECT_EQ(slot_ref::voice_set(osc_out), 0u);
  // The clip's "phase" carries no voice: a shared slot.
  EXPECT_FALSE(slot_ref::is_voice(m.output_slot(p.out(clip, "phase"))));
  // Where a module runs does not decide where its outputs live: the clip runs once, but its pitch
  // differs per voice and needs a per-voice slot.
  EXPECT_TRUE(slot_ref::is_voice(m.output_slot(p.out(clip, "pitch"))));
}

TEST(CompileLayout, TwoCompilesAgree) {
  Patch p;
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId mix = p.add("mixer", "mix");
  const NodeId out = p.output();
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, mix, "out", "in 1");
  p.wire(mix, out);
  // The same document is compiled twice from scratch. Numbering that followed memory addresses,
  // for example, could differ between the two and fail the comparisons below.
  const auto a = middle(p), b = middle(p);
  ASSERT_TRUE(a.laid && b.laid);
  EXPECT_EQ(a.layout().objects, b.layout().objects);
  EXPECT_EQ(a.laid->mint.output_slots, b.laid->mint.output_slots);
  EXPECT_EQ(a.layout().constants, b.layout().constants);
  EXPECT_EQ(a.layout().params, b.layout().params);
}

}  // namespace
}  // namespace vesk::compile
