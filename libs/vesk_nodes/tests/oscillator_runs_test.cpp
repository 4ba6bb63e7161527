// The oscillators compute a block four frames (or voices) at a time and look up their correction
// tables only near an edge. Here the four-lane forms and whole blocks are held, bit for bit, to the
// frame-by-frame forms: phases at and around the edges, frequencies moving, through-zero FM, and
// increments past a quarter cycle.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dominant.hpp"
#include "dorvek_testkit/floats.hpp"
#include "vesk_node/denormal.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/blep.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes {
namespace {

using dorvek::testkit::kInf;
using dorvek::testkit::kNaN;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Phases at, just beside and around the edges (and a few no wrapped phase takes), by increments
// from none through the kernel's reach to past a quarter cycle, both signs.
std::vector<float> probe_phases() {
  std::vector<float> p = {0.0f, -0.0f, 1e-30f, 1e-7f, 0.5f, 0.49999997f, 0.50000006f, 0.99999994f, 1.0f,
                          -0.3f, 1.5f, 2.0f, -2.5f, kNaN, kInf};
  for (int i = 0; i <= 400; ++i) p.push_back(static_cast<float>(i) / 400.0f + 1e-4f * static_cast<float>(i % 7));
  for (int i = 1; i <= 60; ++i) p.push_back(1.0f - std::ldexp(1.0f, -i / 3 - 2));
  return p;
}
std::vector<float> probe_increments() {
  std::vector<float> d = {0.0f, -0.0f, 1e-30f, kNaN, kInf, -kInf, 0.24999999f, 0.25f, 0.3f, 3.0f};
  for (float v : {1e-6f, 1e-4f, 0.0009f, 0.0027f, 0.00917f, 0.0101f, 0.03f, 0.07f, 0.1f, 0.2f, 0.2499f}) {
    d.push_back(v);
    d.push_back(-v);
  }
  return d;
}

// Runs `four` over every (phase, increment) pair four lanes at a time, the lanes shuffled so that
// each holds a different pair, and checks each lane against `one`.
template <typename Four, typename One>
void expect_lanes(const char* what, Four four, One one) {
  std::vector<float> ps, ds;
  for (float p : probe_phases())
    for (float d : probe_increments()) ps.push_back(p), ds.push_back(d);
  for (size_t i = 0; i + 4 <= ps.size(); i += 4) {
    alignas(16) float p[4], d[4], y[4];
    for (size_t l = 0; l < 4; ++l) {
      const size_t k = (i + l * 997) % ps.size();
      p[l] = ps[k], d[l] = ds[k];
    }
    _mm_store_ps(y, four(_mm_load_ps(p), _mm_load_ps(d)));
    for (size_t l = 0; l < 4; ++l) {
      const float want = one(p[l], d[l]);
      if (std::isnan(want)) {
        ASSERT_TRUE(std::isnan(y[l])) << what << " p " << p[l] << " dt " << d[l];
      } else {
        ASSERT_EQ(bits(y[l]), bits(want)) << what << " p " << p[l] << " dt " << d[l] << ": " << y[l] << " vs " << want;
      }
    }
  }
}

TEST(OscillatorLanes, FourLanesGiveTheOneLaneBits) {
  DenormalGuard guard;
  expect_lanes("fold_step", blep::fold_step4, blep::fold_step);
  expect_lanes("fold_ramp", blep::fold_ramp4, blep::fold_ramp);
  expect_lanes("saw", wave::four::saw, wave::saw);
  expect_lanes("triangle", wave::four::triangle, wave::triangle);
  expect_lanes("square", wave::four::square, wave::square);
  for (const float duty : {0.0f, 0.01f, 0.3f, 0.99f, 1.0f, 1.7f, -0.4f, 5e9f, kNaN, kInf}) {
    expect_lanes(
        "pulse", [duty](__m128 p, __m128 dt) { return wave::four::pulse(p, dt, _mm_set1_ps(duty)); },
        [duty](float p, float dt) {
          return 2.0f * (blep::fold_step(p, dt) - blep::fold_step(wave::wrap(p - duty), dt)) +
                 (duty > p ? 1.0f : -1.0f);
        });
  }
  // wrap over the common cases and the ones that fall back lane by lane; phase_f32 of doubles
  // around float steps.
  expect_lanes(
      "wrap", [](__m128 p, __m128 d) { return wave::four::wrap(_mm_add_ps(p, _mm_mul_ps(d, _mm_set1_ps(7.0f)))); },
      [](float p, float d) { return wave::wrap(p + d * 7.0f); });
  std::vector<double> phases = {0.0, 1e-300, 0.5, 0.99999999, 1.0, 0.1, 0.3333333333333333, 0.7,
                                std::numeric_limits<double>::quiet_NaN()};
  for (int i = 0; i < 200; ++i) phases.push_back(std::fmod(0.61803398874989485 * i, 1.0));
  while (phases.size() % 4) phases.push_back(0.25);
  for (size_t i = 0; i < phases.size(); i += 4) {
    alignas(16) double d[4] = {phases[i], phases[i + 1], phases[i + 2], phases[i + 3]};
    alignas(16) float y[4];
    _mm_store_ps(y, wave::four::phase_f32(d));
    for (size_t l = 0; l < 4; ++l) EXPECT_EQ(bits(y[l]), bits(wave::phase_f32(d[l]))) << d[l];
  }
}

// The fixed-point phases: four lanes of `fixed::phase_f32` against `phase_f32` of the double each
// value stands for, over values near 0, near a turn, at the float steps of every binade and
// scattered; and increments as multiples of 2^−52, four at a time against one at a time.
TEST(OscillatorLanes, FixedPointPhasesAndIncrementsGiveTheDoubleBits) {
  constexpr int64_t kTurn = wave::four::fixed::kTurn;
  std::vector<int64_t> values = {0, 1, 2, 3, kTurn - 1, kTurn - 2, kTurn / 2, kTurn / 2 - 1, kTurn, kTurn + 5, -1, -kTurn - 7};
  for (int e = 0; e < 52; ++e)
    for (const int64_t d : {-2, -1, 0, 1, 2}) values.push_back((int64_t{1} << e) + d * ((int64_t{1} << e) >> 24));
  uint64_t x = 88172645463325252u;
  for (int i = 0; i < 400; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    values.push_back(static_cast<int64_t>(x >> (12 + i % 40)));
  }
  while (values.size() % 4) values.push_back(0);
  for (size_t i = 0; i < values.size(); i += 4) {
    alignas(16) float y[4];
    _mm_store_ps(y, wave::four::fixed::phase_f32(_mm_set_epi64x(values[i + 1], values[i]),
                                                 _mm_set_epi64x(values[i + 3], values[i + 2])));
    for (size_t l = 0; l < 4; ++l) {
      const double phase = wave::four::fixed::phase(values[i + l]);
      ASSERT_EQ(std::ldexp(phase, 52), static_cast<double>(values[i + l] & (kTurn - 1))) << values[i + l];
      ASSERT_EQ(bits(y[l]), bits(wave::phase_f32(phase))) << values[i + l];
    }
  }
  // Increments: those `fixed::increments` takes convert four at a time as one at a time; it
  // turns down what is not a whole multiple or is half a turn or more.
  std::vector<float> incs = {0.0f, -0.0f, 0x1p-29f, -0x1p-29f, 0.49999997f, -0.49999997f, 0.0091666f, -0.3f, 1e-7f};
  for (int i = 0; i < 200; ++i) incs.push_back(std::ldexp(1.0f + static_cast<float>(i) / 199.0f, -(i % 28) - 2) * (i % 3 ? 1.0f : -1.0f));
  while (incs.size() % 4) incs.push_back(0.25f);
  ASSERT_TRUE(wave::four::fixed::increments(incs.data(), incs.size()));
  for (size_t i = 0; i < incs.size(); i += 4) {
    __m128i lo, hi;
    wave::four::fixed::of_increments(_mm_loadu_ps(&incs[i]), lo, hi);
    alignas(16) int64_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(v + 2), hi);
    for (size_t l = 0; l < 4; ++l) {
      int64_t one = 0;
      ASSERT_TRUE(wave::four::fixed::of_increment(incs[i + l], one)) << incs[i + l];
      EXPECT_EQ(v[l], one) << incs[i + l];
      EXPECT_EQ(std::ldexp(static_cast<double>(one), -52), static_cast<double>(incs[i + l])) << incs[i + l];
    }
  }
  for (const float bad : {0.5f, -0.5f, 0x1p-30f, 1e-12f, kNaN, kInf}) {
    std::vector<float> with = {0.01f, 0.02f, 0.03f, bad, 0.01f};
    EXPECT_FALSE(wave::four::fixed::increments(with.data(), with.size())) << bad;
    EXPECT_FALSE(wave::four::fixed::increments(&with[3], 1)) << bad;
  }
  int64_t v = 0;
  for (const float bad : {1.0f, -1.0f, 1e-12f, kNaN, kInf}) EXPECT_FALSE(wave::four::fixed::of_increment(bad, v)) << bad;
  for (const double bad : {1.0, -1e-300, 1e-300, 0.1 + 1e-17, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(wave::four::fixed::of_phase(bad, v)) << bad;
  ASSERT_TRUE(wave::four::fixed::of_phase(0.75, v));
  EXPECT_EQ(v, 3 * (kTurn / 4));
}

// ---- Whole blocks against the frame-by-frame forms ----

using Inputs = std::function<float(const char* input, size_t frame)>;

// A node of `kind` fed raw per-frame inputs, rendered in blocks of `block` frames.
std::vector<float> render_fed(std::string_view kind, const std::vector<std::string>& inputs, const Inputs& in,
                          size_t frames, size_t block) {
  rig::NodeRig r(shared_registry(), kind);
  for (const std::string& name : inputs) {
    const std::string keep = name;
    r.feed(name, [in, keep](size_t frame, size_t) { return in(keep.c_str(), frame); });
  }
  r.run(frames, block);
  const std::vector<float>& left = r.recorded_left("out");
  const std::vector<float>& right = r.recorded_right("out");
  EXPECT_TRUE(left.size() == right.size() && std::memcmp(left.data(), right.data(), left.size() * sizeof(float)) == 0)
      << kind;
  return left;
}

// Per frame, as the kinds define it.
std::vector<float> frame_by_frame(std::string_view kind, const Inputs& in, size_t frames) {
  std::vector<float> out(frames);
  double phase = 0;
  std::array<float, 8> voice_phase{};
  for (size_t k = 0; k < 8; ++k) voice_phase[k] = static_cast<float>(k) / 8.0f;
  for (size_t i = 0; i < frames; ++i) {
    const float freq = in("pitch", i), fm = in("fm", i);
    float dt = (freq + fm) / kRate;
    const float p = wave::phase_f32(phase);
    if (kind == "saw_osc") {
      out[i] = wave::saw(p, dt);
    } else if (kind == "triangle_osc") {
      out[i] = wave::triangle(p, dt);
    } else if (kind == "pulse_osc") {
      const float d = in("duty", i);
      out[i] = 2.0f * (blep::fold_step(p, dt) - blep::fold_step(wave::wrap(p - d), dt)) + (d > p ? 1.0f : -1.0f);
    } else if (kind == "sub_osc") {
      const float n = static_cast<float>(util::round_i32(in("octaves", i)));
      dt = fm / kRate + dsp::exp2(-n) * freq / kRate;
      out[i] = wave::square(p, dt);
    } else if (kind == "swarm_osc") {
      int32_t n = util::round_i32(in("voices", i));
      n = n < 1 ? 1 : n > 8 ? 8 : n;
      const float detune = in("detune", i);
      float sum = 0.0f;
      for (int32_t k = 0; k < n; ++k) {
        const float spread = 2.0f * static_cast<float>(k) / static_cast<float>(n - 1) - 1.0f;
        const float ratio = n == 1 ? 1.0f : dsp::exp2(spread * detune / 1200.0f);
        const float vdt = ratio * dt;
        const float vp = voice_phase[static_cast<size_t>(k)];
        sum += 2.0f * vp - 1.0f - 2.0f * blep::fold_step(vp, vdt);
        voice_phase[static_cast<size_t>(k)] = wave::wrap(vp + vdt);
      }
      out[i] = sum / static_cast<float>(n);
    }
    phase = wave::wrap(phase + static_cast<double>(dt));
  }
  return out;
}

struct Scene {
  const char* name;
  Inputs in;
};

// The pitch in Hz of the scenes: a sweep over the whole range, a held note with a fast vibrato,
// audio-rate FM through zero, a note above a quarter of the rate, and a jumpy pitch.
std::vector<Scene> scenes() {
  auto knobs = [](const char* input, size_t i, float freq, float fm) -> float {
    const std::string_view s = input;
    const float t = static_cast<float>(i);
    if (s == "pitch") return freq;
    if (s == "fm") return fm;
    if (s == "duty") return i % 1500 < 1000 ? 0.5f + 0.45f * std::sin(0.003f * t) : (i / 50) % 3 == 0 ? kNaN : 1.3f - t * 1e-4f;
    if (s == "octaves") return static_cast<float>(i / 700 % 7) * 0.8f - 0.6f;
    if (s == "voices") return i < 2000 ? 8.0f : static_cast<float>(i / 37 % 10);
    if (s == "detune") return i < 3000 ? 12.0f : 50.0f + 50.0f * std::sin(0.01f * t);
    return 0.0f;
  };
  return {
      {"sweep", [knobs](const char* s, size_t i) {
         return knobs(s, i, 5.0f * std::exp2(12.0f * static_cast<float>(i) / 6000.0f), 0.0f);
       }},
      {"vibrato", [knobs](const char* s, size_t i) {
         return knobs(s, i, 440.0f * std::exp2(0.1f * std::sin(0.05f * static_cast<float>(i))), 0.0f);
       }},
      {"fm through zero", [knobs](const char* s, size_t i) {
         return knobs(s, i, 220.0f, 900.0f * std::sin(0.02f * static_cast<float>(i)));
       }},
      {"above a quarter of the rate", [knobs](const char* s, size_t i) {
         return knobs(s, i, 11000.0f + 3000.0f * std::sin(0.001f * static_cast<float>(i)), 0.0f);
       }},
      // Spans of 100 frames (runs of a block begin held and end moving, and the other way):
      // held notes, a vibrato, held through-zero FM, held increments of more than half a turn
      // and of more than a turn, a fast sweep; at the end a crawl far below a hertz, whose phases
      // leave the multiples of 2^−52 for good.
      {"held and moving in turn", [knobs](const char* s, size_t i) {
         const float t = static_cast<float>(i);
         if (i >= 5000) return knobs(s, i, i < 5400 ? 1e-6f : 440.0f, 0.0f);
         switch (i / 100 % 7) {
           case 0: return knobs(s, i, 130.81f, 0.0f);
           case 1: return knobs(s, i, 440.0f * std::exp2(0.1f * std::sin(0.05f * t)), 0.0f);
           case 2: return knobs(s, i, 200.0f, -530.0f);
           case 3: return knobs(s, i, 30000.0f, 0.0f);
           case 4: return knobs(s, i, 60000.0f, 0.0f);
           case 5: return knobs(s, i, 20.0f * std::exp2(0.01f * static_cast<float>(i % 100)), 0.0f);
           default: return knobs(s, i, 23999.0f, 0.0f);
         }
       }},
      {"jumps", [knobs](const char* s, size_t i) {
         const float f[] = {55.0f, 0.0f, -300.0f, 4000.0f, 130.81f, 23999.0f, 1e-3f, kNaN, 440.0f};
         return knobs(s, i, f[(i / 333) % 9], 0.0f);
       }},
  };
}

// Every kind's blocks; the saw's both with its eight-frame AVX2 held runs (where the processor has
// AVX2) and without.
TEST(OscillatorLanes, BlocksGiveTheFrameByFrameBits) {
  DenormalGuard guard;
  constexpr size_t kFrames = 6000;
  const bool avx2 = wave::saw_lanes_avx2;
  for (const std::string_view name : {"saw_osc", "saw_osc/four", "triangle_osc", "pulse_osc", "sub_osc", "swarm_osc"}) {
    wave::saw_lanes_avx2 = avx2 && name == "saw_osc";
    const std::string_view kind = name.substr(0, name.find('/'));
    std::vector<std::string> inputs = {"pitch", "fm"};
    if (kind == "pulse_osc") inputs.push_back("duty");
    if (kind == "sub_osc") inputs.push_back("octaves");
    if (kind == "swarm_osc") inputs.insert(inputs.end(), {"voices", "detune"});
    for (const Scene& scene : scenes()) {
      const std::vector<float> want = frame_by_frame(kind, scene.in, kFrames);
      for (const size_t block : {size_t{512}, size_t{61}, size_t{1}}) {
        const std::vector<float> got = render_fed(kind, inputs, scene.in, kFrames, block);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < kFrames; ++i) {
          if (std::isnan(want[i])) {
            ASSERT_TRUE(std::isnan(got[i])) << name << " " << scene.name << " block " << block << " frame " << i;
          } else {
            ASSERT_EQ(bits(got[i]), bits(want[i]))
                << name << " " << scene.name << " block " << block << " frame " << i << ": " << got[i] << " vs "
                << want[i];
          }
        }
      }
    }
  }
  wave::saw_lanes_avx2 = avx2;
}

// A saw whose pitch and FM the runtime marks as held (knobs between their moves) runs each block
// as one held run: the bits of frame by frame, for notes low and high, negative, 0 and past a
// quarter of the rate, in blocks over and under the oscillator's own runs of 64 frames.
TEST(OscillatorLanes, ASawMarkedStillGivesTheFrameByFrameBits) {
  DenormalGuard guard;
  constexpr size_t kFrames = 6000;
  for (const float freq : {65.40639f, 246.94f, 4000.0f, -300.0f, 0.0f, 1e-3f, 13000.0f}) {
    const Inputs in = [freq](const char* s, size_t) { return std::string_view(s) == "pitch" ? freq : 0.0f; };
    const std::vector<float> want = frame_by_frame("saw_osc", in, kFrames);
    for (const size_t block : {size_t{512}, size_t{200}, size_t{61}}) {
      rig::NodeRig r(shared_registry(), "saw_osc");
      r.hold("pitch", freq);
      r.hold("fm", 0.0f);
      r.run(kFrames, block);
      const std::vector<float>& left = r.recorded_left("out");
      ASSERT_EQ(left.size(), want.size());
      EXPECT_EQ(std::memcmp(left.data(), r.recorded_right("out").data(), left.size() * sizeof(float)), 0);
      for (size_t i = 0; i < kFrames; ++i)
        ASSERT_EQ(bits(left[i]), bits(want[i])) << freq << " Hz, block " << block << " frame " << i;
    }
  }
}

}  // namespace
}  // namespace vesk::nodes
