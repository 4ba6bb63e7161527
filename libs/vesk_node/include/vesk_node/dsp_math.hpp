#pragma once
// The per-frame functions of the kinds, ours rather than the C library's: the same bits on every
// machine and every C library, no calls, branch-light straight-line code that the batched kernels
// run lane by lane. Each takes and returns 32-bit floats and works inside in 64-bit doubles (range
// reduction, then a polynomial), so the one rounding to float at the end dominates the error.
//
// Accuracy against a long-double reference over the whole 32-bit float range (dsp_math_test
// prints the table): stated bound 1 ulp for every function but the _f32 ones (below); measured,
// every sampled argument comes out correctly rounded (at most 0.5 ulp) — the work in doubles
// leaves relative errors below 3e-9 before the last rounding (0.05 ulp), so only arguments whose
// exact result lies that close to a rounding boundary can land on the other side. Not-a-number in gives not-a-number out; overflow gives
// infinity; results below the float range round to subnormals or 0 (a renderer under
// `DenormalGuard` flushes them).
//
//   sin_turns(p)  sin(2πp), p in turns: the oscillators' form, exact range reduction for every p
//   cos_turns(p)  cos(2πp)
//   sin, cos, tan (radians), tanh, exp, exp2, log2, log10, pow
//   lanes::tan, lanes::sin_turns, lanes::cos_turns, lanes::tanh   four floats at once, each lane the one-lane function's bits
//   lanes::exp2, lanes::log2, lanes::pow_base    the same for exp2, log2 and powers of a fixed base
//   tan_f32, lanes::tan_f32   tan in float precision (bound 2 ulp), one lane and four
//   log2_f32, lanes::log2_f32   log2 in floats only (bound 2 ulp), one lane and four
//   exp2_f32, lanes::exp2_f32   2^x in floats only (bound 2 ulp), one lane and four: the
//                               filters' cutoff rule, which runs it every frame its key moves
//   tanh_f32, lanes::tanh_f32   tanh as a rational function in floats (bound 7 ulp, 4e−7 absolute),
//                               short enough in latency for the nonlinear ladders' feedback loop
//   sin_turns_f32, lanes::sin_turns_f32    sin(2πp) in floats only (stated bound 2 ulp), four lanes
//                                          at a time for the sine oscillators

#include <bit>
#include <cstdint>
#include <limits>

#include "vesk_node/simd.hpp"

namespace vesk::dsp {

using simd::F4;
using simd::I4;
using simd::D2;

namespace detail {

inline constexpr double kLn2 = 0.6931471805599453094;
inline constexpr double kLog2e = 1.4426950408889634074;
inline constexpr double kHalfPi = 1.5707963267948966192;

// The nearest integer (halves to even) of |v| < 2^51.
inline double nearest(double v) noexcept {
  constexpr double kMagic = 6755399441055744.0;  // 1.5 · 2^52
  return (v + kMagic) - kMagic;
}

// The nearest integer of any double: values from 2^51 up are integers already.
inline double round_d(double v) noexcept {
  return v < 2251799813685248.0 && v > -2251799813685248.0 ? nearest(v) : v;
}

// 2^(k/32) for k = 0 … 31, rounded to doubles.
inline constexpr double kExp2Table[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0,
    0x1.172b83c7d517bp+0, 0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0,
    0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0, 0x1.3dea64c123422p+0, 0x1.44e086061892dp+0,
    0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0, 0x1.6247eb03a5585p+0,
    0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0,
    0x1.ae89f995ad3adp+0, 0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0,
    0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0, 0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0,
};

// 2^r − 1 for |r| ≤ 1/64, relative error below 1e-12: e^g − 1 with g = r·ln 2 (|g| ≤ 0.0109) by
// its Taylor series to g^5, kept as g·(…) so that it stays accurate near 0.
inline double exp2m1_tiny(double r) noexcept {
  const double g = r * kLn2;
  double p = 1.0 / 120.0;
  p = p * g + 1.0 / 24.0;
  p = p * g + 1.0 / 6.0;
  p = p * g + 0.5;
  p = p * g + 1.0;
  return p * g;
}

// 2^n for a whole n in [−1022, 1023].
inline double pow2i(int64_t n) noexcept {
  return std::bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52);
}

// 2^x = scale · (1 + m) for x in [−151, 129] (callers clamp): x = j + k/32 + r with |r| ≤ 1/64,
// scale = 2^j · 2^(k/32) from the table, m = 2^r − 1 (relative error below 1e-12).
struct Exp2Parts {
  double scale, m;
};
inline Exp2Parts exp2_parts(double x) noexcept {
  const double n = nearest(x * 32.0);
  const int64_t i = static_cast<int64_t>(n);
  return {kExp2Table[i & 31] * pow2i(i >> 5), exp2m1_tiny(x - n * 0.03125)};
}

inline double exp2_d(double x) noexcept {
  const Exp2Parts e = exp2_parts(x);
  return e.scale + e.scale * e.m;
}

// log2 of a positive finite double, error below 1e-10 relative to the result (and absolute).
inline double log2_d(double v) noexcept {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  double e = static_cast<double>(static_cast<int64_t>((bits >> 52) & 0x7ff) - 1023);
  double m = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
  if (m > 1.4142135623730951) {
    m *= 0.5;
    e += 1.0;
  }
  const double s = (m - 1.0) / (m + 1.0);  // |s| ≤ 0.1716
  const double s2 = s * s;
  // ln m = 2 atanh s = 2 (s + s^3/3 + … + s^15/15)
  double p = 1.0 / 15.0;
  p = p * s2 + 1.0 / 13.0;
  p = p * s2 + 1.0 / 11.0;
  p = p * s2 + 1.0 / 9.0;
  p = p * s2 + 1.0 / 7.0;
  p = p * s2 + 1.0 / 5.0;
  p = p * s2 + 1.0 / 3.0;
  p = p * s2 + 1.0;
  return e + s * p * (2.0 * kLog2e);
}

// x / 2π reduced to [−0.5, 0.5] turns for every finite float x: 1/2π is held in nine 24-bit
// pieces, x times each piece is exact in a double, and so is its fractional part. Below 2^20 the
// pieces past the third add less than 2^-72 and are left out.
inline double turns_of(float x) noexcept {
  constexpr double kPieces[9] = {
      0x28BE60p-24, 0xDB9391p-48, 0x054A7Fp-72,  0x09D5F4p-96, 0x7D4D37p-120,
      0x7036D8p-144, 0xA5664Fp-168, 0x10E410p-192, 0x7F9458p-216,
  };
  const double xd = x;
  if (xd < 1048576.0 && xd > -1048576.0) {
    const double y0 = xd * kPieces[0];
    const double t = (y0 - nearest(y0)) + (xd * kPieces[1] + xd * kPieces[2]);
    return t - nearest(t);
  }
  double t = 0;
  for (int k = 8; k >= 0; --k) {
    const double y = xd * kPieces[k];
    t += y - round_d(y);
  }
  return t - nearest(t);
}

// sin and cos of θ = r · π/2 for r in [−0.5, 0.5] (|θ| ≤ π/4), Taylor series to θ^9 and θ^10
// (relative truncation below 3e-9 and 2e-9).
inline double sin_q(double th) noexcept {
  const double t2 = th * th;
  double p = 1.0 / 362880.0;
  p = p * t2 - 1.0 / 5040.0;
  p = p * t2 + 1.0 / 120.0;
  p = p * t2 - 1.0 / 6.0;
  return th + th * t2 * p;
}
inline double cos_q(double th) noexcept {
  const double t2 = th * th;
  double p = -1.0 / 3628800.0;
  p = p * t2 + 1.0 / 40320.0;
  p = p * t2 - 1.0 / 720.0;
  p = p * t2 + 1.0 / 24.0;
  p = p * t2 - 0.5;
  return 1.0 + t2 * p;
}

// sin(2πt) for t in [−0.75, 0.75] turns: the quadrant, then the series.
inline double sin_turns_d(double t) noexcept {
  const double q = 4.0 * t;
  const double n = nearest(q);
  const double th = (q - n) * kHalfPi;
  // Turns that are not a number (from ±inf or NaN) take quadrant 0: the series gives NaN either way,
  // and a NaN has no int to convert to.
  const int quadrant = static_cast<int>(n == n ? n : 0.0) & 3;
  const double s = (quadrant & 1) ? cos_q(th) : sin_q(th);
  return (quadrant & 2) ? -s : s;
}

}  // namespace detail

