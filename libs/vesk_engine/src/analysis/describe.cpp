/*
 * Turns a knob sequence (a ramp, breakpoints or an LFO) into timed points and then into figures
 * and one sentence. trace samples the sequence with ease and wave; describe takes that trace,
 * reads its ends, range and changes of direction, and fits two straight lines through it, one in
 * knob travel and one in the knob's own units. The better line names the shape. Travel is the knob
 * position from 0 to 1; invert leads from a value to travel and forward leads back.
 */
#include "vesk_engine/analysis/describe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dorvek_serial/fatal.hpp"
#include "vesk_contract/sampling.hpp"

namespace vesk::analysis {

namespace {

// The grid applies per ramp, LFO or breakpoint segment: 1.5 s gives 300 steps, and the cap takes
// over from 40.96 s on.
constexpr double kStepsPerSecond = 200;
constexpr uint32_t kMaxSteps = 8192;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr float kStraightEnough = 0.98f;

// NaN bounds fail the negated test too; equal bounds pass. trace runs this before sampling, but
// ease called on its own does not.
void check_range(const KnobTarget& k) {
  if (!(k.min <= k.max))
    dorvek::fatal(fmt::format("min > max, or either was NaN. min = {}, max = {}", k.min, k.max));
}

float invert(const KnobTarget& k, float value) { return taper_invert(k.taper, k.knee, value, k.min, k.max); }
float forward(const KnobTarget& k, float travel) { return taper_value(k.taper, k.knee, travel, k.min, k.max); }

// Steps of a span of d seconds: 200 a second, at least 1, at most 8192.
uint32_t steps_of(float d) {
  const double x = (d > 0.0f ? static_cast<double>(d) : 0.0) * kStepsPerSecond;
  const double n = std::round(x);
  if (!(n >= 1.0)) return 1;
  return n >= kMaxSteps ? kMaxSteps : static_cast<uint32_t>(n);
}

// Most cases read f, the place within the cycle, and run between -1 and 1. The last one reads the
// number of the whole cycle instead, so its level holds for a full cycle, with negative counts
// taken as cycle 0.
float wave(LfoShape shape, double cycles, float f) {
  switch (shape) {
    case LfoShape::Sine: return static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(f)));
    case LfoShape::Tri: return f < 0.5f ? 4.0f * f - 1.0f : 3.0f - 4.0f * f;
    case LfoShape::Saw: return 2.0f * f - 1.0f;
    case LfoShape::Ramp: return 1.0f - 2.0f * f;
    case LfoShape::Square: return f < 0.5f ? 1.0f : -1.0f;
    case LfoShape::Sh: return sample_hold_level(cycles > 0.0 ? static_cast<uint64_t>(std::floor(cycles)) : 0);
  }
  return 0.0f;
}

struct Fit {
  double r2 = 1;
  double max_dev = 0;
  float max_dev_at = 0;
};

struct Line {
  double slope = 0;
  double intercept = 0;
};

// Needs at least one point. For (0, 1) and (2, 5): st = 2, sy = 6, stt = 4, sty = 10 and den = 2 *
// 4 - 2 * 2 = 4, so the slope is (20 - 12) / 4 = 2 and the intercept (6 - 2 * 2) / 2 = 1. Points
// that share one time get a flat line through their mean.
template <class Y>
Line least_squares(const std::vector<TracePoint>& tr, Y y) {
  const double n = static_cast<double>(tr.size());
  double st = 0, sy = 0, stt = 0, sty = 0;
  for (const TracePoint& p : tr) {
    const double t = p.time;
    const double v = y(p);
    st += t;
    sy += v;
    stt += t * t;
    sty += t * v;
  }
  const double den = n * stt - st * st;
  if (std::fabs(den) < kEpsilon) return {0.0, sy / n};
  const double slope = (n * sty - st * sy) / den;
  return {slope, (sy - slope * st) / n};
}

