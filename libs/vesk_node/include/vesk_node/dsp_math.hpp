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

#include <emmintrin.h>

namespace vesk::dsp {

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
inline __m128d nearest(__m128d v) noexcept {
  const __m128d magic = _mm_set1_pd(6755399441055744.0);
  return _mm_sub_pd(_mm_add_pd(v, magic), magic);
}
inline __m128d poly(__m128d p, __m128d x, double c) noexcept {
  return _mm_add_pd(_mm_mul_pd(p, x), _mm_set1_pd(c));
}
// tan of two doubles converted from floats below 2^20 in magnitude: `dsp::tan`'s operations.
inline __m128 tan2(__m128d xd) noexcept {
  const __m128d y0 = _mm_mul_pd(xd, _mm_set1_pd(0x28BE60p-24));
  __m128d t = _mm_add_pd(_mm_sub_pd(y0, nearest(y0)),
                         _mm_add_pd(_mm_mul_pd(xd, _mm_set1_pd(0xDB9391p-48)),
                                    _mm_mul_pd(xd, _mm_set1_pd(0x054A7Fp-72))));
  t = _mm_sub_pd(t, nearest(t));
  const __m128d q = _mm_mul_pd(_mm_set1_pd(4.0), t);
  const __m128d n = nearest(q);
  const __m128d th = _mm_mul_pd(_mm_sub_pd(q, n), _mm_set1_pd(dsp::detail::kHalfPi));
  const __m128d t2 = _mm_mul_pd(th, th);
  __m128d ps = _mm_set1_pd(1.0 / 362880.0);
  ps = poly(ps, t2, -1.0 / 5040.0);
  ps = poly(ps, t2, 1.0 / 120.0);
  ps = poly(ps, t2, -1.0 / 6.0);
  const __m128d sn = _mm_add_pd(th, _mm_mul_pd(_mm_mul_pd(th, t2), ps));
  __m128d pc = _mm_set1_pd(-1.0 / 3628800.0);
  pc = poly(pc, t2, 1.0 / 40320.0);
  pc = poly(pc, t2, -1.0 / 720.0);
  pc = poly(pc, t2, 1.0 / 24.0);
  pc = poly(pc, t2, -0.5);
  const __m128d cs = _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(t2, pc));
  // n odd: n − 2·nearest(n/2) is ±1.
  const __m128d half = _mm_mul_pd(n, _mm_set1_pd(0.5));
  const __m128d odd = _mm_cmpneq_pd(_mm_sub_pd(n, _mm_mul_pd(_mm_set1_pd(2.0), nearest(half))), _mm_setzero_pd());
  const __m128d neg_c = _mm_xor_pd(cs, _mm_set1_pd(-0.0));
  const __m128d num = _mm_or_pd(_mm_and_pd(odd, neg_c), _mm_andnot_pd(odd, sn));
  const __m128d den = _mm_or_pd(_mm_and_pd(odd, sn), _mm_andnot_pd(odd, cs));
  return _mm_cvtpd_ps(_mm_div_pd(num, den));
}
// Lanes whose integral double n has `bit` set in n's two's-complement integer form.
inline __m128d bit_set(__m128d n, int bit) noexcept {
  __m128i q = _mm_and_si128(_mm_cvttpd_epi32(n), _mm_set1_epi32(bit));
  q = _mm_cmpeq_epi32(q, _mm_set1_epi32(bit));
  return _mm_castsi128_pd(_mm_shuffle_epi32(q, _MM_SHUFFLE(1, 1, 0, 0)));
}
inline __m128d select(__m128d mask, __m128d a, __m128d b) noexcept {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
inline __m128d sin_q(__m128d th, __m128d t2) noexcept {
  __m128d p = _mm_set1_pd(1.0 / 362880.0);
  p = poly(p, t2, -1.0 / 5040.0);
  p = poly(p, t2, 1.0 / 120.0);
  p = poly(p, t2, -1.0 / 6.0);
  return _mm_add_pd(th, _mm_mul_pd(_mm_mul_pd(th, t2), p));
}
inline __m128d cos_q(__m128d t2) noexcept {
  __m128d p = _mm_set1_pd(-1.0 / 3628800.0);
  p = poly(p, t2, 1.0 / 40320.0);
  p = poly(p, t2, -1.0 / 720.0);
  p = poly(p, t2, 1.0 / 24.0);
  p = poly(p, t2, -0.5);
  return _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(t2, p));
}
// sin(2πt) of two doubles t in [−0.75, 0.75] turns: `dsp::detail::sin_turns_d`.
inline __m128 sin_reduced2(__m128d t) noexcept {
  const __m128d q = _mm_mul_pd(_mm_set1_pd(4.0), t);
  const __m128d n = nearest(q);
  const __m128d th = _mm_mul_pd(_mm_sub_pd(q, n), _mm_set1_pd(dsp::detail::kHalfPi));
  const __m128d t2 = _mm_mul_pd(th, th);
  const __m128d s = select(bit_set(n, 1), cos_q(t2), sin_q(th, t2));
  return _mm_cvtpd_ps(_mm_xor_pd(s, _mm_and_pd(bit_set(n, 2), _mm_set1_pd(-0.0))));
}
// sin(2πp) of two doubles converted from floats below 2^22 in magnitude: `dsp::sin_turns`.
inline __m128 sin_turns2(__m128d pd) noexcept { return sin_reduced2(_mm_sub_pd(pd, nearest(pd))); }
// cos(2πp) of the same: `dsp::cos_turns`.
inline __m128 cos_turns2(__m128d pd) noexcept {
  return sin_reduced2(_mm_add_pd(_mm_sub_pd(pd, nearest(pd)), _mm_set1_pd(0.25)));
}

