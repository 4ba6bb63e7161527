// The edit-command interpreter: entry points, the scope rule, dispatch, the block factory and the
// node and cable commands. Every command tests before its first change.

#include <algorithm>
#include <cmath>
#include <set>
#include <type_traits>
#include <variant>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/labels.hpp"
#include "vesk_engine/graph/flatten.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

namespace {

constexpr std::string_view kRemoveRoot = "the root is the patch itself — it has no owner to be removed from";
constexpr std::string_view kMuteRoot =
    "a root mute is transport state, not an authored default — poke the running plan with Plan::set_muted "
    "instead";

// The part of the builder that carries out a command, chosen by the command's type: the variant's
// order can change without a command going astray.
enum class Route : uint8_t { Value, Node, Scene, Pattern, Structure, Unsupported };

// True when C is exactly one of Cs; an empty list gives false.
template <class C, class... Cs>
constexpr bool one_of = (std::is_same_v<C, Cs> || ...);

template <class C>
constexpr Route route_of() {
  using namespace cmd;
  // A command type missing from these lists still compiles and ends as Unsupported, so a new
  // command has to be entered here as well as handled in its builder part.
  if constexpr (one_of<C, SetArray, SetSequence, SetNotes, SetSample, SetParam>)
    return Route::Value;
  else if constexpr (one_of<C, AddNode, RemoveNode, Connect, Disconnect, SetEdgeAmount, SurfaceMacro, SetPosition,
                            Rename, SetColor, SetMuted>)
    return Route::Node;
  else if constexpr (one_of<C, SetScene, RenameScene, RemoveScene, MoveScene, SetMorphEnd, AssignMorph>)
    return Route::Scene;
  else if constexpr (one_of<C, SelectPattern, AddPattern, DuplicatePattern, RemovePattern, RenamePattern>)
    return Route::Pattern;
  else if constexpr (one_of<C, LoadSubgrid, Containerize, Inline, Paste, SwapKind, SetArity>)
    return Route::Structure;
  else
    return Route::Unsupported;
}

// A record without an owner is in no scope.
bool in_scope(const NodeRecord& record, NodeId scope) { return record.owner && *record.owner == scope; }

// The scope tests shared by the cable commands: `from`'s block lives in the scope, `to`'s grid is
// the scope.
std::optional<ApplyError> cable_scope(const Document& doc, NodeId scope, PortId from, PortId to) {
  const auto owner = doc.port_owner(from);
  const NodeRecord* block = owner ? doc.node(*owner) : nullptr;
  // The source is judged completely before the destination, so with both ends wrong the error
  // speaks of the source.
  if (!block || !block->owner) return ApplyError{ApplyError::UnknownPortId{from}};
  if (*block->owner != scope) return ApplyError{ApplyError::CrossScope{from, to}};
  auto grid = port_scope(doc, to);
  if (!grid) return grid.error();
  if (*grid != scope) return ApplyError{ApplyError::CrossScope{from, to}};
  return std::nullopt;
}

std::optional<PortDir> direction_of(const Document& doc, PortId port) {
  const auto owner = doc.port_owner(port);
  const NodeRecord* block = owner ? doc.node(*owner) : nullptr;
  if (!block) return std::nullopt;
  return block->ports.dir_of(port);
}

}  // namespace

// Goes from the port to the block that holds it and returns that block's owner. A port nobody
// holds and a port on an ownerless block, such as the root, both give UnknownPortId.
dorvek::Result<NodeId, ApplyError> port_scope(const Document& doc, PortId port) {
  const auto owner = doc.port_owner(port);
  const NodeRecord* block = owner ? doc.node(*owner) : nullptr;
  if (!block || !block->owner) return dorvek::unexpected(ApplyError{ApplyError::UnknownPortId{port}});
  return *block->owner;
}

ApplyResult GraphBuilder::apply(const EditCommand& command) { return apply_in(kRootId, command); }

