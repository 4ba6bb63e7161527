#pragma once
// What a probe binding makes of its slot's samples besides the scalar cells: a picture (a scope,
// xy or levels display, or a spectrum) published whole through a three-slot frame channel, or a
// trace of min/max pairs pushed into a ring. Everything is made with the binding on the interface
// side; folding a block allocates nothing and takes no lock. A writer fills only a slot that holds
// a frame of its own kind, and publishes either way.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "vesk_contract/telemetry/frame.hpp"
#include "vesk_contract/telemetry/probe.hpp"
#include "vesk_engine/runtime/ring.hpp"
#include "vesk_engine/runtime/spectrum.hpp"

namespace vesk {

using telemetry::MinMax;
using DisplayWriter = telemetry::FrameWriter<telemetry::DisplayFrame>;
using DisplayReader = telemetry::FrameReader<telemetry::DisplayFrame>;

// A window of `decimation` samples reduced to its min and max. The first sample of a window sets
// both; later ones widen them (a NaN accumulator is replaced, a NaN sample never wins).
struct MinMaxWindow {
  float min = 0;
  float max = 0;
  uint32_t decimation = 1;  // at least 1
  uint32_t count = 0;       // samples in the current window

  // Takes one sample; true, with the window's pair in `out`, when it completes the window.
  // audio thread: no lock, no allocation
  bool take(float x, MinMax& out) noexcept {
    if (count == 0) {
      min = max = x;
    } else {
      if (x < min || min != min) min = x;
      if (x > max || max != max) max = x;
    }
    if (++count < decimation) return false;
    count = 0;
    out = {min, max};
    return true;
  }
};

// The trace of a trace subscription: windows pushed into a ring while it has room, else dropped.
struct ProbeTrace {
  std::shared_ptr<SpscRing<MinMax>> ring;
  MinMaxWindow window;

  // audio thread: no lock, no allocation
  void feed(std::span<const float> samples) noexcept;
  void feed_constant(float value, size_t count) noexcept;
};

// A scope: sweeps of `length` samples of the left channel folded into 256 columns; a sweep starts
// on a rising zero crossing, or untriggered after `length` waiting samples.
struct ScopePicture {
  std::array<telemetry::ScopeColumn, telemetry::kScopeColumns> columns{};
  std::optional<uint32_t> position;  // absent while waiting for a trigger
  DisplayWriter writer;
  uint32_t filled = 0;  // columns written in the current sweep
  uint32_t length = 1;
  uint32_t waited = 0;
  float previous = 0;
  bool triggered = false;

  // The sweep length of `millis` at `sample_rate`: max(rate, 1) × max(ms, 1) / 1000, rounded half
  // away from zero, saturated, at least 1.
  static uint32_t sweep_length(uint32_t millis, float sample_rate) noexcept;
  // audio thread: no lock, no allocation
  void fold(std::span<const float> left) noexcept;
};

// An xy plot: left against right, published every 512 points.
struct XyPicture {
  std::array<telemetry::XyPoint, telemetry::kXyPoints> points{};
  DisplayWriter writer;
  uint32_t position = 0;

  // audio thread: no lock, no allocation
  void fold(std::span<const float> left, std::span<const float> right) noexcept;
};

// A level meter: each channel's peak and RMS, one frame per block.
struct LevelsPicture {
  DisplayWriter writer;

  // audio thread: no lock, no allocation
  void fold(std::span<const float> left, std::span<const float> right) noexcept;
};

using Picture = std::variant<SpectrumTap, ScopePicture, XyPicture, LevelsPicture>;

// A new scope, xy or levels picture and the reading end of its frame channel. Interface thread.
std::pair<std::unique_ptr<Picture>, DisplayReader> scope_picture(uint32_t millis, float sample_rate);
std::pair<std::unique_ptr<Picture>, DisplayReader> xy_picture();
std::pair<std::unique_ptr<Picture>, DisplayReader> levels_picture();
std::pair<std::unique_ptr<Picture>, DisplayReader> spectrum_picture(uint64_t size, float sample_rate);

// Folds one block into a picture: scope from the left channel, the others from both.
// audio thread: no lock, no allocation
void fold_picture(Picture& picture, std::span<const float> left, std::span<const float> right) noexcept;

}  // namespace vesk
