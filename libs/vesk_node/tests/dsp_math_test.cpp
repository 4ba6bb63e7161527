#include "vesk_node/dsp_math.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

namespace vesk {
namespace {

// The distance of `got` from the exact value `ref` in units in the last place of the float
// nearest `ref` (subnormal spacing below the normal range); matching infinities and
// not-a-numbers are 0 apart, anything else against them infinitely far.
double ulp_error(float got, long double ref) {
  if (std::isnan(ref) || std::isnan(got)) return std::isnan(ref) && std::isnan(got) ? 0 : INFINITY;
  const float rf = static_cast<float>(ref);
  if (std::isinf(rf) || std::isinf(got)) return rf == got ? 0 : INFINITY;
  int e;
  std::frexp(static_cast<double>(rf == 0 ? std::numeric_limits<float>::min() : rf), &e);
  const long double ulp = std::ldexp(1.0L, std::max(e - 24, -149));
  return static_cast<double>(std::fabs(static_cast<long double>(got) - ref) / ulp);
}

// sin(2πp) in long double with the quadrant taken exactly, so that the zeros and peaks at
// multiples of a quarter turn are exact.
long double sin_turns_ref(long double p) {
  const long double q = 4.0L * (p - std::nearbyint(p));
  const long double n = std::nearbyint(q);
  const long double th = (q - n) * 1.57079632679489661923132169163975144L;
  const int quadrant = static_cast<int>(n == n ? n : 0.0L) & 3;
  const long double s = (quadrant & 1) ? std::cos(th) : std::sin(th);
  return (quadrant & 2) ? -s : s;
}

struct Worst {
  double ulp = 0;
  float x = 0, y = 0;
  long samples = 0;
};

// Every 21,845th float bit pattern (both signs, subnormals to infinities and not-a-numbers):
// about 200,000 arguments spread evenly over the exponents.
template <typename F, typename R>
Worst sweep(F ours, R ref) {
  Worst w;
  for (uint64_t b = 0; b < (uint64_t{1} << 32); b += 21845) {
    const float x = std::bit_cast<float>(static_cast<uint32_t>(b));
    const double err = ulp_error(ours(x), ref(static_cast<long double>(x)));
    ++w.samples;
    if (err > w.ulp) w = {err, x, 0, w.samples};
  }
  return w;
}

void report(const char* name, const char* domain, const Worst& w) {
  std::printf("  %-10s %-34s max %.4f ulp at %.9g%s (%ld arguments)\n", name, domain, w.ulp,
              static_cast<double>(w.x),
              w.y != 0 ? (" ^ " + std::to_string(w.y)).c_str() : "", w.samples);
}

TEST(DspMath, ErrorTableOverTheWholeFloatRange) {
  std::printf("error of the per-frame functions against long double, whole float range:\n");
  struct Row {
    const char* name;
    const char* domain;
    std::function<float(float)> ours;
    std::function<long double(long double)> ref;
    double bound;
  };
  const Row rows[] = {
      {"sin_turns", "sin(2πp), every float p", dsp::sin_turns, sin_turns_ref, 1.0},
      {"sin_t_f32", "sin(2πp) in floats, every float p", dsp::sin_turns_f32, sin_turns_ref, 2.0},
      {"cos_turns", "cos(2πp), every float p", dsp::cos_turns,
       [](long double p) { return sin_turns_ref(p - std::nearbyint(p) + 0.25L); }, 1.0},
      {"sin", "every float x (radians)", dsp::sin, [](long double x) { return std::sin(x); }, 1.0},
      {"cos", "every float x (radians)", dsp::cos, [](long double x) { return std::cos(x); }, 1.0},
      {"tan", "every float x (radians)", dsp::tan, [](long double x) { return std::tan(x); }, 1.0},
      {"tan_f32", "every float x (radians)", dsp::tan_f32, [](long double x) { return std::tan(x); }, 2.0},
      {"tanh", "every float x", dsp::tanh, [](long double x) { return std::tanh(x); }, 1.0},
      {"tanh_f32", "every float x", dsp::tanh_f32, [](long double x) { return std::tanh(x); }, 7.0},
      {"exp2", "every float x", dsp::exp2, [](long double x) { return std::exp2(x); }, 1.0},
      {"exp2_f32", "every float x", dsp::exp2_f32, [](long double x) { return std::exp2(x); }, 2.0},
      {"exp", "every float x", dsp::exp, [](long double x) { return std::exp(x); }, 1.0},
      {"log2", "every float x", dsp::log2, [](long double x) { return std::log2(x); }, 1.0},
      {"log2_f32", "every float x", dsp::log2_f32, [](long double x) { return std::log2(x); }, 2.0},
      {"log10", "every float x", dsp::log10, [](long double x) { return std::log10(x); }, 1.0},
  };
  for (const Row& r : rows) {
    const Worst w = sweep(r.ours, r.ref);
    report(r.name, r.domain, w);
    EXPECT_LE(w.ulp, r.bound) << r.name << " at " << w.x;
  }
  // pow over pairs: every 2,731st positive float base against exponents that keep the result
  // within the float range, and negative bases to whole powers.
  Worst w;
  uint32_t seed = 12345;
  for (uint64_t b = 0; b < 0x7f800000; b += 2731) {
    const float x = std::bit_cast<float>(static_cast<uint32_t>(b));
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    const float lx = std::log2(x);
    const float span = lx == 0 ? 100.0f : 120.0f / std::fabs(lx);
    float y = (static_cast<float>(seed) * 2.3283064e-10f * 2.0f - 1.0f) * span;
    if (seed & 1) y = std::round(y);
    for (const float base : {x, -x}) {
      if (base < 0 && y != std::round(y)) continue;
      const double err = ulp_error(dsp::pow(base, y), std::pow(static_cast<long double>(base), static_cast<long double>(y)));
      ++w.samples;
      if (err > w.ulp) w = {err, base, y, w.samples};
    }
  }
  report("pow", "x^y, every float x, y in range", w);
  EXPECT_LE(w.ulp, 1.0) << "pow at " << w.x << " ^ " << w.y;
  // tan_f32 where it works in floats: every 251st float in [−4, 4].
  Worst t;
  for (uint32_t b = 0; b < 0x40800000u; b += 251)
    for (const float x : {std::bit_cast<float>(b), -std::bit_cast<float>(b)}) {
      const double err = ulp_error(dsp::tan_f32(x), std::tan(static_cast<long double>(x)));
      ++t.samples;
      if (err > t.ulp) t = {err, x, 0, t.samples};
    }
  report("tan_f32", "every 251st float in [-4, 4]", t);
  EXPECT_LE(t.ulp, 2.0) << "tan_f32 at " << t.x;
  // tanh_f32 densely where it bends (every 193rd float up to 10, both signs), in ulps and absolute.
  Worst h;
  double worst_abs = 0;
  float worst_abs_x = 0;
  for (uint32_t b = 0; b < 0x41200000u; b += 193)
    for (const float x : {std::bit_cast<float>(b), -std::bit_cast<float>(b)}) {
      const float y = dsp::tanh_f32(x);
      const long double ref = std::tanh(static_cast<long double>(x));
      const double err = ulp_error(y, ref);
      ++h.samples;
      if (err > h.ulp) h = {err, x, 0, h.samples};
      const auto abs_err = static_cast<double>(std::fabs(static_cast<long double>(y) - ref));
      if (abs_err > worst_abs) worst_abs = abs_err, worst_abs_x = x;
    }
  report("tanh_f32", "every 193rd float in [-10, 10]", h);
  std::printf("  %-10s %-34s max %.3g absolute at %.9g\n", "tanh_f32", "", worst_abs, static_cast<double>(worst_abs_x));
  EXPECT_LE(h.ulp, 7.0) << "tanh_f32 at " << h.x;
  EXPECT_LE(worst_abs, 4e-7) << "tanh_f32 at " << worst_abs_x;
  // odd, and its limits past the hold
  for (const float x : {0.3f, 2.5f, 7.0f, 1e-20f, 1e-40f}) EXPECT_EQ(dsp::tanh_f32(-x), -dsp::tanh_f32(x)) << x;
  EXPECT_NEAR(dsp::tanh_f32(std::numeric_limits<float>::infinity()), 1.0f, 4e-7f);
  EXPECT_NEAR(dsp::tanh_f32(-1e30f), -1.0f, 4e-7f);
}

// The float sine over the oscillators' phases, densely: every 241st float in [0, 1) (about 4.4
// million arguments, every exponent down to 2^−126), against its stated bound.
TEST(DspMath, FloatSineOverThePhases) {
  Worst w;
  for (uint32_t b = 0; b < std::bit_cast<uint32_t>(1.0f); b += 241) {
    const float p = std::bit_cast<float>(b);
    const double err = ulp_error(dsp::sin_turns_f32(p), sin_turns_ref(p));
    ++w.samples;
    if (err > w.ulp) w = {err, p, 0, w.samples};
  }
  report("sin_t_f32", "sin(2πp) in floats, p in [0, 1)", w);
  EXPECT_LE(w.ulp, 2.0) << "at " << w.x;
  EXPECT_EQ(dsp::sin_turns_f32(0.0f), 0.0f);
  EXPECT_EQ(dsp::sin_turns_f32(0.25f), 1.0f);
  EXPECT_EQ(dsp::sin_turns_f32(0.75f), -1.0f);
  EXPECT_EQ(dsp::sin_turns_f32(0.5f), 0.0f);
  EXPECT_EQ(dsp::sin_turns_f32(-0.25f), -1.0f);
  EXPECT_EQ(dsp::sin_turns_f32(8388609.0f), 0.0f);
  for (const float p : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()})
    EXPECT_TRUE(std::isnan(dsp::sin_turns_f32(p))) << p;
}

// The float log2 over the positive normal floats, densely: every 509th from the smallest normal to
// the largest finite (about 4.2 million arguments, every exponent), against its stated bound; powers
// of two are exact.
TEST(DspMath, FloatLog2OverThePositiveFloats) {
  Worst w;
  for (uint32_t b = 0x00800000u; b < 0x7f800000u; b += 509) {
    const float x = std::bit_cast<float>(b);
    const double err = ulp_error(dsp::log2_f32(x), std::log2(static_cast<long double>(x)));
    ++w.samples;
    if (err > w.ulp) w = {err, x, 0, w.samples};
  }
  report("log2_f32", "every 509th positive normal float", w);
  EXPECT_LE(w.ulp, 2.0) << "at " << w.x;
  for (int e = -149; e < 128; ++e) EXPECT_EQ(dsp::log2_f32(std::ldexp(1.0f, e)), static_cast<float>(e)) << e;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(dsp::log2_f32(0.0f), -kInf);
  EXPECT_EQ(dsp::log2_f32(-0.0f), -kInf);
  EXPECT_EQ(dsp::log2_f32(kInf), kInf);
  for (const float x : {-1.0f, -kInf, std::numeric_limits<float>::quiet_NaN()}) EXPECT_TRUE(std::isnan(dsp::log2_f32(x))) << x;
}

// The float 2^x densely where the filters' keys live (every 509th float up to 2^5 in magnitude,
// both signs), against its stated bound; whole powers are exact down into the subnormals, and the
// range ends round to 0 and infinity.
TEST(DspMath, FloatExp2OverTheKeys) {
  Worst w;
  for (uint32_t b = 0; b < std::bit_cast<uint32_t>(32.0f); b += 509)
    for (const float x : {std::bit_cast<float>(b), -std::bit_cast<float>(b)}) {
      const double err = ulp_error(dsp::exp2_f32(x), std::exp2(static_cast<long double>(x)));
      ++w.samples;
      if (err > w.ulp) w = {err, x, 0, w.samples};
    }
  report("exp2_f32", "every 509th float in [-32, 32]", w);
  EXPECT_LE(w.ulp, 2.0) << "at " << w.x;
  for (int e = -149; e < 128; ++e) EXPECT_EQ(dsp::exp2_f32(static_cast<float>(e)), std::ldexp(1.0f, e)) << e;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(dsp::exp2_f32(-0.0f), 1.0f);
  EXPECT_EQ(dsp::exp2_f32(-151.0f), 0.0f);
  EXPECT_EQ(dsp::exp2_f32(-kInf), 0.0f);
  EXPECT_EQ(dsp::exp2_f32(128.0f), kInf);
  EXPECT_EQ(dsp::exp2_f32(kInf), kInf);
  EXPECT_TRUE(std::isnan(dsp::exp2_f32(std::numeric_limits<float>::quiet_NaN())));
}

TEST(DspMath, SpecialValues) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(dsp::exp2(0.0f), 1.0f);
  EXPECT_EQ(dsp::exp2(10.0f), 1024.0f);
  EXPECT_EQ(dsp::exp2(-149.0f), std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(dsp::exp2(128.0f), kInf);
  EXPECT_EQ(dsp::exp2(-kInf), 0.0f);
  EXPECT_EQ(dsp::exp(0.0f), 1.0f);
  EXPECT_EQ(dsp::log2(1.0f), 0.0f);
  EXPECT_EQ(dsp::log2(0.125f), -3.0f);
  EXPECT_EQ(dsp::log2(0.0f), -kInf);
  EXPECT_TRUE(std::isnan(dsp::log2(-1.0f)));
  EXPECT_EQ(dsp::log2(kInf), kInf);
  EXPECT_EQ(dsp::log10(1.0f), 0.0f);
  EXPECT_EQ(dsp::log10(0.0f), -kInf);
  EXPECT_TRUE(std::isnan(dsp::log10(-1.0f)));
  EXPECT_EQ(dsp::tanh(20.0f), 1.0f);
  EXPECT_EQ(dsp::tanh(-kInf), -1.0f);
  EXPECT_EQ(dsp::tanh(-0.0f), -0.0f);
  EXPECT_EQ(dsp::sin_turns(0.5f), 0.0f);
  EXPECT_EQ(dsp::sin_turns(0.25f), 1.0f);
  EXPECT_EQ(dsp::cos_turns(0.0f), 1.0f);
  for (const float p : {kNan, kInf, -kInf}) {
    EXPECT_TRUE(std::isnan(dsp::sin_turns(p))) << p;
    EXPECT_TRUE(std::isnan(dsp::cos_turns(p))) << p;
  }
  EXPECT_EQ(dsp::pow(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(dsp::pow(-2.0f, 3.0f), -8.0f);
  EXPECT_EQ(dsp::pow(kNan, 0.0f), 1.0f);
  EXPECT_EQ(dsp::pow(0.0f, -1.0f), kInf);
  EXPECT_TRUE(std::isnan(dsp::pow(-2.0f, 0.5f)));
  for (float (*f)(float) : {dsp::sin, dsp::cos, dsp::tan, dsp::tan_f32, dsp::tanh, dsp::tanh_f32, dsp::exp2, dsp::exp, dsp::log2, dsp::log10,
                            dsp::sin_turns, dsp::cos_turns})
    EXPECT_TRUE(std::isnan(f(kNan)));
  EXPECT_TRUE(std::isnan(dsp::sin(kInf)));
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// Four lanes at once give each lane the one-lane function's bits, inside the fast range and out.
TEST(DspMath, LanesGiveTheOneLaneBits) {
  uint32_t seed = 99;
  for (int n = 0; n < 200000; ++n) {
    alignas(16) float x[4], y[4];
    for (float& e : x) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      // mostly filter arguments (0 … 1.5), some anywhere in the float range
      e = (seed & 7) ? static_cast<float>(seed >> 8) * 0x1p-24f * 1.5f : std::bit_cast<float>(seed);
    }
    _mm_store_ps(y, dsp::lanes::tan(_mm_load_ps(x)));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(dsp::tan(x[l]))) << x[l];
    _mm_store_ps(y, dsp::lanes::tan_f32(_mm_load_ps(x)));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(dsp::tan_f32(x[l]))) << x[l];
    for (float& e : x) e = (n & 1) ? e * 4.1f : -e * 6.0f;  // feedback signals, both signs, some past 9.1
    _mm_store_ps(y, dsp::lanes::tanh(_mm_load_ps(x)));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(dsp::tanh(x[l]))) << x[l];
    _mm_store_ps(y, dsp::lanes::tanh_f32(_mm_load_ps(x)));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(dsp::tanh_f32(x[l]))) << x[l];
    for (float& e : x) e = (n & 1) ? e * 0.16f : e * 0.52f;  // phases, negative ones, larger ones
    _mm_store_ps(y, dsp::lanes::sin_turns(_mm_load_ps(x)));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(dsp::sin_turns(x[l]))) << x[l];
    _mm_store_ps(y, dsp::lanes::cos_turns(_mm_load_ps(x)));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(dsp::cos_turns(x[l]))) << x[l];
    _mm_store_ps(y, dsp::lanes::sin_turns_f32(_mm_load_ps(x)));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(dsp::sin_turns_f32(x[l]))) << x[l];
  }
}

