/*
 * Draws a node's step arrays as stacked rows and turns pointer drags on them into edits.
 * StepsBody::rows chooses the values of each lane and fits them to the cycle length, then Row::of
 * works out geometry, value window and style. Drawing, handles, hit tests, drags and hints each
 * rebuild the rows from the context, so picture and pointer areas share one geometry and no state
 * is kept between calls. A Row points to its array spec and sequence and must not outlive them.
 * Two mappings are inverse pairs that must change together: y_of with value_at, and marker_x with
 * the length part of drag.
 */
#include "vesk_view/body/steps.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "vesk_editor/controls/field.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::body::steps {

namespace {

using paint::Color32;

constexpr Color32 kLit = Color32::rgb(0xf4f6f8);
constexpr Color32 kText = Color32::rgb(0xe8ecef);
constexpr Color32 kSemitone = Color32::stored(0x1d, 0x21, 0x24, 0xa6);
constexpr Color32 kBandLine = Color32::rgb(0x353b42);

bool has_output(const ModuleSpec& spec, Signal signal) {
  for (const PortSpec& p : spec.ports)
    if (p.dir == PortDir::Output && p.signal == signal) return true;
  return false;
}

// An array counts as a gate lane just when its bounds lie within 0 to 1; one reaching 2, say, is
// drawn as values even if it is called "gate".
Lane by_bounds(const ArraySpec& a) { return a.min >= 0.0f && a.max <= 1.0f ? Lane::Gate : Lane::Value; }

// A reading's value: the first voice's of a per-voice reading (none without voices), else its own.
std::optional<float> reading_value(const shell::PortLive& live) {
  if (live.per_voice) {
    if (live.voices.empty()) return std::nullopt;
    return live.voices.front().last;
  }
  return live.last;
}

// Round half away from zero.
float round_away(float x) { return std::round(x); }

}  // namespace

// ---- Lanes ----

Lane lane_role(const ModuleSpec& spec, const ArraySpec& array) {
  // The array's own name decides first, the node's outputs after that. A pitch output outranks a
  // gate output, so an otherwise named array on a node with both becomes a pitch lane, even with
  // bounds 0 to 1.
  if (array.name == "pitch") return Lane::Pitch;
  if (array.name == "gate") return by_bounds(array);
  if (array.name == "cv") return Lane::Value;
  if (has_output(spec, Signal::Pitch)) return Lane::Pitch;
  if (has_output(spec, Signal::Gate)) return by_bounds(array);
  return Lane::Value;
}

std::optional<Lane> lane_of_control(const ModuleSpec& spec, std::span<const ArraySpec> arrays, ControlId control) {
  for (const ArraySpec& a : arrays)
    if (a.control == control.value) return lane_role(spec, a);
  return std::nullopt;
}

std::vector<float> drawn_steps(const NodeRecord& node, const ArraySpec& spec, std::span<const float> values) {
  // A stored cycle knob sets how many steps are shown, repeating or cutting the values: four
  // values with a cycle of 6 show steps 0, 1, 2, 3, 0, 1. A cycle of 0 still shows one step.
  // Without a stored knob the values are taken as they are, and an empty list stays empty.
  if (spec.cycle_knob)
    if (const std::optional<float> stored = node.param(ControlId{*spec.cycle_knob})) {
      // NaN and negative values become 0, and the cap below is applied while still in float,
      // because converting a float that size_t cannot hold is undefined.
      const float r = std::isnan(*stored) || *stored < 0 ? 0.0f : round_away(*stored);
      const size_t n = static_cast<size_t>(std::min(r, static_cast<float>(kMaxSequenceValues)));
      if (n != values.size() && !values.empty()) {
        std::vector<float> out(std::max<size_t>(n, 1));
        for (size_t i = 0; i < out.size(); ++i) out[i] = values[i % values.size()];
        return out;
      }
    }
  return {values.begin(), values.end()};
}

// ---- Rows ----