// tanh of two doubles converted from floats with 2^−13 ≤ |x| < 9.1: `dsp::tanh`'s operations.
inline __m128 tanh2(__m128d xd) noexcept {
  const __m128d sign = _mm_and_pd(xd, _mm_set1_pd(-0.0));
  const __m128d ax = _mm_xor_pd(xd, sign);
  const __m128d y = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(2.0), ax), _mm_set1_pd(dsp::detail::kLog2e));
  const __m128d n = nearest(_mm_mul_pd(y, _mm_set1_pd(32.0)));
  alignas(16) int32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_cvttpd_epi32(n));
  const __m128d scale = _mm_setr_pd(dsp::detail::kExp2Table[i[0] & 31] * dsp::detail::pow2i(i[0] >> 5),
                                    dsp::detail::kExp2Table[i[1] & 31] * dsp::detail::pow2i(i[1] >> 5));
  const __m128d g = _mm_mul_pd(_mm_sub_pd(y, _mm_mul_pd(n, _mm_set1_pd(0.03125))), _mm_set1_pd(dsp::detail::kLn2));
  __m128d p = _mm_set1_pd(1.0 / 120.0);
  p = poly(p, g, 1.0 / 24.0);
  p = poly(p, g, 1.0 / 6.0);
  p = poly(p, g, 0.5);
  p = poly(p, g, 1.0);
  const __m128d m = _mm_mul_pd(p, g);
  const __m128d em1 = _mm_add_pd(_mm_mul_pd(scale, m), _mm_sub_pd(scale, _mm_set1_pd(1.0)));
  const __m128d t = _mm_div_pd(em1, _mm_add_pd(em1, _mm_set1_pd(2.0)));
  return _mm_cvtpd_ps(_mm_xor_pd(t, sign));
}

