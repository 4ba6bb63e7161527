// A free-running band-limited oscillator: a WaveOsc holding its shape.
#include "decl.hpp"
#include "osc_ports.hpp"
#include "oscillator/specs.hpp"
#include "vesk_nodes/wave.hpp"

#include <algorithm>

#include <immintrin.h>

namespace vesk::nodes::wave {

// Sines of several oscillators at once, one per lane (`WaveOsc<&sine>::process_voices`): the
// phase recurrence of the oscillators side by side (its add and wrap are serial within one
// oscillator), the phases of one frame turned to floats and their sines in one call. Each lane
// does its oscillator's own operations in the same order, so every oscillator gets the bits its
// `process` gives. Eight at a time with AVX2 where the processor has it (the same operations,
// wider registers: the same bits), else four with SSE2; oscillators left over run one by one.

namespace {

using Sine = WaveOsc<&sine>;

// `wrap` of phases in [0, 1] moved by less than a turn, so inside (−1, 2): the one-lane form's
// cases as arithmetic (a phase is never −0, so adding or taking 0 changes nothing).
__m128d wrap2(__m128d v) noexcept {
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d above = _mm_and_pd(_mm_cmpge_pd(v, one), one);
  const __m128d below = _mm_and_pd(_mm_cmplt_pd(v, _mm_setzero_pd()), one);
  return _mm_add_pd(_mm_sub_pd(v, above), below);
}

// Whether every increment of four frames (`d`, one register per oscillator) is below a turn and
// every phase lies in [0, 1], so that the frames can run through the arithmetic wrap (the phases
// then stay in [0, 1]). Not-a-number fails.
bool steady(const __m128* d, size_t count, const double* phases) noexcept {
  const __m128 abs = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f);
  __m128 small = _mm_cmplt_ps(_mm_andnot_ps(abs, d[0]), one);
  for (size_t k = 1; k < count; ++k) small = _mm_and_ps(small, _mm_cmplt_ps(_mm_andnot_ps(abs, d[k]), one));
  bool inside = true;
  for (size_t k = 0; k < count; ++k) inside = inside && phases[k] >= 0.0 && phases[k] <= 1.0;
  return _mm_movemask_ps(small) == 0xf && inside;
}

// `phase_f32` of four phases (two registers of two).
__m128 phase_f32_4(__m128d lo, __m128d hi) noexcept {
  const __m128 p_lo = _mm_cvtpd_ps(lo), p_hi = _mm_cvtpd_ps(hi);
  const __m128 up = _mm_shuffle_ps(_mm_castpd_ps(_mm_cmpgt_pd(_mm_cvtps_pd(p_lo), lo)),
                                   _mm_castpd_ps(_mm_cmpgt_pd(_mm_cvtps_pd(p_hi), hi)), _MM_SHUFFLE(2, 0, 2, 0));
  const __m128i bits = _mm_add_epi32(_mm_castps_si128(_mm_movelh_ps(p_lo, p_hi)), _mm_castps_si128(up));
  return _mm_min_ps(_mm_castsi128_ps(bits), _mm_set1_ps(0.99999994f));
}

// The buffers and phases of a group of oscillators.
template <size_t kCount>
struct Group {
  const float* freq[kCount];
  const float* fm[kCount];
  float* left[kCount];
  float* right[kCount];
  alignas(32) double phase[kCount];

