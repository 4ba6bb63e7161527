#pragma once
// The Bindings panel on the GUI: while closed, the pill (the layer "bindings-pill", a button
// "bindings · 3" hung from the canvas's top right, 8 points in and 52 down), shown only when
// something is bound; while open, the layer "bindings-panel" hung from the same point at the
// panel's width and the canvas's height less 60 (at least 160), with its grip (the layer
// "bindings-panel-grip", 6 points wide over the panel's left edge). The body: the header ("×",
// "+ add", the hint), the set's label, the filter, the OSC list above the MIDI list, and the rows
// from other patches with their "keep", "×" and "Clear all". The rows' texts, colours, what a
// commit asks for and what the frame does after the body are the editor core's
// (vesk_view/overlays/bindings_panel.hpp); the face of a row is painted by the core's
// `paint_row` through the draw-list painter.
//
// A row's typed field (its span ends or scale, its controller or address) takes Tab and Enter
// for itself: Dear ImGui 1.86 has no key routing, so while a row's field is open the field's
// Tab and Enter presses are consumed from the frame's input, and no canvas chord sees them.
//
// Keys, addresses and device names are the user's: drawn as data, clipped to their boxes.
//
// Threads: the GUI thread, inside a Dear ImGui frame whose context holds the theme's fonts, with
// the editor locked.

#include <optional>
#include <vector>

#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_view/overlays/bindings_panel.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::midi {
class PulseFrame;
}

namespace vesk::ui::overlays {

// One row at the window's cursor, the full width available, 34 points tall: its face, its items
// and its typed fields; the act it asks for, if any.
std::optional<editor::overlays::bindings_panel::Act> binding_row(editor::Editor& editor, editor::FrameInput& input,
                                                                 const midi::BindingRow& row, float strength);

// The rows from other patches: the header that folds them, and while open the explanation,
// "Clear all" and a "×" and "keep" per row; the act its controls asked for (the last wins).
std::optional<editor::overlays::bindings_panel::Act> unscoped_section(const std::vector<midi::BindingRow>& rows,
                                                                      bool& open);

// The panel for this frame over the canvas rectangle (screen points): the pill or the panel, then
// the frame's act performed.
void bindings_panel(editor::Editor& editor, editor::FrameInput& input, const editor::Rect& canvas);

}  // namespace vesk::ui::overlays
