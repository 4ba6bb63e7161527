// The value operations of the agent edit service: knobs, selectors, macros, step arrays, note
// lanes, the step-lane roll and the transport.

#include <algorithm>
#include <cmath>
#include <variant>

#include "dorvek_serial/text.hpp"
#include "vesk_agent/quantize.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_agent/sequences.hpp"
#include "vesk_editor/editor/randomize.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_engine/edit/morph.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_node/record.hpp"

namespace vesk::agent {

using dorvek::serial::debug_str;
using dorvek::serial::display_f32;

namespace {

std::string comma_joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// The block, resolved under an open access.
struct Block {
  NodeId id;
  // Borrowed from the document, so it is good only while the guard behind that document is open.
  // Callers copy the name or kind out before they let the guard go.
  const NodeRecord* record = nullptr;
};

dorvek::Result<Block, std::string> block_of(const Document& doc, std::string_view text) {
  auto id = gesture::resolve_node(doc, text);
  if (!id) return dorvek::unexpected(std::move(id.error()));
  return Block{*id, doc.node(*id)};
}

ParamRef ref(NodeId node, uint16_t control) { return ParamRef{node, ControlId{control}}; }

// A block's named array, resolved under one access of the document: the array's spec lives in
// the registry, so it outlasts the access.
struct ArrayTarget {
  NodeId id;
  const ArraySpec* spec = nullptr;
  std::string block_name;
};

// Opens and closes its own guard, so call it with none held. The block's name is copied into the
// result because the record it comes from belongs to the guarded document.
dorvek::Result<ArrayTarget, std::string> array_target(DocumentHost& host, const Registry& registry,
                                                      std::string_view node, std::string_view array,
                                                      std::string_view tool) {
  const std::unique_ptr<DocGuard> guard = host.document();
  const Document& doc = guard->doc();
  auto block = block_of(doc, node);
  if (!block) return dorvek::unexpected(std::move(block.error()));
  auto spec = resolve_array(registry, doc, block->id, array, tool);
  if (!spec) return dorvek::unexpected(std::move(spec.error()));
  return ArrayTarget{block->id, *spec, block->record->name};
}

}  // namespace

// ---- Knobs and selectors ----

Served<dorvek::Ok> GridService::set_param(std::string_view node, std::string_view control, float value) {
  // Works in two stages: resolve and check under a guard, then write through transact. These
  // locals carry what the write needs out of the guarded block, since the record cannot be used
  // after it.
  NodeId id;
  uint16_t knob = 0;
  std::string label;
  // A second knob and its value, written in the same transaction as the first. It stays empty when
  // carried_across_sync asks for nothing or the kind has no spec.
  std::optional<std::pair<uint16_t, float>> companion;
  // Read before the access: the host takes no other call while a guard is held.
  const float bpm = transport_in_use()->bpm();
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    const Document& doc = guard->doc();
    auto block = block_of(doc, node);
    if (!block) return fail(std::move(block.error()));
    id = block->id;
    auto resolved = gesture::resolve_control(*registry_, doc, id, control);
    if (!resolved) return fail(std::move(resolved.error()));
    knob = *resolved;
    const NodeRecord& record = *block->record;
    const ModuleSpec* spec = registry_->get(record.kind);
    // Kept apart from the range lookup below because the label takes its name from here, even when
    // the range comes from knob_on.
    const ParamSpec* declared = spec != nullptr ? spec->param(knob) : nullptr;
    std::optional<std::string_view> range_name;
    float min = 0;
    float max = 0;
    // What the registry says about this particular record wins over the range its kind declares.
    // With neither, range_name stays empty, no range is checked here, and the command itself
    // decides whether the value is accepted.
    if (const std::optional<KnobSpec> k = registry_->knob_on(record, knob)) {
      range_name = k->name;
      min = k->min;
      max = k->max;
    } else if (declared != nullptr) {
      range_name = declared->name;
      min = declared->min;
      max = declared->max;
    }
    // A NaN fails both comparisons.
    if (range_name && !(min <= value && value <= max))
      return fail("value " + display_f32(value) + " out of range [" + display_f32(min) + ", " + display_f32(max) +
                  "] for param " + debug_str(*range_name) + " of " + record.name);
    // Must run before the write, while the record still holds the knob's old value.
    if (spec != nullptr) companion = carried_across_sync(*spec, record, knob, value, bpm);
    // A control without a declared parameter is labelled by its number, so knob 7 of a block named
    // osc gives a label starting "set_param osc.7 = ".
    const std::string part = declared != nullptr ? std::string(declared->name) : std::to_string(knob);
    label = "set_param " + record.name + "." + part + " = " + display_f32(value);
  }
  // Both writes share one transaction and one label. If the first is refused its refusal is
  // returned and the companion is not tried.
  ApplyResult r = transact(std::move(label), [&](GraphBuilder& b) -> ApplyResult {
    ApplyResult first = b.apply(cmd::SetParam{ref(id, knob), value});
    if (!first || !companion) return first;
    return b.apply(cmd::SetParam{ref(id, companion->first), companion->second});
  });
  if (!r) return fail(ServiceError(r.error()).message);
  return dorvek::Ok{};
}

