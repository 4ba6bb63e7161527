#pragma once
// The step lanes body and the notes body: a step sequencer's lanes, and a small piano roll of a
// note-lane sequencer over one cycle.
//
// The step lanes body shows one row per array the kind declares with more than one step: bars,
// pitch dashes or a glide trace, the playing step lit, a zero line or pitch rules behind, and a
// length band under each row. Dragging across a row paints the steps the pointer passes, ⌥ draws
// a straight ramp across the lane, and the length marker sets how many steps play.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context on every call; nothing is cached between frames.
//
// GUI thread, inside one editor frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk_view/body/body.hpp"

namespace vesk::editor::body::steps {

// The role of a step lane.
enum class Lane : uint8_t { Pitch = 0, Gate = 1, Value = 2 };

// The role of the array named `name` over [min, max] on the kind: "pitch" is a pitch lane; "gate"
// a gate lane when it stays within 0 … 1, else a value lane; "cv" a value lane; any other name a
// pitch lane on a kind with a pitch output, else by the gate test on a kind with a gate output,
// else a value lane.
Lane lane_role(const ModuleSpec& spec, const ArraySpec& array);
// The role of the declaration with `control`; none when no declaration has it.
std::optional<Lane> lane_of_control(const ModuleSpec& spec, std::span<const ArraySpec> arrays, ControlId control);

// The steps a lane plays: with a `cycle` knob the node holds a value for, n = that value rounded
// (negative or NaN counting as 0); when n differs from the stored count and a value is stored,
// max(n, 1) values repeating the stored ones. Otherwise the values unchanged.
std::vector<float> drawn_steps(const NodeRecord& node, const ArraySpec& spec, std::span<const float> values);

// How a row draws.
struct RowStyle {
  bool gate_bars = false;
  bool glides = false;
  uint8_t fill = 1;   // 0 gate, 1 value, 2 pitch
  uint8_t rules = 1;  // 0 none, 1 value rules, 2 the zero line always, 3 pitch rules
};

// One lane's layout for one call.
struct Row {
  std::vector<float> values;  // the drawn steps
  const ArraySpec* spec = nullptr;
  const Sequence* sequence = nullptr;  // the lane is held as a drawn sequence
  Rect bars;                           // x0, top, row end, bars bottom
  Rect band;                           // the length band under the bars
  size_t count = 0;
  float step = 0;       // the horizontal pitch of one step
  float bar_width = 0;  // the drawn width of one step's bar
  float gap = 0;
  RowStyle style;
  float low = 0, high = 1;
  Lane role = Lane::Value;
  bool bipolar = false;

  // One row in `rect` (x0, top, x1, y1) with `longest` steps across the widest lane.
  static Row of(const Cx& cx, const ArraySpec& spec, std::vector<float> values, Rect rect, size_t longest);

  float y_of(float v) const;          // the height of value v
  float value_at(float y) const;      // the value at height y: snapped on pitch rows, in min … max
  size_t step_under(float x) const;   // the step under x, clamped into the row
  float left(size_t i) const { return bars.x0 + static_cast<float>(i) * step; }
  Pt point(size_t i) const;           // where step i's handle and dot sit
  float marker_x() const;             // the length marker's centre
  bool has_band() const { return spec->min_len < spec->max_len; }
};

// The playing step of a row from the live readings; none when nothing says.
std::optional<size_t> playing_step(const Cx& cx, const Row& row);

// Value and pitch rules across `r` for the range (low, high) in the rule style.
void draw_rules_in(paint::Painter& painter, Rect r, std::pair<float, float> range, uint8_t rules, bool bipolar = false);
// A filled trace with a dot on each step point; the playing step's dot lit.
void draw_trace(const Cx& cx, const RowStyle& style, std::span<const Pt> trace, std::span<const Pt> steps,
                std::optional<size_t> playing, float top, float bottom, float low, float high);

class StepsBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Steps; }
  void draw(const Cx& cx) const override;
  std::vector<BodyHandle> handles(const Cx& cx) const override;
  BodyEdit drag(const Cx& cx, HandleId id, Pt pointer) const override;
  std::optional<Rect> hit(const Cx& cx, HandleId id) const override;
  std::optional<std::string> hint(const Cx& cx, HandleId id) const override;

  // The rows of the frame, in declaration order.
  static std::vector<Row> rows(const Cx& cx);
  // The row of a `Step` or `Length` handle's control; none for other handles.
  static std::optional<Row> row_of(const Cx& cx, HandleId id);
};
extern const StepsBody steps_body;

// ---- The notes body ----
//
// A small piano roll of the kind's note lane over one cycle, the cycle's bar lines, the playing
// tick lit, and under it an expression row showing one destination of one note. Notes are moved
// and stretched by dragging, deleted by dragging their end before their start, added by
// double-click; ⌥ sets a note's velocity from the pointer's height. Only sounding notes
// (`sounds`) are drawn, lit, grabbed and hinted.