// sin(2πp). Every p reduces exactly (p − nearest integer is exact).
// audio thread: no lock, no allocation
inline float sin_turns(float p) noexcept {
  const double pd = p;
  return static_cast<float>(detail::sin_turns_d(pd - detail::round_d(pd)));
}

// cos(2πp).
// audio thread: no lock, no allocation
inline float cos_turns(float p) noexcept {
  const double pd = p;
  return static_cast<float>(detail::sin_turns_d(pd - detail::round_d(pd) + 0.25));
}

namespace detail {

// The nearest integer (halves to even) of a float below 2^22 in magnitude.
inline float nearest_f32(float v) noexcept {
  constexpr float kMagic = 12582912.0f;  // 1.5 · 2^23
  return (v + kMagic) - kMagic;
}

// sin(πr/2) = r·S(r²) and cos(πr/2) = 1 + r²·C(r²) for r in [−0.5, 0.5], fitted over u = r² in
// [0, 0.25] with coefficients rounded to floats (truncation below 4e-9 of the result).
inline constexpr float kSinF32[4] = {0x1.921fb6p+0f, -0x1.4abbbap-1f, 0x1.465ec4p-4f, -0x1.2d9b40p-8f};
inline constexpr float kCosF32[4] = {-0x1.3bd3ccp+0f, 0x1.03c1eap-2f, -0x1.55cb98p-6f, 0x1.db6492p-11f};

}  // namespace detail

// sin(2πp) worked in 32-bit floats throughout, the form four lanes evaluate at once
// (`lanes::sin_turns_f32` gives the same bits): stated bound 2 ulp; measured over every float
// in [0, 1) (the oscillators' phases), at most 1.72 ulp. The turn and the quarter turn reduce
// exactly (p − nearest integer, then 4t − nearest integer), so zeros and peaks stay exact; from
// 2^22 on every float is a whole or half turn and gives ±0; infinities and not-a-number give
// not-a-number.
// audio thread: no lock, no allocation
inline float sin_turns_f32(float p) noexcept {
  const float a = p < 0.0f ? -p : p;
  const float t = p - (a < 4194304.0f ? detail::nearest_f32(p) : p);  // [−0.5, 0.5]
  const float q = 4.0f * t;
  const float n = detail::nearest_f32(q);
  const float r = q - n;
  const float u = r * r;
  float s = detail::kSinF32[3];
  s = s * u + detail::kSinF32[2];
  s = s * u + detail::kSinF32[1];
  s = s * u + detail::kSinF32[0];
  s = r * s;
  float c = detail::kCosF32[3];
  c = c * u + detail::kCosF32[2];
  c = c * u + detail::kCosF32[1];
  c = c * u + detail::kCosF32[0];
  c = 1.0f + u * c;
  // A not-a-number takes quadrant 0, as the lanes' conversion gives it.
  const int quadrant = static_cast<int>(n == n ? n : 0.0f) & 3;
  const float y = (quadrant & 1) ? c : s;
  return (quadrant & 2) ? -y : y;
}

