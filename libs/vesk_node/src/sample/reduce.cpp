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

}  // namespace

ColumnSpan column_span(std::size_t i, std::size_t n, std::size_t len) {
  using Wide = unsigned __int128;
  const auto first = static_cast<std::size_t>(Wide{i} * len / n);
  const auto next = static_cast<std::size_t>(Wide{i + 1} * len / n);
  const std::size_t end = std::max(next, first + 1);
  return {std::min(first, len), std::min(end, len)};
}

Range combine(Range a, Range b) { return {std::fmin(a.min, b.min), std::fmax(a.max, b.max)}; }

Range extremes(std::span<const float> left, std::span<const float> right, std::size_t first,
               std::size_t end) {
  DORVEK_ASSERT(first <= end && end <= left.size() && end <= right.size(),
                "frames out of bounds in a waveform reduction");
  Range r;
  for (std::size_t i = first; i < end; ++i) {
    r.min = std::fmin(r.min, std::fmin(left[i], right[i]));
    r.max = std::fmax(r.max, std::fmax(left[i], right[i]));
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
    for (std::size_t e = s.first + c.first; e < s.first + c.end; ++e) r = combine(r, overview[e]);
    out.push_back(r);
  }
  return out;
}

}  // namespace vesk::sample