// Four lanes of a one-lane function `one`: through `two` (two lanes in doubles) when every lane's
// magnitude is below `below`, else lane by lane.
template <float (*one)(float), __m128 (*two)(__m128d)>
inline __m128 four(__m128 x, float below) noexcept {
  const __m128 ax = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  if (_mm_movemask_ps(_mm_cmplt_ps(ax, _mm_set1_ps(below))) != 0xf) {
    alignas(16) float v[4];
    _mm_store_ps(v, x);
    for (float& e : v) e = one(e);
    return _mm_load_ps(v);
  }
  return _mm_movelh_ps(two(_mm_cvtps_pd(x)), two(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
}

}  // namespace detail4

// `dsp::sin_turns` of four floats.
// audio thread: no lock, no allocation
inline __m128 sin_turns(__m128 p) noexcept {
  return detail4::four<dsp::sin_turns, detail4::sin_turns2>(p, 4194304.0f);
}

// `dsp::cos_turns` of four floats.
// audio thread: no lock, no allocation
inline __m128 cos_turns(__m128 p) noexcept {
  return detail4::four<dsp::cos_turns, detail4::cos_turns2>(p, 4194304.0f);
}

namespace detail4 {
// The float sine and cosine series of r in [−½, ½] quarter turns, four lanes: s ≈ sin(πr/2),
// c ≈ cos(πr/2), with `dsp::sin_turns_f32`'s operations.
// audio thread: no lock, no allocation
inline void sin_cos_quarter(__m128 r, __m128& s, __m128& c) noexcept {
  using dsp::detail::kCosF32;
  using dsp::detail::kSinF32;
  const auto poly = [](__m128 acc, __m128 u, float k) { return _mm_add_ps(_mm_mul_ps(acc, u), _mm_set1_ps(k)); };
  const __m128 u = _mm_mul_ps(r, r);
  s = _mm_set1_ps(kSinF32[3]);
  s = poly(s, u, kSinF32[2]);
  s = poly(s, u, kSinF32[1]);
  s = poly(s, u, kSinF32[0]);
  s = _mm_mul_ps(r, s);
  c = _mm_set1_ps(kCosF32[3]);
  c = poly(c, u, kCosF32[2]);
  c = poly(c, u, kCosF32[1]);
  c = poly(c, u, kCosF32[0]);
  c = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(u, c));
}
}  // namespace detail4

// `dsp::sin_turns_f32` of four floats: the same float operations lane by lane, no fallback.
// audio thread: no lock, no allocation
inline __m128 sin_turns_f32(__m128 p) noexcept {
  const __m128 magic = _mm_set1_ps(12582912.0f);
  const auto nearest = [magic](__m128 v) { return _mm_sub_ps(_mm_add_ps(v, magic), magic); };
  const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), p);
  const __m128 small = _mm_cmplt_ps(a, _mm_set1_ps(4194304.0f));
  const __m128 t = _mm_sub_ps(p, _mm_or_ps(_mm_and_ps(small, nearest(p)), _mm_andnot_ps(small, p)));
  const __m128 q = _mm_mul_ps(_mm_set1_ps(4.0f), t);
  const __m128 n = nearest(q);
  const __m128 r = _mm_sub_ps(q, n);
  __m128 s, c;
  detail4::sin_cos_quarter(r, s, c);
  // The quadrant from n's integer (a not-a-number converts to INT_MIN, quadrant 0).
  const __m128i quadrant = _mm_cvttps_epi32(n);
  const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
  const __m128 sign = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(2)), 30));
  return _mm_xor_ps(_mm_or_ps(_mm_and_ps(odd, c), _mm_andnot_ps(odd, s)), sign);
}

// `dsp::tan` of four floats.
// audio thread: no lock, no allocation
inline __m128 tan(__m128 x) noexcept { return detail4::four<dsp::tan, detail4::tan2>(x, 1048576.0f); }

