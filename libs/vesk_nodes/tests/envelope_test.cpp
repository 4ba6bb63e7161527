/*
 * Checks the two envelope kinds through the node rig: gates go in as sample vectors, and stage
 * lengths are read back by counting frames in the output. `pulse` builds the gate, `stream` or a
 * block loop renders it, and `frames_until` gives a frame count to set against seconds times the
 * sample rate. Later tests cover separate channels, block size, reset and allocation. The last one
 * works without the rig, on its own slot pool, so that one node can be run at several sample
 * rates.
 */
#include <gtest/gtest.h>

#include "dorvek_testkit/alloc_guard.hpp"
#include "kind_test_util.hpp"

#include <memory>
#include <span>

namespace vesk::nodes::kind_test {
namespace {

using rig::NodeRig;

// Frames until the signal first reaches `level` (from above when `falling`), from `from`.
size_t frames_until(const std::vector<float>& x, float level, size_t from, bool falling = false) {
  // The count includes the frame that arrives, so a signal already at the level at `from` gives 1,
  // not 0.
  for (size_t i = from; i < x.size(); ++i)
    if (falling ? x[i] <= level : x[i] >= level) return i - from + 1;
  // A level that is not reached fails the near and upper-bound checks instead of passing as a
  // short stage.
  return SIZE_MAX;
}

std::vector<float> pulse(size_t total, size_t high_from, size_t high_for) {
  std::vector<float> g(total, 0.0f);
  // A pulse that runs past the end is cut at `total`, and a length of 0 leaves the gate low
  // throughout.
  for (size_t i = high_from; i < std::min(total, high_from + high_for); ++i) g[i] = 1.0f;
  return g;
}

TEST(AdEnv, EachTimeIsTheStageLength) {
  NodeRig rig(registry(), "ad_env");
  rig.set_knob(0, 0.01f);
  rig.set_knob(1, 0.2f);
  const Stereo y = stream(rig, "gate", pulse(20000, 100, 1), "out", 256);
  const size_t attack = frames_until(y.left, 1.0f, 100);
  // 0.01 s at 48 kHz is 480 frames. An exponential aimed at 1.6 crosses 1 after ln(1.6 / 0.6) =
  // 0.98 time constants, so the time constant has to be the knob time divided by 0.98 for the knob
  // to mean the whole stage.
  EXPECT_NEAR(double(attack), 480.0, 1.0);
  EXPECT_EQ(y.left[100 + attack - 1], 1.0f);
  // Counting starts on the frame after the peak, so the peak itself is not part of the decay.
  const size_t decay = frames_until(y.left, 0.0f, 100 + attack, true);
  EXPECT_NEAR(double(decay), 9600.0, 1.0);
  EXPECT_EQ(y.right, y.left);
}

TEST(AdEnv, FallingEdgeIsIgnoredAndZeroTimesUseTheFloor) {
  NodeRig short_gate(registry(), "ad_env"), long_gate(registry(), "ad_env");
  const Stereo a = stream(short_gate, "gate", pulse(48000, 0, 1), "out");
  const Stereo b = stream(long_gate, "gate", pulse(48000, 0, 48000), "out");
  // A one-frame gate and a gate held to the end must give identical samples: only the rising edge
  // matters to this kind.
  EXPECT_EQ(a.left, b.left);

  NodeRig instant(registry(), "ad_env");
  instant.set_knob(0, 0);
  instant.set_knob(1, 0);
  const Stereo c = stream(instant, "gate", pulse(64, 0, 1), "out");
  EXPECT_LE(frames_until(c.left, 1.0f, 0), 5u);  // τ = 0.1 ms: a handful of samples
  // Attack and decay take about five frames each at the floor, so the level has long been at
  // exactly 0 here.
  EXPECT_EQ(c.left[40], 0.0f);
}

TEST(AdEnv, NewEdgeRestartsTheAttackFromTheCurrentLevel) {
  NodeRig rig(registry(), "ad_env");
  rig.set_knob(0, 0.01f);
  rig.set_knob(1, 0.1f);
  std::vector<float> g = pulse(4000, 0, 1);
  g[2000] = 1.0f;
  const Stereo y = stream(rig, "gate", g, "out");
  // The decay has run 1520 of its 4800 frames by now, which leaves the level near 0.57. From there
  // the climb to 1 takes about 263 frames instead of 480.
  const float before = y.left[1999];
  EXPECT_GT(before, 0.1f);
  EXPECT_GT(y.left[2000], before);                // climbing again, not from 0
  EXPECT_LT(frames_until(y.left, 1.0f, 2000), 480u);  // a shorter climb from part way up
}

TEST(AdsrEnv, SustainHoldsAndReleaseTakesItsTime) {
  for (float s : {1.0f, 0.7f, 0.0f}) {
    NodeRig rig(registry(), "adsr_env");
    rig.set_knob(0, 0.01f);
    rig.set_knob(1, 0.05f);
    rig.set_knob(2, s);
    rig.set_knob(3, 0.1f);
    const Stereo y = stream(rig, "gate", pulse(30000, 0, 12000), "out");
    EXPECT_NEAR(double(frames_until(y.left, 1.0f, 0)), 480.0, 1.0) << s;
    // The decay time covers the way from 1 to the sustain whatever the sustain is. At 1 there is
    // no way to go, so there is nothing to time.
    if (s < 1.0f) { EXPECT_NEAR(double(frames_until(y.left, s, 480, true)), 2400.0, 2.0) << s; }
    EXPECT_EQ(y.left[11999], s) << s;  // held while the gate is high
    // With a sustain of 0 the level is already at rest when the gate falls, so the release has no
    // length to measure.
    if (s > 0.0f) { EXPECT_NEAR(double(frames_until(y.left, 0.0f, 12000, true)), 4800.0, 1.0) << s; }
  }
}

TEST(AdsrEnv, ReleaseDuringTheAttackStartsFromTheLevelReached) {
  NodeRig rig(registry(), "adsr_env");
  rig.set_knob(0, 0.1f);
  rig.set_knob(3, 0.05f);
  const Stereo y = stream(rig, "gate", pulse(10000, 0, 1000), "out");
  EXPECT_LT(y.left[999], 0.9f);
  EXPECT_GT(y.left[999], 0.1f);
  EXPECT_LT(y.left[1000], y.left[999]);
  // The release began near 0.3, yet it still takes the full 0.05 s, 2400 frames, because its
  // target scales with the level it starts from.
  EXPECT_NEAR(double(frames_until(y.left, 0.0f, 1000, true)), 2400.0, 1.0);
}

TEST(AdsrEnv, TriggerRestartsOnlyWhileTheGateIsHeld) {
  NodeRig held(registry(), "adsr_env");
  held.set_knob(1, 0.01f);
  held.set_knob(2, 0.3f);
  std::vector<float> trig(8192, 0.0f);
  // 4000 is not a multiple of 256, so the trigger rises inside a block and not at its start.
  trig[4000] = 1.0f;
  // Stream gate and trigger together, block by block.
  auto run = [&](NodeRig& r, const std::vector<float>& gate) {
    std::vector<float> out;
    // Each pass slices 256 frames from both vectors, so the gate length must be a multiple of 256
    // and no longer than `trig`.
    for (size_t at = 0; at < gate.size(); at += 256) {
      // The cables of the previous block go first, so that each input carries just the slice of
      // this block.
      r.clear_cables("gate");
      r.clear_cables("trig");
      r.cable("gate", std::vector<float>(gate.begin() + at, gate.begin() + at + 256));
      r.cable("trig", std::vector<float>(trig.begin() + at, trig.begin() + at + 256));
      r.process(256);
      out.insert(out.end(), r.left("out").begin(), r.left("out").end());
    }
    return out;
  };
  const std::vector<float> y = run(held, pulse(8192, 0, 8192));
  EXPECT_NEAR(y[3999], 0.3f, 1e-4f);
  EXPECT_GT(y[4000], 0.3f);  // the attack restarts from the sustain level
  EXPECT_EQ(*std::max_element(y.begin() + 4000, y.end()), 1.0f);

  NodeRig low(registry(), "adsr_env");
  // The same trigger with a gate that is low throughout must not start anything.
  const std::vector<float> z = run(low, pulse(8192, 0, 0));
  EXPECT_EQ(peak(z), 0.0f);
}

TEST(Envelopes, ChannelsAreIndependentAndInputIsMultiplied) {
  NodeRig rig(registry(), "adsr_env");
  rig.cable("in", 0.5f);
  // The last argument is the gate of the right channel, low all the way, while `in` feeds 0.5 to
  // both.
  const Stereo y = stream(rig, "gate", pulse(9600, 0, 9600), "out", 256, std::vector<float>(9600, 0.0f));
  // Exact equality works because the decay lands on the sustain value itself and does not merely
  // approach it.
  EXPECT_EQ(y.left[9599], 0.5f * 0.7f);
  EXPECT_EQ(peak(y.right), 0.0f);
}

TEST(Envelopes, BlockSizeIndependentRepeatableAndAllocationFree) {
  for (const char* kind : {"ad_env", "adsr_env"}) {
    const std::vector<float> g = pulse(6000, 10, 2500);
    NodeRig a(registry(), kind), b(registry(), kind);
    const Stereo ya = stream(a, "gate", g, "out", 512), yb = stream(b, "gate", g, "out", 7);
    EXPECT_EQ(ya.left, yb.left) << kind;
    a.node().reset();
    EXPECT_EQ(stream(a, "gate", g, "out", 512).left, ya.left) << kind;
    // The cable is set before the guard exists, so its own allocations are not counted against
    // `process`.
    a.cable("gate", 1.0f);
    dorvek::testkit::AllocGuard guard;
    a.process(512);
    EXPECT_EQ(guard.allocations(), 0u) << kind;
  }
}

// One node moved to another sample rate, its knobs unchanged, times its attack at the new rate,
// alone and batched.
TEST(Envelopes, ANewSampleRateRetimesTheStages) {
  constexpr size_t kBlock = 1024;
  for (const char* kind : {"ad_env", "adsr_env"})
    for (const bool batched : {false, true}) {
      const ModuleSpec& spec = *registry().get(kind);
      const std::unique_ptr<Node> node = spec.make();
      std::vector<uint32_t> ins, outs = {static_cast<uint32_t>(1 + spec.input_count())};
      // One slot is two channels of kBlock floats. Slot 0 is left unused, the inputs take slots 1
      // onwards, and the output follows the last input.
      std::vector<float> pool((2 + spec.input_count()) * 2 * kBlock, 0.0f);
      size_t k = 0;
      for (const PortSpec& p : spec.ports) {
        if (p.dir != PortDir::Input) continue;
        ins.push_back(static_cast<uint32_t>(1 + k));
        float* s = pool.data() + (1 + k++) * 2 * kBlock;
        // With `in` at 1 the output is the envelope level itself, and an input without a knob,
        // such as the trigger, stays at 0.
        const float v = p.name == "attack" ? 0.01f : p.name == "gate" || p.name == "in" ? 1.0f
                      : p.knob ? p.knob->default_value : 0.0f;
        std::fill(s, s + 2 * kBlock, v);
      }
      for (const float rate : {48000.0f, 24000.0f, 96000.0f}) {
        // Without the reset the gate would still count as held from the previous rate, and no new
        // attack would start.
        node->reset();
        BlockContext ctx;
        ctx.frames = kBlock;
        ctx.sample_rate = rate;
        NodeIo io{ins, outs, pool.data(), pool.data(), kBlock, kBlock, 0};
        Node* const one[] = {node.get()};
        if (batched) node->process_voices(one, std::span(&io, 1), ctx);
        else node->process(io, ctx);
        const float* y = pool.data() + outs[0] * 2 * kBlock;
        const std::vector<float> left(y, y + kBlock);
        // The expected lengths are 480, 240 and 960 frames, so even the longest attack fits in the
        // single block of 1024.
        EXPECT_NEAR(double(frames_until(left, 1.0f, 0)), 0.01 * rate, 1.0) << kind << " at " << rate;
      }
    }
}

}  // namespace
}  // namespace vesk::nodes::kind_test