Row Row::of(const Cx& cx, const ArraySpec& spec, std::vector<float> values, Rect rect, size_t longest) {
  Row row;
  row.spec = &spec;
  row.sequence = cx.node.sequence(ControlId{spec.control});
  // Taken here because values is moved into the row at the end.
  row.count = values.size();
  row.role = lane_role(cx.spec, spec);
  row.bipolar = spec.min < 0.0f;
  // The lowest 7 points hold the length band and the bars stop 1 point above it: a rect from 0 to
  // 40 gives bars 0 to 32 and a band 33 to 40. The max calls keep the band inside a very flat rect
  // and the bars at least 1 point high.
  const float band_top = std::max(rect.y0, rect.y1 - 7.0f);
  const float bars_bottom = std::max(rect.y0 + 1.0f, band_top - 1.0f);
  const float width = rect.x1 - rect.x0;
  // The step width comes from the longest row, so columns line up across lanes and a shorter lane
  // ends early. With a width of 160 and a longest row of 16, a step is 10, its gap 2 and its bar
  // 8, and a row of 8 steps ends at 80.
  row.step = width / static_cast<float>(std::max<size_t>(longest, 1));
  const float row_end = rect.x0 + std::min(width, static_cast<float>(std::max<size_t>(row.count, 1)) * row.step);
  row.bars = {rect.x0, rect.y0, row_end, bars_bottom};
  row.band = {rect.x0, band_top, row_end, rect.y1};
  row.gap = std::min(0.35f * row.step, longest < 17 ? 2.0f : 1.0f);
  row.bar_width = std::max(row.step - row.gap, 0.5f);
  // Gates fill from the bottom and have no rules, values fill from the zero line and show it,
  // pitches are floating marks over semitone rules.
  switch (row.role) {
    case Lane::Gate: row.style = {true, false, 0, 0}; break;
    case Lane::Value: row.style = {false, false, 1, 1}; break;
    case Lane::Pitch: row.style = {false, false, 2, 3}; break;
  }
  // Gate lanes keep their bars whatever the knob says. A NaN glide fails the comparison and counts
  // as none.
  if (row.role != Lane::Gate && spec.glide_knob)
    if (const std::optional<float> glide = cx.param(ControlId{*spec.glide_knob}); glide && *glide > 0.0001f)
      row.style.glides = true;

  float smallest = 0, largest = 0;
  // Lets the first usable value set both ends, so the starting zeros do not widen the window. NaN
  // values are skipped; if nothing else is there the window is built around 0.
  bool any = false;
  for (const float v : values) {
    if (std::isnan(v)) continue;
    smallest = any ? std::min(smallest, v) : v;
    largest = any ? std::max(largest, v) : v;
    any = true;
  }
  switch (row.role) {
    case Lane::Gate:
      row.low = 0, row.high = 1;
      break;
    case Lane::Value: {
      // Leaves 8 percent of the spread free above and below, within the array's bounds: values
      // from 0.2 to 0.7 give a window of 0.16 to 0.74.
      const float pad = std::max(0.08f * (largest - smallest), 0.001f);
      row.low = std::max(spec.min, smallest - pad);
      row.high = std::min(spec.max, largest + pad);
      break;
    }
    case Lane::Pitch:
      // One unit is an octave here, and the window is widened to whole octaves whose edges fall on
      // the rules marked c in draw_rules_in, nine semitones below 0. A lone pitch of 0 gives -0.75
      // to 0.25. The max keeps at least one octave when the values sit exactly on an edge.
      row.low = std::floor(smallest + 0.75f) - 0.75f;
      row.high = std::max(row.low + 1.0f, std::ceil(largest + 0.75f) - 0.75f);
      break;
  }
  row.high = std::max(row.high, row.low + 0.000001f);
  row.values = std::move(values);
  return row;
}

// The low end of the window is at the bottom, since y grows downwards. Values outside the window
// are pinned to its edge and not drawn beyond the bars.
float Row::y_of(float v) const {
  const float g = std::clamp((v - low) / (high - low), 0.0f, 1.0f);
  return bars.y1 - g * (bars.y1 - bars.y0);
}

