// A block's assign button, modulation wires and trims.

#include "vesk_view/canvas/block/trim.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "vesk_view/controls/knob/trim.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/cables/cable.hpp"
#include "vesk_view/canvas/hover.hpp"

namespace vesk::editor::canvas::block::trim {

namespace {

using controls::knob::ModIn;
namespace field = controls::field;

// Works out where the trims of a block's arriving cables sit, draws their wires, and runs the
// trims and the assign button. In each frame wires must come before trims: it gathers anchors and
// arriving cables, has place turn them into placements, and leaves those with the reveal flag in
// the shared TrimTables that trims reads. Changes to cable amounts are gathered in cx.collected,
// while hover text and warnings go straight to the editor.
uint64_t node_key(NodeId n) { return (uint64_t{n.generation} << 32) | n.index; }

paint::Rect square(paint::Pt c, float half) { return {c.x - half, c.y - half, c.x + half, c.y + half}; }

// The cable drag in flight that lifted a cable off its input: that cable.
std::optional<Edge> replugged(const Editor& editor) {
  // The type is tested first because any_cast to a reference throws when another type is held. A
  // drag of a new cable has an empty moving, so it also yields none.
  if (!editor.pointer.has_value() || editor.pointer.type() != typeid(CableDrag)) return std::nullopt;
  return std::any_cast<const CableDrag&>(editor.pointer).moving;
}

// The typed field's rectangle about a trim: centre ± (23, 6.5), moved inside `inside`.
paint::Rect field_rect(paint::Pt c, const paint::Rect& inside) {
  paint::Rect r{c.x - 23.0f, c.y - 6.5f, c.x + 23.0f, c.y + 6.5f};
  // Moves the span without resizing it. The lower bound is applied last and so wins when the field
  // is too wide: -3..43 within 0..40 becomes -6..40, then 0..46.
  const auto shift = [](float& lo, float& hi, float min, float max) {
    if (hi > max) lo -= hi - max, hi = max;
    if (lo < min) hi += min - lo, lo = min;
  };
  shift(r.x0, r.x1, inside.x0, inside.x1);
  shift(r.y0, r.y1, inside.y0, inside.y1);
  return r;
}

}  // namespace

paint::Rect assign_rect(const paint::Rect& face) {
  const paint::Pt c{face.x1 - kAssignInset, face.y0 + kAssignInset};
  return square(c, kAssignSide * 0.5f);
}

// An anchor's index in out is also its index in the arriving lists, so the two must be built and
// read in the same order.
void anchors_of(const Facts& facts, std::span<const Socket> sockets, std::span<const KnobSocket> knob_sockets,
                std::vector<TrimAnchor>& out) {
  out.clear();
  const VariadicSpec* tail = facts.content.tail;
  const bool lane_knobs = tail && tail->lane_knob_template;
  for (const Socket& s : sockets) {
    if (s.kind != 0 || s.dir != PortDir::Input) continue;
    if (lane_knobs && tail->tail_index(s.name)) continue;
    // A port that also has a knob socket keeps just the knob anchor; with both, its cables would
    // each get two trims.
    if (std::any_of(knob_sockets.begin(), knob_sockets.end(), [&](const KnobSocket& k) { return k.port == s.port; }))
      continue;
    out.push_back(TrimAnchor{s.name, 0, {}, s.port, s.centre});
  }
  // Knob anchors share this height, so knobs with the same left edge get exactly equal positions,
  // which place relies on to group them.
  const float below = facts.rect.y1 + kKnobDrop;
  for (const KnobSocket& k : knob_sockets) out.push_back(TrimAnchor{k.name, 1, k, k.port, {k.left, below}});
}

// Needs one arriving list for each anchor, at the same index. Anchors of kind 0 get a row running
// left from the socket; knob anchors get a row below the block, shared by those at one position.
void place(const paint::Rect& block, std::span<const TrimAnchor> anchors, std::span<const std::vector<ModIn>> arriving,
           std::vector<TrimPlacement>& out) {
  out.clear();
  // No cable arrives at any anchor: nothing to place (the common block, at every frame).
  if (std::all_of(arriving.begin(), arriving.end(), [](const std::vector<ModIn>& list) { return list.empty(); }))
    return;
  const Rect r{block.x0, block.y0, block.x1, block.y1};
  std::vector<bool> taken(anchors.size(), false);
  for (size_t a = 0; a < anchors.size(); ++a) {
    if (taken[a]) continue;
    const TrimAnchor& first = anchors[a];
    if (first.kind == 0) {
      const std::vector<ModIn>& list = arriving[a];
      const size_t n = list.size();
      // The gap is at most 20 and the whole row at most 40 wide: two or three cables sit 20 apart,
      // five sit 10 apart. A single cable is kept out of the division by zero.
      const float step = n > 1 ? std::min(40.0f / static_cast<float>(n - 1), 20.0f) : 0.0f;
      for (size_t i = 0; i < n; ++i)
        out.push_back({first.port_name, 0, list[i].cable, list[i].colour, list[i].depth,
                       {first.at.x - kInputGap - static_cast<float>(i) * step, first.at.y}, std::nullopt, {}});
      continue;
    }
    // A knob group: this anchor and every later knob anchor at exactly its position.
    std::vector<size_t> members{a};
    // Looking at later anchors is enough, since an earlier one at this position would already have
    // taken this one. Exact comparison works because anchors_of computes equal positions from the
    // same values.
    for (size_t b = a + 1; b < anchors.size(); ++b)
      if (!taken[b] && anchors[b].kind == 1 && anchors[b].at == first.at) members.push_back(b), taken[b] = true;
    size_t n = 0;
    for (const size_t m : members) n += arriving[m].size();
    if (n == 0) continue;
    const auto seat_of = [](const TrimAnchor& t) { return cables::KnobSeat{t.knob.anchor, t.knob.width, t.knob.left}; };
    const std::vector<paint::Pt> row = cables::knob_trim_row(r, seat_of(first), n);
    // The index runs on across members, so sockets with two and one cables use places 0, 1 and 2
    // of a row of three.
    size_t i = 0;
    for (const size_t m : members) {
      // Each cable climbs into its own socket; the row is the group's.
      const cables::KnobSeat seat = seat_of(anchors[m]);
      for (const ModIn& in : arriving[m]) {
        const cables::Climb climb = cables::knob_climb(r, seat, i, n);
        out.push_back({anchors[m].port_name, 1, in.cable, in.colour, in.depth, row[i], climb, cables::stub(climb, r.y1)});
        ++i;
      }
    }
  }
}

// Estimates how far trims stick out of each block from cable counts alone, without laying anything
// out. Blocks with no arriving cable are absent from the result.
std::unordered_map<NodeId, Reach> reaches(const Document& document) {
  std::unordered_map<PortId, size_t> arriving;
  for (const Edge& e : document.edges) ++arriving[e.to];
  std::unordered_map<NodeId, Reach> out;
  for (const auto& [input, n] : arriving) {
    const std::optional<NodeId> owner = document.port_owner(input);
    if (!owner) continue;
    // This repeats the spacing used in place and must change with it: five cables give 10 * 4 =
    // 40, two give 20.
    const float spread = n > 1 ? std::min(40.0f / static_cast<float>(n - 1), 20.0f) * static_cast<float>(n - 1) : 0.0f;
    Reach& r = out[*owner];
    r.left = std::max(r.left, kEdgeOffset + kInputGap + spread + kHalf + 1.0f);
    // Ports are not told apart here, so room below is reserved even when the cable arrives at a
    // plain input.
    r.below = kKnobDrop + kHalf + 1.0f;
  }
  return out;
}

bool busy(const Editor& editor, const Response& response) {
  return trims_revealed(editor, response) || editor.dragged_block.has_value();
}

// The pointer over any one trim reveals them all; the edges of the square count as inside.
bool revealed(bool busy, const std::optional<paint::Pt>& pointer, std::span<const TrimPlacement> trims) {
  if (busy) return true;
  if (!pointer) return false;
  return std::any_of(trims.begin(), trims.end(), [&](const TrimPlacement& t) {
    return std::fabs(pointer->x - t.centre.x) <= kHalf && std::fabs(pointer->y - t.centre.y) <= kHalf;
  });
}

void wires(BlockCx& cx, std::span<const Socket> sockets, TrimTables& tables) {
  const Document& doc = cx.editor.builder.doc();
  anchors_of(cx.facts, sockets, cx.tables.knob_sockets, tables.anchors);
  tables.arriving.resize(tables.anchors.size());
  // The outer list is reused between frames, so last frame's cables must be cleared; clearing also
  // keeps the inner lists' storage.
  for (auto& list : tables.arriving) list.clear();
  const std::optional<Edge> lifted = replugged(cx.editor);
  // Must precede the lookups below, whose indices are positions in the refreshed copy of the
  // edges.
  cx.tables.cables.refresh(doc);
  for (size_t a = 0; a < tables.anchors.size(); ++a) {
    const PortId port = tables.anchors[a].port;
    for (const uint32_t i : cx.tables.cables.at(port)) {
      const Edge& e = cx.tables.cables.edges[i];
      // The index also lists cables leaving the port, which have no trim here. A cable being
      // dragged off its input is left out, so its trim goes while the drag lasts.
      if (e.to != port || e == lifted) continue;
      tables.arriving[a].push_back(modulation::mod_in(cx.editor, e, cx.editor.live));
    }
  }
  place(cx.plate.r, tables.anchors, tables.arriving, tables.placements);
  // Routes are handed over before the show_wires test, so they are reported even when the wires
  // are not drawn.
  for (const TrimPlacement& t : tables.placements)
    if (t.climb) cx.collected.routes.emplace_back(t.cable, *t.climb);
  // Falls back to the press position when the response carries no pointer.
  const std::optional<paint::Pt> pointer = cx.response.pointer ? cx.response.pointer : cx.response.press;
  tables.revealed = revealed(busy(cx.editor, cx.response), pointer, tables.placements);
  if (!cx.editor.show_wires) return;
  for (const TrimPlacement& t : tables.placements) {
    if (t.wire.empty()) continue;
    const paint::Color32 colour = t.colour.times(0.55f);
    if (colour.a == 0) continue;
    cx.painter.polyline(t.wire, false, paint::Stroke{kWireWidth, colour});
  }
}

void trims(BlockCx& cx, TrimTables& tables) {
  Editor& editor = cx.editor;
  const float layer_scale = cx.painter.transform().scale;
  // A zero or negative scale gives 1 rather than a division by zero or a reversed drag.
  const float inverse = layer_scale > 0.0f ? 1.0f / layer_scale : 1.0f;
  for (const TrimPlacement& t : tables.placements) {
    const bool knob = t.anchor_kind == 1;
    // Knob trims disappear together with the wires; trims beside plain inputs stay.
    if (knob && !editor.show_wires) continue;
    const field::Target target{field::Target::CableAmount{t.cable}};
    const bool typed = cx.field && cx.field->target == target;
    // An unrevealed trim at exactly full depth is neither drawn nor given a handle. Any other
    // depth, or an open field, keeps it present.
    if (!tables.revealed && t.depth == 1.0f && !typed) continue;
    const paint::Rect rect = square(t.centre, kHalf);
    const HandleItem h = cx.widgets.trim(t.cable, rect);
    if (h.hovered || h.dragged)
      editor.hover_text = fmt::format(fmt::runtime(kTrimHover), hover::source_name(editor, t.cable.from), t.port_name,
                                      knob ? "depth" : "gain", modulation::percent(t.depth));
    const modulation::HandleDrag drag{h.dragged, h.drag_started, h.dragged ? cx.widgets.pointer_dy() : 0.0f, inverse};
    // The drag state is stepped for each trim reached, but only the first value of the frame is
    // kept.
    if (const auto next = modulation::depth_drag_frame(editor.edge_drag, drag, t.cable, t.depth))
      if (!cx.collected.cable_drag) cx.collected.cable_drag = next;
    if (h.drag_stopped) cx.collected.cable_released = true;
    if (h.double_clicked) {
      // Alt opens the typed field, and a plain double-click asks for an amount of 1. An input trim
      // already at 1 asks for nothing, while a knob trim always does.
      if (h.alt) {
        field::OpenEntry entry;
        entry.text = modulation::percent(t.depth);
        entry.target = target;
        entry.node = cx.facts.node;
        entry.focus_request = true;
        cx.field = std::move(entry);
      } else if (knob || t.depth != 1.0f) {
        cx.collected.typed_amounts.emplace_back(t.cable, 1.0f);
      }
    }
    // Tested again because the double-click above may just have opened the field, which then shows
    // in this same frame.
    const bool now_typed = cx.field && cx.field->target == target;
    controls::knob::trim::paint_trim(cx.painter, t.colour, h.hovered || h.dragged || now_typed, t.centre, t.depth);
    if (now_typed) {
      switch (cx.widgets.field(field_rect(t.centre, cx.plate.r), *cx.field)) {
        case field::FieldOutcome::Editing: break;
        case field::FieldOutcome::Cancel: cx.field.reset(); break;
        case field::FieldOutcome::Commit:
        case field::FieldOutcome::CommitTab: {
          const field::FieldSpec spec{fmt::format("{} {}", t.port_name, knob ? "depth" : "gain"), std::nullopt,
                                      Unit::Percent};
          const auto value = field::commit(*cx.field, spec, editor.tempo);
          // The field closes only when its text is accepted; otherwise it stays open with the text
          // and the error is shown as a warning.
          if (value.has_value()) {
            cx.collected.typed_amounts.emplace_back(t.cable, *value);
            cx.field.reset();
          } else {
            editor.emit(EditorEvent{EditorEvent::StatusWarning{value.error()}});
          }
          break;
        }
      }
    }
    cx.collected.opaque.push_back(Rect{rect.x0, rect.y0, rect.x1, rect.y1});
  }
}

void assign_button(BlockCx& cx) {
  const Facts& facts = cx.facts;
  if (!facts.assign_source) return;
  Editor& editor = cx.editor;
  const paint::Rect rect = assign_rect(cx.plate.face);
  const bool armed = editor.assign && *editor.assign == *facts.assign_source;
  // The key holds the generation in its high half, so two nodes that reuse one index differ: index
  // 5 of generation 2 gives 2 * 2^32 + 5 = 8589934597.
  const Item item = cx.widgets.item("assign", node_key(facts.node), rect);
  modulation::assign_chip(cx.painter, rect, facts.colour, armed || item.hovered, armed);
  const std::string_view name = facts.record ? std::string_view(facts.record->name) : std::string_view();
  if (item.hovered) editor.hover_text = fmt::format(fmt::runtime(armed ? kAssignArmed : kAssignIdle), name);
  if (item.clicked) cx.collected.assign_clicked = true;
}

void add_trims(BlockSeams& seams) {
  // Both closures hold the same tables, which is how trims sees what wires placed; the tables live
  // as long as either closure does.
  auto tables = std::make_shared<TrimTables>();
  seams.assign_button = [](BlockCx& cx) { assign_button(cx); };
  seams.wires = [tables](BlockCx& cx, std::span<const Socket> sockets) { wires(cx, sockets, *tables); };
  seams.trims = [tables](BlockCx& cx, std::span<const Socket>) { trims(cx, *tables); };
}

}  // namespace vesk::editor::canvas::block::trim
