#include "vesk_node/sample/reduce.hpp"

#include <algorithm>
#include <cmath>

#include "dorvek_serial/fatal.hpp"

namespace vesk::sample {

namespace {

double clamp01(double x) {
  if (!(x > 0.0)) return 0.0;  // not-a-number reads as 0
  return x < 1.0 ? x : 1.0;
}

std::size_t floor_index(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 18446744073709551615.0) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(x);
}

// std::fmin and std::fmax, inlined: the one that is a number wins over one that is not. (The
// library calls are not inlined without fast-math, and a waveform view makes tens of thousands.)
float lesser(float a, float b) { return (b < a || a != a) ? b : a; }
float greater(float a, float b) { return (b > a || a != a) ? b : a; }
// The same onto a running extreme that is always a number or an infinity: a value that is not a
// number compares false and leaves it be (one minss or maxss each).
float lower_onto(float running, float x) { return x < running ? x : running; }
float higher_onto(float running, float x) { return x > running ? x : running; }

}  // namespace

ColumnSpan column_span(std::size_t i, std::size_t n, std::size_t len) {
  using Wide = unsigned __int128;
  const auto first = static_cast<std::size_t>(Wide{i} * len / n);
  const auto next = static_cast<std::size_t>(Wide{i + 1} * len / n);
  const std::size_t end = std::max(next, first + 1);
  return {std::min(first, len), std::min(end, len)};
}

Range combine(Range a, Range b) { return {lesser(a.min, b.min), greater(a.max, b.max)}; }

Range extremes(std::span<const float> left, std::span<const float> right, std::size_t first,
               std::size_t end) {
  DORVEK_ASSERT(first <= end && end <= left.size() && end <= right.size(),
                "frames out of bounds in a waveform reduction");
  Range r;
  for (std::size_t i = first; i < end; ++i) {
    r.min = lower_onto(lower_onto(r.min, left[i]), right[i]);
    r.max = higher_onto(higher_onto(r.max, left[i]), right[i]);
  }
  return r;
}

std::vector<Range> build_overview(std::span<const float> left, std::span<const float> right) {
  const std::size_t frames = left.size();
  const std::size_t n = std::min(frames, kOverviewEntries);
  std::vector<Range> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ColumnSpan c = column_span(i, n, frames);
    out.push_back(extremes(left, right, c.first, c.end));
  }
  return out;
}

ReduceSpan reduce_span(std::size_t len, std::size_t columns, double from, double to) {
  from = clamp01(from);
  to = clamp01(to);
  ReduceSpan s;
  s.first = std::min(floor_index(from * static_cast<double>(len)), len - 1);
  s.end = std::min(std::max(floor_index(to * static_cast<double>(len)), s.first + 1), len);
  s.columns = std::min(s.end - s.first, columns);
  return s;
}

bool overview_suffices(std::size_t entries, std::size_t columns, double from, double to) {
  return static_cast<double>(columns) <= (clamp01(to) - clamp01(from)) * static_cast<double>(entries);
}

std::vector<Range> reduce_overview(std::span<const Range> overview, std::size_t columns, double from,
                                   double to) {
  std::vector<Range> out;
  if (overview.empty() || columns == 0) return out;
  const ReduceSpan s = reduce_span(overview.size(), columns, from, to);
  const std::size_t span = s.end - s.first;
  out.reserve(s.columns);
  for (std::size_t i = 0; i < s.columns; ++i) {
    const ColumnSpan c = column_span(i, s.columns, span);
    Range r;
    // Overview entries are never not-a-number (their frames' NaNs were skipped). Four running
    // extremes side by side, so that no step waits on the one before.
    Range lanes[4];
    std::size_t e = s.first + c.first;
    const std::size_t end = s.first + c.end;
    for (; e + 4 <= end; e += 4)
      for (std::size_t k = 0; k < 4; ++k) {
        lanes[k].min = lower_onto(lanes[k].min, overview[e + k].min);
        lanes[k].max = higher_onto(lanes[k].max, overview[e + k].max);
      }
    for (; e < end; ++e) {
      r.min = lower_onto(r.min, overview[e].min);
      r.max = higher_onto(r.max, overview[e].max);
    }
    for (const Range& lane : lanes) {
      r.min = lower_onto(r.min, lane.min);
      r.max = higher_onto(r.max, lane.max);
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace vesk::sample