  Group(Node* const* nodes, NodeIo* ios) noexcept {
    for (size_t k = 0; k < kCount; ++k) {
      freq[k] = ios[k].input(0).left.data();
      fm[k] = ios[k].input(1).left.data();
      const auto out = ios[k].output(0);
      left[k] = out.left.data();
      right[k] = out.right.data();
      phase[k] = static_cast<Sine*>(nodes[k])->phase();
    }
  }
  // Four frames' increments from frame i, one register per oscillator.
  void increments(size_t i, __m128 rate, __m128* d) const noexcept {
    for (size_t k = 0; k < kCount; ++k)
      d[k] = _mm_div_ps(_mm_add_ps(_mm_loadu_ps(freq[k] + i), _mm_loadu_ps(fm[k] + i)), rate);
  }
  // Frames i … frames − 1 one oscillator at a time (`process`'s operations), then the phases back.
  void finish(size_t i, size_t frames, float sr, Node* const* nodes) noexcept {
    for (size_t k = 0; k < kCount; ++k) {
      double p = phase[k];
      for (size_t f = i; f < frames; ++f) {
        const float y = dsp::sin_turns_f32(phase_f32(p));
        left[k][f] = y;
        right[k][f] = y;
        p = wrap(p + static_cast<double>((freq[k][f] + fm[k][f]) / sr));
      }
      static_cast<Sine*>(nodes[k])->phase() = p;
    }
  }
  // Four frames of four oscillators from `first`, one register per frame, stored per oscillator.
  void store(size_t first, size_t i, __m128 y0, __m128 y1, __m128 y2, __m128 y3) noexcept {
    _MM_TRANSPOSE4_PS(y0, y1, y2, y3);
    const __m128 y[4] = {y0, y1, y2, y3};
    for (size_t k = 0; k < 4; ++k) {
      _mm_storeu_ps(left[first + k] + i, y[k]);
      _mm_storeu_ps(right[first + k] + i, y[k]);
    }
  }
};

void sines4(Node* const* nodes, NodeIo* ios, float sr) noexcept {
  Group<4> g(nodes, ios);
  const size_t frames = ios[0].frames;
  const __m128 rate = _mm_set1_ps(sr);
  size_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    __m128 d[4];
    g.increments(i, rate, d);
    if (!steady(d, 4, g.phase)) break;  // the rest of the block one oscillator at a time
    _MM_TRANSPOSE4_PS(d[0], d[1], d[2], d[3]);
    __m128d lo = _mm_load_pd(g.phase), hi = _mm_load_pd(g.phase + 2);
    __m128 y[4];
    for (int j = 0; j < 4; ++j) {
      y[j] = dsp::lanes::sin_turns_f32(phase_f32_4(lo, hi));
      lo = wrap2(_mm_add_pd(lo, _mm_cvtps_pd(d[j])));
      hi = wrap2(_mm_add_pd(hi, _mm_cvtps_pd(_mm_movehl_ps(d[j], d[j]))));
    }
    _mm_store_pd(g.phase, lo);
    _mm_store_pd(g.phase + 2, hi);
    g.store(0, i, y[0], y[1], y[2], y[3]);
  }
  g.finish(i, frames, sr, nodes);
}

#define VESK_AVX2 __attribute__((target("avx2")))

// `dsp::sin_turns_f32` of eight floats: its operations lane by lane.
VESK_AVX2 __m256 sin_turns_f32_8(__m256 p) noexcept {
  using dsp::detail::kCosF32;
  using dsp::detail::kSinF32;
  const __m256 magic = _mm256_set1_ps(12582912.0f);
  const __m256 small = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), p), _mm256_set1_ps(4194304.0f), _CMP_LT_OQ);
  const __m256 t = _mm256_sub_ps(p, _mm256_blendv_ps(p, _mm256_sub_ps(_mm256_add_ps(p, magic), magic), small));
  const __m256 q = _mm256_mul_ps(_mm256_set1_ps(4.0f), t);
  const __m256 n = _mm256_sub_ps(_mm256_add_ps(q, magic), magic);
  const __m256 r = _mm256_sub_ps(q, n);
  const __m256 u = _mm256_mul_ps(r, r);
  __m256 s = _mm256_set1_ps(kSinF32[3]);
  s = _mm256_add_ps(_mm256_mul_ps(s, u), _mm256_set1_ps(kSinF32[2]));
  s = _mm256_add_ps(_mm256_mul_ps(s, u), _mm256_set1_ps(kSinF32[1]));
  s = _mm256_add_ps(_mm256_mul_ps(s, u), _mm256_set1_ps(kSinF32[0]));
  s = _mm256_mul_ps(r, s);
  __m256 c = _mm256_set1_ps(kCosF32[3]);
  c = _mm256_add_ps(_mm256_mul_ps(c, u), _mm256_set1_ps(kCosF32[2]));
  c = _mm256_add_ps(_mm256_mul_ps(c, u), _mm256_set1_ps(kCosF32[1]));
  c = _mm256_add_ps(_mm256_mul_ps(c, u), _mm256_set1_ps(kCosF32[0]));
  c = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(u, c));
  // The quadrant from n's integer (not-a-number converts to INT_MIN, quadrant 0); bit 0 into the
  // sign bit selects the cosine, bit 1 into it negates.
  const __m256i quadrant = _mm256_cvttps_epi32(n);
  const __m256 odd = _mm256_castsi256_ps(_mm256_slli_epi32(quadrant, 31));
  const __m256 sign = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(quadrant, _mm256_set1_epi32(2)), 30));
  return _mm256_xor_ps(_mm256_blendv_ps(s, c, odd), sign);
}