// sin x, x in radians.
// audio thread: no lock, no allocation
inline float sin(float x) noexcept {
  if (x - x != 0.0f) return std::numeric_limits<float>::quiet_NaN();  // ±inf, NaN
  return static_cast<float>(detail::sin_turns_d(detail::turns_of(x)));
}

// cos x, x in radians.
// audio thread: no lock, no allocation
inline float cos(float x) noexcept {
  if (x - x != 0.0f) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(detail::sin_turns_d(detail::turns_of(x) + 0.25));
}

// tan x, x in radians.
// audio thread: no lock, no allocation
inline float tan(float x) noexcept {
  if (x - x != 0.0f) return std::numeric_limits<float>::quiet_NaN();
  const double q = 4.0 * detail::turns_of(x);  // quarter turns, in [−2, 2]
  const double n = detail::nearest(q);
  const double th = (q - n) * detail::kHalfPi;
  const double s = detail::sin_q(th), c = detail::cos_q(th);
  return static_cast<float>((static_cast<int>(n) & 1) ? -c / s : s / c);
}

// 2^x.
// audio thread: no lock, no allocation
inline float exp2(float x) noexcept {
  if (x != x) return x;
  const double xd = x < -151.0f ? -151.0 : x > 129.0f ? 129.0 : static_cast<double>(x);
  return static_cast<float>(detail::exp2_d(xd));
}

// e^x.
// audio thread: no lock, no allocation
inline float exp(float x) noexcept {
  if (x != x) return x;
  double xd = static_cast<double>(x) * detail::kLog2e;
  xd = xd < -151.0 ? -151.0 : xd > 129.0 ? 129.0 : xd;
  return static_cast<float>(detail::exp2_d(xd));
}

// log2 x: −inf at 0, not-a-number below 0.
// audio thread: no lock, no allocation
inline float log2(float x) noexcept {
  if (!(x > 0.0f)) return x == 0.0f ? -std::numeric_limits<float>::infinity()
                                    : std::numeric_limits<float>::quiet_NaN();
  if (x == std::numeric_limits<float>::infinity()) return x;
  return static_cast<float>(detail::log2_d(x));
}

// log10 x: −inf at 0, not-a-number below 0.
// audio thread: no lock, no allocation
inline float log10(float x) noexcept {
  if (!(x > 0.0f)) return x == 0.0f ? -std::numeric_limits<float>::infinity()
                                    : std::numeric_limits<float>::quiet_NaN();
  if (x == std::numeric_limits<float>::infinity()) return x;
  return static_cast<float>(detail::log2_d(x) * 0.30102999566398119521);  // log10 2
}

// tanh x.
// audio thread: no lock, no allocation
inline float tanh(float x) noexcept {
  const float ax = x < 0.0f ? -x : x;
  if (!(ax < 9.1f)) return x != x ? x : (x < 0.0f ? -1.0f : 1.0f);
  if (ax < 0x1p-13f) return x;
  // e^(2|x|) − 1 without cancellation: scale (1 + m) − 1 = scale·m + (scale − 1), where
  // scale − 1 is exact (scale is 1 or at least 2^(1/32)).
  const detail::Exp2Parts e = detail::exp2_parts(2.0 * static_cast<double>(ax) * detail::kLog2e);
  const double em1 = e.scale * e.m + (e.scale - 1.0);
  const double t = em1 / (em1 + 2.0);
  return static_cast<float>(x < 0.0f ? -t : t);
}

// x^y, with the C library's special cases: x^0 = 1 and 1^y = 1 (even for not-a-number), a negative
// x only to an integer power, 0 to a negative power infinite (−0 counts as +0).
// audio thread: no lock, no allocation
inline float pow(float x, float y) noexcept {
  if (y == 0.0f || x == 1.0f) return 1.0f;
  if (x != x || y != y) return std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float ay = y < 0.0f ? -y : y;
  const bool integer = ay >= 16777216.0f || static_cast<float>(static_cast<int32_t>(ay)) == ay;
  const bool odd = ay < 16777216.0f && integer && (static_cast<int32_t>(ay) & 1);
  float ax = x;
  bool negate = false;
  if (x < 0.0f) {
    if (!integer) return std::numeric_limits<float>::quiet_NaN();
    ax = -x;
    negate = odd;
  }
  float r;
  if (ax == 0.0f) {
    r = y < 0.0f ? kInf : 0.0f;
  } else if (ax == kInf) {
    r = y < 0.0f ? 0.0f : kInf;
  } else if (ay == kInf) {
    r = (ax < 1.0f) == (y < 0.0f) ? kInf : 0.0f;
  } else {
    double z = static_cast<double>(y) * detail::log2_d(ax);
    z = z < -151.0 ? -151.0 : z > 129.0 ? 129.0 : z;
    r = static_cast<float>(detail::exp2_d(z));
  }
  return negate ? -r : r;
}

