#pragma once
// The spectrum painter: a display block's folded spectrum (paint/display.hpp in the editor model)
// as bars and held peaks over a frequency and level grid.
//
// GUI thread.

#include "vesk_editor/paint/display.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::paint::spectrum {

// The spectrum painter over `r`, x(i) = x0 + i / 128 × W: the parts outside the band shaded with
// an edge line, the frequency grid (100 Hz, 1 kHz, 10 kHz) and the level grid (−20, −40, −60 dB on
// an 80 dB scale), then per bin of the band an RMS bar in the colour × 0.34 and a one-point cap
// at the held peak in the colour, never below the bar's top; a bin whose peak lies at −80 dB or
// below draws nothing. Without data (or with an empty band) only the grids.
void draw(Painter& painter, Rect r, const Spectrum* data, Color32 colour);

}  // namespace vesk::editor::paint::spectrum

