/*
 * Moves patterns between sequence documents and a module's arrays, in both directions. Towards a
 * document, stored values or drawn sequences become lanes with one position per step. Towards a
 * module, scalar lanes are matched to arrays by role and note lanes by order, then sampled or
 * taken over as notes and turned into commands. A lane that does not fit becomes a warning, so the
 * others still land. pattern_host runs the same matching over the registry's kinds to find the one
 * that takes the most lanes.
 */
#include "vesk_node/pattern.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_contract/sampling.hpp"

namespace vesk {

using dorvek::serial::debug_str;

namespace {

constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

uint32_t saturate_u32(size_t n) { return n > kU32Max ? kU32Max : static_cast<uint32_t>(n); }

// The declarations every lane built from an array carries.
SeqLane array_lane(std::string name, uint32_t resolution, const ArraySpec& array) {
  SeqLane lane;
  lane.name = std::move(name);
  // An empty array still gives a lane of one step, so the resolution is never zero.
  lane.resolution = std::max<uint32_t>(resolution, 1);
  lane.positions = Positions::Metrical;
  // Names without a role become Cv here, whereas sequence_arrays passes such arrays over.
  lane.role = role_named(array.name).value_or(Role::Cv);
  lane.space = ValueSpace::Natural;
  lane.polarity = array.min < 0.0f ? Polarity::Bipolar : Polarity::Unipolar;
  return lane;
}

// An array that can hold one value at most is not treated as a pattern, so no lane is spent on it.
bool is_step_array(const ArraySpec& a) { return a.kind == ArrayKind::Steps && a.max_len >= 2; }

// The start and length of a ramp or generator.
std::pair<float, float> run_of(const Sequence& s) {
  // Callers deal with Points before coming here; std::get below throws for anything that is not an
  // Lfo.
  if (const auto* r = std::get_if<Sequence::Ramp>(&s.kind)) return {r->at.value_or(0.0f), r->dur};
  const auto& g = std::get<Sequence::Lfo>(s.kind);
  return {g.at.value_or(0.0f), g.dur};
}

// A travel value carried into an array's range.
float from_travel(float v, const SeqLane& lane, const ArraySpec& array) {
  // Bipolar travel scales by the wider bound, which keeps 0 at 0: in -5..5, 0.5 becomes 2.5.
  // Unipolar travel runs from min to max: in 2..10, 0.25 becomes 4.
  if (lane.polarity == Polarity::Bipolar) {
    const bool max_wider = std::fabs(array.max) > std::fabs(array.min) || std::isnan(std::fabs(array.min));
    const float m = max_wider ? array.max : array.min;
    return std::clamp(v, -1.0f, 1.0f) * std::fabs(m);
  }
  return array.min + (array.max - array.min) * std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

std::optional<Role> role_named(std::string_view array_name) {
  if (array_name == "pitch") return Role::Pitch;
  if (array_name == "gate") return Role::Gate;
  if (array_name == "cv") return Role::Cv;
  return std::nullopt;
}

// ---- Lanes from arrays ----------------------------------------------------------------------

SeqLane steps_lane(std::string name, std::span<const float> values, const ArraySpec& array) {
  // Value k becomes a point at time k, and the step curve holds it until the next point instead of
  // gliding there.
  std::vector<Point> points;
  points.reserve(values.size());
  for (size_t k = 0; k < values.size(); ++k)
    points.push_back(Point::plain(static_cast<float>(k), values[k]));
  return lane_of(std::move(name), Sequence::Points{std::move(points), Curve::Step},
                 saturate_u32(values.size()), array);
}

SeqLane lane_of(std::string name, Sequence content, uint32_t steps, const ArraySpec& array) {
  SeqLane lane = array_lane(std::move(name), steps, array);
  lane.content = std::move(content);
  return lane;
}

SeqLane sequence_lane(std::string name, const Sequence& sequence, const ArraySpec& array) {
  return lane_of(std::move(name), on_ticks(sequence), sequence_steps(sequence), array);
}

// Renumbers points 0, 1, 2 and so on, which drops their original spacing so that each point takes
// one step. Other kinds of sequence come back unchanged.
Sequence on_ticks(const Sequence& sequence) {
  Sequence out = sequence;
  if (auto* p = std::get_if<Sequence::Points>(&out.kind))
    for (size_t k = 0; k < p->points.size(); ++k) p->points[k].t = static_cast<float>(k);
  return out;
}

uint32_t sequence_steps(const Sequence& sequence) noexcept {
  if (const auto* p = std::get_if<Sequence::Points>(&sequence.kind)) return saturate_u32(p->points.size());
  const auto [start, dur] = run_of(sequence);
  // A start of 1 and a length of 7.4 end at 8.4, which rounds to 8 steps.
  const float end = round_whole(start + dur);
  // Written as a negation so that not-a-number also gives one step.
  if (!(end >= 1.0f)) return 1;
  // This bound is 2 to the 32nd; converting a float that large to uint32_t would be undefined.
  if (end >= 4294967296.0f) return kU32Max;
  return static_cast<uint32_t>(end);
}

std::vector<float> sequence_values(const Sequence& sequence) {
  std::vector<float> out;
  if (const auto* p = std::get_if<Sequence::Points>(&sequence.kind)) {
    out.reserve(p->points.size());
    for (const auto& pt : p->points) out.push_back(pt.value);
    return out;
  }
  // A long ramp or generator is cut at kMaxSequenceValues; points are copied in full above,
  // without that cap.
  const uint32_t n = std::min(sequence_steps(sequence), kMaxSequenceValues);
  out.reserve(n);
  for (uint32_t k = 0; k < n; ++k) out.push_back(sequence.sample(static_cast<float>(k)));
  return out;
}

float sample_head(const Sequence& sequence, size_t step, float fraction) noexcept {
  if (const auto* p = std::get_if<Sequence::Points>(&sequence.kind)) {
    if (step >= p->points.size()) return 0.0f;
    const float t0 = p->points[step].t;
    // The fraction covers the gap to the next point: with points at 0 and 4, step 0 and fraction
    // 0.5 sample at 2. The last point has no successor, so its fraction has no effect.
    const float t1 = step + 1 < p->points.size() ? p->points[step + 1].t : t0;
    return sequence.sample(t0 + fraction * (t1 - t0));
  }
  return sequence.sample(static_cast<float>(step) + fraction);
}

float sample_cycle(const Sequence& sequence, float x) noexcept {
  float start = 0.0f, end = 0.0f;
  if (const auto* p = std::get_if<Sequence::Points>(&sequence.kind)) {
    // Without points, start and end both stay 0 and the sample is taken there.
    if (!p->points.empty()) {
      start = p->points.front().t;
      end = p->points.back().t;
    }
  } else {
    const auto [at, dur] = run_of(sequence);
    start = at;
    end = at + dur;
  }
  return sequence.sample(start + (end - start) * clamp_fraction(x));
}

// ---- Documents onto arrays ------------------------------------------------------------------

dorvek::Result<std::vector<float>, std::string> lane_steps(const SeqLane& lane, const ArraySpec& array,
                                                           size_t /*lane_index*/) {
  const uint32_t n = std::max<uint32_t>(lane.resolution, 1);
  // The lane's resolution is used as the step count as it stands; a lane that is too long or too
  // short is refused, not resampled.
  if (n < array.min_len || n > array.max_len)
    return dorvek::unexpected(fmt::format("lane {} is {} steps and {} holds {}..={}", debug_str(lane.name),
                                          n, debug_str(array.name), array.min_len, array.max_len));
  const LaneContent cycles = lane.in_cycles();
  const auto* movement = std::get_if<Sequence>(&cycles);
  if (movement == nullptr)
    return dorvek::unexpected(fmt::format(
        "lane {} is a note lane and {} holds one value per step; a note is not a scalar, so there "
        "is nothing to place in it",
        debug_str(lane.name), debug_str(array.name)));
  std::vector<float> values;
  values.reserve(n);
  for (uint32_t k = 0; k < n; ++k) {
    // Steps are sampled at their starts, so 4 steps read 0, 0.25, 0.5 and 0.75 and never 1.
    float v = movement->sample(static_cast<float>(k) / static_cast<float>(n));
    if (lane.space == ValueSpace::Travel) v = from_travel(v, lane, array);
    // A non-finite sample is stored as 0, so the array holds finite values only.
    values.push_back(std::isfinite(v) ? v : 0.0f);
  }
  return values;
}

PlacedArrays sequence_arrays(std::span<const ArraySpec> arrays, const SequenceDoc& doc) {
  PlacedArrays out;
  std::vector<bool> claimed(doc.lanes.size());
  // Note lanes count as claimed from the start, which keeps them out of the leftover warnings
  // below; notes_with_bars reports those.
  for (size_t i = 0; i < doc.lanes.size(); ++i) claimed[i] = doc.lanes[i].is_notes();
  for (const ArraySpec& array : arrays) {
    if (!is_step_array(array)) continue;
    const auto role = role_named(array.name);
    if (!role) continue;
    for (size_t i = 0; i < doc.lanes.size(); ++i) {
      if (claimed[i] || doc.lanes[i].role != *role) continue;
      // The lane is claimed before its values are known to fit. A refused lane therefore gives one
      // warning, not two, and the array is not offered to another lane.
      claimed[i] = true;
      auto values = lane_steps(doc.lanes[i], array, i);
      if (values) out.arrays.emplace_back(array.control, std::move(*values));
      else out.warnings.push_back(values.error());
      break;
    }
  }
  for (size_t i = 0; i < doc.lanes.size(); ++i)
    if (!claimed[i])
      out.warnings.push_back(fmt::format("lane {} ({}) has nowhere to land here", debug_str(doc.lanes[i].name),
                                         role_name(doc.lanes[i].role)));
  return out;
}

// Pairs note arrays and note lanes in order with a cursor that only moves forward. A refused lane
// is used up together with its array, so the next array gets the next note lane.
PlacedNotes notes_with_bars(std::span<const ArraySpec> arrays, std::span<const SeqLane> lanes) {
  PlacedNotes out;
  size_t next = 0;  // the next lane to look at for a note lane
  for (const ArraySpec& array : arrays) {
    if (array.kind != ArrayKind::Notes) continue;
    while (next < lanes.size() && !lanes[next].is_notes()) ++next;
    if (next == lanes.size()) break;
    const SeqLane& lane = lanes[next++];
    NoteLane notes = *lane.note_lane();
    // The lane is freed before the refusal check, so the array judges the form that would be
    // stored.
    if (array.default_positions == Positions::Free) notes = notes.freed();
    if (auto refusal = array.note_lane_refusal(notes)) {
      out.warnings.push_back(fmt::format("lane {}: {}", debug_str(lane.name), *refusal));
      continue;
    }
    out.lanes.push_back(PlacedNoteLane{array.control, std::move(notes), lane.bars});
  }
  for (; next < lanes.size(); ++next)
    if (lanes[next].is_notes())
      out.warnings.push_back(fmt::format("note lane {} has nowhere to land here", debug_str(lanes[next].name)));
  return out;
}

PlacedNoteLanes sequence_notes(std::span<const ArraySpec> arrays, const SequenceDoc& doc) {
  PlacedNotes placed = notes_with_bars(arrays, doc.lanes);
  PlacedNoteLanes out;
  out.warnings = std::move(placed.warnings);
  for (auto& p : placed.lanes) out.lanes.emplace_back(p.control, std::move(p.lane));
  return out;
}

// Emits the step arrays first and then the notes, each note lane followed by its cycle knob where
// one applies. Warnings keep the same order, steps before notes.
FillCommands fill_commands(NodeId node, std::span<const ArraySpec> arrays, const SequenceDoc& doc) {
  PlacedArrays steps = sequence_arrays(arrays, doc);
  PlacedNotes notes = notes_with_bars(arrays, doc.lanes);
  FillCommands out;
  out.warnings = std::move(steps.warnings);
  out.warnings.insert(out.warnings.end(), notes.warnings.begin(), notes.warnings.end());
  for (auto& [control, values] : steps.arrays)
    out.commands.emplace_back(cmd::SetArray{ParamRef{node, ControlId{control}}, std::move(values)});
  for (auto& placed : notes.lanes) {
    const auto array = std::find_if(arrays.begin(), arrays.end(), [&](const ArraySpec& a) {
      return a.kind == ArrayKind::Notes && a.control == placed.control;
    });
    out.commands.emplace_back(cmd::SetNotes{ParamRef{node, ControlId{placed.control}}, std::move(placed.lane)});
    // These are the conditions under which bars_of reads the knob back, so a lane's length in bars
    // survives being stored and read again.
    if (array != arrays.end() && array->cycle_knob && array->default_positions == Positions::Free &&
        placed.bars)
      out.commands.emplace_back(cmd::SetParam{ParamRef{node, ControlId{*array->cycle_knob}}, *placed.bars});
  }
  return out;
}

bool holds_pattern(std::span<const ArraySpec> arrays) {
  // The length has to be variable: an array of 1 to 16 steps counts, one fixed at 8 does not.
  return std::any_of(arrays.begin(), arrays.end(),
                     [](const ArraySpec& a) { return a.max_len >= 2 && a.max_len > a.min_len; });
}

std::optional<float> bars_of(const NodeRecord& node, const ArraySpec& array) {
  if (array.kind != ArrayKind::Notes || array.default_positions != Positions::Free || !array.cycle_knob)
    return std::nullopt;
  return node.param(ControlId{*array.cycle_knob});
}

// Gives one lane per array, in array order. For step arrays a drawn sequence wins over stored
// values, and those win over the defaults; a note array without a stored lane uses its default
// lane.
std::vector<SeqLane> held_lanes(const NodeRecord& record, std::span<const ArraySpec> arrays) {
  std::vector<SeqLane> lanes;
  for (const ArraySpec& array : arrays) {
    const std::string name(array.name);
    const ControlId control{array.control};
    if (array.kind == ArrayKind::Notes) {
      const NoteLane* held = record.note_lane(control);
      SeqLane lane = SeqLane::notes(name, held ? *held : array.default_lane());
      lane.bars = bars_of(record, array);
      lanes.push_back(std::move(lane));
    } else if (const Sequence* drawn = record.sequence(control)) {
      lanes.push_back(sequence_lane(name, *drawn, array));
    } else if (const std::vector<float>* values = record.array(control)) {
      lanes.push_back(steps_lane(name, *values, array));
    } else {
      lanes.push_back(steps_lane(name, array.default_values, array));
    }
  }
  return lanes;
}

const ModuleSpec* pattern_host(const Registry& registry, const SequenceDoc& doc) {
  const ModuleSpec* best = nullptr;
  size_t best_score = 0;
  for (const ModuleSpec* spec : registry.specs()) {
    const auto arrays = registry.arrays(spec->id);
    if (arrays.empty()) continue;
    const size_t score =
        sequence_arrays(arrays, doc).arrays.size() + notes_with_bars(arrays, doc.lanes).lanes.size();
    // Skipping zero scores leaves best null when no kind takes a lane, and means best is already
    // set whenever the tie test below reads it. Ties go to the smaller id, so the answer does not
    // depend on iteration order.
    if (score == 0) continue;
    if (score > best_score || (score == best_score && spec->id < best->id)) {
      best = spec;
      best_score = score;
    }
  }
  return best;
}

}  // namespace vesk
