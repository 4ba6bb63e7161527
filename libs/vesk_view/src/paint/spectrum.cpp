// The spectrum painter.

#include "vesk_view/paint/spectrum.hpp"

#include <algorithm>
#include <cmath>

#include "vesk_view/paint/theme.hpp"

namespace vesk::editor::paint::spectrum {

namespace {

// 20 log10 of the magnitude as a fraction of the 80 dB scale, 0 and above; 0 for a magnitude that
// is not a number.
float level_fraction(float v) {
  if (std::isnan(v)) return 0.0f;
  const float db = 20.0f * std::log10(std::max(v, 0.000000001f));
  return std::max((db + 80.0f) / 80.0f, 0.0f);
}

}  // namespace

void draw(Painter& painter, Rect r, const Spectrum* data, Color32 colour) {
  const float w = r.width();
  const float h = r.height();
  const auto x = [&](float i) { return r.x0 + i / float(kBins) * w; };
  const bool band = data != nullptr && data->low < data->high;
  // A band reaching past the last bin is cut at it, so that no shade spills out of the body.
  const size_t low = band ? std::min<size_t>(data->low, kBins) : 0;
  const size_t high = band ? std::min<size_t>(data->high, kBins) : 0;
  if (band) {
    const Color32 shade = theme::panel_fill.times(0.55f);
    const Stroke edge{1.0f, theme::kText.times(0.14f)};
    if (low > 0) {
      const float xl = x(float(low));
      painter.rect_filled({r.x0, r.y0, xl, r.y1}, 0.0f, shade);
      painter.line({xl, r.y0}, {xl, r.y1}, edge);
    }
    if (high < kBins) {
      const float xh = x(float(high));
      painter.rect_filled({xh, r.y0, r.x1, r.y1}, 0.0f, shade);
      painter.line({xh, r.y0}, {xh, r.y1}, edge);
    }
  }
  const Stroke grid{1.0f, theme::kText.times(0.1f)};
  for (const float f : {0.23299f, 0.5663233f, 0.8996567f})
    painter.line({r.x0 + f * w, r.y0}, {r.x0 + f * w, r.y1}, grid);
  for (const float f : {0.75f, 0.5f, 0.25f}) painter.line({r.x0, r.y1 - f * h}, {r.x1, r.y1 - f * h}, grid);
  if (!band) return;
  const Color32 bar = colour.times(0.34f);
  const float bin_w = w / float(kBins);
  for (size_t i = low; i < high; ++i) {
    const float fp = std::min(level_fraction(data->held[i]), 1.0f);
    const float fr = std::min(level_fraction(data->smoothed[i]), 1.0f);
    if (fp <= 0.0f) continue;
    const float xi = x(float(i));
    if (fr > 0.0f) painter.rect_filled({xi, r.y1 - fr * h, xi + bin_w, r.y1}, 0.0f, bar);
    // One point tall, its bottom never below the bar's top.
    const float cap_bottom = std::max(std::max(fp - 1.0f / std::max(h, 1.0f), fr), 0.0f);
    painter.rect_filled({xi, r.y1 - fp * h, xi + bin_w, r.y1 - cap_bottom * h}, 0.0f, colour);
  }
}

}  // namespace vesk::editor::paint::spectrum