float Row::value_at(float y) const {
  // The pointer reaches just the values of the current window, not the array's full range.
  // Dividing by at least 1 point keeps a flat row from dividing by zero.
  float v = low + (high - low) * std::clamp((bars.y1 - y) / std::max(bars.y1 - bars.y0, 1.0f), 0.0f, 1.0f);
  // Pitches snap to the nearest semitone: 0.30 becomes 4/12, about 0.333. The clamp to the bounds
  // comes afterwards because rounding can step past a bound that is no whole semitone.
  if (role == Lane::Pitch) v = std::round(v * 12.0f) / 12.0f;
  return std::clamp(v, spec->min, spec->max);
}

size_t Row::step_under(float x) const {
  if (count == 0) return 0;
  const float s = std::floor((x - bars.x0) / std::max(step, 0.001f));
  // Written as a negation so that NaN goes to step 0 together with positions left of the row.
  // Positions to the right end at the last step, and the cap in float keeps the conversion to
  // size_t in range.
  if (!(s > 0.0f)) return 0;
  return std::min(static_cast<size_t>(std::min(s, 1e9f)), count - 1);
}

Pt Row::point(size_t i) const {
  // A sequence's value is a breakpoint at the start of its step, so its dot sits on the left edge;
  // a plain step has it in the middle of its bar.
  const float x = sequence ? left(i) : left(i) + bar_width * 0.5f;
  return {x, y_of(i < values.size() ? values[i] : 0.0f)};
}

float Row::marker_x() const {
  // The marker moves on a logarithmic scale between the shortest and longest length: with limits 1
  // and 64, a count of 8 sits at ln 8 / ln 64 = 0.5. The floor of 1 keeps zero out of the
  // logarithm and the division. Where the limits leave no choice it stays at the right end.
  const float lo = static_cast<float>(std::max<uint64_t>(spec->min_len, 1));
  const float hi = static_cast<float>(spec->max_len);
  float t = 1.0f;
  if (lo < hi)
    t = std::clamp(std::log(static_cast<float>(std::max<size_t>(count, 1)) / lo) / std::log(hi / lo), 0.0f, 1.0f);
  const float x = band.x0 + t * band.width();
  // Half the marker's width of 3 points, so that it is not drawn past the band's ends.
  return std::max(band.x0 + 1.5f, std::min(x, band.x1 - 1.5f));
}

std::vector<Row> StepsBody::rows(const Cx& cx) {
  std::vector<std::pair<const ArraySpec*, std::vector<float>>> lanes;
  for (const ArraySpec& a : cx.content.arrays) {
    if (!is_step_lane(a)) continue;
    const ControlId control{a.control};
    std::vector<float> drawn;
    // A sequence comes before a plain stored array, and the spec's default values are used when
    // the node stores neither.
    if (const Sequence* sequence = cx.node.sequence(control))
      drawn = drawn_steps(cx.node, a, sequence_values(*sequence));
    else if (const std::vector<float>* values = cx.node.array(control))
      drawn = drawn_steps(cx.node, a, *values);
    else
      drawn = drawn_steps(cx.node, a, a.default_values);
    // A lane without values is dropped before the height is shared out, so it leaves no blank
    // strip. The later code can therefore count on at least one step per row.
    if (drawn.empty()) continue;
    lanes.emplace_back(&a, std::move(drawn));
  }
  // Has to be known before the first row is built, since it sets the step width of all of them;
  // hence the two passes.
  size_t longest = 1;
  for (const auto& lane : lanes) longest = std::max(longest, lane.second.size());
  std::vector<Row> out;
  out.reserve(lanes.size());
  const float h = cx.rect.height() / static_cast<float>(std::max<size_t>(lanes.size(), 1));
  for (size_t i = 0; i < lanes.size(); ++i) {
    const float top = cx.rect.y0 + h * static_cast<float>(i);
    out.push_back(Row::of(cx, *lanes[i].first, std::move(lanes[i].second), {cx.rect.x0, top, cx.rect.x1, top + h},
                          longest));
  }
  return out;
}