// Runs one command inside a transaction. If none is open, this call opens one and closes it again,
// by commit on success or rollback on failure. Inside a transaction opened by someone else it does
// neither: the error is returned and the opener decides what happens to the earlier commands.
ApplyResult GraphBuilder::apply_in(NodeId scope, const EditCommand& command) {
  const bool opened = !open_;
  if (opened) begin(author_, command_label(command));
  bool refused = false;
  // Counts down over commands: a value of 2 lets two commands through and refuses the third, after
  // which the countdown is gone.
  if (refuse_at_) {
    refused = *refuse_at_ == 0;
    if (refused) refuse_at_.reset();
    else --*refuse_at_;
  }
  ApplyResult result = refused ? ApplyResult(dorvek::unexpected(ApplyError{ApplyError::Unsupported{"refused by a test"}}))
                               : apply_cmd(scope, command);
  if (result.has_value()) {
    DORVEK_ASSERT(open_.has_value(), "transaction open");
    // The first successful command fixes the scope of the whole transaction; later ones in other
    // scopes leave it alone. commit falls back to the root when it was not set.
    if (!open_->scope) open_->scope = scope;
    if (opened) commit();
  } else if (opened) {
    rollback();
  }
  return result;
}

// Any scope but the root must be an existing subgrid. This is tested ahead of routing, so value,
// scene and pattern commands are refused for a bad scope too, although they are not handed the
// scope.
ApplyResult GraphBuilder::apply_cmd(NodeId scope, const EditCommand& command) {
  if (scope != kRootId) {
    const NodeRecord* shell = doc().node(scope);
    if (!shell || shell->kind != "subgrid") return dorvek::unexpected(ApplyError{ApplyError::UnknownScope{{scope}}});
  }
  const Route route = std::visit([](const auto& c) { return route_of<std::decay_t<decltype(c)>>(); }, command);
  switch (route) {
    case Route::Value: return apply_value_command(command);
    case Route::Node: return apply_node_command(scope, command);
    case Route::Scene: return apply_scene_command(command);
    case Route::Pattern: return apply_pattern_command(command);
    case Route::Structure: return apply_structure_command(scope, command);
    case Route::Unsupported: break;
  }
  return dorvek::unexpected(ApplyError{ApplyError::Unsupported{std::string(command_name(command))}});
}

// Allocates the ids and builds the whole record before inserting it. Expects the kind and the
// scope to have been checked by the caller, since nothing here can refuse.
NodeId GraphBuilder::insert_manifest_node(const ModuleSpec& spec, NodeId scope, std::optional<std::string> name,
                                          std::optional<PortId> terminal_port, float x, float y) {
  Document& d = exclusive();
  const NodeId id = d.alloc_node_id();
  NodeRecord r;
  r.kind = std::string(spec.id);
  // Fixed ports come first, in spec order, and variadic lanes after them. The order matters, as
  // sockets_of matches inputs to their declared signals by position.
  for (const PortSpec& p : spec.ports) r.ports.entries.push_back({d.alloc_port_id(), std::string(p.name), p.dir});
  const VariadicSpec* tail = registry_->variadic(spec.id);
  if (tail)
    for (size_t i = 0; i < tail->min_count; ++i)
      r.ports.entries.push_back({d.alloc_port_id(), tail->port_name(i), tail->dir});
  for (const ParamSpec& p : spec.params) r.params.push_back({ControlId{p.control}, std::string(p.name), p.default_value});
  // Each starting lane gets its own knob, named like the lane's port and set to the template's
  // default.
  if (tail && tail->lane_knob_template) {
    for (size_t i = 0; i < tail->min_count; ++i) {
      const auto control = tail->control_id(i);
      DORVEK_ASSERT(control.has_value(), "valid control id");
      r.params.push_back({ControlId{*control}, tail->port_name(i), tail->lane_knob_template->default_value});
    }
  }
  default_content(spec.id, r.arrays, r.notes);
  // The default name is the kind and the index of the new id: kind "osc" with index 7 becomes "osc
  // 7".
  r.name = name ? std::move(*name) : std::string(spec.id) + " " + std::to_string(id.index);
  r.owner = scope;
  r.pos = Pos{x, y};
  // Links a boundary node to the port it stands for on the enclosing shell; RemoveNode and Rename
  // follow this link.
  r.terminal_port = terminal_port;
  d.insert_node(id, std::move(r));
  return id;
}

// Fills a new node's arrays and note lanes with the registry's defaults, sorting each spec by its
// kind into one list or the other.
void GraphBuilder::default_content(std::string_view kind, std::vector<ArrayValue>& arrays,
                                   std::vector<NoteLaneValue>& notes) const {
  for (const ArraySpec& a : registry_->arrays(kind)) {
    if (a.kind == ArrayKind::Notes)
      notes.push_back({ControlId{a.control}, std::string(a.name), a.default_lane()});
    else
      arrays.push_back({ControlId{a.control}, std::string(a.name),
                        std::vector<float>(a.default_values.begin(), a.default_values.end())});
  }
}

