#pragma once
// The sample memory of the delay kinds: a line of 192,000 frames read with linear interpolation, and
// the allpass-interpolated line of `allpass`. Lines are allocated zeroed at construction and never
// resized, so no time a knob or a cable reaches reallocates. Their memory comes zeroed from the
// system (calloc) rather than filled, and is faulted in where the line is made (the thread that
// builds the plan): left to the first write, every page would cost the audio thread a page fault
// as the write position reaches it, some 190 per line in its first four seconds, each of them
// tens of microseconds where the system is virtualised. Clearing a line costs the same at any
// length: it counts the frames written since, and a frame older than that count reads as silence,
// exactly as in a line never written.
//
// Blocks run four frames at a time where they can: when every frame of a group of four reads at
// least four frames back, no frame of the group reads what the group writes, so the group's reads
// come first (`taps4`, `read4`), then its writes (`write4`), and each lane does the arithmetic of
// the frame-by-frame loop in its order. Where a group cannot (a delay under four frames, a read
// reaching before the last clear, not-a-number), it runs frame by frame.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "sig.hpp"
#include "vesk_node/simd.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes::delay {

using simd::F4;
using simd::I4;

inline constexpr size_t kLineFrames = 192000;

// Whether the comb runs still, undamped blocks eight frames to a register (AVX2): set from the
// processor at start; tests clear it to check the four-frame groups against the same bits.
extern bool comb_lanes_avx2;
// The longest usable delay: the line's length minus 2.
inline constexpr float kMaxDelayFrames = 191998.0f;

// A delay in frames raised to at least `lowest` and lowered to at most the longest usable one; NaN
// stays NaN.
inline float bounded(float frames, float lowest = 1.0f) noexcept {
  if (frames < lowest) frames = lowest;
  if (frames > kMaxDelayFrames) frames = kMaxDelayFrames;
  return frames;
}

// The whole frames of a bounded delay (not NaN): its floor, which truncation gives for values of at
// least 1.
inline size_t whole(float d) noexcept { return static_cast<size_t>(static_cast<int32_t>(d)); }

// True when the n values from x hold the bits of x[0] (an input still over a block).
// audio thread: no lock, no allocation
inline bool holds(const float* x, size_t n) noexcept {
  return n < 2 || std::memcmp(x, x + 1, (n - 1) * sizeof(float)) == 0;
}

// Four-lane forms of the per-frame arithmetic, each lane doing the scalar operations in order.
namespace four {

// `bounded` per lane.
inline F4 bounded(F4 frames, float lowest = 1.0f) noexcept {
  const F4 lo = F4::splat(lowest), hi = F4::splat(kMaxDelayFrames);
  frames = select(frames < lo, lo, frames);
  return select(frames > hi, hi, frames);
}
// `ms_frames` per lane.
inline F4 ms_frames(F4 ms, float sample_rate) noexcept {
  return ms * F4::splat(0.001f) * F4::splat(sample_rate);
}
// a + (b − a)·f per lane.
inline F4 lerp(F4 a, F4 b, F4 f) noexcept { return a + (b - a) * f; }
// Lane 3.
inline float last(F4 v) noexcept { return (simd::mix<3, 3, 7, 7>(v, v)).first(); }
// Bit i set where lane i of a and b hold the same bits.
inline int same_bits(F4 a, F4 b) noexcept {
  const I4 eq = as_ints(a) == as_ints(b);
  return bits(as_floats(eq));
}
// [x, v0, v1, v2]: each lane's predecessor, x before lane 0.
inline F4 after(float x, F4 v) noexcept {
  return simd::mix<4, 1, 2, 3>(as_floats(simd::mix<4, 0, 1, 2>(as_ints(v), I4::zero())), F4::set(x, 0.0f, 0.0f, 0.0f));
}

// The whole frames and fractions of four frames' bounded delays.
struct Reach {
  alignas(16) int32_t n[4];
  F4 f;
  bool same = false;  // one delay for the four (and for the block)
};
// Whether a group's lanes can read as a group at a whole reach of n frames: at least four frames
// back (none reads what the group writes), and less than `fresh` (none reaches before the last
// clear).
inline bool reachable(int32_t n, size_t fresh) noexcept { return n >= 4 && static_cast<size_t>(n) < fresh; }
// The reach of a block whose delay holds d (bounded) on every frame; false when d is not a number
// or out of reach.
inline bool still(float d, size_t fresh, Reach& r) noexcept {
  if (!(d == d) || !reachable(static_cast<int32_t>(d), fresh)) return false;
  const int32_t n = static_cast<int32_t>(d);
  for (int32_t& k : r.n) k = n;
  r.f = F4::splat(d - static_cast<float>(n));
  r.same = true;
  return true;
}
// `d` split as the frame-by-frame read splits it; false when a lane is not a number, under four
// frames, or reaches a frame written before the last clear (`fresh` frames back or more).
inline bool split(F4 d, size_t fresh, Reach& r) noexcept {
  const I4 n = truncate(d);  // not-a-number gives INT32_MIN
  const I4 good = andnot(n < I4::splat(4), I4::splat(static_cast<int32_t>(fresh)) > n);
  if (!all(good)) return false;
  n.store_aligned(r.n);
  r.f = d - to_floats(n);
  r.same = false;
  return true;
}

}  // namespace four

