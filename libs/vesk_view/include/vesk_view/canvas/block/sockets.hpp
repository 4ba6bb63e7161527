#pragma once
// A block's sockets: one per visible port, inputs on the left edge and outputs on the right, then
// the knob sockets its shelf places on knobs; where each sits, how a press on one picks up a cable,
// and how each is painted (its fill by connection and activity, the lit gate, the mono dot, the
// poly ring, the fork mark of an input that replaces an internal source, the sum mark) with the
// growth mark of a variadic tail. Positions are block-layer units (canvas units).
//
// GUI thread, inside a block's drawing; the painting reads only its arguments.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::editor::canvas::block {

using paint::Color32;
using paint::Pt;

// A cable end being drawn from a socket: a new cable from `fixed` (`moving` none), or the cable
// `moving` lifted off its input and held by its source `fixed`. Kept in the editor's pointer slot
// while the pointer draws it.
struct CableDrag {
  std::optional<Edge> moving;
  PortId fixed;
  bool from_output = false;  // the fixed end is an output
  bool operator==(const CableDrag&) const = default;
};

// A knob socket the shelf places at one of its knobs.
struct KnobSocket {
  PortId port;
  std::string_view name;  // the input's port name
  Pt anchor;
  uint8_t kind = 1;       // 1: the plug of a row knob without labels; 2: a grouped knob or a choice row
  const KnobSpec* knob = nullptr;  // the knob's description
  float width = 0;                 // the knob's seat width
  float left = 0;                  // where trims line up under the knob
};

// One socket of the frame.
struct Socket {
  PortId port;
  std::string_view name;
  PortDir dir = PortDir::Input;
  Pt centre;
  uint8_t kind = 0;  // 0 on the block's edge, else the knob socket's kind
};

inline constexpr float kEdgeOffset = 3.0f;    // a socket's centre outside the block's edge
inline constexpr float kEdgeHit = 7.0f;       // half the hit square of an edge socket
inline constexpr float kKnobHit = 5.0f;       // of a knob socket
inline constexpr Color32 kKnobSocketBase = Color32::rgb(0xe8be4a);
inline constexpr Color32 kSocketHole = Color32::rgb(0x24272c);  // (36, 39, 44)

// The sockets of a block with rectangle `rect` (block layer) and port table `ports` into `out`
// (emptied first): the ports not in `hidden` (every port when the body fills the block), inputs at
// x = rect.x0 − 3 and outputs at rect.x1 + 3, socket i of a column of n at rect.y0 + (i + 1)·H/(n + 1);
// then one per knob socket at its anchor.
void layout(const paint::Rect& rect, const PortTable& ports, const std::set<PortId>& hidden, bool body_fills,
            std::span<const KnobSocket> knob_sockets, std::vector<Socket>& out);

// Where a tail's growth anchor sits: the column on the tail's side at the block's bottom edge.
Pt growth_anchor(const paint::Rect& rect, PortDir tail_dir);

// The cable drag a press on the socket starts: for an input with cables, the last of them in
// document order lifted by its source; otherwise a new cable from this socket.
CableDrag pick_up(const Document& document, PortId port, PortDir dir);

// The document's cables by the ports at their ends, made anew only when the cables differ from the
// ones it was made from (a block drawn after another sees the cables the other's edits made).
struct PortCables {
  std::vector<Edge> edges;                                   // the cables indexed
  std::unordered_map<PortId, std::vector<uint32_t>> by_port;  // indices into `edges`, in order
  bool made = false;

  void refresh(const Document& document);
  // The cables with the port at either end, in document order (empty for none).
  std::span<const uint32_t> at(PortId port) const;
};

// The shape of a socket by its port's declared signal: a square for gates, a diamond for phases,
// a circle for every other signal and for undeclared ports.
paint::theme::SocketKind shape_of(std::optional<Signal> signal);

// What a socket shows beyond its place.
struct SocketLook {
  bool connected = false;  // a cable has the port at either end
  bool live = false;       // one of them reaches an active block
  bool hovered = false;
  bool lit = false;        // a gate port reading above 0.5
  std::optional<Signal> signal;  // the declared signal; none for an undeclared port
  bool mono = false;       // a fixed port declared with one channel
  bool poly = false;
  bool summed = false;
  bool fork = false;       // an input that takes the place of an internal source
};

// The socket's radius: 3.5 connected and 3.0 not (a grouped knob's 2.75 and 2.25), 1.2 more hovered.
float radius_of(uint8_t kind, bool connected, bool hovered);

// Paints the socket: the lit gate's glow, the body, the lit gate's core, the mono dot, the poly
// ring, the fork mark and the sum mark. `base` is the block colour (edge sockets) or amber (knob
// sockets).
void paint(paint::Painter& painter, const Socket& socket, const SocketLook& look, Color32 base);

// The growth mark at the tail's anchor: an empty socket of radius 4 ringed 1 unit wide in the
// block colour × 0.28, with a plus inside.
void paint_growth_mark(paint::Painter& painter, Pt at, std::optional<Signal> signal, Color32 block_colour);

}  // namespace vesk::editor::canvas::block
