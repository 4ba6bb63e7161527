// `lfo`: a low-frequency oscillator, free-running, synced to a cabled phase, or locked to the
// transport with a 100 ms glide when play starts away from the transport's phase.

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "decl.hpp"
#include "lfo/specs.hpp"
#include "sig.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_nodes/lfo.hpp"

namespace vesk::nodes::lfo {

using namespace decl;

float lfo_shape(int32_t shape, float p) noexcept {
  switch (shape) {
    case 1:
      return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
    case 2:
      return 2.0f * p - 1.0f;
    case 3:
      return p < 0.5f ? 1.0f : -1.0f;
    default:
      return dsp::sin_turns(p);
  }
}

// How a block runs. The stepped knobs (shape, sync, bipolar) decide the mode; they cut the block
// into runs over which they hold their bits, and each run goes to a loop made for its shape and
// mode, which reads rate and offset frame by frame:
//   free           the phase advances by rate ÷ sample rate; a still rate whose increment is a
//                  whole number of 2^-52 steps advances as a 52-bit integer (the double sums are
//                  exact there, so the bits are the same) and the frames of a run compute in pairs;
//   cabled phase   a pure function of the frame's inputs, four frames at a time;
//   transport      locked with no glide left: the target of each frame, two frames at a time;
//                  stopped: the serial double sum (no trunc while it stays within one wrap);
//                  entering, the lock decision and the glide frames go frame by frame.
// Each loop first writes a run's phases, then its shape over them four frames at a time, straight
// to both channels. Every frame gives the bits of the frame-by-frame algorithm.
namespace {

constexpr float kBelowOne = 0.99999994f;
constexpr size_t kChunk = 64;  // frames of phases computed before their shape

// The next float toward negative infinity (not-a-number and −inf stay).
float next_down(float f) noexcept {
  if (!(f > -std::numeric_limits<float>::infinity())) return f;
  uint32_t u = std::bit_cast<uint32_t>(f);
  if (f > 0.0f) u -= 1;
  else if (f == 0.0f) u = 0x80000001u;
  else u += 1;
  return std::bit_cast<float>(u);
}

// A 64-bit phase as a 32-bit float rounded toward negative infinity, below 1.
float floor_f32(double x) noexcept {
  float f = static_cast<float>(x);
  if (static_cast<double>(f) > x) f = next_down(f);
  return std::min(f, kBelowOne);
}

// `sig::wrap` of a sum that lies in (−1, 2) and is not −0: a compare and at most one exact step.
double wrap_sum(double x) noexcept {
  if (x > -1.0 && x < 2.0 && x != 0.0) return x >= 1.0 ? x - 1.0 : x < 0.0 ? x + 1.0 : x;
  return sig::wrap(x);
}

uint32_t glide_samples(float sample_rate) noexcept {
  const float h = sig::round_half(0.1f * sample_rate);
  if (!(h > 0)) return 0;
  if (h >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(h);
}

int32_t shape_of(float v) noexcept {
  const int64_t s = sig::round_i64(v);
  return s < -2147483648LL ? std::numeric_limits<int32_t>::min()
                           : s > 2147483647LL ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(s);
}

// ---- SSE2 forms of the scalar steps, each lane the scalar bits ----

// std::trunc of two doubles: below 2^52 in magnitude the nearest integer stepped toward zero,
// the sign kept (−0.5 gives −0); larger values, infinities and not-a-number are their own.
__m128d trunc2(__m128d x) noexcept {
  const __m128d sign = _mm_and_pd(x, _mm_set1_pd(-0.0));
  const __m128d ax = _mm_xor_pd(x, sign);
  const __m128d big = _mm_set1_pd(4503599627370496.0);  // 2^52
  __m128d n = _mm_sub_pd(_mm_add_pd(ax, big), big);
  n = _mm_sub_pd(n, _mm_and_pd(_mm_cmpgt_pd(n, ax), _mm_set1_pd(1.0)));
  const __m128d small = _mm_cmplt_pd(ax, big);
  return _mm_or_pd(_mm_or_pd(_mm_and_pd(small, n), _mm_andnot_pd(small, ax)), sign);
}
__m128 trunc4(__m128 x) noexcept {
  const __m128 sign = _mm_and_ps(x, _mm_set1_ps(-0.0f));
  const __m128 ax = _mm_xor_ps(x, sign);
  const __m128 big = _mm_set1_ps(8388608.0f);  // 2^23
  __m128 n = _mm_sub_ps(_mm_add_ps(ax, big), big);
  n = _mm_sub_ps(n, _mm_and_ps(_mm_cmpgt_ps(n, ax), _mm_set1_ps(1.0f)));
  const __m128 small = _mm_cmplt_ps(ax, big);
  return _mm_or_ps(_mm_or_ps(_mm_and_ps(small, n), _mm_andnot_ps(small, ax)), sign);
}
// sig::wrap and sig::wrapf.
__m128d wrap2(__m128d x) noexcept {
  const __m128d r = _mm_sub_pd(x, trunc2(x));
  const __m128d neg = _mm_cmplt_pd(r, _mm_setzero_pd());
  return _mm_or_pd(_mm_and_pd(neg, _mm_add_pd(r, _mm_set1_pd(1.0))), _mm_andnot_pd(neg, r));
}
__m128 wrap4(__m128 x) noexcept {
  const __m128 r = _mm_sub_ps(x, trunc4(x));
  const __m128 neg = _mm_cmplt_ps(r, _mm_setzero_ps());
  return _mm_or_ps(_mm_and_ps(neg, _mm_add_ps(r, _mm_set1_ps(1.0f))), _mm_andnot_ps(neg, r));
}
// floor_f32 of two wrapped phases (in [0, 1) or not-a-number), in the low two lanes.
__m128 floor_f32_2(__m128d x) noexcept {
  const __m128 f = _mm_cvtpd_ps(x);
  const __m128i above = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtps_pd(f), x)), _MM_SHUFFLE(3, 3, 2, 0));
  const __m128 down = _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(f), above));  // above 0 here
  return _mm_min_ps(_mm_set1_ps(kBelowOne), down);
}