// Finds the row behind a step or length handle; other handle kinds and controls without a drawn
// row give nothing. The whole set is built because a row's place and step width depend on the
// others. The match is moved out of the temporary list to spare a copy of its values.
std::optional<Row> StepsBody::row_of(const Cx& cx, HandleId id) {
  if (id.kind != HandleId::Kind::Step && id.kind != HandleId::Kind::Length) return std::nullopt;
  for (Row& row : rows(cx))
    if (row.spec->control == id.control.value) return std::move(row);
  return std::nullopt;
}

// ---- Playing step ----

std::optional<size_t> playing_step(const Cx& cx, const Row& row) {
  // Tries the sources from most to least direct: the lane's own phase port, the shared phase, the
  // count of clock edges, and last the output value. A phase port without a usable voice falls
  // through to the clock.
  if (row.count == 0) return std::nullopt;
  const std::string own_phase = fmt::format("{}_phase", row.spec->name);
  const shell::PortLive* phase = cx.live_at(own_phase);
  if (!phase) phase = cx.live_at("phase");
  if (phase)
    if (const std::optional<float> u = reading_value(*phase)) {
      // Negated so that NaN is turned away along with a negative phase; no step is shown as
      // playing then.
      if (!(*u >= 0.0f)) return std::nullopt;
      // Keeps the fraction, so a phase that counts on past 1 wraps: 1.25 over 8 steps is 0.25 and
      // gives step 2. The min below covers a product that rounds up to the count.
      const float f = *u - std::floor(*u);
      const auto s = static_cast<size_t>(std::floor(f * static_cast<float>(row.count)));
      return std::min(row.count - 1, s);
    }
  if (const shell::PortLive* clock = cx.live_at("clock")) {
    if (clock->edges == 0) return std::nullopt;
    // The first edge plays step 0, hence the minus one; over 8 steps the ninth edge is back at
    // step 0. The zero check above keeps the subtraction from wrapping.
    return (clock->edges - 1) % row.count;
  }
  const shell::PortLive* out = cx.live_at(row.spec->name);
  if (!out) out = cx.live_at("out");
  if (!out) return std::nullopt;
  const std::optional<float> v = reading_value(*out);
  if (!v) return std::nullopt;
  if (row.count == 1) return 0;
  // Guesses the step from the value closest to the output. On a tie the earlier step wins, so
  // repeated values show the first of them. NaN steps are passed over.
  std::optional<size_t> best;
  float distance = 0;
  for (size_t i = 0; i < row.count; ++i) {
    const float d = std::fabs(row.values[i] - *v);
    if (std::isnan(d)) continue;
    if (!best || d < distance) best = i, distance = d;
  }
  return best;
}

// ---- Drawing ----

void draw_rules_in(paint::Painter& painter, Rect r, std::pair<float, float> range, uint8_t rules, bool bipolar) {
  const auto [low, high] = range;
  const float height = r.height();
  const auto y_of = [&](float v) {
    return r.y1 - std::clamp((v - low) / (high - low), 0.0f, 1.0f) * height;
  };
  const auto rule = [&](float v, Color32 c) { painter.line({r.x0, y_of(v)}, {r.x1, y_of(v)}, {1.0f, c}); };
  switch (rules) {
    case 1:
      // The zero rule is also drawn for a bipolar lane whose window misses zero; y_of then pins it
      // to the nearer edge.
      if (bipolar || (low < 0.0f && high > 0.0f)) rule(0.0f, kText.times(0.18f));
      break;
    case 2:
      rule(0.0f, kText.times(0.07f));
      break;
    case 3: {
      // Below 2.5 points per semitone just the rules for a4 and c are drawn. A row 30 high showing
      // one octave has exactly 2.5 and keeps them all; with two octaves it has 1.25 and is
      // thinned.
      const bool dense = height / std::max((high - low) * 12.0f, 1.0f) < 2.5f;
      const auto first = static_cast<int64_t>(std::ceil(low * 12.0f));
      const auto last = static_cast<int64_t>(std::floor(high * 12.0f));
      if (last - first > 100000) return;
      for (int64_t i = first; i <= last; ++i) {
        const bool a4 = i == 0;
        // The extra 12 is needed because % keeps the sign of a negative number. Steps -9 and 3
        // both give 0 here, and so they are the edges of the window around a lone pitch of 0.
        const bool c = (((i + 9) % 12) + 12) % 12 == 0;
        if (dense && !a4 && !c) continue;
        rule(static_cast<float>(i) / 12.0f, a4 ? kText.times(0.28f) : c ? kText.times(0.14f) : kSemitone);
      }
      break;
    }
    default:
      break;
  }
}

