/*
 * Turns the text an agent gives for nodes, arrays and curve lanes into ids, and moves sequences
 * between graph nodes, the library store and the gesture queue. Lookups run under a document guard
 * held in its own block; ids, commands and labels are taken out of it, and the edit goes through
 * the service's transact once the guard is gone. SequenceDoc is the common form: saving builds one
 * from a sequence, a gesture or a node's arrays, loading turns one into edit commands, and
 * queueing binds one into a gesture. Bad input comes back as a worded failure that often names
 * what would have worked.
 */
#include "vesk_agent/sequences.hpp"

#include <cmath>
#include <memory>
#include <variant>

#include <fmt/core.h>

#include "dorvek_serial/text.hpp"
#include "vesk_agent/gestures.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_node/pattern.hpp"

namespace vesk::agent {

using dorvek::serial::debug_str;
using dorvek::serial::display_f32;

namespace {

std::string join_parts(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += by;
    out += parts[i];
  }
  return out;
}

// A decimal number: digits only after an optional "+" (when `sign` allows one).
std::optional<uint64_t> decimal(std::string_view text, bool sign) {
  // Only one plus sign is taken off, so "+12" reads as 12 while "++12" fails at the digit test.
  if (sign && !text.empty() && text.front() == '+') text.remove_prefix(1);
  // Nine characters at most keep the value at 999999999 or below, so the sum cannot overflow.
  // Leading zeros count towards the nine, and a lone "+" is empty by now and gives no number.
  if (text.empty() || text.size() > 9) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// The names of a node's tail ports, in port order.
std::vector<std::string> tail_ports(const NodeRecord& record, const VariadicSpec& tail) {
  std::vector<std::string> out;
  for (const PortEntry& p : record.ports.entries) {
    // The direction is tested as well as the name, so a port on the other side whose name fits the
    // tail's pattern is left out.
    if (p.dir == tail.dir && tail.tail_index(p.name)) out.push_back(p.name);
  }
  return out;
}

bool has_port(const NodeRecord& record, std::string_view name) {
  for (const PortEntry& p : record.ports.entries) {
    if (p.name == name) return true;
  }
  return false;
}

// The curve lane of a node's tail that `text` names: "lane 3", or one of the tail's control ids.
std::optional<uint16_t> tail_lane(const NodeRecord& record, const VariadicSpec& tail, std::string_view text) {
  // Two readings are tried in order, the port name first and the control id second, and both end
  // in an index into the tail. The lane's control id is then derived from that index.
  std::optional<size_t> index;
  constexpr std::string_view kBlank = " ";
  // The size must exceed the base plus the blank, so at least one character follows and
  // number.front() is valid. With the base "lane", "lane 3" has 6 characters against 5 and goes
  // on, while "lane " stops here.
  if (text.size() > tail.base.size() + 1 && text.substr(0, tail.base.size()) == tail.base &&
      text.substr(tail.base.size(), 1) == kBlank) {
    const std::string_view number = text.substr(tail.base.size() + 1);
    // The digits are only checked here; the index comes from tail_index on the whole text. "lane
    // 03", "lane 0" and "lane +3" are all refused as names.
    if (number.front() != '0' && decimal(number, false)) index = tail.tail_index(text);
  }
  if (!index && tail.control_base) {
    if (auto id = decimal(text, true)) {
      for (size_t i = 0; i < tail.max_count && !index; ++i) {
        // The id is narrowed for the comparison, so the range test beside it is needed: 65539
        // narrows to 3 and would otherwise match control 3.
        if (tail.control_id(i) == std::optional<uint16_t>(static_cast<uint16_t>(*id)) && *id <= 0xFFFF) index = i;
      }
    }
  }
  if (!index) return std::nullopt;
  const std::optional<uint16_t> control = tail.control_id(*index);
  // An index inside the tail's maximum is not enough, because the node may have fewer lanes at
  // present. The port has to exist on this record for the lane to count.
  if (!control || !has_port(record, tail.port_name(*index))) return std::nullopt;
  return control;
}

// A node of the document by its id text.
dorvek::Result<std::pair<NodeId, const NodeRecord*>, std::string> node_of(const Document& doc,
                                                                          std::string_view text) {
  auto id = gesture::resolve_node(doc, text);
  if (!id) return dorvek::unexpected(std::move(id.error()));
  // The record is borrowed from the document, so it may be used only while the caller holds its
  // guard.
  return std::pair{*id, doc.node(*id)};
}

}  // namespace

// Finds an array by exact name or by control id. The pointer returned goes into the registry's
// specs and not into the document, so it does not depend on the document guard. The tool name is
// used only to word the refusal.
dorvek::Result<const ArraySpec*, std::string> resolve_array(const Registry& registry, const Document& document,
                                                            NodeId node, std::string_view text,
                                                            std::string_view tool) {
  const NodeRecord* record = document.node(node);
  if (record == nullptr) return dorvek::unexpected("no node " + node.text() + " in the graph (see get_graph)");
  const std::span<const ArraySpec> arrays = registry.arrays(record->kind);
  if (arrays.empty()) {
    const VariadicSpec* tail = registry.variadic(record->kind);
    // Still a failure, but a node without arrays whose output tail has control ids is told its
    // present lane names instead of the general message.
    if (tail != nullptr && tail->control_base && tail->dir == PortDir::Output) {
      return dorvek::unexpected(fmt::format(
          "node {} ({}) holds drawn curves, not arrays \u2014 its lanes are {}, and each one takes a shape "
          "through set_sequence (set_arity changes how many there are)",
          record->name, record->kind, join_parts(tail_ports(*record, *tail), ", ")));
    }
    return dorvek::unexpected(fmt::format(
        "node {} ({}) has no array controls \u2014 {} is for sequencer patterns and tables; use set_param for a knob",
        record->name, record->kind, tool));
  }
  for (const ArraySpec& array : arrays) {
    if (array.name == text) return &array;
  }
  // Numbers are tried only after every name has failed, so an array whose name is itself made of
  // digits wins over a control id with the same digits. "12" and "+12" mean the same id.
  if (auto id = decimal(text, true)) {
    for (const ArraySpec& array : arrays) {
      if (array.control == *id) return &array;
    }
  }
  std::vector<std::string> names;
  for (const ArraySpec& array : arrays) names.emplace_back(array.name);
  return dorvek::unexpected(
      fmt::format("node {} has no array {}; its arrays are: {}", record->name, debug_str(text), join_parts(names, ", ")));
}

// Writes one sequence into one curve lane or one array of a node. The result only reports the unit
// and count to the caller; the command carries the sequence as it was given.
Served<SequenceSet> set_sequence(GridService& service, std::string_view node_text, std::string_view array_text,
                                 const Sequence& sequence) {
  NodeId node;
  ControlId control;
  SequenceSet set;
  std::string label;
  {
    // The guard ends with this block because transact opens the document itself. The record is a
    // reference into the document, so the ids, the count and the label are all worked out before
    // the block closes.
    std::unique_ptr<DocGuard> guard = service.host().document();
    const Document& doc = guard->doc();
    auto found = node_of(doc, node_text);
    if (!found) return fail(std::move(found.error()));
    node = found->first;
    const NodeRecord& record = *found->second;
    std::string second;
    const VariadicSpec* tail = service.registry().variadic(record.kind);
    // A lane is looked for first. When the text names none that is no error yet: the array lookup
    // below decides, and its message lists the lanes if the node holds curves.
    std::optional<uint16_t> lane = tail ? tail_lane(record, *tail, array_text) : std::nullopt;
    if (lane) {
      control = ControlId{*lane};
      set.unit = "breakpoint";
      if (const auto* points = std::get_if<Sequence::Points>(&sequence.kind)) {
        // Explicit points are counted one by one, so five points report 5 breakpoints; every other
        // kind of sequence reports 2.
        set.count = static_cast<uint32_t>(points->points.size());
      } else {
        set.count = 2;
      }
      second = std::string(array_text);
    } else {
      auto array = resolve_array(service.registry(), doc, node, array_text, "set_sequence");
      if (!array) return fail(std::move(array.error()));
      control = ControlId{(*array)->control};
      set.unit = "step";
      set.count = sequence_steps(sequence);
      second = std::string((*array)->name);
    }
    label = fmt::format("set_sequence {}.{}", record.name, second);
  }
  const EditCommand command = cmd::SetSequence{ParamRef{node, control}, sequence};
  auto applied = service.transact(std::move(label), [&](GraphBuilder& b) { return b.apply(command); });
  if (!applied) return dorvek::unexpected(ServiceError(applied.error()));
  return set;
}

Served<SequenceDoc> load_sequence(GridService& service, std::string_view name, const std::optional<std::string>& node_text) {
  auto read = persist::load_sequence(service.storage(), name);
  if (!read) return fail(std::move(read.error()));
  // Without a node the call only reads the store, and the graph is not touched.
  if (!node_text) return std::move(*read);

  std::vector<EditCommand> commands;
  std::string label;
  NodeId scope = kRootId;
  {
    std::unique_ptr<DocGuard> guard = service.host().document();
    const Document& doc = guard->doc();
    auto found = node_of(doc, *node_text);
    if (!found) return fail(std::move(found.error()));
    const NodeRecord& record = *found->second;
    FillCommands fill = fill_commands(found->first, service.registry().arrays(record.kind), *read);
    // With no command to run, the load is refused and each warning is added to the message as the
    // reason. The transaction below relies on this when it takes the first command.
    if (fill.commands.empty()) {
      std::string why;
      for (const std::string& w : fill.warnings) why += " \u2014 " + w;
      return fail(fmt::format("nothing in {} lands in {} ({}){}", debug_str(name), record.name, record.kind, why));
    }
    commands = std::move(fill.commands);
    label = fmt::format("load_sequence {} \u2192 {}", name, record.name);
    // The commands run in the scope that owns the node, so a node nested in another is edited
    // there; a node without an owner keeps the root scope.
    if (record.owner) scope = *record.owner;
  }
  auto applied = service.transact(std::move(label), [&](GraphBuilder& b) -> ApplyResult {
    // Never empty: a load that lands nothing was refused above.
    ApplyResult last = b.apply_in(scope, commands.front());
    // The loop stops at the first command that fails and hands that result back. If the second of
    // three fails, the third is not applied and the caller gets the second's error.
    for (size_t i = 1; i < commands.size() && last; ++i) last = b.apply_in(scope, commands[i]);
    return last;
  });
  if (!applied) return dorvek::unexpected(ServiceError(applied.error()));
  return std::move(*read);
}

Served<std::string> save_sequence(const GridService& service, std::string_view name,
                                  const std::optional<SequenceDoc>& sequence, const std::optional<Gesture>& gesture,
                                  const std::optional<std::string>& node_text) {
  // Exactly one source may be given. A sequence together with a node counts 2 and is refused, so
  // the branches below never have to choose between sources.
  const int given = int(sequence.has_value()) + int(gesture.has_value()) + int(node_text.has_value());
  if (given == 0) {
    return fail("nothing to save \u2014 pass a sequence, a gesture whose shape to keep, or a node whose pattern to keep");
  }
  if (given > 1) {
    return fail(
        "pass one of a sequence, a gesture to take the shape of, or a node whose pattern to save \u2014 not two");
  }
  SequenceDoc doc;
  if (sequence) {
    // A sequence passed in is copied as it is, whereas the other two branches build a document
    // from the name given.
    doc = *sequence;
  } else if (gesture) {
    doc = SequenceDoc::from_gesture(std::string(name), *gesture);
  } else {
    std::unique_ptr<DocGuard> guard = service.host().document();
    auto found = node_of(guard->doc(), *node_text);
    if (!found) return fail(std::move(found.error()));
    const NodeRecord& record = *found->second;
    const std::span<const ArraySpec> arrays = service.registry().arrays(record.kind);
    // This looks at the array specs of the node's kind, not at the values the node holds.
    if (!holds_pattern(arrays)) return fail(fmt::format("{} ({}) holds no pattern to save", record.name, record.kind));
    doc = SequenceDoc::make(std::string(name), held_lanes(record, arrays));
  }
  // Documents from all three sources meet here, so an invalid one is refused before the store is
  // written. The document guard is gone by now and is not held during the write.
  if (auto valid = doc.validate(); !valid) return fail(std::move(valid.error().message));
  auto path = persist::save_sequence(service.storage(), name, doc);
  if (!path) return fail(std::move(path.error()));
  return fmt::format("saved {} lane(s) as {} ({}) \u2014 load_sequence {} brings it back", doc.lanes.size(),
                     debug_str(name), path->string(), debug_str(name));
}

Served<api::GestureQueued> queue_sequence(const GridService& service, const std::optional<std::string>& name,
                                          const std::optional<SequenceDoc>& sequence, std::optional<float> cycle_s,
                                          std::optional<float> at_s, const std::optional<std::string>& loop_mode,
                                          const std::optional<std::string>& tag,
                                          const std::optional<std::string>& cancel_mode,
                                          const std::optional<std::vector<SeqBinding>>& bind) {
  if (name && sequence) return fail("pass either a saved sequence's name or a sequence, not both");
  if (!name && !sequence) return fail("nothing to play \u2014 pass the name of a saved sequence, or a sequence");
  std::optional<SequenceDoc> loaded;
  if (name) {
    auto read = persist::load_sequence(service.storage(), *name);
    if (!read) return fail(std::move(read.error()));
    loaded = std::move(*read);
  }
  // After the two checks above exactly one source is present, so loaded holds a value whenever
  // sequence does not.
  const SequenceDoc& doc = sequence ? *sequence : *loaded;
  if (auto valid = doc.validate(); !valid) return fail(std::move(valid.error().message));

  // The caller's cycle wins, then the sequence's own reference duration, then 2 seconds. A
  // reference of 4 with no cycle_s plays over 4 seconds; with cycle_s at 1.5 it plays over 1.5.
  const float cycle = cycle_s ? *cycle_s : doc.ref_dur_s ? *doc.ref_dur_s : 2.0f;
  // The test follows the choice, so a stored duration is checked too. The finite test is needed
  // because NaN and infinity both pass the comparison with zero.
  if (!std::isfinite(cycle) || cycle <= 0) {
    return fail("cycle_s must be a finite number above 0, got " + display_f32(cycle));
  }
  // A named empty list lets the conditional below yield a reference, so the caller's bindings are
  // not copied.
  static const std::vector<SeqBinding> kNone;
  BoundGesture bound = doc.to_gesture_bound(bind ? *bind : kNone, cycle);
  // A note lane that is missing and one that is empty count the same. Notes alone are enough to
  // play, and so is one bound scalar lane.
  const bool notes = bound.gesture.notes && !bound.gesture.notes->empty();
  if (bound.gesture.lanes.empty() && !notes) {
    const std::string why = bound.warnings.empty() ? std::string("it has no lanes at all") : join_parts(bound.warnings, "; ");
    return fail("nothing in this sequence plays: it has no note lane, and no scalar lane of it was given an address "
                "\u2014 " +
                why + ". Bind one with bind: [{\"lane\": \"<its name>\", \"param\": \"7:0.cutoff\"}]");
  }
  // One pass is the whole cycle, also where the last note or movement ends before it.
  auto queued = queue_gesture(service, bound.gesture, at_s, loop_mode, tag, cancel_mode, cycle);
  if (!queued) return queued;
  // Warnings from binding come before those from queueing: one of the first and two of the second
  // give three, in that order.
  std::vector<std::string> warnings = std::move(bound.warnings);
  for (std::string& w : queued->warnings) warnings.push_back(std::move(w));
  queued->warnings = std::move(warnings);
  return queued;
}

}  // namespace vesk::agent