// Turns a label into the selector's number and hands that to set_param, so range check, companion
// write and transaction are the same as for a plain number. Returns the number that was written.
Served<float> GridService::set_enum(std::string_view node, std::string_view control, std::string_view label) {
  // Copied out under the guard, because the record is out of reach once it closes and the rest
  // needs only the registry.
  std::string kind;
  std::string name;
  uint16_t knob = 0;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    const Document& doc = guard->doc();
    auto block = block_of(doc, node);
    if (!block) return fail(std::move(block.error()));
    auto resolved = gesture::resolve_control(*registry_, doc, block->id, control);
    if (!resolved) return fail(std::move(resolved.error()));
    knob = *resolved;
    kind = block->record->kind;
    name = block->record->name;
  }
  const ModuleSpec* spec = registry_->get(kind);
  // Null for an unknown kind or an undeclared knob. Both end in the same message as a knob that
  // has no labels, which points the caller to set_param.
  const KnobSpec* selector = spec != nullptr ? spec->knob(knob) : nullptr;
  if (selector == nullptr || selector->labels.empty())
    return fail("param " + debug_str(control) + " of " + name +
                " is not a labelled selector \u2014 use set_param with a number");
  const std::optional<float> value = selector->value_of_label(label);
  if (!value) {
    // The refusal lists the names the selector does take, so the caller can pick one without
    // another lookup.
    std::vector<std::string> labels(selector->labels.begin(), selector->labels.end());
    return fail(name + " has no variant " + debug_str(label) + " for " + debug_str(selector->name) +
                "; valid names are: " + comma_joined(labels));
  }
  // set_param opens its own guard and resolves both texts again, so the guard above has to be
  // closed by this point.
  auto set = set_param(node, control, *value);
  if (!set) return fail(std::move(set.error().message));
  return *value;
}

// ---- Macros ----

