#pragma once
// Cable landing: a dragged cable end let go becomes exactly one transaction on the graph builder,
// labelled before the edit so the undo history reads naturally (connect, replace the cable,
// connect through a mixer, grow a variadic block and connect to its new port, connect into a
// subgrid, move a cable, unplug it), with its outcome on the status line. A refused landing rolls
// back whole and only its error line shows. Also here: the label of a growing landing, and the hit
// test of one cable against a point, measured along the shape the cable pass draws (`shape_for`
// over the frame's routes, detours included).
//
// GUI thread, inside the canvas frame, under the shared editor's mutex that the caller holds.

#include <cstdint>
#include <string>

#include "vesk_contract/document.hpp"
#include "vesk_editor/place/insert.hpp"
#include "vesk_view/cables/cable.hpp"
#include "vesk_view/canvas/block/sockets.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::canvas {

using block::CableDrag;

// Where a dragged cable end was let go.
struct Landing {
  enum class Kind : uint8_t { Socket = 0, Grow = 1, Subgrid = 2, Nowhere = 3 };
  Kind kind = Kind::Nowhere;
  PortId port{};   // Socket: the socket
  NodeId block{};  // Grow, Subgrid: the block

  static Landing socket(PortId port) { return {Kind::Socket, port, {}}; }
  static Landing grow(NodeId block) { return {Kind::Grow, {}, block}; }
  static Landing subgrid(NodeId block) { return {Kind::Subgrid, {}, block}; }
  static Landing nowhere() { return {}; }
  bool operator==(const Landing&) const = default;
};

// A port as the status line names it: "{block} · {port}" with the owner's name and the port's name
// in the owner's table (empty when the table lacks it); empty when no block owns the port.
std::string port_label(const Document& document, PortId port);

// A cable end as the cable's hover line names it: "{block}.{port}", the port part "?" when the
// owner's table lacks it, the whole "?" when no block owns the port.
std::string endpoint_name(const Document& document, PortId port);

// The undo label of a landing that grows `block`: "grow {label} to {n + 1} {noun}s" when its tail
// length n can be read ("s" left out for one), else "grow {label}".
std::string grow_label(const Editor& editor, NodeId block);

// Performs the landing of `drag` in `scope` as one transaction and says the outcome on the status
// line. True when the document changed.
bool release_cable(Editor& editor, NodeId scope, const CableDrag& drag, const Landing& landing);

// How near the pointer must come to a cable to hover it (screen points).
inline constexpr float kCableHover = 8.0f;

struct CableHit {
  bool hit = false;
  float distance = 0;
  bool operator==(const CableHit&) const = default;
};

// The cable against a point: no hit when either socket was not drawn; otherwise the distance to
// the cable's drawn shape (its route's, else straight within 52 points, else the curve), a hit at
// most `kCableHover` away (a distance that is not a number never hits).
CableHit on_cable(const place::SocketTable& sockets, const cables::RouteMap& routes, const Edge& cable, Pt point);

}  // namespace vesk::editor::canvas