// ---- exp2, log2 and powers of a fixed base, four lanes at once, each lane the one-lane bits ----
namespace detail4 {
// `dsp::detail::exp2_d` of two doubles in [−151, 129]: the table step and the series, same operations.
inline __m128d exp2_2(__m128d x) noexcept {
  const __m128d n = nearest(_mm_mul_pd(x, _mm_set1_pd(32.0)));
  const __m128i i = _mm_cvtpd_epi32(n);  // whole already: exact
  const __m128i k = _mm_and_si128(i, _mm_set1_epi32(31));
  const __m128i j = _mm_add_epi32(_mm_srai_epi32(i, 5), _mm_set1_epi32(1023));  // positive in range
  const __m128d pow2 = _mm_castsi128_pd(_mm_slli_epi64(_mm_unpacklo_epi32(j, _mm_setzero_si128()), 52));
  const __m128d table = _mm_setr_pd(dsp::detail::kExp2Table[_mm_cvtsi128_si32(k)],
                                    dsp::detail::kExp2Table[_mm_cvtsi128_si32(_mm_srli_si128(k, 4))]);
  const __m128d scale = _mm_mul_pd(table, pow2);
  const __m128d g = _mm_mul_pd(_mm_sub_pd(x, _mm_mul_pd(n, _mm_set1_pd(0.03125))), _mm_set1_pd(dsp::detail::kLn2));
  __m128d p = _mm_set1_pd(1.0 / 120.0);
  p = poly(p, g, 1.0 / 24.0);
  p = poly(p, g, 1.0 / 6.0);
  p = poly(p, g, 0.5);
  p = poly(p, g, 1.0);
  return _mm_add_pd(scale, _mm_mul_pd(scale, _mm_mul_pd(p, g)));
}
// `dsp::detail::log2_d` of two positive finite doubles, same operations.
inline __m128d log2_2(__m128d v) noexcept {
  const __m128i bits = _mm_castpd_si128(v);
  const __m128i biased = _mm_srli_epi64(bits, 52);  // the sign bit is 0
  __m128d e = _mm_sub_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(biased, _MM_SHUFFLE(2, 0, 2, 0))), _mm_set1_pd(1023.0));
  __m128d m = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi64x(0x000fffffffffffffLL)),
                                            _mm_set1_epi64x(0x3ff0000000000000LL)));
  const __m128d high = _mm_cmpgt_pd(m, _mm_set1_pd(1.4142135623730951));
  m = select(high, _mm_mul_pd(m, _mm_set1_pd(0.5)), m);
  e = select(high, _mm_add_pd(e, _mm_set1_pd(1.0)), e);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d s = _mm_div_pd(_mm_sub_pd(m, one), _mm_add_pd(m, one));
  const __m128d s2 = _mm_mul_pd(s, s);
  __m128d p = _mm_set1_pd(1.0 / 15.0);
  p = poly(p, s2, 1.0 / 13.0);
  p = poly(p, s2, 1.0 / 11.0);
  p = poly(p, s2, 1.0 / 9.0);
  p = poly(p, s2, 1.0 / 7.0);
  p = poly(p, s2, 1.0 / 5.0);
  p = poly(p, s2, 1.0 / 3.0);
  p = poly(p, s2, 1.0);
  return _mm_add_pd(e, _mm_mul_pd(_mm_mul_pd(s, p), _mm_set1_pd(2.0 * dsp::detail::kLog2e)));
}
// 2^z of four doubles in two registers, clamped to [−151, 129] first, as floats.
inline __m128 exp2_clamped(__m128d lo, __m128d hi) noexcept {
  const __m128d bottom = _mm_set1_pd(-151.0), top = _mm_set1_pd(129.0);
  lo = _mm_min_pd(_mm_max_pd(lo, bottom), top);
  hi = _mm_min_pd(_mm_max_pd(hi, bottom), top);
  return _mm_movelh_ps(_mm_cvtpd_ps(exp2_2(lo)), _mm_cvtpd_ps(exp2_2(hi)));
}
// Lanes of `a` where `mask` is set, else of `b`.
inline __m128 select_ps(__m128 mask, __m128 a, __m128 b) noexcept {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
}  // namespace detail4

// `dsp::exp2` of four floats.
// audio thread: no lock, no allocation
inline __m128 exp2(__m128 x) noexcept {
  const __m128 r = detail4::exp2_clamped(_mm_cvtps_pd(x), _mm_cvtps_pd(_mm_movehl_ps(x, x)));
  return detail4::select_ps(_mm_cmpunord_ps(x, x), x, r);
}

// `dsp::log2` of four floats.
// audio thread: no lock, no allocation
inline __m128 log2(__m128 x) noexcept {
  const __m128 r = _mm_movelh_ps(_mm_cvtpd_ps(detail4::log2_2(_mm_cvtps_pd(x))),
                                 _mm_cvtpd_ps(detail4::log2_2(_mm_cvtps_pd(_mm_movehl_ps(x, x)))));
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const __m128 inf = _mm_set1_ps(kInf);
  const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(x, _mm_setzero_ps()), _mm_cmplt_ps(x, inf));
  // outside: 0 → −inf, +inf → +inf, below 0 or not a number → not a number
  const __m128 edge = detail4::select_ps(_mm_cmpeq_ps(x, _mm_setzero_ps()), _mm_set1_ps(-kInf),
                                         detail4::select_ps(_mm_cmpeq_ps(x, inf), inf,
                                                            _mm_set1_ps(std::numeric_limits<float>::quiet_NaN())));
  return detail4::select_ps(inside, r, edge);
}

