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

// Runs the vector operations on a grid of awkward values and compares every lane with a plain
// scalar expression for the same result. A macro turns an expression into a lambda templated on
// the lane count; a checker loads the value pairs, runs the lambda over them in groups and
// compares lane by lane. The four-lane pass always runs, while the eight-lane pass runs only if
// the processor check allows it. Operations that don't fit the two-inputs-one-output shape, such
// as shuffles, memory access and width changes, have tests of their own that run one generic
// lambda at both widths.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The magnitude 1e-40 is below the smallest normal float, so it shows whether subnormals are kept.
// 2147483648 is the first value too large for int32_t, while its negative still fits. 8388609 is
// 2^23 + 1, where floats have no fraction bits left: rounding by adding 0.5 and truncating would
// give 8388610.
const std::vector<float> kEdges = {0.0f,   -0.0f,    1.0f,          -1.0f,  0.5f,   1.5f,   2.5f,   -2.5f,
                                   3.75f,  -0.3f,    1e-40f,        -1e-40f, 1e30f, -1e30f, kInf,   -kInf,
                                   NAN,    -NAN,     2147483648.0f, -2147483648.0f, 8388609.0f, 0.1f, 7.0f, -7.0f};

// Every pair (a, b) of the edge values, as two columns padded to a multiple of eight.
struct Pairs {
  // The two columns grow together, so index i names one pair. The loops in this file step by whole
  // groups and have no tail handling, which is why the length must be a multiple of eight. The 24
  // edge values give 576 pairs, already such a multiple; the padding matters once the list
  // changes.
  std::vector<float> a, b;
  Pairs() {
    for (float x : kEdges)
      for (float y : kEdges) a.push_back(x), b.push_back(y);
    while (a.size() % 8) a.push_back(1.0f), b.push_back(2.0f);
  }
  size_t size() const { return a.size(); }
};

// Results are compared as bit patterns because float equality is wrong in both directions here: it
// calls 0.0 and -0.0 equal, and a NaN unequal to itself.
uint32_t bits_of(float x) { return std::bit_cast<uint32_t>(x); }
uint64_t bits_of(double x) { return std::bit_cast<uint64_t>(x); }
// The scalar form of a lane mask. All ones read as a float is a NaN, so a mask can only be checked
// through its bits.
float mask(bool on) { return std::bit_cast<float>(on ? 0xffffffffu : 0u); }
float from_bits(uint32_t b) { return std::bit_cast<float>(b); }
// The range test must come before the cast, since converting an out-of-range float to an integer
// is undefined in C++. NaN and overflow give INT32_MIN, as the processor's conversion does. The
// upper bound uses >= because 2147483648 itself doesn't fit; the lower uses < because -2147483648
// does.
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
// The eight-lane entry point. Callers must have seen simd::wide() return true first, as
// check_floats does before it gets here.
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
    // The refill matters on the second pass: out still holds the right answers from four lanes, so
    // an eight-lane store that wrote nothing would otherwise go unnoticed.
    std::fill(out.begin(), out.end(), 12345.0f);
    if (width == 4)
      floats2<4>(op, p.a.data(), p.b.data(), out.data(), p.size());
    else
      floats2_wide(op, p.a.data(), p.b.data(), out.data(), p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      // Where both inputs are NaN the one-lane compiler may take either first (its choice for a
      // commutative operation), and the processor returns the first: any NaN will do.
      if (std::isnan(p.a[i]) && std::isnan(p.b[i]) && std::isnan(out[i]) && std::isnan(one(p.a[i], p.b[i]))) continue;
      // A failed ASSERT returns from this function only. The calling test goes on to its next
      // operation, so one run can report several broken operations, each with its first bad pair.
      ASSERT_EQ(bits_of(out[i]), bits_of(one(p.a[i], p.b[i])))
          << name << " at " << width << " lanes, lane " << i % width << ": " << p.a[i] << ", " << p.b[i];
    }
  }
}

