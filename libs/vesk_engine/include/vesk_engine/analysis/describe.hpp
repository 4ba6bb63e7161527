#pragma once
// What one gesture lane did, in the target knob's own terms: the lane's movement (a ramp, a
// breakpoint list or an LFO) is traced as the knob would move, measured through the knob's taper,
// unit and range, and told in numbers and one sentence. It judges nothing; it reports where the
// movement started and ended, how far and how fast it went, which straight line explains it best,
// how often it turned back and where it strayed most from that line. Keeps no state; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_contract/gesture.hpp"
#include "vesk_node/units.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk::analysis {

// The knob a lane moves: its taper (with the knee of log_to_zero), unit and range.
struct KnobTarget {
  Taper taper = Taper::Linear;
  Unit unit = Unit::None;
  float knee = 0;
  float min = 0;
  float max = 1;
};

struct Description {
  std::string kind;     // "ramp", "points" or "lfo"
  std::string summary;  // the sentence
  float duration_s = 0;
  float start = 0;
  float end = 0;
  float low = 0;
  float high = 0;
  float extent_travel = 0;            // signed net movement, in travel
  std::optional<float> extent_oct;    // signed net movement in octaves (Hz, semitones, octaves)
  float rate_travel_per_s = 0;
  std::optional<float> rate_oct_per_s;
  std::string shape;  // "lin", "nat", "neither" or "lfo"
  float r2 = 1;
  float monotonic_frac = 1;
  uint32_t reversals = 0;
  float max_dev_travel = 0;
  float max_dev_at_s = 0;
  uint32_t points = 0;  // 2 for a ramp, the breakpoints, 0 for an lfo
};

struct TracePoint {
  float time = 0;
  float value = 0;
  bool operator==(const TracePoint&) const = default;
};

// The lane as the knob moves: at most 200 samples a second and 8192 steps per span; at least
// two samples.
std::vector<TracePoint> trace(const Sequence& sequence, const KnobTarget& target);

Description describe(const Sequence& sequence, const KnobTarget& target);

// The value of a movement from `from` to `to` shaped by `curve`, at `progress` (0 … 1): nat is
// straight in natural units, the others move through the knob's travel (step stays at `from`).
float ease(Curve curve, const KnobTarget& target, float progress, float from, float to);

}  // namespace vesk::analysis
