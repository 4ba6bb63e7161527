/*
 * Checks the rig against small nodes whose output shows exactly what the rig handed them. Probe
 * passes one input through, Summer adds all inputs, and Ramp carries state from block to block and
 * sends notes. The specs below wrap these nodes as kinds in one shared registry, and each test
 * builds a rig on a kind, or on a bare node, and compares its outputs, slots or records with
 * values worked out by hand.
 */
#include "vesk_node_testkit/rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "dorvek_testkit/alloc_guard.hpp"

namespace vesk::rig {
namespace {

// Copies input `from` to output 0 and counts its configuration calls.
class Probe : public Node {
 public:
  explicit Probe(size_t from) : from_(from) {}
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(from_);
    SlotOut out = io.output(0);
    std::copy(in.left.begin(), in.left.end(), out.left.begin());
    std::copy(in.right.begin(), in.right.end(), out.right.begin());
  }
  void set_array(uint16_t, std::span<const float> values) noexcept override { array_len = values.size(); }
  // Each call overwrites the one before, so the fields show the latest configuration.
  void configure(uint16_t control, float value) override {
    configured_control = control;
    configured_value = value;
  }
  size_t from_;
  size_t array_len = 0;
  // No uint16_t control can equal -1, so it means that configure has not run.
  int configured_control = -1;
  float configured_value = 0;
};

// Sums every input into output 0.
class Summer : public Node {
 public:
  void process(NodeIo& io, const BlockContext&) noexcept override {
    SlotOut out = io.output(0);
    // The rig presets a kind's outputs to not-a-number, and a sum started from that would stay so;
    // hence the clearing first.
    std::fill(out.left.begin(), out.left.end(), 0.0f);
    std::fill(out.right.begin(), out.right.end(), 0.0f);
    for (size_t i = 0; i < io.inputs.size(); ++i) {
      const SlotIn in = io.input(i);
      for (size_t f = 0; f < io.frames; ++f) {
        out.left[f] += in.left[f];
        out.right[f] += in.right[f];
      }
    }
  }
};

// A phase ramp at the frequency its pitch input carries; emits a note at the block's first frame.
class Ramp : public Node {
 public:
  Ramp() : box_(NoteOutbox::with_capacity(4)) {}
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn hz = io.input(0);
    SlotOut out = io.output(0);
    for (size_t f = 0; f < io.frames; ++f) {
      // The phase is written before it advances, so the first sample is 0. Taking off the floor
      // keeps it within one turn, and it carries over to the next block.
      out.left[f] = out.right[f] = phase_;
      phase_ += hz.left[f] / ctx.sample_rate;
      phase_ -= std::floor(phase_);
    }
    // The block count serves as the note's id, so a test can tell which block a note came from.
    box_.push(NoteMessage::start(0, blocks_++, 60, 1.0f, 0.0f));
  }
  NoteOutbox* notes_out() noexcept override { return &box_; }

 private:
  NoteOutbox box_;
  float phase_ = 0;
  uint32_t blocks_ = 0;
};

constexpr KnobSpec kFreq{.mod_scale = ModScale::natural(1), .taper = Taper::Log, .name = "freq",
                         .default_value = 440, .min = 20, .max = 20480, .control = 0, .unit = Unit::Hz};
constexpr KnobSpec kTrack{.name = "track", .default_value = 1, .min = 0, .max = 1, .control = 1, .role = 20};
// With a scale of 5, a cable of 0.2 is one octave: 5 * 0.2 = 1, so 1000 becomes 2000.
constexpr KnobSpec kCutoff{.mod_scale = ModScale::natural(5), .taper = Taper::Log, .name = "cutoff",
                           .default_value = 1000, .min = 20, .max = 20480, .control = 0, .unit = Unit::Hz};
constexpr KnobSpec kFilterTrack{.name = "track", .default_value = 0, .min = 0, .max = 1, .control = 1, .role = 20};
constexpr KnobSpec kMode{.taper = Taper::Stepped, .name = "mode", .default_value = 2, .min = 0, .max = 3,
                         .control = 5, .modulation = Modulation::Structural};

constexpr PortSpec kOscPorts[] = {
    {.knob = kFreq, .name = "pitch", .signal = Signal::Pitch},
    {.knob = kTrack, .name = "track"},
    {.name = "out", .dir = PortDir::Output},
};
// The rig takes its knob values from this list and looks them up by the port knob's control, so
// the control numbers in both must agree.
constexpr ParamSpec kOscParams[] = {{"freq", 440, 20, 20480, 0}, {"track", 1, 0, 1, 1}};
constexpr PortSpec kFilterPorts[] = {
    {.name = "in", .needs_feed = true},
    {.knob = kCutoff, .name = "cutoff"},
    {.name = "key", .signal = Signal::Pitch},
    {.knob = kFilterTrack, .name = "track"},
    {.knob = kMode, .name = "mode"},
    {.name = "out", .dir = PortDir::Output},
};
constexpr ParamSpec kFilterParams[] = {{"cutoff", 1000, 20, 20480, 0}, {"track", 0, 0, 1, 1}, {"mode", 2, 0, 3, 5}};
constexpr PortSpec kEnvPorts[] = {{.name = "in", .unfed = 1.0f}, {.name = "gate"}, {.name = "out", .dir = PortDir::Output}};
constexpr PortSpec kMixPorts[] = {{.name = "out", .dir = PortDir::Output}};
constexpr float kSteps[4] = {1, 2, 3, 4};
const ArraySpec kFilterArrays[] = {{.name = "values", .default_values = kSteps, .min_len = 1, .max_len = 8, .control = 9}};

