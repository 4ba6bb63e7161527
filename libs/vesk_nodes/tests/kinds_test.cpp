// The phase, math, shaper, display, I/O and structure kinds, measured through the node rig.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dorvek_testkit/floats.hpp"
#include "dominant.hpp"
#include "dorvek_signal/spectral.hpp"
#include "io/specs.hpp"
#include "rig.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes {
namespace {

using dorvek::testkit::kNaN;

// One frame of a stateless kind with constant inputs in port order (left channel).
float eval(std::string_view kind, std::initializer_list<float> inputs) {
  const ModuleSpec& spec = *shared_registry().get(kind);
  // A new node for each call, so nested calls such as `eval("sqrt", {eval("square", {x})})` share
  // no state.
  auto node = spec.make();
  test::Rig r(*node, spec.input_count(), spec.output_count());
  size_t i = 0;
  for (float v : inputs) r.constant(i++, v);
  r.run(1);
  return r.out().left[0];
}

// One table row: `in` holds the constant inputs in port order, `out` the left channel's expected
// first frame. A not-a-number in `out` asks for a not-a-number result, whichever its bits.
struct Case {
  std::string_view kind;
  std::vector<float> in;
  float out;
};

// Each row gets its own node and runs one frame, so rows can't affect each other and their order
// doesn't matter.
void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const ModuleSpec& spec = *shared_registry().get(c.kind);
    auto node = spec.make();
    test::Rig r(*node, spec.input_count(), spec.output_count());
    for (size_t i = 0; i < c.in.size(); ++i) r.constant(i, c.in[i]);
    r.run(1);
    const float got = r.out().left[0];
    std::string args;
    for (float v : c.in) args += std::to_string(v) + " ";
    // A not-a-number fails every nearness comparison, so it needs its own branch. For the rest the
    // tolerance is absolute up to 1 and relative beyond: 1e-6 for an expected 0.5, but 1e-3 for
    // 1000.
    if (std::isnan(c.out))
      EXPECT_TRUE(std::isnan(got)) << c.kind << "(" << args << ") gave " << got;
    else
      EXPECT_NEAR(got, c.out, 1e-6f * std::max(1.0f, std::fabs(c.out)))
          << c.kind << "(" << args << ")";
  }
}

// ---- Phase ----

TEST(PhaseKinds, ReshapeAndWrapPhases) {
  // The bend rows fit a power of 4^bend: bend 0.5 squares (0.5 to 0.25), -0.5 takes the root (0.25
  // to 0.5), -1 takes the fourth root. Mirror rises to 1 at half a cycle and falls back, wrapping
  // its input first, so 1.25 reads as 0.25. Scaler and shift wrap after their arithmetic: 0.8 * 2
  // = 1.6 gives 0.6, and 0.8 + 0.3 = 1.1 gives 0.1.
  expect_cases({
      {"phase_bend", {0.3f, 0}, 0.3f},
      {"phase_bend", {0.5f, 0.5f}, 0.25f},
      {"phase_bend", {0.25f, -0.5f}, 0.5f},
      {"phase_bend", {0, 1}, 0},
      {"phase_bend", {0.999f, -1}, std::pow(0.999f, 0.25f)},
      {"phase_mirror", {0.25f}, 0.5f},
      {"phase_mirror", {0.5f}, 1.0f},
      {"phase_mirror", {0.75f}, 0.5f},
      {"phase_mirror", {1.25f}, 0.5f},
      {"phase_scaler", {0.3f, 2}, 0.6f},
      {"phase_scaler", {0.8f, 2}, 0.6f},
      {"phase_shift", {0.8f, 0.3f}, 0.1f},
      {"phase_wrap", {-0.25f}, 0.75f},
      {"phase_wrap", {3.5f}, 0.5f},
      {"phase_to_sine", {0.25f}, 1.0f},
  });
}

TEST(PhaseKinds, ThePhasorRunsAtOneHertzUnpatched) {
  rig::NodeRig r(shared_registry(), "phasor");
  // 48000 frames are one cycle at 1 Hz, so the last frame sits one step short of the wrap. The
  // phase has to carry over from block to block for the later frames to match.
  r.run(48000, 512);
  const auto& x = r.recorded_left("out");
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_NEAR(x[1], 1.0f / 48000, 1e-9f);
  EXPECT_NEAR(x[24000], 0.5f, 1e-5f);
  EXPECT_NEAR(x[47999], 47999.0f / 48000, 1e-5f);
  EXPECT_EQ(x, r.recorded_right("out"));
}