// `dsp::pow(b, y)` of four exponents y for one base b > 0, finite and not 1, given as
// log2_b = `dsp::detail::log2_d(b)` (held by the caller: the log is taken once).
// audio thread: no lock, no allocation
inline __m128 pow_base(double log2_b, __m128 y) noexcept {
  const __m128d l = _mm_set1_pd(log2_b);
  const __m128 r = detail4::exp2_clamped(_mm_mul_pd(_mm_cvtps_pd(y), l),
                                         _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(y, y)), l));
  return detail4::select_ps(_mm_cmpunord_ps(y, y), _mm_set1_ps(std::numeric_limits<float>::quiet_NaN()), r);
}

// ---- tan in float precision, four lanes at once, and its one-lane twin ----
// `tan_f32` works mostly in floats where `tan` works in doubles: the argument reduced by π/2 in
// doubles, then tan r = r + r³·P(r²) over [−π/4, π/4] with the polynomial term in floats and the
// sum (and −1/sum in odd quarters) in doubles, so that one rounding to float ends it. It serves
// arguments below 4 in magnitude (the filters' prewarp, π·fc/rate, is at most 0.45π); larger ones,
// infinities and not-a-numbers take `tan`. Accuracy: stated bound 2 ulp over the whole float range
// (the error table tests it, with every 251st float in [−4, 4]).
namespace detail4 {
// Two lanes of the sum r + r³·P(r²) and its quarter, finished in doubles.
inline __m128 tan_f32_finish(__m128d r, __m128 term, __m128d odd) noexcept {
  const __m128d t = _mm_add_pd(r, _mm_cvtps_pd(term));
  const __m128d cot = _mm_div_pd(_mm_set1_pd(-1.0), t);
  return _mm_cvtpd_ps(select(odd, cot, t));
}
// r³·P(r²), the polynomial term of tan r, in floats.
inline __m128 tan_f32_term(__m128 r) noexcept {
  const __m128 z = _mm_mul_ps(r, r);
  __m128 p = _mm_set1_ps(9.38540185543e-3f);
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(3.11992232697e-3f));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(2.44301354525e-2f));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(5.34112807005e-2f));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.33387994085e-1f));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(3.33331568548e-1f));
  return _mm_mul_ps(_mm_mul_ps(r, z), p);
}
inline __m128 tan_f32_near(__m128 x) noexcept {
  const __m128 magic = _mm_set1_ps(12582912.0f);  // 1.5 · 2^23: adding and taking it off rounds
  const __m128 n = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(0.63661975f)), magic), magic);
  // Every lane in the quarter around 0 (|x| below about π/4, the filters' cutoffs up to an eighth of
  // the sample rate): r is x itself, and the sum needs no double: two floats summed in doubles and
  // rounded to float give their float sum (doubles carry more than twice a float's digits, so the
  // second rounding never moves the first), and there is no division.
  if (_mm_movemask_ps(_mm_cmpneq_ps(n, _mm_setzero_ps())) == 0) return _mm_add_ps(x, tan_f32_term(x));
  // r = x − n·π/2 in doubles, π/2 in two pieces (n times the first is exact)
  const __m128d p1 = _mm_set1_pd(1.57079632673412561417e+00), p2 = _mm_set1_pd(6.07710050650619224932e-11);
  const __m128d n_lo = _mm_cvtps_pd(n), n_hi = _mm_cvtps_pd(_mm_movehl_ps(n, n));
  const __m128d r_lo = _mm_sub_pd(_mm_sub_pd(_mm_cvtps_pd(x), _mm_mul_pd(n_lo, p1)), _mm_mul_pd(n_lo, p2));
  const __m128d r_hi = _mm_sub_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), _mm_mul_pd(n_hi, p1)),
                                  _mm_mul_pd(n_hi, p2));
  const __m128 term = tan_f32_term(_mm_movelh_ps(_mm_cvtpd_ps(r_lo), _mm_cvtpd_ps(r_hi)));
  return _mm_movelh_ps(tan_f32_finish(r_lo, term, bit_set(n_lo, 1)),
                       tan_f32_finish(r_hi, _mm_movehl_ps(term, term), bit_set(n_hi, 1)));
}
}  // namespace detail4

// `dsp::tan_f32` of four floats.
// audio thread: no lock, no allocation
inline __m128 tan_f32(__m128 x) noexcept;

}  // namespace lanes

// tan x in float precision (see `lanes::tan_f32`), the bits of each lane of `lanes::tan_f32`.
// audio thread: no lock, no allocation
inline float tan_f32(float x) noexcept {
  if (!(x < 4.0f && x > -4.0f)) return tan(x);
  return _mm_cvtss_f32(lanes::detail4::tan_f32_near(_mm_set1_ps(x)));
}

