// Landing takes: the take's grid, a sequencer take turned into step arrays and note lanes and
// written as one transaction, and a curve take prepared relative to where each knob sits now.

#include "vesk_engine/edit/take.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "edit/text.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/fit.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

namespace {

using dorvek::serial::debug_str;
using dorvek::serial::display_f32;
using dorvek::serial::display_f64;

std::string no_block_message() {
  return "this take has no block to land in \u2014 the one it was armed on is no longer in the patch";
}

// The armed block, when it is still in the patch.
const NodeRecord* armed_block(const Document& doc, const ArmedRecord& armed) {
  // Null both when the take was not armed on a block and when that block has since left the patch;
  // callers answer both with the same message.
  return armed.into ? doc.node(*armed.into) : nullptr;
}

// 60 × beats ÷ bpm when both make a length above 0.
std::optional<float> take_seconds(double beats, float bpm) {
  if (!std::isfinite(beats) || !std::isfinite(bpm) || !(bpm > 0)) return std::nullopt;
  const auto s = static_cast<float>(60.0 * beats / static_cast<double>(bpm));
  // Tested after the conversion to float, which catches zero or negative beats as well as a length
  // so small that it rounds to 0. For scale, 8 beats at 120 BPM make 4 seconds.
  if (!(s > 0)) return std::nullopt;
  return s;
}

// A take's length in seconds and its count of `div` steps.
struct TakeGrid {
  float seconds = 0;
  uint32_t steps = 0;
};

// The take's grid when `beats` at its tempo make a length of whole steps; else why not.
dorvek::Result<TakeGrid, std::string> take_grid(const ArmedRecord& armed, double beats) {
  // The length is checked first, so by the time the step count is worked out `beats` is known to
  // be finite and above 0.
  const std::optional<float> seconds = take_seconds(beats, armed.bpm);
  if (!seconds)
    return dorvek::unexpected(
        fmt::format("a take of {} beat(s) at {} BPM has no length", display_f64(beats), display_f32(armed.bpm)));
  auto steps = resolution_for(armed.div, beats);
  if (!steps) return dorvek::unexpected(steps.error());
  return TakeGrid{*seconds, *steps};
}

// The result points into `targets`, so it is good only while that vector lives unchanged. The
// first match wins.
const FitTarget* target_at(const std::vector<FitTarget>& targets, const std::string& address) {
  for (const FitTarget& t : targets)
    if (t.address == address) return &t;
  return nullptr;
}

std::string lane_target_text(const Lane& lane) {
  if (lane.param) return *lane.param;
  if (lane.edge) return *lane.edge;
  return {};
}

// Step 7 of a sequencer take: each fitted lane's breakpoints moved into knob travel.
void reread_in_travel(SequenceDoc& seq, const Gesture& gesture, const std::vector<FitTarget>& targets,
                      std::vector<std::string>& warnings) {
  // Lanes are paired by position, `gesture.lanes[i]` with `seq.lanes[i]`. This has to run before
  // the sequence's lanes are split or reordered, or values would be converted with another knob's
  // range.
  const size_t n = std::min(gesture.lanes.size(), seq.lanes.size());
  for (size_t i = 0; i < n; ++i) {
    SeqLane& lane = seq.lanes[i];
    const FitTarget* target = target_at(targets, lane_target_text(gesture.lanes[i]));
    if (!target) {
      warnings.push_back(fmt::format("lane {} could not be re-read in knob travel, so its values are in the knob's "
                                     "own units and will not mean much in a step array",
                                     debug_str(lane.name)));
      continue;
    }
    auto* seq_content = std::get_if<Sequence>(&lane.content);
    auto* points = seq_content ? std::get_if<Sequence::Points>(&seq_content->kind) : nullptr;
    if (!points) {
      warnings.push_back(fmt::format("lane {} is a {} lane rather than breakpoints, so it was left in its own units",
                                     debug_str(lane.name), lane.kind_word()));
      continue;
    }
    // The values and the labels that describe them change together. A lane skipped above keeps
    // both its numbers and its old space, and a warning says so.
    for (Point& p : points->points) p.value = target->travel(p.value);
    lane.space = ValueSpace::Travel;
    lane.polarity = Polarity::Unipolar;
  }
}

// The port a knob rides on: its fixed port, or the tail port of a tail lane's knob.
std::optional<std::string> knob_port_name(const Registry& registry, const NodeRecord& node, const ModuleSpec& spec,
                                          uint16_t control) {
  // A fixed port wins. Otherwise the control must lie at or above the tail's base, because the
  // subtraction below would go negative for a lower one.
  if (const PortSpec* port = spec.knob_port(control)) return std::string(port->name);
  const VariadicSpec* tail = registry.variadic(node.kind);
  if (!tail || !tail->lane_knob_template || !tail->control_base || control < *tail->control_base)
    return std::nullopt;
  // With a base of 100, control 102 belongs to tail lane 2. A tail may be shorter than the number
  // suggests, so the name counts only if the node really has that port.
  std::string name = tail->port_name(control - *tail->control_base);
  if (!node.ports.port_by_name(name)) return std::nullopt;
  return name;
}

}  // namespace