// ---- Four lanes at once (SSE2), each lane the bits of the one-lane function ----
namespace lanes {

namespace detail4 {
inline D2 nearest(D2 v) noexcept {
  const D2 magic = D2::splat(6755399441055744.0);
  return v + magic - magic;
}
inline D2 poly(D2 p, D2 x, double c) noexcept {
  return p * x + D2::splat(c);
}
// tan of two doubles converted from floats below 2^20 in magnitude: `dsp::tan`'s operations.
inline F4 tan2(D2 xd) noexcept {
  const D2 y0 = xd * D2::splat(0x28BE60p-24);
  D2 t = y0 - nearest(y0) + (xd * D2::splat(0xDB9391p-48) + xd * D2::splat(0x054A7Fp-72));
  t = t - nearest(t);
  const D2 q = D2::splat(4.0) * t;
  const D2 n = nearest(q);
  const D2 th = (q - n) * D2::splat(dsp::detail::kHalfPi);
  const D2 t2 = th * th;
  D2 ps = D2::splat(1.0 / 362880.0);
  ps = poly(ps, t2, -1.0 / 5040.0);
  ps = poly(ps, t2, 1.0 / 120.0);
  ps = poly(ps, t2, -1.0 / 6.0);
  const D2 sn = th + th * t2 * ps;
  D2 pc = D2::splat(-1.0 / 3628800.0);
  pc = poly(pc, t2, 1.0 / 40320.0);
  pc = poly(pc, t2, -1.0 / 720.0);
  pc = poly(pc, t2, 1.0 / 24.0);
  pc = poly(pc, t2, -0.5);
  const D2 cs = D2::splat(1.0) + t2 * pc;
  // n odd: n − 2·nearest(n/2) is ±1.
  const D2 half = n * D2::splat(0.5);
  const D2 odd = n - D2::splat(2.0) * nearest(half) != D2::zero();
  const D2 neg_c = cs ^ D2::splat(-0.0);
  const D2 num = (odd & neg_c) | andnot(odd, sn);
  const D2 den = (odd & sn) | andnot(odd, cs);
  return narrow(num / den);
}
// Lanes whose integral double n has `bit` set in n's two's-complement integer form.
inline D2 bit_set(D2 n, int bit) noexcept {
  I4 q = truncate(n) & I4::splat(bit);
  q = q == I4::splat(bit);
  return as_doubles(simd::permute<0, 0, 1, 1>(q));
}
inline D2 sin_q(D2 th, D2 t2) noexcept {
  D2 p = D2::splat(1.0 / 362880.0);
  p = poly(p, t2, -1.0 / 5040.0);
  p = poly(p, t2, 1.0 / 120.0);
  p = poly(p, t2, -1.0 / 6.0);
  return th + th * t2 * p;
}
inline D2 cos_q(D2 t2) noexcept {
  D2 p = D2::splat(-1.0 / 3628800.0);
  p = poly(p, t2, 1.0 / 40320.0);
  p = poly(p, t2, -1.0 / 720.0);
  p = poly(p, t2, 1.0 / 24.0);
  p = poly(p, t2, -0.5);
  return D2::splat(1.0) + t2 * p;
}
// sin(2πt) of two doubles t in [−0.75, 0.75] turns: `dsp::detail::sin_turns_d`.
inline F4 sin_reduced2(D2 t) noexcept {
  const D2 q = D2::splat(4.0) * t;
  const D2 n = nearest(q);
  const D2 th = (q - n) * D2::splat(dsp::detail::kHalfPi);
  const D2 t2 = th * th;
  const D2 s = select(bit_set(n, 1), cos_q(t2), sin_q(th, t2));
  return narrow(s ^ (bit_set(n, 2) & D2::splat(-0.0)));
}
// sin(2πp) of two doubles converted from floats below 2^22 in magnitude: `dsp::sin_turns`.
inline F4 sin_turns2(D2 pd) noexcept { return sin_reduced2(pd - nearest(pd)); }
// cos(2πp) of the same: `dsp::cos_turns`.
inline F4 cos_turns2(D2 pd) noexcept {
  return sin_reduced2(pd - nearest(pd) + D2::splat(0.25));
}

// tanh of two doubles converted from floats with 2^−13 ≤ |x| < 9.1: `dsp::tanh`'s operations.
inline F4 tanh2(D2 xd) noexcept {
  const D2 sign = xd & D2::splat(-0.0);
  const D2 ax = xd ^ sign;
  const D2 y = D2::splat(2.0) * ax * D2::splat(dsp::detail::kLog2e);
  const D2 n = nearest(y * D2::splat(32.0));
  alignas(16) int32_t i[4];
  truncate(n).store_aligned(i);
  const D2 scale = D2::set(dsp::detail::kExp2Table[i[0] & 31] * dsp::detail::pow2i(i[0] >> 5), dsp::detail::kExp2Table[i[1] & 31] * dsp::detail::pow2i(i[1] >> 5));
  const D2 g = (y - n * D2::splat(0.03125)) * D2::splat(dsp::detail::kLn2);
  D2 p = D2::splat(1.0 / 120.0);
  p = poly(p, g, 1.0 / 24.0);
  p = poly(p, g, 1.0 / 6.0);
  p = poly(p, g, 0.5);
  p = poly(p, g, 1.0);
  const D2 m = p * g;
  const D2 em1 = scale * m + (scale - D2::splat(1.0));
  const D2 t = em1 / (em1 + D2::splat(2.0));
  return narrow(t ^ sign);
}

// Four lanes of a one-lane function `one`: through `two` (two lanes in doubles) when every lane's
// magnitude is below `below`, else lane by lane.
template <float (*one)(float), F4 (*two)(D2)>
inline F4 four(F4 x, float below) noexcept {
  const F4 ax = andnot(F4::splat(-0.0f), x);
  if (bits(ax < F4::splat(below)) != 0xf) {
    alignas(16) float v[4];
    x.store_aligned(v);
    for (float& e : v) e = one(e);
    return F4::load_aligned(v);
  }
  return low_pairs(two(low_doubles(x)), two(high_doubles(x)));
}

}  // namespace detail4

// `dsp::sin_turns` of four floats.
// audio thread: no lock, no allocation
inline F4 sin_turns(F4 p) noexcept {
  return detail4::four<dsp::sin_turns, detail4::sin_turns2>(p, 4194304.0f);
}

// `dsp::cos_turns` of four floats.
// audio thread: no lock, no allocation
inline F4 cos_turns(F4 p) noexcept {
  return detail4::four<dsp::cos_turns, detail4::cos_turns2>(p, 4194304.0f);
}

namespace detail4 {
// The float sine and cosine series of r in [−½, ½] quarter turns, four lanes: s ≈ sin(πr/2),
// c ≈ cos(πr/2), with `dsp::sin_turns_f32`'s operations.
// audio thread: no lock, no allocation
inline void sin_cos_quarter(F4 r, F4& s, F4& c) noexcept;
// The same, for callers that hold the native vectors.
inline void sin_cos_quarter(F4 r, F4::Native& s, F4::Native& c) noexcept {
  F4 s4, c4;
  sin_cos_quarter(r, s4, c4);
  s = s4, c = c4;
}
inline void sin_cos_quarter(F4 r, F4& s, F4& c) noexcept {
  using dsp::detail::kCosF32;
  using dsp::detail::kSinF32;
  const auto poly = [](F4 acc, F4 u, float k) { return acc * u + F4::splat(k); };
  const F4 u = r * r;
  s = F4::splat(kSinF32[3]);
  s = poly(s, u, kSinF32[2]);
  s = poly(s, u, kSinF32[1]);
  s = poly(s, u, kSinF32[0]);
  s = r * s;
  c = F4::splat(kCosF32[3]);
  c = poly(c, u, kCosF32[2]);
  c = poly(c, u, kCosF32[1]);
  c = poly(c, u, kCosF32[0]);
  c = F4::splat(1.0f) + u * c;
}
}  // namespace detail4

// `dsp::sin_turns_f32` of four floats: the same float operations lane by lane, no fallback.
// audio thread: no lock, no allocation
inline F4 sin_turns_f32(F4 p) noexcept {
  const F4 magic = F4::splat(12582912.0f);
  const auto nearest = [magic](F4 v) { return v + magic - magic; };
  const F4 a = andnot(F4::splat(-0.0f), p);
  const F4 small = a < F4::splat(4194304.0f);
  const F4 t = p - ((small & nearest(p)) | andnot(small, p));
  const F4 q = F4::splat(4.0f) * t;
  const F4 n = nearest(q);
  const F4 r = q - n;
  F4 s, c;
  detail4::sin_cos_quarter(r, s, c);
  // The quadrant from n's integer (a not-a-number converts to INT_MIN, quadrant 0).
  const I4 quadrant = truncate(n);
  const F4 odd = as_floats((quadrant & I4::splat(1)) == I4::splat(1));
  const F4 sign = as_floats(simd::shl<30>(quadrant & I4::splat(2)));
  return ((odd & c) | andnot(odd, s)) ^ sign;
}

// `dsp::tan` of four floats.
// audio thread: no lock, no allocation
inline F4 tan(F4 x) noexcept { return detail4::four<dsp::tan, detail4::tan2>(x, 1048576.0f); }

// ---- exp2, log2 and powers of a fixed base, four lanes at once, each lane the one-lane bits ----
namespace detail4 {
// `dsp::detail::exp2_d` of two doubles in [−151, 129]: the table step and the series, same operations.
inline D2 exp2_2(D2 x) noexcept {
  const D2 n = nearest(x * D2::splat(32.0));
  const I4 i = round(n);  // whole already: exact
  const I4 k = i & I4::splat(31);
  const I4 j = (simd::sar<5>(i)) + I4::splat(1023);  // positive in range
  const D2 pow2 = as_doubles(simd::shl64<52>(simd::mix<0, 4, 1, 5>(j, I4::zero())));
  const D2 table = D2::set(dsp::detail::kExp2Table[k.lane(0)], dsp::detail::kExp2Table[(simd::mix<1, 2, 3, 4>(k, I4::zero())).lane(0)]);
  const D2 scale = table * pow2;
  const D2 g = (x - n * D2::splat(0.03125)) * D2::splat(dsp::detail::kLn2);
  D2 p = D2::splat(1.0 / 120.0);
  p = poly(p, g, 1.0 / 24.0);
  p = poly(p, g, 1.0 / 6.0);
  p = poly(p, g, 0.5);
  p = poly(p, g, 1.0);
  return scale + scale * (p * g);
}
// `dsp::detail::log2_d` of two positive finite doubles, same operations.
inline D2 log2_2(D2 v) noexcept {
  const I4 bits = as_ints(v);
  const I4 biased = simd::shr64<52>(bits);  // the sign bit is 0
  D2 e = to_doubles(simd::permute<0, 2, 0, 2>(biased)) - D2::splat(1023.0);
  D2 m = as_doubles((bits & I4::splat64(0x000fffffffffffffLL)) | I4::splat64(0x3ff0000000000000LL));
  const D2 high = m > D2::splat(1.4142135623730951);
  m = select(high, m * D2::splat(0.5), m);
  e = select(high, e + D2::splat(1.0), e);
  const D2 one = D2::splat(1.0);
  const D2 s = (m - one) / (m + one);
  const D2 s2 = s * s;
  D2 p = D2::splat(1.0 / 15.0);
  p = poly(p, s2, 1.0 / 13.0);
  p = poly(p, s2, 1.0 / 11.0);
  p = poly(p, s2, 1.0 / 9.0);
  p = poly(p, s2, 1.0 / 7.0);
  p = poly(p, s2, 1.0 / 5.0);
  p = poly(p, s2, 1.0 / 3.0);
  p = poly(p, s2, 1.0);
  return e + s * p * D2::splat(2.0 * dsp::detail::kLog2e);
}
// 2^z of four doubles in two registers, clamped to [−151, 129] first, as floats.
inline F4 exp2_clamped(D2 lo, D2 hi) noexcept {
  const D2 bottom = D2::splat(-151.0), top = D2::splat(129.0);
  lo = min(max(lo, bottom), top);
  hi = min(max(hi, bottom), top);
  return narrow(exp2_2(lo), exp2_2(hi));
}
}  // namespace detail4

// `dsp::exp2` of four floats.
// audio thread: no lock, no allocation
inline F4 exp2(F4 x) noexcept {
  const F4 r = detail4::exp2_clamped(low_doubles(x), high_doubles(x));
  return select(unordered(x, x), x, r);
}

// `dsp::log2` of four floats.
// audio thread: no lock, no allocation
inline F4 log2(F4 x) noexcept {
  const F4 r = narrow(detail4::log2_2(low_doubles(x)), detail4::log2_2(high_doubles(x)));
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const F4 inf = F4::splat(kInf);
  const F4 inside = (x > F4::zero()) & (x < inf);
  // outside: 0 → −inf, +inf → +inf, below 0 or not a number → not a number
  const F4 edge = select(x == F4::zero(), F4::splat(-kInf),
                                         select(x == inf, inf,
                                                            F4::splat(std::numeric_limits<float>::quiet_NaN())));
  return select(inside, r, edge);
}

// `dsp::pow(b, y)` of four exponents y for one base b > 0, finite and not 1, given as
// log2_b = `dsp::detail::log2_d(b)` (held by the caller: the log is taken once).
// audio thread: no lock, no allocation
inline F4 pow_base(double log2_b, F4 y) noexcept {
  const D2 l = D2::splat(log2_b);
  const F4 r = detail4::exp2_clamped(low_doubles(y) * l,
                                         high_doubles(y) * l);
  return select(unordered(y, y), F4::splat(std::numeric_limits<float>::quiet_NaN()), r);
}

// ---- tan in float precision, four lanes at once, and its one-lane twin ----
// `tan_f32` works mostly in floats where `tan` works in doubles: the argument reduced by π/2 in
// doubles, then tan r = r + r³·P(r²) over [−π/4, π/4] with the polynomial term in floats and the
// sum (and −1/sum in odd quarters) in doubles, so that one rounding to float ends it. It serves
// arguments below 4 in magnitude (the filters' prewarp, π·fc/rate, is at most 0.45π); larger ones,
// infinities and not-a-numbers take `tan`. Accuracy: stated bound 2 ulp over the whole float range
// (the error table tests it, with every 251st float in [−4, 4]).
namespace detail4 {
// The sum r + r³·P(r²) of half the lanes and its quarter (`odd`: −1/sum), finished in doubles.
template <size_t M>
VESK_SIMD_INLINE simd::Doubles<M> tan_f32_finish(simd::Doubles<M> r, simd::Doubles<M> term, simd::Doubles<M> odd) noexcept {
  const simd::Doubles<M> t = r + term;
  const simd::Doubles<M> cot = simd::Doubles<M>::splat(-1.0) / t;
  return select(odd, cot, t);
}
// Lanes of n (whole numbers) that are odd, as masks.
template <size_t M>
VESK_SIMD_INLINE simd::Doubles<M> odd_lanes(simd::Doubles<M> n) noexcept {
  const I4 q = (truncate(n) & I4::splat(1)) == I4::splat(1);
  if constexpr (M == 2)
    return as_doubles(simd::permute<0, 0, 1, 1>(q));
  else
    return as_doubles(simd::widen64(q));
}
// r³·P(r²), the polynomial term of tan r, in floats.
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> tan_f32_term(simd::Floats<N> r) noexcept {
  using F = simd::Floats<N>;
  const F z = r * r;
  F p = F::splat(9.38540185543e-3f);
  p = p * z + F::splat(3.11992232697e-3f);
  p = p * z + F::splat(2.44301354525e-2f);
  p = p * z + F::splat(5.34112807005e-2f);
  p = p * z + F::splat(1.33387994085e-1f);
  p = p * z + F::splat(3.33331568548e-1f);
  return r * z * p;
}
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> tan_f32_near(simd::Floats<N> x) noexcept {
  using F = simd::Floats<N>;
  using D = simd::Doubles<N / 2>;
  const F magic = F::splat(12582912.0f);  // 1.5 · 2^23: adding and taking it off rounds
  const F n = x * F::splat(0.63661975f) + magic - magic;
  // Every lane in the quarter around 0 (|x| below about π/4, the filters' cutoffs up to an eighth of
  // the sample rate): r is x itself, and the sum needs no double: two floats summed in doubles and
  // rounded to float give their float sum (doubles carry more than twice a float's digits, so the
  // second rounding never moves the first), and there is no division.
  if (bits(n != F::zero()) == 0) return x + tan_f32_term(x);
  // r = x − n·π/2 in doubles, π/2 in two pieces (n times the first is exact)
  const D p1 = D::splat(1.57079632673412561417e+00), p2 = D::splat(6.07710050650619224932e-11);
  const D n_lo = low_doubles(n), n_hi = high_doubles(n);
  const D r_lo = low_doubles(x) - n_lo * p1 - n_lo * p2;
  const D r_hi = high_doubles(x) - n_hi * p1 - n_hi * p2;
  const F term = tan_f32_term(narrow(r_lo, r_hi));
  return narrow(tan_f32_finish(r_lo, low_doubles(term), odd_lanes(n_lo)),
                tan_f32_finish(r_hi, high_doubles(term), odd_lanes(n_hi)));
}
}  // namespace detail4

// `dsp::tan_f32` of four or eight floats.
// audio thread: no lock, no allocation
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> tan_f32(simd::Floats<N> x) noexcept;

}  // namespace lanes

