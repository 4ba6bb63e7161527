/*
 * Makes the pictures a probe can show and folds blocks of samples into them. Each maker returns
 * two ends: a `Picture` holding the writer, fed through `fold_picture`, and the reader its frames
 * come out of. Scope and XY gather samples across blocks and write a frame once it is complete,
 * while levels write one per call. Min/max traces go into a ring instead.
 */
#include "vesk_engine/runtime/picture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace vesk {

using telemetry::DisplayFrame;
using telemetry::DisplayKind;

namespace {

// The largest magnitude over a channel, from 0; a NaN sample never wins.
float peak_of(std::span<const float> x) noexcept {
  float peak = 0;
  for (float v : x) peak = std::max(peak, std::fabs(v));  // NaN > peak is false
  return peak;
}

// Summed in doubles, where a float's square is exact; unlike in `peak_of`, a NaN sample makes the
// result NaN.
float rms_of(std::span<const float> x) noexcept {
  if (x.empty()) return 0;
  double sum = 0;
  for (float v : x) sum += double{v} * double{v};
  return static_cast<float>(std::sqrt(sum / static_cast<double>(x.size())));
}

template <class P>
std::pair<std::unique_ptr<Picture>, DisplayReader> made(DisplayKind kind) {
  auto [writer, reader] = telemetry::frame_exchange(DisplayFrame::of(kind));
  return {std::make_unique<Picture>(std::in_place_type<P>, P{.writer = std::move(writer)}), std::move(reader)};
}

}  // namespace

// ---- Trace --------------------------------------------------------------------------------------

void ProbeTrace::feed(std::span<const float> samples) noexcept {
  MinMax out;
  for (float x : samples)
    if (window.take(x, out)) ring->push(out);  // a full ring drops the window
}

// Gives what `feed` would for `count` copies of `value`, without a buffer of them; both go through
// the same window.
void ProbeTrace::feed_constant(float value, size_t count) noexcept {
  MinMax out;
  for (size_t i = 0; i < count; ++i)
    if (window.take(value, out)) ring->push(out);
}

// ---- Scope --------------------------------------------------------------------------------------

uint32_t ScopePicture::sweep_length(uint32_t millis, float sample_rate) noexcept {
  // A rate of 1 or less, or NaN, counts as 1, and 0 ms as 1 ms; 20 ms at 48000 Hz gives 960
  // samples.
  const double samples = std::round(double{sample_rate > 1.0f ? sample_rate : 1.0f} * static_cast<double>(std::max<uint32_t>(millis, 1)) / 1000.0);
  // Tested before the cast, which is undefined for a double out of range; an infinite rate ends
  // here too.
  if (!(samples < double{std::numeric_limits<uint32_t>::max()})) return std::numeric_limits<uint32_t>::max();
  // 1 ms at 100 Hz rounds to 0, and `fold` divides by the length.
  return std::max<uint32_t>(static_cast<uint32_t>(samples), 1);
}

void ScopePicture::fold(std::span<const float> left) noexcept {
  constexpr uint64_t kCols = telemetry::kScopeColumns;
  for (float x : left) {
    // No position means the sweep waits for its trigger, the left channel rising through zero.
    // After `length` samples without one it starts anyway, so a constant signal still shows. The
    // sample that starts it is also its first.
    if (!position) {
      const bool rising = x >= 0.0f && previous < 0.0f;
      if (!rising && waited < length) {
        ++waited;
        previous = x;
        continue;
      }
      triggered = rising;
      waited = 0;
      filled = 0;
      position = 0;
    }
    const uint64_t i = *position;
    const uint64_t from = i * kCols / length;
    // A sample covers at least one column, and several when the sweep has fewer samples than
    // columns. With 4 columns, 8 samples go two to a column, while of 2 samples the first covers
    // columns 0 and 1, the second 2 and 3.
    const uint64_t to = std::min(std::max((i * kCols + kCols) / length, from + 1), kCols);
    for (uint64_t c = from; c < to; ++c) {
      telemetry::ScopeColumn& col = columns[c];
      // Columns below `filled` hold samples of this sweep and widen; the others may hold an
      // earlier sweep's and are overwritten. A NaN bound gives way to the next sample.
      if (c < filled) {
        if (x < col.min || col.min != col.min) col.min = x;
        if (x > col.max || col.max != col.max) col.max = x;
      } else {
        col = {x, x};
        filled = static_cast<uint32_t>(c + 1);
      }
    }
    previous = x;
    if (++*position < length) continue;
    position.reset();
    writer.write_with([&](DisplayFrame& frame) noexcept {
      if (auto* f = frame.as<telemetry::ScopeFrame>()) {
        f->columns = columns;
        f->count = length;
        f->triggered = triggered ? 1 : 0;
      }
    });
  }
}

// ---- Xy and levels ------------------------------------------------------------------------------

void XyPicture::fold(std::span<const float> left, std::span<const float> right) noexcept {
  const size_t n = std::min(left.size(), right.size());
  for (size_t i = 0; i < n; ++i) {
    points[position] = {left[i], right[i]};
    if (++position < telemetry::kXyPoints) continue;
    position = 0;
    writer.write_with([&](DisplayFrame& frame) noexcept {
      if (auto* f = frame.as<telemetry::XyFrame>()) {
        f->points_buf = points;
        f->count = static_cast<uint16_t>(telemetry::kXyPoints);
      }
    });
  }
}

void LevelsPicture::fold(std::span<const float> left, std::span<const float> right) noexcept {
  writer.write_with([&](DisplayFrame& frame) noexcept {
    if (auto* f = frame.as<telemetry::LevelsFrame>()) {
      f->left = {peak_of(left), rms_of(left)};
      f->right = {peak_of(right), rms_of(right)};
      f->valid = 1;
    }
  });
}

// ---- Making and folding -------------------------------------------------------------------------

std::pair<std::unique_ptr<Picture>, DisplayReader> scope_picture(uint32_t millis, float sample_rate) {
  auto [writer, reader] = telemetry::frame_exchange(DisplayFrame::of(DisplayKind::Scope));
  auto picture = std::make_unique<Picture>(std::in_place_type<ScopePicture>,
                                           ScopePicture{.writer = std::move(writer),
                                                        .length = ScopePicture::sweep_length(millis, sample_rate)});
  return {std::move(picture), std::move(reader)};
}

std::pair<std::unique_ptr<Picture>, DisplayReader> xy_picture() { return made<XyPicture>(DisplayKind::Xy); }

std::pair<std::unique_ptr<Picture>, DisplayReader> levels_picture() {
  return made<LevelsPicture>(DisplayKind::Levels);
}

std::pair<std::unique_ptr<Picture>, DisplayReader> spectrum_picture(uint64_t size, float sample_rate) {
  auto [tap, reader] = SpectrumTap::make(size, sample_rate);
  return {std::make_unique<Picture>(std::in_place_type<SpectrumTap>, std::move(tap)), std::move(reader)};
}

void fold_picture(Picture& picture, std::span<const float> left, std::span<const float> right) noexcept {
  std::visit(
      [&](auto& p) noexcept {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, SpectrumTap>) {
          p.feed(left, right);
        } else if constexpr (std::is_same_v<P, ScopePicture>) {
          // A scope draws the left channel alone.
          p.fold(left);
        } else {
          static_assert(std::is_same_v<P, XyPicture> || std::is_same_v<P, LevelsPicture>, "a picture without a fold");
          p.fold(left, right);
        }
      },
      picture);
}

}  // namespace vesk
