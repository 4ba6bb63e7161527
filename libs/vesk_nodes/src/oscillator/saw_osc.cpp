// A free-running band-limited oscillator: a WaveOsc holding its shape.
#include "decl.hpp"
#include "osc_ports.hpp"
#include "oscillator/specs.hpp"
#include "vesk_nodes/wave.hpp"

#include <immintrin.h>

namespace vesk::nodes::wave {

// Held saw runs eight frames to a register: the fixed-point phases, the test for frames near an
// edge, the step table's correction where one is, and 2p − 1 less twice it, each lane doing the
// four-frame path's operations in the same order (`four::fixed::phase_f32`, `blep::near_edges4`,
// `blep::detail::fold4`, `four::saw`), so the bits are the same.

namespace {

#define VESK_AVX2 __attribute__((target("avx2")))

VESK_AVX2 __m256 phase_f32_8(__m256i lo, __m256i hi) noexcept {
  const __m256i mask = _mm256_set1_epi64x(four::fixed::kTurn - 1), one_bits = _mm256_set1_epi64x(0x3FF0000000000000);
  const __m256d one = _mm256_set1_pd(1.0), keep = _mm256_castsi256_pd(_mm256_set1_epi64x(~int64_t{0} << 29));
  const __m256d a = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(lo, mask), one_bits)), one);
  const __m256d b = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(hi, mask), one_bits)), one);
  return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_and_pd(b, keep)), _mm256_cvtpd_ps(_mm256_and_pd(a, keep)));
}

VESK_AVX2 __m256 abs8(__m256 v) noexcept { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }

// `blep::detail::at4` of eight lanes.
VESK_AVX2 __m256 at8(const float* table, __m256 d) noexcept {
  const __m256 x = _mm256_mul_ps(_mm256_set1_ps(32.0f), d);
  const __m256i whole = _mm256_cvttps_epi32(x);
  const __m256 u = _mm256_sub_ps(x, _mm256_cvtepi32_ps(whole));
  __m256i n = _mm256_and_si256(whole, _mm256_cmpgt_epi32(whole, _mm256_set1_epi32(-1)));
  n = _mm256_min_epi32(n, _mm256_set1_epi32(640));
  // Each lane's four points lie side by side: one unaligned load per lane, lanes k and k + 4 in
  // one register, then turned so that register j holds point j of every lane.
  alignas(32) int32_t i[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(i), n);
  const auto pair = [table, &i](int k) VESK_AVX2 {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(table + i[k] + 1)), _mm_loadu_ps(table + i[k + 4] + 1), 1);
  };
  const __m256 r0 = pair(0), r1 = pair(1), r2 = pair(2), r3 = pair(3);
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  const __m256 p0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), p1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 p2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), p3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 two = _mm256_set1_ps(2.0f), three = _mm256_set1_ps(3.0f), half = _mm256_set1_ps(0.5f);
  const __m256 u2 = _mm256_mul_ps(u, u), u3 = _mm256_mul_ps(u2, u);
  const __m256 a = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(two, u3), _mm256_mul_ps(three, u2)), _mm256_set1_ps(1.0f));
  const __m256 b = _mm256_add_ps(_mm256_sub_ps(u3, _mm256_mul_ps(two, u2)), u);
  const __m256 c = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(-2.0f), u3), _mm256_mul_ps(three, u2));
  const __m256 e = _mm256_sub_ps(u3, u2);
  __m256 y = _mm256_mul_ps(a, p1);
  y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_mul_ps(b, _mm256_sub_ps(p2, p0)), half));
  y = _mm256_add_ps(y, _mm256_mul_ps(c, p2));
  return _mm256_add_ps(y, _mm256_mul_ps(_mm256_mul_ps(e, _mm256_sub_ps(p3, p1)), half));
}