TEST(PhaseKinds, APhasorIntoTheSawMapperSoundsLikeTheSawOscillator) {
  rig::NodeRig phasor(shared_registry(), "phasor");
  // The oscillator below keeps its default settings, so the comparison depends on its unpatched
  // frequency being this same 440 Hz. 4096 frames cover about 37 cycles, enough for a small
  // frequency difference to show.
  phasor.set_knob(0, 440);
  phasor.run(4096, 512);
  const std::vector<float> phase = phasor.recorded_left("out");
  // The rig replays a cable's values from each block's start: one block carries them all.
  rig::NodeRig mapper(shared_registry(), "phase_to_saw", 0, 4096);
  mapper.cable("phase", phase);
  mapper.run(4096, 4096);
  rig::NodeRig saw(shared_registry(), "saw_osc");
  saw.run(4096, 512);
  const auto& a = mapper.recorded_left("out");
  const auto& b = saw.recorded_left("out");
  // The first sample after a reset sees the whole phase as its step; after it they agree.
  for (size_t i = 1; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 2e-3f) << i;
}

TEST(PhaseKinds, ScalingAPhaseMultipliesItsCycles) {
  // One phasor cycle through mult 2 gives two output cycles; through 1/16, a sixteenth of one.
  rig::NodeRig phasor(shared_registry(), "phasor");
  phasor.set_knob(0, 100);
  // 480 frames at 100 Hz are exactly one cycle, from 0 up to 479/480, with no wrap of the phasor's
  // own to be counted.
  phasor.run(480, 480);
  const std::vector<float> phase = phasor.recorded_left("out");
  for (float mult : {2.0f, 0.0625f}) {
    rig::NodeRig scaler(shared_registry(), "phase_scaler");
    scaler.set_knob(0, mult);
    scaler.cable("phase", phase);
    scaler.run(480, 480);
    const auto& x = scaler.recorded_left("out");
    size_t wraps = 0;
    // A drop from one frame to the next is a wrap. With mult 2 the scaled phase reaches 1 at frame
    // 240 and wraps there; the second cycle would end at frame 480, past the recording, so two
    // cycles show one wrap.
    for (size_t i = 1; i < x.size(); ++i) wraps += x[i] < x[i - 1];
    EXPECT_EQ(wraps, mult == 2.0f ? 1u : 0u) << mult;
    // The largest sample stops a step short of the top: 2 * 239/480 = 0.996 for mult 2, which the
    // 0.01 tolerance covers.
    EXPECT_NEAR(*std::max_element(x.begin(), x.end()), mult == 2.0f ? 1.0f : 0.0625f, 0.01f);
  }
}

// ---- Math ----

TEST(MathKinds, ComputeTheirFormulas) {
  // Divide and reciprocal stay finite near zero: the rows fit a * b / max(b * b, 1e-6), so 1 /
  // 0.0005 gives 500 and 1 / 0 gives 0. Mod takes the floored remainder by the divisor's size, so
  // -0.25 gives 0.75 for 1 and for -1. Round sends halves away from zero. Max and min pass over a
  // not-a-number, clamp accepts its bounds in either order and ignores one that is not a number,
  // and lerp extrapolates past 1.
  expect_cases({
      {"abs", {-3}, 3},
      {"add", {1.5f, 2}, 3.5f},
      {"subtract", {1.5f, 2}, -0.5f},
      {"multiply", {1.5f, -2}, -3},
      {"divide", {1, 0}, 0},
      {"divide", {1, 0.0005f}, 500},
      {"divide", {1, 0.001f}, 1000},
      {"divide", {3, 2}, 1.5f},
      {"reciprocal", {0.001f}, 1000},
      {"reciprocal", {-0.001f}, -1000},
      {"reciprocal", {0}, 0},
      {"reciprocal", {4}, 0.25f},
      {"mod", {-0.25f, 1}, 0.75f},
      {"mod", {-0.25f, -1}, 0.75f},
      {"mod", {2.5f, 1e-7f}, 0},
      {"mod", {5.5f, 2}, 1.5f},
      {"round", {2.5f}, 3},
      {"round", {-2.5f}, -3},
      {"round", {2.4f}, 2},
      {"floor", {-0.5f}, -1},
      {"floor", {1.9f}, 1},
      {"sqrt", {-4}, -2},
      {"sqrt", {9}, 3},
      {"square", {-3}, -9},
      {"max", {kNaN, 2}, 2},
      {"max", {1, kNaN}, 1},
      {"max", {1, 2}, 2},
      {"min", {kNaN, 2}, 2},
      {"min", {1, 2}, 1},
      {"clamp", {3, 1, -1}, 1},
      {"clamp", {-3, 1, -1}, -1},
      {"clamp", {0.5f, -1, 1}, 0.5f},
      {"clamp", {5, kNaN, 2}, 2},
      {"clamp", {kNaN, -1, 1}, kNaN},
      {"lerp", {1, 3, 0.5f}, 2},
      {"lerp", {1, 3, 2}, 5},
  });
  // Both kinds keep the sign, which makes them inverses for negative inputs too: -2.5 goes to
  // -6.25 and back.
  for (float x : {-2.5f, -0.3f, 0.0f, 0.7f, 3.0f})
    EXPECT_NEAR(eval("sqrt", {eval("square", {x})}), x, 1e-6f) << x;
}

