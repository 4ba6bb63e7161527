// Insertion on cables and sockets: the drop search and the rewiring around dropped blocks, moved
// cable ends and deleted blocks.

#include "vesk_editor/place/insert.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "vesk_node/record.hpp"

namespace vesk::editor::place {

namespace {

constexpr std::string_view kNoFreeOut = "node has no free primary out";
constexpr std::string_view kNoFreePath = "node has no free primary path";
constexpr std::string_view kGrowsNoPorts = "this block grows no ports";

// The value type has to be named at the call, since the error alone does not tell which Result is
// being returned.
template <class T>
dorvek::Result<T, ApplyError> insert_refused(ApplyError error) {
  return dorvek::unexpected(std::move(error));
}

float point_gap(Pos a, Pos b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool port_cabled(const Document& doc, PortId port) {
  return std::any_of(doc.edges.begin(), doc.edges.end(), [&](const Edge& e) { return e.from == port || e.to == port; });
}

// The kind's primary ports looked up on the block by name; either may be absent.
struct Primaries {
  std::optional<PortId> in, out;
};
// Both ports stay empty when the block is not in the document or its kind is not in the registry.
Primaries primaries_of(const Document& doc, const Registry& registry, NodeId block) {
  const NodeRecord* node = doc.node(block);
  if (!node) return {};
  const ModuleSpec* spec = registry.get(node->kind);
  if (!spec) return {};
  Primaries p;
  if (spec->primary_in) p.in = node->ports.port_by_name_and_dir(*spec->primary_in, PortDir::Input);
  if (spec->primary_out) p.out = node->ports.port_by_name_and_dir(*spec->primary_out, PortDir::Output);
  return p;
}

// The cables entering `input`, in document order.
std::vector<Edge> cables_into(const Document& doc, PortId input) {
  std::vector<Edge> into;
  for (const Edge& e : doc.edges)
    if (e.to == input) into.push_back(e);
  return into;
}

dorvek::Result<NodeId, ApplyError> added_node(const ApplyResult& result) {
  if (!result) return insert_refused<NodeId>(result.error());
  const auto* node = result->as<Applied::NewNode>();
  DORVEK_ASSERT(node != nullptr, "AddNode reports its block");
  return node->id;
}

}  // namespace

// ---- Measures --------------------------------------------------------------------------------

float segment_distance(Pos point, Pos a, Pos b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  // Coinciding ends would divide by zero below; written this way round, the test catches a NaN
  // length too.
  if (!(len2 > 0)) return point_gap(point, a);
  // Clamping keeps the nearest point on the segment: from (0, 0) to (10, 0), the point (14, 3)
  // gives 1.4, cut to 1, and a distance of 5 from the end.
  const float t = std::clamp(((point.x - a.x) * dx + (point.y - a.y) * dy) / len2, 0.0f, 1.0f);
  return point_gap(point, Pos{a.x + t * dx, a.y + t * dy});
}

float StraightMeasure::distance_to(Pos point, const Route& route, Pos from, Pos to) const {
  // A route of fewer than two points has no segment, so the straight line between the ends is
  // measured instead. With a full route, `from` and `to` play no part.
  if (route.points.size() < 2) return segment_distance(point, from, to);
  float best = std::numeric_limits<float>::infinity();
  for (size_t i = 1; i < route.points.size(); ++i)
    best = std::min(best, segment_distance(point, route.points[i - 1], route.points[i]));
  return best;
}

float StraightMeasure::plain_curve_distance(Pos point, Pos from, Pos to) const {
  return segment_distance(point, from, to);
}

// ---- Search ----------------------------------------------------------------------------------

std::optional<PortId> free_primary_out(const Document& doc, const Registry& registry, NodeId block) {
  const Primaries p = primaries_of(doc, registry, block);
  if (!p.out || port_cabled(doc, *p.out)) return std::nullopt;
  return p.out;
}

// Stricter than free_primary_out: both ports must exist and be without cables. A block whose input
// is already cabled can still feed a socket, but cannot go in the middle of a cable.
std::optional<PrimaryPorts> primary_ports(const Document& doc, const Registry& registry, NodeId block) {
  const Primaries p = primaries_of(doc, registry, block);
  if (!p.in || !p.out || port_cabled(doc, *p.in) || port_cabled(doc, *p.out)) return std::nullopt;
  return PrimaryPorts{*p.in, *p.out};
}

// Looks at one direction of socket only and passes over those of the `exclude` block. On equal
// distances the one met first in the table stays.
std::optional<PortId> nearest_socket(const Document& doc, const SocketTable& sockets, bool output,
                                     std::optional<NodeId> exclude, Pos point) {
  std::optional<PortId> best;
  float best_d = 0;
  for (const auto& [port, socket] : sockets) {
    if (socket.output != output) continue;
    if (exclude && doc.port_owner(port) == exclude) continue;
    const float d = point_gap(point, socket.at);
    // The negated test also turns away a NaN distance, which would otherwise be taken as the first
    // hit and then lose to nothing.
    if (!(d <= kSocketReach)) continue;
    if (!best || d < best_d) {
      best = port;
      best_d = d;
    }
  }
  return best;
}

std::optional<PhantomHit> nearest_phantom(std::span<const Phantom> phantoms, bool output,
                                          std::optional<NodeId> exclude, Pos point) {
  std::optional<PhantomHit> best;
  float best_d = 0;
  for (const Phantom& phantom : phantoms) {
    if (phantom.output != output || (exclude && phantom.node == *exclude)) continue;
    const float d = point_gap(point, phantom.at);
    if (!(d <= kSocketReach)) continue;
    if (!best || d < best_d) {
      best = PhantomHit{phantom.node, phantom.at};
      best_d = d;
    }
  }
  return best;
}

// A socket within reach wins over a cable, even a nearer one. The block's free ports decide what
// is on offer: an input socket needs just a free primary out, while an output socket or a cable
// needs the whole path through the block.
DropTarget find_target(const Document& doc, const Registry& registry, const SocketTable& sockets,
                       const CableRoutes& routes, const CableMeasure& measure, NodeId dropped, Pos point) {
  const bool free_out = free_primary_out(doc, registry, dropped).has_value();
  const bool free_path = primary_ports(doc, registry, dropped).has_value();

  // Sockets: one nearest over both directions, the earlier in port order on a tie.
  std::optional<std::pair<PortId, bool>> socket;
  float socket_d = 0;
  if (free_out || free_path) {
    for (const auto& [port, s] : sockets) {
      if (s.output ? !free_path : !free_out) continue;
      if (doc.port_owner(port) == dropped) continue;
      const float d = point_gap(point, s.at);
      if (!(d <= kSocketReach)) continue;
      if (!socket || d < socket_d) {
        socket = std::pair{port, s.output};
        socket_d = d;
      }
    }
  }
  if (socket) return DropTarget::on_socket(socket->first, socket->second);
  if (!free_path) return DropTarget::none();

  std::optional<Edge> cable;
  float cable_d = 0;
  for (const Edge& e : doc.edges) {
    const auto from_owner = doc.port_owner(e.from), to_owner = doc.port_owner(e.to);
    // The block's own cables are no target, since it cannot be spliced into a cable it already
    // ends.
    if (!from_owner || !to_owner || *from_owner == dropped || *to_owner == dropped) continue;
    const auto from = sockets.find(e.from), to = sockets.find(e.to);
    // A cable can be measured only if both its ends have a socket in the table.
    if (from == sockets.end() || to == sockets.end()) continue;
    const Pos a = from->second.at, b = to->second.at;
    float d;
    // A stored route is measured as it runs. Without one, a span up to kStraightSpan is taken as a
    // straight line and a longer one as the plain curve.
    if (const auto route = routes.find(e); route != routes.end()) d = measure.distance_to(point, route->second, a, b);
    else if (point_gap(a, b) <= kStraightSpan) d = segment_distance(point, a, b);
    else d = measure.plain_curve_distance(point, a, b);
    if (!(d <= kCableReach)) continue;
    if (!cable || d < cable_d) {
      cable = e;
      cable_d = d;
    }
  }
  return cable ? DropTarget::on_cable(*cable, cable_d) : DropTarget::none();
}

// A port that cannot be traced to a block and an entry there reads as Any, so it never passes the
// audio test in land_on_input.
Signal port_signal(const Document& doc, const Registry& registry, PortId port) {
  const std::optional<NodeId> owner = doc.port_owner(port);
  const NodeRecord* node = owner ? doc.node(*owner) : nullptr;
  if (!node) return Signal::Any;
  const auto entry = node->ports.entry_of(port);
  if (!entry) return Signal::Any;
  return registry.port_signal(node->kind, entry->name, entry->dir);
}

// Names the block to grow when a cable lands on a tail input that is already taken and the tail is
// below its maximum. A free input gives nothing, since the cable can simply go there.
std::optional<NodeId> grows_past(const Document& doc, const Registry& registry, PortId input) {
  const std::optional<NodeId> owner = doc.port_owner(input);
  const NodeRecord* node = owner ? doc.node(*owner) : nullptr;
  if (!node) return std::nullopt;
  const ModuleSpec* spec = registry.get(node->kind);
  const VariadicSpec* tail = registry.variadic(node->kind);
  if (!spec || !tail || tail->dir != PortDir::Input) return std::nullopt;
  const auto entry = node->ports.entry_of(input);
  if (!entry || entry->dir != PortDir::Input || !tail->names_tail_port(entry->name)) return std::nullopt;
  if (std::none_of(doc.edges.begin(), doc.edges.end(), [&](const Edge& e) { return e.to == input; }))
    return std::nullopt;
  const std::optional<size_t> len = tail_len(*spec, tail, *node);
  if (!len || *len >= tail->max_count) return std::nullopt;
  return owner;
}

// ---- Rewiring --------------------------------------------------------------------------------

dorvek::Result<Grown, ApplyError> grow_tail(GraphBuilder& builder, const Registry& registry, NodeId scope,
                                            NodeId block) {
  const NodeRecord* node = builder.doc().node(block);
  if (!node) return insert_refused<Grown>(ApplyError::UnknownNode{block});
  const ModuleSpec* spec = registry.get(node->kind);
  const VariadicSpec* tail = registry.variadic(node->kind);
  const std::optional<size_t> len = spec && tail ? tail_len(*spec, tail, *node) : std::nullopt;
  if (!len) return insert_refused<Grown>(ApplyError::NotVariadic{block, std::string(kGrowsNoPorts)});
  // The current length is the index of the port about to appear: a tail of 3 asks for port_name(3)
  // and sets the arity to 4. It is worked out before the edit, and `node` is not used after it.
  const std::string name = tail->port_name(*len);
  if (ApplyResult r = builder.apply_in(scope, cmd::SetArity{block, *len + 1}); !r) return insert_refused<Grown>(r.error());
  const std::optional<PortId> port = builder.doc().port_by_name_and_dir(block, name, tail->dir);
  DORVEK_ASSERT(port.has_value(), "a grown tail holds its new port");
  return Grown{*port, tail};
}

// The first case that fits decides: a free input is connected, a cable already there is left
// alone, a full tail port grows a new one, an audio input gets an adder, and otherwise the old
// cables are replaced. A refusal returns at once; edits applied before it are not undone here.
LandResult land_on_input(GraphBuilder& builder, const Registry& registry, NodeId scope, PortId source, Pos at,
                         PortId input) {
  // A copy, because the edits below change the document's own list of cables.
  const std::vector<Edge> existing = cables_into(builder.doc(), input);
  auto apply = [&](const EditCommand& command) { return builder.apply_in(scope, command); };

  if (existing.empty()) {
    if (ApplyResult r = apply(cmd::Connect{source, input}); !r) return insert_refused<Landing>(r.error());
    return Landing{Landing::Kind::Connected};
  }
  if (std::any_of(existing.begin(), existing.end(), [&](const Edge& e) { return e.from == source; }))
    return Landing{Landing::Kind::AlreadyConnected};

  // Tried before the adder, so a tail that can still grow takes the new cable on a port of its
  // own.
  if (const std::optional<NodeId> grower = grows_past(builder.doc(), registry, input)) {
    auto grown = grow_tail(builder, registry, scope, *grower);
    if (!grown) return insert_refused<Landing>(grown.error());
    if (ApplyResult r = apply(cmd::Connect{source, grown->port}); !r) return insert_refused<Landing>(r.error());
    Landing landing{Landing::Kind::Grown};
    landing.grown = grown->port;
    return landing;
  }

  if (port_signal(builder.doc(), registry, input) == Signal::Audio) {
    // Amounts are read before the cables go.
    std::vector<float> amounts;
    for (const Edge& e : existing) amounts.push_back(builder.doc().edge_amount(e));
    auto adder = added_node(apply(cmd::AddNode{ModuleKind{"add"}, at}));
    if (!adder) return insert_refused<Landing>(adder.error());
    const Document& doc = builder.doc();
    const auto a = doc.port_by_name_and_dir(*adder, "a", PortDir::Input);
    const auto b = doc.port_by_name_and_dir(*adder, "b", PortDir::Input);
    const auto out = doc.port_by_name_and_dir(*adder, "out", PortDir::Output);
    DORVEK_ASSERT(a && b && out, "the add kind has a, b and out");
    // The old cables move to `a` with their amounts and the new source goes to `b`. With old
    // amounts of 0.5 and 1, both cables end on `a` and just the first has its amount set. The
    // input is left with one cable, from the adder's `out`.
    for (size_t i = 0; i < existing.size(); ++i) {
      const Edge& e = existing[i];
      if (ApplyResult r = apply(cmd::Disconnect{e}); !r) return insert_refused<Landing>(r.error());
      if (ApplyResult r = apply(cmd::Connect{e.from, *a}); !r) return insert_refused<Landing>(r.error());
      if (amounts[i] != 1.0f)
        if (ApplyResult r = apply(cmd::SetEdgeAmount{Edge{e.from, *a}, amounts[i]}); !r)
          return insert_refused<Landing>(r.error());
    }
    if (ApplyResult r = apply(cmd::Connect{source, *b}); !r) return insert_refused<Landing>(r.error());
    if (ApplyResult r = apply(cmd::Connect{*out, input}); !r) return insert_refused<Landing>(r.error());
    Landing landing{Landing::Kind::Summed};
    landing.adder = *adder;
    return landing;
  }

  for (const Edge& e : existing)
    if (ApplyResult r = apply(cmd::Disconnect{e}); !r) return insert_refused<Landing>(r.error());
  if (ApplyResult r = apply(cmd::Connect{source, input}); !r) return insert_refused<Landing>(r.error());
  Landing landing{Landing::Kind::Replaced};
  landing.removed = existing;
  return landing;
}

// The source is the dropped block's free primary out, checked before the first edit so that a
// refusal here changes nothing.
LandResult drop_on_input(GraphBuilder& builder, const Registry& registry, NodeId scope, PortId input, Pos at,
                         NodeId dropped) {
  const std::optional<PortId> out = free_primary_out(builder.doc(), registry, dropped);
  if (!out) return insert_refused<Landing>(ApplyError::Unsupported{std::string(kNoFreeOut)});
  return land_on_input(builder, registry, scope, *out, at, input);
}

// Puts the block between an output and everything it feeds: output→X and output→Y become
// output→in, out→X and out→Y.
EditDone insert_after_output(GraphBuilder& builder, const Registry& registry, NodeId scope, PortId output,
                             NodeId dropped) {
  const std::optional<PrimaryPorts> p = primary_ports(builder.doc(), registry, dropped);
  if (!p) return insert_refused<dorvek::Ok>(ApplyError::Unsupported{std::string(kNoFreePath)});
  std::vector<Edge> leaving;
  // Gathered first, as disconnecting inside this loop would change the list being walked.
  for (const Edge& e : builder.doc().edges)
    if (e.from == output) leaving.push_back(e);
  for (const Edge& e : leaving)
    if (ApplyResult r = builder.apply_in(scope, cmd::Disconnect{e}); !r) return insert_refused<dorvek::Ok>(r.error());
  if (ApplyResult r = builder.apply_in(scope, cmd::Connect{output, p->in}); !r) return insert_refused<dorvek::Ok>(r.error());
  for (const Edge& e : leaving)
    if (ApplyResult r = builder.apply_in(scope, cmd::Connect{p->out, e.to}); !r) return insert_refused<dorvek::Ok>(r.error());
  return dorvek::ok;
}

EditDone splice(GraphBuilder& builder, const Registry& registry, NodeId scope, const Edge& cable, NodeId dropped) {
  const std::optional<PrimaryPorts> p = primary_ports(builder.doc(), registry, dropped);
  if (!p) return insert_refused<dorvek::Ok>(ApplyError::Unsupported{std::string(kNoFreePath)});
  // The old cable goes first, so that its input is free when the block's out is connected to it.
  // The loop stops at the first command refused.
  for (const EditCommand& command : {EditCommand{cmd::Disconnect{cable}}, EditCommand{cmd::Connect{cable.from, p->in}},
                                     EditCommand{cmd::Connect{p->out, cable.to}}})
    if (ApplyResult r = builder.apply_in(scope, command); !r) return insert_refused<dorvek::Ok>(r.error());
  return dorvek::ok;
}

// Gives a subgrid a new boundary port and cables it to `end`. If `end` is an input, the signal has
// to come out of the subgrid, so the terminal is a port_out; otherwise it is a port_in.
dorvek::Result<PortId, ApplyError> auto_port_drop(GraphBuilder& builder, NodeId scope, NodeId subgrid, PortId end,
                                                  bool end_is_input) {
  size_t held = 0;
  for (const auto& [id, node] : builder.doc().nodes)
    if (node.owner && *node.owner == subgrid) ++held;
  // Terminals go down column 1, two cells for each block the subgrid already holds: with 3 blocks,
  // the row is 7.
  const Pos cell{1.0f, static_cast<float>(2 * held + 1)};
  // The terminal is added inside the subgrid, whereas the cable edits further down are made in the
  // surrounding scope, where the exterior port is reached.
  auto terminal =
      added_node(builder.apply_in(subgrid, cmd::AddNode{ModuleKind{end_is_input ? "port_out" : "port_in"}, cell}));
  if (!terminal) return insert_refused<PortId>(terminal.error());
  const NodeRecord* record = builder.doc().node(*terminal);
  DORVEK_ASSERT(record && record->terminal_port, "a boundary terminal carries its exterior port");
  const PortId exterior = *record->terminal_port;
  const Edge wanted = end_is_input ? Edge{exterior, end} : Edge{end, exterior};
  // Whatever already feeds the receiving input is taken off first, so the new cable replaces it.
  for (const Edge& e : cables_into(builder.doc(), wanted.to))
    if (ApplyResult r = builder.apply_in(scope, cmd::Disconnect{e}); !r) return insert_refused<PortId>(r.error());
  if (ApplyResult r = builder.apply_in(scope, cmd::Connect{wanted.from, wanted.to}); !r)
    return insert_refused<PortId>(r.error());
  return exterior;
}

dorvek::Result<Moved, ApplyError> move_cable(GraphBuilder& builder, const Registry& registry, NodeId scope,
                                             const Edge& cable, const CableDrop& drop) {
  // Read while the cable still exists; it is set on the new cable at the end.
  const float amount = builder.doc().edge_amount(cable);
  if (ApplyResult r = builder.apply_in(scope, cmd::Disconnect{cable}); !r) return insert_refused<Moved>(r.error());
  // Copied after the disconnect on purpose of the search below: a cable dropped back on its old
  // socket equals the old one, and is recognised as new only because this list lacks it.
  const std::vector<Edge> before = builder.doc().edges;

  Moved moved;
  // The port the new cable leaves: the kept source when the input end moved, else the new one.
  std::optional<PortId> source;
  switch (drop.kind) {
    // Dropping on nothing leaves the cable removed, and the result names neither a cable nor a
    // landing.
    case CableDrop::Kind::Nowhere: return moved;
    case CableDrop::Kind::Socket: {
      // `input_end` tells which end was moved: the drop supplies that end, and the cable keeps the
      // other.
      source = drop.input_end ? cable.from : drop.socket;
      const PortId input = drop.input_end ? drop.socket : cable.to;
      auto landed = land_on_input(builder, registry, scope, *source, drop.at, input);
      if (!landed) return insert_refused<Moved>(landed.error());
      moved.landing = std::move(*landed);
      break;
    }
    case CableDrop::Kind::Phantom: {
      auto grown = grow_tail(builder, registry, scope, drop.block);
      if (!grown) return insert_refused<Moved>(grown.error());
      // Here the direction of the tail, not `input_end`, decides which end the grown port becomes.
      const bool outputs = grown->tail->dir == PortDir::Output;
      source = outputs ? grown->port : cable.from;
      const PortId input = outputs ? cable.to : grown->port;
      auto landed = land_on_input(builder, registry, scope, *source, drop.at, input);
      if (!landed) return insert_refused<Moved>(landed.error());
      moved.landing = std::move(*landed);
      break;
    }
    case CableDrop::Kind::Subgrid: {
      // The kept end reaches into the subgrid: the source when the input end moved.
      const PortId kept = drop.input_end ? cable.from : cable.to;
      // Negated because the argument describes the kept end: when the output end moved, the kept
      // one is an input.
      auto exterior = auto_port_drop(builder, scope, drop.block, kept, !drop.input_end);
      if (!exterior) return insert_refused<Moved>(exterior.error());
      source = drop.input_end ? cable.from : *exterior;
      break;
    }
  }

  const std::unordered_set<Edge> old(before.begin(), before.end());
  for (const Edge& e : builder.doc().edges) {
    // The moved cable is the one that leaves `source` and was not there before. If the input
    // already had that source, no cable is new and `moved.cable` stays empty. With an adder it is
    // the cable into `b`, as the others leave different ports.
    if (e.from != *source || old.contains(e)) continue;
    moved.cable = e;
    break;
  }
  if (moved.cable && amount != 1.0f)
    if (ApplyResult r = builder.apply_in(scope, cmd::SetEdgeAmount{*moved.cable, amount}); !r)
      return insert_refused<Moved>(r.error());
  return moved;
}

// Removes a block and joins what fed its primary input to what its primary output fed. Without one
// of these ports, or without cables on it, this is a plain removal.
EditDone heal_and_remove(GraphBuilder& builder, const Registry& registry, NodeId scope, NodeId block) {
  if (!builder.doc().node(block)) return insert_refused<dorvek::Ok>(ApplyError::UnknownNode{block});
  const Primaries p = primaries_of(builder.doc(), registry, block);
  std::vector<PortId> sources, destinations;
  // Both lists are gathered while the block and its cables are still in the document.
  for (const Edge& e : builder.doc().edges) {
    if (p.in && e.to == *p.in) sources.push_back(e.from);
    if (p.out && e.from == *p.out) destinations.push_back(e.to);
  }
  if (ApplyResult r = builder.apply_in(scope, cmd::RemoveNode{block}); !r) return insert_refused<dorvek::Ok>(r.error());
  // Every source goes to every destination, so 2 sources and 3 destinations make 6 attempts. A
  // refused connection is passed over; the removal stands and the rest are still tried.
  for (const PortId from : sources)
    for (const PortId to : destinations) (void)builder.apply_in(scope, cmd::Connect{from, to});
  return dorvek::ok;
}

}  // namespace vesk::editor::place
