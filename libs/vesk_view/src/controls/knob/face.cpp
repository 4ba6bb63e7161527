/*
 * Draws the round knob face with its modulation rings, and maps values to places on it. position()
 * turns a value into a travel p from 0 to 1, which the drawing works in, and value_at() goes back.
 * The painted rings and the handles share one Geometry and one Rings layout, so they line up.
 * paint_knob_face hands the painter a key built from the drawing's inputs along with the drawing
 * itself.
 */
#include "vesk_view/controls/knob/face.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "vesk_view/controls/knob/trim.hpp"
#include "vesk_node/units.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk::editor::controls::knob {

namespace {

constexpr int kArcPoints = 21;

float clamp01(float p) { return std::clamp(p, 0.0f, 1.0f); }

}  // namespace

float position(const KnobSpec& knob, float value) {
  // Written as !(max > min) so that a NaN bound is caught along with an empty range.
  if (!std::isfinite(value) || !(knob.max > knob.min)) return 0.0f;
  const float p = taper_invert(knob.taper, knob.taper_param, value, knob.min, knob.max);
  return std::isfinite(p) ? clamp01(p) : 0.0f;
}

float value_at(const KnobSpec& knob, float p) {
  if (!(knob.max > knob.min)) return knob.min;
  const float v = taper_value(knob.taper, knob.taper_param, clamp01(std::isfinite(p) ? p : 0.0f), knob.min, knob.max);
  return std::isfinite(v) ? std::clamp(v, knob.min, knob.max) : knob.min;
}

Pt on_sweep(Pt centre, float r, float p) {
  // Angles run clockwise from straight up: p = 0 is -135 degrees at the lower left, 0.5 the top, 1
  // the lower right. With r = 10, p = 0 lands about 7.07 left of the centre and 7.07 below it.
  const float a = (p * 270.0f - 135.0f) * std::numbers::pi_v<float> / 180.0f;
  return {centre.x + r * std::sin(a), centre.y - r * std::cos(a)};
}

float arc_width(float size) {
  if (size < 24.0f) return 2.0f;
  if (size < 32.0f) return 2.2f;
  return 2.6f;
}

Geometry Geometry::of(Rect square) {
  const float s = std::min(square.width(), square.height());
  const float h = s * 0.5f;
  return {square.centre(), h, 0.69f * h, 0.95f * h, knob::arc_width(s)};
}

Rings rings_of(const Geometry& g, size_t n) {
  Rings r;
  r.first = g.arc_radius + g.arc_width + 1.5f;
  if (n >= 2) {
    // Rings stand 3 apart until the outermost would pass 15 beyond the face, then close up. In a
    // 16 square the first is at 11.1 and the limit at 20.52: two rings keep step 3, five get 9.42
    // / 4 = 2.355.
    r.step = std::clamp((g.face_radius + 15.0f - r.first) / float(n - 1), 0.0f, 3.0f);
    r.width = std::min(g.arc_width, std::max(1.0f, 0.75f * r.step));
  } else {
    r.width = g.arc_width;
  }
  return r;
}

void sweep_arc(Painter& painter, Pt centre, float radius, float p0, float p1, float width, Color32 colour) {
  const float lo = std::min(p0, p1), hi = std::max(p0, p1);
  if (!(hi > lo) || colour.transparent() || !(width > 0)) return;
  // Equal steps in angle: each point the last one turned by the step, in double precision.
  constexpr double kDegrees = std::numbers::pi / 180.0;
  const double a0 = (double(lo) * 270.0 - 135.0) * kDegrees;
  const double step = double(hi - lo) * 270.0 * kDegrees / (kArcPoints - 1);
  double s = std::sin(a0), c = std::cos(a0);
  const double ss = std::sin(step), cs = std::cos(step);
  std::array<Pt, kArcPoints> pts;
  for (int i = 0; i < kArcPoints; ++i) {
    pts[i] = {centre.x + float(radius * s), centre.y - float(radius * c)};
    // The cosine's update needs the old sine, so the new one waits in next_s.
    const double next_s = s * cs + c * ss;
    c = c * cs - s * ss;
    s = next_s;
  }
  painter.polyline(pts, false, {width, colour});
}

namespace {
void paint_face(Painter& painter, Rect square, const KnobSpec& knob, Color32 ink, std::span<const ModIn> mods, float p,
                bool at_default);
}  // namespace

void paint_knob_face(Painter& painter, Rect square, const KnobSpec& knob, Color32 ink, std::span<const ModIn> mods,
                     float value) {
  const float p = position(knob, value);
  const bool at_default = value == knob.default_value;
  // The face reads the knob only through the value's position, whether it is the default and the
  // travel of its modulations: kept while those, the square, the ink and the modulations stay.
  const float travel = knob.travel_per_unit();
  // Whatever else paint_face comes to read must join this key, or a kept face can go on showing
  // the old state. The taper needs no entry, as p already carries its effect.
  paint::KeepKey key;
  key.add_text("knob-face").add(square).add(ink).add(p).add(at_default).add(travel).add(mods.size());
  for (const ModIn& m : mods) key.add(m.colour).add(m.depth).add(m.live);
  painter.kept(key, [&] { paint_face(painter, square, knob, ink, mods, p, at_default); });
}