// The shapes of four phases: lfo_shape's operations.
template <int W>
__m128 shape4(__m128 p) noexcept {
  if constexpr (W == 1) {
    const __m128 four = _mm_mul_ps(_mm_set1_ps(4.0f), p);
    const __m128 rising = _mm_cmplt_ps(p, _mm_set1_ps(0.5f));
    return _mm_or_ps(_mm_and_ps(rising, _mm_sub_ps(four, _mm_set1_ps(1.0f))),
                     _mm_andnot_ps(rising, _mm_sub_ps(_mm_set1_ps(3.0f), four)));
  } else if constexpr (W == 2) {
    return _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), p), _mm_set1_ps(1.0f));
  } else if constexpr (W == 3) {
    const __m128 high = _mm_cmplt_ps(p, _mm_set1_ps(0.5f));
    return _mm_or_ps(_mm_and_ps(high, _mm_set1_ps(1.0f)), _mm_andnot_ps(high, _mm_set1_ps(-1.0f)));
  } else {
    return dsp::lanes::sin_turns(p);
  }
}

// The frames of a block and the inputs the loops read.
struct Frames {
  const float* phase;  // the cabled phase
  const float* rate;
  const float* offset;
  SlotOut out, phase_out;
};

// Writes a run of phases and their shape, unipolar or not, to both channels from frame `at`.
template <int W>
void emit(const Frames& f, size_t at, const float* p, size_t n, bool unipolar) noexcept {
  float* const ol = f.out.left.data() + at;
  float* const orr = f.out.right.data() + at;
  float* const pl = f.phase_out.left.data() + at;
  float* const pr = f.phase_out.right.data() + at;
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128 ph = _mm_loadu_ps(p + k);
    __m128 v = shape4<W>(ph);
    if (unipolar) v = _mm_mul_ps(_mm_add_ps(v, _mm_set1_ps(1.0f)), _mm_set1_ps(0.5f));
    _mm_storeu_ps(ol + k, v);
    _mm_storeu_ps(orr + k, v);
    _mm_storeu_ps(pl + k, ph);
    _mm_storeu_ps(pr + k, ph);
  }
  for (; k < n; ++k) {
    float v = lfo_shape(W, p[k]);
    if (unipolar) v = (v + 1.0f) * 0.5f;
    ol[k] = orr[k] = v;
    pl[k] = pr[k] = p[k];
  }
}

