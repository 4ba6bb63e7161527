#pragma once
// The canvas's overlays on Dear ImGui: the breadcrumbs (the layer "breadcrumbs"), the scene strip
// (the layer "scene-strip") and the cable probe's window (the layer "vesk-cable-probe"). What they
// say and what their clicks, keys and menu picks mean is the editor core's
// (vesk_view/canvas/strip.hpp, vesk_view/cables/readout.hpp); this draws them and reads the
// toolkit's clicks. Enter and Escape in the name fields are read from the frame's `FrameInput`,
// so that a press and its release within one frame still count; the ⌥ of an ⌥click is the
// frame's held modifiers or Dear ImGui's own.
//
// Breadcrumbs: one row at `top_left`, without a background: "root" and every crumb above the
// innermost as link-style buttons with their hover text, a weak "›" between, the innermost strong
// at 14 points and not clickable.
//
// Scene strip: one row with its bottom centre at `bottom_centre`: a button per chip at 11 points
// (the active chip's text #f4f6f8 in the medium face, a pending chip framed 1 point in #e8be4a),
// its menu on a secondary click, then "+" or the capture field; a chip being renamed is its field.
// The fields are 90 points wide with their hints.
//
// Threads: the GUI thread, inside a Dear ImGui frame whose context holds the theme's fonts, with
// the editor locked.

#include <optional>

#include "vesk_editor/editor/keys.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_view/canvas/frame.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui::canvas {

// The trail; the level clicked, if any.
std::optional<size_t> breadcrumbs(editor::Editor& editor, editor::paint::Pt top_left);

// The strip; what it asks for this frame.
editor::canvas::ScenePicks scene_strip(editor::Editor& editor, const editor::FrameInput& input,
                                       editor::paint::Pt bottom_centre);

// The probe window of `cable` beside `anchor`, kept inside `canvas`, over everything else.
void probe_window(const editor::Editor& editor, const editor::Rect& canvas, const Edge& cable,
                  editor::paint::Pt anchor);

// The breadcrumbs and scene strip seams of the canvas frame.
void add_strip(CanvasParts& parts);

}  // namespace vesk::ui::canvas
