#pragma once
// The picture of a spectrum probe: on the audio thread it keeps a history of the probed slot's mono
// mix, runs a Blackman–Harris windowed FFT every half window (50 % overlap) and publishes 128
// logarithmically spaced columns from 20 Hz to 20 kHz. Everything is allocated and the FFT planned
// in the constructor, on the interface side; `feed` only executes.

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "dorvek_signal/rt.hpp"
#include "vesk_contract/telemetry/frame.hpp"

namespace vesk {

class SpectrumTap {
 public:
  static constexpr size_t kMinSize = 64, kMaxSize = 32768;
  static constexpr uint16_t kColumns = telemetry::kSpectrumBins;

  // One display column: its centre frequency in bins and the bins [first, end) it spans.
  struct Column {
    float centre = 0;
    uint16_t first = 0;
    uint16_t end = 0;
  };

  // A tap of the smallest power of two not below `requested` (clamped to 64..32768) at
  // `sample_rate` (0 or less counts as 1 Hz), and the reading end of its new frame channel, whose
  // three slots start as zeroed spectrum frames. Interface thread.
  static std::pair<SpectrumTap, telemetry::FrameReader<telemetry::DisplayFrame>> make(uint64_t requested,
                                                                                     float sample_rate);

  // The transform size for a requested size.
  static size_t size_for(uint64_t requested) noexcept;

  // Consumes one block (the first min(|left|, |right|) frames): a frame every n/2 samples.
  // audio thread: no lock, no allocation
  void feed(std::span<const float> left, std::span<const float> right) noexcept;

  size_t size() const noexcept { return n_; }
  uint16_t first_column() const noexcept { return first_; }
  uint16_t end_column() const noexcept { return end_; }
  const std::array<Column, kColumns>& columns() const noexcept { return columns_; }
  std::span<const float> window() const noexcept { return window_; }

 private:
  SpectrumTap(size_t n, float sample_rate, telemetry::FrameWriter<telemetry::DisplayFrame> writer);
  void transform() noexcept;
  void write_frame() noexcept;
  float magnitude(size_t bin) const noexcept;

  dorvek::rt::RealtimeFft fft_;
  size_t n_;
  std::vector<float> window_;
  std::vector<float> history_;
  size_t position_ = 0;
  size_t since_ = 0;  // samples since the last transform
  std::vector<std::complex<float>> scratch_;
  std::array<Column, kColumns> columns_{};
  uint16_t first_ = kColumns, end_ = kColumns;
  telemetry::FrameWriter<telemetry::DisplayFrame> writer_;
  size_t hop_;
  float scale_;
};

}  // namespace vesk