namespace lanes {

inline __m128 tan_f32(__m128 x) noexcept {
  const __m128 ax = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  if (_mm_movemask_ps(_mm_cmplt_ps(ax, _mm_set1_ps(4.0f))) == 0xf) return detail4::tan_f32_near(x);
  alignas(16) float v[4];
  _mm_store_ps(v, x);
  for (float& e : v) e = dsp::tan_f32(e);
  return _mm_load_ps(v);
}

// `dsp::tanh` of four floats.
// audio thread: no lock, no allocation
inline __m128 tanh(__m128 x) noexcept {
  const __m128 ax = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  const __m128 inside = _mm_and_ps(_mm_cmpge_ps(ax, _mm_set1_ps(0x1p-13f)), _mm_cmplt_ps(ax, _mm_set1_ps(9.1f)));
  if (_mm_movemask_ps(inside) != 0xf) {
    alignas(16) float v[4];
    _mm_store_ps(v, x);
    for (float& e : v) e = dsp::tanh(e);
    return _mm_load_ps(v);
  }
  return _mm_movelh_ps(detail4::tanh2(_mm_cvtps_pd(x)), detail4::tanh2(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
}

// `dsp::tanh_f32` of four floats: tanh x ≈ x·P(x²) / Q(x²) with x held to ±7.9053111, P of
// degree 6 and Q of degree 3, all in floats (the polynomials in Estrin's order, which keeps the
// chain of dependent operations short: the nonlinear ladders run two of them per frame on the one
// chain from sample to sample). P(0) = Q(0) = 1, so tiny and subnormal x come back exactly.
// Accuracy: stated bound 7 ulp and 4e−7 absolute over the whole float range (the error table tests
// it); ±1 past the hold comes out 1 − 3e−7. Not-a-number in gives not-a-number out.
// audio thread: no lock, no allocation
inline __m128 tanh_f32(__m128 x) noexcept {
  constexpr float kHold = 7.90531110763549805f, kHoldSquared = kHold * kHold;
  // w = x² of x held, as x² held (the square rounds monotonically): one step less before the
  // polynomials; x itself is held beside them. Not-a-number stays.
  const __m128 w = _mm_min_ps(_mm_set1_ps(kHoldSquared), _mm_mul_ps(x, x));
  x = _mm_max_ps(_mm_set1_ps(-kHold), _mm_min_ps(_mm_set1_ps(kHold), x));
  const __m128 w2 = _mm_mul_ps(w, w);
  const __m128 w4 = _mm_mul_ps(w2, w2);
  auto lin = [w](float a, float b) { return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(a), w), _mm_set1_ps(b)); };
  const __m128 p01 = lin(1.302255541e-01f, 1.0f), p23 = lin(1.046750094e-05f, 3.036098788e-03f),
               p45 = lin(4.087417904e-11f, -1.758379220e-08f);
  const __m128 p03 = _mm_add_ps(_mm_mul_ps(p23, w2), p01);
  const __m128 p46 = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-5.641676837e-14f), w2), p45);
  const __m128 p = _mm_add_ps(_mm_mul_ps(p46, w4), p03);
  const __m128 q = _mm_add_ps(_mm_mul_ps(lin(2.448661253e-04f, 2.422276698e-02f), w2), lin(4.635584354e-01f, 1.0f));
  return _mm_div_ps(_mm_mul_ps(x, p), q);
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
inline __m128 log2_f32_finish(__m128i e, __m128 f, __m128 tail) noexcept {
  __m128 p = _mm_add_ps(_mm_set1_ps(static_cast<float>(-0.5 * dsp::detail::kLog2e)), _mm_mul_ps(f, tail));
  p = _mm_add_ps(_mm_set1_ps(static_cast<float>(dsp::detail::kLog2e)), _mm_mul_ps(f, p));
  return _mm_add_ps(_mm_cvtepi32_ps(e), _mm_mul_ps(f, p));
}
// Four positive normal floats.
inline __m128 log2_f32_normal(__m128 x) noexcept {
  const __m128i bits = _mm_castps_si128(x);
  const __m128i t = _mm_sub_epi32(bits, _mm_set1_epi32(0x3f3504f3));  // √½ rounded down
  const __m128i e = _mm_srai_epi32(t, 23);
  const __m128 m = _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_slli_epi32(e, 23)));  // [√½, √2)
  const __m128 f = _mm_sub_ps(m, _mm_set1_ps(1.0f));
  __m128 p = _mm_set1_ps(kLog2TailF32[0]);
  for (int k = 1; k < 10; ++k) p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(kLog2TailF32[k]));
  return log2_f32_finish(e, f, p);
}
}  // namespace lanes::detail4