using sig::kPiF;
using sig::kTwoPiF;

// The sweep of the modulated kinds (chorus, flanger, phaser): a phase in [0, 1) that moves by
// rate / sample rate each frame; zero after construction and reset.
struct Sweep {
  double phase = 0;

  // The phase of this frame.
  // audio thread: no lock, no allocation
  float at() const noexcept { return wave::phase_f32(phase); }
  // On to the next frame at `rate_hz`.
  // audio thread: no lock, no allocation
  void advance(float rate_hz, float sample_rate) noexcept {
    phase += static_cast<double>(rate_hz) / sample_rate;
    if (phase >= 1.0) phase -= std::trunc(phase);
  }
};

// Dry and wet mixed: `mix` 0 is dry, 1 wet.
inline float blend(float dry, float wet, float mix) noexcept { return dry + mix * (wet - dry); }

// Milliseconds to frames at a sample rate.
inline float ms_frames(float ms, float sample_rate) noexcept { return ms * 0.001f * sample_rate; }

// kLineFrames floats, zero when made. Copies allocate when constructed (control thread) and only
// copy frames when assigned, so one line can take another's frames on the audio thread.
class LineBuffer {
 public:
  LineBuffer() : p_(static_cast<float*>(std::calloc(kLineFrames, sizeof(float)))) {
    if (!p_) throw std::bad_alloc();
    fault_in();
  }
  LineBuffer(const LineBuffer& other) : LineBuffer() { *this = other; }
  LineBuffer& operator=(const LineBuffer& other) noexcept {
    if (this != &other) std::memcpy(p_, other.p_, kLineFrames * sizeof(float));
    return *this;
  }
  ~LineBuffer() { std::free(p_); }

  float& operator[](size_t i) noexcept { return p_[i]; }
  const float& operator[](size_t i) const noexcept { return p_[i]; }
  // Frame by frame (+0 equals −0, not-a-number nothing), as two lists of floats compare.
  friend bool operator==(const LineBuffer& a, const LineBuffer& b) noexcept {
    return std::equal(a.p_, a.p_ + kLineFrames, b.p_);
  }

 private:
  // Every page of the line made present and writable now, its zeros kept: the kernel's populate
  // advice over the whole pages inside, one store of zero per page where it is refused, and the
  // partial pages at either end stored to (calloc's memory need not start on a page).
  void fault_in() noexcept {
    constexpr size_t kBytes = kLineFrames * sizeof(float);
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto* bytes = reinterpret_cast<char*>(p_);
    const auto start = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t first = (start + page - 1) / page * page, end = (start + kBytes) / page * page;
    bool populated = false;
#ifdef MADV_POPULATE_WRITE
    populated = end > first && madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#endif
    volatile char* v = bytes;
    if (!populated)
      for (size_t at = 0; at < kBytes; at += page) v[at] = 0;
    v[0] = 0;
    v[kBytes - 1] = 0;
  }

  float* p_;
};

struct Line {
  LineBuffer data;
  size_t w = 0;
  size_t fresh = 0;  // frames written since the last clear, at most the line's length