// Counts the steps of `div` in a take and insists on a whole number of them, since the count
// becomes the pattern's resolution. Four beats at 0.25 beats per pulse give 16 steps. An unknown
// division is answered with the list of known ones.
dorvek::Result<uint32_t, std::string> resolution_for(std::string_view div, double beats) {
  const std::optional<double> pulse = beats_per_pulse(div);
  if (!pulse) {
    std::vector<std::string> labels;
    for (std::string_view l : division_labels()) labels.emplace_back(l);
    return dorvek::unexpected(
        fmt::format("{} is not a division \u2014 the grid is {}", debug_str(div), edit_text::join(labels)));
  }
  const double steps = beats / *pulse;
  // The finiteness test also stops a NaN, which would otherwise get past the comparison with 1.
  if (!std::isfinite(steps) || steps < 1)
    return dorvek::unexpected(fmt::format(
        "a take of {:.3f} beat(s) is shorter than one {} step \u2014 record at least one step, or quantise to a finer "
        "grid",
        beats, div));
  const double rounded = std::round(steps);
  // Allows for rounding in the division but not for a ragged take: 4.1 beats at 0.25 per pulse is
  // 16.4 steps, which is 0.4 off and refused.
  if (std::abs(steps - rounded) > 0.0001)
    return dorvek::unexpected(
        fmt::format("{:.3f} beat(s) is {:.3f} steps of {}, and a pattern's resolution is its step count \u2014 record "
                    "a whole number of {} steps, or quantise to a division that divides the take",
                    beats, steps, div, div));
  // The limit is 2 to the 32nd, the first count that does not fit in uint32_t; converting such a
  // double would be undefined.
  if (rounded >= 4294967296.0)
    return dorvek::unexpected(fmt::format("{} steps is more pattern than a lane can hold", display_f64(rounded)));
  return static_cast<uint32_t>(rounded);
}

// Prepares a take for a sequencer block without writing to the document; `land_pattern` does the
// writing. The order matters: lanes are fitted, put into knob travel, quantised to the grid, and
// only then placed in the block's arrays. Warnings from each stage are gathered in `out`.
dorvek::Result<RecordedPattern, std::string> recorded_pattern(const Document& doc, const Registry& registry,
                                                              const ArmedRecord& armed, const Capture& capture,
                                                              double beats) {
  const NodeRecord* block = armed_block(doc, armed);
  if (!block) return dorvek::unexpected(no_block_message());
  const std::span<const ArraySpec> arrays = registry.arrays(block->kind);
  // A block qualifies if at least one array can hold more than a single step. A kind with no
  // arrays at all is refused by the same test.
  if (std::none_of(arrays.begin(), arrays.end(), [](const ArraySpec& a) { return a.max_len > 1; }))
    return dorvek::unexpected(fmt::format("{} is a {} and holds no step arrays \u2014 a take lands in a sequencer",
                                          block->name, block->kind));
  const auto grid = take_grid(armed, beats);
  if (!grid) return dorvek::unexpected(grid.error());
  const float seconds = grid->seconds;

  Fitted fitted = fit(capture, doc, registry, kFitTolerance);
  RecordedPattern out;
  out.warnings = fitted.warnings;
  SequenceDoc seq = SequenceDoc::from_gesture_in(block->name, fitted.gesture, seconds);
  reread_in_travel(seq, fitted.gesture, resolved_targets(capture, doc, registry), out.warnings);

  const bool note_lanes = registry.plays_notes(block->kind);
  std::vector<SeqLane> lanes;
  for (const SeqLane& lane : seq.lanes) {
    SeqLane q = lane.quantised(grid->steps);
    // A block that does not play notes gets a note lane as two lanes, pitch and then gate, in the
    // place of the original. If the lane cannot be split, it stays as a note lane.
    if (!note_lanes && q.is_notes()) {
      if (std::optional<PitchGate> split = q.to_pitch_gate()) {
        out.warnings.insert(out.warnings.end(), split->warnings.begin(), split->warnings.end());
        lanes.push_back(std::move(split->pitch));
        lanes.push_back(std::move(split->gate));
        continue;
      }
    }
    lanes.push_back(std::move(q));
  }
  seq.lanes = std::move(lanes);
  seq.ref_dur_s = seconds;

  // Both placements read the same finished sequence, one for step arrays and one for note lanes,
  // so it must not be moved into `out` until they are done.
  PlacedArrays placed = sequence_arrays(arrays, seq);
  out.warnings.insert(out.warnings.end(), placed.warnings.begin(), placed.warnings.end());
  PlacedNoteLanes placed_notes = sequence_notes(arrays, seq);
  out.warnings.insert(out.warnings.end(), placed_notes.warnings.begin(), placed_notes.warnings.end());

  out.sequence = std::move(seq);
  out.arrays = std::move(placed.arrays);
  out.notes = std::move(placed_notes.lanes);
  out.idle = std::move(fitted.idle);
  out.steps = grid->steps;
  return out;
}

