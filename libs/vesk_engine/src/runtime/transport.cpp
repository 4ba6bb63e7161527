/*
 * Keeps the musical position, tempo, signature and loop in atomics. The position comes either from
 * outside, as beats or as a full bar position, or from advancing by rendered frames; both ways
 * keep the current bar and its start in step with the beats. Each position set from outside is
 * also classified as forward, loop wrap or jump back, and that mark stays until the next advance.
 */
#include "vesk_engine/runtime/transport.hpp"

#include <cmath>
#include <limits>

namespace vesk {

namespace {

// Slack for rounding: in a 4-beat bar, beat 3.9999999 already counts as the start of the next bar.
constexpr double kTolerance = 0.000001;

// floor(x) as a bar index: saturated to the 64-bit range, 0 for NaN.
int64_t to_bar(double bars) {
  // Converting NaN or an out-of-range double to an integer is undefined, so these tests must
  // precede the cast.
  if (std::isnan(bars)) return 0;
  if (bars >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (bars <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(bars);
}

bool valid_signature(uint16_t numerator, uint16_t denominator) {
  if (numerator == 0 || denominator == 0) return false;
  return TimeSignature{numerator, denominator}.bar_beats() >= 0.015625f;
}

}  // namespace

float Transport::tempo() const noexcept {
  return static_cast<float>(static_cast<double>(bpm()) * rate());
}

TimeSignature Transport::time_signature() const noexcept {
  // Both halves share one atomic word, so a reader never pairs an old numerator with a new
  // denominator.
  const uint32_t packed = time_signature_.load(kOrder);
  return {static_cast<uint16_t>(packed >> 16), static_cast<uint16_t>(packed & 0xFFFF)};
}

float Transport::bar_beats() const noexcept { return time_signature().bar_beats(); }

Transport::Position Transport::position() const noexcept {
  // The tolerance can put the bar start slightly past the beats, hence the floor at 0. Beats are
  // quarter notes and the result is in signature units: 1.5 beats into a 6/8 bar gives 3.
  const double into = std::fmax(beats() - bar_start(), 0.0);
  return {bar(), static_cast<double>(time_signature().denominator) * into * 0.25};
}

std::optional<Transport::LoopRange> Transport::loop_range() const noexcept {
  if (!looping_.load(kOrder)) return std::nullopt;
  return LoopRange{loop_start_.load(kOrder), loop_end_.load(kOrder)};
}

void Transport::set_playing(bool playing) noexcept { playing_.store(playing, kOrder); }

void Transport::set_bpm(float bpm) noexcept {
  if (std::isinf(bpm) && bpm > 0) return;
  // NaN fails the comparison and is stored as 1, as is any slower tempo.
  bpm_.store(bpm > 1.0f ? bpm : 1.0f, kOrder);
}

void Transport::set_rate(double rate) noexcept {
  rate_.store(std::isfinite(rate) ? std::fmin(std::fmax(rate, 0.98), 1.02) : 1.0, kOrder);
}

bool Transport::set_time_signature(uint16_t numerator, uint16_t denominator) noexcept {
  if (!valid_signature(numerator, denominator)) return false;
  time_signature_.store(pack(numerator, denominator), kOrder);
  return true;
}

bool Transport::set_time_signature_from_host(uint16_t numerator, uint16_t denominator) noexcept {
  if (!set_time_signature(numerator, denominator)) return false;
  host_signature_.store(true, kOrder);
  return true;
}

void Transport::set_bar_beats(float beats) noexcept {
  const TimeSignature sig = TimeSignature::from_bar_beats(beats);
  time_signature_.store(pack(sig.numerator, sig.denominator), kOrder);
}

Transport::Move Transport::classify(double to) const noexcept {
  // Compares against the stored beats, so it has to run before they are overwritten.
  const double from = beats();
  if (to >= from - kTolerance) return Move::Forward;
  if (looping_.load(kOrder)) {
    const double start = loop_start_.load(kOrder);
    const double end = loop_end_.load(kOrder);
    const double last = last_advance();
    // A wrap must leave from within one step of the loop's end and arrive within one step of its
    // start. With a loop from 0 to 16 and a last step of 0.02, going from 15.99 to 0.01 is a wrap,
    // but from 8 to 0 is a jump back.
    const bool at_end = std::fabs(from - end) <= kTolerance + last;
    const bool at_start = to >= start - kTolerance && to <= start + kTolerance + last;
    if (at_end && at_start) return Move::LoopWrap;
  }
  return Move::JumpBack;
}

int64_t Transport::set_beats(double beats) noexcept {
  const double length = static_cast<double>(bar_beats());
  // For input that is not finite, bars stays 0 and is returned, while the stored position is left
  // untouched. With 4-beat bars, beat 9 gives bar 2 starting at beat 8.
  double bars = 0;
  if (std::isfinite(beats) && length > 0 && std::isfinite(length)) bars = std::floor(beats / length + kTolerance);
  if (std::isfinite(beats) && std::isfinite(length * bars)) {
    moved_.store(static_cast<uint8_t>(classify(beats)), kOrder);
    beats_.store(beats, kOrder);
    bar_start_.store(length * bars, kOrder);
    bar_.store(to_bar(bars), kOrder);
  }
  return to_bar(bars);
}

void Transport::set_position(int64_t bar, double beats, double bar_start) noexcept {
  if (!std::isfinite(beats) || !std::isfinite(bar_start)) return;
  moved_.store(static_cast<uint8_t>(classify(beats)), kOrder);
  bar_.store(bar, kOrder);
  beats_.store(beats, kOrder);
  bar_start_.store(bar_start, kOrder);
}

void Transport::set_loop(std::optional<LoopRange> range) noexcept {
  if (range) {
    // The bounds go in before the flag is raised; clearing the loop leaves the old bounds in
    // place.
    loop_start_.store(range->start, kOrder);
    loop_end_.store(range->end, kOrder);
  }
  looping_.store(range.has_value(), kOrder);
}

void Transport::advance(uint64_t frames, float sample_rate) noexcept {
  moved_.store(static_cast<uint8_t>(Move::Forward), kOrder);
  // Frames count even while stopped; only the musical position waits for playing.
  frames_.fetch_add(frames, kOrder);
  if (!playing()) return;
  // 24000 frames at 120 bpm, rate 1 and 48000 Hz make one beat.
  const double step = static_cast<double>(frames) * static_cast<double>(bpm()) * rate() / 60.0 /
                      static_cast<double>(sample_rate);
  last_advance_.store(step, kOrder);
  const double beats = beats_.load(kOrder) + step;
  beats_.store(beats, kOrder);
  const double start = bar_start();
  if (!std::isfinite(start)) return;
  const double length = static_cast<double>(bar_beats());
  double bars = 0;
  // Counts from the current bar start rather than from zero, so a signature change does not
  // renumber earlier bars. From a start of 8 with 4-beat bars, beat 12.1 gives one bar and a new
  // start of 12.
  if (length > 0 && std::isfinite(length)) bars = std::floor((beats - start) / length + kTolerance);
  if (std::isfinite(beats) && bars != 0) {
    bar_start_.store(start + length * bars, kOrder);
    bar_.fetch_add(to_bar(bars), kOrder);
  }
}

}  // namespace vesk
