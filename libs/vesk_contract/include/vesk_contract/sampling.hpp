#pragma once
// Evaluating gesture sequences over time: breakpoint lists, ramps and generators at a time, the
// times a sequence spans, and rescaling and rounding its time axis. `Sequence::sample`,
// `Sequence::times`, `Sequence::time_ratio` and `Sequence::time_rounded` are declared with the
// type in gesture.hpp; the free functions below are their building blocks.
//
// Shaping a fraction u of a segment by a curve: lin and nat leave it, exp gives u², log gives
// 1 − (1 − u)²; step holds the segment's start value until its end.

#include <cstdint>
#include <span>

#include "vesk_contract/gesture.hpp"

namespace vesk {

// The value of a breakpoint list at time t: the first point's value up to its time, the last
// point's from its time on, between them the segment's curve (the curve carried by the point the
// segment arrives at, else `default_curve`); 0 for an empty list. Scans linearly from the start.
// audio thread: no lock, no allocation
float sample_points(std::span<const Point> points, Curve default_curve, float t) noexcept;

// u limited to [0, 1]; 0 for anything not above 0 (not-a-number included).
// audio thread: no lock, no allocation
float clamp_fraction(float u) noexcept;

// u shaped by a curve that is not step (lin and nat: u; exp: u²; log: 1 − (1 − u)²).
// audio thread: no lock, no allocation
float shape_fraction(Curve curve, float u) noexcept;

// The sample-and-hold level of generator cycle k, in [−1, 1): a SplitMix64 mix of k, so the same
// cycle always gives the same level (cycle 0 gives 0.17315543).
// audio thread: no lock, no allocation
float sample_hold_level(uint64_t cycle) noexcept;

// The nearest whole number, halves away from zero: x plus 0.49999997 with the sign of x, truncated.
// audio thread: no lock, no allocation
float round_whole(float x) noexcept;

}  // namespace vesk