// Fills the area between the curve and its base first, then draws the line and the dots over it.
// The trace needs two points or more, and its x values should run from left to right, as both
// callers build them.
void draw_trace(const Cx& cx, const RowStyle& style, std::span<const Pt> trace, std::span<const Pt> steps,
                std::optional<size_t> playing, float top, float bottom, float low, float high) {
  if (trace.size() < 2) return;
  float base = bottom;
  // The fill starts at the zero line: a window from -1 to 1 puts it at mid height, and a window
  // without zero puts it at the nearer edge.
  if (style.fill == 1) base = bottom - std::clamp((0.0f - low) / (high - low), 0.0f, 1.0f) * (bottom - top);
  std::vector<paint::MeshVertex> vertices;
  std::vector<uint32_t> indices;
  vertices.reserve(trace.size() * 2);
  indices.reserve((trace.size() - 1) * 6);
  const Color32 fill = cx.ink.times(0.18f);
  for (size_t i = 0; i < trace.size(); ++i) {
    vertices.push_back({trace[i], {}, fill});
    vertices.push_back({{trace[i].x, base}, {}, fill});
    if (i == 0) continue;
    // Vertices come in pairs, the curve point and the base point below it. k is the current curve
    // point and k - 2 the one before, so the two triangles cover the strip between neighbouring
    // pairs. Four points give three strips and 18 indices.
    const auto k = static_cast<uint32_t>(2 * i);
    indices.insert(indices.end(), {k - 2, k - 1, k, k - 1, k + 1, k});
  }
  cx.painter.mesh(vertices, indices);
  cx.painter.polyline(trace, false, {1.5f, cx.ink});
  const Color32 dot = cx.ink.times(0.75f);
  for (size_t i = 0; i < steps.size(); ++i) {
    // An empty optional equals no index, so nothing is lit when no step is playing.
    if (playing == i)
      cx.painter.circle_filled(steps[i], 2.4f, kLit);
    else
      cx.painter.circle_filled(steps[i], 1.6f, dot);
  }
}

