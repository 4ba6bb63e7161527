#pragma once
// The small rotary knob of a block's knob rows: its face, the sweep with its value arc and
// pointer, the modulation rings of the cables arriving at it and the tick at the modulated
// position; the grab points of those rings and the figure of how far a cable moves the knob.
//
// A value maps to a position p in 0 … 1 along the sweep through the knob's taper; p is drawn at
// p × 270° − 135° clockwise from straight up (the lower left, the top, the lower right). Arcs
// along the sweep are polylines of 21 points. A knob's size is the smaller side of its square;
// with h half of it the face has radius 0.69 h and the arc 0.95 h, the arc 2.0, 2.2 or 2.6 points
// wide for sizes below 24, below 32 and from 32.
//
// GUI thread, through the painter it is lent; no state.

#include <span>
#include <string>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_node/port.hpp"

namespace vesk::editor::controls::knob {

using paint::Color32;
using paint::Painter;
using paint::Pt;
using paint::Rect;

// One cable arriving at a knob: its identity and colour, its depth in signal units and the
// modulating signal's current value.
struct ModIn {
  Edge cable;
  Color32 colour;
  float depth = 0;
  float live = 0;
  bool operator==(const ModIn&) const = default;
};

inline constexpr Color32 kFace = Color32::rgb(0x222a2e);
inline constexpr Color32 kTrack = Color32::stored(0x21, 0x21, 0x1f, 0x24);
inline constexpr Color32 kPointerLit = Color32::rgb(0xefe9df);
inline constexpr Color32 kPointerRest = Color32::rgb(0x6f7b84);

// The position of a value on the knob's sweep (the value clamped into the range first); 0 for a
// value that is not a finite number and for a knob whose range is empty.
float position(const KnobSpec& knob, float value);
// The value at a position (clamped into 0 … 1): the taper's forward map; a stepped taper rounds.
float value_at(const KnobSpec& knob, float p);
// The point at radius r from the centre at the angle of position p.
Pt on_sweep(Pt centre, float r, float p);
// The arc width for a knob of size s.
float arc_width(float size);

// The measures of a knob drawn in a square.
struct Geometry {
  Pt centre;
  float h = 0;            // half the knob's size
  float face_radius = 0;  // 0.69 h
  float arc_radius = 0;   // 0.95 h
  float arc_width = 0;
  static Geometry of(Rect square);
};

// The rings of n modulations around a knob: the first ring's radius, the step between rings and
// their width.
struct Rings {
  float first = 0;
  float step = 0;
  float width = 0;
};
Rings rings_of(const Geometry& g, size_t n);

// The arc along the sweep from position p0 to p1 (either order), 21 points; nothing when the span
// is empty, the colour transparent or the width 0.
void sweep_arc(Painter& painter, Pt centre, float radius, float p0, float p1, float width, Color32 colour);

// The knob in the square: face, track or value arc, modulation rings, modulated tick, pointer.
void paint_knob_face(Painter& painter, Rect square, const KnobSpec& knob, Color32 ink,
                     std::span<const ModIn> mods, float value);
// Each modulation's reach (dim) and live span (full colour) on its ring, around position p.
void paint_mod_rings(Painter& painter, const Geometry& g, const KnobSpec& knob, std::span<const ModIn> mods,
                     float p);

// How far the modulation's depth moves the value, as the unit's signed change ("+0.25", "-6").
std::string mod_figure(const KnobSpec& knob, const ModIn& mod, float value);

// The grab point of each modulation on its ring, at the angle of its reach, for a knob drawn in
// the square.
std::vector<Pt> mod_handles(Rect square, const KnobSpec& knob, std::span<const ModIn> mods, float value);
// The grab points of a row's modulations: on the rings of the row's 16-point face square for a
// continuous knob; leftward from the right edge along the middle (right − 3 − 5 i) for a choice knob.
std::vector<Pt> row_handles(Rect row, const KnobSpec& knob, std::span<const ModIn> mods, float value);
// The row's face square: 16 points at the left, centred vertically.
Rect face_square(Rect row);

}  // namespace vesk::editor::controls::knob