VESK_AVX2 __m256d wrap4(__m256d v) noexcept {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d above = _mm256_and_pd(_mm256_cmp_pd(v, one, _CMP_GE_OQ), one);
  const __m256d below = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_LT_OQ), one);
  return _mm256_add_pd(_mm256_sub_pd(v, above), below);
}

// `phase_f32` of four phases, before its clamp below 1.
VESK_AVX2 __m128 phase_f32_of4(__m256d ph) noexcept {
  const __m128 p = _mm256_cvtpd_ps(ph);
  const __m256 up = _mm256_castpd_ps(_mm256_cmp_pd(_mm256_cvtps_pd(p), ph, _CMP_GT_OQ));
  const __m128 up32 = _mm_shuffle_ps(_mm256_castps256_ps128(up), _mm256_extractf128_ps(up, 1), _MM_SHUFFLE(2, 0, 2, 0));
  return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(p), _mm_castps_si128(up32)));
}

VESK_AVX2 void sines8(Node* const* nodes, NodeIo* ios, float sr) noexcept {
  Group<8> g(nodes, ios);
  const size_t frames = ios[0].frames;
  const __m128 rate = _mm_set1_ps(sr);
  const __m256 top = _mm256_set1_ps(0.99999994f);
  size_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    __m128 d[8];
    g.increments(i, rate, d);
    if (!steady(d, 8, g.phase)) break;  // the rest of the block one oscillator at a time
    _MM_TRANSPOSE4_PS(d[0], d[1], d[2], d[3]);
    _MM_TRANSPOSE4_PS(d[4], d[5], d[6], d[7]);
    __m256d a = _mm256_load_pd(g.phase), b = _mm256_load_pd(g.phase + 4);
    __m256 y[4];
    for (int j = 0; j < 4; ++j) {
      y[j] = sin_turns_f32_8(_mm256_min_ps(_mm256_set_m128(phase_f32_of4(b), phase_f32_of4(a)), top));
      a = wrap4(_mm256_add_pd(a, _mm256_cvtps_pd(d[j])));
      b = wrap4(_mm256_add_pd(b, _mm256_cvtps_pd(d[j + 4])));
    }
    _mm256_store_pd(g.phase, a);
    _mm256_store_pd(g.phase + 4, b);
    g.store(0, i, _mm256_castps256_ps128(y[0]), _mm256_castps256_ps128(y[1]), _mm256_castps256_ps128(y[2]),
            _mm256_castps256_ps128(y[3]));
    g.store(4, i, _mm256_extractf128_ps(y[0], 1), _mm256_extractf128_ps(y[1], 1), _mm256_extractf128_ps(y[2], 1),
            _mm256_extractf128_ps(y[3], 1));
  }
  g.finish(i, frames, sr, nodes);
}

bool equal_frames(std::span<NodeIo> ios) noexcept {
  for (const NodeIo& io : ios)
    if (io.frames != ios[0].frames) return false;
  return true;
}

}  // namespace

bool sine_lanes_avx2 = [] {
  __builtin_cpu_init();  // static initialisers may run before the library's own
  return __builtin_cpu_supports("avx2") != 0;
}();

void sine_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
  const size_t count = std::min(voices.size(), ios.size());
  size_t v = 0;
  if (sine_lanes_avx2)
    for (; v + 8 <= count && equal_frames(ios.subspan(v, 8)); v += 8) sines8(&voices[v], &ios[v], ctx.sample_rate);
  for (; v + 4 <= count && equal_frames(ios.subspan(v, 4)); v += 4) sines4(&voices[v], &ios[v], ctx.sample_rate);
  for (; v < count; ++v) voices[v]->process(ios[v], ctx);
}

}  // namespace vesk::nodes::wave

namespace vesk::nodes::oscillator::sine_osc {

namespace {

using namespace decl;

std::unique_ptr<Node> make_node() { return std::make_unique<wave::WaveOsc<&wave::sine>>(); }

constexpr std::string_view kKeywords[] = {"oscillator", "sine", "vco", "tone"};
constexpr PortSpec kPorts[] = {
    pitch_port(0),
    fm_port(),
    track_port(1),
    output("out", Signal::Audio, "sine wave, full scale at freq"),
};

}  // namespace

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec SINE_OSC = {
    .id = "sine_osc",
    .description = "Free-running sine oscillator with v/oct pitch and linear FM inputs.",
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

}  // namespace vesk::nodes::oscillator::sine_osc
