#pragma once
// The clip (piano-roll) editor's state kept on the editor, and what the editor's keys do to the
// open clip between frames: delete the selected notes, nudge them in time and pitch, add a note at
// the playhead. The pointer side of the clip editor belongs to the canvas; both commit through
// `commit_clip_lane`, so every change of the notes is one labelled undo entry in the grid in view.
//
// Times are fractions of the clip's cycle (a clip lane keeps free positions; a metrical lane is
// read through its cycle), pitches octaves from A4 with a semitone of 1/12.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_contract/note_lane.hpp"

namespace vesk::editor {

class Editor;

// What a pointer press on the clip editor grabbed.
enum class ClipGrab : uint8_t { Move, Length, Velocity, Band };

// The clip editor's pointer drag, from a press to the next release.
struct ClipDrag {
  std::optional<uint32_t> anchor;  // the note pressed; none for a band
  NoteLane origin;                 // the lane at the press
  std::vector<uint32_t> base;      // the selection right after the press (a band's kept part)
  std::string reading;             // what the drag does so far
  std::optional<NoteLane> preview; // the lane as the drag would leave it
  std::pair<float, float> press{0.0f, 0.0f};  // where the press began, screen points
  bool moved = false;
  bool suspended = false;  // ⌘ held at the press: no snapping for this drag
  ClipGrab grab = ClipGrab::Band;
};

// The clip editor's state, one per editor. Opening or leaving a clip clears the selection, the
// notice and the reading, and turns snapping on.
struct ClipView {
  std::optional<ClipDrag> drag;        // the pointer drag in flight
  std::vector<uint32_t> selection;     // note indices into the clip lane
  std::optional<std::string> notice;   // advice, or why the last clip commit failed
  std::optional<std::string> reading;  // what the last key did
  bool snap = true;
};

// What the document says of an open clip.
struct ClipFacts {
  NoteLane lane;     // the stored lane, or the kind's default
  float bars = 1;    // at least 1
  uint16_t control = 0;
};

// The clip's first note lane with its bar count; none when the block is gone or its kind has no
// note lane.
std::optional<ClipFacts> clip_facts(const Editor& editor, NodeId clip);
// Where the playhead stands in the cycle: the fractional part of the live reading of the clip's
// "phase" output; none without a reading or while it is negative (before the first pulse).
std::optional<float> clip_phase(const Editor& editor, NodeId clip);
// Commits the lane as one undo entry labelled `label` in the grid in view: notes that do not sound
// are dropped first (the note selection cleared when any was), and the outcome becomes the view's
// notice (none on success).
void commit_clip_lane(Editor& editor, NodeId clip, uint16_t control, NoteLane lane, std::string label);

// The snap grid of a lane: a division-table row and its cells per cycle.
struct Snap {
  std::string_view label;
  uint64_t steps = 16;
  size_t index = 13;
};
// The first division row whose pulses fill the lane's resolution over max(nearest(bars), 1) bars
// of four beats, "1/16" when none does.
Snap snap_of(float bars, uint32_t resolution);

// The clip scope's keys column at the view's left: the lanes start this far in.
inline constexpr float kClipKeysWidth = 34.0f;
// t pulled onto the nearest of `steps` grid lines within min(cell × 0.35, 6) points of lanes
// `width` wide; t itself when not finite, without steps or without width.
float magnet(uint64_t steps, float t, float width);
// "nothing", "+1/16", "-3×1/16", "+1/16 +1 ticks"; without a snap "+12 ticks" (3840 to a cycle).
std::string time_delta_reading(std::optional<Snap> snap, float dt);
// " · +2 st", " · -1 st"; empty for no change.
std::string pitch_delta_reading(int32_t semitones);

// A change of the selected notes.
struct NoteMove {
  float dt = 0;  // in cycles; the start wraps into the cycle
  float dp = 0;  // in octaves
};
struct NoteDelete {};
struct NoteLength {  // the length changed by dl cycles (at least 0), or to nothing
  bool remove = false;
  float dl = 0;
};
struct NoteVelocityBy {  // the velocity (0.8 when missing) raised by dv, within 0 … 1
  float dv = 0;
};
struct NoteVelocitySet {
  float velocity = kDefaultVelocity;
};
using NoteChange = std::variant<NoteMove, NoteDelete, NoteLength, NoteVelocityBy, NoteVelocitySet>;
// A copy of the lane with the change applied to the selected notes (indices past the end
// ignored); a deleted note keeps its place with no length until the lane is committed.
NoteLane map_selected(const NoteLane& lane, std::span<const uint32_t> selection, const NoteChange& change);

// The keys' edits of the open clip. Each is one undo entry and returns whether it applied.
// Delete: the selected notes go ("delete 2 notes"); false with no clip, no lane or nothing selected.
bool delete_selected_notes(Editor& editor);
// An arrow: (dx, dy) of −1, 0 or 1, down the screen positive. Time moves one snap cell (one tick
// without snapping), `far` one bar; pitch one semitone, `far` an octave ("nudge 2 notes").
bool nudge_notes(Editor& editor, int32_t dx, int32_t dy, bool far);
// Return: a note one snap cell long (one tick without snapping) at the playhead, pulled onto the
// snap grid by the pointer's magnet over the last canvas rectangle, at the selected note's pitch or the middle of the pitch window; it becomes the only
// selected note ("add a note"). Without a playhead the notice says how else to add one.
bool add_note_at_playhead(Editor& editor);

inline constexpr std::string_view kNoPlayhead =
    "no playhead \u2014 the transport has not reached this clip; 2\u00d7click the strip to add a note where you point";

}  // namespace vesk::editor