// Carries out the commands that route_of sends to Route::Node. Each branch returns, so the fatal
// call at the end is met only if route_of names a command that has no branch here.
ApplyResult GraphBuilder::apply_node_command(NodeId scope, const EditCommand& command) {
  using E = ApplyError;
  auto fail = [](auto e) -> ApplyResult { return dorvek::unexpected(E{std::move(e)}); };
  const Applied done{Applied::Done{}};

  if (const auto* c = std::get_if<cmd::AddNode>(&command)) {
    // A shell is built by its own function and does not go through the registry lookup below.
    if (c->kind.name == "subgrid") return Applied{Applied::NewNode{insert_subgrid_shell(scope, std::nullopt, c->at)}};
    const ModuleSpec* spec = registry_->get(c->kind.name);
    if (!spec) return fail(E::UnknownKind{c->kind});
    // An entry or exit terminal needs a shell to carry its outer port, and the root is none. The
    // test stands ahead of the port allocation, so a refusal leaves no stray port.
    if (scope == kRootId) {
      const graph::FlatRole role = graph::flat_role(c->kind.name, false);
      if (role == graph::FlatRole::ExitTerminal || role == graph::FlatRole::EntryTerminal) return fail(E::TerminalOutsideSubgrid{});
    }
    std::optional<PortId> terminal;
    // A boundary node appears twice: as a block inside the subgrid and as a port on the shell. The
    // port is made first because the node's record has to carry its id.
    if (const auto dir = kinds::boundary_dir(c->kind.name)) {
      Document& d = exclusive();
      const PortId port = d.alloc_port_id();
      d.add_port(scope, port, kinds::free_port_name(d, scope, *dir), *dir);
      terminal = port;
    }
    return Applied{Applied::NewNode{insert_manifest_node(*spec, scope, std::nullopt, terminal, c->at.x, c->at.y)}};
  }

  if (const auto* c = std::get_if<cmd::RemoveNode>(&command)) {
    if (c->node == kRootId) return fail(E::RootIsImmutable{std::string(kRemoveRoot)});
    const NodeRecord* record = doc().node(c->node);
    if (!record) return fail(E::UnknownNode{c->node});
    if (!in_scope(*record, scope)) return fail(E::OutOfScope{c->node});
    // Copied because record points into the document, and the removals below may invalidate it.
    const std::optional<PortId> terminal = record->terminal_port;
    // The node, then its descendants breadth first; a node already listed is never listed again,
    // so an ownership cycle cannot make the walk loop.
    std::vector<NodeId> doomed{c->node};
    std::set<NodeId> listed{c->node};
    bool any_shell = record->kind == "subgrid";
    if (any_shell) {
      // One pass over all nodes gives each owner's children, so the walk needs only a lookup per
      // shell. For shell A owning B and shell C, with C owning D, the list becomes A, B, C, D.
      std::map<NodeId, std::vector<NodeId>> children;
      for (const auto& [id, n] : doc().nodes)
        if (n.owner) children[*n.owner].push_back(id);  // ascending id order: the map is ordered
      // Indexed on purpose: doomed grows during the loop, which would invalidate iterators.
      for (size_t i = 0; i < doomed.size(); ++i) {
        const NodeRecord* n = doc().node(doomed[i]);
        if (!n || n->kind != "subgrid") continue;
        const auto it = children.find(doomed[i]);
        if (it == children.end()) continue;
        for (NodeId child : it->second)
          if (listed.insert(child).second) doomed.push_back(child);
      }
    }
    std::set<PortId> ports;
    for (NodeId n : doomed)
      for (const PortEntry& p : doc().node(n)->ports.entries) ports.insert(p.id);
    // This port sits on the enclosing shell, which survives, so the loop above misses it. The
    // terminal ports of descendants need no such step: their shells are in doomed themselves.
    if (terminal) ports.insert(*terminal);
    // Gathered into a list first, because removing edges while walking the document's edges would
    // disturb the walk.
    std::vector<Edge> cut;
    for (const Edge& e : doc().edges)
      if (ports.count(e.from) || ports.count(e.to)) cut.push_back(e);
    Document& d = exclusive();
    // Cables go first, then the shell's port, then the nodes, so no cable is left on a missing
    // port. Reverting runs backwards and restores nodes before the cables that need them.
    for (const Edge& e : cut) d.remove_edge(e);
    if (terminal) d.remove_port(scope, *terminal);
    for (NodeId n : doomed) d.remove_node(n);
    return done;
  }

  if (const auto* c = std::get_if<cmd::Connect>(&command)) {
    if (auto e = cable_scope(doc(), scope, c->from, c->to)) return dorvek::unexpected(std::move(*e));
    const auto from_dir = direction_of(doc(), c->from);
    if (!from_dir) return fail(E::UnknownPortId{c->from});
    // Also catches the wrong-direction ports that resolve_edge passes on when a name exists only
    // on the other side.
    if (*from_dir != PortDir::Output) return fail(E::BadDirection{c->from, c->to});
    const auto to_dir = direction_of(doc(), c->to);
    if (!to_dir) return fail(E::UnknownPortId{c->to});
    if (*to_dir != PortDir::Input) return fail(E::BadDirection{c->from, c->to});
    const Edge edge{c->from, c->to};
    // Two ports can share at most one cable; its strength is changed through SetEdgeAmount.
    if (std::find(doc().edges.begin(), doc().edges.end(), edge) != doc().edges.end())
      return fail(E::DuplicateEdge{c->from, c->to});
    exclusive().add_edge(edge);
    return done;
  }

  if (const auto* c = std::get_if<cmd::Disconnect>(&command)) {
    if (auto e = cable_scope(doc(), scope, c->edge.from, c->edge.to)) return dorvek::unexpected(std::move(*e));
    if (std::find(doc().edges.begin(), doc().edges.end(), c->edge) == doc().edges.end())
      return fail(E::UnknownEdge{c->edge.from, c->edge.to});
    exclusive().remove_edge(c->edge);
    return done;
  }

  if (const auto* c = std::get_if<cmd::SetEdgeAmount>(&command)) {
    if (auto e = cable_scope(doc(), scope, c->edge.from, c->edge.to)) return dorvek::unexpected(std::move(*e));
    // Tested before the edge is looked up, so an infinite amount on a missing cable reports
    // NonFiniteAmount.
    if (!std::isfinite(c->amount)) return fail(E::NonFiniteAmount{c->edge.from, c->edge.to});
    if (std::find(doc().edges.begin(), doc().edges.end(), c->edge) == doc().edges.end())
      return fail(E::UnknownEdge{c->edge.from, c->edge.to});
    exclusive().set_edge_amount(c->edge, c->amount);
    return done;
  }

  if (std::holds_alternative<cmd::SurfaceMacro>(command)) return fail(E::Unsupported{"SurfaceMacro"});

  if (const auto* c = std::get_if<cmd::SetPosition>(&command)) {
    if (!exclusive().set_position(c->node, c->at)) return fail(E::UnknownNode{c->node});
    return done;
  }

  if (const auto* c = std::get_if<cmd::Rename>(&command)) {
    const NodeRecord* record = doc().node(c->node);
    if (!record) return fail(E::UnknownNode{c->node});
    // Both links are copied before exclusive, which may switch the builder to a new copy of the
    // document while record still points into the old one.
    const std::optional<NodeId> owner = record->owner;
    const std::optional<PortId> terminal = record->terminal_port;
    Document& d = exclusive();
    DORVEK_ASSERT(d.set_name(c->node, c->name).has_value(), "node just resolved");
    // Keeps the shell's outer port named like the boundary node inside it.
    if (owner && terminal) d.rename_port(*owner, *terminal, c->name);
    return done;
  }

  if (const auto* c = std::get_if<cmd::SetColor>(&command)) {
    if (!exclusive().set_color(c->node, c->color)) return fail(E::UnknownNode{c->node});
    return done;
  }

  if (const auto* c = std::get_if<cmd::SetMuted>(&command)) {
    if (c->node == kRootId) return fail(E::RootIsImmutable{std::string(kMuteRoot)});
    if (!exclusive().set_muted(c->node, c->muted)) return fail(E::UnknownNode{c->node});
    return done;
  }

  dorvek::fatal("a node or cable command");
}

}  // namespace vesk
