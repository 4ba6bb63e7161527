// Each lane operation at four and at eight lanes against the same operation one lane at a time,
// bit for bit, over values chosen to catch the edges: signed zeros, infinities, NaN, subnormals,
// halves (rounding), and values past the 32-bit integers' range.

#include "vesk_node/simd.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vesk {
namespace {

using simd::Doubles;
using simd::Floats;
using simd::Ints;

constexpr float kInf = std::numeric_limits<float>::infinity();

const std::vector<float> kEdges = {0.0f,   -0.0f,    1.0f,          -1.0f,  0.5f,   1.5f,   2.5f,   -2.5f,
                                   3.75f,  -0.3f,    1e-40f,        -1e-40f, 1e30f, -1e30f, kInf,   -kInf,
                                   NAN,    -NAN,     2147483648.0f, -2147483648.0f, 8388609.0f, 0.1f, 7.0f, -7.0f};

// Every pair (a, b) of the edge values, as two columns padded to a multiple of eight.
struct Pairs {
  std::vector<float> a, b;
  Pairs() {
    for (float x : kEdges)
      for (float y : kEdges) a.push_back(x), b.push_back(y);
    while (a.size() % 8) a.push_back(1.0f), b.push_back(2.0f);
  }
  size_t size() const { return a.size(); }
};

uint32_t bits_of(float x) { return std::bit_cast<uint32_t>(x); }
uint64_t bits_of(double x) { return std::bit_cast<uint64_t>(x); }
float mask(bool on) { return std::bit_cast<float>(on ? 0xffffffffu : 0u); }
float from_bits(uint32_t b) { return std::bit_cast<float>(b); }
int32_t to_int_trunc(float x) {
  return x != x || x >= 2147483648.0f || x < -2147483648.0f ? INT32_MIN : static_cast<int32_t>(x);
}
int32_t to_int_round(float x) {
  return x != x || x >= 2147483648.0f || x < -2147483648.0f ? INT32_MIN : static_cast<int32_t>(std::nearbyint(x));
}

// out[i] = op<N>(a[i…], b[i…]) for each group of N.
template <size_t N, typename Op>
VESK_SIMD_INLINE void floats2(const Op& op, const float* a, const float* b, float* out, size_t n) {
  for (size_t i = 0; i < n; i += N)
    op.template operator()<N>(Floats<N>::load(a + i), Floats<N>::load(b + i)).store(out + i);
}
template <typename Op>
VESK_SIMD_WIDE void floats2_wide(const Op& op, const float* a, const float* b, float* out, size_t n) {
  floats2<8>(op, a, b, out, n);
}

// Runs a two-input float operation at four and eight lanes (eight where the processor has them)
// and compares each result's bits with `one(a, b)`.
template <typename Op, typename One>
void check_floats(const char* name, const Op& op, const One& one) {
  const Pairs p;
  std::vector<float> out(p.size());
  for (size_t width : {4, 8}) {
    if (width == 8 && !simd::wide()) continue;
    std::fill(out.begin(), out.end(), 12345.0f);
    if (width == 4)
      floats2<4>(op, p.a.data(), p.b.data(), out.data(), p.size());
    else
      floats2_wide(op, p.a.data(), p.b.data(), out.data(), p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      // Where both inputs are NaN the one-lane compiler may take either first (its choice for a
      // commutative operation), and the processor returns the first: any NaN will do.
      if (std::isnan(p.a[i]) && std::isnan(p.b[i]) && std::isnan(out[i]) && std::isnan(one(p.a[i], p.b[i]))) continue;
      ASSERT_EQ(bits_of(out[i]), bits_of(one(p.a[i], p.b[i])))
          << name << " at " << width << " lanes, lane " << i % width << ": " << p.a[i] << ", " << p.b[i];
    }
  }
}

#define LANES(expr) []<size_t N>(Floats<N> a, Floats<N> b) VESK_SIMD_LAMBDA { return expr; }

TEST(Simd, FloatArithmeticBitwiseAndMinMax) {
  check_floats("+", LANES(a + b), [](float a, float b) { return a + b; });
  check_floats("-", LANES(a - b), [](float a, float b) { return a - b; });
  check_floats("*", LANES(a * b), [](float a, float b) { return a * b; });
  check_floats("/", LANES(a / b), [](float a, float b) { return a / b; });
  check_floats("+=", LANES((a += b, a *= b, a -= b, a)), [](float a, float b) { return (a + b) * b - b; });
  check_floats("&", LANES(a & b), [](float a, float b) { return from_bits(bits_of(a) & bits_of(b)); });
  check_floats("|", LANES(a | b), [](float a, float b) { return from_bits(bits_of(a) | bits_of(b)); });
  check_floats("^", LANES(a ^ b), [](float a, float b) { return from_bits(bits_of(a) ^ bits_of(b)); });
  check_floats("andnot", LANES(andnot(a, b)), [](float a, float b) { return from_bits(~bits_of(a) & bits_of(b)); });
  check_floats("abs", LANES((void(b), abs(a))), [](float a, float) { return from_bits(bits_of(a) & 0x7fffffffu); });
  check_floats("sqrt", LANES((void(b), sqrt(a))), [](float a, float) { return std::sqrt(a); });
  // The processor's: the second operand unless the first is strictly smaller (larger).
  check_floats("min", LANES(min(a, b)), [](float a, float b) { return a < b ? a : b; });
  check_floats("max", LANES(max(a, b)), [](float a, float b) { return a > b ? a : b; });
}

TEST(Simd, FloatComparesSelectAndBits) {
  check_floats("==", LANES(a == b), [](float a, float b) { return mask(a == b); });
  check_floats("!=", LANES(a != b), [](float a, float b) { return mask(a != b); });
  check_floats("<", LANES(a < b), [](float a, float b) { return mask(a < b); });
  check_floats("<=", LANES(a <= b), [](float a, float b) { return mask(a <= b); });
  check_floats(">", LANES(a > b), [](float a, float b) { return mask(a > b); });
  check_floats(">=", LANES(a >= b), [](float a, float b) { return mask(a >= b); });
  check_floats("unordered", LANES(unordered(a, b)), [](float a, float b) { return mask(a != a || b != b); });
  check_floats("select", LANES(select(a < b, a - b, b * a)), [](float a, float b) { return a < b ? a - b : b * a; });
  check_floats("select of masks", LANES(select(andnot(a == b, a <= b) | unordered(a, b), a, b)),
               [](float a, float b) { return (a < b) || a != a || b != b ? a : b; });
}

TEST(Simd, BitsGatherScatterSplatAndMemory) {
  const Pairs p;
  const auto run = [&]<size_t N>() VESK_SIMD_LAMBDA {
    for (size_t i = 0; i < p.size(); i += N) {
      int expect = 0;
      for (size_t l = 0; l < N; ++l) expect |= (p.a[i + l] < p.b[i + l]) << l;
      EXPECT_EQ(bits(Floats<N>::load(p.a.data() + i) < Floats<N>::load(p.b.data() + i)), expect) << N;
      const auto g = Floats<N>::gather([&](size_t l) { return p.a[i + N - 1 - l]; });
      float back[N];
      g.scatter([&](size_t l, float x) { back[N - 1 - l] = x; });
      EXPECT_EQ(std::memcmp(back, p.a.data() + i, sizeof back), 0) << N;
      EXPECT_EQ(bits_of(g.first()), bits_of(p.a[i + N - 1])) << N;
      alignas(32) float aligned[N];
      Floats<N>::load(p.b.data() + i).store_aligned(aligned);
      EXPECT_EQ(std::memcmp(aligned, p.b.data() + i, sizeof aligned), 0) << N;
      float again[N];
      Floats<N>::load_aligned(aligned).store(again);
      EXPECT_EQ(std::memcmp(again, aligned, sizeof again), 0) << N;
    }
    float s[N];
    Floats<N>::splat(-0.0f).store(s);
    for (float x : s) EXPECT_EQ(bits_of(x), bits_of(-0.0f));
    Floats<N>::zero().store(s);
    for (float x : s) EXPECT_EQ(bits_of(x), 0u);
    EXPECT_EQ(Floats<N>::kAll, (1 << N) - 1);
  };
  run.template operator()<4>();
  if (simd::wide()) simd::by_width(run);
}

// Integers and the conversions between floats and integers.
template <size_t N, typename Op>
VESK_SIMD_INLINE void ints2(const Op& op, const float* a, const float* b, int32_t* out, size_t n) {
  for (size_t i = 0; i < n; i += N) op.template operator()<N>(Floats<N>::load(a + i), Floats<N>::load(b + i)).store(out + i);
}
template <typename Op>
VESK_SIMD_WIDE void ints2_wide(const Op& op, const float* a, const float* b, int32_t* out, size_t n) {
  ints2<8>(op, a, b, out, n);
}
template <typename Op, typename One>
void check_ints(const char* name, const Op& op, const One& one) {
  const Pairs p;
  std::vector<int32_t> out(p.size());
  for (size_t width : {4, 8}) {
    if (width == 8 && !simd::wide()) continue;
    std::fill(out.begin(), out.end(), 12345);
    if (width == 4)
      ints2<4>(op, p.a.data(), p.b.data(), out.data(), p.size());
    else
      ints2_wide(op, p.a.data(), p.b.data(), out.data(), p.size());
    for (size_t i = 0; i < p.size(); ++i)
      ASSERT_EQ(out[i], one(p.a[i], p.b[i])) << name << " at " << width << " lanes: " << p.a[i] << ", " << p.b[i];
  }
}
#define INT_LANES(expr) []<size_t N>(Floats<N> a, Floats<N> b) VESK_SIMD_LAMBDA { return expr; }

TEST(Simd, IntegersAndConversions) {
  using U = uint32_t;
  const auto bi = [](float x) { return static_cast<int32_t>(bits_of(x)); };
  check_ints("truncate", INT_LANES((void(b), truncate(a))), [](float a, float) { return to_int_trunc(a); });
  check_ints("round", INT_LANES((void(b), round(a))), [](float a, float) { return to_int_round(a); });
  check_ints("as_ints", INT_LANES((void(b), as_ints(a))), [&](float a, float) { return bi(a); });
  check_ints("+", INT_LANES(as_ints(a) + as_ints(b)), [&](float a, float b) { return static_cast<int32_t>(U(bi(a)) + U(bi(b))); });
  check_ints("-", INT_LANES(as_ints(a) - as_ints(b)), [&](float a, float b) { return static_cast<int32_t>(U(bi(a)) - U(bi(b))); });
  check_ints("&", INT_LANES(as_ints(a) & as_ints(b)), [&](float a, float b) { return bi(a) & bi(b); });
  check_ints("|", INT_LANES(as_ints(a) | as_ints(b)), [&](float a, float b) { return bi(a) | bi(b); });
  check_ints("^", INT_LANES(as_ints(a) ^ as_ints(b)), [&](float a, float b) { return bi(a) ^ bi(b); });
  check_ints("andnot", INT_LANES(andnot(as_ints(a), as_ints(b))), [&](float a, float b) { return ~bi(a) & bi(b); });
  check_ints("shl", INT_LANES((void(b), simd::shl<3>(as_ints(a)))), [&](float a, float) { return static_cast<int32_t>(U(bi(a)) << 3); });
  check_ints("sar", INT_LANES((void(b), simd::sar<5>(as_ints(a)))), [&](float a, float) { return bi(a) >> 5; });
  check_ints("shr", INT_LANES((void(b), simd::shr<5>(as_ints(a)))), [&](float a, float) { return static_cast<int32_t>(U(bi(a)) >> 5); });
  check_ints("==", INT_LANES(truncate(a) == truncate(b)), [](float a, float b) { return to_int_trunc(a) == to_int_trunc(b) ? -1 : 0; });
  check_ints(">", INT_LANES(truncate(a) > truncate(b)), [](float a, float b) { return to_int_trunc(a) > to_int_trunc(b) ? -1 : 0; });
  check_ints("<", INT_LANES(truncate(a) < truncate(b)), [](float a, float b) { return to_int_trunc(a) < to_int_trunc(b) ? -1 : 0; });
  check_ints("splat", INT_LANES((void(a), void(b), Ints<N>::splat(-7) + Ints<N>::zero())), [](float, float) { return -7; });
  check_floats("to_floats", LANES((void(b), to_floats(truncate(a)))), [](float a, float) { return static_cast<float>(to_int_trunc(a)); });
  check_floats("as_floats", LANES((void(b), as_floats(as_ints(a) ^ Ints<N>::splat(INT32_MIN)))), [](float a, float) { return -a; });
}

// Doubles: each half of the floats widened, the operation done in doubles, and narrowed back;
// the one-lane version does the same in double.
#define D_LANES(expr)                                                                 \
  []<size_t N>(Floats<N> fa, Floats<N> fb) VESK_SIMD_LAMBDA {                         \
    const auto op = [](Doubles<N / 2> a, Doubles<N / 2> b) VESK_SIMD_LAMBDA { return expr; }; \
    return narrow(op(low_doubles(fa), low_doubles(fb)), op(high_doubles(fa), high_doubles(fb)));  \
  }

TEST(Simd, DoublesAndTheHalves) {
  const auto d = [](float x) { return static_cast<double>(x); };
  check_floats("widen, narrow", D_LANES((void(b), a)), [](float a, float) { return a; });
  check_floats("d +", D_LANES(a + b), [&](float a, float b) { return static_cast<float>(d(a) + d(b)); });
  check_floats("d -", D_LANES(a - b), [&](float a, float b) { return static_cast<float>(d(a) - d(b)); });
  check_floats("d *", D_LANES(a * b * Doubles<N / 2>::splat(1.0 / 3.0)),
               [&](float a, float b) { return static_cast<float>(d(a) * d(b) * (1.0 / 3.0)); });
  check_floats("d /", D_LANES(a / b), [&](float a, float b) { return static_cast<float>(d(a) / d(b)); });
  check_floats("d min", D_LANES(min(a, b)), [&](float a, float b) { return static_cast<float>(d(a) < d(b) ? d(a) : d(b)); });
  check_floats("d max", D_LANES(max(a, b)), [&](float a, float b) { return static_cast<float>(d(a) > d(b) ? d(a) : d(b)); });
  check_floats("d select", D_LANES(select((a < b) | (a != a), a, b * b)),
               [&](float a, float b) { return static_cast<float>(d(a) < d(b) || a != a ? d(a) : d(b) * d(b)); });
  check_floats("d select ==", D_LANES(select(andnot(a == b, a <= b), a, b)),
               [&](float a, float b) { return static_cast<float>(d(a) < d(b) ? d(a) : d(b)); });
  check_floats("d select > >=", D_LANES(select((a > b) ^ (a >= b), a, Doubles<N / 2>::zero())),
               [&](float a, float b) { return static_cast<float>(d(a) == d(b) ? d(a) : 0.0); });
  // Bitwise on doubles: the sign of a onto |b|.
  check_floats("d bits", D_LANES((a & Doubles<N / 2>::splat(-0.0)) | (andnot(Doubles<N / 2>::splat(-0.0), b) ^ Doubles<N / 2>::zero())),
               [&](float a, float b) { return std::copysign(b, a); });

  const auto halves = [&]<size_t N>() VESK_SIMD_LAMBDA {
    if constexpr (N == 8) {
      const Pairs p;
      for (size_t i = 0; i < p.size(); i += 8) {
        const auto x = Floats<8>::load(p.a.data() + i);
        float lo[4], hi[4], back[8];
        simd::low_half(x).store(lo);
        simd::high_half(x).store(hi);
        simd::join(Floats<4>::load(lo), Floats<4>::load(hi)).store(back);
        EXPECT_EQ(std::memcmp(lo, p.a.data() + i, sizeof lo), 0);
        EXPECT_EQ(std::memcmp(hi, p.a.data() + i + 4, sizeof hi), 0);
        EXPECT_EQ(std::memcmp(back, p.a.data() + i, sizeof back), 0);
        double wide[4];
        Doubles<4>::gather([&](size_t l) { return static_cast<double>(p.b[i + l]); }).store(wide);
        for (size_t l = 0; l < 4; ++l) EXPECT_EQ(bits_of(wide[l]), bits_of(static_cast<double>(p.b[i + l])));
        EXPECT_EQ(bits_of(Doubles<4>::load(wide).lane(3)), bits_of(wide[3]));
      }
    }
  };
  if (simd::wide()) simd::by_width(halves);
}

// by_width picks eight lanes exactly where the processor check says so.
TEST(Simd, ByWidthFollowsTheProcessorCheck) {
  size_t ran = 0;
  simd::by_width([&]<size_t N>() VESK_SIMD_LAMBDA { ran = N; });
  EXPECT_EQ(ran, simd::wide() ? 8u : 4u);
  if (!simd::wide()) GTEST_SKIP() << "this processor has no eight-lane (AVX2) instructions: four lanes only checked";
}

}  // namespace
}  // namespace vesk
