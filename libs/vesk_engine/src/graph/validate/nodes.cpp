// The node checks: every block by itself and its place in the nesting of subgrids.

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_engine/graph/validate_checks.hpp"

namespace vesk::graph::validate::nodes {

namespace {

using dorvek::serial::display_f32;

// Walks the document's nodes and appends a diagnostic for a block that is wrong by itself or
// wrongly nested. check_nodes builds one Checker, runs node() on every node but the root, then
// calls backings(). node() starts with the owner chain and the terminal mapping, then compares the
// record with the registry; single parameter and array values are looked at only once their lists
// have matched. mapping() counts in `backing` how many terminals claim an exterior port, so
// backings() gives right answers only after the last node.
bool live_subgrid(const Document& doc, NodeId id) {
  const NodeRecord* rec = doc.node(id);
  return rec != nullptr && rec->kind == "subgrid";
}

// Why the chain of owners above a node does not reach the root through live subgrids, or nothing.
std::optional<std::string_view> ownership_fault(const Document& doc, const NodeRecord& rec) {
  if (!rec.owner) return "node has no owning graph";
  NodeId current = *rec.owner;
  size_t steps = 0;
  for (;;) {
    // Tested before the subgrid check, so the root ends the walk whatever its kind.
    if (current == kRootId) return std::nullopt;
    if (!live_subgrid(doc, current)) return "owning graph is no live subgrid";
    // A chain without a repeat cannot have more links than the document has nodes, so a longer
    // walk must be going round. With three nodes and two subgrids owning each other, `steps`
    // reaches 4 on the fifth pass and the walk stops.
    if (steps > doc.nodes.size()) return "ownership cycle \u2014 a subgrid contains itself";
    ++steps;
    // live_subgrid has just found this record, so `shell` is not null.
    const NodeRecord* shell = doc.node(current);
    if (!shell->owner) return "ownership chain never reaches the root";
    current = *shell->owner;
  }
}

struct Checker {
  const Document& doc;
  const Registry& registry;
  Diagnostics& out;
  // Correctly mapped terminals per exterior port, filled by mapping() and read by backings(). A
  // port nobody claims has no entry, which counts as zero.
  std::map<PortId, size_t> backing;

  void add(NodeId id, const NodeRecord& rec, std::string message, Severity severity, DiagnosticKind kind,
           std::optional<PortId> port = std::nullopt) {
    Diagnostic d = Diagnostic::at_node(Diagnostic(std::move(message), severity, kind), id, rec.name);
    d.port = port;
    out.push_back(std::move(d));
  }

  // The value tests of one knob against its range.
  void value(NodeId id, const NodeRecord& rec, std::string_view name, float v, std::optional<std::pair<float, float>> range) {
    // The finite test comes first because NaN compares false with both bounds and would otherwise
    // pass as in range.
    if (!std::isfinite(v)) {
      add(id, rec, fmt::format("node {}: param {} is {} \u2014 not a usable value", quoted_name(rec.name), quoted_name(name),
                               display_f32(v)),
          Severity::Error, DiagnosticKind::ParamNotFinite);
    } else if (range && (v < range->first || v > range->second)) {
      // Both bounds are inclusive: with a range of [0, 1], 1.0 passes and 1.5 gets a warning.
      // Without a range, only the finite test applies.
      add(id, rec,
          fmt::format("node {}: param {} is {} \u2014 outside its manifest range [{}, {}]", quoted_name(rec.name),
                      quoted_name(name), display_f32(v), display_f32(range->first), display_f32(range->second)),
          Severity::Warning, DiagnosticKind::ParamOutOfRange);
    }
  }

