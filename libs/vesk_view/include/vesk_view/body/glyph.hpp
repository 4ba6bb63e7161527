#pragma once
// The glyph pictures: small line drawings that name an input, utility or routing kind at a glance
// (a pulse for a gate input, a piano key for a pitch input, a die, a switch). Which kind has which
// glyph is `glyph::glyph` (body/lookups.hpp); here are the sixteen pictures, drawn through an `Ink`
// in unit coordinates of the ink's box, and the corner mark a block frame paints at a block's
// top-left corner.
//
// GUI thread, through the painter it is lent.

#include <string_view>

#include "vesk_view/paint/ink.hpp"
#include "vesk_editor/body/lookups.hpp"

namespace vesk::editor::body::glyph {

inline constexpr size_t kGlyphCount = 16;

// The glyph's name as written in code ("GateIn"), and the aspect (width over height) of its box.
std::string_view name(Glyph glyph);
float aspect(Glyph glyph);

// Draws any glyph but the selector into the ink's box; the selector is drawn by `select_arm`
// alone, and asking for it here is a programming fault.
void draw_symbol(Glyph glyph, const ink::Ink& ink);
// The selector: its inputs, output and pivot, the arm on the lower input when raised (1.3 points
// wide in #f4f6f8) and on the upper one in the main ink otherwise.
void select_arm(const ink::Ink& ink, bool raised);

// The glyph as a block's corner mark: a slot 3 points in from the block's top-left corner, 11
// points tall and 11 × aspect wide, the main ink 1.6 points wide in `colour`, the ghost ink 1 point
// in the text colour at 20 %; the selector with its arm down.
void paint_corner_mark(paint::Painter& painter, paint::Rect block, Glyph glyph, paint::Color32 colour);

}  // namespace vesk::editor::body::glyph
