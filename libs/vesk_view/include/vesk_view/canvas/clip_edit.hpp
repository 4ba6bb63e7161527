#pragma once
// The clip editor: with a clip open the canvas's whole area is a piano roll of one cycle of its
// notes. A double-click on empty grid adds a note (one snap cell long, pulled onto the grid), on a
// note it opens the note's velocity field; a press on a note grabs it to move (the whole selection
// when it is selected), its right edge to set the length (to nothing deletes), or with ⌥ its
// velocity; a press elsewhere draws a band. ⇧ toggles a note's membership and adds a band to the
// selection; ⌘ at the press suspends snapping for that drag. A release commits the drag's preview
// as one undo entry labelled by its reading ("move 2 notes", "length", "velocity", "delete 2
// notes"); the status line says what the pointer does, then the snap.
//
// The toolkit reports the pointer in a `ClipPointer`; the editor's `ClipView` (editor/clip.hpp)
// holds the drag, selection and texts between frames. Every change of the notes goes through
// `commit_clip_lane`.
//
// GUI thread, inside the canvas frame, with the editor locked by the caller.

#include <array>
#include <optional>
#include <string>

#include "vesk_view/canvas/clip_scope.hpp"
#include "vesk_editor/controls/field.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor {
class Editor;
}  // namespace vesk::editor

namespace vesk::editor::canvas::clip_edit {

using paint::Pt;
using paint::Rect;

// The pointer over the clip editor in one frame.
struct ClipPointer {
  std::optional<Pt> pointer;    // screen points; none off the window
  bool pressed = false;         // the primary button went down on the editor
  bool double_clicked = false;  // that press was the second of a double-click
  bool dragging = false;        // held and moving since a press on the editor
  bool released = false;        // a button went up
  bool shift = false, alt = false, command = false;
};

// One frame of the clip editor over `area`: the clip's facts read (the clip scope closed when the
// node or its note lane is gone), the pointer's double-click, press, drag and release applied, the
// view painted and the status line set. A double-click on a note opens the velocity field in the
// editor's entry slot.
void clip_frame(Editor& editor, NodeId clip, const Rect& area, const ClipPointer& in, paint::Painter& painter);

// The velocity field's text for a note: its velocity (0.8 when missing) as a percentage, "80%".
std::string velocity_text(const NoteEvent& note);
// Where the open velocity field of the clip sits, 46 × 6.5 points over the middle of its note,
// kept inside the area; none (and the field closed) when the field's note is past the lane's end.
std::optional<Rect> velocity_field_rect(Editor& editor, NodeId clip, const Rect& area);
// Commits the open velocity field's text: the selection (or the field's note alone with nothing
// selected) set to that velocity, "velocity 2 notes", and the field closed; a text that does not
// parse leaves "velocity: {why}" in the notice and the field open, asking for focus again.
void commit_velocity(Editor& editor, NodeId clip);

// One row of the snap chooser "clip-snap": "off" then the division table.
struct SnapRow {
  std::string_view label;
  bool marked = false;
  bool enabled = true;
};
// The chooser's rows for the clip: "off", then the 18 divisions, each enabled when it fills the
// clip's bars in whole pulses.
std::array<SnapRow, 19> snap_rows(const Editor& editor, NodeId clip);
// The label the chooser shows: the snap's, or "off".
std::string snap_label(const Editor& editor, NodeId clip);
// A pick of the chooser: row 0 turns snapping off; a division turns it on and commits the lane's
// resolution for it ("snap 1/8t") unless the lane already has it.
void choose_snap(Editor& editor, NodeId clip, size_t row);

// The hint of the selection when nothing is selected, and when something is.
inline constexpr std::string_view kEmptyHint =
    "click a note, \u21e7click to add, band to catch a run, 2\u00d7click empty strip to add one";
inline constexpr std::string_view kSelectedHint =
    "\u2190\u2192\u2191\u2193 nudge (\u21e7 by a bar and an octave), \u21b5 adds at the playhead, 2\u00d7click a note to "
    "type its velocity";

}  // namespace vesk::editor::canvas::clip_edit