namespace {

void draw_bars(const Cx& cx, const Row& row, std::optional<size_t> playing) {
  paint::Painter& p = cx.painter;
  const float top = row.bars.y0, bottom = row.bars.y1;
  // The colours, worked out once a row.
  const Color32 rest = cx.ink.times(0.75f);
  const Color32 outline = cx.ink.times(0.45f);
  const Color32 strip_lit = kText.times(0.55f), strip_rest = kText.times(0.22f);
  const Color32 inset_lit = kLit.times(0.9f), inset_rest = rest.times(0.9f);
  const Color32 cap_rest = kLit.times(0.7f);
  // Pinned to the window like other values, so with a window of 0.2 to 0.7 the bars rise from the
  // bottom edge.
  const float zero = row.y_of(0.0f);
  for (size_t i = 0; i < row.count; ++i) {
    const bool lit = playing == i;
    const Color32 colour = lit ? kLit : rest;
    const float v = row.values[i];
    const float x0 = row.left(i), x1 = x0 + row.bar_width;
    const float y = row.y_of(v);
    if (row.style.fill == 2) {
      // A mark 3 points high centred on the pitch and cut at the row's edges, so a pitch on the
      // edge keeps half of it.
      const float y0 = std::max(top, y - 1.5f), y1 = std::min(bottom, y + 1.5f);
      if (y1 > y0) p.rect_filled({x0, y0, x1, y1}, 1.0f, colour);
      continue;
    }
    const float base = row.style.fill == 1 ? zero : bottom;
    const float g = std::clamp((v - row.low) / (row.high - row.low), 0.0f, 1.0f);
    // A gate between 0 and 1 gets an outline of the full height with its level inset by 1 point,
    // which shows how much is missing. A full gate is drawn solid with a brighter cap.
    const bool partial = row.style.fill == 0 && g < 0.999f;
    if (g > 0.001f && partial) p.rect_stroked({x0 + 0.5f, top + 0.5f, x1 - 0.5f, bottom - 0.5f}, 0.0f, {1.0f, outline});
    const float y0 = std::min(base, y), y1 = std::max(base, y);
    // Bars under 1.5 points would all but vanish, so they become a strip of that height at the
    // base. A closed gate thus still shows its step, in a dimmer colour.
    if (y1 - y0 < 1.5f) {
      const float strip = std::clamp(base - 0.75f, top, bottom - 1.5f);
      const Color32 c = row.style.fill == 0 ? (lit ? strip_lit : strip_rest) : colour;
      p.rect_filled({x0, strip, x1, strip + 1.5f}, 0.0f, c);
    } else if (partial) {
      p.rect_filled({x0 + 1.0f, y0 + 1.0f, x1 - 1.0f, y1 - 1.0f}, 0.0f, lit ? inset_lit : inset_rest);
    } else {
      p.rect_filled({x0, y0, x1, y1}, 1.0f, colour);
      if (row.style.fill == 0) p.rect_filled({x0, y0, x1, y0 + 2.0f}, 0.0f, lit ? kLit : cap_rest);
    }
  }
}

void draw_sequence(const Cx& cx, const Row& row, std::optional<size_t> playing) {
  const float width = row.bars.width();
  // About one sample per point of width, capped at 512. The lower limit of 2 is needed for the
  // division by n - 1 and for draw_trace, which skips shorter traces.
  const auto n = static_cast<size_t>(std::min(std::max(std::round(width), 2.0f), 512.0f));
  std::vector<Pt> trace(n);
  const auto count = static_cast<float>(row.count);
  for (size_t i = 0; i < n; ++i) {
    const float c = static_cast<float>(i) / static_cast<float>(n - 1) * count;
    // The last sample lies exactly at the row's count, one past the last index. The min keeps it
    // in the last step, with a fraction of 1, so the curve reaches the end of that step.
    const size_t s = std::min(static_cast<size_t>(std::floor(c)), row.count - 1);
    const float v = sample_head(*row.sequence, s, c - static_cast<float>(s));
    trace[i] = {row.bars.x0 + c * row.step, row.y_of(v)};
  }
  std::vector<Pt> dots(row.count);
  for (size_t i = 0; i < row.count; ++i) dots[i] = row.point(i);
  draw_trace(cx, row.style, trace, dots, playing, row.bars.y0, row.bars.y1, row.low, row.high);
}

void draw_glides(const Cx& cx, const Row& row, std::optional<size_t> playing) {
  std::vector<Pt> trace;
  trace.reserve(row.count * 3);
  for (size_t i = 0; i < row.count; ++i) {
    const float x = row.left(i);
    // The first step glides in from the last one, since the pattern loops.
    const float before = row.y_of(row.values[i == 0 ? row.count - 1 : i - 1]);
    const float y = row.y_of(row.values[i]);
    trace.push_back({x, before});
    // The glide takes the first 55 percent of the bar's width; the next point holds the value
    // across the rest and the gap, up to where the next step starts.
    trace.push_back({x + 0.55f * row.bar_width, y});
    trace.push_back({x + row.bar_width + row.gap, y});
  }
  std::vector<Pt> dots(row.count);
  for (size_t i = 0; i < row.count; ++i) dots[i] = row.point(i);
  draw_trace(cx, row.style, trace, dots, playing, row.bars.y0, row.bars.y1, row.low, row.high);
}

void draw_band(const Cx& cx, const Row& row) {
  if (!row.has_band()) return;
  const float mid = (row.band.y0 + row.band.y1) * 0.5f;
  cx.painter.line({row.band.x0, mid}, {row.band.x1, mid}, {1.0f, kBandLine});
  const float x = row.marker_x();
  const float half = (row.band.height() - 1.0f) * 0.5f;
  cx.painter.rect_filled({x - 1.5f, mid - half, x + 1.5f, mid + half}, 1.0f, cx.ink);
}

std::string value_text(const Row& row, float v) {
  // Names the note when the pitch is within a thousandth of a semitone of a whole one; other
  // pitches are shown as numbers, so a detuned step is not passed off as a note.
  if (row.role == Lane::Pitch && std::fabs(12.0f * v - std::round(12.0f * v)) < 0.001f) return units::note_name(v);
  return controls::field::seed_number(v);
}

}  // namespace

