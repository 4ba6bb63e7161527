#pragma once
// A display block's folded readings (`DisplayState`) and what one level meter shows (`Levels`).
//
// The audio runtime publishes display frames (spectrum, scope, XY, levels); the editor keeps one
// state per display block and folds every frame of it in with `DisplayState::absorb`: levels keep a
// held peak that decays by 3 % a frame, spectra a held peak per bin that decays by 10 % a frame
// and an RMS smoothed half-way towards each new reading; scope and XY frames are kept as they
// come. A frame of another kind than the last starts the state afresh. A display body reads the
// state through its drawing context.
//
// GUI thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vesk_contract/telemetry/frame.hpp"

namespace vesk::editor::paint::meter {

// What one meter shows, as linear amplitudes.
struct Levels {
  float peak = 0;
  float rms = 0;
  float held = 0;  // the held peak
  bool operator==(const Levels&) const = default;
};

}  // namespace vesk::editor::paint::meter

namespace vesk::editor::paint::spectrum {

inline constexpr size_t kBins = telemetry::kSpectrumBins;

// A spectrum as the painter shows it: per bin the held peak and the smoothed RMS, and the band of
// bins that carry signal (low inclusive, high exclusive).
struct Spectrum {
  std::array<float, kBins> held{};
  std::array<float, kBins> smoothed{};
  uint16_t low = 0;
  uint16_t high = 0;
};

// Both channels of a levels display: the last readings, the held peaks, and whether any frame so
// far carried a reading.
struct StereoLevels {
  meter::Levels left;
  meter::Levels right;
  bool sticky = false;
};

struct DisplayState {
  std::optional<telemetry::DisplayFrame> latest;  // the last frame folded in
  uint64_t frames = 0;                            // frames folded in so far
  StereoLevels levels;                            // a levels display's
  Spectrum spectrum;                              // a spectrum display's

  // Folds a frame in. A frame of another kind than the last resets the levels and the spectrum
  // to zeros first. Levels: the readings as they come; each held peak max(held × 0.97, peak) (a
  // peak that is not a finite number leaves the decayed hold); the sticky flag ORs the frame's
  // `valid`. Spectrum: the band copied; per bin held = max(held × 0.9, peak) (likewise), then
  // smoothed = min(held, smoothed + (rms − smoothed) × 0.5), held where that is not a number.
  void absorb(const telemetry::DisplayFrame& frame);

  // The kind of the last frame folded in; none before the first.
  std::optional<telemetry::DisplayKind> kind() const;
  // The state's data when the last frame was of that kind, else null.
  const Spectrum* spectrum_data() const;
  const StereoLevels* levels_data() const;
  const telemetry::ScopeFrame* scope() const;
  const telemetry::XyFrame* xy() const;
};

}  // namespace vesk::editor::paint::spectrum

namespace vesk::editor {
using paint::spectrum::DisplayState;
}  // namespace vesk::editor