// R², the largest residual and its time, from travel positions and the line's predictions in travel.
template <class Predict>
Fit fit_of(const std::vector<TracePoint>& tr, const std::vector<double>& travel, Predict predicted) {
  double mean = 0;
  for (double p : travel) mean += p;
  mean /= static_cast<double>(travel.size());
  double deviations = 0;
  double residuals = 0;
  Fit fit;
  fit.max_dev_at = tr.front().time;
  for (size_t i = 0; i < tr.size(); ++i) {
    const double d = travel[i] - mean;
    const double r = travel[i] - predicted(i);
    deviations += d * d;
    residuals += r * r;
    if (std::fabs(r) > fit.max_dev) {
      fit.max_dev = std::fabs(r);
      fit.max_dev_at = tr[i].time;
    }
  }
  // Travel that hardly varies counts as a perfect fit, since there is nothing to divide by. A line
  // fitted in the knob's units can miss the travel by more than the mean does, hence the floor:
  // residuals 0.6 over deviations 0.5 would give -0.2.
  fit.r2 = deviations <= kEpsilon ? 1.0 : std::max(0.0, 1.0 - residuals / deviations);
  return fit;
}

std::string fixed(double v, int decimals) { return fmt::format("{:.{}f}", v, decimals); }

}  // namespace

float ease(Curve curve, const KnobTarget& target, float progress, float from, float to) {
  const float s = clamp_fraction(progress);
  // Natural interpolation works on the values themselves and is not limited to the target's range;
  // the other curves work in travel, clamped to 0..1 before it is turned back into a value.
  if (curve == Curve::Nat) return from + (to - from) * s;
  const float pa = invert(target, from);
  const float pb = invert(target, to);
  float shaped = 0.0f;
  // Halfway along, Exp has covered 0.25 of the travel and Log 0.75. Step stays on the start for
  // the whole span; in a breakpoint lane the next breakpoint's own sample brings the new value.
  switch (curve) {
    case Curve::Lin: shaped = s; break;
    case Curve::Exp: shaped = s * s; break;
    case Curve::Log: shaped = 1.0f - (1.0f - s) * (1.0f - s); break;
    case Curve::Step: shaped = 0.0f; break;
    case Curve::Nat: break;
  }
  return forward(target, std::clamp(pa + (pb - pa) * shaped, 0.0f, 1.0f));
}

std::vector<TracePoint> trace(const Sequence& sequence, const KnobTarget& target) {
  check_range(target);
  std::vector<TracePoint> out;
  if (const auto* r = std::get_if<Sequence::Ramp>(&sequence.kind)) {
    const float at = r->at.value_or(0.0f);
    const float from = r->from.value_or(r->to);
    const Curve curve = r->curve.value_or(Curve::Lin);
    const uint32_t m = steps_of(r->dur);
    // Both ends are included, so a 0.5 s ramp gives 100 steps and 101 points.
    out.reserve(m + 1);
    for (uint32_t k = 0; k <= m; ++k) {
      const float u = static_cast<float>(k) / static_cast<float>(m);
      const TracePoint p{at + u * r->dur, ease(curve, target, u, from, r->to)};
      if (!out.empty() && out.back().time == p.time) continue;  // equal times: the first stands
      out.push_back(p);
    }
  } else if (const auto* pts = std::get_if<Sequence::Points>(&sequence.kind)) {
    const std::vector<Point>& bp = pts->points;
    const Curve lane = pts->curve.value_or(Curve::Lin);
    const auto curve_of = [&](const Point& p) { return p.curve.value_or(lane); };
    // A curve shapes the segment leading into its point, so the first point's curve has no effect
    // and is skipped. If the rest are linear, the breakpoints stand without samples in between.
    // Lists of zero or one point land here too, which is why the other branch may use bp.back().
    const bool all_lin =
        std::all_of(bp.begin() + (bp.empty() ? 0 : 1), bp.end(), [&](const Point& p) { return curve_of(p) == Curve::Lin; });
    if (all_lin) {
      for (const Point& p : bp) out.push_back({p.t, p.value});
    } else {
      for (size_t k = 1; k < bp.size(); ++k) {
        const float dt = bp[k].t - bp[k - 1].t;
        const uint32_t m = steps_of(dt);
        // The segment's end is left out because the next segment starts with it; the last
        // breakpoint is added after the loop.
        for (uint32_t j = 0; j < m; ++j) {
          const float u = static_cast<float>(j) / static_cast<float>(m);
          out.push_back({bp[k - 1].t + u * dt, ease(curve_of(bp[k]), target, u, bp[k - 1].value, bp[k].value)});
        }
      }
      out.push_back({bp.back().t, bp.back().value});
    }
  } else {
    const auto& l = std::get<Sequence::Lfo>(sequence.kind);
    // The swing is in travel around the centre's travel: centre 0.5 and depth 0.2 reach 0.7 at the
    // crest, and whatever passes 0 or 1 is cut flat.
    const float c = invert(target, l.center.value_or((target.min + target.max) / 2.0f));
    const float phase = l.phase.value_or(0.0f);
    const float at = l.at.value_or(0.0f);
    const LfoShape shape = l.shape.value_or(LfoShape::Sine);
    const uint32_t m = steps_of(l.dur);
    out.reserve(m + 1);
    for (uint32_t k = 0; k <= m; ++k) {
      const float e = static_cast<float>(k) / static_cast<float>(m) * l.dur;
      const double cycles = static_cast<double>(l.rate_hz) * static_cast<double>(e) + static_cast<double>(phase);
      const float f = std::clamp(static_cast<float>(cycles - std::floor(cycles)), 0.0f, 1.0f);
      const float w = wave(shape, cycles, f);
      out.push_back({at + e, forward(target, std::clamp(c + l.depth * w, 0.0f, 1.0f))});
    }
  }
  // These two lines guarantee two points, so describe can take front and back and divide by the
  // size: an empty breakpoint list becomes (0, 0) twice, and a single point is doubled with zero
  // duration.
  if (out.empty()) out.push_back({0.0f, 0.0f});
  if (out.size() == 1) out.push_back(out.front());
  return out;
}

