#include "vesk_link/lock.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dorvek_link/wire.hpp"
#include "vesk_engine/runtime/transport.hpp"

namespace vesk::link {

namespace {

using dorvek::link::round_i64;

// a + b and a - b, held at the ends of the 64-bit range instead of wrapping.
int64_t add_sat(int64_t a, int64_t b) noexcept {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
int64_t sub_sat(int64_t a, int64_t b) noexcept {
  int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The remainder of a division rounded toward zero, made non-negative.
double positive_remainder(double e, double q) noexcept {
  double r = std::fmod(e, q);
  if (r < 0) r += std::abs(q);
  return r;
}

}  // namespace

PhaseLock::PhaseLock(std::shared_ptr<LinkTiming> timing) : timing_(std::move(timing)) {}

int64_t PhaseLock::before_block(Transport& transport, const BlockTiming& block) noexcept {
  constexpr auto relaxed = std::memory_order_relaxed;
  LinkTiming& timing = *timing_;

  // Latencies for display.
  timing.output_latency_us.store(std::max<int64_t>(sub_sat(block.output, block.callback), 0), relaxed);
  const double sr = block.sample_rate > 1.0f ? double(block.sample_rate) : 1.0;  // NaN counts as 1
  const int64_t patch = round_i64(double(block.patch_latency_frames) * 1'000'000.0 / sr);
  timing.patch_latency_us.store(patch, relaxed);

  // The host clock against the stream's clock, smoothed toward the least-delayed callbacks.
  int64_t d = sub_sat(block.now, block.callback);
  if (offset_ && d >= *offset_) d = add_sat(*offset_, sub_sat(d, *offset_) / 1024);
  offset_ = d;

  const auto read = timing.read_timeline(&tries_);
  if (!read) return compensation_;
  const PublishedTimeline& tl = *read;

  if (!tl.valid || !(tl.bpm > 0.0) || !transport.playing()) {
    locked_ = false;
    compensation_ = 0;
    if (transport.rate() != 1.0) transport.set_rate(1.0);
    timing.lock_error_us.store(kNoMicros, relaxed);
    return 0;
  }

  const int64_t c = add_sat(timing.offset_us.load(relaxed), patch);
  compensation_ = c;
  // The session beat due when the buffer's first frame leaves the output, moved on by c.
  const __int128 at = __int128(*offset_) + block.output + c - tl.time_origin;
  const double e_beats = double(at) * tl.bpm / 60'000'000.0 + tl.beat_origin;
  const double q = timing.quantum;
  const double r_nominal = tl.bpm / double(transport.bpm());

  if (!locked_) {
    const double t = transport.bar_start() + positive_remainder(e_beats, q);
    if (std::abs(t - transport.beats()) > 0.000001) transport.set_beats(t);
    phase_ = transport.beats() - e_beats;
    locked_ = true;
    transport.set_rate(r_nominal);
    timing.lock_error_us.store(0, relaxed);
    return c;
  }

  if (std::abs(r_nominal - 1.0) > 0.01) {
    transport.set_rate(1.0);
    return c;
  }
  const double beats = transport.beats();
  const double err = beats - e_beats - phase_;
  const double k = std::round(err / q);  // half away from zero
  const double r = err - k * q;
  phase_ += k * q;
  const double e = 60.0 * r / tl.bpm;  // seconds; positive: the transport is ahead
  timing.lock_error_us.store(round_i64(e * 1'000'000.0), relaxed);
  if (std::abs(e) * 1000.0 > 20.0) {
    transport.set_beats(beats - r);
    transport.set_rate(r_nominal);
  } else {
    const double h = std::max(2.0 * double(block.frames) / sr, 0.05);
    const double g = std::clamp(e / h, -0.01, 0.01);
    transport.set_rate(r_nominal * (1.0 - g));
  }
  return c;
}

}  // namespace vesk::link
