// Display states: frames folded in.

#include "vesk_editor/paint/display.hpp"

#include <algorithm>
#include <cmath>

namespace vesk::editor::paint::spectrum {

namespace {

using telemetry::DisplayKind;

// max(held × decay, peak), the decayed hold where the peak is not a finite number (a NaN would
// blank the hold, an infinity pin it at the top for good).
float hold(float held, float decay, float peak) {
  const float decayed = held * decay;
  return std::isfinite(peak) ? std::max(decayed, peak) : decayed;
}

}  // namespace

// The kind is compared before `latest` is overwritten, since it is the previous frame that tells
// whether the kind changed. On a change the holds start over, so no old peak decays into the new
// display.
void DisplayState::absorb(const telemetry::DisplayFrame& frame) {
  if (!latest || latest->kind != frame.kind) {
    levels = StereoLevels{};
    spectrum = Spectrum{};
  }
  latest = frame;
  ++frames;
  if (const telemetry::LevelsFrame* l = frame.as<telemetry::LevelsFrame>()) {
    const auto fold = [](meter::Levels& side, const telemetry::ChannelLevels& in) {
      // A hold of 1.0 followed by silence reads 0.97, then 0.9409.
      side.held = hold(side.held, 0.97f, in.peak);
      side.peak = in.peak;
      side.rms = in.rms;
    };
    fold(levels.left, l->left);
    fold(levels.right, l->right);
    // Once set, it stays set until a change of kind resets the levels.
    levels.sticky = levels.sticky || l->valid != 0;
  } else if (const telemetry::SpectrumFrame* s = frame.as<telemetry::SpectrumFrame>()) {
    spectrum.low = s->first;
    spectrum.high = s->end;
    for (size_t i = 0; i < kBins; ++i) {
      float& held = spectrum.held[i];
      float& smoothed = spectrum.smoothed[i];
      // The hold comes first because it caps the smoothed value: smoothed 0.3 with an rms of 0.5
      // goes to 0.4, or to the hold if that is lower.
      held = hold(held, 0.9f, s->bins[i].peak);
      const float next = std::min(held, smoothed + (s->bins[i].rms - smoothed) * 0.5f);
      smoothed = std::isnan(next) ? held : next;
    }
  }
}

std::optional<telemetry::DisplayKind> DisplayState::kind() const {
  if (!latest) return std::nullopt;
  return latest->kind;
}

// Null before the first frame too, as an empty optional equals no kind.
const Spectrum* DisplayState::spectrum_data() const { return kind() == DisplayKind::Spectrum ? &spectrum : nullptr; }
const StereoLevels* DisplayState::levels_data() const { return kind() == DisplayKind::Levels ? &levels : nullptr; }
const telemetry::ScopeFrame* DisplayState::scope() const {
  return latest ? latest->as<telemetry::ScopeFrame>() : nullptr;
}
const telemetry::XyFrame* DisplayState::xy() const { return latest ? latest->as<telemetry::XyFrame>() : nullptr; }

}  // namespace vesk::editor::paint::spectrum
