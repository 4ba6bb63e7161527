// Conversions between sequence documents and the things that play: gestures bound by lane name,
// documents made from captured gestures, and lanes retimed onto cycle fractions or whole ticks.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_contract/sampling.hpp"
#include "vesk_contract/sequence_doc.hpp"

namespace vesk {

using dorvek::serial::debug_str;
using dorvek::serial::display_f32;

namespace {

// Guards divisions and scalings by a cycle length: zero, negative, infinite and not-a-number
// lengths all fail.
bool valid_cycle(float seconds) { return std::isfinite(seconds) && seconds > 0.0f; }

std::string quoted(const std::string& name) { return debug_str(name); }

std::string_view target_words(TargetKind kind) {
  return kind == TargetKind::Knob ? "a knob" : "a cable's depth";
}

// A sort key giving the total order of 32-bit floats (-0 before +0, not-a-number at the ends).
int32_t total_order_key(float x) {
  // Read as signed integers, the bits of positive floats already ascend, but those of negative
  // ones descend. Flipping all bits except the sign turns the negatives round: -0 becomes -1, just
  // below the 0 of +0, and -1.0 comes out lower still.
  const auto bits = std::bit_cast<int32_t>(x);
  return bits < 0 ? static_cast<int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

// The time a sequence ends at: its last breakpoint (0 with none), or its start plus its length.
float sequence_end(const Sequence& s) {
  const SequenceTimes times = s.times();
  // The empty case has to be caught first, since the index size() - 1 does not exist there.
  return times.size() == 0 ? 0.0f : times.at(times.size() - 1);
}

// Builds a lane that holds each value until the next point. Positions and resolution are taken
// from the source, so the points must be in the source's own units; role and space are left for
// the caller to set.
SeqLane step_lane(std::string name, const SeqLane& source, std::vector<Point> points) {
  SeqLane lane;
  lane.name = std::move(name);
  lane.resolution = std::max<uint32_t>(source.resolution, 1);
  lane.positions = source.positions;
  lane.content = Sequence(Sequence::Points{std::move(points), Curve::Step});
  return lane;
}

}  // namespace

// Gives nothing for a lane that holds movement. The notes are copied, and a resolution of 0 is
// raised to 1.
std::optional<NoteLane> SeqLane::note_lane() const {
  const auto* notes = note_events();
  if (notes == nullptr) return std::nullopt;
  return NoteLane{std::max<uint32_t>(resolution, 1), *notes, positions};
}

LaneContent SeqLane::in_cycles() const {
  // Free positions are already fractions of the cycle. Metrical ones are divided by the cycle's
  // length: with a cycle of 16, a note at 4 with length 2 becomes 0.25 and 0.125.
  if (positions == Positions::Free) return content;
  const float c = cycle();
  if (const auto* notes = note_events()) {
    std::vector<NoteEvent> out = *notes;
    for (auto& n : out) {
      n.at /= c;
      n.len /= c;
    }
    return out;
  }
  // Content that is not notes is a Sequence, so movement() can be dereferenced here; the ratio
  // divides its times by c as the loop above does for notes.
  return movement()->time_ratio(1.0f, c);
}

std::vector<NoteSpec> SeqLane::to_note_specs(float cycle_s) const {
  std::vector<NoteSpec> specs;
  if (!valid_cycle(cycle_s)) return specs;
  // Kept in a named local because notes points into it; a temporary would be gone before the loop.
  const LaneContent cycles = in_cycles();
  const auto* notes = std::get_if<std::vector<NoteEvent>>(&cycles);
  if (notes == nullptr) return specs;
  for (NoteEvent n : *notes) {
    n.at *= cycle_s;
    n.len *= cycle_s;
    // Asked after scaling, so the test sees the times in seconds that the result will carry.
    if (!sounds(n)) continue;
    float velocity = n.velocity.value_or(kDefaultVelocity);
    // std::clamp hands a not-a-number value straight back, so that case is turned into 0 first.
    // The default velocity replaces only a missing one.
    velocity = std::isnan(velocity) ? 0.0f : std::clamp(velocity, 0.0f, 1.0f);
    specs.push_back(NoteSpec{pitch_key(n.pitch), velocity, std::max(n.at, 0.0f), n.len});
  }
  return specs;
}

// Note lanes give nothing, because they have no single target. Otherwise exactly one of param and
// edge is set, and cycle fractions become seconds: 0.25 of a 2-second cycle is 0.5.
std::optional<Lane> SeqLane::to_lane(TargetKind kind, const std::string& target, float cycle_s) const {
  const LaneContent cycles = in_cycles();
  const auto* movement = std::get_if<Sequence>(&cycles);
  if (movement == nullptr) return std::nullopt;
  Lane lane;
  if (kind == TargetKind::Knob) lane.param = target;
  else lane.edge = target;
  // The value space travels in the lane's offset field, and from_gesture_in reads it back from
  // there.
  lane.offset = space;
  lane.sequence = movement->time_ratio(cycle_s, 1.0f);
  return lane;
}

// Returns at most one text and refuses nothing; the caller still binds a movement lane after
// reporting it. Notes are tested first because their advice holds for either kind of target.
std::optional<std::string> SeqLane::bind_warning(TargetKind kind) const {
  if (is_notes())
    return fmt::format(
        "lane {} is a note lane \u2014 its binding is the voice pool, not {}, so it plays through "
        "bind_notes rather than by landing on anything",
        quoted(name), target_words(kind));
  if (kind == TargetKind::Knob && polarity == Polarity::Bipolar)
    return fmt::format(
        "lane {} is bipolar: it is summed around the knob's own value and clamped at its ends, not "
        "written over it",
        quoted(name));
  if (kind == TargetKind::Depth && space == ValueSpace::Natural)
    return fmt::format(
        "lane {} declares natural units, and a cable's depth has none \u2014 its values are read as "
        "travel, \u00b11",
        quoted(name));
  return std::nullopt;
}

BoundNotes SeqLane::bind_notes(float cycle_s) const {
  BoundNotes out;
  // Made before the checks and not altered by them, so a warning does not remove a note. The
  // checks use the lane's own units, not seconds, and so still report when cycle_s is unusable and
  // the specs are empty.
  out.specs = to_note_specs(cycle_s);
  const auto* notes = note_events();
  if (notes == nullptr) return out;
  const std::string label = name.empty() ? std::string("a note lane") : "note lane " + quoted(name);

  size_t off_semitone = 0, past_end = 0;
  const float c = cycle();
  for (const auto& n : *notes) {
    if (!sounds(n)) continue;
    // Pitch counts octaves from key 69, so key 69 is 0 and key 81 is 1.0. A pitch differing from
    // the value of its own key is counted as off the semitone.
    const float on_key = (static_cast<float>(pitch_key(n.pitch)) - 69.0f) / 12.0f;
    if (std::isfinite(n.pitch) && n.pitch != on_key) ++off_semitone;
    // Ending exactly on the cycle's end is not counted: in a cycle of 16, a note at 12 with length
    // 4 passes and one with length 5 does not.
    if (n.at + n.len > c) ++past_end;
  }
  if (off_semitone > 0)
    out.warnings.push_back(fmt::format(
        "{}: {} note(s) are not on a semitone and were rounded to the nearest one \u2014 a gesture's "
        "notes carry a key, and per-note tuning arrives with the note-lane player",
        label, off_semitone));
  if (const auto overlap = first_overlap(*notes))
    out.warnings.push_back(fmt::format(
        "{}: two notes at pitch {} sound at once (from {}), and a note-off is keyed by key alone "
        "\u2014 the first one's release stops both. Move one, or shorten it to end where the next "
        "begins",
        label, overlap->first, display_f32(overlap->second)));
  if (past_end > 0)
    out.warnings.push_back(fmt::format(
        "{}: {} note(s) run past the end of the cycle \u2014 legal, and a drone is what that means, "
        "but a gesture's loop is as long as its longest note, so it lengthens the loop rather than "
        "wrapping into the next turn",
        label, past_end));
  return out;
}

SeqLane SeqLane::quantised(uint32_t new_resolution) const {
  const uint32_t r = std::max<uint32_t>(new_resolution, 1);
  const auto ticks = static_cast<float>(r);
  // Going through cycle fractions lets free and metrical lanes share one path. At a resolution of
  // 16 a start of 0.3 gives 4.8 and lands on tick 5.
  LaneContent cycles = in_cycles();
  SeqLane out = *this;
  out.resolution = r;
  out.positions = Positions::Metrical;
  if (auto* notes = std::get_if<std::vector<NoteEvent>>(&cycles)) {
    for (auto& n : *notes) {
      // Start and length are rounded separately, so a note's end may move by more than its start.
      // A length of 0.02 at 16 ticks is 0.32 and becomes 0, and the note stays in the list.
      n.at = round_whole(n.at * ticks);
      n.len = round_whole(n.len * ticks);
    }
    out.content = std::move(*notes);
    return out;
  }
  Sequence grid = std::get<Sequence>(cycles).time_ratio(ticks, 1.0f).time_rounded();
  if (auto* p = std::get_if<Sequence::Points>(&grid.kind)) {
    std::vector<Point> kept;
    kept.reserve(p->points.size());
    for (const auto& pt : p->points) {
      // Rounding can put neighbours on one tick: 0.24 and 0.26 at 16 ticks are 3.84 and 4.16, both
      // 4. The later point wins. Only the last kept point is compared, which relies on the points
      // being in time order.
      if (!kept.empty() && kept.back().t == pt.t) kept.back() = pt;
      else kept.push_back(pt);
    }
    p->points = std::move(kept);
  }
  out.content = std::move(grid);
  return out;
}

std::optional<PitchGate> SeqLane::to_pitch_gate() const {
  const auto* notes = note_events();
  if (notes == nullptr) return std::nullopt;
  std::vector<std::string> warnings;
  if (positions == Positions::Free)
    warnings.emplace_back(
        "these positions are free, so the two lanes are on the capture's own grid \u2014 quantise "
        "first if you want a step editor to draw them");
  const float c = cycle();

  // Pointers into the lane's own notes, which this method does not change, so they stay valid
  // while it sorts and filters.
  std::vector<const NoteEvent*> sounding;
  for (const auto& n : *notes)
    if (sounds(n)) sounding.push_back(&n);
  // Being stable, the sort leaves notes with equal starts in list order, so the first one listed
  // of a chord is the one kept. The key orders not-a-number starts too, which a plain < could not
  // do consistently.
  std::stable_sort(sounding.begin(), sounding.end(), [](const NoteEvent* a, const NoteEvent* b) {
    return total_order_key(a->at) < total_order_key(b->at);
  });

  // One voice: a note that starts under the previous kept one is dropped.
  std::vector<const NoteEvent*> kept;
  size_t dropped = 0;
  float end_mark = -std::numeric_limits<float>::infinity();
  for (const NoteEvent* n : sounding) {
    // With notes at 0 to 4, 2 to 6 and 4 to 6, the second is dropped and the third kept, since a
    // start equal to the mark is allowed. A dropped note does not move the mark.
    if (n->at < end_mark) {
      ++dropped;
      continue;
    }
    kept.push_back(n);
    end_mark = std::min(c, n->at + n->len);
  }

  if (dropped > 0)
    warnings.push_back(fmt::format(
        "{} note(s) were sounding under another and are not in the result \u2014 one pitch signal "
        "and one gate cannot hold a chord",
        dropped));
  if (std::any_of(notes->begin(), notes->end(), [](const NoteEvent& n) { return n.velocity.has_value(); }))
    warnings.emplace_back("per-note velocity is not in the result \u2014 it has no lane here");
  if (std::any_of(notes->begin(), notes->end(), [](const NoteEvent& n) { return n.expr.has_value(); }))
    warnings.emplace_back("per-note expression is not in the result");

  std::vector<Point> pitch, gate;
  bool runs_past = false;
  for (size_t i = 0; i < kept.size(); ++i) {
    const NoteEvent& n = *kept[i];
    pitch.push_back(Point::plain(n.at, n.pitch));
    gate.push_back(Point::plain(n.at, 1.0f));
    const float end = std::min(c, n.at + n.len);
    const bool last = i + 1 == kept.size();
    // The gate falls only where there is a gap. Notes at 0 to 4 and 4 to 8 in a cycle of 16 give
    // gate points 1 at 0, 1 at 4 and 0 at 8, with no fall at 4 to collide with the next start. A
    // note reaching the cycle's end gets no fall.
    if (end < c && (last || kept[i + 1]->at > end)) gate.push_back(Point::plain(end, 0.0f));
    if (n.at + n.len > c) runs_past = true;
  }
  // If the first note starts later than 0, a closed gate is stated from the start of the cycle.
  if (!gate.empty() && gate.front().t > 0.0f) gate.insert(gate.begin(), Point::plain(0.0f, 0.0f));
  if (runs_past)
    warnings.emplace_back(
        "a note runs past the end of the cycle, and a gate lane cannot say that \u2014 its gate ends "
        "with the cycle");

  SeqLane pitch_lane = step_lane(name + " pitch", *this, std::move(pitch));
  pitch_lane.role = Role::Pitch;
  pitch_lane.space = ValueSpace::Natural;
  SeqLane gate_lane = step_lane(name + " gate", *this, std::move(gate));
  gate_lane.role = Role::Gate;
  gate_lane.space = ValueSpace::Travel;
  return PitchGate{std::move(pitch_lane), std::move(gate_lane), std::move(warnings)};
}

// ---- Documents ------------------------------------------------------------------------------

BoundGesture SequenceDoc::to_gesture_bound(const std::vector<SeqBinding>& bindings, float cycle_s) const {
  BoundGesture out;
  std::vector<NoteSpec> notes;

  // This pass only reports bindings whose lane does not exist, listing the names that do; the
  // gesture itself is built by the loop over lanes below.
  for (const auto& b : bindings) {
    const bool known = std::any_of(lanes.begin(), lanes.end(),
                                   [&](const SeqLane& l) { return l.name == b.lane; });
    if (known) continue;
    std::string names;
    for (const auto& l : lanes) {
      if (!names.empty()) names += ", ";
      names += quoted(l.name);
    }
    out.warnings.push_back(
        fmt::format("nothing to bind to {}: this sequence has no lane named {} \u2014 its lanes are: {}",
                    b.param ? *b.param : b.edge ? *b.edge : std::string(), quoted(b.lane), names));
  }

  for (const auto& lane : lanes) {
    if (lane.is_notes()) {
      BoundNotes bound = lane.bind_notes(cycle_s);
      // All note lanes pour into one list and need no binding.
      notes.insert(notes.end(), bound.specs.begin(), bound.specs.end());
      out.warnings.insert(out.warnings.end(), bound.warnings.begin(), bound.warnings.end());
      continue;
    }
    // The first binding carrying the lane's name is the one used.
    const auto binding = std::find_if(bindings.begin(), bindings.end(),
                                      [&](const SeqBinding& b) { return b.lane == lane.name; });
    if (binding == bindings.end()) {
      out.warnings.push_back(fmt::format(
          "lane {} is a {} lane and carries no address, so nothing here says which knob it should "
          "turn \u2014 it is not part of this gesture",
          quoted(lane.name), lane.kind_word()));
      continue;
    }
    // Equal answers mean both targets or neither, so exactly one must be set; the next line tells
    // the two cases apart by looking at param alone.
    if (binding->param.has_value() == binding->edge.has_value()) {
      const TargetError e = binding->param ? TargetError::BothTargets : TargetError::NoTarget;
      out.warnings.push_back(fmt::format("lane {}: {}", quoted(lane.name), target_error_text(e)));
      continue;
    }
    const TargetKind kind = binding->param ? TargetKind::Knob : TargetKind::Depth;
    if (auto w = lane.bind_warning(kind)) out.warnings.push_back(std::move(*w));
    // The dereference holds because note lanes, the one case where to_lane gives nothing, have
    // already left the loop.
    out.gesture.lanes.push_back(*lane.to_lane(kind, binding->param ? *binding->param : *binding->edge, cycle_s));
  }

  // Without any notes the field stays unset instead of holding an empty list.
  if (!notes.empty()) out.gesture.notes = std::move(notes);
  return out;
}

float gesture_duration(const Gesture& gesture) {
  // Starting at 0 makes an empty gesture last 0. A lane ending at 1.5 and a note of 0.75 starting
  // at 1.0 give 1.75.
  float d = 0.0f;  // comparisons pass over not-a-number
  for (const auto& lane : gesture.lanes) {
    const float end = sequence_end(lane.sequence);
    if (end > d) d = end;
  }
  if (gesture.notes)
    for (const auto& n : *gesture.notes) {
      const float end = n.start_s + n.duration_s;
      if (end > d) d = end;
    }
  return d;
}

SequenceDoc SequenceDoc::from_gesture_in(std::string name, const Gesture& gesture, float span_s) {
  // An unusable span falls back on the gesture's own length, which can itself be 0; the note and
  // reference-length steps below therefore test d again.
  const float d = valid_cycle(span_s) ? span_s : gesture_duration(gesture);
  SequenceDoc doc = make(std::move(name), {});
  for (size_t i = 0; i < gesture.lanes.size(); ++i) {
    const Lane& g = gesture.lanes[i];
    SeqLane lane;
    // The text after the last dot names the lane, so a.b.c gives c. Without a dot an edge gives
    // "depth", and anything else a number counted from 1.
    const size_t dot = g.param ? g.param->rfind('.') : std::string::npos;
    if (dot != std::string::npos) lane.name = g.param->substr(dot + 1);
    else if (!g.edge) lane.name = fmt::format("lane {}", i + 1);
    else lane.name = "depth";
    lane.content = g.sequence.time_ratio(1.0f, d);
    lane.resolution = CAPTURE_RESOLUTION;
    lane.positions = Positions::Free;
    lane.role = Role::Cv;
    lane.space = g.offset.value_or(ValueSpace::Natural);
    lane.polarity = Polarity::Unipolar;
    doc.lanes.push_back(std::move(lane));
  }
  // Start and length are divided by d, so a length of zero has to be kept out here.
  if (gesture.notes && !gesture.notes->empty() && valid_cycle(d)) {
    NoteLane score{CAPTURE_RESOLUTION, {}, Positions::Free};
    for (const auto& spec : *gesture.notes) {
      NoteEvent n;
      n.at = spec.start_s / d;
      n.len = spec.duration_s / d;
      // The same formula as in bind_notes, so a captured key compares equal there and raises no
      // semitone warning: key 81 gives 1.0 in both.
      n.pitch = (static_cast<float>(spec.key) - 69.0f) / 12.0f;
      n.velocity = spec.velocity;
      score.notes.push_back(std::move(n));
    }
    doc.lanes.push_back(SeqLane::notes("notes", score));
  }
  // Left unset for gestures timed in beats, where d is not a number of seconds.
  if (gesture.units != TimeUnits::Beats && valid_cycle(d)) doc.ref_dur_s = d;
  return doc;
}

SequenceDoc SequenceDoc::from_gesture(std::string name, const Gesture& gesture) {
  return from_gesture_in(std::move(name), gesture, gesture_duration(gesture));
}

}  // namespace vesk