// exp2, log2 (and its float form) and powers of a fixed base: every lane the one-lane bits over the sampled float bit
// patterns (both signs, subnormals, infinities, not-a-numbers) and over dense ranges of the arguments
// the kinds use (pitches, frequencies in Hz, exponents of decibel curves).
TEST(DspMath, ExpAndLogLanesGiveTheOneLaneBits) {
  const double log2_10 = dsp::detail::log2_d(10.0);
  auto check = [&](const float (&x)[4]) {
    alignas(16) float in[4], y[4];
    for (int l = 0; l < 4; ++l) in[l] = x[l];
    _mm_store_ps(y, dsp::lanes::exp2(_mm_load_ps(in)));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(dsp::exp2(x[l]))) << "exp2 " << x[l];
    _mm_store_ps(y, dsp::lanes::log2(_mm_load_ps(in)));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(dsp::log2(x[l]))) << "log2 " << x[l];
    _mm_store_ps(y, dsp::lanes::log2_f32(_mm_load_ps(in)));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(dsp::log2_f32(x[l]))) << "log2_f32 " << x[l];
    _mm_store_ps(y, dsp::lanes::pow_base(log2_10, _mm_load_ps(in)));
    for (int l = 0; l < 4; ++l)
      ASSERT_EQ(std::bit_cast<uint32_t>(y[l]), std::bit_cast<uint32_t>(dsp::pow(10.0f, x[l]))) << "pow " << x[l];
  };
  float x[4];
  int n = 0;
  for (uint64_t b = 0; b < (uint64_t{1} << 32); b += 21845) {
    x[n++ & 3] = std::bit_cast<float>(static_cast<uint32_t>(b));
    if ((n & 3) == 0) check(x);
  }
  for (float v = -160.0f; v < 160.0f; v += 0.0013f) {
    x[n++ & 3] = v;
    if ((n & 3) == 0) check(x);
  }
  for (float v = 0.001f; v < 30000.0f; v *= 1.0001f) {
    x[n++ & 3] = v;
    if ((n & 3) == 0) check(x);
  }
  const float special[4] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  check(special);
}

}  // namespace
}  // namespace vesk
