#pragma once
// Reducing sample data to per-column minimum and maximum pairs for drawing waveforms.
//
// Column rule: column i of n over a span of len items covers the items from floor(i·len/n) up to, not
// including, max(floor((i+1)·len/n), floor(i·len/n) + 1), cut at len; every column covers at least one
// item. Both buffer forms reduce through these helpers, so they agree on every column.

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

namespace vesk::sample {

// At most this many entries in a buffer's whole-length overview.
inline constexpr std::size_t kOverviewEntries = 65536;

// The extremes of both channels over some frames.
struct Range {
  float min = std::numeric_limits<float>::infinity();
  float max = -std::numeric_limits<float>::infinity();
  bool operator==(const Range&) const = default;
};

// An answer of a reduction: the columns, and whether they are final (a streamed buffer answers from
// what it has and asks its reader for the rest; the caller asks again later).
struct Reduction {
  std::vector<Range> columns;
  bool complete = true;
};

// Items [first, end) of column i of n over len items, by the column rule.
struct ColumnSpan {
  std::size_t first = 0;
  std::size_t end = 0;
};
ColumnSpan column_span(std::size_t i, std::size_t n, std::size_t len);

// Minimum and maximum over both channels of frames first … end − 1; a value that is not a number is
// skipped in favour of the other. The frames must lie inside both lists (a programming fault otherwise).
Range extremes(std::span<const float> left, std::span<const float> right, std::size_t first,
               std::size_t end);

// Both ranges together, skipping values that are not numbers.
Range combine(Range a, Range b);

// The whole-length overview: min(frames, 65,536) entries by the column rule over all frames
// (pass the left channel as right for mono).
std::vector<Range> build_overview(std::span<const float> left, std::span<const float> right);

// The part of a reduction from fraction `from` to fraction `to` of a length (both clamped to 0 … 1):
// first = min(floor(from·len), len − 1), end = min(max(floor(to·len), first + 1), len), and the number
// of result columns, min(end − first, columns). len must be above 0.
struct ReduceSpan {
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t columns = 0;
};
ReduceSpan reduce_span(std::size_t len, std::size_t columns, double from, double to);

// True when a reduction of `columns` from `from` to `to` is fine enough to come from an overview of
// `entries` entries: columns ≤ (to − from) × entries, after clamping.
bool overview_suffices(std::size_t entries, std::size_t columns, double from, double to);

// Columns of an overview between the fractions from and to, each the combined extremes of its entries;
// empty when the overview is.
std::vector<Range> reduce_overview(std::span<const Range> overview, std::size_t columns, double from,
                                   double to);

}  // namespace vesk::sample
