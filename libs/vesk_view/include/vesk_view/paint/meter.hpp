#pragma once
// The vertical level meter every part of the editor shares (a display block's VU body, the output
// meter of a block, the strip's gauges): a well with two zone lines, the RMS bar, the peak band
// above it and the held peak's line, on a 60 dB scale; and the peak written in decibels.
//
// GUI thread, through a painter.

#include <optional>
#include <string>

#include "vesk_editor/paint/display.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::paint::meter {

// The fraction of the meter's height a linear level shows at: 0 at −60 dB and below (0, a negative
// level or one that is not a number), 1 at 0 dB and above.
float shown(float level);
// The zone colour of a shown fraction: red from 0.95 (−3 dB), yellow from 0.8 (−12 dB), else green.
Color32 zone(float fraction);

// One meter filling `r`: the well (#353b42, corner radius 2), the zone lines at 0.8 and 0.95 of the
// height, with levels the RMS bar, the peak band above it (its zone colour × 0.35) and the hold
// line (1.5 points), and the outline.
void draw(Painter& painter, Rect r, const std::optional<Levels>& levels);

// "-6.0 dB" for a peak of 0.5 (one decimal); "−inf" (U+2212) without a peak above 0.
std::string peak_text(std::optional<float> peak);
// The peak's text, Inter at 8 points, centred on `at`.
void peak_label(Painter& painter, std::optional<float> peak, Pt at);

}  // namespace vesk::editor::paint::meter