// One frame's value and phase to both channels.
void emit_one(const Frames& f, size_t i, int32_t w, float p, bool unipolar) noexcept {
  float v = lfo_shape(w, p);
  if (unipolar) v = (v + 1.0f) * 0.5f;
  f.out.left[i] = f.out.right[i] = v;
  f.phase_out.left[i] = f.phase_out.right[i] = p;
}

// The end of the run from `i`: the first frame at which one of `ins` changes its bits.
template <size_t N>
size_t run_end(const float* const (&ins)[N], size_t i, size_t frames) noexcept {
  uint32_t first[N];
  for (size_t k = 0; k < N; ++k) std::memcpy(&first[k], ins[k] + i, sizeof(float));
  size_t j = i + 1;
  for (; j + 4 <= frames; j += 4) {
    int same = 0xffff;
    for (size_t k = 0; k < N; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ins[k] + j));
      same &= _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_set1_epi32(static_cast<int>(first[k]))));
    }
    if (same != 0xffff) break;
  }
  for (; j < frames; ++j)
    for (size_t k = 0; k < N; ++k)
      if (std::memcmp(&first[k], ins[k] + j, sizeof(float)) != 0) return j;
  return j;
}

// Whether a run of one input holds its bits.
bool still(const float* in, size_t i, size_t end) noexcept {
  const float* const ins[1] = {in};
  return run_end(ins, i, end) == end;
}

// Free-running frames [i, end).
template <int W>
void run_free(Lfo::State& s, const Frames& f, size_t i, size_t end, float sample_rate, bool unipolar) noexcept {
  s.synced_last = false;
  alignas(16) float p[kChunk];
  // A still increment of whole 2^-52 steps below 1, from a phase of whole steps: every double sum
  // and wrap is exact, so the phase is the 52-bit integer sum.
  constexpr double kStep = 0x1p52;
  const double inc = static_cast<double>(f.rate[i] / sample_rate);
  const double inc_steps = inc * kStep, phase_steps = s.free_phase * kStep;
  const bool whole = inc > -1.0 && inc < 1.0 && inc_steps == static_cast<double>(static_cast<int64_t>(inc_steps)) &&
                     s.free_phase >= 0.0 && s.free_phase < 1.0 &&
                     phase_steps == static_cast<double>(static_cast<int64_t>(phase_steps)) && still(f.rate, i, end);
  if (whole) {
    constexpr uint64_t kMask = (uint64_t{1} << 52) - 1;
    const uint64_t step = static_cast<uint64_t>(static_cast<int64_t>(inc_steps));
    uint64_t phase = static_cast<uint64_t>(phase_steps);
    const __m128i mask = _mm_set1_epi64x(static_cast<int64_t>(kMask));
    const __m128i exponent = _mm_set1_epi64x(0x4330000000000000LL);  // 2^52 as bits
    const __m128d two52 = _mm_set1_pd(kStep), unit = _mm_set1_pd(0x1p-52);
    while (i < end) {
      const size_t n = std::min(kChunk, end - i);
      __m128i q = _mm_set_epi64x(static_cast<int64_t>((phase + step) & kMask), static_cast<int64_t>(phase));
      const __m128i two_steps = _mm_set1_epi64x(static_cast<int64_t>(2 * step));
      size_t k = 0;
      for (; k + 4 <= n; k += 4) {
        const __m128d a = _mm_mul_pd(_mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(q, exponent)), two52), unit);
        q = _mm_and_si128(_mm_add_epi64(q, two_steps), mask);
        const __m128d b = _mm_mul_pd(_mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(q, exponent)), two52), unit);
        q = _mm_and_si128(_mm_add_epi64(q, two_steps), mask);
        const __m128 off = _mm_loadu_ps(f.offset + i + k);
        const __m128 lo = floor_f32_2(wrap2(_mm_add_pd(_mm_cvtps_pd(off), a)));
        const __m128 hi = floor_f32_2(wrap2(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(off, off)), b)));
        _mm_store_ps(p + k, _mm_movelh_ps(lo, hi));
      }
      phase = (phase + k * step) & kMask;
      for (; k < n; ++k) {
        p[k] = floor_f32(sig::wrap(static_cast<double>(f.offset[i + k]) + static_cast<double>(phase) * 0x1p-52));
        phase = (phase + step) & kMask;
      }
      emit<W>(f, i, p, n, unipolar);
      i += n;
    }
    s.free_phase = static_cast<double>(phase) * 0x1p-52;
    return;
  }
  alignas(16) double at[kChunk];
  while (i < end) {
    const size_t n = std::min(kChunk, end - i);
    double phase = s.free_phase;
    for (size_t k = 0; k < n; ++k) {
      at[k] = phase;
      phase = wrap_sum(phase + static_cast<double>(f.rate[i + k] / sample_rate));
    }
    s.free_phase = phase;
    for (size_t k = 0; k < n; ++k) p[k] = floor_f32(sig::wrap(static_cast<double>(f.offset[i + k]) + at[k]));
    emit<W>(f, i, p, n, unipolar);
    i += n;
  }
}

