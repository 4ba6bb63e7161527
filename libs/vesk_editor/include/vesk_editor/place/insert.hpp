#pragma once
// Insertion on cables and sockets: what a dropped block or cable end lands on, and the rewiring
// that keeps signal flowing when it lands.
//
// - A block dropped on an input socket feeds that input from its primary output; dropped on an
//   output socket it is inserted after that output, taking over its cables; dropped on a cable it
//   is spliced into it.
// - A cable end dropped on an input that is already fed grows the receiving block's tail of
//   inputs when it has room, else sums the cables through a new `add` block (audio inputs), else
//   replaces the old cables.
// - A cable end dropped on a subgrid block grows a boundary terminal inside it and the exterior
//   port the terminal stands for.
// - A deleted block is healed over: what fed its primary input is cabled to what its primary
//   output fed.
//
// The search (`find_target`, `nearest_socket`, `nearest_phantom`) reads the document and the
// tables the canvas draws each frame: socket positions, the tail ports it shows but the block has
// not grown (phantoms), and cable routes, all in screen units; how far a point lies from a drawn
// cable is the canvas's own measure (`CableMeasure`). The rewiring applies edit commands through
// the builder in one grid (`GraphBuilder::apply_in`); the caller owns the transaction, so a
// refusal part-way leaves the caller to roll back what was applied before it.
//
// Control thread (the GUI thread, or the agent under the document's lock).

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_engine/edit/apply.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::place {

// How near a dropped point must come: to a socket or phantom, and to a cable.
inline constexpr float kSocketReach = 10.0f;
inline constexpr float kCableReach = 12.0f;
// A cable drawn without a stored route whose ends lie at most this far apart is a straight segment.
inline constexpr float kStraightSpan = 52.0f;

// A socket drawn this frame: where, and whether it is an output.
struct Socket {
  Pos at;
  bool output = false;
};
// Every drawn socket by port, in port order: a flat table sorted by port, filled anew each frame
// and kept from frame to frame (`clear` keeps its room), with a slot per port index for ports
// below `kIndexed` (one lookup, not a search). The canvas adds a frame's sockets nearly in port
// order, so an addition is mostly an append.
class SocketTable {
 public:
  using value_type = std::pair<PortId, Socket>;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  SocketTable() = default;
  // The sockets given (the first of a port's, as a map keeps it).
  SocketTable(std::initializer_list<value_type> sockets) {
    for (const value_type& s : sockets) insert(s.first, s.second, false);
  }

  const_iterator begin() const { return entries_.data(); }
  const_iterator end() const { return entries_.data() + entries_.size(); }
  iterator begin() { return entries_.data(); }
  iterator end() { return entries_.data() + entries_.size(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const_iterator find(PortId port) const { return begin() + position(port); }
  iterator find(PortId port) { return begin() + position(port); }
  bool contains(PortId port) const { return position(port) != entries_.size(); }
  // The socket of a port in the table (std::out_of_range for another).
  const Socket& at(PortId port) const;
  // The port's socket, a default one added first when the port has none.
  Socket& operator[](PortId port) { return insert(port, Socket{}, false).first->second; }
  // The port's socket set to `socket`; true when the port had none.
  std::pair<iterator, bool> insert_or_assign(PortId port, const Socket& socket) { return insert(port, socket, true); }
  // The port's socket taken out: 1, or 0 when it had none.
  size_t erase(PortId port);
  void clear();

 private:
  // Ports whose index is below this have a slot.
  static constexpr uint32_t kIndexed = 1u << 20;
  // Where the port's entry is, `size()` for none.
  size_t position(PortId port) const {
    if (port.index < kIndexed) {
      if (port.index >= first_.size() || first_[port.index] == 0) return entries_.size();
      // Entries of one index lie together, by generation.
      for (size_t k = first_[port.index] - 1; k < entries_.size() && entries_[k].first.index == port.index; ++k)
        if (entries_[k].first == port) return k;
      return entries_.size();
    }
    return searched(port);
  }
  size_t searched(PortId port) const;
  std::pair<iterator, bool> insert(PortId port, const Socket& socket, bool assign);

  std::vector<value_type> entries_;  // sorted by port
  std::vector<uint32_t> first_;      // by port index: 1 + where that index's first entry is, 0 for none
};

// A tail port the canvas shows on a block that has not grown it yet.
struct Phantom {
  NodeId node;
  Pos at;
  bool output = false;
};

// The path a cable was laid out with this frame, its two socket ends included.
struct Route {
  std::vector<Pos> points;
};
using CableRoutes = std::map<Edge, Route>;

// How far a point lies from a drawn cable; the canvas supplies its own.
class CableMeasure {
 public:
  virtual ~CableMeasure() = default;
  // Along the route the cable was drawn with, between its sockets `from` and `to`.
  virtual float distance_to(Pos point, const Route& route, Pos from, Pos to) const = 0;
  // Along the plain curve drawn between two sockets far apart when no route is stored.
  virtual float plain_curve_distance(Pos point, Pos from, Pos to) const = 0;
};

// Straight pieces throughout: a route as the polyline through its points, the plain curve as the
// segment between its ends. For callers without a canvas.
class StraightMeasure final : public CableMeasure {
 public:
  float distance_to(Pos point, const Route& route, Pos from, Pos to) const override;
  float plain_curve_distance(Pos point, Pos from, Pos to) const override;
};

// The distance from `point` to the segment from `a` to `b`.
float segment_distance(Pos point, Pos a, Pos b);

// What a dropped block lands on.
struct DropTarget {
  enum class Kind : uint8_t { None, Cable, Input, Output };
  Kind kind = Kind::None;
  Edge cable{};        // for Cable
  float distance = 0;  // for Cable: how far from the point
  PortId port{};       // for Input and Output

  static DropTarget none() { return {}; }
  static DropTarget on_cable(Edge cable, float distance) { return {Kind::Cable, cable, distance, {}}; }
  static DropTarget on_socket(PortId port, bool output) { return {output ? Kind::Output : Kind::Input, {}, 0, port}; }
  bool operator==(const DropTarget&) const = default;
};

// A block's primary input and output, the ports its kind names primary.
struct PrimaryPorts {
  PortId in;
  PortId out;
  bool operator==(const PrimaryPorts&) const = default;
};

// The block's primary output when it has one and no cable leaves it.
std::optional<PortId> free_primary_out(const Document& doc, const Registry& registry, NodeId block);
// The block's primary ports when it has both and no cable touches either (a free primary path).
std::optional<PrimaryPorts> primary_ports(const Document& doc, const Registry& registry, NodeId block);

// What block `dropped` lands on at `point`: the nearest socket within 10 of a block other than it
// (an input when its primary output is free, an output when its primary path is free; the first
// in port order on a tie), else, with a free primary path, the nearest cable within 12 whose two
// ends belong to other blocks and are drawn (the earlier cable on a tie), else nothing. A cable
// with a stored route is measured along it, one without as a straight segment when its ends are
// at most 52 apart, else along the canvas's plain curve.
DropTarget find_target(const Document& doc, const Registry& registry, const SocketTable& sockets,
                       const CableRoutes& routes, const CableMeasure& measure, NodeId dropped, Pos point);

// The nearest socket of the wanted direction within 10 of `point` that `exclude` does not own
// (the first in port order on a tie).
std::optional<PortId> nearest_socket(const Document& doc, const SocketTable& sockets, bool output,
                                     std::optional<NodeId> exclude, Pos point);

// The nearest phantom of the wanted direction within 10 of `point` on a block other than
// `exclude` (the first in table order on a tie): its block and place.
struct PhantomHit {
  NodeId node;
  Pos at;
  bool operator==(const PhantomHit&) const = default;
};
std::optional<PhantomHit> nearest_phantom(std::span<const Phantom> phantoms, bool output,
                                          std::optional<NodeId> exclude, Pos point);

// The signal the port's kind declares for it (a tail port: the tail's); Any for a port with no
// owner, no entry or no declaration.
Signal port_signal(const Document& doc, const Registry& registry, PortId port);

// The block whose tail grows when one more cable lands on `input`: its kind has a tail of inputs,
// the input is a tail port, a cable already enters it, and the tail is below its largest count.
std::optional<NodeId> grows_past(const Document& doc, const Registry& registry, PortId input);

// One more port on the block's tail (`SetArity` to its length + 1): the new port and the tail.
// A kind without a tail: `NotVariadic` "this block grows no ports".
struct Grown {
  PortId port;
  const VariadicSpec* tail = nullptr;
};
dorvek::Result<Grown, ApplyError> grow_tail(GraphBuilder& builder, const Registry& registry, NodeId scope,
                                            NodeId block);

// How a cable landed on an input.
struct Landing {
  enum class Kind : uint8_t { AlreadyConnected, Connected, Grown, Summed, Replaced };
  Kind kind = Kind::Connected;
  PortId grown{};             // for Grown: the new tail port fed
  NodeId adder{};             // for Summed: the new `add` block
  std::vector<Edge> removed;  // for Replaced: the cables taken off the input
  bool operator==(const Landing&) const = default;
};
using LandResult = dorvek::Result<Landing, ApplyError>;

// Cables `source` into `input`: a free input is connected; an input `source` already feeds is
// left alone; a full tail input grows the tail and the new port is fed; an audio input is summed
// through a new `add` block at cell `at` (the old cables into `a`, their amounts kept, `source`
// into `b`); any other input loses its old cables to the new one.
LandResult land_on_input(GraphBuilder& builder, const Registry& registry, NodeId scope, PortId source, Pos at,
                         PortId input);

// Feeds `input` from the primary output of `dropped`, which must be free ("node has no free
// primary out"), landing as `land_on_input` does.
LandResult drop_on_input(GraphBuilder& builder, const Registry& registry, NodeId scope, PortId input, Pos at,
                         NodeId dropped);

// Puts `dropped` (a free primary path, else "node has no free primary path") after `output`: the
// cables leaving it move to the block's primary output, the output feeds its primary input.
// Cable amounts are not carried.
EditDone insert_after_output(GraphBuilder& builder, const Registry& registry, NodeId scope, PortId output,
                             NodeId dropped);

// Splices `dropped` (a free primary path) into `cable`: source → block → destination.
EditDone splice(GraphBuilder& builder, const Registry& registry, NodeId scope, const Edge& cable, NodeId dropped);

// A cable end `end` of the caller's grid dropped on the subgrid block `subgrid`: a "port_out"
// (for an input end) or "port_in" (for an output end) is added inside it at cell (1, 2n + 1), n
// the blocks it held; the cables into the connection's input go and the new exterior port is
// cabled to or from `end`. Gives the new exterior port.
dorvek::Result<PortId, ApplyError> auto_port_drop(GraphBuilder& builder, NodeId scope, NodeId subgrid, PortId end,
                                                  bool end_is_input);

// Where a dragged cable end was let go.
struct CableDrop {
  enum class Kind : uint8_t { Socket, Phantom, Subgrid, Nowhere };
  Kind kind = Kind::Nowhere;
  bool input_end = true;  // the cable's input end moved (else its output end)
  PortId socket{};        // for Socket
  NodeId block{};         // for Phantom (its block) and Subgrid
  Pos at;                 // the cell for an `add` block a landing may need
};

// What a moved cable end did: how it landed (none on a subgrid or nowhere) and the cable that
// carries the signal now (none when nothing new was cabled).
struct Moved {
  std::optional<Landing> landing;
  std::optional<Edge> cable;
};

// Moves one end of `cable`: it is disconnected, then the moved end lands as `drop` says (on a
// socket or a phantom's grown port through `land_on_input`, on a subgrid through
// `auto_port_drop`, nowhere: the cable stays removed). The new cable is the first one, in
// document order, that leaves the landing's source and did not exist before the landing (the
// kept source for an input end, the new source for an output end); the old amount is carried
// onto it.
dorvek::Result<Moved, ApplyError> move_cable(GraphBuilder& builder, const Registry& registry, NodeId scope,
                                             const Edge& cable, const CableDrop& drop);

// Removes `block` and cables every source that fed its primary input to every destination its
// primary output fed (sources in cable order, each to all destinations in order, amount 1). The
// ends are read before the block goes; a refused connection is skipped. A missing block:
// `UnknownNode`.
EditDone heal_and_remove(GraphBuilder& builder, const Registry& registry, NodeId scope, NodeId block);

}  // namespace vesk::editor::place
