// Playing one compiled gesture: landing lane numbers on their targets, the value of a lane at a
// frame, the repetitions, the note edges, and the end of a gesture.

#include "vesk_engine/runtime/gesture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vesk_contract/sampling.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/voices.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk {

// Rounds to the nearest frame and saturates at both ends instead of failing: 0.0101 s at 48000
// gives 484.8, so 485.
uint64_t frames_from_seconds(double seconds, double sample_rate) noexcept {
  const double f = std::round(seconds * sample_rate);
  if (!(f > 0.0)) return 0;  // negative, zero or not a number
  // This test has to come before the cast, because converting a double of 2^64 or more to uint64_t
  // is undefined. Infinity leaves here too.
  if (f >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(f);
}

// Passes a thousandth of the rate as seconds at rate 1, which only rounds it: 44100 gives 44.1, so
// 44 frames, about a millisecond. The floor of 1 keeps a very low rate from giving a zero step.
uint64_t control_frames(double sample_rate) noexcept {
  return std::max<uint64_t>(1, frames_from_seconds(sample_rate / 1000.0, 1.0));
}

// ---- Landing ----

Landing Landing::of(const LaneTarget& t) {
  Landing l;
  l.taper = t.taper;
  l.knee = t.knee;
  l.min = t.min;
  l.max = t.max;
  l.base = t.current;
  l.span = taper_span(t.taper, t.knee, t.min, t.max);
  // The current value is turned back into travel once, here, so that `landed` can add an offset in
  // travel and run only the forward taper for each value.
  l.base_travel = taper_invert(t.taper, t.knee, t.current, t.min, t.max, l.span);
  l.verbatim = t.verbatim;
  l.space = t.space;
  return l;
}

namespace {

// NaN is tested first because std::clamp would hand it straight back.
float clamp_travel(float t) noexcept { return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f); }

// A range whose bounds may be given either way round.
float clamp_range(float v, float a, float b) noexcept { return std::clamp(v, std::min(a, b), std::max(a, b)); }

}  // namespace

float Landing::landed(float x) const noexcept {
  if (verbatim) return taper_value(taper, knee, clamp_travel(x), min, max, span);
  if (space == ValueSpace::Natural) return clamp_range(base + x, min, max);
  return taper_value(taper, knee, clamp_travel(base_travel + x), min, max, span);
}

// Blends the two written numbers first and lands the result, so the path is straight in those
// numbers. On a verbatim lane they are already target values and only need the range.
float Landing::natural(float a, float b, float f) const noexcept {
  const float v = a + (b - a) * f;
  return verbatim ? clamp_range(v, min, max) : landed(v);
}

// ---- Lane values ----

namespace {

// A segment end as written: the value itself on a verbatim lane; landed when summed, exactly the
// base for a zero offset.
float end_value(const Landing& l, float v) noexcept {
  if (l.verbatim) return v;
  // The zero test avoids a trip through the inverse and forward taper, whose rounding could miss
  // the base by a little.
  return v == 0.0f ? l.base : l.landed(v);
}

float lfo_value(const CompiledLane::Lfo& lfo, const Landing& landing, uint64_t offset) noexcept {
  const double phase = static_cast<double>(offset) * lfo.cycles_per_frame + lfo.phase;
  const double whole = std::floor(phase);
  // The cycle count wraps like an integer counter once a very fast rate outgrows 64 bits.
  const double wrapped = whole < 18446744073709551616.0 ? whole : std::fmod(whole, 18446744073709551616.0);
  // A negative or NaN count becomes cycle 0, since neither may be cast to an unsigned integer.
  const uint64_t cycle = wrapped > 0.0 ? static_cast<uint64_t>(wrapped) : 0;
  // The fraction is below 1 as a double, but narrowing it to float can round it up to 1.
  const float u = std::clamp(static_cast<float>(phase - whole), 0.0f, 1.0f);
  float s = 0.0f;
  switch (lfo.shape) {
    case LfoShape::Sine: s = dsp::sin(u * 6.2831855f); break;
    case LfoShape::Tri: s = u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u; break;
    case LfoShape::Saw: s = 2.0f * u - 1.0f; break;
    case LfoShape::Ramp: s = 1.0f - 2.0f * u; break;
    case LfoShape::Square: s = u < 0.5f ? 1.0f : -1.0f; break;
    case LfoShape::Sh: s = sample_hold_level(cycle); break;
  }
  return landing.landed(s * lfo.depth + lfo.center);
}

// The cursor only moves forward, so within one repetition `p` must not go back; `apply` rewinds
// the cursor when it enters a new one. Past the last segment its end value holds.
float segments_value(CompiledLane::Segments& m, const Landing& l, uint64_t p) noexcept {
  if (m.segments.empty()) return l.base;
  while (m.cursor + 1 < m.segments.size() && p >= m.segments[m.cursor].end) ++m.cursor;
  const Segment& seg = m.segments[m.cursor];
  const uint64_t at = std::min(p, seg.end);
  const uint64_t into = at > seg.start ? at - seg.start : 0;
  const uint64_t width = seg.end > seg.start ? seg.end - seg.start : 1;
  // A segment from 100 to 300 at p = 150 gives 50 / 200 = 0.25. The width is at least 1, so an
  // empty segment cannot divide by zero.
  const float h = static_cast<float>(static_cast<double>(into) / static_cast<double>(width));
  if (seg.from_value == seg.to_value || h <= 0.0f) return end_value(l, seg.from_value);
  if (h >= 1.0f) return end_value(l, seg.to_value);
  switch (seg.curve) {
    case Curve::Step: return end_value(l, seg.from_value);
    case Curve::Nat: return l.natural(seg.from_value, seg.to_value, h);
    case Curve::Lin:
    case Curve::Exp:
    case Curve::Log: break;
  }
  // Here the blend runs between `from` and `to` and is landed afterwards, so the taper bends the
  // path between the ends, unlike Nat.
  return l.landed(seg.from + (seg.to - seg.from) * shape_fraction(seg.curve, h));
}

}  // namespace