// tan x in float precision (see `lanes::tan_f32`), the bits of each lane of `lanes::tan_f32`.
// audio thread: no lock, no allocation
inline float tan_f32(float x) noexcept {
  if (!(x < 4.0f && x > -4.0f)) return tan(x);
  return lanes::detail4::tan_f32_near(F4::splat(x)).first();
}

namespace lanes {

template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> tan_f32(simd::Floats<N> x) noexcept {
  using F = simd::Floats<N>;
  const F ax = andnot(F::splat(-0.0f), x);
  if (bits(ax < F::splat(4.0f)) == F::kAll) return detail4::tan_f32_near(x);
  if constexpr (N == 8) {
    return join(tan_f32(low_half(x)), tan_f32(high_half(x)));
  } else {
    alignas(16) float v[4];
    x.store_aligned(v);
    for (float& e : v) e = dsp::tan_f32(e);
    return F::load_aligned(v);
  }
}
// Four lanes, from the lane type or the native vector.
inline F4 tan_f32(F4 x) noexcept { return tan_f32<4>(x); }

// `dsp::tanh` of four floats.
// audio thread: no lock, no allocation
inline F4 tanh(F4 x) noexcept {
  const F4 ax = andnot(F4::splat(-0.0f), x);
  const F4 inside = (ax >= F4::splat(0x1p-13f)) & (ax < F4::splat(9.1f));
  if (bits(inside) != 0xf) {
    alignas(16) float v[4];
    x.store_aligned(v);
    for (float& e : v) e = dsp::tanh(e);
    return F4::load_aligned(v);
  }
  return low_pairs(detail4::tanh2(low_doubles(x)), detail4::tanh2(high_doubles(x)));
}

// `dsp::tanh_f32` of four floats: tanh x ≈ x·P(x²) / Q(x²) with x held to ±7.9053111, P of
// degree 6 and Q of degree 3, all in floats (the polynomials in Estrin's order, which keeps the
// chain of dependent operations short: the nonlinear ladders run two of them per frame on the one
// chain from sample to sample). P(0) = Q(0) = 1, so tiny and subnormal x come back exactly.
// Accuracy: stated bound 7 ulp and 4e−7 absolute over the whole float range (the error table tests
// it); ±1 past the hold comes out 1 − 3e−7. Not-a-number in gives not-a-number out.
// audio thread: no lock, no allocation
inline F4 tanh_f32(F4 x) noexcept {
  constexpr float kHold = 7.90531110763549805f, kHoldSquared = kHold * kHold;
  // w = x² of x held, as x² held (the square rounds monotonically): one step less before the
  // polynomials; x itself is held beside them. Not-a-number stays.
  const F4 w = min(F4::splat(kHoldSquared), x * x);
  x = max(F4::splat(-kHold), min(F4::splat(kHold), x));
  const F4 w2 = w * w;
  const F4 w4 = w2 * w2;
  auto lin = [w](float a, float b) { return F4::splat(a) * w + F4::splat(b); };
  const F4 p01 = lin(1.302255541e-01f, 1.0f), p23 = lin(1.046750094e-05f, 3.036098788e-03f),
               p45 = lin(4.087417904e-11f, -1.758379220e-08f);
  const F4 p03 = p23 * w2 + p01;
  const F4 p46 = F4::splat(-5.641676837e-14f) * w2 + p45;
  const F4 p = p46 * w4 + p03;
  const F4 q = lin(2.448661253e-04f, 2.422276698e-02f) * w2 + lin(4.635584354e-01f, 1.0f);
  return (x * p) / q;
}

}  // namespace lanes

