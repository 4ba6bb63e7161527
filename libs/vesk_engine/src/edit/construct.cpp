// Building a patch by kind and port names: blocks, cables and knobs through the interpreter, a
// block with its companions as one edit, voice facts written back after a compile, and the
// identifier-safe form of a name.

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/labels.hpp"
#include "vesk_engine/runtime/voices.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

namespace {

// Plain range tests keep the answer independent of the locale; bytes of non-ASCII characters give
// false.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// One end of a cable by name: the port with the wanted direction, else one with the name in the
// other direction (refused later as a bad direction), else `UnknownPort` listing the node's ports.
dorvek::Result<PortId, ApplyError> resolve_edge(const Document& doc, const PortEnd& end, PortDir dir) {
  const NodeRecord* node = doc.node(end.node);
  if (!node) return dorvek::unexpected(ApplyError{ApplyError::UnknownNode{end.node}});
  // The direction is tried first because a node may have an input and an output of the same name.
  if (auto p = node->ports.port_by_name_and_dir(end.port, dir)) return *p;
  if (auto p = node->ports.port_by_name(end.port)) return *p;
  std::vector<std::string> available;
  for (const PortEntry& p : node->ports.entries) available.push_back(p.name);
  return dorvek::unexpected(ApplyError{ApplyError::UnknownPort{end.node, end.port, std::move(available)}});
}

// Both ends of a cable, the source first: its failure is reported before the destination is read.
dorvek::Result<Edge, ApplyError> resolve_cable(const Document& doc, const PortEnd& from, const PortEnd& to) {
  auto source = resolve_edge(doc, from, PortDir::Output);
  if (!source) return dorvek::unexpected(source.error());
  auto dest = resolve_edge(doc, to, PortDir::Input);
  if (!dest) return dorvek::unexpected(dest.error());
  return Edge{*source, *dest};
}

// Drops what the command reported and keeps only success or the error, for callers that have no
// use for an Applied.
EditDone discard(ApplyResult r) {
  if (!r) return dorvek::unexpected(r.error());
  return dorvek::ok;
}

}  // namespace

// Joins the runs of ASCII letters and digits with one underscore each: "Osc 1 (sub)" becomes
// "Osc_1_sub". Text without such characters gives an empty string.
std::string slug(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (!ascii_alnum(c)) {
      gap = true;
      continue;
    }
    // The underscore is written only when another character follows, so separators at the start or
    // end leave nothing behind.
    if (gap && !out.empty()) out += '_';
    gap = false;
    out += c;
  }
  return out;
}

// The plainest placement: the main node's position plus the companion's own offset, with no regard
// to sizes or to other nodes. An unknown main node counts as a default Pos.
Pos companion_offset_cell(const Document& doc, const Registry&, NodeId, NodeId main, const Companion& companion) {
  const NodeRecord* node = doc.node(main);
  const Pos base = node ? node->pos : Pos{};
  return Pos{base.x + companion.offset_x, base.y + companion.offset_y};
}

NewId GraphBuilder::add(std::string_view kind) { return add_in(kRootId, kind); }

NewId GraphBuilder::add_in(NodeId grid, std::string_view kind) { return add_node_at(grid, kind, Pos{0.0f, 0.0f}); }

// Goes through apply_in, so the new node forms an undo step of its own unless a transaction is
// already open, in which case it joins that one.
NewId GraphBuilder::add_node_at(NodeId grid, std::string_view kind, Pos at) {
  ApplyResult r = apply_in(grid, cmd::AddNode{ModuleKind{std::string(kind)}, at});
  if (!r) return dorvek::unexpected(r.error());
  const auto* added = r->as<Applied::NewNode>();
  DORVEK_ASSERT(added != nullptr, "AddNode reports its id");
  return added->id;
}

// Names are resolved before the command runs, so an unknown name fails without opening a
// transaction. Scope and direction are left to the Connect command.
EditDone GraphBuilder::connect_in(NodeId grid, const PortEnd& from, const PortEnd& to) {
  auto edge = resolve_cable(doc(), from, to);
  if (!edge) return dorvek::unexpected(edge.error());
  return discard(apply_in(grid, cmd::Connect{edge->from, edge->to}));
}

EditDone GraphBuilder::set_edge_amount_in(NodeId grid, const PortEnd& from, const PortEnd& to, float amount) {
  auto edge = resolve_cable(doc(), from, to);
  if (!edge) return dorvek::unexpected(edge.error());
  return discard(apply_in(grid, cmd::SetEdgeAmount{*edge, amount}));
}

EditDone GraphBuilder::set_param(const ParamRef& param, float value) {
  return discard(apply(cmd::SetParam{param, value}));
}

// The qualifier is needed: inside the class the plain name would find this member, not the free
// function. The document is written directly, without a command.
void GraphBuilder::annotate_poly(const Plan& plan) { vesk::annotate_poly(plan, exclusive()); }

// Adds a node with its companions as one undo step. A kind without companions is a plain add.
NewId GraphBuilder::add_with_companions_by(NodeId grid, std::string_view kind, const Registry& sizing, Pos at,
                                           NodeId avoid, const CompanionPlacement& place) {
  const std::span<const Companion> rows = registry_->companions(kind);
  if (rows.empty()) return add_node_at(grid, kind, at);
  // In an open transaction the steps simply join it. After a failure the nodes added so far stay
  // until the opener rolls back.
  if (open_) return expand_companions(grid, kind, sizing, at, avoid, rows, place);
  // Labelled as adding the main node, so the history shows one ordinary add however many commands
  // follow.
  begin(author_, command_label(cmd::AddNode{ModuleKind{std::string(kind)}, at}));
  NewId result = expand_companions(grid, kind, sizing, at, avoid, rows, place);
  if (result) commit();
  else rollback();
  return result;
}

// For each row it adds the companion, cables it to the host, sets the cable's amount and then the
// host's knobs. It stops at the first error without undoing anything, so the caller must have a
// transaction to roll back.
NewId GraphBuilder::expand_companions(NodeId grid, std::string_view kind, const Registry& sizing, Pos at,
                                      NodeId avoid, std::span<const Companion> rows,
                                      const CompanionPlacement& place) {
  NewId main = add_node_at(grid, kind, at);
  if (!main) return main;
  const NodeId host = *main;
  for (const Companion& row : rows) {
    // Asked anew for every row with the current document, so a placement can see the companions
    // already added.
    const Pos cell = place(doc(), sizing, avoid, host, row);
    NewId companion = add_node_at(grid, row.kind, cell);
    if (!companion) return companion;
    const PortEnd from{*companion, std::string(row.output)};
    const PortEnd to{host, std::string(row.input)};
    if (auto r = connect_in(grid, from, to); !r) return dorvek::unexpected(r.error());
    // A new cable needs no command for amount 1. Written as a negated equality, the test also
    // sends a NaN on to SetEdgeAmount, which refuses it.
    if (!(row.amount == 1.0f))
      if (auto r = set_edge_amount_in(grid, from, to, row.amount); !r) return dorvek::unexpected(r.error());
    // The settings change knobs on the host, not on the companion.
    for (const CompanionSetting& s : row.settings)
      if (auto r = apply_in(grid, cmd::SetParam{ParamRef{host, ControlId{s.control}}, s.value}); !r)
        return dorvek::unexpected(r.error());
  }
  return host;
}

}  // namespace vesk