const StepsBody steps_body{};

// Paints from back to front: rules, the faint column of the playing step, the values, then the
// length band. A sequence is drawn as a sampled curve even when the lane also glides.
void StepsBody::draw(const Cx& cx) const {
  for (const Row& row : rows(cx)) {
    draw_rules_in(cx.painter, row.bars, {row.low, row.high}, row.style.rules, row.bipolar);
    const std::optional<size_t> playing = playing_step(cx, row);
    if (playing)
      cx.painter.rect_filled({row.left(*playing), row.bars.y0, row.left(*playing) + row.bar_width, row.bars.y1}, 1.0f,
                             kLit.times(0.1f));
    if (row.sequence)
      draw_sequence(cx, row, playing);
    else if (row.style.glides)
      draw_glides(cx, row, playing);
    else
      draw_bars(cx, row, playing);
    draw_band(cx, row);
  }
}

std::vector<BodyHandle> StepsBody::handles(const Cx& cx) const {
  std::vector<BodyHandle> out;
  const std::vector<Row> all = rows(cx);
  size_t count = 0;
  // Room for the steps plus one length handle per row; a row without a band leaves that place
  // unused.
  for (const Row& row : all) count += row.count + 1;
  out.reserve(count);
  for (const Row& row : all) {
    const ControlId control{row.spec->control};
    for (size_t i = 0; i < row.count; ++i) out.push_back({HandleId::step(control, i), row.point(i)});
    if (row.has_band())
      out.push_back({HandleId::length(control), {row.marker_x(), (row.band.y0 + row.band.y1) * 0.5f}});
  }
  return out;
}

std::optional<Rect> StepsBody::hit(const Cx& cx, HandleId id) const {
  const std::optional<Row> row = row_of(cx, id);
  if (!row) return std::nullopt;
  if (id.kind == HandleId::Kind::Step) {
    // The index may come from a longer pattern than the one now shown, so it is checked against
    // the current count.
    if (id.index >= row->count) return std::nullopt;
    const float x = row->left(id.index);
    // Widened by half a gap on both sides so that neighbouring steps meet and a press between two
    // bars still hits one. The full bar height counts, not just the filled part.
    return Rect{x - row->gap * 0.5f, row->bars.y0, x + row->bar_width + row->gap * 0.5f, row->bars.y1};
  }
  if (!row->has_band()) return std::nullopt;
  const float x = row->marker_x();
  // Larger than the marker itself, 13 points wide against 3 and 2 points beyond the band above and
  // below, to make it easier to grab.
  return Rect{x - 6.5f, row->band.y0 - 2.0f, x + 6.5f, row->band.y1 + 2.0f};
}