// ---- log2 in float precision, four lanes at once, and its one-lane twin ----
// `log2_f32` serves positive normal floats (everything else takes `log2`): x = 2^e · m with m in
// [√½, √2), f = m − 1 (exact), log2 x = e + f·(c0 + f·(c1 + f·T(f))) with c0 = 1/ln 2,
// c1 = −1/(2 ln 2) and T, a degree-9 fit of the rest over the range of f (truncation below 1e-9 of
// the result), all in floats. Accuracy: stated bound 2 ulp over the whole float range (the error
// table tests it, and every 509th float from the smallest normal up); measured at most 1.47 ulp,
// the worst where e is 0 and the result is the product alone; powers of two are exact.
namespace lanes::detail4 {
inline constexpr float kLog2TailF32[10] = {
    -0x1.6e76c4p-4f, 0x1.37262ap-3f, -0x1.3a8e7cp-3f, 0x1.462070p-3f, -0x1.6fdfe4p-3f,
    0x1.a61d84p-3f,  -0x1.ec7ab6p-3f, 0x1.2776cep-2f, -0x1.71546cp-2f, 0x1.ec709ep-2f,
};
// e + f·(c0 + f·(c1 + f·tail)) in floats.
inline F4 log2_f32_finish(I4 e, F4 f, F4 tail) noexcept {
  F4 p = F4::splat(static_cast<float>(-0.5 * dsp::detail::kLog2e)) + f * tail;
  p = F4::splat(static_cast<float>(dsp::detail::kLog2e)) + f * p;
  return to_floats(e) + f * p;
}
// Four positive normal floats.
inline F4 log2_f32_normal(F4 x) noexcept {
  const I4 bits = as_ints(x);
  const I4 t = bits - I4::splat(0x3f3504f3);  // √½ rounded down
  const I4 e = simd::sar<23>(t);
  const F4 m = as_floats(bits - (simd::shl<23>(e)));  // [√½, √2)
  const F4 f = m - F4::splat(1.0f);
  F4 p = F4::splat(kLog2TailF32[0]);
  for (int k = 1; k < 10; ++k) p = p * f + F4::splat(kLog2TailF32[k]);
  return log2_f32_finish(e, f, p);
}
}  // namespace lanes::detail4

