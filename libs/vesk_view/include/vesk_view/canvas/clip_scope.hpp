#pragma once
// The clip scope's stateless toolkit: the piano roll's layout in a rectangle (`Geom`), the magnet
// that pulls a time onto the snap grid, note and band hit-tests, the status texts of the clip
// editor and the painting of the whole view. The clip editor (canvas/clip_edit.hpp) and the
// editor's clip keys use them; `entry_window` (editor/camera.hpp) and `snap_of` (editor/clip.hpp)
// are their neighbours.
//
// Times are fractions of the clip's cycle, pitches octaves from A4 (a semitone is 1/12). Only
// sounding notes (`sounds`) with a finite pitch are drawn, hit or caught by a band.
//
// GUI thread; pure functions of their arguments.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vesk_contract/note_lane.hpp"
#include "vesk_editor/editor/clip.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::canvas::clip_scope {

using paint::Pt;
using paint::Rect;

// The view's layout in a rectangle.
struct Geom {
  Rect ruler, keys, grid, lanes, strip;
  uint64_t bars = 1;       // max(nearest(bars), 1)
  float note_height = 3;   // clamp(row − 1, 3, 13)
  float row = 1;           // the height of one semitone
  float lo = -1.75f, hi = 0.25f;
  bool free_pitch = false;

  static Geom of(const Rect& r, float lo, float hi, float bars);

  float x_of(float t) const;      // clamped into the cycle
  float time_at(float x) const;   // not clamped
  float y_of(float pitch) const;  // pinned to the lanes
  float pitch_at(float y) const;  // rounded to a semitone unless `free_pitch`
  // A segment's rectangle, at least 2 points wide, kept inside the grid (a note on the window's top
  // or bottom line whole).
  Rect note_rect(float s, float e, float pitch) const;
};

// A note's segments in the one-cycle view: the main one and, for a note running past the cycle's
// end, the wrapped rest from 0. None for a note that does not sound.
struct Segments {
  std::pair<float, float> main;
  std::optional<std::pair<float, float>> wrap;
};
std::optional<Segments> segments_of(const NoteEvent& note);

// The magnet (editor/clip.hpp).
using editor::magnet;

// The note under the point (the later of two overlapping wins) and whether the point is in its
// right-edge zone; only inside the grid.
std::optional<std::pair<size_t, bool>> note_at(const Geom& g, std::span<const NoteEvent> notes, Pt p);
// Whether a segment of the note touches the band.
bool note_in_band(const Geom& g, const NoteEvent& note, const Rect& band);

// "A4 · 80% · bar 1".
std::string note_reading(const NoteEvent& note, uint64_t bars);
// "snap 1/16 · ⌘ suspends it", "snap off", "snap off (⌘ held)".
std::string snap_reading(const std::optional<Snap>& snap, bool suspended);
// "0 notes selected", "C4 E4 G4 B4 +2 · 6 notes selected".
std::string selection_reading(std::span<const NoteEvent> notes, std::span<const uint32_t> selection);
// "2 notes", "1 note".
std::string count_text(size_t n);

// What `draw` paints.
struct ScopeView {
  std::optional<float> playhead;
  const NoteLane* lane = nullptr;
  std::vector<uint32_t> selection;
  std::optional<Snap> snap;
  std::pair<float, float> window{-1.75f, 0.25f};
  std::optional<Rect> band;
  paint::Color32 colour;
  float bars = 1;
  bool show_snap = false;
};

// The colours the view paints with.
inline constexpr paint::Color32 kEdge = paint::Color32::stored(0x2d, 0x32, 0x38, 0xff);
inline constexpr paint::Color32 kSelectedRing = paint::Color32::stored(0xab, 0xac, 0xae, 0xb3);
inline constexpr paint::Color32 kPlayhead = paint::Color32::stored(0xf4, 0xf6, 0xf8, 0xff);

// The plain and the selected base colour of a note from the view's colour, and a fill at a velocity.
paint::Color32 plain_colour(paint::Color32 colour);
paint::Color32 selected_colour(paint::Color32 colour);
paint::Color32 at_velocity(paint::Color32 base, float velocity);

// Paints the view into `r` (no background of its own).
void draw(paint::Painter& painter, const Rect& r, const ScopeView& view);

}  // namespace vesk::editor::canvas::clip_scope