const ModuleSpec kOsc{.id = "osc", .description = "t", .ports = kOscPorts, .params = kOscParams,
                      .make = [] { return std::unique_ptr<Node>(new Ramp()); }};
// Probe's index counts inputs only, in port order: in is 0, cutoff 1 and key 2.
const ModuleSpec kFilter{.id = "filt", .description = "t", .ports = kFilterPorts, .params = kFilterParams,
                         .make = [] { return std::unique_ptr<Node>(new Probe(2)); }};
const ModuleSpec kFilterCutoff{.id = "filt_cutoff", .description = "t", .ports = kFilterPorts,
                               .params = kFilterParams,
                               .make = [] { return std::unique_ptr<Node>(new Probe(1)); }};
const ModuleSpec kOscPitch{.id = "osc_pitch", .description = "t", .ports = kOscPorts, .params = kOscParams,
                           .make = [] { return std::unique_ptr<Node>(new Probe(0)); }};
const ModuleSpec kEnv{.id = "env", .description = "t", .ports = kEnvPorts,
                      .make = [] { return std::unique_ptr<Node>(new Summer()); }};
const ModuleSpec kMix{.id = "mix", .description = "t", .ports = kMixPorts,
                      .make = [] { return std::unique_ptr<Node>(new Summer()); }};
// Lanes take controls upward from 16, so the fader of "in 3" is control 18.
const VariadicSpec kMixTail{.lane_knob_template = LaneKnob{Taper::LogToZero, 0.001f, 1, 0, 2, Unit::Amplitude},
                            .base = "in", .min_count = 1, .max_count = 8, .control_base = 16};

// Rigs keep pointers into the registry, so it lives in a static that outlasts every test's rig.
const Registry& registry() {
  static const Registry r = [] {
    Registry r;
    for (const ModuleSpec* s : {&kOsc, &kOscPitch, &kFilterCutoff, &kEnv, &kMix}) r.register_with_arrays(*s);
    r.register_with_arrays(kFilter, kFilterArrays);
    r.register_variadic(kMix, kMixTail);
    return r;
  }();
  return r;
}

TEST(NodeRig, EffectiveFrequencyFollowsTheTrackingKnob) {
  NodeRig rig(registry(), "osc_pitch", 0, 64);
  rig.process(16);
  EXPECT_FLOAT_EQ(rig.left("out")[0], 440);  // the knob alone
  rig.cable("pitch", 1.0f);
  rig.process(16);
  EXPECT_NEAR(rig.left("out")[15], 880, 1e-3);
  // The cable's one octave shrinks to 1 * 0.5, which gives 440 * 2^0.5, about 622.25.
  rig.set_knob(1, 0.5f);
  rig.process(16);
  EXPECT_NEAR(rig.left("out")[0], 440 * std::sqrt(2.0f), 1e-2);
  rig.set_knob(1, 0);
  rig.process(16);
  EXPECT_FLOAT_EQ(rig.right("out")[0], 440);  // track 0: the cable does nothing
}

TEST(NodeRig, KeyInputCarriesTheScaledPitchAndKnobsTheirCables) {
  NodeRig key(registry(), "filt", 0, 64);
  key.process(8);
  EXPECT_EQ(key.input_slot(2), 0u);  // the key is unfed: the silence slot
  key.cable("key", 2.0f);
  key.process(8);
  EXPECT_EQ(key.left("out")[0], 0.0f);  // track defaults to 0
  key.set_knob(1, 1);
  key.process(8);
  EXPECT_EQ(key.left("out")[0], 2.0f);
  // The knob at 1 with -0.5 on its cable gives a tracking value of 0.5, and the key's 2.0 * 0.5 is
  // 1.0.
  key.cable("track", -0.5f);  // the tracking knob's own cable moves it too
  key.process(8);
  EXPECT_EQ(key.left("out")[0], 1.0f);

  NodeRig cutoff(registry(), "filt_cutoff", 0, 64);
  // One value per frame: octave shifts of 0, 1, 2 and -1 from 1000.
  cutoff.cable("cutoff", std::vector<float>{0, 0.2f, 0.4f, -0.2f});
  cutoff.process(4);
  EXPECT_NEAR(cutoff.left("out")[0], 1000, 1e-2);
  EXPECT_NEAR(cutoff.left("out")[1], 2000, 1e-2);
  EXPECT_NEAR(cutoff.left("out")[2], 4000, 1e-2);
  EXPECT_NEAR(cutoff.left("out")[3], 500, 1e-2);
}

