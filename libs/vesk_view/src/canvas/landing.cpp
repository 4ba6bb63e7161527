// Cable landing: one labelled transaction per released cable end, its status line, and the hit
// test of one cable.

#include "vesk_view/canvas/landing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "vesk_editor/editor.hpp"

namespace vesk::editor::canvas {

namespace landing_impl {

// Compares both ends, so another cable into the same input does not count; `fed` answers that
// wider question.
bool cabled(const Document& doc, const Edge& edge) {
  return std::find(doc.edges.begin(), doc.edges.end(), edge) != doc.edges.end();
}

bool fed(const Document& doc, PortId input) {
  return std::any_of(doc.edges.begin(), doc.edges.end(), [&](const Edge& e) { return e.to == input; });
}

// "{n} {noun}{s}".
std::string counted(uint64_t n, std::string_view noun) { return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s"); }

// The block's tail: its declaration and its length now; none when either cannot be read.
std::optional<std::pair<const VariadicSpec*, size_t>> tail_of(const Document& doc, const Registry& registry,
                                                              NodeId block) {
  // The length comes from the record's present port entries, so a result read before an edit is
  // out of date after it. The returned pointer is the registry's, not a copy of the declaration.
  const NodeRecord* record = doc.node(block);
  if (!record) return std::nullopt;
  const VariadicSpec* tail = registry.variadic(record->kind);
  const ModuleSpec* spec = registry.get(record->kind);
  if (!tail || !spec) return std::nullopt;
  const std::optional<size_t> n = spec->tail_len(tail, record->ports.entries);
  if (!n) return std::nullopt;
  return std::pair{tail, *n};
}

// What a landing did, as its status line needs it.
struct Outcome {
  // Stays empty when a new cable goes into a subgrid; release_cable then succeeds without a status
  // line.
  std::optional<place::Landing> landed;
  bool unplugged = false;  // a moved cable let go nowhere
};

using OutcomeResult = dorvek::Result<Outcome, ApplyError>;

// Grow is called Phantom on the other side. The switch has no default label, and Nowhere leaves it
// by `break` to share the final return.
place::CableDrop::Kind drop_kind(Landing::Kind kind) {
  switch (kind) {
    case Landing::Kind::Socket: return place::CableDrop::Kind::Socket;
    case Landing::Kind::Grow: return place::CableDrop::Kind::Phantom;
    case Landing::Kind::Subgrid: return place::CableDrop::Kind::Subgrid;
    case Landing::Kind::Nowhere: break;
  }
  return place::CableDrop::Kind::Nowhere;
}

}  // namespace landing_impl

using namespace landing_impl;

// Gives an empty string when the port has no owner or the owner has no record. A port without a
// name still yields the block's name and the separator. endpoint_name differs by putting "?" in
// such gaps.
std::string port_label(const Document& document, PortId port) {
  const std::optional<NodeId> owner = document.port_owner(port);
  if (!owner) return {};
  const NodeRecord* record = document.node(*owner);
  if (!record) return {};
  const std::optional<std::string_view> name = record->ports.name_of(port);
  return fmt::format("{} \u00b7 {}", record->name, name.value_or(std::string_view{}));
}

std::string endpoint_name(const Document& document, PortId port) {
  const std::optional<NodeId> owner = document.port_owner(port);
  const NodeRecord* record = owner ? document.node(*owner) : nullptr;
  if (!record) return "?";
  const std::optional<std::string_view> name = record->ports.name_of(port);
  return fmt::format("{}.{}", record->name, name.value_or(std::string_view{"?"}));
}

// Has to run before the edit, because it adds one to the present length: a tail of 3 with base
// "in" reads "grow … to 4 ins". Without a readable tail the size is left out.
std::string grow_label(const Editor& editor, NodeId block) {
  const Document& doc = editor.builder.doc();
  const std::string label = Editor::node_label(doc, block);
  if (const auto tail = tail_of(doc, *editor.registry, block))
    return fmt::format("grow {} to {}", label, counted(tail->second + 1, tail->first->base));
  return fmt::format("grow {}", label);
}

// Turns a let-go cable end into at most one transaction. It first sorts out drops that change
// nothing, then works out the mixer cell and the label from the untouched document, runs the edit,
// and reports what happened. True means the transaction went through, even if no status was
// emitted; false covers both the no-op drops and a failed edit.
bool release_cable(Editor& editor, NodeId scope, const CableDrag& drag, const Landing& landing) {
  const Document& doc = editor.builder.doc();
  const Registry& registry = *editor.registry;

  // The new cable of a socket landing, from output to input.
  std::optional<Edge> wanted;
  // `drag.fixed` is the end that stays put. If it is an output, the socket under the pointer is
  // the input, otherwise the two swap places.
  if (landing.kind == Landing::Kind::Socket)
    wanted = drag.from_output ? Edge{drag.fixed, landing.port} : Edge{landing.port, drag.fixed};

  // A new cable dropped on nothing is simply forgotten, while a moved one goes on and is
  // unplugged. This return also guarantees that a drag that is not a move and lands on neither
  // Grow nor Subgrid has `wanted` set, which the dereferences below rely on.
  if (landing.kind == Landing::Kind::Nowhere && !drag.moving) return false;
  // Putting a moved cable back where it was makes no edit and so no transaction.
  if (wanted && drag.moving && *wanted == *drag.moving) return false;
  if (wanted && !drag.moving && cabled(doc, *wanted)) {
    editor.emit(EditorEvent::Status{"already connected"});
    return false;
  }

  // Where a mixer would go.
  Pos cell{};
  // Asked for beside the block landed on, or beside the owner of the input for a socket. With no
  // cell found, and for an unplugged cable, it stays at the default position.
  if (landing.kind == Landing::Kind::Grow || landing.kind == Landing::Kind::Subgrid) {
    cell = editor.mixer_cell(scope, landing.block).value_or(Pos{});
  } else if (wanted) {
    if (const std::optional<NodeId> owner = doc.port_owner(wanted->to))
      cell = editor.mixer_cell(scope, *owner).value_or(Pos{});
  }

  // Moving outranks the other cases. For a new socket cable the order matters too: growth is
  // tested before `fed`, so a landing that grows the block is labelled as growth whether or not
  // the input already has a cable.
  std::string label;
  if (drag.moving) {
    label = landing.kind == Landing::Kind::Nowhere ? "unplug the cable" : "move the cable";
  } else if (landing.kind == Landing::Kind::Grow) {
    label = grow_label(editor, landing.block);
  } else if (landing.kind == Landing::Kind::Subgrid) {
    label = "connect into a subgrid";
  } else if (const std::optional<NodeId> grows = place::grows_past(doc, registry, wanted->to)) {
    label = grow_label(editor, *grows);
  } else if (!fed(doc, wanted->to)) {
    label = "connect";
  } else {
    // On an input that already has a cable, an audio signal is labelled as mixed and any other
    // signal as replaced.
    label = place::port_signal(doc, registry, wanted->to) == Signal::Audio ? "connect through a mixer"
                                                                           : "replace the cable";
  }

  // What the status line reads after the edit, taken before it.
  const std::string moved_input = drag.moving ? port_label(doc, drag.moving->to) : std::string{};
  const std::string landed_input = wanted ? port_label(doc, wanted->to) : std::string{};

  // The whole release, with any growth or mixer, runs inside this one call and so under one label.
  // Each helper's error is handed on unchanged and is read again at `if (!result)`.
  const OutcomeResult result =
      editor.builder.transact_provenanced(Author::human(), label, std::nullopt, [&](GraphBuilder& b) -> OutcomeResult {
        if (drag.moving) {
          place::CableDrop drop;
          drop.kind = drop_kind(landing.kind);
          // The loose end is opposite the fixed one: when the fixed end is an output, the end
          // being moved is the input end.
          drop.input_end = drag.from_output;
          drop.socket = landing.port;
          drop.block = landing.block;
          drop.at = cell;
          auto moved = place::move_cable(b, registry, scope, *drag.moving, drop);
          if (!moved) return dorvek::unexpected(std::move(moved.error()));
          return Outcome{moved->landing, landing.kind == Landing::Kind::Nowhere};
        }
        switch (landing.kind) {
          case Landing::Kind::Grow: {
            auto grown = place::grow_tail(b, registry, scope, landing.block);
            if (!grown) return dorvek::unexpected(std::move(grown.error()));
            // The side of the tail decides which way the cable runs. With an input tail the new
            // port receives from the fixed end; otherwise the new port is the source and the fixed
            // end the input.
            const bool tail_in = grown->tail && grown->tail->dir == PortDir::Input;
            const PortId source = tail_in ? drag.fixed : grown->port;
            const PortId input = tail_in ? grown->port : drag.fixed;
            auto landed = place::land_on_input(b, registry, scope, source, cell, input);
            if (!landed) return dorvek::unexpected(std::move(landed.error()));
            // Reports the growth in place of what land_on_input returned, so the status names the
            // new port.
            place::Landing grew{place::Landing::Kind::Grown};
            grew.grown = grown->port;
            return Outcome{grew, false};
          }
          case Landing::Kind::Subgrid: {
            auto port = place::auto_port_drop(b, scope, landing.block, drag.fixed, !drag.from_output);
            if (!port) return dorvek::unexpected(std::move(port.error()));
            return Outcome{};
          }
          // Only Socket gets here, since Nowhere without a moved cable returned at the top, so
          // `wanted` is set.
          default: {
            auto landed = place::land_on_input(b, registry, scope, wanted->from, cell, wanted->to);
            if (!landed) return dorvek::unexpected(std::move(landed.error()));
            return Outcome{*landed, false};
          }
        }
      });

  if (!result) {
    const std::string why = result.error().text();
    if (landing.kind == Landing::Kind::Grow)
      editor.emit(EditorEvent::Status{fmt::format("can't grow {}: {}", Editor::node_label(doc, landing.block), why)});
    else
      editor.emit(EditorEvent::Status{why});
    return false;
  }

  // Read again because a grown port has no owner, label or length until the edit is done.
  const Document& after = editor.builder.doc();
  const Outcome& outcome = *result;
  if (outcome.unplugged) {
    editor.emit(EditorEvent::Status{fmt::format("unplugged {}", moved_input)});
  } else if (outcome.landed) {
    const place::Landing& landed = *outcome.landed;
    const std::string& input = landed_input;
    switch (landed.kind) {
      case place::Landing::Kind::Summed:
        // `landed_input` is filled only for a socket landing; for Grow and Subgrid it would leave
        // the sentence without a subject.
        if (landing.kind == Landing::Kind::Socket)
          editor.emit(EditorEvent::Status{fmt::format("{} already had a cable \u2014 added a mixer so both feed it", input)});
        break;
      case place::Landing::Kind::Replaced:
        // One removed cable is named by its source port, several are given as a count, and none
        // leaves the status line alone.
        if (landed.removed.size() == 1)
          editor.emit(EditorEvent::Status{fmt::format("replaced {}", port_label(after, landed.removed.front().from))});
        else if (landed.removed.size() > 1)
          editor.emit(EditorEvent::Status{fmt::format("replaced {} cables into {}", landed.removed.size(), input)});
        break;
      case place::Landing::Kind::Grown: {
        const std::optional<NodeId> owner = after.port_owner(landed.grown);
        const std::string block = owner ? Editor::node_label(after, *owner) : std::string{};
        const auto tail = owner ? tail_of(after, registry, *owner) : std::nullopt;
        const std::string size = tail ? counted(tail->second, tail->first->base) : std::string{"one more"};
        editor.emit(EditorEvent::Status{
            fmt::format("{} grew to {} \u2014 the cable is on {}", block, size, port_label(after, landed.grown))});
        break;
      }
      default: break;
    }
  }
  return true;
}

CableHit on_cable(const place::SocketTable& sockets, const cables::RouteMap& routes, const Edge& cable, Pt point) {
  const auto from = sockets.find(cable.from);
  const auto to = sockets.find(cable.to);
  // A cable with an end missing from the socket table cannot be placed, so it gives a default hit.
  if (from == sockets.end() || to == sockets.end()) return {};
  const Pt a{from->second.at.x, from->second.at.y};
  const Pt b{to->second.at.x, to->second.at.y};
  const float distance = cables::distance_to(cables::shape_for(cable, a, b, routes), a, b, point);
  // The limit is inclusive. The distance is returned on a miss as well, and a NaN distance is
  // never a hit.
  return CableHit{!std::isnan(distance) && distance <= kCableHover, distance};
}

}  // namespace vesk::editor::canvas
