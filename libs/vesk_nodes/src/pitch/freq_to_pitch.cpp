// `freq_to_pitch`: a Map1 holding log2(max(x, 0.01) / 440).
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <limits>

#include "decl.hpp"
#include "vesk_node/dsp_math.hpp"
#include "pitch/specs.hpp"
#include "vesk_nodes/pitch.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::pitch::freq_to_pitch {

// log2 in float precision (within 2 ulp), four frames at a time below.
float formula(float x, float) { return dsp::log2_f32(std::max(x, 0.01f) / 440.0f); }

namespace {

// `formula` of four frames.
__m128 formula4(__m128 x) {
  return dsp::lanes::log2_f32(_mm_div_ps(_mm_max_ps(_mm_set1_ps(0.01f), x), _mm_set1_ps(440.0f)));
}

// The AVX2 forms below do `formula4`'s operations lane by lane (no fused multiply-adds): the same
// bits.

// `formula4` of 8·N frames, the N groups of eight side by side so that their chains of operations
// overlap, where every value is a positive normal float after the floor and the division; false
// (nothing written) otherwise.
template <int N>
__attribute__((target("avx2"), always_inline)) inline bool formula_groups(const float* x, float* y) {
  const __m256 lo = _mm256_set1_ps(std::numeric_limits<float>::min()), hi = _mm256_set1_ps(std::numeric_limits<float>::max());
  __m256 v[N];
  __m256 normal = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  for (int h = 0; h < N; ++h) {
    v[h] = _mm256_div_ps(_mm256_max_ps(_mm256_set1_ps(0.01f), _mm256_loadu_ps(x + 8 * h)), _mm256_set1_ps(440.0f));
    normal = _mm256_and_ps(normal, _mm256_and_ps(_mm256_cmp_ps(v[h], lo, _CMP_GE_OQ), _mm256_cmp_ps(v[h], hi, _CMP_LE_OQ)));
  }
  if (_mm256_movemask_ps(normal) != 0xff) return false;
  __m256i e[N];
  __m256 f[N], p[N];
  using dsp::lanes::detail4::kLog2TailF32;
  for (int h = 0; h < N; ++h) {
    const __m256i bits = _mm256_castps_si256(v[h]);
    e[h] = _mm256_srai_epi32(_mm256_sub_epi32(bits, _mm256_set1_epi32(0x3f3504f3)), 23);
    f[h] = _mm256_sub_ps(_mm256_castsi256_ps(_mm256_sub_epi32(bits, _mm256_slli_epi32(e[h], 23))), _mm256_set1_ps(1.0f));
    p[h] = _mm256_set1_ps(kLog2TailF32[0]);
  }
  for (int k = 1; k < 10; ++k)
    for (int h = 0; h < N; ++h) p[h] = _mm256_add_ps(_mm256_mul_ps(p[h], f[h]), _mm256_set1_ps(kLog2TailF32[k]));
  // e + f·(c0 + f·(c1 + f·tail)), as `dsp::log2_f32` finishes four.
  const __m256 c0 = _mm256_set1_ps(static_cast<float>(dsp::detail::kLog2e)),
               c1 = _mm256_set1_ps(static_cast<float>(-0.5 * dsp::detail::kLog2e));
  for (int h = 0; h < N; ++h) {
    __m256 q = _mm256_add_ps(c1, _mm256_mul_ps(f[h], p[h]));
    q = _mm256_add_ps(c0, _mm256_mul_ps(f[h], q));
    _mm256_storeu_ps(y + 8 * h, _mm256_add_ps(_mm256_cvtepi32_ps(e[h]), _mm256_mul_ps(f[h], q)));
  }
  return true;
}

// `formula4` of eight frames with AVX2; frames outside the positive normal floats after the floor
// and the division take `formula4` itself.
__attribute__((target("avx2"), always_inline)) inline void formula8(const float* x, float* y) {
  if (formula_groups<1>(x, y)) return;
  _mm_storeu_ps(y, formula4(_mm_loadu_ps(x)));
  _mm_storeu_ps(y + 4, formula4(_mm_loadu_ps(x + 4)));
}

// `formula8` over frames [0, n), n a multiple of eight; a group whose arguments all hold the bits
// of the last argument computed takes its result (the same bits). Where two groups in a row move,
// they go side by side.
__attribute__((target("avx2"))) void formula_run8(const float* x, float* y, size_t n, util::Map1::Held& held) {
  __m256i last_x = _mm256_set1_epi32(static_cast<int>(held.x));
  __m256 last_y = _mm256_set1_ps(held.y);
  bool valid = held.valid;
  for (size_t i = 0; i < n;) {
    size_t done = 8;
    if (i + 16 <= n && x[i] != x[i + 7] && x[i + 8] != x[i + 15] && formula_groups<2>(x + i, y + i)) {
      done = 16;
    } else {
      const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
      if (valid && _mm256_movemask_epi8(_mm256_cmpeq_epi32(bits, last_x)) == -1) {
        _mm256_storeu_ps(y + i, last_y);
        i += 8;
        continue;
      }
      formula8(x + i, y + i);
    }
    i += done;
    last_x = _mm256_set1_epi32(static_cast<int>(std::bit_cast<uint32_t>(x[i - 1])));
    last_y = _mm256_set1_ps(y[i - 1]);
    valid = true;
  }
  held = {static_cast<uint32_t>(_mm256_extract_epi32(last_x, 0)), _mm256_cvtss_f32(last_y), valid};
  _mm256_zeroupper();
}

}  // namespace

bool lanes_avx2 = [] {
  __builtin_cpu_init();  // static initialisers may run before the library's own
  return __builtin_cpu_supports("avx2") != 0;
}();

namespace {

using namespace decl;

std::unique_ptr<Node> make_node() {
  return std::make_unique<util::Map1>(&formula, &formula4, lanes_avx2 ? &formula_run8 : nullptr);
}

constexpr std::string_view kWords[] = {"frequency", "pitch", "hz", "v/oct", "convert"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Control, "frequency in Hz (floored at 0.01 Hz before the log)"),
    output("out", Signal::Pitch, "pitch in octaves relative to A4: log2(in/440)"),
};

}  // namespace

const ModuleSpec FREQ_TO_PITCH{
    .id = "freq_to_pitch",
    .description = "Frequency in Hz to pitch in octaves relative to A4.",
    .keywords = kWords,
    .ports = kPorts,
    .params = {},
    .make = &make_node,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Pitch,
};

}  // namespace vesk::nodes::pitch::freq_to_pitch