float CompiledLane::value_at(uint64_t p) noexcept {
  if (auto* s = std::get_if<Segments>(&motion)) return segments_value(*s, landing, p);
  // An LFO counts from its lane's first frame in the repetition, so it starts again at the same
  // phase on each pass, whereas segments are placed by `p` itself.
  const uint64_t offset = p > start ? p - start : 0;
  return lfo_value(std::get<Lfo>(motion), landing, offset);
}

// ---- Notes ----

void NoteEdge::apply(Plan& plan) const noexcept {
  if (on) {
    NoteOn note;
    note.note_id = id;
    note.velocity = velocity;
    note.channel = channel;
    note.key = key;
    start_note(plan, note);
  } else {
    NoteMatch match;
    match.note_id = id;
    match.key = key;
    match.channel = channel;
    note_off_matching(plan, match);
  }
}

// `apply` stops at the first edge still to come, so the list must be in frame order. On a shared
// frame offs go first: a key struck again there is released and then started, not started and cut.
void sort_note_edges(std::vector<NoteEdge>& edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const NoteEdge& a, const NoteEdge& b) {
    if (a.frame != b.frame) return a.frame < b.frame;
    return !a.on && b.on;
  });
}

// ---- Playing a gesture ----

namespace {

// Writes a lane's value, keeping count of the writes that found no target.
void write_lane(CompiledLane& lane, float value, Plan& plan) noexcept {
  bool ok = false;
  if (const auto* p = std::get_if<ParamRef>(&lane.write)) {
    ok = set_param(plan, *p, value);
  } else if (const auto* e = std::get_if<Edge>(&lane.write)) {
    ok = set_edge_amount(plan, *e, value);
  } else {
    const uint8_t slot = std::get<MacroWrite>(lane.write).slot;
    // A slot past the bank, or a plan with no bank, counts as a miss like an unknown parameter.
    ok = slot < MacroBank::kSlots && plan.macros != nullptr;
    if (ok) plan.macros->set(slot, value);
  }
  // `missed` counts misses in a row and saturates, because wrapping round to 0 would read as a
  // target that was found.
  if (ok) lane.missed = 0;
  else if (lane.missed < std::numeric_limits<uint32_t>::max()) ++lane.missed;
}

// One key-only note-off for every key the gesture holds down.
void release_keys(std::array<uint8_t, 128>& sounding, Plan& plan) noexcept {
  for (uint32_t key = 0; key < sounding.size(); ++key) {
    if (sounding[key] == 0) continue;
    note_off_matching(plan, NoteMatch::of_key(static_cast<uint8_t>(key)));
    sounding[key] = 0;
  }
}

// Signed frame arithmetic on the audio clock wraps like the clock itself.
int64_t wrap_add(int64_t a, uint64_t b) noexcept {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + b);
}

}  // namespace

int64_t CompiledGesture::repetition_start() const noexcept {
  return wrap_add(start, static_cast<uint64_t>(iteration) * std::max<uint64_t>(length, 1));
}

