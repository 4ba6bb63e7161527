// The notes body: a small piano roll over one cycle with an expression row, and the pure edits the
// canvas applies to a note lane while a drag lasts.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "vesk_contract/sampling.hpp"
#include "vesk_view/body/steps.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::body::steps {

namespace {
namespace notes {

using paint::Color32;

// Indexed by ExprDest, so the order must follow that enum; click also counts on there being five.
constexpr std::array<std::string_view, 5> kShort{"prs", "tmb", "tun", "pan", "vol"};

constexpr Color32 kLit = Color32::rgb(0xf4f6f8);
constexpr Color32 kText = Color32::rgb(0xe8ecef);
constexpr Color32 kField = Color32::stored(0x0e, 0x10, 0x12, 0x80);
constexpr Color32 kTuningZero = Color32::rgb(0x2d3238);

// The least distance in t that with_point leaves between a dragged point and its neighbours, and
// the reach within which a new point replaces the next one.
constexpr float kPointGap = 0.0001f;

// The first array of kind Notes wins, so the body shows one lane even if more are declared.
const ArraySpec* note_declaration(std::span<const ArraySpec> arrays) {
  for (const ArraySpec& a : arrays)
    if (a.kind == ArrayKind::Notes) return &a;
  return nullptr;
}

// A per-voice port is read through its first voice, and gives nothing while it has no voices.
std::optional<float> first_value(const shell::PortLive& live) {
  if (live.per_voice) {
    if (live.voices.empty()) return std::nullopt;
    return live.voices.front().last;
  }
  return live.last;
}

float velocity_of(const NoteEvent& n) {
  const float v = n.velocity.value_or(kDefaultVelocity);
  // The NaN test has to come first, because std::clamp would pass a NaN on into the colour.
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

float fraction01(float g) { return g > 0.0f ? std::min(g, 1.0f) : 0.0f; }  // NaN counts as 0

// The phase input takes precedence and is wrapped to one cycle: 1.25 at resolution 16 gives tick
// 4. A negative or non-finite phase ends the search with no tick; the clock is consulted only when
// the phase port offers no value.
std::optional<uint32_t> playing_tick(const Cx& cx, uint32_t resolution) {
  if (const shell::PortLive* phase = cx.live_at("phase"))
    if (const std::optional<float> u = first_value(*phase)) {
      if (!(*u >= 0.0f) || !std::isfinite(*u)) return std::nullopt;
      const double f = static_cast<double>(*u) - std::floor(static_cast<double>(*u));
      const double t = std::floor(f * resolution);
      return std::min<uint32_t>(resolution - 1, static_cast<uint32_t>(t));
    }
  if (const shell::PortLive* clock = cx.live_at("clock"))
    if (clock->edges > 0) return static_cast<uint32_t>((clock->edges - 1) % resolution);
  return std::nullopt;
}

// The lane's control as the edits name it.
ControlId control_of(const NoteArt& art) { return ControlId{art.spec->control}; }

// Null for an index past the end as well as for a note that doesn't sound, so handles left over
// from an earlier lane need no check of their own.
const NoteEvent* sounding(const NoteArt& art, size_t i) {
  const NoteLane& lane = art.notes_lane();
  if (i >= lane.notes.size() || !sounds(lane.notes[i])) return nullptr;
  return &lane.notes[i];
}

// A sounding note's grab rectangle: its clipped bar, ± 4.8 points around its height.
Rect note_rect(const NoteArt& art, const NoteEvent& n) {
  const NoteTicks t = art.ticks(n);
  const float y = art.y_of(n.pitch);
  // The right edge stops at the cycle's end, so the wrapped piece that draw_notes paints at the
  // left can't be grabbed.
  return {art.tick_x(t.start), std::max(art.notes.y0, y - 4.8f), art.bar_end(art.clipped_end(t)),
          std::min(art.notes.y1, y + 4.8f)};
}

bool inside(const Rect& r, Pt p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

float distance(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

void draw_bar_lines(const Cx& cx, const NoteArt& art) {
  const std::optional<float> bars = cx.knob("bars");
  if (!bars || !std::isfinite(*bars)) return;
  const float r = std::round(*bars);
  // A count outside 2 … resolution becomes 1, which draws no lines. The range is tested before the
  // cast, as converting an out-of-range float to an integer is undefined.
  uint32_t n = r >= 2.0f && r <= static_cast<float>(art.resolution) ? static_cast<uint32_t>(r) : 1;
  if (n < 2 || art.resolution % n != 0) return;
  const float width = art.notes.width();
  // Draws every s-th line, doubling s until lines are at least 4 apart: 32 bars over a width of 64
  // would be 2 apart, so s becomes 2.
  uint32_t s = 1;
  while (s < n && static_cast<float>(s) * (width / static_cast<float>(n)) < 4.0f) s *= 2;
  const Color32 colour = kText.times(0.14f);
  for (uint32_t k = s; k < n; k += s) {
    const float x = art.notes.x0 + (static_cast<float>(k) / static_cast<float>(n)) * width;
    cx.painter.line({x, art.notes.y0}, {x, art.notes.y1}, {1.0f, colour});
  }
}

void draw_notes(const Cx& cx, const NoteArt& art, std::optional<uint32_t> playing) {
  const Color32 rest = cx.ink.times(0.75f);
  const uint32_t res = art.resolution;
  for (const NoteEvent& n : art.notes_lane().notes) {
    if (!sounds(n)) continue;
    const NoteTicks t = art.ticks(n);
    // Counts how far the playing tick is past the start, around the cycle: at resolution 16 a note
    // from 14 with length 4 is lit at tick 1, since (1 + 16 − 14) % 16 = 3. Adding res first keeps
    // the unsigned subtraction from wrapping.
    const bool lit = playing && (*playing + res - t.start) % res < t.length;
    const Color32 colour = (lit ? kLit : rest).times(0.55f + 0.45f * velocity_of(n));
    const float y = art.y_of(n.pitch);
    const float y0 = std::max(art.notes.y0, y - 1.5f), y1 = std::min(art.notes.y1, y + 1.5f);
    if (!(y1 > y0)) continue;
    cx.painter.rect_filled({art.tick_x(t.start), y0, art.bar_end(art.clipped_end(t)), y1}, 1.0f, colour);
    // A note running past the cycle goes on from its beginning: start 14 and length 4 at
    // resolution 16 fill ticks 14 and 15, then 0 to rest_end = 1.
    if (t.start + t.length > res) {
      const uint32_t rest_end = t.start + t.length - res - 1;
      cx.painter.rect_filled({art.tick_x(0), y0, art.bar_end(rest_end), y1}, 1.0f, colour);
    }
  }
}

void draw_expression(const Cx& cx, const NoteArt& art) {
  const Rect field = art.field();
  cx.painter.rect_filled(field, 1.0f, kField);
  const float mid = (art.notes.y1 + art.body.y1) * 0.5f;
  const ExprDest shown = art.expression.value_or(ExprDest::Pressure);
  cx.painter.text({art.body.x0 + 2.0f, mid}, paint::kLeftCentre, paint::proportional(8.0f),
                  expr_short_label(shown), kText.times(0.75f));
  if (art.expression == ExprDest::Tuning) {
    const float y = (field.y0 + field.y1) * 0.5f;
    cx.painter.line({field.x0, y}, {field.x1, y}, {1.0f, kTuningZero});
  }
  const ExprLane* lane = art.shown_lane();
  if (!lane) return;
  // About one sample per unit of width. The lower limit of 2 keeps n − 1 from being 0, and the
  // upper one is the size of trace.
  const auto n = static_cast<size_t>(std::min(std::max(std::round(field.width()), 2.0f), 512.0f));
  std::array<Pt, 512> trace;
  const Curve curve = lane->curve.value_or(Curve::Lin);
  // The samples walk forward through the sorted points: each is read from the segment it lies in.
  const std::span<const Point> points = lane->points;
  // Moves only forward, which relies on the points being sorted by t and saves a search from the
  // start for each sample. Before the first point the whole span is passed on.
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n - 1);
    while (from + 1 < points.size() && points[from + 1].t <= t) ++from;
    const std::span<const Point> rest = points.empty() || t < points[from].t ? points : points.subspan(from);
    trace[i] = art.expr_point(Point::plain(t, sample_points(rest, curve, t)), *art.expression);
  }
  cx.painter.polyline(std::span<const Pt>(trace.data(), n), false, {1.3f, cx.ink});
  for (const Point& p : lane->points) cx.painter.circle_filled(art.expr_point(p, *art.expression), 1.8f, kText);
}

}  // namespace notes
}  // namespace

// ---- Destinations ----

std::string_view expr_short_label(ExprDest dest) { return notes::kShort[static_cast<size_t>(dest)]; }

// Tuning runs from −1 to 1 and the other destinations from 0 to 1, so each mapping of values to
// heights has to start from this.
float expr_low(ExprDest dest) { return dest == ExprDest::Tuning ? -1.0f : 0.0f; }

// ---- Layout ----

std::optional<NoteArt> NoteArt::of(const Cx& cx) {
  const ArraySpec* spec = notes::note_declaration(cx.content.arrays);
  if (!spec) return std::nullopt;
  const NoteLane* lane = cx.node.note_lane(ControlId{spec->control});
  // These two are set together or not at all. Later code tests only expression and then
  // dereferences selected, so that pairing must hold.
  std::optional<size_t> selected;
  std::optional<ExprDest> expression;
  if (cx.expr_pick) {
    const NoteLane* held = lane;
    // Declared outside the branch because held may point to it until the pick has been checked.
    NoteLane fallback;
    if (!held) {
      fallback = spec->default_lane();
      held = &fallback;
    }
    // A pick whose note has gone or no longer sounds is ignored, which leaves the row without a
    // curve.
    if (cx.expr_pick->note < held->notes.size() && sounds(held->notes[cx.expr_pick->note])) {
      selected = cx.expr_pick->note;
      expression = cx.expr_pick->dest;
    }
  }
  return make(cx, *spec, lane, selected, expression);
}

NoteArt NoteArt::make(const Cx& cx, const ArraySpec& spec, const NoteLane* lane, std::optional<size_t> selected,
                      std::optional<ExprDest> expression) {
  NoteArt art;
  art.spec = &spec;
  art.lane = lane;
  // A node with no stored lane shows the declared default, which the art then has to own.
  if (!lane) art.owned = spec.default_lane();
  art.selected = selected;
  art.expression = expression;
  const NoteLane& l = art.notes_lane();
  // Kept at 1 or more, as the tick width divides by it and the wrapping takes remainders by it.
  art.resolution = std::max<uint32_t>(l.resolution, 1);
  const Rect r = cx.rect;
  art.body = r;
  // Laid out from the bottom up: in a body from 0 to 100 the strip starts at 84, the band at 77
  // and the notes end at 76. In a very short body the notes still keep a height of 1.
  const float strip_top = std::max(r.y0, r.y1 - 16.0f);
  const float band_top = std::max(r.y0, strip_top - 7.0f);
  const float notes_bottom = std::max(r.y0 + 1.0f, band_top - 1.0f);
  art.notes = {r.x0, r.y0, r.x1, notes_bottom};
  art.band = {r.x0, band_top, r.x1, strip_top};
  art.tick = r.width() / static_cast<float>(art.resolution);
  // The gap shrinks with narrow ticks: 10 wide at resolution 16 leaves a gap of 2 and a bar of 8,
  // while 2 wide at resolution 64 leaves 0.7 and 1.3.
  art.gap = std::min(0.35f * art.tick, art.resolution <= 16 ? 2.0f : 1.0f);
  art.bar_width = std::max(art.tick - art.gap, 0.5f);

  bool any = false;
  float lowest = 0, highest = 0;
  for (const NoteEvent& n : l.notes) {
    if (!sounds(n) || !std::isfinite(n.pitch)) continue;
    lowest = any ? std::min(lowest, n.pitch) : n.pitch;
    highest = any ? std::max(highest, n.pitch) : n.pitch;
    any = true;
  }
  if (any) {
    // Bounds snap outward to a quarter above a whole number, so small pitch changes don't shift
    // the view: a lone 0.5 gives 0.25 … 1.25. A lone 0.25 would give two equal bounds; the minimum
    // span of 1 prevents that, and with it a division by 0 in y_of.
    art.low = std::floor(lowest + 0.75f) - 0.75f;
    art.high = std::max(art.low + 1.0f, std::ceil(highest + 0.75f) - 0.75f);
  }
  // While a press lasts the window may grow but not shrink below the range held with the press, so
  // the scale doesn't close in under the pointer as a note moves.
  if (cx.press && cx.press_pitch) {
    art.low = std::min(art.low, cx.press_pitch->first);
    art.high = std::max(art.high, cx.press_pitch->second);
  }
  return art;
}

Rect NoteArt::picker() const { return {body.x0, notes.y1, std::min(body.x1, body.x0 + 34.0f), body.y1}; }

// Shares its left edge with the picker's right one; in a body 34 wide or less the field has no
// width. Both start at the notes' lower edge and so cover the band too.
Rect NoteArt::field() const { return {std::min(body.x1, body.x0 + 34.0f), notes.y1, body.x1, body.y1}; }

NoteTicks NoteArt::ticks(const NoteEvent& note) const {
  const double res = resolution;
  // Positions wrap both ways, so −1 at resolution 16 becomes 15. A NaN or infinite position comes
  // out of fmod as NaN, which the negated test below turns into 0.
  double start = std::fmod(std::round(static_cast<double>(note.at)), res);
  if (start < 0) start += res;
  if (!(start >= 0 && start < res)) start = 0;
  const double length = std::min(std::max(std::round(static_cast<double>(note.len)), 1.0), res);
  // std::max and std::min let a NaN through when it is their first argument, hence the test before
  // the cast.
  return {static_cast<uint32_t>(start), std::isnan(length) ? 1u : static_cast<uint32_t>(length)};
}

// The last tick covered, counted inclusively: start 14 and length 4 at resolution 16 give 15. The
// end must not lie past the cycle.
uint32_t NoteArt::clipped_end(const NoteTicks& t) const {
  return t.start + std::min(resolution - t.start, t.length) - 1;
}

float NoteArt::tick_x(uint32_t t) const { return notes.x0 + static_cast<float>(t) * tick; }

// A pitch outside the window is pinned to the nearest edge, and a NaN goes to the bottom.
float NoteArt::y_of(float pitch) const {
  return notes.y1 - notes::fraction01((pitch - low) / (high - low)) * (notes.y1 - notes.y0);
}

// The inverse of y_of, rounded to the nearest twelfth, so a drag moves in semitones.
float NoteArt::pitch_at(float y) const {
  const float v = low + (high - low) * std::clamp((notes.y1 - y) / std::max(notes.y1 - notes.y0, 1.0f), 0.0f, 1.0f);
  return std::round(v * 12.0f) / 12.0f;
}

uint32_t NoteArt::tick_under(float x) const {
  const float c = std::floor((x - notes.x0) / std::max(tick, 0.001f));
  // The negated test sends a NaN to tick 0 along with anything left of the area; positions beyond
  // the right edge give the last tick.
  if (!(c > 0.0f)) return 0;
  return static_cast<uint32_t>(std::min(c, static_cast<float>(resolution - 1)));
}

// For tuning a value of 0 maps to (0 + 1) / 2, the middle of the field, which is where
// draw_expression puts its zero line.
Pt NoteArt::expr_point(const Point& p, ExprDest dest) const {
  const Rect f = field();
  const float lo = expr_low(dest);
  return {f.x0 + notes::fraction01(p.t) * f.width(),
          body.y1 - notes::fraction01((p.value - lo) / (1.0f - lo)) * (body.y1 - notes.y1)};
}

// A lane returned here implies that both selected and expression are set, so callers may
// dereference them.
const ExprLane* NoteArt::shown_lane() const {
  if (!selected || !expression) return nullptr;
  const NoteLane& l = notes_lane();
  if (*selected >= l.notes.size() || !l.notes[*selected].expr) return nullptr;
  for (const ExprLane& e : *l.notes[*selected].expr)
    if (e.dest == *expression) return &e;
  return nullptr;
}

// ---- Double-clicks ----

std::optional<std::pair<ControlId, NoteEdit>> note_at(const Cx& cx, Pt pointer) {
  const std::optional<NoteArt> art = NoteArt::of(cx);
  if (!art || !notes::inside(art->notes, pointer)) return std::nullopt;
  for (const NoteEvent& n : art->notes_lane().notes) {
    if (!sounds(n)) continue;
    const Rect r = notes::note_rect(*art, n);
    // A double-click on an existing note adds nothing, which avoids stacking a second note there.
    if (pointer.x >= r.x0 && pointer.x <= r.x1 && std::fabs(pointer.y - art->y_of(n.pitch)) <= 4.8f)
      return std::nullopt;
  }
  // The edit leaves its note index unset, which makes with_note append rather than change.
  NoteEdit edit;
  edit.at = static_cast<float>(art->tick_under(pointer.x));
  edit.len = 1.0f;
  edit.pitch = art->pitch_at(pointer.y);
  return std::pair{notes::control_of(*art), edit};
}

std::optional<std::pair<ControlId, ExprEdit>> expr_point_at(const Cx& cx, Pt pointer) {
  const std::optional<NoteArt> art = NoteArt::of(cx);
  if (!art || !art->expression || !notes::inside(art->field(), pointer)) return std::nullopt;
  // Within 4 of an existing point nothing is added; hit gives the points the same reach.
  if (const ExprLane* lane = art->shown_lane())
    for (const Point& p : lane->points)
      if (notes::distance(art->expr_point(p, *art->expression), pointer) <= 4.0f) return std::nullopt;
  const Rect f = art->field();
  const float lo = expr_low(*art->expression);
  ExprEdit edit;
  edit.note = *art->selected;
  edit.dest = *art->expression;
  edit.t = std::clamp((pointer.x - f.x0) / std::max(f.width(), 0.001f), 0.0f, 1.0f);
  edit.value = lo + (1.0f - lo) * std::clamp((art->body.y1 - pointer.y) / std::max(art->body.y1 - art->notes.y1, 0.001f),
                                             0.0f, 1.0f);
  return std::pair{notes::control_of(*art), edit};
}

// ---- Pure edits ----

NoteLane with_note(const NoteLane& lane, const NoteEdit& edit) {
  NoteLane out = lane;
  float at = edit.at, len = edit.len;
  // Rounding comes before wrapping: 15.6 in a cycle of 16 rounds to 16 and then wraps to 0.
  // Reversed, it would end on 16, outside the cycle.
  if (lane.positions == Positions::Metrical) {
    at = std::round(at);
    len = std::round(len);
  }
  const float cycle = lane.cycle();
  at = std::fmod(at, cycle);
  if (at < 0) at += cycle;
  if (at >= cycle) at = 0;  // a tiny negative remainder rounding up to the cycle
  // Turns negative and NaN lengths into 0. The note stays in the list even then, so the indices
  // held by handles and picks remain good; sounding_only is what shortens the list.
  if (!(len > 0)) len = 0;
  const auto clamped = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
  // An index past the end falls through and appends a new note.
  if (edit.note && *edit.note < out.notes.size()) {
    NoteEvent& n = out.notes[*edit.note];
    n.at = at;
    n.len = len;
    n.pitch = edit.pitch;
    // Left alone when the edit carries no velocity, as with a plain move.
    if (edit.velocity) n.velocity = clamped(*edit.velocity);
    return out;
  }
  NoteEvent n;
  n.at = at;
  n.len = len;
  n.pitch = edit.pitch;
  if (edit.velocity) n.velocity = clamped(*edit.velocity);
  out.notes.push_back(std::move(n));
  return out;
}

// Dropping notes shifts the indices of those after them, so a note index from the old lane does
// not hold for the result.
NoteLane sounding_only(const NoteLane& lane) {
  NoteLane out;
  out.resolution = lane.resolution;
  out.positions = lane.positions;
  out.notes.reserve(lane.notes.size());
  for (const NoteEvent& n : lane.notes)
    if (sounds(n)) out.notes.push_back(n);
  return out;
}

void with_point(std::vector<Point>& points, std::optional<size_t> index, float t, float value) {
  if (index) {
    const size_t i = *index;
    if (i >= points.size()) return;
    const std::optional<float> before = i > 0 ? std::optional<float>(points[i - 1].t) : std::nullopt;
    const std::optional<float> after = i + 1 < points.size() ? std::optional<float>(points[i + 1].t) : std::nullopt;
    // Dragging a point onto or past a neighbour removes it, so the points stay in order of t
    // without sorting.
    if ((before && t <= *before) || (after && t >= *after)) {
      points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    // Between neighbours at 0.2 and 0.6 a drag to 0.59995 is held at 0.5999, while one to 0.6 has
    // already removed the point above.
    const float lo = before ? *before + notes::kPointGap : 0.0f;
    const float hi = after ? *after - notes::kPointGap : 1.0f;
    points[i].t = std::min(std::max(t, lo), hi);
    points[i].value = value;
    return;
  }
  // Finds the first point at or after t, which needs sorted points and is also where the new one
  // belongs. If that point is within the gap it is overwritten instead; the point before t is not
  // considered.
  const auto at = std::find_if(points.begin(), points.end(), [&](const Point& p) { return p.t >= t; });
  if (at != points.end() && at->t - t <= notes::kPointGap) {
    at->t = t;
    at->value = value;
    return;
  }
  points.insert(at, Point::plain(t, value));
}

NoteLane with_expr(const NoteLane& lane, const ExprEdit& edit) {
  if (edit.note >= lane.notes.size()) return lane;
  NoteLane out = lane;
  NoteEvent& n = out.notes[edit.note];
  const float t = std::isnan(edit.t) ? 0.0f : std::clamp(edit.t, 0.0f, 1.0f);
  const float lo = expr_low(edit.dest);
  // A NaN falls to the destination's low end, which is −1 for tuning.
  const float value = std::isnan(edit.value) ? lo : std::clamp(edit.value, lo, 1.0f);
  if (!n.expr) n.expr.emplace();
  std::vector<ExprLane>& lanes = *n.expr;
  auto it = std::find_if(lanes.begin(), lanes.end(), [&](const ExprLane& e) { return e.dest == edit.dest; });
  if (it == lanes.end()) {
    ExprLane fresh;
    fresh.dest = edit.dest;
    lanes.push_back(std::move(fresh));
    it = lanes.end() - 1;
  }
  with_point(it->points, edit.point, t, value);
  // Leaves no empty lane behind, and below no empty list, whether the last point was removed or a
  // stale point index left a fresh lane unfilled. The erase invalidates it, so nothing may use it
  // afterwards.
  if (it->points.empty()) lanes.erase(it);
  if (lanes.empty()) n.expr.reset();
  return out;
}

// ---- The body ----

const NotesBody notes_body{};

std::optional<std::pair<float, float>> NotesBody::pitch_window(const Cx& cx) const {
  const std::optional<NoteArt> art = NoteArt::of(cx);
  if (!art) return std::nullopt;
  return std::pair{art->low, art->high};
}

void NotesBody::draw(const Cx& cx) const {
  const std::optional<NoteArt> art = NoteArt::of(cx);
  if (!art) return;
  draw_rules_in(cx.painter, art->notes, {art->low, art->high}, 3);
  // The playing tick's column is painted ahead of the bar lines and notes, so that they lie on top
  // of it.
  const std::optional<uint32_t> playing = notes::playing_tick(cx, art->resolution);
  if (playing)
    cx.painter.rect_filled({art->tick_x(*playing), art->notes.y0, art->bar_end(*playing), art->notes.y1}, 1.0f,
                           notes::kLit.times(0.1f));
  notes::draw_bar_lines(cx, *art);
  notes::draw_notes(cx, *art, playing);
  if (art->expression)
    if (const NoteEvent* n = notes::sounding(*art, *art->selected)) {
      const NoteTicks t = art->ticks(*n);
      const float y = art->y_of(n->pitch);
      cx.painter.rect_stroked({art->tick_x(t.start) - 1.0f, std::max(art->notes.y0, y - 3.0f),
                               art->bar_end(art->clipped_end(t)) + 1.0f, std::min(art->notes.y1, y + 3.0f)},
                              1.0f, {1.0f, notes::kText.times(0.7f)});
    }
  notes::draw_expression(cx, *art);
}

std::vector<BodyHandle> NotesBody::handles(const Cx& cx) const {
  const std::optional<NoteArt> art = NoteArt::of(cx);
  if (!art) return {};
  const ControlId control = notes::control_of(*art);
  std::vector<BodyHandle> out;
  const NoteLane& lane = art->notes_lane();
  const ExprLane* shown = art->shown_lane();
  // Room for the three area handles, the shown points and two handles for each note.
  out.reserve(3 + (shown ? shown->points.size() : 0) + 2 * lane.notes.size());
  out.push_back({HandleId::note_field(control), art->notes.centre()});
  out.push_back({HandleId::expr_pick(control), art->picker().centre()});
  out.push_back({HandleId::expr_field(control), art->field().centre()});
  if (shown)
    for (size_t k = 0; k < shown->points.size(); ++k)
      out.push_back({HandleId::expr_point(control, k), art->expr_point(shown->points[k], *art->expression)});
  // Skipped notes still count, so a handle's index is the note's place in the lane, as hit, drag
  // and hint expect.
  for (size_t i = 0; i < lane.notes.size(); ++i) {
    const NoteEvent& n = lane.notes[i];
    if (!sounds(n)) continue;
    const NoteTicks t = art->ticks(n);
    const float y = art->y_of(n.pitch);
    out.push_back({HandleId::note(control, i), {art->tick_x(t.start) + 2.0f, y}});
    out.push_back({HandleId::note_end(control, i), {art->bar_end(art->clipped_end(t)), y}});
  }
  return out;
}

std::optional<Rect> NotesBody::hit(const Cx& cx, HandleId id) const {
  const std::optional<NoteArt> art = NoteArt::of(cx);
  if (!art || id.control != notes::control_of(*art)) return std::nullopt;
  switch (id.kind) {
    case HandleId::Kind::ExprPick: return art->picker();
    case HandleId::Kind::ExprField: return art->field();
    case HandleId::Kind::NoteField: return art->notes;
    case HandleId::Kind::ExprPoint: {
      const ExprLane* lane = art->shown_lane();
      if (!lane || id.index >= lane->points.size()) return std::nullopt;
      const Pt p = art->expr_point(lane->points[id.index], *art->expression);
      return Rect{p.x - 4.0f, p.y - 4.0f, p.x + 4.0f, p.y + 4.0f};
    }
    case HandleId::Kind::Note:
    case HandleId::Kind::NoteEnd: {
      const NoteEvent* n = notes::sounding(*art, id.index);
      if (!n) return std::nullopt;
      Rect r = notes::note_rect(*art, *n);
      // The end handle is the last 4 of the bar, or the whole bar when it is narrower than that.
      if (id.kind == HandleId::Kind::NoteEnd) r.x0 = std::max(r.x0, r.x1 - 4.0f);
      return r;
    }
    default: return std::nullopt;
  }
}

BodyEdit NotesBody::drag(const Cx& cx, HandleId id, Pt pointer) const {
  const std::optional<NoteArt> art = NoteArt::of(cx);
  if (!art || id.control != notes::control_of(*art)) return {};
  const ControlId control = notes::control_of(*art);
  const NoteLane& lane = art->notes_lane();
  if (id.kind == HandleId::Kind::Note || id.kind == HandleId::Kind::NoteEnd) {
    if (id.index >= lane.notes.size()) return {};
    const NoteEvent& n = lane.notes[id.index];
    // Starts from the note's present values, so whatever the drag doesn't change is written back
    // as it was.
    NoteEdit edit{id.index, std::nullopt, n.at, n.len, n.pitch};
    // With cx.line set, either handle edits velocity from the pointer's height in the notes area,
    // 0 at the bottom and 1 at the top, and the note stays where it is.
    if (cx.line) {
      const float span = art->notes.y1 - art->notes.y0;
      edit.velocity = std::clamp((art->notes.y1 - pointer.y) / std::max(span, 0.001f), 0.0f, 1.0f);
      return {BodyEdit::EditNote{control, edit}};
    }
    const uint32_t c = art->tick_under(pointer.x);
    if (id.kind == HandleId::Kind::Note) {
      edit.at = static_cast<float>(c);
      edit.pitch = art->pitch_at(pointer.y);
    } else {
      // The tick under the pointer is included: a note at 4 dragged to tick 6 gets length 3.
      // Anywhere before the start gives 0.
      edit.len = std::max(static_cast<float>(c) + 1.0f - std::round(n.at), 0.0f);
    }
    return {BodyEdit::EditNote{control, edit}};
  }
  if (id.kind == HandleId::Kind::ExprPoint) {
    // Distance is taken from where the press began, so a click with a slight tremor leaves the
    // point alone.
    if (!art->expression || !cx.press || notes::distance(*cx.press, pointer) < 2.0f) return {};
    const Rect f = art->field();
    const float lo = expr_low(*art->expression);
    ExprEdit edit;
    edit.point = id.index;
    edit.note = *art->selected;
    edit.dest = *art->expression;
    edit.t = std::clamp((pointer.x - f.x0) / std::max(f.width(), 0.001f), 0.0f, 1.0f);
    edit.value = lo + (1.0f - lo) * std::clamp((art->body.y1 - pointer.y) /
                                                   std::max(art->body.y1 - art->notes.y1, 0.001f),
                                               0.0f, 1.0f);
    return {BodyEdit::EditExpr{control, edit}};
  }
  return {};
}

BodyEdit NotesBody::click(const Cx& cx, HandleId id) const {
  if (id.kind != HandleId::Kind::ExprPick) return {};
  const std::optional<NoteArt> art = NoteArt::of(cx);
  if (!art || id.control != notes::control_of(*art)) return {};
  const NoteLane& lane = art->notes_lane();
  // The list's size stands for no note found. With nothing picked, the first sounding note is
  // taken.
  size_t note = lane.notes.size();
  if (art->expression) {
    note = *art->selected;
  } else {
    for (size_t i = 0; i < lane.notes.size(); ++i)
      if (sounds(lane.notes[i])) {
        note = i;
        break;
      }
  }
  if (note >= lane.notes.size()) return {};
  // Steps to the next of the five destinations and wraps round; with nothing picked it steps on
  // from Pressure, the label the row then shows.
  const auto shown = static_cast<uint8_t>(art->expression.value_or(ExprDest::Pressure));
  const auto next = static_cast<ExprDest>((shown + 1) % 5);
  return {BodyEdit::PickExpr{notes::control_of(*art), note, next}};
}

std::optional<std::string> NotesBody::hint(const Cx& cx, HandleId id) const {
  const std::optional<NoteArt> art = NoteArt::of(cx);
  if (!art || id.control != notes::control_of(*art)) return std::nullopt;
  const std::string_view shown = expr_dest_name(art->expression.value_or(ExprDest::Pressure));
  switch (id.kind) {
    case HandleId::Kind::Note: {
      const NoteEvent* n = notes::sounding(*art, id.index);
      if (!n) return std::nullopt;
      // Gives the stored position and length, rounded but not wrapped into the cycle.
      return fmt::format(
          "{} at tick {:.0f} \u00b7 {:.0f} tick(s) \u00b7 velocity {:.2f} \u2014 drag to move, \u2325drag to set its "
          "velocity",
          units::pitch_reading(n->pitch), std::round(static_cast<double>(n->at)),
          std::round(static_cast<double>(n->len)), n->velocity.value_or(kDefaultVelocity));
    }
    case HandleId::Kind::NoteEnd: {
      const NoteEvent* n = notes::sounding(*art, id.index);
      if (!n) return std::nullopt;
      return fmt::format(
          "drag to set the note's length; to nothing deletes it \u00b7 \u2325drag sets its velocity ({:.2f})",
          n->velocity.value_or(kDefaultVelocity));
    }
    case HandleId::Kind::ExprPick:
      return fmt::format("{} expression \u2014 click to cycle destination", shown);
    case HandleId::Kind::ExprPoint: {
      const ExprLane* lane = art->shown_lane();
      if (!lane || id.index >= lane->points.size()) return std::nullopt;
      const Point& p = lane->points[id.index];
      return fmt::format(
          "{} at {:.0f}% of the note \u00b7 {:.2f} \u2014 drag to move, onto its neighbour removes it, double-click to "
          "type",
          shown, p.t * 100.0f, p.value);
    }
    case HandleId::Kind::ExprField:
      if (!art->expression) return std::string("grab a note to give this row a curve to draw");
      return fmt::format("{} curve \u2014 double-click to add a point", shown);
    case HandleId::Kind::NoteField: return std::string("double-click to add a note");
    default: return std::nullopt;
  }
}

}  // namespace vesk::editor::body::steps