// The expression sees its operands as a and b. One that contains a comma outside any call needs
// its own parentheses, or the preprocessor splits it into two macro arguments; the void(b) in
// one-input operations marks the spare operand as used.
#define LANES(expr) []<size_t N>(Floats<N> a, Floats<N> b) VESK_SIMD_LAMBDA { return expr; }

TEST(Simd, FloatArithmeticBitwiseAndMinMax) {
  check_floats("+", LANES(a + b), [](float a, float b) { return a + b; });
  check_floats("-", LANES(a - b), [](float a, float b) { return a - b; });
  check_floats("*", LANES(a * b), [](float a, float b) { return a * b; });
  check_floats("/", LANES(a / b), [](float a, float b) { return a / b; });
  // Chains the assigning operators, so each must have changed a before the next reads it. With a =
  // 1 and b = 2: 3, then 6, then 4, which matches (1 + 2) * 2 - 2.
  check_floats("+=", LANES((a += b, a *= b, a -= b, a)), [](float a, float b) { return (a + b) * b - b; });
  check_floats("&", LANES(a & b), [](float a, float b) { return from_bits(bits_of(a) & bits_of(b)); });
  check_floats("|", LANES(a | b), [](float a, float b) { return from_bits(bits_of(a) | bits_of(b)); });
  check_floats("^", LANES(a ^ b), [](float a, float b) { return from_bits(bits_of(a) ^ bits_of(b)); });
  check_floats("andnot", LANES(andnot(a, b)), [](float a, float b) { return from_bits(~bits_of(a) & bits_of(b)); });
  check_floats("abs", LANES((void(b), abs(a))), [](float a, float) { return from_bits(bits_of(a) & 0x7fffffffu); });
  check_floats("sqrt", LANES((void(b), sqrt(a))), [](float a, float) { return std::sqrt(a); });
  // The processor's: the second operand unless the first is strictly smaller (larger).
  check_floats("min", LANES(min(a, b)), [](float a, float b) { return a < b ? a : b; });
  // A failed compare hands back b, which settles two edge cases: max(NaN, 1) is 1 but max(1, NaN)
  // is NaN, and max(0.0, -0.0) is -0.0. std::max would return the first operand on such a tie.
  check_floats("max", LANES(max(a, b)), [](float a, float b) { return a > b ? a : b; });
}

TEST(Simd, FloatComparesSelectAndBits) {
  check_floats("==", LANES(a == b), [](float a, float b) { return mask(a == b); });
  // The one compare in this group, besides unordered, that is true when an input is NaN.
  check_floats("!=", LANES(a != b), [](float a, float b) { return mask(a != b); });
  check_floats("<", LANES(a < b), [](float a, float b) { return mask(a < b); });
  check_floats("<=", LANES(a <= b), [](float a, float b) { return mask(a <= b); });
  check_floats(">", LANES(a > b), [](float a, float b) { return mask(a > b); });
  check_floats(">=", LANES(a >= b), [](float a, float b) { return mask(a >= b); });
  check_floats("unordered", LANES(unordered(a, b)), [](float a, float b) { return mask(a != a || b != b); });
  check_floats("select", LANES(select(a < b, a - b, b * a)), [](float a, float b) { return a < b ? a - b : b * a; });
  // The mask is put together from others: less-or-equal with equality removed is strictly less,
  // and the unordered lanes are then added, so a is also taken wherever either input is NaN.
  check_floats("select of masks", LANES(select(andnot(a == b, a <= b) | unordered(a, b), a, b)),
               [](float a, float b) { return (a < b) || a != a || b != b ? a : b; });
  // blend reads the sign bit alone: of a value, and of an integer shifted to the top.
  check_floats("blend by sign", LANES(blend(a, a - b, b * a)),
               [](float a, float b) { return std::signbit(a) ? a - b : b * a; });
  // Shifting left by 31 moves bit 0 into the sign position and discards the rest. The lowest bit
  // of 8388609.0f is set, so that lane takes a; that of 1.0f is clear, so it takes b.
  check_floats("blend by bit 0", LANES(blend(as_floats(simd::shl<31>(as_ints(a))), a, b)),
               [](float a, float b) { return bits_of(a) & 1u ? a : b; });
}