Served<api::TransportView> GridService::set_macro(uint32_t slot, float value) {
  // Also keeps the offline_macros index below in bounds, so it must come before the value is
  // stored.
  if (slot >= MacroBank::kSlots)
    return fail("slot must name one of the " + std::to_string(MacroBank::kSlots) + " host macros, 0-" +
                std::to_string(MacroBank::kSlots - 1) + ", got " + std::to_string(slot));
  // The clamp further down cannot stand in for this check: std::clamp hands a NaN back unchanged,
  // and would turn infinity into 1 without a word.
  if (!std::isfinite(value))
    return fail("value must be a finite number in 0..1 (a value outside that range is clamped into it), got " +
                display_f32(value));
  // A true answer means the host has dealt with the turn, so the bank, the offline values and the
  // morph are left alone here and only the view is returned.
  if (!host_->macro_turned(slot, value)) {
    float stored = 0;
    if (const std::shared_ptr<MacroBank> bank = host_->macros()) {
      bank->set(slot, value);
      // Read back so that the morph below follows the value the bank holds, not the one that was
      // asked for.
      stored = bank->get(slot);
    } else {
      // With no bank the clamp happens here: 1.4 is kept as 1 and -0.2 as 0. transport_view reads
      // the same offline values when the host has no bank.
      stored = std::clamp(value, 0.0f, 1.0f);
      offline_macros[slot] = stored;
    }
    const std::shared_ptr<const Document> doc = host_->snapshot();
    // The morph moves only when it is bound to the slot just turned. An unbound morph has no slot,
    // and the first test keeps it from being dereferenced.
    if (doc->morph.slot && *doc->morph.slot == slot) {
      // Worked out from the snapshot before a guard is opened, so the guard is held just for the
      // writes and not opened at all when nothing moves.
      const std::vector<MorphValue> moves = writes(*doc, *registry_, stored);
      if (!moves.empty()) {
        const std::unique_ptr<DocGuard> guard = host_->document();
        GraphBuilder& b = guard->builder_mut();
        // These writes go straight to the builder, with no transact and no label, unlike the knob
        // write in set_param.
        for (const MorphValue& m : moves) b.set_param_value_unrecorded(m.param, m.value);
      }
    }
  }
  return transport_view();
}

// ---- Arrays and note lanes ----

Served<dorvek::Ok> GridService::set_array(std::string_view node, std::string_view array,
                                          const std::vector<float>& values) {
  auto target = array_target(*host_, *registry_, node, array, "set_array");
  if (!target) return fail(std::move(target.error()));
  const ArraySpec& a = *target->spec;
  const std::string& name = target->block_name;
  // Both bounds are allowed: for an array that takes 1..=16, lists of 1 and 16 values pass, while
  // an empty list and one of 17 are refused.
  if (values.size() < a.min_len || values.size() > a.max_len)
    return fail(std::to_string(values.size()) + " value(s), but array " + debug_str(a.name) + " of " + name +
                " takes " + std::to_string(a.min_len) + "..=" + std::to_string(a.max_len));
  // Runs over the whole list before the command is built, so one NaN or infinity refuses the array
  // with nothing written.
  for (float v : values)
    if (!std::isfinite(v))
      return fail("array " + debug_str(a.name) + " of " + name + " cannot hold " + display_f32(v) +
                  " \u2014 every value must be finite");
  ApplyResult r = transact_command("set_array " + name + "." + std::string(a.name), kRootId,
                                   cmd::SetArray{ref(target->id, a.control), values});
  if (!r) return fail(ServiceError(r.error()).message);
  return dorvek::Ok{};
}

// Checks only that the array is one that holds notes. The lane's contents go to the command as
// given, and a refusal of them comes back as the transaction's error.
Served<dorvek::Ok> GridService::set_notes(std::string_view node, std::string_view array, const NoteLane& lane) {
  auto target = array_target(*host_, *registry_, node, array, "set_notes");
  if (!target) return fail(std::move(target.error()));
  const ArraySpec& a = *target->spec;
  const std::string& name = target->block_name;
  // Resolving the name is not enough, since step arrays and note arrays are both found by
  // array_target. The message sends step patterns to set_array.
  if (a.kind != ArrayKind::Notes)
    return fail("array " + debug_str(a.name) + " of " + name +
                " holds step values, not notes \u2014 set_notes writes a score and the cycle it loops on; repaint "
                "a step pattern with set_array");
  ApplyResult r = transact_command("set_notes " + name + "." + std::string(a.name), kRootId,
                                   cmd::SetNotes{ref(target->id, a.control), lane});
  if (!r) return fail(ServiceError(r.error()).message);
  return dorvek::Ok{};
}

