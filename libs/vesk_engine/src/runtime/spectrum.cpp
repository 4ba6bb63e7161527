/*
 * Turns a stereo stream into spectrum frames for a display. Samples are mixed to mono into a ring
 * of n_ values; after every hop_ samples the whole ring is windowed, transformed and reduced to
 * logarithmically spaced columns, which go out through the frame writer. The constructor works out
 * once which bins each column covers, so the running path only reads that table.
 */
#include "vesk_engine/runtime/spectrum.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vesk {

using telemetry::DisplayFrame;
using telemetry::DisplayKind;
using telemetry::SpectrumFrame;

size_t SpectrumTap::size_for(uint64_t requested) noexcept {
  // The clamp comes before the rounding up to a power of two: 3000, if within the limits, becomes
  // 4096.
  const uint64_t clamped = std::min<uint64_t>(std::max<uint64_t>(requested, kMinSize), kMaxSize);
  return static_cast<size_t>(std::bit_ceil(clamped));
}

std::pair<SpectrumTap, telemetry::FrameReader<DisplayFrame>> SpectrumTap::make(uint64_t requested, float sample_rate) {
  auto [writer, reader] = telemetry::frame_exchange(DisplayFrame::of(DisplayKind::Spectrum));
  return {SpectrumTap(size_for(requested), sample_rate, std::move(writer)), std::move(reader)};
}

SpectrumTap::SpectrumTap(size_t n, float sample_rate, telemetry::FrameWriter<DisplayFrame> writer)
    : fft_(n),
      n_(n),
      window_(n),
      history_(n, 0.0f),
      scratch_(n),
      writer_(std::move(writer)),
      hop_(n / 2),
      scale_(2.0f / (static_cast<float>(n) * 0.35875f)) {
  // The scale undoes the window's mean of 0.35875 and the half of a sine's energy that falls in
  // the mirrored bins, so a sine of amplitude 1 centred on a bin reads about 1.
  dorvek::rt::fill_periodic_blackman_harris(window_);
  const float bin = (sample_rate > 1.0f ? sample_rate : 1.0f) / static_cast<float>(n);  // NaN counts as 1 Hz
  const size_t half = n / 2;
  // Rounding both edges up gives half-open bin ranges, so neighbouring columns never share a bin.
  // At 48000 Hz and n = 4096 a bin is 11.72 Hz wide: column 0 runs from 20 to 21.1 Hz, both edges
  // become 2, and the column is left without a bin of its own.
  const auto to_bin = [&](float hz) {
    return static_cast<uint16_t>(std::clamp(std::ceil(hz / bin), 0.0f, static_cast<float>(half)));
  };
  for (uint16_t c = 0; c < kColumns; ++c) {
    const float lo = 20.0f * std::pow(1000.0f, static_cast<float>(c) / 128.0f);
    const float hi = 20.0f * std::pow(1000.0f, static_cast<float>(c + 1) / 128.0f);
    Column& col = columns_[c];
    col.first = to_bin(lo);
    col.end = to_bin(hi);
    col.centre = std::sqrt(lo * hi) / bin;
    // A column counts only if it stays clear of bin 0 and does not pass bin n/2. One without bins
    // needs both neighbours of its centre in that range, because its value is interpolated from
    // them.
    const bool carries = col.first < col.end
                             ? col.first >= 1 && size_t{col.end} - 1 <= half
                             : std::floor(col.centre) >= 1.0f && std::ceil(col.centre) <= static_cast<float>(half);
    if (!carries) continue;
    if (first_ == kColumns) first_ = c;
    end_ = static_cast<uint16_t>(c + 1);
  }
}

void SpectrumTap::feed(std::span<const float> left, std::span<const float> right) noexcept {
  const size_t count = std::min(left.size(), right.size());
  for (size_t i = 0; i < count; ++i) {
    history_[position_] = (left[i] + right[i]) * 0.5f;
    position_ = (position_ + 1) % n_;
    // The hop is half the ring, so consecutive transforms overlap by half and every sample enters
    // two of them.
    if (++since_ < hop_) continue;
    since_ = 0;
    transform();
    write_frame();
  }
}

void SpectrumTap::transform() noexcept {
  // position_ has already moved past the newest sample and so points at the oldest; starting there
  // lays the history out in time order under the window.
  for (size_t j = 0; j < n_; ++j) scratch_[j] = {history_[(position_ + j) % n_] * window_[j], 0.0f};
  fft_.forward(scratch_);
}

float SpectrumTap::magnitude(size_t bin) const noexcept {
  const std::complex<float> x = scratch_[std::min(bin, n_ - 1)];
  return std::sqrt(x.real() * x.real() + x.imag() * x.imag()) * scale_;
}

void SpectrumTap::write_frame() noexcept {
  writer_.write_with([&](DisplayFrame& frame) noexcept {
    SpectrumFrame* f = frame.as<SpectrumFrame>();
    if (!f) return;
    f->first = first_;
    f->end = end_;
    for (uint16_t c = 0; c < kColumns; ++c) {
      telemetry::SpectrumBin& out = f->bins[c];
      if (c < first_ || c >= end_) {
        out = {};
        continue;
      }
      const Column& col = columns_[c];
      const float j = std::floor(col.centre);
      const size_t k = static_cast<size_t>(j);
      const float at = magnitude(k);
      // A centre of 1.75 takes a quarter of bin 1 and three quarters of bin 2.
      const float v = at + (col.centre - j) * (magnitude(k + 1) - at);
      if (col.first >= col.end) {
        out = {v, v};
        continue;
      }
      float peak = v;
      double squares = 0;
      for (size_t b = col.first; b < col.end; ++b) {
        const float m = magnitude(b);
        // A peak that is NaN compares false with everything, so the second test lets the next bin
        // replace it.
        if (m > peak || peak != peak) peak = m;
        squares += double{m} * double{m};
      }
      out = {peak, static_cast<float>(std::sqrt(squares / static_cast<double>(col.end - col.first)))};
    }
  });
}

}  // namespace vesk
