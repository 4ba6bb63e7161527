#pragma once
// The typed value field on the GUI: the open entry drawn as a one-line Dear ImGui text edit over a
// growing string, and what the frame's keys and the edit's focus make of it. The records and the
// commits are the editor core's (vesk_editor/controls/field.hpp).
//
// Each target keeps its own edit state: the edit's identity is made from the text
// "vesk-editor::field" and the target's text alone, whatever window it is drawn in, so owners
// with equal targets share it. Dear ImGui keeps a text edit's cursor and selection only while the
// edit is active, so a field opened again starts with its cursor at the end (with the whole text
// selected when it takes focus), not where it was left.
//
// Enter, Tab and Escape are read from the frame's `FrameInput`, never from Dear ImGui's sampled
// keys, so a press and its release within one frame still count. Owners that keep Tab for
// themselves install `hold_focus_against_tab` (vesk_ui/focus.hpp) on the context.
//
// Dear ImGui 1.86's text edit cannot centre or right-align its text: for those alignments the edit
// is as wide as its text (at least 24 points) and placed centred or at the right of its space.
//
// Threads: the GUI thread, inside a Dear ImGui frame, with a window current.

#include <cstdint>

#include "vesk_editor/controls/field.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_view/paint/painter.hpp"

typedef unsigned int ImGuiID;

namespace vesk::ui::controls::field {

using editor::controls::field::FieldOutcome;
using editor::controls::field::OpenEntry;
using editor::controls::field::Target;

// Text alignment: 0 left, 1 centre, 2 right.
enum class FieldAlign : uint8_t { Left = 0, Centre = 1, Right = 2 };

// The narrowest an aligned edit gets, in points.
inline constexpr float kMinAlignedWidth = 24.0f;

// Draws the entry at the current window's cursor, `width` points wide, in the theme's medium
// family at 10 points, and answers, first match: Escape pressed → Cancel; the entry's focus
// request pending this frame (it takes keyboard focus and selects the whole text, and the request
// is cleared) → Editing; Enter or Tab pressed → CommitTab with Tab, else Commit; the edit holds the
// keyboard → Editing; otherwise (focus lost, a click elsewhere) → Commit.
FieldOutcome draw(FieldAlign align, OpenEntry& entry, float width, const editor::FrameInput& input);

// The same in a child area of exactly `rect` (screen points), as wide as the rectangle.
FieldOutcome draw_at(const editor::paint::Rect& rect, FieldAlign align, OpenEntry& entry,
                     const editor::FrameInput& input);

// The identity of the target's text edit (the same in every window).
ImGuiID edit_id(const Target& target);

}  // namespace vesk::ui::controls::field
