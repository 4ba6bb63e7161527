// A block's sockets: their places, the cable a press picks up, and their painting.

#include "vesk_view/canvas/block/sockets.hpp"

#include <array>

namespace vesk::editor::canvas::block {

namespace {

// Places a block's sockets, decides what cable a press on one takes hold of, and paints them.
// layout fills the caller's list with inputs, then outputs, then knob sockets, and paint later
// draws one entry at a time from its centre and kind. PortCables indexes edge positions by port,
// so refresh has to run before at whenever the document's edges may have changed.
constexpr float kDimmed = 0.28f;
constexpr Color32 kGlow = Color32::stored(60, 58, 56, 64);
constexpr Color32 kGateCore = Color32::rgb(0xefe9df);  // (239, 233, 223)

// Spreads the entries from first onward at equal gaps of height / (n + 1): two sockets on a block
// 90 high sit 30 and 60 below its top.
void column(const paint::Rect& rect, float x, size_t first, std::vector<Socket>& out) {
  const size_t n = out.size() - first;
  const float h = rect.height();
  for (size_t i = 0; i < n; ++i)
    out[first + i].centre = Pt{x, rect.y0 + static_cast<float>(i + 1) * h / static_cast<float>(n + 1)};
}

}  // namespace

void layout(const paint::Rect& rect, const PortTable& ports, const std::set<PortId>& hidden, bool body_fills,
            std::span<const KnobSocket> knob_sockets, std::vector<Socket>& out) {
  out.clear();
  // One pass for each direction keeps its sockets contiguous, which column needs because it
  // respaces everything from first to the end of the list.
  for (const PortDir dir : {PortDir::Input, PortDir::Output}) {
    const size_t first = out.size();
    for (const PortEntry& entry : ports.entries) {
      if (entry.dir != dir) continue;
      // A skipped port takes no slot, so the remaining ones spread over the full height.
      if (!body_fills && hidden.contains(entry.id)) continue;
      out.push_back(Socket{entry.id, entry.name, dir, Pt{}, 0});
    }
    column(rect, dir == PortDir::Input ? rect.x0 - kEdgeOffset : rect.x1 + kEdgeOffset, first, out);
  }
  // Knob sockets bring their own anchors, so they are added only after both columns have been
  // spaced.
  for (const KnobSocket& k : knob_sockets) out.push_back(Socket{k.port, k.name, PortDir::Input, k.anchor, k.kind});
}

Pt growth_anchor(const paint::Rect& rect, PortDir tail_dir) {
  return Pt{tail_dir == PortDir::Input ? rect.x0 - kEdgeOffset : rect.x1 + kEdgeOffset, rect.y1};
}

CableDrag pick_up(const Document& document, PortId port, PortDir dir) {
  if (dir == PortDir::Input) {
    // Where several cables enter one input, the last in document order is lifted, and the drag
    // continues from that cable's source.
    const Edge* last = nullptr;
    for (const Edge& e : document.edges)
      if (e.to == port) last = &e;
    if (last) return CableDrag{*last, last->from, true};
  }
  return CableDrag{std::nullopt, port, dir == PortDir::Output};
}

void PortCables::refresh(const Document& document) {
  if (made && edges == document.edges) return;
  edges = document.edges;
  for (auto& [port, list] : by_port) list.clear();
  for (uint32_t i = 0; i < edges.size(); ++i) {
    by_port[edges[i].from].push_back(i);
    // A cable from a port to itself is listed once. The lists mix arriving and leaving cables, so
    // a reader must check the edge's ends.
    if (edges[i].to != edges[i].from) by_port[edges[i].to].push_back(i);
  }
  made = true;
}

// The span points into by_port and holds only until refresh next rebuilds the lists.
std::span<const uint32_t> PortCables::at(PortId port) const {
  const auto it = by_port.find(port);
  if (it == by_port.end()) return {};
  return it->second;
}

paint::theme::SocketKind shape_of(std::optional<Signal> signal) {
  using paint::theme::SocketKind;
  if (signal == Signal::Gate) return SocketKind::Square;
  if (signal == Signal::Phase) return SocketKind::Diamond;
  return SocketKind::Circle;
}

float radius_of(uint8_t kind, bool connected, bool hovered) {
  float r = kind == 2 ? (connected ? 2.75f : 2.25f) : (connected ? 3.5f : 3.0f);
  if (hovered) r += 1.2f;
  return r;
}

void paint(paint::Painter& painter, const Socket& socket, const SocketLook& look, Color32 base) {
  const paint::theme::SocketKind shape = shape_of(look.signal);
  const Pt c = socket.centre;
  const float r = radius_of(socket.kind, look.connected, look.hovered);
  const Color32 dim = base.times(kDimmed);
  const Color32 mark = look.live ? base : dim;  // the marks around the socket
  if (look.lit) paint::theme::paint_socket(painter, shape, kGlow, paint::Stroke{0.0f, {}}, c, r + 3.5f);
  Color32 fill = kSocketHole;
  paint::Stroke ring{0.0f, {}};
  if (look.connected) fill = look.live ? base : dim;
  else ring = paint::Stroke{1.2f, dim};
  // A socket of nonzero kind gets a full-colour ring even when connected or not live, replacing
  // the choice above.
  if (socket.kind != 0) ring = paint::Stroke{1.2f, base};
  paint::theme::paint_socket(painter, shape, fill, ring, c, r);
  if (look.lit) paint::theme::paint_socket(painter, shape, kGateCore, paint::Stroke{0.0f, {}}, c, r - 1.2f);
  if (look.mono) {
    // An unconnected, unlit socket is already filled with kSocketHole, so a dot of that colour
    // would vanish; it takes the ring's colour instead.
    const Color32 dot = !look.connected && !look.lit ? ring.colour : kSocketHole;
    painter.circle_filled(c, 0.38f * r, dot);
  }
  if (look.poly) painter.circle_stroked(c, r + 2.0f, paint::Stroke{1.0f, mark});
  if (look.fork) {
    const paint::Stroke pen{1.2f, mark};
    const Pt stem{c.x, c.y - 9.525f};
    painter.line({c.x, c.y - 5.5f}, stem, pen);
    painter.line(stem, {c.x + 3.0f, c.y - 12.5f}, pen);
    painter.line(stem, {c.x - 3.0f, c.y - 12.5f}, pen);
  }
  if (look.summed) {
    // The sign goes on the side facing away from the block: right of an output, left of an input.
    const float dx = socket.dir == PortDir::Output ? r + 7.0f : -(r + 7.0f);
    painter.text({c.x + dx, c.y}, paint::kCentre, paint::proportional(9.0f), "\u03a3", mark);
  }
}

void paint_growth_mark(paint::Painter& painter, Pt at, std::optional<Signal> signal, Color32 block_colour) {
  const Color32 dim = block_colour.times(kDimmed);
  const paint::Stroke pen{1.0f, dim};
  paint::theme::paint_socket(painter, shape_of(signal), Color32{}, pen, at, 4.0f);
  painter.line({at.x - 2.0f, at.y}, {at.x + 2.0f, at.y}, pen);
  painter.line({at.x, at.y - 2.0f}, {at.x, at.y + 2.0f}, pen);
}

}  // namespace vesk::editor::canvas::block