// `blep::fold_step4` of eight lanes; where a lane has more than one edge in reach, by the
// four-lane walk on each half.
VESK_AVX2 inline __attribute__((always_inline)) __m256 fold_step8(__m256 phase, __m256 dt) noexcept {
  const __m256 w = abs8(dt);
  const __m256 r = _mm256_mul_ps(_mm256_set1_ps(20.0f), w);
  const __m256 reach = _mm256_and_ps(_mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_GT_OQ),
                                     _mm256_cmp_ps(w, _mm256_set1_ps(0.25f), _CMP_LT_OQ));
  const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(phase, r, _CMP_GT_OQ),
                                      _mm256_cmp_ps(phase, _mm256_sub_ps(_mm256_set1_ps(1.0f), r), _CMP_LT_OQ));
  const __m256 near = _mm256_andnot_ps(inside, reach);
  if (_mm256_movemask_ps(near) == 0) return _mm256_setzero_ps();
  const __m256 counted = _mm256_and_ps(near, _mm256_cmp_ps(abs8(phase), _mm256_set1_ps(2.0f), _CMP_LT_OQ));
  const __m256 lo = _mm256_sub_ps(phase, r), hi = _mm256_add_ps(phase, r);
  const __m256i lo_t = _mm256_cvttps_epi32(lo), hi_t = _mm256_cvttps_epi32(hi);
  const __m256i first =
      _mm256_sub_epi32(lo_t, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(lo_t), lo, _CMP_LT_OQ)));
  const __m256i last =
      _mm256_add_epi32(hi_t, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(hi_t), hi, _CMP_GT_OQ)));
  const __m256i count = _mm256_and_si256(_mm256_sub_epi32(_mm256_add_epi32(last, _mm256_set1_epi32(1)), first),
                                         _mm256_castps_si256(counted));
  const __m256i one = _mm256_set1_epi32(1);
  if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(count, one))) != 0) {
    const __m128 low = blep::fold_step_lanes(_mm256_castps256_ps128(phase), _mm256_castps256_ps128(dt),
                                             _mm256_castps256_ps128(near));
    const __m128 high = blep::fold_step_lanes(_mm256_extractf128_ps(phase, 1), _mm256_extractf128_ps(dt, 1),
                                              _mm256_extractf128_ps(near, 1));
    return _mm256_set_m128(high, low);
  }
  const __m256 active = _mm256_castsi256_ps(_mm256_cmpeq_epi32(count, one));
  if (_mm256_movemask_ps(active) == 0) return _mm256_setzero_ps();
  const __m256 m = _mm256_div_ps(_mm256_sub_ps(phase, _mm256_cvtepi32_ps(first)), w);
  const __m256 s = at8(blep::detail::table().step.data(), abs8(m));
  const __m256 k1 = _mm256_set1_ps(1.0f);
  const __m256 term = _mm256_blendv_ps(_mm256_sub_ps(k1, s), _mm256_sub_ps(s, k1),
                                       _mm256_cmp_ps(m, _mm256_setzero_ps(), _CMP_GE_OQ));
  return _mm256_add_ps(_mm256_setzero_ps(), _mm256_and_ps(term, active));
}

}  // namespace

VESK_AVX2 int64_t saw_held8(int64_t v, int64_t step, float dt, float* left, float* right, size_t n) noexcept {
  const __m256 d = _mm256_set1_ps(dt), two = _mm256_set1_ps(2.0f), one = _mm256_set1_ps(1.0f);
  __m256i lo = _mm256_set_epi64x(v + 3 * step, v + 2 * step, v + step, v);
  __m256i hi = _mm256_set_epi64x(v + 7 * step, v + 6 * step, v + 5 * step, v + 4 * step);
  const __m256i eight = _mm256_set1_epi64x(8 * step);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 p = phase_f32_8(lo, hi);
    const __m256 y = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(two, p), one), _mm256_mul_ps(two, fold_step8(p, d)));
    _mm256_storeu_ps(left + i, y);
    _mm256_storeu_ps(right + i, y);
    lo = _mm256_add_epi64(lo, eight);
    hi = _mm256_add_epi64(hi, eight);
  }
  v += static_cast<int64_t>(i) * step;
  _mm256_zeroupper();  // back to SSE code (unoptimised builds do not clear them on their own)
  if (i == n) return v;
  auto lanes = [](size_t, __m128 p, __m128 dt4) { return four::saw(p, dt4); };
  auto single = [](size_t, float p, float dt1) { return saw(p, dt1); };
  const SlotOut rest{std::span(left + i, n - i), std::span(right + i, n - i)};
  return four::fixed::held(v, step, dt, 0, n - i, rest, lanes, single);
}