TEST(Simd, BitsGatherScatterSplatAndMemory) {
  const Pairs p;
  const auto run = [&]<size_t N>() VESK_SIMD_LAMBDA {
    for (size_t i = 0; i < p.size(); i += N) {
      int expect = 0;
      // Lane l reports in bit l of the result: with lanes 0 and 2 true the expected value is 1 + 4
      // = 5.
      for (size_t l = 0; l < N; ++l) expect |= (p.a[i + l] < p.b[i + l]) << l;
      EXPECT_EQ(bits(Floats<N>::load(p.a.data() + i) < Floats<N>::load(p.b.data() + i)), expect) << N;
      // Loads the group back to front, then scatters it back to front again. The original order
      // returns only if both calls pass the right lane index to their callback, and first() must
      // then be the group's last element.
      const auto g = Floats<N>::gather([&](size_t l) { return p.a[i + N - 1 - l]; });
      float back[N];
      g.scatter([&](size_t l, float x) { back[N - 1 - l] = x; });
      EXPECT_EQ(std::memcmp(back, p.a.data() + i, sizeof back), 0) << N;
      EXPECT_EQ(bits_of(g.first()), bits_of(p.a[i + N - 1])) << N;
      // An aligned store of eight floats needs a 32-byte boundary, which a plain local array isn't
      // sure to have.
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
  // by_width chooses the width itself. Without the guard it would simply repeat the four-lane pass
  // on a processor that lacks eight.
  if (simd::wide()) simd::by_width(run);
}

// `all` of an integer compare's mask: every lane equal, and each lane alone unequal.
TEST(Simd, AllOfAMask) {
  const Pairs p;
  const auto run = [&]<size_t N>() VESK_SIMD_LAMBDA {
    using I = Ints<N>;
    for (size_t i = 0; i < p.size(); i += N) {
      bool expect = true;
      for (size_t l = 0; l < N; ++l) expect = expect && bits_of(p.a[i + l]) == bits_of(p.b[i + l]);
      // The float columns are loaded as raw bits, so equality here means the same pattern: a NaN
      // equals itself, and 0.0 differs from -0.0.
      const I a = I::load(p.a.data() + i), b = I::load(p.b.data() + i);
      EXPECT_EQ(all(a == b), expect) << N << " lanes at " << i;
      EXPECT_TRUE(all(a == a)) << N;
      for (size_t l = 0; l < N; ++l) {
        int32_t other[N];
        a.store(other);
        // Flips the lowest bit of a single lane. Going through the lanes one at a time proves that
        // each of them can turn the answer to false.
        other[l] ^= 1;
        EXPECT_FALSE(all(a == I::load(other))) << N << " lanes, lane " << l;
      }
    }
  };
  run.template operator()<4>();
  if (simd::wide()) simd::by_width(run);
}

// Integers and the conversions between floats and integers.
template <size_t N, typename Op>
VESK_SIMD_INLINE void ints2(const Op& op, const float* a, const float* b, int32_t* out, size_t n) {
  for (size_t i = 0; i < n; i += N) op.template operator()<N>(Floats<N>::load(a + i), Floats<N>::load(b + i)).store(out + i);
}
// Kept separate from the four-lane path for the same reason as floats2_wide: it may be entered
// only after the processor check.
template <typename Op>
VESK_SIMD_WIDE void ints2_wide(const Op& op, const float* a, const float* b, int32_t* out, size_t n) {
  ints2<8>(op, a, b, out, n);
}
// The integer counterpart of check_floats. It needs no exemption for NaN inputs, since the
// expected results are integers with one defined answer.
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
  // Reinterprets a float's bits as a signed integer, so the edge values double as integer inputs
  // with widely spread patterns. The sums and differences below are worked out in unsigned
  // arithmetic because signed overflow is undefined, while the lanes wrap around.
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
  // The arithmetic shift copies the sign bit downwards, so a negative input stays negative. The
  // logical shift on the next line fills with zeros, hence the scalar version's detour through
  // unsigned.
  check_ints("sar", INT_LANES((void(b), simd::sar<5>(as_ints(a)))), [&](float a, float) { return bi(a) >> 5; });
  check_ints("shr", INT_LANES((void(b), simd::shr<5>(as_ints(a)))), [&](float a, float) { return static_cast<int32_t>(U(bi(a)) >> 5); });
  // An integer compare yields -1, all bits set, for true. Out-of-range inputs collapse to one
  // value first: 1e30 and infinity both truncate to INT32_MIN and so compare equal.
  check_ints("==", INT_LANES(truncate(a) == truncate(b)), [](float a, float b) { return to_int_trunc(a) == to_int_trunc(b) ? -1 : 0; });
  check_ints(">", INT_LANES(truncate(a) > truncate(b)), [](float a, float b) { return to_int_trunc(a) > to_int_trunc(b) ? -1 : 0; });
  check_ints("<", INT_LANES(truncate(a) < truncate(b)), [](float a, float b) { return to_int_trunc(a) < to_int_trunc(b) ? -1 : 0; });
  check_ints("min", INT_LANES(min(truncate(a), truncate(b))), [](float a, float b) { return std::min(to_int_trunc(a), to_int_trunc(b)); });
  check_ints("max", INT_LANES(max(truncate(a), truncate(b))), [](float a, float b) { return std::max(to_int_trunc(a), to_int_trunc(b)); });
  // set takes one argument per lane, so the two widths need different calls. The lambda invoked on
  // the spot lets if constexpr stand inside what must be a single expression.
  check_ints("set", INT_LANES((void(a), void(b), []() VESK_SIMD_LAMBDA {
               if constexpr (N == 4) return Ints<N>::set(-3, -3, -3, -3); else return Ints<N>::set(-3, -3, -3, -3, -3, -3, -3, -3);
             }())), [](float, float) { return -3; });
  check_ints("splat", INT_LANES((void(a), void(b), Ints<N>::splat(-7) + Ints<N>::zero())), [](float, float) { return -7; });
  check_floats("to_floats", LANES((void(b), to_floats(truncate(a)))), [](float a, float) { return static_cast<float>(to_int_trunc(a)); });
  // XOR with INT32_MIN flips the sign bit alone, which negates any float, zeros and infinities
  // included.
  check_floats("as_floats", LANES((void(b), as_floats(as_ints(a) ^ Ints<N>::splat(INT32_MIN)))), [](float a, float) { return -a; });
}

// Doubles: each half of the floats widened, the operation done in doubles, and narrowed back;
// the one-lane version does the same in double.
#define D_LANES(expr)                                                                 \
  []<size_t N>(Floats<N> fa, Floats<N> fb) VESK_SIMD_LAMBDA {                         \
    const auto op = [](Doubles<N / 2> a, Doubles<N / 2> b) VESK_SIMD_LAMBDA { return expr; }; \
    return narrow(op(low_doubles(fa), low_doubles(fb)), op(high_doubles(fa), high_doubles(fb)));  \
  }

// D_LANES splits the floats into a low and a high half, so a swapped or repeated half shows up as
// wrong lanes. Each scalar version must do its steps in double and round to float once at the end;
// rounding between steps could change the last bit.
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
  // Greater and greater-or-equal differ only where the operands are equal, so their XOR is an
  // equality mask. With a NaN both are false, and the lane becomes 0.
  check_floats("d select > >=", D_LANES(select((a > b) ^ (a >= b), a, Doubles<N / 2>::zero())),
               [&](float a, float b) { return static_cast<float>(d(a) == d(b) ? d(a) : 0.0); });
  check_floats("d blend by sign", D_LANES(blend(a, a, b * b)),
               [&](float a, float b) { return static_cast<float>(std::signbit(a) ? d(a) : d(b) * d(b)); });
  // Bitwise on doubles: the sign of a onto |b|.
  check_floats("d bits", D_LANES((a & Doubles<N / 2>::splat(-0.0)) | (andnot(Doubles<N / 2>::splat(-0.0), b) ^ Doubles<N / 2>::zero())),
               [&](float a, float b) { return std::copysign(b, a); });

  const auto halves = [&]<size_t N>() VESK_SIMD_LAMBDA {
    // Only a group of eight splits into two four-lane halves, so the body must be compiled out
    // when by_width instantiates the lambda for four.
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

// 64-bit integer lanes (pairs of 32-bit lanes), permutations, and the conversions between the
// widths, each lane against the same done one lane at a time.
TEST(Simd, SixtyFourBitLanesPermutationsAndWidths) {
  const auto run = [&]<size_t N>() VESK_SIMD_LAMBDA {
    constexpr size_t M = N / 2;
    // The values force carries between the 32-bit halves of a lane. INT64_MAX + 1 wraps to
    // INT64_MIN, and INT64_MIN + 3 plus -4 wraps to INT64_MAX. At four lanes only the first two
    // entries are used, since a 64-bit lane takes up two 32-bit ones.
    const int64_t v[4] = {-5, INT64_MAX, 0x123456789abcdefLL, INT64_MIN + 3};
    const int64_t w[4] = {7, 1, -0x1000000000LL, -4};
    const Ints<N> x = Ints<N>::load(v), y = Ints<N>::load(w);
    int64_t out[4];
    add64(x, y).store(out);
    for (size_t l = 0; l < M; ++l) EXPECT_EQ(out[l], static_cast<int64_t>(static_cast<uint64_t>(v[l]) + static_cast<uint64_t>(w[l]))) << N;
    sub64(x, y).store(out);
    for (size_t l = 0; l < M; ++l) EXPECT_EQ(out[l], static_cast<int64_t>(static_cast<uint64_t>(v[l]) - static_cast<uint64_t>(w[l]))) << N;
    simd::shl64<3>(x).store(out);
    for (size_t l = 0; l < M; ++l) EXPECT_EQ(out[l], static_cast<int64_t>(static_cast<uint64_t>(v[l]) << 3)) << N;
    // A logical shift, even though the inputs are signed: -5 becomes 0x07ffffffffffffff and not
    // -1.
    simd::shr64<5>(x).store(out);
    for (size_t l = 0; l < M; ++l) EXPECT_EQ(out[l], static_cast<int64_t>(static_cast<uint64_t>(v[l]) >> 5)) << N;
    for (size_t l = 0; l < M; ++l) EXPECT_EQ(x.lane64(l), v[l]) << N;
    EXPECT_EQ(Ints<N>::splat64(-9).lane64(M - 1), -9) << N;
    if constexpr (N == 4) {
      EXPECT_EQ(Ints<N>::set64(v[0], v[1]).lane64(1), v[1]);
    } else {
      EXPECT_EQ(Ints<N>::set64(v[0], v[1], v[2], v[3]).lane64(3), v[3]);
    }
    // as doubles and back: the same bits
    const Doubles<M> d = as_doubles(x);
    for (size_t l = 0; l < M; ++l) EXPECT_EQ(bits_of(d.lane(l)), static_cast<uint64_t>(v[l])) << N;
    EXPECT_EQ(as_ints(d).lane64(0), v[0]) << N;

    // mix and permute: lane l of the result is lane L_l of a then b
    float a[N], b[N], r[N];
    // Each value tells where it came from: below 100 it is a lane of a, from 100 up a lane of b.
    for (size_t l = 0; l < N; ++l) a[l] = static_cast<float>(l), b[l] = static_cast<float>(100 + l);
    const Floats<N> fa = Floats<N>::load(a), fb = Floats<N>::load(b);
    if constexpr (N == 4) {
      // Indices count through a first and then b, so with four lanes index 6 means lane 2 of b,
      // which holds 102. With eight lanes b starts at index 8, and index 15 is its last lane, 107.
      simd::mix<6, 0, 3, 5>(fa, fb).store(r);
      EXPECT_EQ(r[0], 102.0f); EXPECT_EQ(r[1], 0.0f); EXPECT_EQ(r[2], 3.0f); EXPECT_EQ(r[3], 101.0f);
      simd::permute<3, 3, 0, 1>(fa).store(r);
      EXPECT_EQ(r[0], 3.0f); EXPECT_EQ(r[1], 3.0f); EXPECT_EQ(r[2], 0.0f); EXPECT_EQ(r[3], 1.0f);
      simd::low_pairs(fa, fb).store(r);
      EXPECT_EQ(r[1], 1.0f); EXPECT_EQ(r[2], 100.0f);
      simd::high_pair(fa).store(r);
      EXPECT_EQ(r[0], 2.0f); EXPECT_EQ(r[1], 3.0f);
    } else {
      simd::mix<15, 0, 3, 8, 1, 2, 12, 7>(fa, fb).store(r);
      EXPECT_EQ(r[0], 107.0f); EXPECT_EQ(r[3], 100.0f); EXPECT_EQ(r[6], 104.0f); EXPECT_EQ(r[7], 7.0f);
    }
    int32_t ia[N], ir[N];
    for (size_t l = 0; l < N; ++l) ia[l] = static_cast<int32_t>(l) - 2;
    if constexpr (N == 4)
      simd::permute<1, 0, 3, 2>(Ints<N>::load(ia)).store(ir);
    else
      simd::permute<1, 0, 3, 2, 5, 4, 7, 6>(Ints<N>::load(ia)).store(ir);
    for (size_t l = 0; l < N; ++l) EXPECT_EQ(ir[l], ia[l ^ 1]) << N;
    // Works on four lanes at both widths, so only the first four entries of ir are new here. The 9
    // enters at the front and the old lanes move up by one place.
    simd::mix<4, 0, 1, 2>(Ints<4>::load(ia), Ints<4>::splat(9)).store(ir);
    EXPECT_EQ(ir[0], 9); EXPECT_EQ(ir[1], ia[0]); EXPECT_EQ(ir[3], ia[2]);

    // four rows turned into columns (in each four-lane half)
    float m[4][N];
    for (size_t i = 0; i < 4; ++i)
      for (size_t l = 0; l < N; ++l) m[i][l] = static_cast<float>(10 * i + l);
    Floats<N> r0 = Floats<N>::load(m[0]), r1 = Floats<N>::load(m[1]), r2 = Floats<N>::load(m[2]),
              r3 = Floats<N>::load(m[3]);
    // Rewrites the four registers in place. The value 12, from row 1 and column 2, ends up in row
    // 2, column 1. With eight lanes the upper half is turned separately, so 16, from row 1 and
    // lane 6, goes to row 2, lane 5, and never crosses into the lower half.
    simd::transpose(r0, r1, r2, r3);
    float t[4][N];
    r0.store(t[0]), r1.store(t[1]), r2.store(t[2]), r3.store(t[3]);
    for (size_t i = 0; i < 4; ++i)
      for (size_t j = 0; j < 4; ++j)
        for (size_t h = 0; h < N; h += 4) EXPECT_EQ(t[j][h + i], m[i][h + j]) << N << " " << i << " " << j;

    // widths: floats to doubles and back, doubles to integers, integers to doubles and to 64 bits
    const float f[8] = {1.5f, -2.5f, 1e30f, -0.0f, 3.25f, 7.0f, -1e-40f, 2.5f};
    const Floats<N> ff = Floats<N>::load(f);
    double lo[M], hi[M];
    low_doubles(ff).store(lo);
    high_doubles(ff).store(hi);
    for (size_t l = 0; l < M; ++l) {
      EXPECT_EQ(bits_of(lo[l]), bits_of(static_cast<double>(f[l]))) << N;
      EXPECT_EQ(bits_of(hi[l]), bits_of(static_cast<double>(f[M + l]))) << N;
    }
    float back[N];
    narrow(low_doubles(ff), high_doubles(ff)).store(back);
    EXPECT_EQ(std::memcmp(back, f, sizeof back), 0) << N;
    float one[4];
    narrow(low_doubles(ff)).store(one);  // M doubles into floats (a pair: upper lanes 0)
    for (size_t l = 0; l < M; ++l) EXPECT_EQ(bits_of(one[l]), bits_of(f[l])) << N;
    if constexpr (M == 2) {
      EXPECT_EQ(bits_of(one[2]) | bits_of(one[3]), 0u);
    }
    int32_t ti[4], ri[4];
    // The scaling brings 1e30 down to about 10, inside the integer range, so that lane tests a
    // real conversion; the other inputs truncate to 0.
    truncate(low_doubles(ff) * Doubles<M>::splat(1e-29)).store(ti);
    // Both inputs are ties and go to the even neighbour: 2.5 to 2 and -3.5 to -4. Rounding halves
    // away from zero would give 3 for the first.
    round(Doubles<2>::set(2.5, -3.5)).store(ri);
    for (size_t l = 0; l < M; ++l) EXPECT_EQ(ti[l], to_int_trunc(static_cast<float>(static_cast<double>(f[l]) * 1e-29))) << N;
    EXPECT_EQ(ri[0], 2); EXPECT_EQ(ri[1], -4);
    double dd[2];
    simd::to_doubles(Ints<4>::set(-7, 9, 0, 0)).store(dd);
    EXPECT_EQ(dd[0], -7.0); EXPECT_EQ(dd[1], 9.0);
    if constexpr (N == 8) {
      double wd[4];
      widen(Floats<4>::load(f)).store(wd);
      for (size_t l = 0; l < 4; ++l) EXPECT_EQ(bits_of(wd[l]), bits_of(static_cast<double>(f[l])));
      int64_t w64[4];
      // Widening must repeat the sign bit through the upper 32 bits, or -1 would come out as
      // 4294967295.
      simd::widen64(Ints<4>::set(-1, 5, INT32_MIN, 0)).store(w64);
      EXPECT_EQ(w64[0], -1); EXPECT_EQ(w64[1], 5); EXPECT_EQ(w64[2], INT32_MIN); EXPECT_EQ(w64[3], 0);
      float q[4];
      // 1e300 is far beyond the float range and must narrow to infinity, while 1/3 must round to
      // the nearest float.
      narrow(Doubles<4>::set(1.0, 1e300, -0.5, 1.0 / 3.0)).store(q);
      EXPECT_EQ(q[1], kInf); EXPECT_EQ(q[3], static_cast<float>(1.0 / 3.0));
      int32_t t4[4];
      const std::vector<double> big = {-1.5, 2.9, 3e9, 0.0};  // from memory: the processor's answer
      truncate(Doubles<4>::load(big.data())).store(t4);
      EXPECT_EQ(t4[0], -1); EXPECT_EQ(t4[1], 2); EXPECT_EQ(t4[2], INT32_MIN); EXPECT_EQ(t4[3], 0);
    }
    // bits of integer masks; float views of double bits
    EXPECT_EQ(bits(Ints<N>::load(ia) < Ints<N>::zero()), 3) << N;
    // The sign of a double sits in its upper 32 bits. The first float lane is the lower half,
    // which is zero for -0.0.
    EXPECT_EQ(bits_of(as_floats(Doubles<M>::splat(-0.0)).first()), 0u) << N;
    simd::leave_wide<N>();
  };
  run.template operator()<4>();
  if (simd::wide()) simd::by_width(run);
}

// by_width picks eight lanes exactly where the processor check says so.
TEST(Simd, ByWidthFollowsTheProcessorCheck) {
  size_t ran = 0;
  // The callback records the width it was instantiated with, which is the one way to see from
  // outside which branch by_width took.
  simd::by_width([&]<size_t N>() VESK_SIMD_LAMBDA { ran = N; });
  EXPECT_EQ(ran, simd::wide() ? 8u : 4u);
  // The skip comes after the check, so the choice of width is still tested on a four-lane
  // processor, and the run shows that the eight-lane passes were left out.
  if (!simd::wide()) GTEST_SKIP() << "this processor has no eight-lane (AVX2) instructions: four lanes only checked";
}

}  // namespace
}  // namespace vesk