Served<std::vector<api::ArrayView>> GridService::randomize_array(std::string_view node,
                                                                 std::optional<std::string_view> array,
                                                                 bool full_range, uint64_t seed) {
  namespace rz = editor::randomize;
  NodeId id;
  std::string label;
  // Filled under the guard, written by the transaction and then returned, so the reply carries the
  // same values that were sent to the document.
  std::vector<api::ArrayView> rows;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    const Document& doc = guard->doc();
    auto block = block_of(doc, node);
    if (!block) return fail(std::move(block.error()));
    id = block->id;
    const NodeRecord& record = *block->record;
    // Stays null when no array was named, which means the roll covers each lane of the block's
    // kind.
    const ArraySpec* named = nullptr;
    if (array) {
      auto spec = resolve_array(*registry_, doc, id, *array, "randomize_array");
      if (!spec) return fail(std::move(spec.error()));
      named = *spec;
    }
    if (registry_->get(record.kind) == nullptr)
      return fail("node " + record.name + " (" + record.kind + ") is not a registered kind");
    std::vector<rz::StepLane> lanes = rz::lanes_of(*registry_, record.kind);
    // Narrows the lanes to the named array by control number. A real array that is not a step lane
    // matches none, which leaves the list empty and leads to the first of the two messages below.
    if (named != nullptr)
      std::erase_if(lanes, [&](const rz::StepLane& l) { return l.control != named->control; });
    if (lanes.empty()) {
      if (named != nullptr)
        return fail("array " + debug_str(named->name) + " of " + record.name +
                    " is not a step pattern \u2014 randomize_array rolls the lanes a sequencer draws (steps, pitch, "
                    "gate, cv, gates, values)");
      return fail("node " + record.name + " (" + record.kind +
                  ") draws no step pattern \u2014 randomize_array is for sequencer blocks");
    }
    // One stream, built from the seed, serves the lanes in order, so the seed is the only source
    // of randomness handed to the rolls.
    rz::Stream stream{seed};
    for (const rz::StepLane& lane : lanes) {
      const std::vector<float>* stored = record.array(ControlId{lane.control});
      // An array the record has never stored starts from the lane's defaults. The span borrows its
      // values in either case, so the roll has to finish while the guard is open.
      const std::span<const float> current = stored != nullptr ? std::span<const float>(*stored) : lane.defaults;
      // Empty when the lane has no steps knob; otherwise whatever the record holds for that knob.
      std::optional<float> steps;
      if (lane.steps_knob) steps = record.param(ControlId{*lane.steps_knob});
      const size_t playing = rz::playing_steps(lane, steps, current.size());
      rows.push_back(api::ArrayView{lane.control, std::string(lane.name),
                                    rz::roll(lane, current, playing, full_range, stream)});
    }
    label = "randomize " + record.name;
    if (named != nullptr) label += "." + std::string(named->name);
  }
  // The lanes are written as one transaction under one label. The first refusal stops the loop and
  // becomes the result.
  ApplyResult r = transact(std::move(label), [&](GraphBuilder& b) -> ApplyResult {
    // Only a starting value: an empty lane list has already returned above, so the loop runs at
    // least once and replaces it.
    ApplyResult last = Applied{Applied::Done{}};
    for (const api::ArrayView& row : rows) {
      last = b.apply(cmd::SetArray{ref(id, row.control), row.values});
      if (!last) return last;
    }
    return last;
  });
  if (!r) return fail(ServiceError(r.error()).message);
  return rows;
}

// ---- The transport ----

std::shared_ptr<Transport> GridService::transport_in_use() const {
  // The host's transport wins whenever there is one. The choice is made afresh on each call, so
  // the service follows a host that gains or loses its transport.
  if (std::shared_ptr<Transport> live = host_->transport()) return live;
  // Wraps the service's own transport without sharing ownership: the aliasing constructor with an
  // empty owner gives a pointer that counts nothing and deletes nothing. It must therefore not
  // outlive the service.
  return std::shared_ptr<Transport>(std::shared_ptr<Transport>(), offline_transport_.get());
}