  // Checks a boundary node's link to a port of its owner, and counts the link only when it passes
  // every test. Other kinds must carry no such link.
  void mapping(NodeId id, const NodeRecord& rec) {
    const auto expected = kinds::boundary_dir(rec.kind);
    if (!expected) {
      if (rec.terminal_port)
        add(id, rec, fmt::format("node {}: only boundary nodes carry an exterior port mapping", quoted_name(rec.name)),
            Severity::Error, DiagnosticKind::StrayPortMapping);
      return;
    }
    // node() has already reported the missing owner through ownership_fault; the same goes for the
    // dead owner further down.
    if (!rec.owner) return;
    const NodeId owner = *rec.owner;
    if (owner == kRootId) {
      // Directly under the root, boundary kinds with an entry or exit terminal role are refused.
      // Those with another role go on and must map to a port of the root's own record.
      const FlatRole role = flat_role(rec.kind, false);
      if (role == FlatRole::EntryTerminal || role == FlatRole::ExitTerminal) {
        add(id, rec, fmt::format("boundary terminal {} outside a subgrid", quoted_name(rec.name)), Severity::Error,
            DiagnosticKind::TerminalOutsideSubgrid);
        return;
      }
    } else if (!live_subgrid(doc, owner)) {
      return;
    }
    if (!rec.terminal_port) {
      add(id, rec, fmt::format("terminal {} has no exterior port mapping", quoted_name(rec.name)), Severity::Error,
          DiagnosticKind::TerminalUnmapped);
      return;
    }
    const NodeRecord* shell = doc.node(owner);
    // A missing shell and a port the shell lacks both give nullopt. `expected` is set by now, so
    // the one comparison below catches these as well as a wrong direction.
    const auto dir = shell ? shell->ports.dir_of(*rec.terminal_port) : std::nullopt;
    if (dir != expected) {
      add(id, rec, fmt::format("terminal {}: its exterior port is missing or misdirected", quoted_name(rec.name)),
          Severity::Error, DiagnosticKind::TerminalUnmapped, rec.terminal_port);
      return;
    }
    // A terminal refused above is not counted, so its intended port can also turn up in backings()
    // with a count of 0.
    ++backing[*rec.terminal_port];
  }

  // Called only after params_match accepted the list. Declared parameters pair with stored ones by
  // position; whatever is stored beyond them belongs to the variadic tail.
  void params(NodeId id, const NodeRecord& rec, const ModuleSpec& spec) {
    const size_t pairs = std::min(spec.params.size(), rec.params.size());
    for (size_t i = 0; i < pairs; ++i) {
      const ParamSpec& decl = spec.params[i];
      std::pair<float, float> range{decl.min, decl.max};
      // A knob the registry finds for this very record replaces the declared range.
      if (const auto knob = registry.knob_on(rec, decl.control)) range = {knob->min, knob->max};
      value(id, rec, decl.name, rec.params[i].value, range);
    }
    const VariadicSpec* tail = registry.variadic(rec.kind);
    if (tail == nullptr) return;
    // The comparison guards the unsigned subtraction, which would wrap to a huge count if fewer
    // values were stored than declared.
    const size_t extra = rec.params.size() > spec.params.size() ? rec.params.size() - spec.params.size() : 0;
    const auto inputs = spec.tail_len(tail, rec.ports.entries);
    // A tail without lane knobs (the switch's) carries no faders at all.
    const std::optional<size_t> faders = inputs && !tail->lane_knob_template ? std::optional<size_t>(0) : inputs;
    // With 2 declared parameters, 5 stored and a tail of 4 inputs, `extra` is 3 and the mismatch
    // is reported. `faders` is set only when `inputs` is, so the message can read `*inputs`.
    if (faders && *faders != extra)
      add(id, rec,
          fmt::format("node {} ({}) has {} variadic faders for {} inputs", quoted_name(rec.name), rec.kind, extra, *inputs),
          Severity::Error, DiagnosticKind::ParamsMismatch);
    std::optional<std::pair<float, float>> range;
    if (tail->lane_knob_template) range = {tail->lane_knob_template->min, tail->lane_knob_template->max};
    for (size_t j = 0; j < extra; ++j)
      value(id, rec, tail->port_name(j), rec.params[spec.params.size() + j].value, range);
  }

  // Reports at most one finding per array: the first non-finite value, or else the first one out
  // of range.
  void arrays(NodeId id, const NodeRecord& rec) {
    const auto decls = registry.step_arrays(rec.kind);
    const size_t pairs = std::min(decls.size(), rec.arrays.size());
    for (size_t i = 0; i < pairs; ++i) {
      const ArraySpec& decl = *decls[i];
      const std::vector<float>& values = rec.arrays[i].values;
      std::optional<size_t> bad;
      for (size_t k = 0; k < values.size() && !bad; ++k)
        if (!std::isfinite(values[k])) bad = k;
      if (bad) {
        add(id, rec,
            fmt::format("node {}: array {}[{}] is {} \u2014 not a usable value", quoted_name(rec.name), quoted_name(decl.name),
                        *bad, display_f32(values[*bad])),
            Severity::Error, DiagnosticKind::ArrayNotFinite);
        // NaN fails the range test below too, so going on would report the same array twice.
        continue;
      }
      for (size_t k = 0; k < values.size(); ++k) {
        if (values[k] >= decl.min && values[k] <= decl.max) continue;
        add(id, rec,
            fmt::format("node {}: array {}[{}] is {} \u2014 outside its manifest range [{}, {}]", quoted_name(rec.name),
                        quoted_name(decl.name), k, display_f32(values[k]), display_f32(decl.min), display_f32(decl.max)),
            Severity::Warning, DiagnosticKind::ArrayOutOfRange);
        break;
      }
    }
  }