namespace {

// The face itself, drawn afresh.
void paint_face(Painter& painter, Rect square, const KnobSpec& knob, Color32 ink, std::span<const ModIn> mods, float p,
                bool at_default) {
  const Geometry g = Geometry::of(square);
  painter.circle_filled(g.centre, g.face_radius, kFace);
  if (at_default)
    sweep_arc(painter, g.centre, g.arc_radius, 0.0f, 1.0f, g.arc_width, kTrack);
  else
    sweep_arc(painter, g.centre, g.arc_radius, 0.0f, p, g.arc_width, ink);
  paint_mod_rings(painter, g, knob, mods, p);
  if (!mods.empty()) {
    float sum = 0;
    for (const ModIn& m : mods) sum += m.depth * m.live;
    // With a sum of 0 the marker would only sit in line with the pointer, so none is drawn.
    if (sum != 0 && std::isfinite(sum)) {
      const float q = clamp01(p + sum * knob.travel_per_unit());
      painter.line(on_sweep(g.centre, g.face_radius, q),
                   on_sweep(g.centre, g.arc_radius + g.arc_width / 2 + 1.0f, q), {2.0f, kPointerLit});
    }
  }
  painter.line(on_sweep(g.centre, 0.35f * g.h, p), on_sweep(g.centre, g.face_radius, p),
               {g.arc_width, at_default ? kPointerRest : kPointerLit});
}

}  // namespace

void paint_mod_rings(Painter& painter, const Geometry& g, const KnobSpec& knob, std::span<const ModIn> mods, float p) {
  if (mods.empty()) return;
  const Rings rings = rings_of(g, mods.size());
  const float t = knob.travel_per_unit();
  for (size_t i = 0; i < mods.size(); ++i) {
    const ModIn& m = mods[i];
    // The radius follows the index even when this modulation is skipped, so the others stay under
    // their handles.
    const float radius = rings.first + float(i) * rings.step;
    if (!std::isfinite(m.depth)) continue;
    const float c = clamp01(p + t * m.depth);
    const float lo = std::min(p, c), hi = std::max(p, c);
    sweep_arc(painter, g.centre, radius, lo, hi, rings.width, m.colour.times(0.32f));
    const float live = std::isfinite(m.live) ? m.live : 0.0f;
    // Live travel is held within the ring's own reach. With p = 0.8, t = 1 and depth 0.5 the reach
    // is 0.8 to 1: live 0.3 ends at 0.95, and a negative live clamps to 0.8, which draws nothing.
    const float e = std::clamp(clamp01(p + t * m.depth * live), lo, hi);
    sweep_arc(painter, g.centre, radius, p, e, rings.width, m.colour);
  }
}

// Measures the change in the knob's own units after taper and range: at 80 on a linear 0 to 100
// knob, a depth worth 0.5 of travel stops at 100, so the figure is 20, not 50. The sign comes from
// the depth.
std::string mod_figure(const KnobSpec& knob, const ModIn& mod, float value) {
  const float p = position(knob, value);
  const float depth = std::isfinite(mod.depth) ? mod.depth : 0.0f;
  const float v2 = value_at(knob, p + knob.travel_per_unit() * depth);
  const float size = std::isfinite(value) ? std::fabs(v2 - value) : 0.0f;
  const float delta = depth > 0 ? size : depth < 0 ? -size : 0.0f;
  return units::format_delta(knob.unit, value, delta);
}

std::vector<Pt> mod_handles(Rect square, const KnobSpec& knob, std::span<const ModIn> mods, float value) {
  const Geometry g = Geometry::of(square);
  const Rings rings = rings_of(g, mods.size());
  const float p = position(knob, value);
  const float t = knob.travel_per_unit();
  std::vector<Pt> out;
  out.reserve(mods.size());
  for (size_t i = 0; i < mods.size(); ++i) {
    // A depth that isn't finite puts the handle at the value itself instead of dropping it, so
    // handle i belongs to modulation i.
    const float depth = std::isfinite(mods[i].depth) ? mods[i].depth : 0.0f;
    out.push_back(on_sweep(g.centre, rings.first + float(i) * rings.step, clamp01(p + t * depth)));
  }
  return out;
}

Rect face_square(Rect row) {
  const float mid = (row.y0 + row.y1) * 0.5f;
  return {row.x0, mid - 8.0f, row.x0 + 16.0f, mid + 8.0f};
}

std::vector<Pt> row_handles(Rect row, const KnobSpec& knob, std::span<const ModIn> mods, float value) {
  if (knob.labels.empty()) return mod_handles(face_square(row), knob, mods, value);
  const float mid = (row.y0 + row.y1) * 0.5f;
  std::vector<Pt> out;
  out.reserve(mods.size());
  // Labelled rows carry their handles at the right edge, laid leftward: with x1 = 100 they sit at
  // 97, 92 and 87.
  for (size_t i = 0; i < mods.size(); ++i) out.push_back({row.x1 - 3.0f - 5.0f * float(i), mid});
  return out;
}

namespace trim {

void paint_trim(Painter& painter, Color32 colour, bool selected, Pt centre, float value) {
  constexpr float h = 9.0f, face = 0.69f * h, arc = 0.95f * h, width = 2.0f;
  painter.circle_filled(centre, face, kFace);
  if (selected) painter.circle_stroked(centre, face, {1.0f, colour});
  sweep_arc(painter, centre, arc, 0.0f, 1.0f, width, kTrack);
  const float v = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
  const float p = (v + 1.0f) / 2.0f;
  // The arc grows from the top, where 0 sits: -0.5 gives p = 0.25 and an arc from 0.25 to 0.5, and
  // 0 gives no arc.
  sweep_arc(painter, centre, arc, std::min(p, 0.5f), std::max(p, 0.5f), width, colour);
  painter.line(on_sweep(centre, 0.35f * h, p), on_sweep(centre, face, p), {width, kPointerLit});
}

}  // namespace trim

}  // namespace vesk::editor::controls::knob