// Writes a prepared pattern into `node` and describes what landed. The outcome is filled in as it
// goes but is returned only if the transaction succeeds; a refusal gives just the error text.
dorvek::Result<RecordOutcome, std::string> land_pattern(GraphBuilder& builder, const Registry& registry,
                                                        NodeId scope, NodeId node, RecordedPattern pattern,
                                                        double beats, float bpm) {
  const NodeRecord* block = builder.doc().node(node);
  if (!block) return dorvek::unexpected(no_block_message());
  RecordOutcome out;
  out.block = block->name;
  // Name and kind are copied now because `block` points into the document that the transaction is
  // about to edit.
  const std::string kind = block->kind;
  // An array the registry does not know is listed by its control number.
  const auto name_of = [&](uint16_t control) {
    const ArraySpec* spec = registry.array_spec(kind, control);
    return spec ? std::string(spec->name) : std::to_string(control);
  };
  for (const auto& [control, values] : pattern.arrays) {
    out.landed.emplace_back(name_of(control), values.size());
    out.arrays.push_back(ParamRef{node, ControlId{control}});
  }
  for (const auto& [control, lane] : pattern.notes) {
    out.landed.emplace_back(name_of(control), lane.notes.size());
    out.note_lanes.push_back(ParamRef{node, ControlId{control}});
  }

  // Arrays and note lanes share one transaction, so the take is a single edit under one label. The
  // first refused write ends the body with its error, and the writes after it are not tried.
  auto written = builder.transact(
      builder.author(), "record into " + out.block,
      [&](GraphBuilder& g) -> dorvek::Result<dorvek::Ok, ApplyError> {
        for (const auto& [control, values] : pattern.arrays)
          if (auto r = g.apply_in(scope, cmd::SetArray{ParamRef{node, ControlId{control}}, values}); !r)
            return dorvek::unexpected(r.error());
        for (const auto& [control, lane] : pattern.notes)
          if (auto r = g.apply_in(scope, cmd::SetNotes{ParamRef{node, ControlId{control}}, lane}); !r)
            return dorvek::unexpected(r.error());
        return dorvek::ok;
      });
  if (!written) return dorvek::unexpected("the take did not land: " + written.error().debug());

  // These moves wait until the transaction is over, since its body reads `pattern` by reference.
  out.sequence = std::move(pattern.sequence);
  out.idle = std::move(pattern.idle);
  out.warnings = std::move(pattern.warnings);
  out.node = node;
  out.cycle_beats = beats;
  out.count = pattern.steps;
  // At this point the notes are already written, so a tempo or length that gives no usable time is
  // recorded as 0 seconds instead of being refused.
  const bool timed = std::isfinite(beats) && std::isfinite(bpm) && bpm > 0;
  out.seconds = timed ? static_cast<float>(60.0 * beats / static_cast<double>(bpm)) : 0.0f;
  out.kind = RecordOutcome::Kind::Steps;
  return out;
}