Description describe(const Sequence& sequence, const KnobTarget& target) {
  const std::vector<TracePoint> tr = trace(sequence, target);
  Description d;
  d.kind = std::string(sequence.type_name());

  d.start = tr.front().value;
  d.end = tr.back().value;
  d.low = d.high = std::numeric_limits<float>::quiet_NaN();
  for (const TracePoint& p : tr) {
    if (std::isnan(p.value)) continue;
    if (std::isnan(d.low) || p.value < d.low) d.low = p.value;
    if (std::isnan(d.high) || p.value > d.high) d.high = p.value;
  }
  d.duration_s = tr.back().time - tr.front().time;
  d.extent_travel = invert(target, d.end) - invert(target, d.start);
  // Octaves exist for three units: 12 semitones make one, and 440 to 880 Hz gives log2(2) = 1.
  // Otherwise, or when a frequency is not positive, the field stays empty and the summary falls
  // back to travel.
  if (target.unit == Unit::Octaves) d.extent_oct = d.end - d.start;
  else if (target.unit == Unit::Semitones) d.extent_oct = (d.end - d.start) / 12.0f;
  else if (target.unit == Unit::Hz && d.start > 0.0f && d.end > 0.0f) d.extent_oct = std::log2(d.end / d.start);
  if (d.duration_s > 0.0f) {
    d.rate_travel_per_s = d.extent_travel / d.duration_s;
    if (d.extent_oct) d.rate_oct_per_s = *d.extent_oct / d.duration_s;
  } else if (d.extent_oct) {
    d.rate_oct_per_s = 0.0f;
  }

  // Which way it moves, for how long, and how often it turns.
  std::vector<double> travel(tr.size());
  for (size_t i = 0; i < tr.size(); ++i) travel[i] = invert(target, tr[i].value);
  double up = 0, down = 0, total = 0;
  int direction = 0;
  // A flat step keeps the last direction, so rise, hold, fall counts one reversal. A time that
  // runs backwards counts as 0.
  for (size_t i = 1; i < tr.size(); ++i) {
    const double dt = std::max(static_cast<double>(tr[i].time) - static_cast<double>(tr[i - 1].time), 0.0);
    const double dp = travel[i] - travel[i - 1];
    total += dt;
    if (dp > 0) {
      up += dt;
      if (direction == -1) ++d.reversals;
      direction = 1;
    } else if (dp < 0) {
      down += dt;
      if (direction == 1) ++d.reversals;
      direction = -1;
    }
  }
  // 1.5 s up and 0.5 s down give 1.5 / 2 = 0.75; a value that stands still gives 1.
  d.monotonic_frac = total > 0 && up + down > 0 ? static_cast<float>(std::max(up, down) / total) : 1.0f;
  if (total == 0) d.reversals = 0;

  if (d.kind == "lfo") {
    const auto& l = std::get<Sequence::Lfo>(sequence.kind);
    d.shape = "lfo";
    d.r2 = 1;
    d.max_dev_travel = 0;
    d.max_dev_at_s = tr.front().time;
    d.points = 0;
    d.summary = fmt::format("wobbled {} at {} Hz, ±{} % of travel, for {} s",
                            lfo_shape_name(l.shape.value_or(LfoShape::Sine)), fixed(l.rate_hz, 3),
                            fixed(std::fabs(static_cast<double>(l.depth)) * 100.0, 0), fixed(d.duration_s, 2));
    return d;
  }

  const Line in_travel = least_squares(tr, [&](const TracePoint& p) { return static_cast<double>(invert(target, p.value)); });
  const Fit travel_fit = fit_of(tr, travel, [&](size_t i) {
    return in_travel.slope * static_cast<double>(tr[i].time) + in_travel.intercept;
  });
  // This line is fitted to the values, but its predictions go through invert, so the two fits are
  // compared by residuals in the same measure, travel.
  const Line in_units = least_squares(tr, [](const TracePoint& p) { return static_cast<double>(p.value); });
  const Fit natural_fit = fit_of(tr, travel, [&](size_t i) {
    const double v = in_units.slope * static_cast<double>(tr[i].time) + in_units.intercept;
    return static_cast<double>(invert(target, static_cast<float>(v)));
  });
  // A tie goes to travel; a constant sequence, where both fits score 1, reads as lin.
  const bool lin = travel_fit.r2 >= natural_fit.r2;
  const Fit& chosen = lin ? travel_fit : natural_fit;
  d.shape = lin ? "lin" : "nat";
  d.r2 = static_cast<float>(chosen.r2);
  if (d.r2 < kStraightEnough) d.shape = "neither";
  d.max_dev_travel = static_cast<float>(chosen.max_dev);
  d.max_dev_at_s = chosen.max_dev_at;
  d.points = d.kind == "ramp" ? 2u : static_cast<uint32_t>(std::get<Sequence::Points>(sequence.kind).points.size());

  const char* way = d.extent_travel > 0.0f ? "up" : "down";
  const std::string movement =
      d.extent_oct ? fmt::format("{} octaves {}", fixed(std::fabs(*d.extent_oct), 2), way)
                   : fmt::format("{} % of travel {}", fixed(std::fabs(d.extent_travel) * 100.0, 1), way);
  const std::string rate = d.rate_oct_per_s ? ", " + fixed(std::fabs(*d.rate_oct_per_s), 2) + " oct/s" : "";
  std::string fit;
  if (d.shape == "lin") fit = target.unit == Unit::Hz ? "exponential in hertz (straight in octaves)" : "straight in travel";
  else if (d.shape == "nat") fit = "straight in natural units";
  else fit = "no straight line fits it (R² " + fixed(d.r2, 2) + ")";
  std::string backwards;
  // Shares up to half a percent are dropped, as they would print as 0 %.
  if (1.0f - d.monotonic_frac > 0.005f)
    backwards = fmt::format(", with {} % of the time moving backwards ({} reversal{})",
                            fixed((1.0 - static_cast<double>(d.monotonic_frac)) * 100.0, 0), d.reversals,
                            d.reversals == 1 ? "" : "s");
  d.summary = fmt::format("swept {} in {} s{}, {}{}", movement, fixed(d.duration_s, 2), rate, fit, backwards);
  return d;
}

}  // namespace vesk::analysis
