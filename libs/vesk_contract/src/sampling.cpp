/*
 * Evaluates control sequences at a given time and rewrites their times. A sequence is breakpoints,
 * a ramp or a generator, and sampling, listing times and mapping times each branch over those
 * three, so a new kind needs a branch in each place. Values depend only on the sequence and the
 * time, with no running state, so times can be asked for in any order.
 */
#include "vesk_contract/sampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

// 2π as the 32-bit float the generators use.
constexpr float kTwoPi = 6.2831855f;

float lfo_wave(LfoShape shape, float ph, float cycles) noexcept {
  switch (shape) {
    case LfoShape::Sine: return std::sin(kTwoPi * ph);
    case LfoShape::Tri: return ph < 0.5f ? 4.0f * ph - 1.0f : 3.0f - 4.0f * ph;
    case LfoShape::Saw: return 2.0f * ph - 1.0f;
    case LfoShape::Ramp: return 1.0f - 2.0f * ph;
    case LfoShape::Square: return ph < 0.5f ? 1.0f : -1.0f;
    case LfoShape::Sh: {
      // The cycle index: the whole part of c rounded down, 0 when negative, saturating on top.
      const float whole = std::floor(cycles);
      uint64_t k = 0;
      // Casting a float beyond the integer's range is undefined, so the top is tested before the
      // cast. Not-a-number fails both tests and leaves k at 0.
      if (whole >= 18446744073709551616.0f) k = std::numeric_limits<uint64_t>::max();
      else if (whole > 0.0f) k = static_cast<uint64_t>(whole);
      return sample_hold_level(k);
    }
  }
  return 0.0f;
}

float sample_ramp(const Sequence::Ramp& r, float t) noexcept {
  const float begin = r.from.value_or(0.0f);
  const float start = r.at.value_or(0.0f);
  // A ramp without a positive duration is already finished and gives `to`. With at 1, dur 2, to 1
  // and no `from`, t = 2 makes u 0.5: Lin gives 0.5, Exp 0.25, Log 0.75, and Step stays at 0 until
  // u reaches 1.
  float u = r.dur > 0.0f ? clamp_fraction((t - start) / r.dur) : 1.0f;
  const Curve curve = r.curve.value_or(Curve::Lin);
  u = curve == Curve::Step ? (u < 1.0f ? 0.0f : 1.0f) : shape_fraction(curve, u);
  return (r.to - begin) * u + begin;
}

float sample_lfo(const Sequence::Lfo& g, float t) noexcept {
  const float start = g.at.value_or(0.0f);
  const float offset = g.phase.value_or(0.0f);
  const float centre = g.center.value_or(0.0f);
  // Progress through the run, held at its ends: before the start the generator sits at its
  // starting phase, after the end at its final one.
  const float q = g.dur > 0.0f ? clamp_fraction((t - start) / g.dur) : 1.0f;
  // With dur 4, rate 0.5 and no start or offset, t = 1 gives q 0.25 and so 0.5 cycles. A zero or
  // negative dur makes the product 0, which leaves only the offset.
  const float cycles = std::max(g.dur, 0.0f) * q * g.rate_hz + offset;
  float ph = cycles - std::trunc(cycles);
  if (ph < 0.0f) ph += 1.0f;
  ph = clamp_fraction(ph);
  return centre + lfo_wave(g.shape.value_or(LfoShape::Sine), ph, cycles) * g.depth;
}

}  // namespace

// The form of the comparisons matters: not-a-number fails both and ends at 0.
float clamp_fraction(float u) noexcept {
  if (u > 1.0f) return 1.0f;
  if (u > 0.0f) return u;
  return 0.0f;
}

float shape_fraction(Curve curve, float u) noexcept {
  switch (curve) {
    case Curve::Exp: return u * u;
    case Curve::Log: return 1.0f - (1.0f - u) * (1.0f - u);
    // Step lands here too, so callers deal with it before calling.
    default: return u;
  }
}

float sample_hold_level(uint64_t cycle) noexcept {
  uint64_t z = 0x123456789ABCDEF0ull + cycle * 0x9E3779B97F4A7C15ull;
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  // A float holds 24 bits exactly, so the result lies in [-1, 1): n = 2^23 gives 0, and 1 itself
  // is not reached.
  const auto n = static_cast<uint32_t>(z >> 40);  // the top 24 bits
  return (static_cast<float>(n) * 0x1p-24f) * 2.0f - 1.0f;
}