TEST(MathKinds, TheIntegratorRisesByItsRatePerSecondOneFrameLate) {
  rig::NodeRig r(shared_registry(), "integrator");
  r.set_knob(0, 1);  // rate 1 per second
  // One frame more than a second: frame 48000 is the first to show all 48000 additions of 1/48000,
  // because each output precedes its own frame's addition.
  r.run(48001, 512);
  const auto& x = r.recorded_left("out");
  EXPECT_EQ(x[0], 0.0f);  // the value before the first frame's rate is added
  EXPECT_NEAR(x[1], 1.0f / 48000, 1e-9f);
  EXPECT_NEAR(x[48000], 1.0f, 1e-5f);
}

TEST(MathKinds, TheIntegratorResetsOnTheRisingEdgeOnly) {
  rig::NodeRig r(shared_registry(), "integrator");
  r.set_knob(0, 48000);  // one unit per frame
  r.set_knob(1, 10);     // lands on 10
  // A reset that is high on the very first frame counts as an edge, so frame 0 reads 10. Staying
  // high is no new edge, and the count goes on to 11, 12, 13.
  r.cable("reset", 1.0f);  // held high from the start
  r.run(4, 4);
  const auto& x = r.recorded_left("out");
  EXPECT_EQ(x[0], 10.0f);
  EXPECT_EQ(x[1], 11.0f);
  EXPECT_EQ(x[3], 13.0f);
  // Resetting the node returns the sum to 0, not to the landing value of 10. The cable must go as
  // well, or its high level would be a fresh edge, and the record is cleared so that index 0 is
  // the first frame after the reset.
  r.node().reset();
  r.clear_cables("reset");
  r.clear_record();
  r.run(2, 2);
  EXPECT_EQ(r.recorded_left("out")[0], 0.0f);
  EXPECT_EQ(r.recorded_left("out")[1], 1.0f);
}

// ---- Shaper ----

std::vector<float> shaped(std::string_view kind, uint16_t control, float value,
                          const std::vector<float>& in) {
  // The rig replays a cable's values from each block's start: one block carries them all.
  rig::NodeRig r(shared_registry(), kind, 0, in.size());
  // `control` is the knob's index. The node is new for each call, so every result starts from the
  // reset state.
  r.set_knob(control, value);
  r.cable("in", in);
  r.run(in.size(), in.size());
  return r.recorded_left("out");
}

// Eight frames are enough for the one-sample lag of the shapers to pass; callers read the settled
// value with `back()`.
std::vector<float> constant(float v, size_t n = 8) { return std::vector<float>(n, v); }

std::vector<float> sine_wave(float hz, size_t n, float amplitude = 1.0f) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / kRate));
  return x;
}

TEST(ShaperKinds, ChebyshevOrderTwoDoublesASinesFrequencyAtFullScale) {
  // Order 2 is 2x² - 1, which turns sin(wt) into -cos(2wt): twice the frequency, still swinging
  // between -1 and 1.
  const std::vector<float> out = shaped("chebyshev", 0, 2, sine_wave(1000, 48000));
  EXPECT_NEAR(dominant_hz(out), 2000.0f, 1.0f);
  // Full scale, less the gentle high-frequency roll-off of the anti-aliasing (about 1% at 2 kHz).
  const auto [lo, hi] = std::minmax_element(out.begin() + 10, out.end());
  // The search for the extremes leaves out the first ten samples, so the start from the reset
  // state can't set them.
  EXPECT_NEAR(*hi, 1.0f, 0.02f);
  EXPECT_NEAR(*lo, -1.0f, 0.02f);
}