// log2 x in float precision (see above), the bits of each lane of `lanes::log2_f32`.
// audio thread: no lock, no allocation
inline float log2_f32(float x) noexcept {
  if (!(x >= std::numeric_limits<float>::min() && x <= std::numeric_limits<float>::max())) return log2(x);
  return lanes::detail4::log2_f32_normal(F4::splat(x)).first();
}

namespace lanes {

// `dsp::log2_f32` of four floats.
// audio thread: no lock, no allocation
inline F4 log2_f32(F4 x) noexcept {
  const F4 normal = (x >= F4::splat(std::numeric_limits<float>::min())) & (x <= F4::splat(std::numeric_limits<float>::max()));
  if (bits(normal) == 0xf) return detail4::log2_f32_normal(x);
  alignas(16) float v[4];
  x.store_aligned(v);
  for (float& e : v) e = dsp::log2_f32(e);
  return F4::load_aligned(v);
}

}  // namespace lanes
// tanh x in float precision, the bits of each lane of `lanes::tanh_f32` (see there; stated bound
// 7 ulp and 4e−7 absolute).
// audio thread: no lock, no allocation
inline float tanh_f32(float x) noexcept { return lanes::tanh_f32(F4::set(x, 0.0f, 0.0f, 0.0f)).first(); }

