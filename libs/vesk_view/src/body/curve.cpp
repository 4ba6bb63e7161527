/*
 * Draws one row for each lane of the block's tail that has a control, with its sequence as a trace
 * and its breakpoints as dots, and turns pointer positions into curve edits. Drawing, handles,
 * hits, drags and hints all rebuild their rows through `CurveBody::rows`, so they share one layout
 * and keep no state. Inside a row, time is a fraction of the sequence's own span, from 0 to 1.
 * Ramps and LFOs have no breakpoints, so sampled "frozen" points stand in for them. `drag` and
 * `curve_point_at` only describe an edit; `with_curve` builds the resulting sequence, always as
 * breakpoints.
 */
#include "vesk_view/body/curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "vesk_view/body/steps.hpp"
#include "vesk_node/pattern.hpp"

namespace vesk::editor::body::curve {

namespace {
namespace rows {

using paint::Color32;

constexpr Color32 kText = Color32::rgb(0xe8ecef);
constexpr Color32 kLit = Color32::rgb(0xf4f6f8);
constexpr Color32 kNumber = Color32::rgb(0x9aa2ab);
constexpr Color32 kEmpty = Color32::rgb(0x8e9ba1);

// The time range the sequence is read over: first to last breakpoint, or start to start + dur.
std::pair<float, float> span_of(const Sequence& s) {
  if (const auto* p = std::get_if<Sequence::Points>(&s.kind)) {
    // An empty list has a zero-length span, which `fraction_in` maps to 0.
    if (p->points.empty()) return {0.0f, 0.0f};
    return {p->points.front().t, p->points.back().t};
  }
  if (const auto* r = std::get_if<Sequence::Ramp>(&s.kind)) {
    const float at = r->at.value_or(0.0f);
    return {at, at + r->dur};
  }
  const auto& l = std::get<Sequence::Lfo>(s.kind);
  const float at = l.at.value_or(0.0f);
  return {at, at + l.dur};
}

float fraction_in(const Sequence* s, float t) {
  // Without a sequence there is no span to scale by, so `t` is taken as a fraction already.
  if (!s) return std::clamp(t, 0.0f, 1.0f);
  const auto [start, end] = span_of(*s);
  // Catches a zero, negative or NaN span before the division. With a span from 2 to 6, time 3
  // becomes 0.25.
  if (!(end - start > 0.0f)) return 0.0f;
  const float f = (t - start) / (end - start);
  return f > 0.0f ? std::min(f, 1.0f) : 0.0f;
}

bool inside(const Rect& r, Pt p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// A row's points where they are drawn: frozen points sit at their own fraction of the span.
std::vector<Pt> dots_of(const CurveRow& row) {
  std::vector<Pt> out;
  if (!row.sequence) return out;
  const bool frozen = !std::holds_alternative<Sequence::Points>(row.sequence->kind);
  for (const Point& p : CurveRow::points(*row.sequence)) {
    Pt at = CurveRow::dot_at(row, p.t, p.value);
    // Frozen points already carry fractions, and `dot_at` would apply the span a second time: for
    // a ramp at 1 lasting 2, the end point's t of 1 would become (1 − 1) ÷ 2 = 0 and land on the
    // left edge.
    if (frozen) at.x = row.plot.x0 + p.t * row.plot.width();
    out.push_back(at);
  }
  return out;
}

// Rows are matched by control and not by position, because `rows` leaves out lanes without a
// control id. The returned copy still points at the node's sequence.
std::optional<CurveRow> row_of(const Cx& cx, ControlId control) {
  for (CurveRow& row : CurveBody::rows(cx))
    if (row.control == control) return std::move(row);
  return std::nullopt;
}

// Lanes count from 0 but port names from 1, so lane 0 looks for the port "lane 1". Its label in
// `port_labels` is used if there is one, else the port name itself.
std::string label_of(const Cx& cx, size_t lane) {
  std::string name = fmt::format("lane {}", lane + 1);
  for (const auto& entry : cx.node.ports.entries) {
    if (entry.name != name) continue;
    for (const auto& [port, label] : cx.port_labels)
      if (port == entry.id) return label;
  }
  return name;
}

std::optional<float> first_value(const shell::PortLive& live) {
  if (live.per_voice) {
    if (live.voices.empty()) return std::nullopt;
    return live.voices.front().last;
  }
  return live.last;
}

}  // namespace rows
}  // namespace

// ---- Rows ----

std::vector<Point> CurveRow::points(const Sequence& sequence) {
  if (const auto* p = std::get_if<Sequence::Points>(&sequence.kind)) return p->points;
  return frozen_points(sequence);
}

// A value outside `low` to `high` is drawn on the nearer edge, and a NaN at the bottom, since the
// comparison with 0 fails for it.
Pt CurveRow::dot_at(const CurveRow& row, float t, float value) {
  const Rect& p = row.plot;
  const float g = (value - row.low) / (row.high - row.low);
  return {p.x0 + row.fraction(t) * p.width(), p.y1 - (g > 0.0f ? std::min(g, 1.0f) : 0.0f) * p.height()};
}

float CurveRow::fraction(float t) const { return rows::fraction_in(sequence, t); }

// The inverse of the vertical part of `dot_at`. The small minimum height prevents a division by
// zero, and the result stays within −1 to 1, the range `with_curve` accepts.
float CurveRow::value_at(float y) const {
  const float g = std::clamp((plot.y1 - y) / std::max(plot.height(), 0.001f), 0.0f, 1.0f);
  return std::clamp(low + (high - low) * g, -1.0f, 1.0f);
}

// The result is a fraction of the row's width, not a time in the sequence's own units;
// `with_curve` rescales the stored breakpoints to the same fractions before it applies the edit.
float CurveRow::t_at(float x) const { return std::clamp((x - plot.x0) / std::max(plot.width(), 0.001f), 0.0f, 1.0f); }

std::vector<CurveRow> CurveBody::rows(const Cx& cx) {
  if (!draws_curve_lanes(cx.content)) return {};
  // The tail may be dereferenced only because `draws_curve_lanes` has just accepted the content.
  const VariadicSpec& tail = *cx.content.tail;
  // A tail count of 0 still lays out one row, which also keeps the height division defined.
  const size_t n = std::max<size_t>(cx.content.tail_count, 1);
  const float h = cx.rect.height() / static_cast<float>(n);
  std::vector<CurveRow> out;
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const std::optional<uint16_t> control = tail.control_id(k);
    // A lane without a control id leaves its share of the height blank, so the other rows do not
    // move up.
    if (!control) continue;
    const float ry0 = cx.rect.y0 + h * static_cast<float>(k), ry1 = ry0 + h;
    CurveRow row;
    row.lane = k;
    row.control = ControlId{*control};
    // The row only points at the node's sequence and must not outlive the node; it is null for an
    // empty lane.
    row.sequence = cx.node.sequence(row.control);
    // The 13 points on the left hold the lane number that `draw` writes beside the plot. In a tiny
    // rectangle the plot still measures at least 1 × 1 point.
    row.plot = {std::min(cx.rect.x0 + 13.0f, cx.rect.x1 - 1.0f), ry0 + 1.0f, cx.rect.x1, std::max(ry0 + 2.0f, ry1 - 1.0f)};
    out.push_back(row);
  }
  return out;
}

// Times come out as fractions of the cycle, except for breakpoints, which are returned unchanged
// in their own units. A ramp needs only its two ends, since `with_curve` carries its curve over
// separately.
std::vector<Point> frozen_points(const Sequence& sequence) {
  if (const auto* p = std::get_if<Sequence::Points>(&sequence.kind)) return p->points;
  if (std::holds_alternative<Sequence::Ramp>(sequence.kind))
    return {Point::plain(0.0f, sample_cycle(sequence, 0.0f)), Point::plain(1.0f, sample_cycle(sequence, 1.0f))};
  // 33 points make 32 equal steps with both 0 and 1 included.
  std::vector<Point> out(33);
  for (size_t i = 0; i <= 32; ++i) {
    const float t = static_cast<float>(i) / 32.0f;
    out[i] = Point::plain(t, sample_cycle(sequence, t));
  }
  return out;
}

// The time in the result is a fraction whatever the kind of sequence: breakpoints are scaled by
// their span, frozen points already are fractions. An index past the last point gives nothing.
std::optional<Point> curve_point(const NodeRecord& node, ControlId control, size_t k) {
  const Sequence* s = node.sequence(control);
  if (!s) return std::nullopt;
  const std::vector<Point> points = CurveRow::points(*s);
  if (k >= points.size()) return std::nullopt;
  const bool frozen = !std::holds_alternative<Sequence::Points>(s->kind);
  return Point{frozen ? points[k].t : rows::fraction_in(s, points[k].t), points[k].value, points[k].curve};
}

std::optional<std::pair<ControlId, CurveEdit>> curve_point_at(const Cx& cx, Pt pointer) {
  for (const CurveRow& row : CurveBody::rows(cx)) {
    if (!rows::inside(row.plot, pointer)) continue;
    for (const Pt& at : rows::dots_of(row))
      if (std::hypot(at.x - pointer.x, at.y - pointer.y) <= 4.0f) return std::nullopt;
    // An edit without a point index stands for a new breakpoint; `drag` fills the index in to move
    // an existing one.
    return std::pair{row.control, CurveEdit{std::nullopt, row.t_at(pointer.x), row.value_at(pointer.y)}};
  }
  return std::nullopt;
}

// Stored breakpoints are rescaled to fractions first, so that they and the edit share one time
// scale: times 2, 4 and 6 become 0, 0.5 and 1. A ramp or LFO is replaced by its frozen points, and
// from then on the sequence is an ordinary list of breakpoints.
Sequence with_curve(const std::optional<Sequence>& sequence, const CurveEdit& edit) {
  Sequence::Points out;
  if (sequence) {
    if (const auto* p = std::get_if<Sequence::Points>(&sequence->kind)) {
      out.curve = p->curve;
      out.points.reserve(p->points.size() + 1);
      for (const Point& point : p->points)
        out.points.push_back(Point{rows::fraction_in(&*sequence, point.t), point.value, point.curve});
    } else {
      if (const auto* r = std::get_if<Sequence::Ramp>(&sequence->kind)) out.curve = r->curve;
      out.points = frozen_points(*sequence);
    }
  }
  // NaN is tested first because std::clamp passes it through unchanged.
  const float t = std::isnan(edit.t) ? 0.0f : std::clamp(edit.t, 0.0f, 1.0f);
  const float value = std::isnan(edit.value) ? 0.0f : std::clamp(edit.value, -1.0f, 1.0f);
  steps::with_point(out.points, edit.point, t, value);
  return Sequence{std::move(out)};
}

// ---- The body ----

const CurveBody curve_body{};

void CurveBody::draw(const Cx& cx) const {
  const std::vector<CurveRow> all = rows(cx);
  const steps::RowStyle style{false, true, 1, 2};
  std::array<Pt, 512> trace;
  for (const CurveRow& row : all) {
    const Rect& p = row.plot;
    // Only the height is used here, so the time handed to `dot_at` does not matter.
    const float zero = CurveRow::dot_at(row, 0.0f, 0.0f).y;
    cx.painter.line({p.x0, zero}, {p.x1, zero}, {1.0f, rows::kText.times(0.07f)});
    const float mid = (p.y0 + p.y1) * 0.5f;
    cx.painter.text({p.x0 - 3.0f, mid}, paint::kRightCentre, paint::proportional(8.0f), fmt::format("{}", row.lane + 1),
                    rows::kNumber);
    if (!row.sequence) {
      cx.painter.text(p.centre(), paint::kCentre, paint::mono(9.0f), "empty \u2014 double-click to draw", rows::kEmpty);
      continue;
    }
    // About one sample per point of width. The upper limit is the size of `trace`, which must grow
    // with it, and the lower limit of 2 keeps `n - 1` from being zero in the division below.
    const auto n = static_cast<size_t>(std::min(std::max(std::round(p.width()), 2.0f), 512.0f));
    for (size_t i = 0; i < n; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(n - 1);
      const float v = sample_cycle(*row.sequence, f);
      const float g = (v - row.low) / (row.high - row.low);
      trace[i] = {p.x0 + f * p.width(), p.y1 - (g > 0.0f ? std::min(g, 1.0f) : 0.0f) * p.height()};
    }
    const std::vector<Pt> dots = rows::dots_of(row);
    steps::draw_trace(cx, style, std::span<const Pt>(trace.data(), n), dots, std::nullopt, p.y0, p.y1, row.low,
                      row.high);
    for (const Pt& d : dots) cx.painter.circle_filled(d, 2.4f, cx.ink);
  }
  // With no rows, `all.front()` below would have nothing to refer to.
  if (all.empty()) return;
  const shell::PortLive* phase = cx.live_at("phase");
  if (!phase) return;
  const std::optional<float> u = rows::first_value(*phase);
  if (!u || !(*u >= 0.0f) || !std::isfinite(*u)) return;
  const Rect& first = all.front().plot;
  // Whole cycles are dropped, so a phase of 1.25 stands a quarter of the way across. All plots
  // share the same left and right edges, so the first row's position holds for the line through
  // every row.
  const float x = first.x0 + (*u - std::floor(*u)) * first.width();
  cx.painter.line({x, cx.rect.y0}, {x, cx.rect.y1}, {1.0f, rows::kLit.times(0.55f)});
}

std::vector<BodyHandle> CurveBody::handles(const Cx& cx) const {
  std::vector<BodyHandle> out;
  for (const CurveRow& row : rows(cx)) {
    out.push_back({HandleId::curve_field(row.control), row.plot.centre()});
    const std::vector<Pt> dots = rows::dots_of(row);
    // The index in a handle is the point's place in `CurveRow::points`. `curve_point` and
    // `with_curve` count in that same order, so a change of order here would make a drag move the
    // wrong breakpoint.
    for (size_t k = 0; k < dots.size(); ++k) out.push_back({HandleId::curve_point(row.control, k), dots[k]});
  }
  return out;
}

std::optional<Rect> CurveBody::hit(const Cx& cx, HandleId id) const {
  if (id.kind != HandleId::Kind::CurveField) return std::nullopt;
  const std::optional<CurveRow> row = rows::row_of(cx, id.control);
  if (!row) return std::nullopt;
  return row->plot;
}

BodyEdit CurveBody::drag(const Cx& cx, HandleId id, Pt pointer) const {
  if (id.kind != HandleId::Kind::CurvePoint || !cx.press) return {};
  // Movement under 2 points from the press is ignored, so a click with a slight tremble does not
  // shift the breakpoint.
  if (std::hypot(pointer.x - cx.press->x, pointer.y - cx.press->y) < 2.0f) return {};
  const std::optional<CurveRow> row = rows::row_of(cx, id.control);
  if (!row) return {};
  // Positions outside the plot are clamped to its edges, so a drag may leave the row and still
  // edit the same lane.
  return {BodyEdit::EditCurve{row->control, CurveEdit{id.index, row->t_at(pointer.x), row->value_at(pointer.y)}}};
}

std::optional<std::string> CurveBody::hint(const Cx& cx, HandleId id) const {
  if (id.kind != HandleId::Kind::CurvePoint && id.kind != HandleId::Kind::CurveField) return std::nullopt;
  const std::optional<CurveRow> row = rows::row_of(cx, id.control);
  if (!row) return std::nullopt;
  const std::string label = rows::label_of(cx, row->lane);
  if (id.kind == HandleId::Kind::CurveField) {
    if (row->sequence) return fmt::format("{} \u2014 double-click to add a breakpoint", label);
    return fmt::format("{} is empty \u2014 double-click to draw its first breakpoint", label);
  }
  float value = 0.0f, t = 0.0f;
  // If the index no longer matches a point, the hint shows 0.00 at 0% instead of failing.
  if (const std::optional<Point> p = curve_point(cx.node, row->control, id.index)) value = p->value, t = p->t;
  return fmt::format(
      "{} \u00b7 breakpoint {} \u2014 {:.2f} at {:.0f}% of the cycle; drag to move it, onto a neighbour to delete it",
      label, id.index + 1, value, t * 100.0f);
}

}  // namespace vesk::editor::body::curve
