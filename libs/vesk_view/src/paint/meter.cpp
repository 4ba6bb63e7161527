// The level meter and its peak label.

#include "vesk_view/paint/meter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vesk_view/paint/theme.hpp"

namespace vesk::editor::paint::meter {

namespace {

constexpr Color32 kWell = Color32::rgb(0x353b42);
constexpr Color32 kRed = Color32::rgb(0xe05a4e);
constexpr Color32 kYellow = Color32::rgb(0xd4b943);
constexpr Color32 kGreen = Color32::rgb(0x53b85f);

}  // namespace

float shown(float level) {
  if (std::isnan(level)) return 0.0f;
  const float db = 20.0f * std::log10(std::max(level, 0.000001f));
  return std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
}

Color32 zone(float fraction) {
  if (fraction >= 0.95f) return kRed;
  if (fraction >= 0.8f) return kYellow;
  return kGreen;
}

void draw(Painter& painter, Rect r, const std::optional<Levels>& levels) {
  const float h = r.height();
  painter.rect_filled(r, 2.0f, kWell);
  const Stroke zone_line{1.0f, theme::kText.times(0.15f)};
  for (const float f : {0.8f, 0.95f}) painter.line({r.x0, r.y1 - f * h}, {r.x1, r.y1 - f * h}, zone_line);
  if (levels) {
    const float p = shown(levels->peak);
    const float s = shown(levels->rms);
    const float k = shown(levels->held);
    // Each inset by a point; one that the inset leaves no height (a level at the floor, a peak
    // just over the RMS) is left out rather than drawn upside down over its neighbour.
    const Rect bar{r.x0 + 1.0f, r.y1 - s * h + 1.0f, r.x1 - 1.0f, r.y1 - 1.0f};
    if (bar.y0 < bar.y1) painter.rect_filled(bar, 1.0f, zone(s));
    const Rect band{r.x0 + 1.0f, r.y1 - p * h + 1.0f, r.x1 - 1.0f, r.y1 - s * h - 1.0f};
    if (s < p && band.y0 < band.y1) painter.rect_filled(band, 1.0f, zone(p).times(0.35f));
    if (k > 0.0f) {
      const float y = r.y1 - k * h;
      painter.line({r.x0 + 1.0f, y}, {r.x1 - 1.0f, y}, {1.5f, zone(k)});
    }
  }
  painter.rect_stroked(r, 2.0f, {1.0f, kWell});
}

std::string peak_text(std::optional<float> peak) {
  if (!peak || !(*peak > 0.0f)) return "\u2212inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", double(20.0f * std::log10(std::max(*peak, 0.000001f))));
  return text;
}

void peak_label(Painter& painter, std::optional<float> peak, Pt at) {
  painter.text(at, kCentre, proportional(8.0f), peak_text(peak), theme::kText.times(0.8f));
}

}  // namespace vesk::editor::paint::meter