// Changes nothing, so the runner can ask the same question when it plans a split. With start 0,
// length 100 and iteration 2, frame 450 lies 250 past 200: skip 2, target 4, starting at 400.
CompiledGesture::Position CompiledGesture::locate(int64_t first) const noexcept {
  const uint64_t pass = std::max<uint64_t>(length, 1);
  Position at{repetition_start(), iteration, false, false};
  if (first < at.start || static_cast<uint64_t>(first - at.start) < pass) return at;
  const uint64_t skip = static_cast<uint64_t>(first - at.start) / pass;
  const uint64_t target = uint64_t{iteration} + skip;
  // Repetition `target` follows only when the one before it repeats (once one does not, no later
  // one does); a count past 32 bits ends the gesture too.
  if (target > std::numeric_limits<uint32_t>::max() || !loop_mode.repeats_after(static_cast<uint32_t>(target - 1))) {
    at.ends = true;
    return at;
  }
  at.start = wrap_add(at.start, skip * pass);
  at.iteration = static_cast<uint32_t>(target);
  at.entered = true;
  return at;
}

void CompiledGesture::apply(uint64_t start_frame, uint64_t len, Plan& plan) noexcept {
  const uint64_t count = std::max<uint64_t>(len, 1);
  const int64_t first = static_cast<int64_t>(start_frame);
  const int64_t last = static_cast<int64_t>(start_frame + count - 1);
  // A block wholly before the start leaves even the progress untouched; one that straddles it goes
  // on with `rel` at 0.
  if (ended || last < start) return;

  // Step into the repetition holding the first frame.
  const Position at = locate(first);
  if (at.ends) {
    end(plan);
    return;
  }
  if (at.entered) {
    // Must precede the rewind: the previous pass's remaining note-offs will not be reached, and
    // its keys would stay down.
    release_keys(sounding, plan);
    note_cursor = 0;
    iteration = at.iteration;
    for (CompiledLane& lane : lanes) {
      lane.released = false;
      if (auto* s = std::get_if<CompiledLane::Segments>(&lane.motion)) s->cursor = 0;
    }
  }
  const int64_t m = at.start;

  // Only edges at or before the block's first frame are played. `next_split` ends sub-blocks at
  // the next edge so that it opens the following one.
  while (note_cursor < notes.size() && wrap_add(m, notes[note_cursor].frame) <= first) {
    const NoteEdge& edge = notes[note_cursor++];
    // `sounding` has 128 places, so a higher key is dropped before it can be played or counted.
    if (edge.key > 127) continue;
    edge.apply(plan);
    uint8_t& held = sounding[edge.key];
    if (edge.on) held = held == 255 ? 255 : static_cast<uint8_t>(held + 1);
    else held = held == 0 ? 0 : static_cast<uint8_t>(held - 1);
  }

  const uint64_t rel = first > m ? static_cast<uint64_t>(first - m) : 0;
  // `rel` decides whether a lane is over, while `g`, the last frame, is where its value is read,
  // since a smoothed parameter ramps to its target across the block.
  const uint64_t g = last > m ? static_cast<uint64_t>(last - m) : 0;
  uint32_t mask = 0;
  for (size_t n = 0; n < lanes.size(); ++n) {
    CompiledLane& lane = lanes[n];
    if (!lane.released) {
      if (g < lane.start) continue;  // not begun in this repetition: no write, no bit
      if (rel >= lane.end) {
        lane.released = true;
        if (!hold) write_lane(lane, lane.restore, plan);
      } else {
        // A block running past the lane's end takes its last inside frame: end 480 and g 500 read
        // 479. `end` is above `rel` here, so subtracting 1 cannot wrap.
        write_lane(lane, lane.value_at(std::min(lane.end - 1, g)), plan);
      }
    }
    // The mask has 32 bits; later lanes are still written but not reported.
    if (lane.missed != 0 && n < 32) mask |= uint32_t{1} << n;
  }

  const int64_t played = wrap_add(first, count) - start;
  progress->elapsed_frames.store(played > 0 ? static_cast<uint64_t>(played) : 0, std::memory_order_relaxed);
  progress->loops.store(iteration, std::memory_order_relaxed);
  progress->dangling.store(mask, std::memory_order_relaxed);
}

// Safe to call again, as `ended` makes it return at once. Lanes already released are not restored
// twice, so a value set since then stays.
void CompiledGesture::end(Plan& plan) noexcept {
  if (ended) return;
  for (CompiledLane& lane : lanes) {
    if (lane.released) continue;
    lane.released = true;
    if (!hold) write_lane(lane, lane.restore, plan);
  }
  release_keys(sounding, plan);
  ended = true;
  // The release order lets a reader that sees this flag with an acquire load also see the progress
  // stored before it.
  progress->finished.store(true, std::memory_order_release);
}

}  // namespace vesk