// Prepares and writes in one call. `armed.into` may be dereferenced only because the check just
// before it has shown that it names a block in the document.
dorvek::Result<RecordOutcome, std::string> land_recording(GraphBuilder& builder, const Registry& registry,
                                                          NodeId scope, const ArmedRecord& armed, double beats,
                                                          const Capture& capture) {
  auto pattern = recorded_pattern(builder.doc(), registry, armed, capture, beats);
  if (!pattern) return dorvek::unexpected(pattern.error());
  if (!armed_block(builder.doc(), armed)) return dorvek::unexpected(no_block_message());
  return land_pattern(builder, registry, scope, *armed.into, std::move(*pattern), beats, armed.bpm);
}

// Turns a take into curve lanes that move each knob relative to where it sits now, without editing
// the document. Lanes that cannot be used are skipped with a warning, and the take fails only when
// it has no valid grid or no lane is left. Each lane's `scale` is filled twice: first with its own
// need, then as a share of the common depth.
dorvek::Result<CurveTake, std::string> curve_take(const Document& doc, const Registry& registry,
                                                  const ArmedRecord& armed, const Capture& capture,
                                                  const CurveLimits& limits, double beats) {
  const auto grid = take_grid(armed, beats);
  if (!grid) return dorvek::unexpected(grid.error());
  const float seconds = grid->seconds;

  Fitted fitted = fit(capture, doc, registry, kFitTolerance);
  CurveTake out;
  out.warnings = fitted.warnings;
  const std::vector<FitTarget> targets = resolved_targets(capture, doc, registry);

  constexpr float kSeedFloor = 1.1920929e-7f;
  std::vector<float> seeds;
  for (const Lane& lane : fitted.gesture.lanes) {
    if (!lane.param) {
      out.warnings.push_back(
          fmt::format("{} is a cable's depth, and a curve lane drives a knob \u2014 that lane was not carried over",
                      lane.edge ? *lane.edge : std::string("a cable")));
      continue;
    }
    const FitTarget* target = target_at(targets, *lane.param);
    // Null both when no target has that address and when the target found is not a knob.
    const ParamRef* ref = target ? std::get_if<ParamRef>(&target->target) : nullptr;
    if (!ref) {
      out.warnings.push_back(fmt::format("lane {} could not be re-read, so it was dropped", debug_str(*lane.param)));
      continue;
    }
    const std::string& label = target->label;
    const NodeRecord* node = doc.node(ref->node);
    const ModuleSpec* spec = node ? registry.get(node->kind) : nullptr;
    // Looked up on the node in the document as it is now, so a knob that has gone since the take
    // is caught here.
    const std::optional<KnobSpec> knob =
        spec ? registry.knob_on(*node, ref->control.value) : std::optional<KnobSpec>();
    if (!knob) {
      out.warnings.push_back(fmt::format("{} is no longer a knob of that block", label));
      continue;
    }
    // A curve reaches a knob through a cable, so a knob without a port cannot be driven, however
    // much it moved.
    const std::optional<std::string> port = knob_port_name(registry, *node, *spec, ref->control.value);
    if (!port) {
      out.warnings.push_back(
          fmt::format("{} takes no cable \u2014 it is a knob with no port, so nothing can drive it", label));
      continue;
    }
    const auto* points = std::get_if<Sequence::Points>(&lane.sequence.kind);
    if (!points) {
      out.warnings.push_back(fmt::format("{} came back as a {} rather than breakpoints, so it was dropped", label,
                                         lane.sequence.type_name()));
      continue;
    }
    CurveLane made;
    made.label = label;
    made.port = *port;
    made.node = ref->node;
    made.control = ref->control;
    // A knob with no stored value counts as sitting at its default.
    made.value_now = node->param(ref->control).value_or(knob->default_value);
    made.travel_now = target->travel(made.value_now);
    for (const Point& p : points->points) {
      // Time becomes a fraction of the take: 1 second into 4 is 0.25. Positions must strictly
      // rise, so of several points that clamp to the same end only the first is kept.
      const float position = std::clamp(p.t / seconds, 0.0f, 1.0f);
      if (!made.content.points.empty() && !(position > made.content.points.back().t)) continue;
      // Stored as an offset from the present position in travel. With the knob at 0.4, a point at
      // 0.7 becomes 0.3, and 0 means no change.
      made.content.points.push_back(Point{position, target->travel(p.value) - made.travel_now, p.curve});
    }
    if (made.content.points.size() < 2) {
      out.warnings.push_back(fmt::format("{} moved, but not over enough of the take to be a curve", label));
      continue;
    }
    const auto [lo, hi] = std::minmax_element(made.content.points.begin(), made.content.points.end(),
                                              [](const Point& a, const Point& b) { return a.value < b.value; });
    // The offset cancels out in the difference, so this is how far the knob moved in the take,
    // wherever it sits now. It decides below which lanes are kept.
    made.travel_range = hi->value - lo->value;
    const float per_unit = knob->travel_per_unit();
    // The seed is the reciprocal of the travel per unit: 0.25 gives 4. A slope that is not finite
    // or is too close to 0 would give a useless seed, so 1 stands in.
    made.scale = std::isfinite(per_unit) && std::abs(per_unit) > kSeedFloor ? 1.0f / per_unit : 1.0f;
    out.lanes.push_back(std::move(made));
  }

  // Largest movement first, so that the cut below removes the smallest. The stable sort leaves
  // equal movements in the order in which they were played.
  if (out.lanes.size() >= 2)
    std::stable_sort(out.lanes.begin(), out.lanes.end(),
                     [](const CurveLane& a, const CurveLane& b) { return a.travel_range > b.travel_range; });
  if (out.lanes.size() > limits.max_lanes) {
    // The labels are collected before the resize discards the lanes they come from.
    std::vector<std::string> left_out;
    for (size_t i = limits.max_lanes; i < out.lanes.size(); ++i) left_out.push_back(out.lanes[i].label);
    out.warnings.push_back(fmt::format(
        "{} knobs moved but one curve block carries at most {}; the smallest movements were left out: {}",
        out.lanes.size(), limits.max_lanes, edit_text::join(left_out)));
    out.lanes.resize(limits.max_lanes);
  }
  // The two messages tell a take in which knobs barely moved, and which can be named, from one in
  // which no usable movement was found.
  if (out.lanes.empty()) {
    if (!fitted.idle.empty())
      return dorvek::unexpected(fmt::format(
          "nothing moved by more than the fit tolerance, so there is no curve to make ({} barely moved)",
          edit_text::join(fitted.idle)));
    return dorvek::unexpected(std::string(
        "nothing moved in that take, so there is no curve to make \u2014 perform a knob or a mapped controller while "
        "it runs"));
  }

  // Until here each lane's `scale` holds its seed: the depth one unit of the curve needs for it.
  constexpr float kNormal = std::numeric_limits<float>::min();
  // Starting at the smallest normal float keeps `need` above 0, so the divisions by it below are
  // defined.
  float need = kNormal;
  for (const CurveLane& l : out.lanes) need = std::max(need, l.scale);
  // The lower bound of the clamp that follows is at least `kNormal`, so a maximum under that would
  // hand std::clamp reversed bounds.
  if (limits.amount.max < kNormal)
    dorvek::fatal(fmt::format("the curve's amount range tops out at {}, below the smallest depth",
                              display_f32(limits.amount.max)));
  out.depth = std::clamp(need, std::max(limits.amount.min, kNormal), limits.amount.max);
  // One depth serves all lanes, and each keeps its share of it. Seeds of 4 and 2 make `need` 4 and
  // the scales 1 and 0.5; with a depth of 4 that gives back 4 and 2.
  for (CurveLane& l : out.lanes) l.scale = std::clamp(l.scale / need, -1.0f, 1.0f);
  // If the amount stops at 1 while `need` is 4, the depth is 1 and the message says 25 %. The
  // factor 0.999 leaves room for rounding, so a take that just fits raises no warning.
  if (0.999f * need > out.depth)
    out.warnings.push_back(fmt::format(
        "this take needs a depth of {:.2f} and the block's amount knob stops at {:.2f}, so it replays at {:.0f} % of "
        "what you played \u2014 turn the destination knob down to give the sweep room",
        need, out.depth, out.depth / need * 100.0f));
  const auto pulse_count = static_cast<float>(grid->steps);
  // A take with more pulses than one pass can hold is still accepted; only the step count stored
  // below is cut. With a maximum of 32, a take of 64 pulses stores 32.
  if (pulse_count > limits.steps.max)
    out.warnings.push_back(
        fmt::format("the take is {:.0f} {} pulses long and one pass of a curve holds {:.0f}, so the curve repeats "
                    "inside it",
                    pulse_count, armed.div, limits.steps.max));

  // Built from the whole fitted gesture, so it still holds lanes that were skipped or cut from
  // `out.lanes`, in their own units.
  out.sequence = SequenceDoc::from_gesture_in("take", fitted.gesture, seconds);
  out.idle = std::move(fitted.idle);
  out.steps = std::max(limits.steps.min, std::min(pulse_count, limits.steps.max));
  out.seconds = seconds;
  return out;
}

}  // namespace vesk