// Four increments (each passing `four::fixed::increments`) as multiples of 2^−52
// (`four::fixed::of_increments`).
VESK_AVX2 __m256i steps4(__m128 d) noexcept {
  const __m256d magic = _mm256_set1_pd(0x1.8p52);
  return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(d), _mm256_set1_pd(0x1p52)), magic)),
                          _mm256_castpd_si256(magic));
}

// The sums of x before each lane (0, x0, x0 + x1, x0 + x1 + x2) and of all four in every lane.
VESK_AVX2 void sums4(__m256i x, __m256i& before, __m256i& total) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_blend_epi32(_mm256_permute4x64_epi64(x, _MM_SHUFFLE(2, 1, 0, 0)), zero, 0x03);
  const __m256i upto = _mm256_add_epi64(x, one);  // x0, x0 + x1, x1 + x2, x2 + x3
  const __m256i two = _mm256_blend_epi32(_mm256_permute4x64_epi64(upto, _MM_SHUFFLE(1, 0, 0, 0)), zero, 0x0F);
  const __m256i inclusive = _mm256_add_epi64(upto, two);
  before = _mm256_sub_epi64(inclusive, x);
  total = _mm256_permute4x64_epi64(inclusive, _MM_SHUFFLE(3, 3, 3, 3));
}

VESK_AVX2 int64_t saw_moving8(int64_t v, const float* inc, float* left, float* right, size_t n) noexcept {
  const __m256 two = _mm256_set1_ps(2.0f), one = _mm256_set1_ps(1.0f);
  __m256i c = _mm256_set1_epi64x(v);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 d = _mm256_loadu_ps(inc + i);
    __m256i before_lo, total_lo, before_hi, total_hi;
    sums4(steps4(_mm256_castps256_ps128(d)), before_lo, total_lo);
    sums4(steps4(_mm256_extractf128_ps(d, 1)), before_hi, total_hi);
    const __m256i mid = _mm256_add_epi64(c, total_lo);
    const __m256 p = phase_f32_8(_mm256_add_epi64(c, before_lo), _mm256_add_epi64(mid, before_hi));
    const __m256 y = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(two, p), one), _mm256_mul_ps(two, fold_step8(p, d)));
    _mm256_storeu_ps(left + i, y);
    _mm256_storeu_ps(right + i, y);
    c = _mm256_add_epi64(mid, total_hi);
  }
  v = _mm256_extract_epi64(c, 0);
  _mm256_zeroupper();  // back to SSE code (unoptimised builds do not clear them on their own)
  if (i == n) return v;
  auto lanes = [](size_t, __m128 p, __m128 dt4) { return four::saw(p, dt4); };
  auto single = [](size_t, float p, float dt1) { return saw(p, dt1); };
  const SlotOut rest{std::span(left + i, n - i), std::span(right + i, n - i)};
  return four::fixed::moving(v, inc + i, 0, n - i, rest, lanes, single);
}

bool saw_lanes_avx2 = [] {
  __builtin_cpu_init();  // static initialisers may run before the library's own
  return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace vesk::nodes::wave

namespace vesk::nodes::oscillator::saw_osc {

namespace {

using namespace decl;

std::unique_ptr<Node> make_node() { return std::make_unique<wave::WaveOsc<&wave::saw>>(); }

constexpr std::string_view kKeywords[] = {"oscillator", "saw", "sawtooth", "vco"};
constexpr PortSpec kPorts[] = {
    pitch_port(0),
    fm_port(),
    track_port(1),
    output("out", Signal::Audio, "rising sawtooth, full-scale fundamental at freq; band-limited, so it rings 1.4 dB past the rails at the wrap"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec SAW_OSC = {
    .id = "saw_osc",
    .description = "Free-running band-limited sawtooth oscillator with v/oct pitch and linear FM inputs.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make_node,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Oscillator,
};

}  // namespace vesk::nodes::oscillator::saw_osc