// Frames [i, end) synced to a cabled phase.
template <int W>
void run_cabled(Lfo::State& s, const Frames& f, size_t i, size_t end, float beats_per_bar, bool unipolar) noexcept {
  s.synced_last = false;
  alignas(16) float p[kChunk];
  const __m128 bpb = _mm_set1_ps(beats_per_bar);
  while (i < end) {
    const size_t n = std::min(kChunk, end - i);
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
      const __m128 base = wrap4(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(f.phase + i + k), bpb), _mm_loadu_ps(f.rate + i + k)));
      _mm_store_ps(p + k, wrap4(_mm_add_ps(base, _mm_loadu_ps(f.offset + i + k))));
    }
    for (; k < n; ++k)
      p[k] = sig::wrapf(sig::wrapf(f.phase[i + k] * beats_per_bar * f.rate[i + k]) + f.offset[i + k]);
    emit<W>(f, i, p, n, unipolar);
    i += n;
  }
}

// Transport-synced frames [i, end) while locked with no glide left: each frame's phase is its
// target, wrap((beat + i·b)·rate) as a float.
template <int W>
void run_locked(Lfo::State& s, const Frames& f, size_t i, size_t end, double beat, double b, bool unipolar) noexcept {
  alignas(16) float p[kChunk];
  float t = 0;
  while (i < end) {
    const size_t n = std::min(kChunk, end - i);
    size_t k = 0;
    const __m128d beat2 = _mm_set1_pd(beat), b2 = _mm_set1_pd(b);
    for (; k + 4 <= n; k += 4) {
      const double first = static_cast<double>(i + k);
      const __m128d ia = _mm_set_pd(first + 1.0, first), ib = _mm_set_pd(first + 3.0, first + 2.0);
      const __m128 r = _mm_loadu_ps(f.rate + i + k);
      const __m128d xa = _mm_mul_pd(_mm_add_pd(beat2, _mm_mul_pd(ia, b2)), _mm_cvtps_pd(r));
      const __m128d xb = _mm_mul_pd(_mm_add_pd(beat2, _mm_mul_pd(ib, b2)), _mm_cvtps_pd(_mm_movehl_ps(r, r)));
      const __m128 target = _mm_movelh_ps(_mm_cvtpd_ps(wrap2(xa)), _mm_cvtpd_ps(wrap2(xb)));
      _mm_store_ps(p + k, wrap4(_mm_add_ps(target, _mm_loadu_ps(f.offset + i + k))));
      t = _mm_cvtss_f32(_mm_shuffle_ps(target, target, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    for (; k < n; ++k) {
      t = static_cast<float>(sig::wrap((beat + static_cast<double>(i + k) * b) * static_cast<double>(f.rate[i + k])));
      p[k] = sig::wrapf(t + f.offset[i + k]);
    }
    emit<W>(f, i, p, n, unipolar);
    i += n;
  }
  s.synced_phase = static_cast<double>(t);
}

// Transport-synced frames [i, end) with the transport stopped: the phase runs on at the tempo.
template <int W>
void run_stopped(Lfo::State& s, const Frames& f, size_t i, size_t end, double b, bool unipolar) noexcept {
  s.locked = false;
  alignas(16) float p[kChunk];
  double phase = s.synced_phase;
  while (i < end) {
    const size_t n = std::min(kChunk, end - i);
    for (size_t k = 0; k < n; ++k) {
      phase = wrap_sum(phase + static_cast<double>(f.rate[i + k]) * b);
      p[k] = static_cast<float>(phase);
    }
    size_t k = 0;
    for (; k + 4 <= n; k += 4) _mm_store_ps(p + k, wrap4(_mm_add_ps(_mm_load_ps(p + k), _mm_loadu_ps(f.offset + i + k))));
    for (; k < n; ++k) p[k] = sig::wrapf(p[k] + f.offset[i + k]);
    emit<W>(f, i, p, n, unipolar);
    i += n;
  }
  s.synced_phase = phase;
}

// One transport-synced frame by the whole rule: entering sync, the lock decision when play
// starts, and the glide.
float synced_frame(Lfo::State& s, const Frames& f, size_t i, int32_t w, double beat, double b, bool playing,
                   uint32_t h) noexcept {
  const float off = f.offset[i];
  const double r = static_cast<double>(f.rate[i]);
  const double t = static_cast<double>(static_cast<float>(sig::wrap((beat + static_cast<double>(i) * b) * r)));
  auto gliding = [&] {
    s.synced_phase = sig::wrap(t + s.lock_error * static_cast<double>(s.glide_remaining) /
                                       static_cast<double>(s.glide_length));
    s.glide_remaining -= 1;
  };
  if (!s.synced_last) {
    s.synced_phase = t;
    s.locked = playing;
  } else {
    const double d = r * b;
    if (!playing) {
      s.synced_phase = sig::wrap(s.synced_phase + d);
      s.locked = false;
    } else if (s.locked) {
      if (s.glide_remaining == 0) s.synced_phase = t;
      else gliding();
    } else {
      const double next = sig::wrap(s.synced_phase + d);
      const float pn = static_cast<float>(next), pc = static_cast<float>(s.synced_phase), pt = static_cast<float>(t);
      const float step = std::fabs(lfo_shape(w, sig::wrapf(pn + off)) - lfo_shape(w, sig::wrapf(pc + off)));
      const float jump = std::fabs(lfo_shape(w, sig::wrapf(pt + off)) - lfo_shape(w, sig::wrapf(pn + off)));
      if (h == 0 || step >= jump) {
        if (s.glide_remaining == 0) s.synced_phase = t;
        else gliding();
      } else {
        s.lock_error = sig::wrap(next - t + 0.5) - 0.5;
        s.glide_length = h;
        s.glide_remaining = h;
        gliding();
      }
      s.locked = true;
    }
  }
  s.synced_last = true;
  return sig::wrapf(static_cast<float>(s.synced_phase) + off);
}

// A run of frames [i, end) over which shape, sync and bipolar hold.
template <int W>
void run(Lfo::State& s, const Frames& f, size_t i, size_t end, bool synced, bool unipolar, bool cabled,
         const BlockContext& ctx, double b, uint32_t h) noexcept {
  if (!synced) return run_free<W>(s, f, i, end, ctx.sample_rate, unipolar);
  if (cabled) return run_cabled<W>(s, f, i, end, ctx.beats_per_bar, unipolar);
  for (; i < end; ++i) {
    if (s.synced_last && !ctx.playing) return run_stopped<W>(s, f, i, end, b, unipolar);
    if (s.synced_last && s.locked && s.glide_remaining == 0) return run_locked<W>(s, f, i, end, ctx.beat, b, unipolar);
    emit_one(f, i, W, synced_frame(s, f, i, W, ctx.beat, b, ctx.playing, h), unipolar);
  }
}

}  // namespace

void Lfo::process(NodeIo& io, const BlockContext& ctx) noexcept {
  const SlotIn phase_in = io.input(kInPhase), shape = io.input(kInShape), rate = io.input(kInRate),
               sync = io.input(kInSync), offset = io.input(kInOffset), bipolar = io.input(kInBipolar);
  const Frames f{phase_in.left.data(), rate.left.data(), offset.left.data(), io.output(0), io.output(1)};
  const bool cabled = io.fed(0);
  const uint32_t h = glide_samples(ctx.sample_rate);
  const double b = static_cast<double>(ctx.tempo) / 60.0 / static_cast<double>(ctx.sample_rate);
  const float* const modes[] = {shape.left.data(), sync.left.data(), bipolar.left.data()};

  for (size_t i = 0; i < io.frames;) {
    const size_t end = run_end(modes, i, io.frames);
    const int32_t w = shape_of(shape.left[i]);
    const bool synced = !(sync.left[i] < 0.5f), unipolar = bipolar.left[i] < 0.5f;
    switch (w) {
      case 1: run<1>(s_, f, i, end, synced, unipolar, cabled, ctx, b, h); break;
      case 2: run<2>(s_, f, i, end, synced, unipolar, cabled, ctx, b, h); break;
      case 3: run<3>(s_, f, i, end, synced, unipolar, cabled, ctx, b, h); break;
      default: run<0>(s_, f, i, end, synced, unipolar, cabled, ctx, b, h); break;
    }
    i = end;
  }
}

void Lfo::reset() noexcept { s_ = State{}; }

void Lfo::adopt_structure(Node& previous) noexcept {
  if (previous.type_id() != type_id()) return;
  s_ = static_cast<Lfo&>(previous).s_;
}

namespace lfo {
namespace {

std::unique_ptr<Node> make_lfo() { return std::make_unique<Lfo>(); }

constexpr std::string_view kShapeLabels[] = {"sine", "triangle", "saw", "square"};
constexpr std::string_view kSyncLabels[] = {"free", "synced"};
constexpr std::string_view kBipolarLabels[] = {"uni", "bi"};

constexpr KnobSpec kShape = stepped("shape", 0, 0, 0, 3, 33, kShapeLabels);
constexpr KnobSpec kRate = [] {
  KnobSpec k = knob("rate", 1, 2, 0.01f, 100, Taper::Log, 3, Unit::Hz);
  k.sync = KnobSync{0.01f, 100, 2, Unit::PerBeat};
  return k;
}();
constexpr KnobSpec kSync = with_modulation(stepped("sync", 2, 0, 0, 1, 33, kSyncLabels), Modulation::Structural);
constexpr KnobSpec kOffset = knob("offset", 3, 0, 0, 1, Taper::Linear, 23);
constexpr KnobSpec kBipolar = stepped("bipolar", 4, 1, 0, 1, 32, kBipolarLabels);

constexpr std::string_view kWords[] = {"lfo", "modulation", "vibrato", "tremolo", "sync"};
constexpr PortSpec kPorts[] = {
    [] {
      PortSpec p = input("phase", Signal::Phase, "0..1 phase ramp (synced mode reads this or grid phase)");
      p.switches_mode = true;
      return p;
    }(),
    knob_input("shape", Signal::Control, kShape, "shape knob: 0 sine, 1 triangle, 2 saw, 3 square (rounded)"),
    knob_input("rate", Signal::Control, kRate, "rate knob: Hz free-running, a division of the beat synced"),
    knob_input("sync", Signal::Control, kSync, "sync knob: 1 = tempo-synced rate"),
    knob_input("offset", Signal::Control, kOffset, "phase-offset knob in cycles — cables modulate around it"),
    knob_input("bipolar", Signal::Control, kBipolar, "range knob: 1 bipolar ±1, 0 unipolar 0..1"),
    output("out", Signal::Control, "LFO signal: ±1 bipolar or 0..1 unipolar"),
    output("phase", Signal::Phase, "the LFO's 0..1 phase ramp, offset applied — for Ø mappers"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace lfo

const ModuleSpec lfo::LFO{
    .id = "lfo",
    .description = "Low-frequency oscillator: sine/triangle/saw/square, free or tempo-synced, uni- or bipolar.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_lfo,
    .primary_in = std::nullopt,
    .primary_out = "out",
    .width = 4,
    .height = 2,
    .category = Category::Lfo,
};

}  // namespace vesk::nodes::lfo