BodyEdit StepsBody::drag(const Cx& cx, HandleId id, Pt pointer) const {
  const std::optional<Row> row = row_of(cx, id);
  if (!row) return {};
  const ControlId control{row->spec->control};
  if (id.kind == HandleId::Kind::Step) {
    if (row->count == 0) return {};
    // A line drag puts a straight line through the press and the pointer and extends it over the
    // whole lane. In a row of 8, pressing step 2 at 0.2 and pointing at step 6 at 0.6 gives a
    // slope of 0.1, from 0 at step 0 to 0.8 at position 8, one past the last step.
    if (cx.press && cx.line) {
      const size_t s = row->step_under(cx.press->x), e = row->step_under(pointer.x);
      const float a = row->value_at(cx.press->y), b = row->value_at(pointer.y);
      const float ds = static_cast<float>(e) - static_cast<float>(s);
      // Press and pointer on the same step leave no slope to compute, so the ramp is flat at the
      // pressed value.
      const float slope = std::fabs(ds) > 0.5f ? (b - a) / ds : 0.0f;
      const float from = a - slope * static_cast<float>(s);
      const float to = a + slope * (static_cast<float>(row->count) - static_cast<float>(s));
      return {BodyEdit::Ramp{control, std::clamp(from, row->spec->min, row->spec->max),
                             std::clamp(to, row->spec->min, row->spec->max)}};
    }
    // The step comes from the pointer and not from the handle that was grabbed, so a sideways drag
    // sets the steps it passes over.
    return {BodyEdit::SetStep{control, row->value_at(pointer.y), row->step_under(pointer.x)}};
  }
  const float t = std::clamp((pointer.x - row->band.x0) / std::max(row->band.width(), 1.0f), 0.0f, 1.0f);
  const auto lo = static_cast<float>(std::max<uint64_t>(row->spec->min_len, 1));
  const auto hi = static_cast<float>(std::max<uint64_t>(row->spec->max_len, 1));
  size_t n = static_cast<size_t>(lo);
  if (lo < hi) {
    // Undoes the scale of marker_x: with limits 1 and 64, the middle of the band gives 1 * 64^0.5
    // = 8. If the limits leave no range, the length stays at the lower one.
    const float r = std::round(lo * std::pow(hi / lo, t));
    n = static_cast<size_t>(std::clamp(r, lo, static_cast<float>(row->spec->max_len)));
  }
  // With a cycle knob the drag changes the knob and no stored value; drawn_steps then repeats or
  // cuts the pattern to match. Without one the array itself is resized.
  if (row->spec->cycle_knob) return {BodyEdit::SetKnob{ControlId{*row->spec->cycle_knob}, static_cast<float>(n)}};
  return {BodyEdit::Resize{control, static_cast<float>(n), n}};
}

std::optional<std::string> StepsBody::hint(const Cx& cx, HandleId id) const {
  const std::optional<Row> row = row_of(cx, id);
  if (!row) return std::nullopt;
  const std::string_view noun = row->sequence ? "breakpoint" : "step";
  const std::string_view nouns = row->sequence ? "breakpoints" : "steps";
  if (id.kind == HandleId::Kind::Step) {
    // An index past the current count leaves the value blank instead of reading beyond the row.
    // The text counts steps from 1, the handle from 0.
    const std::string value = id.index < row->count ? value_text(*row, row->values[id.index]) : std::string();
    return fmt::format(
        "{} {} \u00b7 {} \u2014 drag to set, double-click to type, \u2325drag draws a ramp across the lane",
                       noun, id.index + 1, value);
  }
  // Follows the same split as drag: with a cycle knob the length is how much of the pattern a pass
  // plays, otherwise it is the length of the pattern itself.
  if (row->spec->cycle_knob)
    return fmt::format("{} {} per pass \u2014 drag to play more or less of the pattern", row->count, nouns);
  return fmt::format("{} {} \u2014 drag to set the pattern's length", row->count, nouns);
}

}  // namespace vesk::editor::body::steps