  // The frame written n frames ago (1 ≤ n ≤ the line's length), or silence when it was written
  // before the last clear.
  // audio thread: no lock, no allocation
  float ago(size_t n) const noexcept { return n - 1 < fresh ? data[back(w, n)] : 0.0f; }
  // The frames written n and n + 1 frames ago (1 ≤ n < the line's length).
  // audio thread: no lock, no allocation
  void taps(size_t n, float& a, float& b) const noexcept {
    if (n < fresh) {  // both written since the last clear: the usual case
      const size_t at = back(w, n);
      a = data[at];
      b = data[at == 0 ? kLineFrames - 1 : at - 1];
    } else {
      a = ago(n);
      b = ago(n + 1);
    }
  }
  // The value d frames ago (d ≥ 1, bounded), linearly interpolated, read before this frame's write.
  // audio thread: no lock, no allocation
  float read(float d) const noexcept {
    if (!(d == d)) return std::numeric_limits<float>::quiet_NaN();
    const size_t n = whole(d);
    const float f = d - static_cast<float>(n);
    float a, b;
    taps(n, a, b);
    return a + (b - a) * f;
  }
  // The taps of the next four frames, lane i as `taps` gives them at frame i, each lane at its
  // reach from `four::still` or `four::split`.
  // audio thread: no lock, no allocation
  void taps4(const four::Reach& r, F4& a, F4& b) const noexcept {
    if (r.same) {
      const size_t k = back(w, static_cast<size_t>(r.n[0]));
      if (k != 0 && k + 4 <= kLineFrames) {  // one run: all but four places of the ring
        a = F4::load(&data[k]);
        b = F4::load(&data[k - 1]);
        return;
      }
    }
    gather4(r, a, b);
  }
  // `read` of the next four frames.
  // audio thread: no lock, no allocation
  F4 read4(const four::Reach& r) const noexcept {
    F4 a, b;
    taps4(r, a, b);
    return four::lerp(a, b, r.f);
  }
  // The taps of the next eight frames at one whole reach of n frames (at least eight, so that no
  // frame reads what the eight write), as `taps4` reads a still reach: false, with nothing read,
  // where the eight frames' taps are not one run of the ring.
  // audio thread: no lock, no allocation
  VESK_SIMD_INLINE bool taps8(size_t n, simd::F8& a, simd::F8& b) const noexcept {
    const size_t k = back(w, n);
    if (k == 0 || k + 8 > kLineFrames) return false;
    a = simd::F8::load(&data[k]);
    b = simd::F8::load(&data[k - 1]);
    return true;
  }
  // How many of the next groups of eight frames, at most `most`, read their taps at one whole reach
  // of n frames (at least eight) and write as single runs of the ring, as `taps8` and `write8`
  // take them: those groups read from `tap_at(n)` and write from `write_at()` straight on, and
  // `wrote8` then moves the line past them.
  // audio thread: no lock, no allocation
  size_t runs8(size_t n, size_t most) const noexcept {
    const size_t k = back(w, n);
    if (k == 0) return 0;
    return std::min({most, (kLineFrames - w) / 8, (kLineFrames - k) / 8});
  }
  // audio thread: no lock, no allocation
  const float* tap_at(size_t n) const noexcept { return &data[back(w, n)]; }
  // audio thread: no lock, no allocation
  float* write_at() noexcept { return &data[w]; }
  // audio thread: no lock, no allocation
  void wrote8(size_t groups) noexcept {
    w += groups * 8;
    if (w == kLineFrames) w = 0;
    fresh = std::min(fresh + groups * 8, kLineFrames);
  }
  // Whether eight frames written now end before the ring wraps (`write8` may write them).
  // audio thread: no lock, no allocation
  bool room8() const noexcept { return w + 8 <= kLineFrames; }
  // Eight frames written in order, where `room8`.
  // audio thread: no lock, no allocation
  VESK_SIMD_INLINE void write8(simd::F8 v) noexcept {
    v.store(&data[w]);
    w = w + 8 == kLineFrames ? 0 : w + 8;
    fresh = fresh + 8 < kLineFrames ? fresh + 8 : kLineFrames;
  }
  // audio thread: no lock, no allocation
  void write(float v) noexcept {
    data[w] = v;
    w = w + 1 == kLineFrames ? 0 : w + 1;
    if (fresh < kLineFrames) ++fresh;
  }
  // Four frames written in order.
  // audio thread: no lock, no allocation
  void write4(F4 v) noexcept {
    if (w + 4 > kLineFrames) {
      alignas(16) float e[4];
      v.store_aligned(e);
      for (float x : e) write(x);
      return;
    }
    v.store(&data[w]);
    w = w + 4 == kLineFrames ? 0 : w + 4;
    fresh = fresh + 4 < kLineFrames ? fresh + 4 : kLineFrames;
  }
  // Silence from here on, whatever was written before; constant time.
  // audio thread: no lock, no allocation
  void clear() noexcept { fresh = 0; }