TEST(ShaperKinds, ChebyshevOrderIsRoundedAndHeldToOneToEight) {
  // The ramp runs from -0.9 to 0.864, inside ±1, so the clamp leaves it alone and order 1 must
  // return it unchanged but for the delay.
  const std::vector<float> ramp = [] {
    std::vector<float> x(64);
    for (size_t i = 0; i < x.size(); ++i) x[i] = -0.9f + 0.028f * i;
    return x;
  }();
  // Order 0.4 is order 1: the input clamped, one sample late.
  const std::vector<float> one = shaped("chebyshev", 0, 0.4f, ramp);
  for (size_t i = 1; i < ramp.size(); ++i) ASSERT_NEAR(one[i], ramp[i - 1], 1e-6f) << i;
  // Exact equality, since order 12 must be held to 8 and then take the very same computation.
  EXPECT_EQ(shaped("chebyshev", 0, 12, sine_wave(500, 4800)),
            shaped("chebyshev", 0, 8, sine_wave(500, 4800)));
  // Beyond ±1 the input is clamped first; order 1 settles at the rail.
  EXPECT_NEAR(shaped("chebyshev", 0, 1, constant(3)).back(), 1.0f, 1e-6f);
  EXPECT_NEAR(shaped("chebyshev", 0, 2, constant(-2)).back(), 1.0f, 1e-6f);  // T2(−1) = 1
}

TEST(ShaperKinds, HardClipAndWavefoldSettleOnTheirCurvesOneSampleLate) {
  // 0.75 at drive 2 is 1.5, which clips to 1. The fold reflects at the rails instead: 1.5 comes
  // back to 2 - 1.5 = 0.5, and 3 to 2 - 3 = -1, the opposite rail.
  EXPECT_EQ(shaped("hard_clip", 0, 2, constant(0.75f)).back(), 1.0f);
  EXPECT_NEAR(shaped("wavefold", 0, 1, constant(1.5f)).back(), 0.5f, 1e-6f);
  EXPECT_NEAR(shaped("wavefold", 0, 1, constant(3.0f)).back(), -1.0f, 1e-6f);
  // Within ±1 at drive 1 both pass the input, one sample late.
  const std::vector<float> in = sine_wave(300, 400, 0.9f);
  for (std::string_view kind : {"hard_clip", "wavefold"}) {
    const std::vector<float> out = shaped(kind, 0, 1, in);
    for (size_t i = 1; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i - 1], 1e-5f) << kind << " " << i;
  }
}

TEST(ShaperKinds, DriveSettlesAtTanhAndRectifySwitchesAtHalf) {
  const std::vector<float> d = shaped("drive", 0, 3, constant(0.4f));
  EXPECT_FLOAT_EQ(d[1], std::tanh(0.4f * 3));  // a repeated input is exact after the first sample
  EXPECT_FLOAT_EQ(d.back(), std::tanh(0.4f * 3));
  // The switch point itself belongs to the half wave: 0.49 still flips -0.6 to 0.6, while 0.5
  // silences it and passes the positive input.
  EXPECT_FLOAT_EQ(shaped("rectify", 0, 0.49f, constant(-0.6f)).back(), 0.6f);  // full wave
  EXPECT_FLOAT_EQ(shaped("rectify", 0, 0.5f, constant(-0.6f)).back(), 0.0f);   // half wave
  EXPECT_FLOAT_EQ(shaped("rectify", 0, 0.5f, constant(0.6f)).back(), 0.6f);
}

TEST(ShaperKinds, AControlStepMovesTheOutputSmoothly) {
  // A steady input with the drive stepping from 1 to 4: the output goes from tanh(0.3) to
  // tanh(1.2) without overshooting either.
  rig::NodeRig r(shared_registry(), "drive");
  r.set_knob(0, 1);
  r.cable("in", 0.3f);
  r.run(8, 8);
  // No reset between the two runs: the node keeps its state over the step, and the record holds
  // all 16 frames, so the loop also checks the join between the blocks.
  r.set_knob(0, 4);
  r.run(8, 8);
  const auto& out = r.recorded_left("out");
  for (size_t i = 1; i < out.size(); ++i) {  // the first sample still averages from the reset's 0
    EXPECT_GE(out[i], std::tanh(0.3f) - 1e-5f) << i;
    EXPECT_LE(out[i], std::tanh(1.2f) + 1e-5f) << i;
  }
  EXPECT_FLOAT_EQ(r.recorded_left("out").back(), std::tanh(1.2f));
}

