// Kinds that work on runs of frames (their coefficients or formulas four frames at a time, a held
// group of frames taking the frame before's result) give every frame what its formula gives for
// that frame's inputs, whatever the block size and however the inputs hold and move.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "rig.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_nodes/filter.hpp"
#include "vesk_nodes/level.hpp"
#include "vesk_nodes/pitch.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::nodes::frames_test {
namespace {

constexpr size_t kTotal = 1000;
constexpr size_t kBlocks[] = {150, 64, 7, 512};

// A control that holds for uneven stretches, jumps, and moves every frame in between.
float held_then_moving(size_t i, float base, float step) {
  const size_t seg = i / 37;
  if (seg % 3 == 2) return base + step * static_cast<float>(i % 37);
  return base * static_cast<float>(1 + seg % 5);
}

float audio(size_t i) {
  const float t = static_cast<float>(i);
  return 0.6f * std::sin(0.043f * t) + 0.2f * std::sin(0.61f * t);
}

TEST(Frames, SvfCoefficientsFollowEveryFrameOfTheirInputs) {
  auto cutoff = [](size_t i) { return held_then_moving(i, 300.0f, 97.0f); };
  auto res = [](size_t i) { return (i / 90) % 2 ? 0.5f : 0.9f; };
  auto key = [](size_t i) { return (i / 53) % 2 ? 0.25f * static_cast<float>((i / 11) % 4) - 0.3f : 0.0f; };
  // The filter written out frame by frame (its prewarp through the float-precision tan).
  std::vector<float> lp(kTotal), bp(kTotal), hp(kTotal);
  float ic1 = 0, ic2 = 0;
  for (size_t i = 0; i < kTotal; ++i) {
    float fc = key(i) == 0.0f ? cutoff(i) : cutoff(i) * dsp::exp2(key(i));
    fc = std::min(std::max(fc, 10.0f), 0.45f * 48000.0f);
    const float g = dsp::tan_f32(3.14159265358979f * fc / 48000.0f);
    const float k = 2.0f * (1.0f - res(i));
    const float a1 = 1.0f / (1.0f + g * (g + k)), a2 = g * a1, a3 = g * a2;
    const float x = audio(i);
    const float d = x - ic2;
    const float b = a1 * ic1 + a2 * d;
    const float l = ic2 + a2 * ic1 + a3 * d;
    ic1 = 2.0f * b - ic1;
    ic2 = 2.0f * l - ic2;
    lp[i] = l, bp[i] = b, hp[i] = x - k * b - l;
  }
  for (const size_t block : kBlocks) {
    auto node = shared_registry().get("svf")->make();
    test::Rig rig(*node, 5, 3);
    rig.feed(0, [](size_t i, size_t) { return audio(i); });
    rig.feed(1, [&](size_t i, size_t) { return cutoff(i); });
    rig.feed(2, [&](size_t i, size_t) { return res(i); });
    rig.feed(3, [&](size_t i, size_t) { return key(i); });
    rig.run(kTotal, block);
    EXPECT_EQ(rig.out(0).left, lp) << block;
    EXPECT_EQ(rig.out(1).left, bp) << block;
    EXPECT_EQ(rig.out(2).left, hp) << block;
    EXPECT_EQ(rig.out(0).right, lp) << block;
  }
}

// Bits, so that not-a-numbers compare too.
std::vector<uint32_t> bits(const std::vector<float>& v) {
  std::vector<uint32_t> b;
  for (float x : v) b.push_back(std::bit_cast<uint32_t>(x));
  return b;
}

// Arguments with held runs, jumps, both signs, zeros, huge values and not-a-numbers; the right
// channel differs from the left in places.
float argument(size_t i, size_t channel, float scale) {
  if (i % 97 == 5) return std::numeric_limits<float>::quiet_NaN();
  if (i % 89 == 7) return channel ? -0.0f : 0.0f;
  if (i % 83 == 11) return 1e30f;
  const float v = held_then_moving(i, scale, scale * 0.013f);
  return (i / 200) % 2 ? -v : v + (channel && i % 5 == 0 ? 1.0f : 0.0f);
}

TEST(Frames, PitchConversionsGiveTheirFormulaAtEveryFrame) {
  struct Case {
    const char* kind;
    float (*formula)(float, float);
    float scale;
    bool eight;  // freq_to_pitch's eight-frame AVX2 path, where the processor has it
  };
  const bool avx2 = pitch::freq_to_pitch::lanes_avx2;
  for (const Case& c : {Case{"freq_to_pitch", &pitch::freq_to_pitch::formula, 150.0f, false},
                        Case{"freq_to_pitch", &pitch::freq_to_pitch::formula, 150.0f, true},
                        Case{"pitch_to_freq", &pitch::pitch_to_freq::formula, 0.7f, false}}) {
    pitch::freq_to_pitch::lanes_avx2 = avx2 && c.eight;
    std::vector<float> left(kTotal), right(kTotal);
    for (size_t i = 0; i < kTotal; ++i)
      left[i] = c.formula(argument(i, 0, c.scale), 0), right[i] = c.formula(argument(i, 1, c.scale), 0);
    for (const size_t block : kBlocks) {
      auto node = shared_registry().get(c.kind)->make();
      test::Rig rig(*node, 1, 1);
      rig.feed(0, [&](size_t i, size_t ch) { return argument(i, ch, c.scale); });
      rig.run(kTotal, block);
      EXPECT_EQ(bits(rig.out().left), bits(left)) << c.kind << " " << block << (c.eight ? " eight" : "");
      EXPECT_EQ(bits(rig.out().right), bits(right)) << c.kind << " " << block << (c.eight ? " eight" : "");
    }
  }
  pitch::freq_to_pitch::lanes_avx2 = avx2;
}

// A held argument (marked so, as the runtime marks a knob) that takes another value from one block
// to the next: every block gives its own value's result, the bits of the same arguments unmarked.
TEST(Frames, PitchConversionsOfHeldArgumentsFollowEveryBlock) {
  const float values[] = {440.0f, 440.0f, 110.0f, -0.0f, 0.0f, 0.5f, 440.0f};
  for (const char* kind : {"freq_to_pitch", "pitch_to_freq"}) {
    auto render = [&](bool marks) {
      auto node = shared_registry().get(kind)->make();
      test::Rig rig(*node, 1, 1);
      rig.set_held_marks(marks);
      for (const float v : values) {
        rig.constant(0, v);
        rig.run(64, 64);
      }
      return rig.out();
    };
    const test::Stereo held = render(true), moving = render(false);
    EXPECT_EQ(bits(held.left), bits(moving.left)) << kind;
    EXPECT_EQ(bits(held.right), bits(moving.right)) << kind;
  }
}

// svf's coefficients in eight lanes (AVX2) and in four give the same bits: a cutoff swept over the
// knob's whole range (past where the prewarp leaves its first quarter), with the key moving and
// resting at 0, in blocks of several lengths.
TEST(Frames, SvfCoefficientsInEightLanesGiveTheFourLaneBits) {
  const bool avx2 = filter::svf_lanes_avx2;
  auto render = [](bool eight, size_t block) {
    filter::svf_lanes_avx2 = eight;
    auto node = shared_registry().get("svf")->make();
    test::Rig rig(*node, 5, 3);
    rig.feed(0, [](size_t i, size_t c) { return std::sin(0.05f * static_cast<float>(i) + (c ? 0.3f : 0.0f)); });
    rig.feed(1, [](size_t i, size_t) { return 10.0f * std::exp2(11.0f * std::fabs(std::sin(0.0007f * static_cast<float>(i)))); });
    rig.feed(2, [](size_t i, size_t) { return (i / 300) % 2 ? 0.9f : 0.3f; });
    rig.feed(3, [](size_t i, size_t) { return (i / 500) % 3 == 0 ? 0.0f : 2.0f * std::sin(0.002f * static_cast<float>(i)); });
    rig.run(12000, block);
    return std::vector<test::Stereo>{rig.out(0), rig.out(1), rig.out(2)};
  };
  for (const size_t block : {size_t{64}, size_t{512}, size_t{37}}) {
    const auto four = render(false, block), eight = render(avx2, block);
    for (size_t o = 0; o < 3; ++o) {
      EXPECT_EQ(bits(four[o].left), bits(eight[o].left)) << "output " << o << ", blocks of " << block;
      EXPECT_EQ(bits(four[o].right), bits(eight[o].right)) << "output " << o << ", blocks of " << block;
    }
  }
  filter::svf_lanes_avx2 = avx2;
}

TEST(Frames, VcaExponentialResponseAtEveryFrame) {
  auto cv = [](size_t i, size_t ch) { return i % 61 == 3 ? std::numeric_limits<float>::quiet_NaN()
                                                         : argument(i, ch, 0.2f); };
  auto level = [](size_t i) { return (i / 300) % 2 ? 0.8f : 1.0f; };
  for (const size_t block : kBlocks) {
    auto node = shared_registry().get("vca")->make();
    test::Rig rig(*node, 4, 1);
    rig.feed(0, [](size_t i, size_t) { return audio(i); });
    rig.feed(1, cv);
    rig.feed(2, [&](size_t i, size_t) { return level(i); });
    rig.constant(3, 3);
    rig.run(kTotal, block);
    for (size_t ch = 0; ch < 2; ++ch) {
      std::vector<float> want(kTotal);
      for (size_t i = 0; i < kTotal; ++i) {
        const float F = std::max(cv(i, ch), 0.0f) * level(i);
        // Past the largest float the gain, and then its product, stop at the largest float.
        const float big = std::numeric_limits<float>::max();
        const float gain = std::min(dsp::pow(10.0f, 3.0f * (F - 1.0f)), big);
        want[i] = F < 0.01f ? 0.0f : std::clamp(audio(i) * gain, -big, big);
      }
      EXPECT_EQ(bits(ch ? rig.out().right : rig.out().left), bits(want)) << block << " " << ch;
    }
  }
}

// The linear, square and quartic responses with the level and the response held (the runtime's
// marks), eight frames to a register and four, against each frame's formula.
TEST(Frames, VcaHeldResponsesAtEveryFrame) {
  auto cv = [](size_t i, size_t ch) { return i % 61 == 3 ? std::numeric_limits<float>::quiet_NaN()
                                                         : argument(i, ch, 0.2f); };
  constexpr float kLevel = 0.8f;
  const bool avx2 = level::vca_lanes_avx2;
  for (const bool eight : {false, true})
    for (const int curve : {0, 1, 2})
      for (const size_t block : kBlocks) {
        level::vca_lanes_avx2 = avx2 && eight;
        auto node = shared_registry().get("vca")->make();
        test::Rig rig(*node, 4, 1);
        rig.feed(0, [](size_t i, size_t ch) { return audio(i + 7 * ch); });
        rig.feed(1, cv);
        rig.constant(2, kLevel);
        rig.constant(3, static_cast<float>(curve));
        rig.run(kTotal, block);
        for (size_t ch = 0; ch < 2; ++ch) {
          std::vector<float> want(kTotal);
          for (size_t i = 0; i < kTotal; ++i) {
            const float x = audio(i + 7 * ch), a = std::max(cv(i, ch), 0.0f), F = a * kLevel;
            want[i] = curve == 0 ? kLevel * (x * a) : curve == 1 ? x * (F * F) : x * ((F * F) * (F * F));
          }
          EXPECT_EQ(bits(ch ? rig.out().right : rig.out().left), bits(want))
              << "curve " << curve << " block " << block << " channel " << ch << (eight ? " eight" : "");
        }
      }
  level::vca_lanes_avx2 = avx2;
}

}  // namespace
}  // namespace vesk::nodes::frames_test