namespace detail {
// ln2^k / k! for k = 1 … 7: the series of (2^f − 1) / f.
inline constexpr float kExp2F32[7] = {0.693147180559945309f, 0.240226506959100712f, 0.0555041086648215800f,
                                      0.00961812910762847716f, 0.00133335581464284434f,
                                      0.000154035303933816099f, 1.52527338040598403e-5f};
}  // namespace detail

namespace lanes {

// 2^x of four or eight floats worked in floats only (the bits of `dsp::exp2_f32`, lane by lane): x held to
// [−151, 129]; n = x rounded to the nearest integer (ties to even) and f = x − n in [−½, ½], both
// exact; 2^f = 1 + f·P(f) with P the series above to degree 6 (its truncation below 6e−9
// relative); then times 2^⌊n/2⌋ and 2^(n − ⌊n/2⌋), each a normal float, so that the result rounds
// once into the subnormals or to infinity where it leaves the normal range. Not-a-number stays.
// audio thread: no lock, no allocation
template <size_t N>
VESK_SIMD_INLINE simd::Floats<N> exp2_f32(simd::Floats<N> x) noexcept {
  using F = simd::Floats<N>;
  using I = simd::Ints<N>;
  const F magic = F::splat(12582912.0f);
  const F v = min(max(x, F::splat(-151.0f)), F::splat(129.0f));
  const F n = v + magic - magic;
  const F f = v - n;
  F p = F::splat(detail::kExp2F32[6]);
  // Unrolled, so that each coefficient is a constant of its own: in a loop, eight lanes inlined into
  // an AVX2 caller load and spread one coefficient per turn.
#pragma GCC unroll 6
  for (int k = 5; k >= 0; --k) p = p * f + F::splat(detail::kExp2F32[k]);
  p = F::splat(1.0f) + f * p;
  const I whole = round(n);  // whole already: exact
  const I half = simd::sar<1>(whole);
  const I bias = I::splat(127);
  const F s1 = as_floats(simd::shl<23>(half + bias));
  const F s2 = as_floats(simd::shl<23>(whole - half + bias));
  const F r = p * s1 * s2;
  return select(unordered(x, x), x, r);
}
// Four lanes, from the lane type or the native vector.
inline F4 exp2_f32(F4 x) noexcept { return exp2_f32<4>(x); }

}  // namespace lanes

// 2^x in float precision (see `lanes::exp2_f32`), the bits of each lane of `lanes::exp2_f32`.
// audio thread: no lock, no allocation
inline float exp2_f32(float x) noexcept { return lanes::exp2_f32(F4::set(x, 0.0f, 0.0f, 0.0f)).first(); }

}  // namespace vesk::dsp