 private:
  // `taps4` frame by frame: each lane at its own place, wrapping where it must.
  [[gnu::noinline]] void gather4(const four::Reach& r, F4& a, F4& b) const noexcept {
    size_t at[4];
    size_t to = w;
    for (size_t i = 0; i < 4; ++i) {
      at[i] = back(to, static_cast<size_t>(r.n[i]));
      to = to + 1 == kLineFrames ? 0 : to + 1;
    }
    auto before = [](size_t k) { return k == 0 ? kLineFrames - 1 : k - 1; };
    a = F4::set(data[at[0]], data[at[1]], data[at[2]], data[at[3]]);
    b = F4::set(data[before(at[0])], data[before(at[1])], data[before(at[2])], data[before(at[3])]);
  }

  // The place n frames before `at` (1 ≤ n ≤ the line's length).
  static size_t back(size_t at, size_t n) noexcept {
    const size_t k = at + kLineFrames - n;
    return k < kLineFrames ? k : k - kLineFrames;
  }
};

namespace four {

// Runs a block of `frames` frames over lines of which `fresh` frames (the fewest of them) were
// written since their last clear: a block whose delay holds `d` on every frame (`d_still`) reads
// at its reach computed once, any other gets each group's delays from `delay4(i)` (frames i to
// i + 3, bounded). Groups within reach run `group(i, reach)`; the others, and the frames after the
// last whole group, run `frame(i)` one by one.
// audio thread: no lock, no allocation
template <typename Delay4, typename Group, typename Frame>
void run(size_t frames, size_t fresh, bool d_still, float d, Delay4 delay4, Group group, Frame frame) noexcept {
  size_t i = 0;
  Reach r;
  if (d_still) {
    if (frames >= 4 && still(d, fresh, r))
      for (; i + 4 <= frames; i += 4) group(i, r);
  } else {
    for (; i + 4 <= frames; i += 4) {
      if (split(delay4(i), fresh, r)) {
        group(i, r);
      } else {
        for (size_t j = i; j < i + 4; ++j) frame(j);
      }
    }
  }
  for (; i < frames; ++i) frame(i);
}

}  // namespace four

// A line read through first-order allpass interpolation, which keeps the magnitude flat at every
// fractional delay.
struct AllpassLine {
  Line line;
  float r = 0;  // interpolator memory

  // The value D frames ago (D ≥ 1.5, bounded); one read per frame updates the memory.
  // audio thread: no lock, no allocation
  float read(float d) noexcept {
    if (!(d == d)) {
      r = std::numeric_limits<float>::quiet_NaN();
      return r;
    }
    const size_t e = whole(d);
    const float f = d - static_cast<float>(e);
    const float eta = (1.0f - f) / (1.0f + f);
    float a, b;
    line.taps(e, a, b);
    r = eta * (a - r) + b;
    return r;
  }
  // audio thread: no lock, no allocation
  void write(float v) noexcept { line.write(v); }
  // audio thread: no lock, no allocation
  void write4(F4 v) noexcept { line.write4(v); }
  // audio thread: no lock, no allocation
  void clear() noexcept {
    line.clear();
    r = 0;
  }
};

// The two lines of a kind that may run a mono voice (see mono.hpp): while every block is mono only
// the left line runs and the right one follows it unkept; the first block that is not gives the
// right line the left one's frames (a copy between lines of one length: no allocation).
template <typename L>
struct LinePair {
  L left, right;
  bool right_follows = true;

  // Whether this block runs the left line alone, given that its inputs allow it.
  // audio thread: no lock, no allocation
  bool mono(bool allowed) noexcept {
    const bool one = right_follows && allowed;
    if (!one && right_follows) {
      right = left;
      right_follows = false;
    }
    return one;
  }
  // audio thread: no lock, no allocation
  void clear() noexcept {
    left.clear();
    right.clear();
    right_follows = true;
  }
};

}  // namespace vesk::nodes::delay