// Rounds halves away from zero, 2.5 to 3 and -2.5 to -3. The constant sits just under a half
// because 0.49999997 + 0.5 would round up to 1 in float and give 1 instead of 0.
float round_whole(float x) noexcept { return std::trunc(x + std::copysign(0.49999997f, x)); }

float sample_points(std::span<const Point> points, Curve default_curve, float t) noexcept {
  if (points.empty()) return 0.0f;
  if (t <= points.front().t) return points.front().value;
  if (t >= points.back().t) return points.back().value;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const Point& a = points[i];
    const Point& b = points[i + 1];
    // The first later point ends the segment, and its curve shapes it. For points (0, 0) and (4,
    // 8) at t = 1, Lin gives 2 and Exp 0.5. When two inner points share a time, the later one
    // takes over at that time.
    if (!(b.t > t)) continue;
    const Curve curve = b.curve.value_or(default_curve);
    if (curve == Curve::Step || a.t >= b.t) return a.value;
    const float u = shape_fraction(curve, clamp_fraction((t - a.t) / (b.t - a.t)));
    return a.value + (b.value - a.value) * u;
  }
  // Only reachable with a time or breakpoint times that are not numbers.
  return points.back().value;
}

// ---- Sequence -------------------------------------------------------------------------------

float SequenceTimes::at(size_t i) const noexcept {
  if (points_ != nullptr) return points_[i].t;
  return span_[i];
}

float Sequence::sample(float t) const noexcept {
  if (const auto* p = std::get_if<Points>(&kind))
    return sample_points(p->points, p->curve.value_or(Curve::Lin), t);
  if (const auto* r = std::get_if<Ramp>(&kind)) return sample_ramp(*r, t);
  return sample_lfo(std::get<Lfo>(kind), t);
}

SequenceTimes Sequence::times() const noexcept {
  // The result reads the sequence's own points, so it must not outlive them or a change to the
  // vector.
  if (const auto* p = std::get_if<Points>(&kind)) return {p->points.data(), p->points.size()};
  if (const auto* r = std::get_if<Ramp>(&kind)) {
    const float start = r->at.value_or(0.0f);
    return {start, start + r->dur};
  }
  const auto& g = std::get<Lfo>(kind);
  const float start = g.at.value_or(0.0f);
  return {start, start + g.dur};
}

namespace {

// Applies `time` to every time of a copy (breakpoint times, a ramp's or generator's at and dur)
// and `rate` to a generator's rate.
template <class TimeFn, class RateFn>
Sequence map_times(const Sequence& s, TimeFn time, RateFn rate) {
  Sequence out = s;
  if (auto* p = std::get_if<Sequence::Points>(&out.kind)) {
    for (auto& pt : p->points) pt.t = time(pt.t);
  } else if (auto* r = std::get_if<Sequence::Ramp>(&out.kind)) {
    // An absent start stays absent; it counts as 0, which both time functions in use map to 0.
    if (r->at) r->at = time(*r->at);
    r->dur = time(r->dur);
  } else {
    auto& g = std::get<Sequence::Lfo>(out.kind);
    if (g.at) g.at = time(*g.at);
    g.dur = time(g.dur);
    g.rate_hz = rate(g.rate_hz);
  }
  return out;
}

bool usable_ratio_term(float x) { return std::isfinite(x) && x > 0.0f; }

}  // namespace

Sequence Sequence::time_ratio(float numerator, float denominator) const {
  if (!usable_ratio_term(numerator) || !usable_ratio_term(denominator)) return *this;
  // With 3 over 2, a generator lasting 2 at 3 Hz comes to last 3 at 2 Hz, so it still makes 6
  // cycles. Multiplying before dividing keeps 3 * 5 / 3 at exactly 5, where 5 / 3 alone would
  // already be rounded.
  return map_times(
      *this, [&](float x) { return x * numerator / denominator; },
      [&](float hz) { return hz * denominator / numerator; });
}

Sequence Sequence::time_rounded() const {
  return map_times(*this, round_whole, [](float hz) { return hz; });
}

}  // namespace vesk