LaunchQuantize GridService::effective_launch_quantize() const {
  // The host's grid comes first and the session's is the fallback, matching where set_transport
  // stores it.
  if (std::optional<LaunchQuantize> q = host_->launch_quantize()) return std::move(*q);
  return session.launch_quantize;
}

api::TransportView GridService::transport_view() const {
  const std::shared_ptr<Transport> t = transport_in_use();
  api::TransportView v;
  v.bpm = t->bpm();
  v.playing = t->playing();
  v.beats = t->beats();
  v.bar_start = t->bar_start();
  v.bar_beats = t->bar_beats();
  v.time_signature = t->time_signature().text();
  // Bar and beat are taken from one position reading, so the pair belongs to the same moment even
  // if the transport is running.
  const Transport::Position at = t->position();
  v.bar = at.bar;
  v.beat_in_bar = at.in_bar;
  if (const auto loop = t->loop_range()) v.set_loop(std::make_pair(loop->start, loop->end));
  v.launch_quantize = effective_launch_quantize().spell();
  // Same choice of source as in set_macro, so a turn shows up in the view returned right after it.
  if (const std::shared_ptr<MacroBank> bank = host_->macros()) v.macros = bank->values();
  else v.macros = offline_macros;
  return v;
}

Served<api::TransportView> GridService::set_transport(const TransportChange& change) {
  // Kept only to know whether the host has a transport of its own. Reads and writes go through t,
  // which is the offline one when this is null.
  const std::shared_ptr<Transport> live = host_->transport();
  const std::shared_ptr<Transport> t = transport_in_use();
  // Refuses zero, negatives, NaN and infinity, for both the tempo and the bar length.
  const auto positive = [](float v) { return std::isfinite(v) && v > 0; };
  // Fields are checked and applied one after another, so a refusal further down leaves the earlier
  // ones in force: a good bpm sent with a bad time_signature still changes the tempo.
  if (change.bpm) {
    if (!positive(*change.bpm)) return fail("bpm must be a positive number, got " + display_f32(*change.bpm));
    t->set_bpm(*change.bpm);
  }
  if (change.playing) t->set_playing(*change.playing);
  // Tested before either is applied, so a request with both leaves the bar length as it was.
  if (change.bar_beats && change.time_signature)
    return fail(
        "give either bar_beats or time_signature, not both \u2014 the bar length is derived from the signature "
        "(\"7/8\" is 3.5 beats)");
  if (change.bar_beats) {
    if (!positive(*change.bar_beats))
      return fail("bar_beats must be a positive number, got " + display_f32(*change.bar_beats));
    t->set_bar_beats(*change.bar_beats);
  } else if (change.time_signature) {
    auto sig = TimeSignature::parse(*change.time_signature);
    if (!sig)
      return fail("time_signature " + debug_str(*change.time_signature) + ": " +
                  std::string(time_signature_error_text(sig.error())));
    t->set_time_signature(sig->numerator, sig->denominator);
  }
  if (change.beats) {
    if (!std::isfinite(*change.beats))
      return fail("beats must be a finite number, got " + dorvek::serial::display_f64(*change.beats));
    // Comes after the bar length, so the new position is set under the bar this request asked for.
    t->set_beats(*change.beats);
  }
  // Offline, the bar line is re-derived from the top of the piece under the bar now in force.
  if (!live) t->set_beats(t->beats());
  if (change.launch_quantize) {
    // The grid is read against the bar length now in force, so this step must follow the bar
    // change: with "7/8" in the same request it is given 3.5 beats.
    auto q = read_launch_grid(*change.launch_quantize, t->bar_beats());
    if (!q) return fail(std::move(q.error()));
    // The session keeps the grid only when the host does not take it. The move is fine here
    // because the host has already had its look at the value.
    if (!host_->set_launch_quantize(*q)) session.launch_quantize = std::move(*q);
  }
  return transport_view();
}

}  // namespace vesk::agent
