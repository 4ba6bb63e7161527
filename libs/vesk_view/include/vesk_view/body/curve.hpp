#pragma once
// The curve body: one row per lane of a kind's growable lane tail, each lane's drawn sequence over
// one cycle, with its breakpoints to drag and a double-click to add one. A lane holding a ramp or
// a generator shows its frozen points; the first edit turns it into a breakpoint list.
//
// A stateless body kind (body/body.hpp): one shared object, everything shown read from the drawing
// context on every call.
//
// GUI thread, inside one editor frame.

#include <optional>
#include <utility>
#include <vector>

#include "vesk_view/body/body.hpp"

namespace vesk::editor::body::curve {

// One lane for one call.
struct CurveRow {
  size_t lane = 0;
  const Sequence* sequence = nullptr;  // none for an empty lane
  Rect plot;
  float low = -1.0f, high = 1.0f;
  ControlId control;

  // A sequence's points: its breakpoints, else its frozen points.
  static std::vector<Point> points(const Sequence& sequence);
  // Where the point (t, value) sits in the row.
  static Pt dot_at(const CurveRow& row, float t, float value);
  // The position of t as a fraction of the lane's span.
  float fraction(float t) const;
  // The value the pointer's height stands for, within −1 … 1, and its t within 0 … 1.
  float value_at(float y) const;
  float t_at(float x) const;
};

// A ramp's two points at its ends, a generator's 33 points at i / 32 of its span; a breakpoint
// list's own points.
std::vector<Point> frozen_points(const Sequence& sequence);
// Breakpoint k of the lane with the control: its value and its position as a fraction of the
// span; none without a sequence or without breakpoint k.
std::optional<Point> curve_point(const NodeRecord& node, ControlId control, size_t k);
// The double-click on a plot: the edit adding a breakpoint at the pointer; none outside every
// plot or within 4 points of one of that lane's points.
std::optional<std::pair<ControlId, CurveEdit>> curve_point_at(const Cx& cx, Pt pointer);
// The lane's new sequence, always a breakpoint list over 0 … 1: the breakpoints rescaled to
// fractions of the span, or the frozen points, or none for an empty lane; the list's or the
// ramp's curve kept. The edit is clamped (t 0 … 1, value −1 … 1) and applied with `with_point`.
Sequence with_curve(const std::optional<Sequence>& sequence, const CurveEdit& edit);

class CurveBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Curve; }
  void draw(const Cx& cx) const override;
  std::vector<BodyHandle> handles(const Cx& cx) const override;
  BodyEdit drag(const Cx& cx, HandleId id, Pt pointer) const override;
  std::optional<Rect> hit(const Cx& cx, HandleId id) const override;
  std::optional<std::string> hint(const Cx& cx, HandleId id) const override;

  // The rows; none when the block's content has no such tail.
  static std::vector<CurveRow> rows(const Cx& cx);
};
extern const CurveBody curve_body;

}  // namespace vesk::editor::body::curve
