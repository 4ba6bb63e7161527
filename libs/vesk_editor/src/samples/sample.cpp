// Sample views, the peaks under a column and shelf sizes (see sample.hpp).

#include "vesk_editor/samples/sample.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vesk::editor {

namespace {

// The narrowest window a span is measured against.
constexpr float kMinWindow = 0x1p-23f;

// The smaller of two values, a value that is not a number never winning over one that is.
float lower(float a, float b) {
  // With both values not a number the result is not a number either.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}
float higher(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

}  // namespace

// Merges the columns that the span touches into one peak. With 4 columns over a window 0 to 1, a
// span from 0.3 to 0.6 maps to 1.2 and 2.4, so columns 1 and 2 are merged.
std::optional<Peak> SampleView::span(float from, float to) const {
  const size_t n = peaks.size();
  if (n == 0) return std::nullopt;
  const auto [start, end] = window;
  // An empty or reversed window would otherwise divide by zero or flip the positions.
  const double width = std::max(end - start, kMinWindow);
  const double columns = static_cast<double>(n);
  const double a = (double(from) - start) / width * columns;
  const double b = (double(to) - start) / width * columns;
  // A span ending before the window or starting after it; positions that are not numbers meet none.
  if (!(b >= 0) || !(a <= columns)) return std::nullopt;
  const double left = std::floor(std::max(a, 0.0));
  // A span that starts exactly at the window's end gives `left` equal to n, so it is held to the
  // last column.
  const size_t first = std::min(static_cast<size_t>(left), n - 1);
  // At least one column is taken, even for a span of no width: 2.0 to 2.0 still reads column 2.
  const double right = std::max(std::ceil(std::max(b, 0.0)), left + 1);
  const size_t last = std::min(n, static_cast<size_t>(std::min(right, columns)));
  Peak out = peaks[first];
  for (size_t i = first + 1; i < last; ++i) out = {lower(out.first, peaks[i].first), higher(out.second, peaks[i].second)};
  return out;
}

// Fills the view as far as the sample allows: without a reference it stays default, without a
// buffer it has the window and name, and with no frames it has no peaks.
SampleView sample_view_of(const samples::SampleStore& store, const SampleRef* sample, WaveView view) {
  SampleView out;
  if (!sample) return out;
  const SampleBufferRef buffer = store.buffer(*sample);
  out.window = {view.start, view.start + view.span};
  out.name = sample->name;
  if (!buffer) return out;
  const float rate = buffer->sample_rate_hz();
  out.seconds = rate > 0 ? static_cast<float>(double(buffer->frames()) / rate) : 0.0f;
  if (buffer->frames() == 0) return out;
  const sample::Reduction reduced = buffer->reduce(kSampleViewColumns, out.window.first, out.window.second);
  out.peaks.reserve(reduced.columns.size());
  for (const sample::Range& column : reduced.columns) out.peaks.emplace_back(column.min, column.max);
  // Set while the reduction is incomplete, so the peaks may still change; SampleViewMap::pending
  // looks for this.
  out.pending = !reduced.complete;
  return out;
}

void SampleViewMap::rebuild(NodeId block, uint16_t, const SampleRef* sample, WaveView view) {
  views_[block] = sample_view_of(*store_, sample, view);
}

void SampleViewMap::clear() { views_.clear(); }

bool SampleViewMap::pending() const {
  return std::any_of(views_.begin(), views_.end(), [](const auto& entry) { return entry.second.pending; });
}

// The pointer is into the map, so it must not be kept across clear(), which the editor calls on
// each refresh.
const SampleView* SampleViewMap::of(NodeId block) const {
  const auto it = views_.find(block);
  return it == views_.end() ? nullptr : &it->second;
}

std::string shelf_size(const storage::Storage& storage, const std::filesystem::path& path) {
  // A path that cannot be examined or is not a plain file gives empty text.
  const auto stat = storage->stat(path);
  if (!stat || !stat->is_file) return {};
  const uint64_t bytes = stat->len;
  if (bytes > 999'999) return fmt::format("{:.1f} MB", double(bytes) / 1'000'000.0);
  if (bytes > 999) return fmt::format("{} KB", double(bytes) / 1000.0);
  return fmt::format("{} B", bytes);
}

}  // namespace vesk::editor
