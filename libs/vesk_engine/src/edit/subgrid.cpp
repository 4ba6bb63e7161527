// Small operations on subgrid shells: creating one, naming its exterior ports, reading a
// terminal's port, and the pass-through test used when a shell is dissolved.

#include <algorithm>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

// Fallback name for a shell that was given none. The node's index keeps it distinct, so index 7
// gives "subgrid 7".
std::string shell_name(NodeId shell) { return "subgrid " + std::to_string(shell.index); }

dorvek::Result<const ModuleSpec*, ApplyError> terminal_kind(const Registry& registry, std::string_view kind) {
  const ModuleSpec* spec = registry.get(kind);
  if (!spec) return dorvek::unexpected(ApplyError{ApplyError::UnknownKind{ModuleKind{std::string(kind)}}});
  return spec;
}

// The id is allocated before the record is filled because the fallback name is built from it.
// `scope` is stored as the owner unchecked, and no ports are added here.
NodeId GraphBuilder::insert_subgrid_shell(NodeId scope, std::optional<std::string> name, Pos at) {
  Document& d = exclusive();
  const NodeId id = d.alloc_node_id();
  NodeRecord r;
  r.kind = "subgrid";
  r.name = name ? std::move(*name) : shell_name(id);
  r.owner = scope;
  r.pos = at;
  d.insert_node(id, std::move(r));
  return id;
}

// Tries the wanted name, then suffixes from 2 upward: with "in" and "in_2" taken, "in" becomes
// "in_3". Port direction is ignored, so an input and an output cannot share a name. The port list
// is finite, so the loop ends.
std::string GraphBuilder::unique_port_name(NodeId shell, std::string wanted) const {
  const NodeRecord* record = doc().node(shell);
  DORVEK_ASSERT(record != nullptr, "shell just created");
  auto taken = [&](const std::string& name) {
    return std::any_of(record->ports.entries.begin(), record->ports.entries.end(),
                       [&](const PortEntry& p) { return p.name == name; });
  };
  if (!taken(wanted)) return wanted;
  for (size_t counter = 2;; ++counter) {
    std::string candidate = wanted + "_" + std::to_string(counter);
    if (!taken(candidate)) return candidate;
  }
}

PortId GraphBuilder::single_port(NodeId terminal) const {
  const NodeRecord* record = doc().node(terminal);
  DORVEK_ASSERT(record != nullptr && !record->ports.entries.empty(), "a terminal has exactly one manifest port");
  return record->ports.entries.front().id;
}

// Tests whether `port` is joined to a terminal of `kind` by nothing more than one plain cable. The
// first failed test gives nullopt. With `port_is_input` the cable must arrive at `port`, and the
// terminal is looked for on its `from` side.
std::optional<PassThrough> GraphBuilder::pass_through_collapse(NodeId scope, std::string_view kind,
                                                               bool port_is_input, PortId port) const {
  const Document& d = doc();
  auto touching = [&](PortId p) {
    std::vector<Edge> found;
    for (const Edge& e : d.edges)
      if (e.from == p || e.to == p) found.push_back(e);
    return found;
  };
  const std::vector<Edge> on_port = touching(port);
  if (on_port.size() != 1) return std::nullopt;
  const Edge edge = on_port.front();
  // Only an amount of exactly 1 passes, so a cable that carries its own setting is not collapsed
  // away; NaN fails too.
  if (!(d.edge_amount(edge) == 1.0f)) return std::nullopt;
  if ((port_is_input ? edge.to : edge.from) != port) return std::nullopt;
  const PortId other = port_is_input ? edge.from : edge.to;
  const auto owner = d.port_owner(other);
  const NodeRecord* terminal = owner ? d.node(*owner) : nullptr;
  if (!terminal || !terminal->owner || *terminal->owner != scope || terminal->kind != kind) return std::nullopt;
  if (single_port(*owner) != other) return std::nullopt;
  // The far port must hold this cable alone, since the answer can name just one edge.
  if (touching(other).size() != 1) return std::nullopt;
  return PassThrough{edge, *owner, terminal->terminal_port};
}

}  // namespace vesk