TEST(ShaperKinds, CurveAndQuantizeBits) {
  // Curve applies the power 4^c to the magnitude and restores the sign: -0.5 at 0.5 gives -0.25.
  // For n bits the grid step is 1 / 2^(n-1), with halves away from zero: 0.3 at 8 bits is 38.4
  // steps, rounded to 38/128, and 1/65536 at 16 bits is half a step, rounded up to one.
  expect_cases({
      {"curve", {0.3f, 0}, 0.3f},
      {"curve", {-0.5f, 0.5f}, -0.25f},
      {"curve", {-0.25f, -0.5f}, -0.5f},
      {"curve", {kNaN, 0.3f}, kNaN},
      {"quantize_bits", {0.3f, 1}, 0},
      {"quantize_bits", {0.6f, 1}, 1},
      {"quantize_bits", {-0.5f, 1}, -1},
      {"quantize_bits", {0.3f, 8}, 38.0f / 128},
      {"quantize_bits", {1.0f / 65536, 16}, 1.0f / 32768},
      {"quantize_bits", {0.3f, kNaN}, 0},
      {"quantize_bits", {0.3f, 40}, 0.3f},  // counts past 32 keep the 32-bit grid, finer than a float
  });
}

// ---- Display, I/O and structure ----

TEST(DisplayKinds, PassAudioThroughAndXyPairsXsLeftWithYsRight) {
  for (std::string_view kind : {"scope", "spectrum", "vu"}) {
    rig::NodeRig r(shared_registry(), kind);
    // Left and right carry different frequencies, so swapped or merged channels would fail the
    // exact comparison.
    r.cable("in", sine_wave(440, 300), sine_wave(660, 300));
    r.run(300, 300);
    EXPECT_EQ(r.recorded_left("out"), sine_wave(440, 300)) << kind;
    EXPECT_EQ(r.recorded_right("out"), sine_wave(660, 300)) << kind;
  }
  rig::NodeRig xy(shared_registry(), "xy");
  // Four distinct values show which channels are used: x's right (2) and y's left (3) must not
  // appear in the output.
  xy.cable("x", std::vector<float>{1}, std::vector<float>{2});
  xy.cable("y", std::vector<float>{3}, std::vector<float>{4});
  xy.run(1, 1);
  EXPECT_EQ(xy.recorded_left("out")[0], 1.0f);
  EXPECT_EQ(xy.recorded_right("out")[0], 4.0f);
}

TEST(DisplayKinds, TheScopeWindowChangesNothingInTheAudio) {
  rig::NodeRig a(shared_registry(), "scope");
  rig::NodeRig b(shared_registry(), "scope");
  b.set_knob(0, 4);  // "100 ms"
  for (rig::NodeRig* r : {&a, &b}) {
    r->cable("in", sine_wave(100, 500));
    r->run(500, 500);
  }
  EXPECT_EQ(a.recorded_left("out"), b.recorded_left("out"));
}

TEST(IoKinds, CopyTheBoundSlotsAndPortInReadsSilence) {
  // The compiler binds `audio_in`'s input and `audio_out`'s output beside the declared ports.
  const ModuleSpec& in_spec = *shared_registry().get("audio_in");
  // One more input and no more outputs than the spec declares; `audio_out` below takes the
  // reverse.
  test::KindRig in = test::rig_for(in_spec, 1, 0);
  in.rig->feed(0, test::stereo(0.25f, -0.5f));
  in.rig->run(64);
  EXPECT_EQ(in.rig->out().left[63], 0.25f);
  EXPECT_EQ(in.rig->out().right[63], -0.5f);

  const ModuleSpec& out_spec = *shared_registry().get("audio_out");
  test::KindRig out = test::rig_for(out_spec, 0, 1);
  out.rig->feed(0, test::stereo(0.125f, 0.75f));
  out.rig->run(64);
  EXPECT_EQ(out.rig->out().left[0], 0.125f);
  EXPECT_EQ(out.rig->out().right[0], 0.75f);

  rig::NodeRig port_in(shared_registry(), "port_in");
  // With nothing patched or bound, every frame must be exactly zero.
  port_in.run(64, 64);
  const auto& x = port_in.recorded_left("out");
  EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; }));
}

TEST(IoKindsDeathTest, ACopyWhoseBlockFramesDifferFromTheNodesStops) {
  // Room for three stereo buffers of 64 frames; the input slot names buffer 1 and the output slot
  // buffer 2.
  std::vector<float> pool(3 * 64 * 2, 0.0f);
  const uint32_t ins[] = {1}, outs[] = {2};
  NodeIo io{ins, outs, pool.data(), pool.data(), 64, 32, 0};
  BlockContext ctx;
  // The block claims 64 frames while the node's io was set up with 32, the mismatch that `thru`
  // must refuse before copying.
  ctx.frames = 64;
  // The call runs in a child process, so its abort doesn't end the test program, and the message
  // has to appear on the child's standard error.
  EXPECT_DEATH(io::thru(io, ctx), "the block's frames differ from the node's frames");
}

}  // namespace
}  // namespace vesk::nodes
