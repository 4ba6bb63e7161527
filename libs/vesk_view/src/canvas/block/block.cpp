// One block drawn and operated: plate, marks, sockets, veil, take mark and pattern chips, in order.

#include "vesk_view/canvas/block/block.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vesk_view/body/glyph.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/paint/plate.hpp"
#include "vesk_view/canvas/hover.hpp"

namespace vesk::editor::canvas::block {

namespace {

using paint::marks::Notation;

paint::Rect paint_rect(const Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

paint::Rect grown(const paint::Rect& r, float by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

bool inside(const paint::Rect& r, Pt p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// The plate and its regions.
Plate measured_plate(const Editor& editor, const Facts& facts) {
  Plate plate;
  plate.r = paint_rect(facts.rect);
  // With no spec or no record there are no regions to work out: the face takes the whole
  // rectangle, and the rule and shelf collapse to zero height on the bottom edge. paint_plate then
  // draws neither of them, and veil puts its bar at the block's middle.
  if (!facts.spec || !facts.record) {
    plate.face = plate.r;
    plate.rule = {plate.r.x0, plate.r.y1, plate.r.x1, plate.r.y1};
    plate.shelf = {plate.r.x0, plate.r.y1, plate.r.x0, plate.r.y1};
    return plate;
  }
  layout::SeatContent content = layout::content_of(*editor.registry, *facts.record);
  // The fold state comes from the facts and must be set before regions_of runs. The same folds go
  // to body_fills_block, so both answers describe one state.
  content.open_folds = facts.folds;
  plate.fills_block = editor.seats->body_fills_block(*facts.spec, *facts.record, facts.folds);
  const layout::Regions regions = layout::regions_of(*facts.spec, content, facts.rect);
  plate.face = paint_rect(regions.face);
  plate.rule = paint_rect(regions.rule);
  plate.shelf = paint_rect(regions.shelf);
  return plate;
}

// The plate, measured once for each edition of the block's facts.
Plate plate_of(const Editor& editor, const Facts& facts, BlockTables& tables) {
  KeptLayout* kept = tables.layout_for(facts);
  // Facts that cannot be kept are measured again on each call. Kept facts are measured once, so a
  // change to anything the plate depends on, the rectangle included, needs a new edition, or the
  // old plate is returned.
  if (!kept) return measured_plate(editor, facts);
  if (!kept->plated) {
    kept->plate = measured_plate(editor, facts);
    kept->plated = true;
  }
  return kept->plate;
}

void paint_plate(paint::Painter& painter, const Editor& editor, const Facts& facts, const Plate& plate,
                 const Detail& detail, bool hovered) {
  const paint::Rect& r = plate.r;
  painter.rect_filled(r, 0.0f, kPlate.times(plate_factor(facts.selected, facts.muted)));
  if (facts.spec) {
    // A shelf of half a unit or less gets no backing. The backing reaches 3 units beyond the shelf
    // on all four sides.
    if (plate.shelf.height() > 0.5f) painter.rect_filled(grown(plate.shelf, 3.0f), 0.0f, kShelfBacking);
    if (plate.rule.height() > 0.0f) painter.rect_filled(plate.rule, 0.0f, kRule);
  }
  if (facts.record && shows_tide(facts.spec, facts.content, facts.body, detail)) {
    // A muted block still shows its tide, but at phase 0, so it stands still. A block for which
    // tide_phase gives no value is drawn at the same phase.
    float phase = 0.0f;
    if (!facts.muted)
      phase = paint::plate::tide_phase(*facts.spec, *facts.record, editor.live, facts.content.tail).value_or(0.0f);
    paint::plate::paint_tide(painter, plate.face, facts.colour, phase);
  }
  if (facts.ring) paint::plate::ring(painter, r, facts.ring->times(0.6f), 0.0f, 1.5f);
  // Selection wins over hover: a selected block gets the halo and no hover ring. The optional ring
  // above is independent of both and lies beneath them.
  if (facts.selected) paint::plate::paint_halo(painter, r, facts.colour);
  else if (hovered) paint::plate::ring(painter, r, facts.colour.times(0.55f), 0.0f, 1.0f);
}

void paint_grip(paint::Painter& painter, const Facts& facts, const Plate& plate, const Gathered& gathered) {
  const float cx = plate.r.centre().x, top = plate.r.y0;
  const bool held = facts.dragged || gathered.drag_begun == facts.node;
  painter.rect_filled({cx - 9.0f, top + 3.0f, cx + 9.0f, top + 5.0f}, 0.0f, held ? kGripHeld : kGripRest);
  if (!facts.spec) return;
  if (body::glyph::glyph(*facts.spec) == body::glyph::Glyph::Keyboard)
    body::glyph::paint_corner_mark(painter, plate.r, body::glyph::Glyph::Keyboard, facts.colour);
}

// The OSC learn aimed at this block: its launch binding or one of its randomise bindings.
bool learning_here(const Editor& editor, NodeId node) {
  if (!editor.osc_learn) return false;
  using Kind = OscLearnTarget::Kind;
  return (editor.osc_learn->kind == Kind::Launch || editor.osc_learn->kind == Kind::Randomize) &&
         editor.osc_learn->node == node;
}

void background(BlockCx& cx, const ShelfFrame& shelf) {
  Editor& editor = cx.editor;
  const Facts& facts = cx.facts;
  const Response& h = cx.response;
  // This runs before the sockets are handled, so a hovered socket replaces the block's line with
  // its own.
  if (h.hovered) editor.hover_text = hover::block_line(editor, facts);
  // A click does nothing when the document has no such node, which keeps a stale id out of the
  // selection. With shift the node is toggled and the others stay; without it the node becomes the
  // whole selection.
  if (h.clicked && editor.builder.doc().node(facts.node)) {
    if (cx.view.input.held.shift) {
      editor.selection.toggle(facts.node);
    } else {
      editor.selection.clear();
      const NodeId only[] = {facts.node};
      editor.selection.set_nodes(only);
    }
  }
  if (h.double_clicked && facts.is_shell) {
    // The press position is preferred to the current pointer, so the spot that was pressed decides
    // between renaming and entering. Without either position, or without a name rectangle, the
    // double click enters the subgrid.
    const std::optional<Pt> at = h.press ? h.press : h.pointer;
    if (shelf.name_rect && at && inside(*shelf.name_rect, *at)) {
      controls::field::OpenEntry entry;
      entry.text = facts.record ? facts.record->name : std::string();
      entry.target = controls::field::Target{controls::field::Target::NodeName{}};
      entry.node = facts.node;
      entry.focus_request = true;
      // The entry goes into the field local to block_ui, which hands it out in collected.field at
      // the end, even for a block that held no field before.
      cx.field = std::move(entry);
    } else {
      cx.view.gathered.enter_subgrid = facts.node;
    }
  }
  if (h.secondary_clicked && facts.exterior && editor.output_rig) editor.emit(EditorEvent{EditorEvent::PublishRig{}});
}

// Whether a reading of the port is high: its recent peak, else its latest value, above 0.5.
bool gate_high(const Editor& editor, PortId port) {
  const auto it = editor.live.find(port);
  if (it == editor.live.end()) return false;
  // Taking the larger of the two lets a short pulse show: a peak of 0.9 with a latest value of 0
  // reads high. Exactly 0.5 reads low, as does a port with no live reading.
  return std::max(it->second.burst(), it->second.level_now()) > 0.5f;
}

void sockets(BlockCx& cx, const BlockSeams& seams, const ShelfFrame& shelf) {
  std::vector<Socket>& list = cx.tables.sockets;
  Editor& editor = cx.editor;
  const Facts& facts = cx.facts;
  const Document& doc = editor.builder.doc();
  if (!facts.record) return;
  // The refresh must come before the loop, which reads indices from cables.at and uses them in
  // cables.edges.
  cx.tables.cables.refresh(doc);
  const PortCables& cables = cx.tables.cables;
  layout(cx.plate.r, facts.record->ports, facts.knob_sockets, cx.plate.fills_block, shelf.knob_sockets, list);
  cx.tables.knob_sockets.assign(shelf.knob_sockets.begin(), shelf.knob_sockets.end());
  const VariadicSpec* tail = facts.content.tail;
  if (tail) {
    // The anchor is collected whenever the kind has a tail, although its mark is painted only
    // while the trims are revealed.
    cx.collected.anchor = Collected::Anchor{growth_anchor(cx.plate.r, tail->dir), tail->dir == PortDir::Output};
  }
  cx.collected.sockets.reserve(cx.collected.sockets.size() + list.size());
  // Knob sockets that the loop below leaves unpainted are collected here as well, so they are
  // still known by place.
  for (const Socket& s : list) cx.collected.sockets.push_back({s.port, s.centre, s.dir == PortDir::Output});
  if (seams.wires) seams.wires(cx, list);

  // The answer is taken before the loop, so a cable picked up inside it does not change which
  // sockets this pass paints.
  const bool revealed = trims_revealed(editor, cx.response);
  const std::string_view kind = facts.record->kind;
  // The declarations are the kind's, looked up once for each edition of the block's facts.
  KeptLayout* kept = cx.tables.layout_for(facts);
  // The kept declarations run parallel to the socket list and are filled up to the index asked
  // for: with none kept, asking for socket 3 looks up 0 to 3. Filling the gaps matters because the
  // loop skips hidden sockets, and appending just the wanted one would shift the indices.
  const auto decl_of = [&](size_t k) {
    const Socket& s = list[k];
    if (!kept) return editor.registry->port_decl(kind, s.name, s.dir);
    while (kept->decls.size() <= k) {
      const Socket& t = list[kept->decls.size()];
      kept->decls.emplace_back(t.port, editor.registry->port_decl(kind, t.name, t.dir));
    }
    // The port stored beside the declaration guards against a list whose order differs from the
    // one that filled the table. On a mismatch the registry is asked directly and the table stays
    // as it is.
    return kept->decls[k].first == s.port ? kept->decls[k].second : editor.registry->port_decl(kind, s.name, s.dir);
  };
  std::vector<BlockTables::Painted>& painted = cx.tables.painted;
  painted.clear();
  bool keepable = true;
  for (size_t k = 0; k < list.size(); ++k) {
    const Socket& s = list[k];
    const float half = s.kind == 0 ? kEdgeHit : kKnobHit;
    const paint::Rect hit{s.centre.x - half, s.centre.y - half, s.centre.x + half, s.centre.y + half};
    // The id packs the generation into the upper 32 bits and the index into the lower: generation
    // 2, index 5 gives 0x200000005. An index reused under a new generation is therefore a
    // different widget. The item is made before the visibility test below, so a hidden knob socket
    // still takes part in hovering and dragging.
    const Item item = cx.widgets.item("sock", (uint64_t{s.port.generation} << 32) | s.port.index, hit);
    if (item.drag_started) editor.pointer = pick_up(doc, s.port, s.dir);
    // Sockets of kind 0 are no targets for an assignment; a click on another kind counts while an
    // assignment is open.
    if (item.clicked && s.kind != 0 && editor.assign) cx.collected.assign_to = s.port;
    if (item.hovered) editor.hover_text = hover::socket_line(editor, facts, s.port, s.name, s.dir);

    SocketLook look;
    look.hovered = item.hovered;
    for (const uint32_t i : cables.at(s.port)) {
      const Edge& e = cables.edges[i];
      look.connected = true;
      if (look.live) continue;
      // A cable is live when the node at its receiving end is active. For an outgoing cable that
      // is the owner of e.to; for an incoming one it is this block. One live cable is enough, so
      // the owner lookups stop after the first.
      const std::optional<NodeId> reached = e.from == s.port ? doc.port_owner(e.to) : std::optional(facts.node);
      if (reached && editor.active.contains(*reached)) look.live = true;
    }
    // A knob socket with no cable stays unpainted until the trims are revealed. Sockets of kind 0
    // and connected ones are painted regardless.
    if (s.kind != 0 && !look.connected && !revealed) continue;
    const PortDecl decl = decl_of(k);
    // A fixed port supplies its signal, whether it has exactly one channel, and the fork mark. A
    // tail port supplies just the signal. Otherwise the signal stays empty, and the socket cannot
    // be lit as a gate.
    if (decl.kind == PortDecl::Kind::Fixed && decl.fixed) {
      look.signal = decl.fixed->signal;
      look.mono = decl.fixed->channels == uint8_t{1};
      look.fork = decl.fixed->switches_mode;
    } else if (decl.kind == PortDecl::Kind::Tail && decl.tail) {
      look.signal = decl.tail->signal;
    }
    look.lit = look.signal == Signal::Gate && gate_high(editor, s.port);
    look.poly = doc.is_poly(s.port);
    look.summed = doc.is_summed(s.port);
    keepable = keepable && !look.summed;  // the sum mark is text
    // The entry holds an index into the list, not a copy of the socket, so the list must stay
    // unchanged until paint_all has run.
    painted.push_back({k, look, s.kind == 0 ? facts.colour : kKnobSocketBase});
  }
  // The sockets as one picture: each reads its place, its kind and side, its look and base colour.
  const auto paint_all = [&] {
    for (const BlockTables::Painted& p : painted) paint(cx.painter, list[p.socket], p.look, p.base);
  };
  // One summed socket is enough to have the whole list painted directly instead of as a kept
  // picture.
  if (keepable && !painted.empty()) {
    // Whatever paint reads from a socket or its look has to be in this key; a new visual property
    // left out would let an outdated picture stand. The summed flag is absent because no summed
    // socket reaches this branch.
    paint::KeepKey key;
    key.add_text("sockets");
    for (const BlockTables::Painted& p : painted) {
      const Socket& s = list[p.socket];
      const SocketLook& l = p.look;
      key.add(s.centre).add(s.kind).add(s.dir).add(p.base).add(l.connected).add(l.live).add(l.hovered).add(l.lit);
      // The presence of a signal is added apart from its value, since an empty signal is replaced
      // by Signal{} and would otherwise give the same key as a real signal of that value.
      key.add(l.signal.has_value()).add(l.signal.value_or(Signal{})).add(l.mono).add(l.poly).add(l.fork);
    }
    cx.painter.kept(key, paint_all);
  } else {
    paint_all();
  }
  if (seams.trims) seams.trims(cx, list);
  if (tail && revealed && cx.collected.anchor)
    paint_growth_mark(cx.painter, cx.collected.anchor->at, tail->signal, facts.colour);
}

void veil(paint::Painter& painter, const Facts& facts, const Plate& plate) {
  const Veil v = veil_of(facts.faulted, facts.muted, facts.pending_mute);
  if (v == Veil::None) return;
  const paint::Rect& r = plate.r;
  painter.rect_filled(r, 0.0f, v == Veil::Dark ? kDarkVeil : kLightVeil);
  if (v == Veil::Dark) {
    // The bar follows the rule between face and shelf when there is one. Otherwise it crosses the
    // middle: a block from y 10 to 50 gets a bar from 29.25 to 30.75.
    const float y = plate.rule.height() > 0.0f ? plate.rule.centre().y : r.centre().y;
    painter.rect_filled({r.x0, y - 0.75f, r.x1, y + 0.75f}, 0.0f, facts.faulted ? kFaultBar : kMutedBar);
  }
  // The veil has just covered the halo from paint_plate, so selection is marked again on top of
  // it.
  if (facts.selected) paint::plate::ring(painter, r, facts.colour.times(0.7f), 0.0f, 1.0f);
}

void chips(BlockCx& cx) {
  const Facts& facts = cx.facts;
  if (facts.is_shell || !facts.record) return;
  const std::vector<std::pair<uint32_t, std::string>> slots = facts.record->pattern_slots();
  if (slots.empty()) return;
  const std::optional<uint32_t> playing = cx.editor.effective_pattern(facts.node);
  std::optional<uint32_t> queued;
  // A queued pattern is one still waiting in pending_patterns. It may differ from both the playing
  // pattern and the saved one, so the chips mark the three separately.
  if (const auto it = cx.editor.pending_patterns.find(facts.node); it != cx.editor.pending_patterns.end())
    queued = it->second;
  const uint32_t saved = facts.record->pattern;
  const paint::FontChoice font = paint::proportional(9.0f);
  const float y0 = cx.plate.r.y1 + 4.0f, y1 = cx.plate.r.y1 + 18.0f;
  float x = cx.plate.r.x0 + 2.0f;
  const auto button = [&](const paint::Rect& rect, std::string_view label, Color32 text, std::optional<Color32> frame,
                          uint64_t id) {
    const Item item = cx.widgets.item("chip", id, rect);
    cx.painter.rect_filled(rect, 2.0f, item.hovered ? paint::theme::kHovered : paint::theme::kWidget);
    if (frame) cx.painter.rect_stroked(rect, 2.0f, paint::Stroke{1.0f, *frame});
    cx.painter.text(rect.centre(), paint::kCentre, font, label, text);
    return item;
  };
  for (size_t i = 0; i < slots.size(); ++i) {
    const auto& [slot, name] = slots[i];
    const float w = chip_width(name);
    const paint::Rect rect{x, y0, x + w, y1};
    std::optional<Color32> frame;
    // Queued beats saved for the frame, while the text colour shows what is playing, so one chip
    // can carry two marks. An empty optional equals no slot number, so with nothing queued this
    // test fails for all chips.
    if (queued == slot) frame = kQueuedChip;
    else if (saved == slot) frame = kSavedChip;
    const Item item = button(rect, name, playing == slot ? kPlayingChip : paint::theme::kText, frame, i);
    if (item.hovered) cx.widgets.tooltip(queued == slot ? kQueuedTip : kSelectTip);
    if (item.clicked) cx.collected.pattern_pick = Collected::PatternSelect{name};
    x += w + 3.0f;
  }
  // The slot chips use ids 0 to size - 1, so the size itself is free for the plus button.
  const Item plus = button({x, y0, x + 16.0f, y1}, "+", paint::theme::kText, std::nullopt, slots.size());
  if (plus.hovered) cx.widgets.tooltip(kDuplicateTip);
  if (plus.clicked) cx.collected.pattern_pick = Collected::PatternDuplicate{};
}

}  // namespace

KeptLayout* BlockTables::layout_for(const Facts& facts) {
  // Edition 0 marks facts that must not be kept, and callers have to cope with the null result.
  if (facts.edition == 0) return nullptr;
  // This shortcut spares the map lookup when the same block asks again, as sockets does after
  // plate_of.
  if (last_ && last_node_ == facts.node && last_->edition == facts.edition) return last_;
  // A new node arriving at the limit empties the whole table; a node already in it does not. last_
  // points into the table and must be reset with it. Pointers returned earlier die here too, so do
  // not hold one across a call for another node.
  if (layouts.size() >= kKeptLayouts && !layouts.contains(facts.node)) {
    layouts.clear();
    last_ = nullptr;
  }
  KeptLayout& kept = layouts[facts.node];
  if (kept.edition != facts.edition) {
    // A new edition throws away the plate and the declarations together, so neither can outlive
    // the facts it came from.
    kept = KeptLayout{};
    kept.edition = facts.edition;
  }
  last_ = &kept;
  last_node_ = facts.node;
  return &kept;
}

float plate_factor(bool selected, bool muted) {
  // Mute is tested first, so a muted block gets the full plate colour whether selected or not.
  if (muted) return 1.0f;
  return selected ? 0.92f : 0.72f;
}

Veil veil_of(bool faulted, bool muted, bool pending) {
  // A fault is dark whatever the mute state. A pending change turns the veil light for muted and
  // unmuted blocks alike: muted with pending gives Light, muted alone gives Dark.
  if (faulted || (muted && !pending)) return Veil::Dark;
  if (pending) return Veil::Light;
  return Veil::None;
}

std::optional<paint::Rect> notation_box(const paint::Rect& face, bool output, Notation notation) {
  // The box is the largest of its aspect that fits the face inset by 3, at most 20 high. A face of
  // 100 by 50 with aspect 1.3 leaves 94 by 44, so the box is 26 by 20 around (50, 25). For an
  // output 16 more are kept free on the right, moving the centre to x 42.
  paint::Rect room{face.x0 + 3.0f, face.y0 + 3.0f, face.x1 - 3.0f, face.y1 - 3.0f};
  if (output) room.x1 -= 16.0f;
  const float aspect = notation == Notation::FloorSign || notation == Notation::RoundSign ? 1.5f : 1.3f;
  float h = std::min(room.height(), 20.0f);
  const float w = std::min(h * aspect, room.width());
  // In a narrow room the width is the limit, and the height shrinks to keep the aspect: 13 wide at
  // 1.3 gives 10 high.
  h = std::min(h, w / aspect);
  // A face of 6 or less either way leaves no room and ends here. The negated form also rejects
  // NaN, which a plain "<= 0" test would let through.
  if (!(w > 0.0f) || !(h > 0.0f)) return std::nullopt;
  const Pt c = room.centre();
  return paint::Rect{c.x - w * 0.5f, c.y - h * 0.5f, c.x + w * 0.5f, c.y + h * 0.5f};
}

std::optional<Notation> notation_of(paint::identity::Identity identity) {
  const auto i = static_cast<uint8_t>(identity);
  // The cast relies on the identities below kNotationCount having the same order as Notation, so
  // the two enums must be changed together.
  if (i >= paint::marks::kNotationCount) return std::nullopt;
  return static_cast<Notation>(i);
}

bool shows_tide(const ModuleSpec* spec, const body::BlockContent& content, const body::Body* body,
                const Detail& detail) {
  if (!spec || !detail.medium || !content.arrays.empty()) return false;
  // A tail with a control base but no lane knob template rules the tide out, as do arrays in the
  // content, the Display category and a body with an opaque band. A missing body does not.
  if (content.tail && content.tail->control_base && !content.tail->lane_knob_template) return false;
  if (spec->category == Category::Display) return false;
  return !(body && body->opaque_band());
}

size_t characters(std::string_view text) {
  size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The width is estimated from the character count, not measured: "lead" gives 5.4 * 4 + 10 = 31.6.
float chip_width(std::string_view name) { return 5.4f * static_cast<float>(characters(name)) + 10.0f; }

float flash_level(double seconds) {
  // The sine is mapped from -1..1 to 0..1 and then to 0.6..1.0, so the flash never goes dark. One
  // cycle takes about 1.05 seconds, and time 0 gives 0.8.
  return static_cast<float>((std::sin(6.0 * seconds) * 0.5 + 0.5) * 0.4 + 0.6);
}

bool trims_revealed(const Editor& editor, const Response& response) {
  // Hovering reveals the trims of the hovered block alone, while an open assignment or a carried
  // cable reveals them on all blocks, so that targets can be seen.
  return response.hovered || editor.assign.has_value() ||
         (editor.pointer.has_value() && editor.pointer.type() == typeid(CableDrag));
}

Collected block_ui(Editor& editor, FrameView& view, paint::Painter& painter, const Facts& facts,
                   const Response& response, Widgets& widgets, const BlockSeams& seams) {
  // These tables last for one call, so nothing measured here is reused by the next. Callers that
  // want reuse pass their own tables to the other overload.
  BlockTables tables;
  return block_ui(editor, view, painter, facts, response, widgets, tables, seams);
}

Collected block_ui(Editor& editor, FrameView& view, paint::Painter& painter, const Facts& facts,
                   const Response& response, Widgets& widgets, BlockTables& tables, const BlockSeams& seams) {
  Collected collected;
  std::optional<controls::field::OpenEntry> field;
  // The open entry is moved out of the editor for the length of this call, so editor.entry is
  // empty meanwhile. The caller gets it back through collected.field.
  if (facts.holds_field) field = std::exchange(editor.entry, std::nullopt);
  const Plate plate = plate_of(editor, facts, tables);
  // The context refers to locals of this function, and what the seams write through it shows up in
  // collected and field. It must not be kept after the return.
  BlockCx cx{editor, view, painter, facts, response, widgets, collected, plate, field, tables};
  const bool known = facts.spec != nullptr;

  paint_plate(painter, editor, facts, plate, view.detail, response.hovered);
  if (facts.assign_source && seams.assign_button) seams.assign_button(cx);
  if (known)
    if (const std::optional<Notation> n = notation_of(facts.identity))
      if (const std::optional<paint::Rect> box = notation_box(plate.face, facts.is_output, *n))
        paint::marks::draw_with(*n, painter, *box, facts.colour, 2.4f);
  if (known && facts.body && seams.body) seams.body(cx);
  if (view.detail.full) paint_grip(painter, facts, plate, view.gathered);
  if (known && facts.body && seams.fields) seams.fields(cx);

  // Without a shelf seam the frame stays empty: there is no name rectangle, and double-clicking a
  // shell enters it.
  ShelfFrame shelf;
  if ((known || facts.is_shell) && seams.shelf) shelf = seams.shelf(cx);
  // Three results move to the caller here. The name rectangle and the knob sockets stay in the
  // frame, because background and sockets read them below.
  collected.param_sets = std::move(shelf.param_sets);
  collected.mod_sockets = std::move(shelf.mod_sockets);
  collected.rename = std::move(shelf.rename);
  if (facts.is_output && seams.meter) seams.meter(cx);

  if (learning_here(editor, facts.node)) {
    const float a = flash_level(view.surface.time());
    // The flash scales red and green while blue stays at 50: at level 0.8 the colour is 204, 144,
    // 50.
    const Color32 colour = Color32::stored(static_cast<uint8_t>(std::lround(255.0f * a)),
                                           static_cast<uint8_t>(std::lround(180.0f * a)), 50, 255);
    painter.rect_stroked(grown(plate.r, 2.0f), 3.0f, paint::Stroke{1.5f, colour});
    editor.osc_pick_anchor = facts.screen;
  }

  background(cx, shelf);
  if (seams.menus) seams.menus(cx);
  sockets(cx, seams, shelf);
  // The veil comes after the sockets so that it dims them too. The pattern chips are painted later
  // and lie below the plate, so they stay clear.
  veil(painter, facts, plate);
  if (facts.take) {
    paint::plate::TakePlate take;
    take.kind = paint::plate::TakePlate::Kind::TakeLanded;
    take.progress = *facts.take;
    paint::plate::paint_take(painter, plate.r, take, view.surface.time());
    if (take.kind == paint::plate::TakePlate::Kind::TakeCountIn && editor.repaint) editor.repaint->notify();
  }
  if (known) chips(cx);
  collected.focus = response.hovered;
  // The field is handed back if the block held one on entry or if one was opened during the call.
  if (facts.holds_field || field) collected.field = std::move(field);
  return collected;
}

}  // namespace vesk::editor::canvas::block