// log2 x in float precision (see above), the bits of each lane of `lanes::log2_f32`.
// audio thread: no lock, no allocation
inline float log2_f32(float x) noexcept {
  if (!(x >= std::numeric_limits<float>::min() && x <= std::numeric_limits<float>::max())) return log2(x);
  return _mm_cvtss_f32(lanes::detail4::log2_f32_normal(_mm_set1_ps(x)));
}

namespace lanes {

// `dsp::log2_f32` of four floats.
// audio thread: no lock, no allocation
inline __m128 log2_f32(__m128 x) noexcept {
  const __m128 normal = _mm_and_ps(_mm_cmpge_ps(x, _mm_set1_ps(std::numeric_limits<float>::min())),
                                   _mm_cmple_ps(x, _mm_set1_ps(std::numeric_limits<float>::max())));
  if (_mm_movemask_ps(normal) == 0xf) return detail4::log2_f32_normal(x);
  alignas(16) float v[4];
  _mm_store_ps(v, x);
  for (float& e : v) e = dsp::log2_f32(e);
  return _mm_load_ps(v);
}

}  // namespace lanes
// tanh x in float precision, the bits of each lane of `lanes::tanh_f32` (see there; stated bound
// 7 ulp and 4e−7 absolute).
// audio thread: no lock, no allocation
inline float tanh_f32(float x) noexcept { return _mm_cvtss_f32(lanes::tanh_f32(_mm_set_ss(x))); }

namespace detail {
// ln2^k / k! for k = 1 … 7: the series of (2^f − 1) / f.
inline constexpr float kExp2F32[7] = {0.693147180559945309f, 0.240226506959100712f, 0.0555041086648215800f,
                                      0.00961812910762847716f, 0.00133335581464284434f,
                                      0.000154035303933816099f, 1.52527338040598403e-5f};
}  // namespace detail

namespace lanes {

// 2^x of four floats worked in floats only (the bits of `dsp::exp2_f32`, lane by lane): x held to
// [−151, 129]; n = x rounded to the nearest integer (ties to even) and f = x − n in [−½, ½], both
// exact; 2^f = 1 + f·P(f) with P the series above to degree 6 (its truncation below 6e−9
// relative); then times 2^⌊n/2⌋ and 2^(n − ⌊n/2⌋), each a normal float, so that the result rounds
// once into the subnormals or to infinity where it leaves the normal range. Not-a-number stays.
// audio thread: no lock, no allocation
inline __m128 exp2_f32(__m128 x) noexcept {
  const __m128 magic = _mm_set1_ps(12582912.0f);
  const __m128 v = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-151.0f)), _mm_set1_ps(129.0f));
  const __m128 n = _mm_sub_ps(_mm_add_ps(v, magic), magic);
  const __m128 f = _mm_sub_ps(v, n);
  __m128 p = _mm_set1_ps(detail::kExp2F32[6]);
  for (int k = 5; k >= 0; --k) p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(detail::kExp2F32[k]));
  p = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(f, p));
  const __m128i whole = _mm_cvtps_epi32(n);  // whole already: exact
  const __m128i half = _mm_srai_epi32(whole, 1);
  const __m128i bias = _mm_set1_epi32(127);
  const __m128 s1 = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(half, bias), 23));
  const __m128 s2 = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(_mm_sub_epi32(whole, half), bias), 23));
  const __m128 r = _mm_mul_ps(_mm_mul_ps(p, s1), s2);
  return detail4::select_ps(_mm_cmpunord_ps(x, x), x, r);
}

}  // namespace lanes

// 2^x in float precision (see `lanes::exp2_f32`), the bits of each lane of `lanes::exp2_f32`.
// audio thread: no lock, no allocation
inline float exp2_f32(float x) noexcept { return _mm_cvtss_f32(lanes::exp2_f32(_mm_set_ss(x))); }

}  // namespace vesk::dsp