  // Works in both directions: declared note lanes are tested for content the declaration refuses,
  // then stored lanes are tested for a declaration. A declared lane that the record does not carry
  // is no finding here.
  void lanes(NodeId id, const NodeRecord& rec) {
    for (const ArraySpec& decl : registry.arrays(rec.kind)) {
      if (decl.kind != ArrayKind::Notes) continue;
      const NoteLane* lane = rec.note_lane(ControlId{decl.control});
      if (lane == nullptr) continue;
      if (const auto refusal = decl.note_lane_refusal(*lane))
        add(id, rec, fmt::format("node {}: {}", quoted_name(rec.name), *refusal), Severity::Error,
            DiagnosticKind::NoteLaneRefused);
    }
    for (const NoteLaneValue& lane : rec.notes) {
      const ArraySpec* decl = registry.array_spec(rec.kind, lane.control.value);
      // A control declared as another sort of array counts as undeclared for a note lane.
      if (decl != nullptr && decl->kind == ArrayKind::Notes) continue;
      add(id, rec,
          fmt::format("node {} ({}) carries a note lane {} this build's manifest does not declare", quoted_name(rec.name),
                      rec.kind, quoted_name(lane.name)),
          Severity::Error, DiagnosticKind::ArraysMismatch);
    }
  }

  void node(NodeId id, const NodeRecord& rec) {
    // No return here: a badly nested node still has its mapping, ports and values checked.
    if (const auto reason = ownership_fault(doc, rec))
      add(id, rec, fmt::format("node {}: {}", quoted_name(rec.name), *reason), Severity::Error, DiagnosticKind::Ownership);
    mapping(id, rec);
    // Subgrids are not looked up in the registry; their ports are checked from inside, by
    // backings().
    if (rec.kind == "subgrid") return;
    const ModuleSpec* spec = registry.get(rec.kind);
    if (spec == nullptr) {
      add(id, rec, fmt::format("node {} has unknown module kind {}", quoted_name(rec.name), quoted_name(rec.kind)),
          Severity::Error, DiagnosticKind::UnknownKind);
      return;
    }
    // A port mismatch does not stop the checks, whereas a parameter mismatch below does, because
    // params() pairs values by position. That return also skips the arrays and lanes.
    if (!registry.ports_match(*spec, rec.ports))
      add(id, rec, fmt::format("node {} ({}) has ports that don't match this build's manifest", quoted_name(rec.name), rec.kind),
          Severity::Error, DiagnosticKind::PortsMismatch);
    if (!registry.params_match(*spec, rec.params)) {
      add(id, rec,
          fmt::format("node {} ({}) has params that don't match this build's manifest", quoted_name(rec.name), rec.kind),
          Severity::Error, DiagnosticKind::ParamsMismatch);
      return;
    }
    params(id, rec, *spec);
    if (!registry.arrays_match(*spec, rec.arrays)) {
      add(id, rec,
          fmt::format("node {} ({}) has array data that doesn't match this build's manifest", quoted_name(rec.name),
                      rec.kind),
          Severity::Error, DiagnosticKind::ArraysMismatch);
      return;
    }
    arrays(id, rec);
    lanes(id, rec);
  }

  // Looks at the root and the subgrids, whose ports must each be claimed by exactly one interior
  // terminal. Two terminals on one port give a single finding with count 2, placed on the shell
  // rather than on either terminal.
  void backings() {
    for (const auto& [id, rec] : doc.nodes) {
      if (id != kRootId && rec.kind != "subgrid") continue;
      for (const PortEntry& e : rec.ports.entries) {
        const auto it = backing.find(e.id);
        const size_t count = it == backing.end() ? 0 : it->second;
        if (count == 1) continue;
        add(id, rec,
            fmt::format("{} {}: exterior port {} is backed by {} interior boundary nodes (want exactly 1)", rec.kind,
                        quoted_name(rec.name), quoted_name(e.name), count),
            Severity::Error, DiagnosticKind::ExteriorPortBacking, e.id);
      }
    }
  }
};

}  // namespace

void check_nodes(const Document& doc, const Registry& registry, Diagnostics& out) {
  Checker c{doc, registry, out, {}};
  // The root is the one node that must have no owner, so it is tested here and left out of the
  // loop, where ownership_fault would demand one.
  if (const NodeRecord* root = doc.node(kRootId); root != nullptr && root->owner)
    c.add(kRootId, *root, "the root node must have no owner", Severity::Error, DiagnosticKind::Ownership);
  for (const auto& [id, rec] : doc.nodes)
    if (id != kRootId) c.node(id, rec);
  // Must follow the loop: an earlier call would see incomplete counts and report ports whose
  // terminals had not been visited.
  c.backings();
}

}  // namespace vesk::graph::validate::nodes
