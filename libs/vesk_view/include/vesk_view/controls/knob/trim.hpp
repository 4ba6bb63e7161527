#pragma once
// A trim: the small bipolar knob the canvas draws on a block for a cable's depth, 18 points wide,
// its value −1 … 1 growing from the top to either side.
//
// GUI thread, through the painter it is lent; no state.

#include "vesk_view/controls/knob/face.hpp"

namespace vesk::editor::controls::knob::trim {

// The trim centred at `centre` in the cable's colour; a selected trim adds an outline to its face.
void paint_trim(Painter& painter, Color32 colour, bool selected, Pt centre, float value);

}  // namespace vesk::editor::controls::knob::trim