// The expression destinations in picker order and their short labels ("prs" … "vol").
std::string_view expr_short_label(ExprDest dest);
// The lowest value of a destination: −1 for tuning, 0 for the others.
float expr_low(ExprDest dest);

// One note's place on the tick grid.
struct NoteTicks {
  uint32_t start = 0;   // round(at) within the cycle
  uint32_t length = 1;  // min(max(round(len), 1), resolution)
};

// The body's layout for one call.
struct NoteArt {
  const NoteLane* lane = nullptr;  // the node's lane, or `owned`
  std::optional<NoteLane> owned;   // the declaration's default lane
  std::optional<size_t> selected;  // the note of the context's pick
  std::optional<ExprDest> expression;  // the destination shown
  const ArraySpec* spec = nullptr;
  uint32_t resolution = 1;
  Rect notes;  // x0, y0, x1, notes bottom
  Rect band;   // the 7-point band above the bottom 16 points (layout only)
  float tick = 0, gap = 0, bar_width = 0;
  Rect body;
  float low = -1.75f, high = 0.25f;  // the pitch range, octaves

  // None when the kind declares no note lane.
  static std::optional<NoteArt> of(const Cx& cx);
  static NoteArt make(const Cx& cx, const ArraySpec& spec, const NoteLane* lane, std::optional<size_t> selected,
                      std::optional<ExprDest> expression);

  const NoteLane& notes_lane() const { return owned ? *owned : *lane; }
  Rect picker() const;  // from the notes bottom to the body bottom, the left 34 points
  Rect field() const;   // the rest of the expression area
  NoteTicks ticks(const NoteEvent& note) const;
  // The bar's last tick within the cycle (the part that wraps past the end is drawn, not hit).
  uint32_t clipped_end(const NoteTicks& t) const;
  float tick_x(uint32_t tick) const;  // a tick's left edge
  float bar_end(uint32_t last_tick) const { return tick_x(last_tick) + bar_width; }
  float y_of(float pitch) const;
  float pitch_at(float y) const;            // snapped to the nearest semitone
  uint32_t tick_under(float x) const;       // within 0 … resolution − 1
  Pt expr_point(const Point& p, ExprDest dest) const;
  // The shown note's expression lane of the shown destination; none when either is missing.
  const ExprLane* shown_lane() const;
};

// The double-click on the notes area: the edit adding a one-tick note at the pointer, with the
// lane's control; none outside the area or within 4.8 points of a sounding note's height over its
// bar.
std::optional<std::pair<ControlId, NoteEdit>> note_at(const Cx& cx, Pt pointer);
// The double-click on the expression field: the edit adding a point to the shown lane; none
// without a shown destination, outside the field or within 4 points of one of its points.
std::optional<std::pair<ControlId, ExprEdit>> expr_point_at(const Cx& cx, Pt pointer);

// The lane with the note edit applied. On a lane of ticks `at` and `len` are rounded to whole
// ticks; `at` is wrapped into the cycle and `len` raised to 0. A note index in range changes that
// note (its expression kept, its velocity unless the edit gives one, clamped to 0 … 1); no index
// or one past the end appends a note. Resolution and positions are kept.
NoteLane with_note(const NoteLane& lane, const NoteEdit& edit);
// The lane without its notes that do not sound.
NoteLane sounding_only(const NoteLane& lane);
// The lane with the expression-point edit applied through `with_point`, t within 0 … 1 and the
// value within the destination's range; unchanged for a note index past the end. An expression
// lane left without points goes, and a note left without any has no `expr` at all.
NoteLane with_expr(const NoteLane& lane, const ExprEdit& edit);
// The breakpoint rule shared by expression and curve lanes, on points sorted by t. A move (an
// index) onto or past a neighbour removes the point, else keeps t 0.0001 inside its neighbours
// (0 and 1 at the ends) and keeps its curve; an add (no index) within 0.0001 of a point replaces
// that point's t and value, else inserts a plain point in order. An index past the end: nothing.
void with_point(std::vector<Point>& points, std::optional<size_t> index, float t, float value);

class NotesBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Notes; }
  void draw(const Cx& cx) const override;
  std::vector<BodyHandle> handles(const Cx& cx) const override;
  BodyEdit drag(const Cx& cx, HandleId id, Pt pointer) const override;
  std::optional<std::pair<float, float>> pitch_window(const Cx& cx) const override;
  std::optional<Rect> hit(const Cx& cx, HandleId id) const override;
  BodyEdit click(const Cx& cx, HandleId id) const override;
  std::optional<std::string> hint(const Cx& cx, HandleId id) const override;
};
extern const NotesBody notes_body;

}  // namespace vesk::editor::body::steps
