// The modulation readers: cable colours and levels, endpoint names, the depth drag.

#include "vesk_view/canvas/modulation.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::editor::canvas::modulation {

// Degrades in two stages: a port with no owner, or whose owner is gone from the document, reads
// "?", while a block that no longer lists the port still gives its name, as in "name.?".
std::string endpoint_name(const Editor& editor, PortId port) {
  const Document& doc = editor.builder.doc();
  const std::optional<NodeId> owner = doc.port_owner(port);
  const NodeRecord* node = owner ? doc.node(*owner) : nullptr;
  if (node == nullptr) return "?";
  for (const PortEntry& e : node->ports.entries)
    if (e.id == port) return fmt::format("{}.{}", node->name, e.name);
  return fmt::format("{}.?", node->name);
}

// Gathers what a cable brings in: colour from the block at its `from` end, depth from the
// document, level from the live readings. With no reading for the source port, `in.live` keeps its
// default.
ModIn mod_in(const Editor& editor, const Edge& cable, const std::map<PortId, shell::PortLive>& live) {
  const Document& doc = editor.builder.doc();
  ModIn in;
  in.cable = cable;
  in.colour = kOwnerless;
  if (const std::optional<NodeId> owner = doc.port_owner(cable.from))
    if (const NodeRecord* node = doc.node(*owner)) in.colour = block_colour(*editor.registry, *node);
  in.depth = doc.edge_amount(cable);
  if (const auto it = live.find(cable.from); it != live.end()) {
    const shell::PortLive& r = it->second;
    // A per-voice port without voices has no voice to take a peak from, so it shows the present
    // level instead of the burst.
    const bool keeps_peak = r.per_voice ? !r.voices.empty() : true;
    in.live = keeps_peak ? r.burst() : r.level_now();
    if (!std::isfinite(in.live)) in.live = r.level_now();
  }
  return in;
}

// Gives the cable's depth for this frame of a drag, or nothing on a frame without movement.
std::optional<std::pair<Edge, float>> depth_drag_frame(const EdgeDrag& current, const HandleDrag& drag,
                                                       const Edge& cable, float depth) {
  if (!drag.dragged) return std::nullopt;
  // Later frames build on the drag's own latest value; the first frame, or another cable, starts
  // from the given `depth`.
  const float from = current.active && current.edge == cable && !drag.started ? current.latest : depth;
  // The sign is flipped: with a positive kDepthTravel, a negative dy raises the depth.
  float next = from + drag.dy * drag.scale / -kDepthTravel;
  next = std::clamp(next, -1.0f, 1.0f);
  if (std::fabs(next) < kDepthSnap) next = 0.0f;
  return std::pair{cable, next};
}

namespace {

bool modulating_category(Category category) {
  switch (category) {
    case Category::Phase:
    case Category::Lfo:
    case Category::Envelope:
    case Category::Math:
    case Category::Logic:
    case Category::Random: return true;
    default: return false;
  }
}

}  // namespace

// Halves round away from zero: 0.125 gives "13%" and -0.125 gives "-13%". A depth that is not
// finite reads "0%", since converting it to an integer would be undefined.
std::string percent(float depth) {
  const double v = std::isfinite(depth) ? std::round(double(depth) * 100.0) : 0.0;
  return fmt::format("{}%", static_cast<long long>(v == 0.0 ? 0.0 : v));
}

// Takes the first control output in the order the spec declares them and looks it up by name on
// the node. Later outputs are not tried if that lookup finds nothing.
std::optional<PortId> assign_source(const Editor& editor, NodeId node) {
  const NodeRecord* record = editor.builder.doc().node(node);
  if (!record) return std::nullopt;
  const ModuleSpec* spec = editor.registry->get(record->kind);
  if (!spec || !modulating_category(spec->category)) return std::nullopt;
  for (const PortSpec& port : spec->ports) {
    if (port.dir != PortDir::Output || port.signal != Signal::Control) continue;
    return editor.builder.doc().port_by_name(node, port.name);
  }
  return std::nullopt;
}

void assign_chip(paint::Painter& painter, const paint::Rect& rect, paint::Color32 colour, bool lit, bool armed) {
  const paint::Color32 c = lit ? colour : colour.times(0.28f);
  // The halo goes down first so the dot and arrow land on top of it; it is tinted from the full
  // colour even when the chip is unlit.
  if (armed)
    painter.rect_filled({rect.x0 - 1.0f, rect.y0 - 1.0f, rect.x1 + 1.0f, rect.y1 + 1.0f}, 2.0f, colour.times(0.22f));
  const float cy = (rect.y0 + rect.y1) * 0.5f;
  // A dot: a circle of radius 0 stroked 2 wide, which is a disc of radius 1.
  painter.circle_filled({rect.x0 + 3.0f, cy}, 1.0f, c);
  painter.line({rect.x0 + 5.5f, cy}, {rect.x1 - 1.5f, cy}, paint::Stroke{1.2f, c});
  const paint::Pt head[] = {{rect.x1 - 1.5f, cy}, {rect.x1 - 4.5f, cy - 2.0f}, {rect.x1 - 4.5f, cy + 2.0f}};
  painter.convex_fill(head, c);
}

}  // namespace vesk::editor::canvas::modulation