TEST(NodeRig, BuildsAndConfiguresInTheCompilersOrder) {
  NodeRig rig(registry(), "filt", 0, 64);
  auto& probe = static_cast<Probe&>(rig.node());
  EXPECT_EQ(probe.array_len, 4u);
  EXPECT_EQ(probe.configured_control, 5);
  EXPECT_EQ(probe.configured_value, 2.0f);
  // No process call is needed before the check: a structural knob goes straight to configure.
  rig.set_knob(5, 3);
  EXPECT_EQ(probe.configured_value, 3.0f);
}

TEST(NodeRig, UnfedInputsAndFaderLanes) {
  NodeRig env(registry(), "env", 0, 32);
  env.process(4);
  EXPECT_NE(env.input_slot(0), 0u);  // unfed value 1.0: a constant slot
  EXPECT_EQ(env.input_slot(1), 0u);
  EXPECT_EQ(env.left("out")[3], 1.0f);

  NodeRig mix(registry(), "mix", 3, 32);
  mix.process(4);
  EXPECT_EQ(mix.left("out")[0], 0.0f);  // uncabled lanes are silent whatever their faders say
  mix.cable("in 1", 0.25f);
  mix.cable("in 3", 1.0f);
  mix.cable("in 3", 1.0f, 0.5f);
  // The two cables of "in 3" add up to 1 + 1 * 0.5 = 1.5, and its fader halves that to 0.75. With
  // 0.25 from "in 1" the mix is 1.0.
  mix.set_knob(18, 0.5f);
  mix.process(4);
  EXPECT_FLOAT_EQ(mix.left("out")[2], 0.25f + 1.5f * 0.5f);
  EXPECT_EQ(mix.input_slot(1), 0u);
}

TEST(NodeRig, BlockSizeIndependenceNotesAndNoAllocation) {
  NodeRig whole(registry(), "osc", 0, 512);
  NodeRig pieces(registry(), "osc", 0, 512);
  whole.run(512, 512);
  pieces.run(512, 64);
  // Exact equality is fair here: Ramp does the same additions in the same order whether it runs
  // one block of 512 or eight of 64.
  EXPECT_EQ(whole.recorded_left("out"), pieces.recorded_left("out"));
  EXPECT_EQ(pieces.notes().size(), 1u);  // the last block's note
  // Eight blocks carry ids 0 to 7, and the rig keeps the notes of the last one only.
  EXPECT_EQ(pieces.notes()[0].id, 7u);
  {
    dorvek::testkit::AllocGuard guard;
    // Called directly and not through run, so this block is not added to the records.
    pieces.process(64);
  }
  EXPECT_EQ(pieces.notes()[0].id, 8u);
  pieces.context().playing = true;
  pieces.context().tempo = 120;
  const double before = pieces.context().beat;
  pieces.process(480);
  EXPECT_DOUBLE_EQ(pieces.context().beat - before, 0.02);
}

TEST(NodeRig, RawFeedsPassTheKnobRuleAndCountFramesFromTheStart) {
  NodeRig cutoff(registry(), "filt_cutoff", 0, 64);
  cutoff.feed("cutoff", [](size_t frame, size_t channel) { return channel == 0 ? 50000.0f + frame : -1.0f; });
  cutoff.run(8, 4, /*guard=*/true);
  // Frame 5 is the second frame of the second block, so 50005 shows that the feed's count runs on
  // across blocks.
  EXPECT_EQ(cutoff.recorded_left("out")[5], 50005.0f);  // past the knob's range, unclamped
  EXPECT_EQ(cutoff.recorded_right("out")[5], -1.0f);
  EXPECT_EQ(cutoff.position(), 8u);
  cutoff.unfeed("cutoff");  // back to the knob
  // Without this the record would still begin with the eight fed frames, and the position would
  // end at 10.
  cutoff.rewind();
  cutoff.run(2, 2);
  EXPECT_EQ(cutoff.recorded_left("out"), (std::vector<float>{1000, 1000}));
  EXPECT_EQ(cutoff.position(), 2u);
}

TEST(NodeRig, ABareNodeHasPortsByPosition) {
  Summer sum;
  NodeRig bare(sum, 2, 1, 16);
  bare.feed("1", [](size_t frame, size_t) { return static_cast<float>(frame); });
  // Three frames in blocks of 2 leave a short last block of one frame, whose feed value must be 2
  // and not 0.
  bare.run(3, 2);
  EXPECT_EQ(bare.recorded_left("0"), (std::vector<float>{0, 1, 2}));  // input 0 reads silence
  EXPECT_EQ(&bare.node(), &sum);
}

}  // namespace
}  // namespace vesk::rig
