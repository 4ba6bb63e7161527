/*
 * Checks gesture lanes given in seconds and control values, converts them to frames and
 * interpolation-space numbers, and collects them until one compiled gesture is taken out. The
 * ramp, points and lfo calls share one path: refuse bad input first, then convert times, fill a
 * lane begun by new_lane, and hand it to push, which holds the lane limit. A refused call returns
 * before lanes_ or notes_ is touched, so earlier lanes survive it. The finishing build call moves
 * both lists out, so it has to come last.
 */
#include "vesk_engine/edit/gesture_builder.hpp"

#include <algorithm>
#include <cmath>

#include "dorvek_serial/text.hpp"

namespace vesk {

namespace {

using dorvek::serial::debug_str;
using dorvek::serial::display_f32;
using Done = dorvek::Result<dorvek::Ok, GestureError>;

constexpr std::string_view kFinite = "a finite number";
constexpr std::string_view kAtOrAboveZero = "a finite number at or above 0";
constexpr std::string_view kAboveZero = "a finite number greater than 0";

// The number is stored as text already formatted by display_f32, so message() can print NaN or
// infinity like any other value.
GestureError invalid(std::string_view field, float value, std::string_view expected) {
  GestureError e;
  e.kind = GestureError::Kind::InvalidField;
  e.field = std::string(field);
  e.value = display_f32(value);
  e.expected = std::string(expected);
  return e;
}

GestureError too_many(std::string_view what, uint64_t got, uint64_t limit) {
  GestureError e;
  e.kind = GestureError::Kind::TooMany;
  e.what = std::string(what);
  e.got = got;
  e.limit = limit;
  return e;
}

// The range of a lane's values: the target's own for a verbatim lane, offsets otherwise.
std::pair<float, float> value_range(const LaneTarget& t) {
  // For a target running from 20 to 20000, a verbatim lane may hold 20 to 20000, while a natural
  // offset may hold -19980 to 19980, enough to carry the control from either end to the other.
  // Other offset spaces use -1 to 1 whatever the target's limits are.
  if (t.verbatim) return {t.min, t.max};
  if (t.space == ValueSpace::Natural) return {-(t.max - t.min), t.max - t.min};
  return {-1.0f, 1.0f};
}

// A lane number in interpolation space: travel for a verbatim lane, the offset itself when summed.
float interpolation_value(const LaneTarget& t, float v) {
  return t.verbatim ? taper_invert(t.taper, t.knee, v, t.min, t.max) : v;
}

// `at` at or above 0 (negative zero passes), `dur` above 0.
std::optional<GestureError> check_times(float at, float dur) {
  if (!std::isfinite(at) || at < 0.0f) return invalid("at", at, kAtOrAboveZero);
  // A positive duration shorter than one frame passes here; the callers stretch it to a whole
  // frame after conversion.
  if (!std::isfinite(dur) || !(dur > 0.0f)) return invalid("dur", dur, kAboveZero);
  return std::nullopt;
}

// a + b, saturating at the largest frame.
uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Fills in what does not depend on the kind of movement. The caller must still set motion, start
// and end before push. The restore value is the target's value at compile time, not the lane's own
// starting value.
CompiledLane new_lane(const LaneTarget& target) {
  CompiledLane lane;
  lane.write = target.write;
  lane.landing = Landing::of(target);
  lane.restore = target.current;
  return lane;
}

}  // namespace

// Reads just the fields that belong to the kind, so code that creates an error must fill those:
// field, value and expected for InvalidField, what, got and limit for TooMany, and none for
// TooFewPoints or Empty.
std::string GestureError::message() const {
  switch (kind) {
    case Kind::InvalidField:
      return "gesture lane field " + debug_str(field) + " must be " + expected + ", got " + value;
    case Kind::OutOfRange:
      return "gesture lane field " + debug_str(field) + " = " + value + " is outside the allowed range [" + lo +
             ", " + hi + "]";
    case Kind::NotIncreasing: return "gesture points must be in strictly increasing time order (t = " + t + ")";
    case Kind::TooFewPoints: return "a points lane needs at least two breakpoints";
    case Kind::TooMany:
      return "too many " + what + ": " + std::to_string(got) + " (limit " + std::to_string(limit) + ")";
    case Kind::Empty: return "a gesture needs at least one lane or one note";
  }
  return {};
}

// Returns the value unchanged or an error; it does not clamp. Both ends are inclusive, and
// infinity is refused before the bounds are looked at.
dorvek::Result<float, GestureError> in_range(std::string_view field, float value, float lo, float hi) {
  if (!std::isfinite(value)) return dorvek::unexpected(invalid(field, value, kFinite));
  // A NaN bound would make its comparison below false and so switch off that side of the check, so
  // it borrows the other bound. This must come before the swap, which also compares the two. The
  // swap lets a target whose min is above its max work as a range.
  if (std::isnan(lo)) lo = hi;
  if (std::isnan(hi)) hi = lo;
  if (hi < lo) std::swap(lo, hi);
  if (value < lo || value > hi) {
    GestureError e;
    e.kind = GestureError::Kind::OutOfRange;
    e.field = std::string(field);
    e.value = display_f32(value);
    e.lo = display_f32(lo);
    e.hi = display_f32(hi);
    return dorvek::unexpected(std::move(e));
  }
  return value;
}

uint64_t GestureBuilder::frames(float seconds) const noexcept {
  return frames_from_seconds(static_cast<double>(seconds), static_cast<double>(sample_rate_));
}

Done GestureBuilder::push(CompiledLane lane) {
  // The count reported includes the lane being refused, hence the size plus one.
  if (lanes_.size() >= CompiledGesture::kMaxLanes)
    return dorvek::unexpected(too_many("lanes", lanes_.size() + 1, CompiledGesture::kMaxLanes));
  lanes_.push_back(std::move(lane));
  return dorvek::ok;
}

Done GestureBuilder::ramp(const LaneTarget& target, std::optional<float> from, float to, float at, float dur,
                          Curve curve) {
  const auto [lo, hi] = value_range(target);
  // Without an explicit start, a verbatim lane begins at the control's current value and a summed
  // lane at an offset of zero. This default skips the range check, which covers just a start the
  // caller passed.
  float from_value = target.verbatim ? target.current : 0.0f;
  if (from) {
    auto f = in_range("from", *from, lo, hi);
    if (!f) return dorvek::unexpected(f.error());
    from_value = *f;
  }
  auto t = in_range("to", to, lo, hi);
  if (!t) return dorvek::unexpected(t.error());
  if (auto e = check_times(at, dur)) return dorvek::unexpected(std::move(*e));

  const uint64_t s = frames(at);
  // A duration that converts to zero frames becomes one frame, so the segment's end stays after
  // its start unless the sum has saturated.
  const uint64_t e = sat_add(s, std::max<uint64_t>(frames(dur), 1));
  Segment seg;
  seg.start = s;
  seg.end = e;
  // The segment carries both forms: from_value and to_value in the lane's own units, from and to
  // in interpolation space. For a summed lane the two pairs are equal.
  seg.from_value = from_value;
  seg.to_value = *t;
  seg.from = interpolation_value(target, from_value);
  seg.to = interpolation_value(target, *t);
  // A stepped target overrides the requested curve, as values between two selector positions have
  // no meaning.
  seg.curve = target.taper == Taper::Stepped ? Curve::Step : curve;

  CompiledLane lane = new_lane(target);
  CompiledLane::Segments motion;
  motion.segments.push_back(seg);
  lane.motion = std::move(motion);
  lane.start = s;
  // The lane ends one frame past its segment. A one-second ramp from zero at 48000 Hz has a
  // segment of 0 to 48000 and a lane end of 48001.
  lane.end = sat_add(e, 1);
  return push(std::move(lane));
}

Done GestureBuilder::points(const LaneTarget& target, std::span<const Breakpoint> bps, Curve default_curve) {
  // Tested before the vectors below are sized, so an oversized list costs no allocation.
  if (bps.size() > kMaxPoints) return dorvek::unexpected(too_many("points in one lane", bps.size(), kMaxPoints));
  if (bps.size() < 2) {
    GestureError e;
    e.kind = GestureError::Kind::TooFewPoints;
    return dorvek::unexpected(std::move(e));
  }
  const auto [lo, hi] = value_range(target);
  // Depends on the target alone, so it is worked out once and passed to taper_invert for each
  // breakpoint.
  const float span = taper_span(target.taper, target.knee, target.min, target.max);
  std::vector<uint64_t> at(bps.size());
  std::vector<float> travel(bps.size());  // each breakpoint in interpolation space
  for (size_t i = 0; i < bps.size(); ++i) {
    const Breakpoint& b = bps[i];
    if (!std::isfinite(b.t) || b.t < 0.0f) return dorvek::unexpected(invalid("points[t]", b.t, kAtOrAboveZero));
    // Written as a negated "inside" test so that a NaN value fails it and reaches in_range, which
    // builds the error.
    if (!(b.value >= std::min(lo, hi) && b.value <= std::max(lo, hi))) {  // the common case passes here
      auto v = in_range("points[value]", b.value, lo, hi);
      if (!v) return dorvek::unexpected(v.error());
    }
    at[i] = frames(b.t);
    // Order is judged in frames, not seconds. Two increasing times less than a frame apart can
    // convert to the same frame and be refused, since the segment between them would have no
    // length.
    if (i > 0 && at[i] <= at[i - 1]) {
      GestureError e;
      e.kind = GestureError::Kind::NotIncreasing;
      e.t = display_f32(b.t);
      return dorvek::unexpected(std::move(e));
    }
    travel[i] = target.verbatim ? taper_invert(target.taper, target.knee, b.value, target.min, target.max, span)
                                : b.value;
  }
  CompiledLane::Segments motion;
  motion.segments.resize(bps.size() - 1);
  // Each segment joins a breakpoint to the one before it and takes its curve from the later one,
  // so a curve set on the first breakpoint is not used. Points at frames 0, 100 and 300 give
  // segments 0 to 100 and 100 to 300, with a lane end of 301.
  for (size_t i = 1; i < bps.size(); ++i) {
    Segment& seg = motion.segments[i - 1];
    seg.start = at[i - 1];
    seg.end = at[i];
    seg.from_value = bps[i - 1].value;
    seg.to_value = bps[i].value;
    seg.from = travel[i - 1];
    seg.to = travel[i];
    seg.curve = target.taper == Taper::Stepped ? Curve::Step : bps[i].curve.value_or(default_curve);
  }
  CompiledLane lane = new_lane(target);
  lane.motion = std::move(motion);
  lane.start = at.front();
  lane.end = sat_add(at.back(), 1);
  return push(std::move(lane));
}

Done GestureBuilder::lfo(const LaneTarget& target, LfoShape shape, std::optional<float> center, float rate_hz,
                         float depth, float phase, float at, float dur) {
  const auto [lo, hi] = value_range(target);
  float centre = target.verbatim ? target.current : 0.0f;
  if (center) {
    auto c = in_range("center", *center, lo, hi);
    if (!c) return dorvek::unexpected(c.error());
    centre = *c;
  }
  if (!std::isfinite(rate_hz) || !(rate_hz > 0.0f)) return dorvek::unexpected(invalid("rate_hz", rate_hz, kAboveZero));
  const bool natural_summed = !target.verbatim && target.space == ValueSpace::Natural;
  // The depth limit follows the space the depth is added in: the full width of the target for a
  // natural offset, otherwise 1. Negative depths are allowed.
  const float reach = natural_summed ? target.max - target.min : 1.0f;
  auto d = in_range("depth", depth, -reach, reach);
  if (!d) return dorvek::unexpected(d.error());
  auto p = in_range("phase", phase, 0.0f, 1.0f);
  if (!p) return dorvek::unexpected(p.error());
  if (auto e = check_times(at, dur)) return dorvek::unexpected(std::move(*e));

  const uint64_t s = frames(at);
  const uint64_t e = sat_add(s, std::max<uint64_t>(frames(dur), 1));
  CompiledLane::Lfo motion;
  motion.shape = shape;
  // The center is converted to interpolation space but the depth is not, so for a verbatim lane
  // the depth is a share of travel rather than an amount in the control's units.
  motion.center = interpolation_value(target, centre);
  motion.depth = *d;
  // Divided in double because the step is tiny: 2 Hz at 48000 Hz is about 0.0000417 cycles per
  // frame.
  motion.cycles_per_frame = static_cast<double>(rate_hz) / static_cast<double>(sample_rate_);
  motion.phase = static_cast<double>(*p);
  CompiledLane lane = new_lane(target);
  lane.motion = motion;
  lane.start = s;
  lane.end = sat_add(e, 1);
  return push(std::move(lane));
}

// Replaces any notes set earlier instead of adding to them.
Done GestureBuilder::notes(std::vector<NoteEdge> edges) {
  // The limit applies to the list as received, before edges with keys above 127 are silently
  // dropped.
  if (edges.size() > CompiledGesture::kMaxNoteEdges)
    return dorvek::unexpected(too_many("note edges in one gesture", edges.size(), CompiledGesture::kMaxNoteEdges));
  std::erase_if(edges, [](const NoteEdge& e) { return e.key > 127; });
  // build() takes the gesture's length from the last edge, so the edges have to be in frame order
  // by now.
  sort_note_edges(edges);
  notes_ = std::move(edges);
  return dorvek::ok;
}

// Callable only on an rvalue, because it empties the builder's lists into the result.
dorvek::Result<CompiledGesture, GestureError> GestureBuilder::build(uint64_t id) && {
  if (lanes_.empty() && notes_.empty()) {
    GestureError e;
    e.kind = GestureError::Kind::Empty;
    return dorvek::unexpected(std::move(e));
  }
  CompiledGesture g;
  // Starting from 1 means that length - 1, which compile() computes, cannot wrap below zero.
  uint64_t length = 1;
  for (const CompiledLane& lane : lanes_) length = std::max(length, lane.end);
  // One past the last edge, matching the lanes: a final edge at frame 96000 makes the length at
  // least 96001.
  if (!notes_.empty()) length = std::max(length, sat_add(notes_.back().frame, 1));
  g.lanes = std::move(lanes_);
  g.notes = std::move(notes_);
  g.loop_mode = loop_mode_;
  g.id = id;
  g.length = length;
  g.hold = hold_;
  return g;
}

}  // namespace vesk
