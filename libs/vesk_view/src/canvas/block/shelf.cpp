// The knob shelf: seats, knobs, learn states, hover texts, menus, modulation handles, typed values
// and fold rows, in that order.

#include "vesk_view/canvas/block/shelf.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "dorvek_midi/message.hpp"
#include "vesk_view/controls/knob/row.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/paint/font.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_node/units.hpp"
#include "vesk_view/canvas/hover.hpp"
#include "vesk_view/canvas/modulation.hpp"
#include "vesk_view/controls/knob/cell.hpp"

namespace vesk::editor::canvas::block::shelf {

namespace {

namespace knob = controls::knob;
namespace field = controls::field;
using PRect = paint::Rect;

// Runs the knobs on one block's face for a frame. shelf_ui keeps a seat plan and knob table for
// the block's facts, refreshes the cable index and parameter entries, then walks the seats and
// after them the fold rows. They share one Block: parameter writes gather in its ShelfFrame, cable
// drags, typed depths and selection clicks in cx.collected, while hover text, reading modes and
// learn states go straight to the Editor. The one open text field is cx.field, which each seat
// compares with its own node and control. Within a seat, handles are claimed before the knob and
// the typed field comes last.
PRect grown(const PRect& r, float by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

bool inside(const PRect& r, Pt p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// A screen point in the painter's current units.
Pt to_layer(const paint::Painter& painter, Pt screen) {
  // Undoes a transform that scales and then offsets: with scale 2 and offset x 10, screen x 50
  // becomes (50 - 10) / 2 = 20.
  const paint::Transform& t = painter.transform();
  // A zero scale would divide by zero, so it counts as 1.
  const float s = t.scale != 0.0f ? t.scale : 1.0f;
  return {(screen.x - t.offset.x) / s, (screen.y - t.offset.y) / s};
}

// The first match wins. The pointer goes into the caller's table and lasts only as long as that
// storage stays put.
const ShelfKnob* find(std::span<const ShelfKnob> knobs, ControlId control) {
  for (const ShelfKnob& k : knobs)
    if (k.control == control) return &k;
  return nullptr;
}

// Returns a pointer into node.params itself; seat_ui subtracts the vector's data() from it to get
// the parameter's index, so it must not become a copy.
const ParamValue* param_of(const NodeRecord& node, ControlId control) {
  for (const ParamValue& p : node.params)
    if (p.control == control) return &p;
  return nullptr;
}

// How the knob's value is read out: typing() stores 0 for Hz, 1 for seconds and 2 for other typed
// quantities. 3 is the answer when nothing is stored for this parameter.
uint8_t mode_of(const Editor& editor, const ParamRef& ref) {
  const auto it = editor.reading_modes.find(ref);
  return it == editor.reading_modes.end() ? uint8_t{3} : it->second;
}

// The knob's description as the node stands: the synced range while its switch is on.
struct Described {
  KnobSpec knob;
  bool synced = false;
};
// Depends on the current parameter values, not just the spec, so it is worked out again whenever
// entries change. synced stays false when the spec has no sync or its switch is not among the
// entries; otherwise a switch value of 0.5 or more turns it on.
Described as_on(const KnobSpec& spec, std::span<const ParamEntry> entries) {
  Described d{spec.on(entries), false};
  if (spec.sync)
    if (const std::optional<float> v = param_value(entries, spec.sync->switch_control)) d.synced = *v >= 0.5f;
  return d;
}

// The description of a seat's control: the knob map's, else the tail's lane knob, else one made
// from the parameter's declaration; none when the kind declares neither.
std::optional<KnobSpec> description(const ModuleSpec& spec, const VariadicSpec* tail, std::span<const ShelfKnob> knobs,
                                    ControlId control) {
  if (const ShelfKnob* k = find(knobs, control)) return *k->knob;
  const KnobSpec* lane = nullptr;
  // The lower bound is tested before the subtraction, so the lane index cannot wrap. With a base
  // of 10 and a max_count of 4, controls 10 to 13 give lanes 0 to 3, and 14 falls through to the
  // declared parameter.
  if (tail && tail->lane_knob_template && tail->control_base && control.value >= *tail->control_base &&
      control.value - *tail->control_base < tail->max_count)
    lane = tail->lane_knob(control.value - *tail->control_base);
  if (lane) return *lane;
  const ParamSpec* p = spec.param(control.value);
  if (!p) return std::nullopt;
  // A made description carries only the name, default, range and control; the other fields keep
  // KnobSpec's own defaults.
  KnobSpec made;
  made.name = p->name;
  made.default_value = p->default_value;
  made.min = p->min;
  made.max = p->max;
  made.control = p->control;
  return made;
}

// Left and right seats stop 3 units short of the centre line, which leaves a gap of 6, and any
// other side takes the full width. A group then splits that span evenly: on a shelf from x 0 to
// 126, slot 1 of 3 on the left runs from 20 to 40.
PRect seat_rect(const PRect& shelf, const layout::Seat& seat) {
  const float c = (shelf.x0 + shelf.x1) * 0.5f;
  float x0 = shelf.x0, x1 = shelf.x1;
  if (seat.side == layout::SeatSide::Left) x1 = c - 3.0f;
  if (seat.side == layout::SeatSide::Right) x0 = c + 3.0f;
  const float y0 = shelf.y0 + kRow * static_cast<float>(seat.row);
  if (seat.of > 1) {
    const float w = (x1 - x0) / static_cast<float>(seat.of);
    x0 += w * static_cast<float>(seat.slot);
    x1 = x0 + w;
  }
  return {x0, y0, x1, y0 + kRow};
}

// A rectangle moved as little as needed to lie inside `bounds`.
PRect kept_inside(PRect r, const PRect& bounds) {
  // The left and top edges are tested last, so they win when the rectangle is larger than the
  // bounds. With bounds 0 to 40 and a rectangle 10 to 56, dx is first -16, then -10, and the
  // result is 0 to 46.
  float dx = 0, dy = 0;
  if (r.x1 > bounds.x1) dx = bounds.x1 - r.x1;
  if (r.x0 + dx < bounds.x0) dx = bounds.x0 - r.x0;
  if (r.y1 > bounds.y1) dy = bounds.y1 - r.y1;
  if (r.y0 + dy < bounds.y0) dy = bounds.y0 - r.y0;
  return {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
}

// A depth as a whole percentage: "50%", "250%".
std::string percent(float depth) {
  // NaN and infinity read as 0%, since casting them to an integer is undefined. Halves round away
  // from zero: 0.125 gives 13%.
  const double v = std::isfinite(depth) ? std::round(double(depth) * 100.0) : 0.0;
  return fmt::format("{}%", static_cast<long long>(v == 0.0 ? 0.0 : v));
}

// Builds the open field for one cable's depth, filled with the current percentage. The target
// names both control and cable, because several cables can feed the same knob.
field::OpenEntry depth_entry(NodeId node, ControlId control, const knob::ModIn& in) {
  field::OpenEntry e;
  e.text = percent(in.depth);
  e.target = field::Target{field::Target::ModDepth{control, in.cable}};
  e.node = node;
  e.focus_request = true;
  return e;
}

// Everything one block's shelf reads, made once per frame.
struct Block {
  // These are references into the frame's context and the kept layout, so a Block must not outlive
  // the shelf_ui call that makes it. Only frame and field_drawn belong to it.
  BlockCx& cx;
  ShelfWidgets& widgets;
  const ModuleSpec& spec;
  const NodeRecord& record;
  const VariadicSpec* tail;
  const std::vector<ShelfKnob>& knobs;
  std::vector<ParamEntry>& entries;  // the node's parameters as the knobs read them
  const layout::SeatPlan& plan;
  ShelfFrame frame;
  bool field_drawn = false;  // a field moved on by Tab waits for the next frame
};

// Armed and aimed at this parameter: the target alone is not enough, as it is only looked at while
// armed is set.
bool learning_midi(const Editor& e, const ParamRef& ref) { return e.midi_learn.armed && e.midi_learn.target == ref; }
bool learning_osc(const Editor& e, const ParamRef& ref) {
  return e.osc_learn && e.osc_learn->kind == OscLearnTarget::Kind::Knob && e.osc_learn->knob == ref;
}

// Picks the text by priority: a learn in progress first, then a MIDI mapping, then an OSC binding,
// and only then the plain reading with the port's description. A knob that has both a mapping and
// a binding therefore shows the mapping.
std::string knob_hover(Block& b, const ParamRef& ref, std::string_view p, const KnobSpec& k, const layout::Seat& seat,
                       uint8_t mode, float value) {
  Editor& editor = b.cx.editor;
  if (learning_midi(editor, ref)) return fmt::format("Listening for MIDI on {}... Move a controller or press Esc", p);
  if (learning_osc(editor, ref)) return fmt::format("Binding OSC to {}... pick or type an address, or press Esc", p);
  if (const midi::CcMapping* row = editor.bindings.cut().targeting(midi::node_id_str(ref.node), ref.control.value, p))
    return fmt::format("{}: mapped to {} ({})", p, dorvek::midi::source_name(row->cc),
                       row->device ? std::string_view(*row->device) : std::string_view("any device"));
  if (const std::optional<midi::OscBinding> osc = editor.osc_knob_binding(ref))
    return fmt::format("{}: bound to OSC {}", p, osc->address);
  // The group name appears only where the seat is really shared; a knob that has a group but sits
  // alone is shown without it.
  const std::string group = k.group && seat.of > 1 ? fmt::format("{} \u00b7 ", *k.group) : std::string();
  std::string text = fmt::format("{} \u00b7 {}{} ({})", b.record.name, group, k.name, knob::reading_as(k, mode, value));
  if (const std::optional<std::string> h = hover::harmonic_line(editor, ref.node)) text = fmt::format("{} \u00b7 {}", text, *h);
  // The description comes from the input port that bears the knob's name, either a fixed port or
  // one of the tail's lanes.
  const PortDecl decl = b.spec.port_decl(b.tail, k.name, PortDir::Input);
  std::string_view about;
  if (decl.kind == PortDecl::Kind::Fixed && decl.fixed) about = decl.fixed->description;
  if (decl.kind == PortDecl::Kind::Tail && decl.tail) about = decl.tail->description;
  if (!about.empty()) text = fmt::format("{} \u2014 {}", text, about);
  return text;
}

// Builds the items from the current mapping and binding, then acts on the chosen index. Learning
// and unmapping go to the editor at once, while a reset joins the frame's parameter writes.
void menu(Block& b, const knob::Response& r, const ParamRef& ref, std::string_view p, const KnobSpec& k,
          float shown) {
  if (!b.widgets.knob_menu_wanted(r)) return;
  Editor& editor = b.cx.editor;
  std::optional<std::string> mapped, address;
  std::optional<midi::OscBinding> bound;
  if (const midi::CcMapping* row = editor.bindings.cut().targeting(midi::node_id_str(ref.node), ref.control.value, p))
    mapped = fmt::format("Mapped: {} ({})", dorvek::midi::source_name(row->cc),
                         row->device ? std::string_view(*row->device) : std::string_view("any device"));
  // The whole binding is kept, not just its address, because unbinding below needs its target as
  // well.
  if ((bound = editor.osc_knob_binding(ref))) address = bound->address;
  const std::vector<MenuItem> items = menu_items(mapped, address);
  const std::optional<size_t> chosen = b.widgets.knob_menu(r, items);
  // The index refers to the list built just above in this same call, so adding or reordering items
  // cannot put the wrong act behind a choice.
  if (!chosen || *chosen >= items.size()) return;
  switch (items[*chosen].act) {
    case MenuAct::Learn: editor.start_midi_learn(ref); break;
    case MenuAct::Bind: editor.start_osc_learn(OscLearnTarget::of_knob(ref)); break;
    case MenuAct::Unmap: editor.unmap_midi(ref); break;
    case MenuAct::Unbind:
      if (bound) editor.unbind_osc(bound->address, bound->target());
      break;
    case MenuAct::Reset:
      // A knob already at its default writes nothing, so the reset leaves no empty edit. The
      // comparison uses the shown value, which may come from a gesture not yet in the record.
      if (k.default_value != shown || std::isnan(k.default_value) || std::isnan(shown))
        b.frame.param_sets.emplace_back(ref.control, k.default_value);
      break;
    case MenuAct::None: break;
  }
}

// Where the knob's modulation handles sit, claimed as ±5 squares.
std::vector<knob::Response> claim_handles(Block& b, const PRect& seat, bool grouped, const KnobSpec& k,
                                          std::span<const knob::ModIn> mods, float value) {
  std::vector<knob::Response> out;
  if (mods.empty()) return out;
  std::vector<Pt> at;
  if (grouped) {
    // A grouped knob lines its handles up along the top of its cell, 5 units apart: with the
    // seat's x0 at 100, three handles centre on 109, 114 and 119.
    for (size_t i = 0; i < mods.size(); ++i) at.push_back({seat.x0 + 9.0f + 5.0f * static_cast<float>(i), seat.y0 + 4.5f});
  } else {
    at = knob::row_handles(seat, k, mods, value);
    // Never more handles than cables, because rings() uses a handle's index to look up its cable
    // in mods.
    at.resize(std::min(at.size(), mods.size()));
  }
  knob::Area& area = b.widgets.knobs();
  for (const Pt c : at) out.push_back(area.claim({c.x - kRingHalf, c.y - kRingHalf, c.x + kRingHalf, c.y + kRingHalf}));
  return out;
}

// The handles' rings, hover texts, drags and double-clicks.
void rings(Block& b, std::span<const knob::Response> handles, std::span<const knob::ModIn> mods, std::string_view p,
           ControlId control) {
  BlockCx& cx = b.cx;
  Editor& editor = cx.editor;
  // The inverse of the layer's scale, handed to the drag with the pointer's movement: at scale 2
  // it is 0.5. A zero scale counts as 1.
  const float scale = cx.painter.transform().scale != 0.0f ? 1.0f / cx.painter.transform().scale : 1.0f;
  for (size_t i = 0; i < handles.size(); ++i) {
    const knob::ModIn& in = mods[i];
    const knob::Response& h = handles[i];
    const Pt c = h.rect.centre();
    // The ring also stays on while this cable's depth is being typed, so the user sees which
    // handle the field belongs to.
    const bool typed = cx.field && cx.field->target == field::Target{field::Target::ModDepth{control, in.cable}};
    const bool busy = h.hovered || h.dragged;
    if (busy || typed) cx.painter.circle_stroked(c, kRingRadius, paint::Stroke{1.5f, kRing});
    // Overwrites any hover text already set, unlike the knob's own text, which only fills an empty
    // slot. The handle lies on the knob, so its text is the more exact one.
    if (busy)
      editor.hover_text = fmt::format("{} \u2192 {} \u00b7 depth {} \u2014 drag to dial, 2\u00d7click to type",
                                      hover::source_name(editor, in.cable.from), p, percent(in.depth));
    // The starting frame counts as held too, whether or not dragged is set by then.
    modulation::HandleDrag drag{h.dragged || h.drag_started, h.drag_started, b.widgets.pointer_dy(), scale};
    // The drag step runs for each handle, but only the first result in a frame is kept, so one
    // frame collects at most one cable drag.
    if (const auto d = modulation::depth_drag_frame(editor.edge_drag, drag, in.cable, in.depth))
      if (!cx.collected.cable_drag) cx.collected.cable_drag = *d;
    if (h.drag_stopped) cx.collected.cable_released = true;
    if (h.double_clicked) cx.field = depth_entry(cx.facts.node, control, in);
  }
}

// The typed value or depth of the knob in this seat.
void typing(Block& b, const PRect& seat, bool grouped, const ParamRef& ref, std::string_view p, const Described& d,
            std::span<const knob::ModIn> mods, size_t param_index) {
  BlockCx& cx = b.cx;
  // field_drawn stops a second field in the same frame. After Tab, cx.field may already point at a
  // seat that has yet to be walked, and that seat would otherwise draw it with the same key press
  // still current.
  if (!cx.field || cx.field->node != ref.node || b.field_drawn) return;
  const auto* as_knob = std::get_if<field::Target::Knob>(&cx.field->target.what);
  const auto* as_depth = std::get_if<field::Target::ModDepth>(&cx.field->target.what);
  const ControlId target = as_knob ? as_knob->control : as_depth ? as_depth->control : ControlId{};
  // A target that is neither a knob nor a depth, such as a node name, belongs to other code and is
  // left alone.
  if ((!as_knob && !as_depth) || target != ref.control) return;
  PRect at;
  uint8_t mode = 2;
  if (grouped) {
    const float x = (seat.x0 + seat.x1) * 0.5f;
    // A cell is too small for the field, so a box of 46 by 13 is centred on its top edge and
    // pushed back inside the plate where it would stick out.
    at = kept_inside({x - 23.0f, seat.y0 - 6.5f, x + 23.0f, seat.y0 + 6.5f}, cx.plate.r);
    mode = 1;
  } else {
    // In a row the field starts 31 units in, leaving the left part of the seat with the knob in
    // view.
    at = {seat.x0 + 31.0f, seat.y0, seat.x1, seat.y1};
  }
  const field::FieldOutcome outcome = b.widgets.field(at, mode, *cx.field);
  b.field_drawn = true;
  if (outcome == field::FieldOutcome::Editing) return;
  if (outcome == field::FieldOutcome::Cancel) {
    cx.field.reset();
    return;
  }
  const bool tab = outcome == field::FieldOutcome::CommitTab;
  Editor& editor = cx.editor;
  if (as_knob) {
    auto done = field::commit_knob(*cx.field, d.knob, d.synced, editor.tempo);
    // A failed commit warns and leaves the field open with its text, so the user can correct it.
    if (!done) {
      editor.emit(EditorEvent{EditorEvent::StatusWarning{done.error()}});
      return;
    }
    // Typing a unit also changes how the knob reads from then on: Hz stores 0, seconds 1, any
    // other quantity 2. Without a typed quantity the earlier mode stays.
    if (done->typed) {
      using QK = units::Quantity::Kind;
      editor.reading_modes[ref] = *done->typed == QK::Hz ? uint8_t{0} : *done->typed == QK::Seconds ? uint8_t{1} : uint8_t{2};
    }
    // One commit can yield several writes, so all of them are passed on in the order given.
    for (const auto& w : done->writes) b.frame.param_sets.push_back(w);
    // next_knob_edit may return nothing, and assigning that closes the field just as the reset
    // does.
    if (tab) cx.field = next_knob_edit(editor, ref.node, b.record, b.knobs, param_index, b.plan.seats);
    else cx.field.reset();
    return;
  }
  // Copied, because as_depth points into cx.field, which is reset or replaced below.
  const Edge cable = as_depth->cable;
  auto depth = field::commit(*cx.field, field::FieldSpec{fmt::format("{} depth", p), std::nullopt, Unit::Percent},
                             editor.tempo);
  if (!depth) {
    editor.emit(EditorEvent{EditorEvent::StatusWarning{depth.error()}});
    return;
  }
  // Depths belong to cables, not parameters, so they leave through cx.collected and not through
  // the frame's param_sets.
  cx.collected.typed_amounts.emplace_back(cable, *depth);
  if (!tab) {
    cx.field.reset();
    return;
  }
  size_t i = 0;
  while (i < mods.size() && mods[i].cable != cable) ++i;
  if (mods.empty()) cx.field.reset();
  else cx.field = depth_entry(ref.node, ref.control, mods[(i + 1) % mods.size()]);
}

// Runs one seat from value to typed field. A seat whose control has no parameter on the node, or
// no description, draws nothing and leaves no socket.
void seat_ui(Block& b, const layout::Seat& seat) {
  BlockCx& cx = b.cx;
  Editor& editor = cx.editor;
  const Document& doc = editor.builder.doc();
  const ParamValue* param = param_of(b.record, seat.control);
  if (!param) return;
  const std::optional<KnobSpec> base = description(b.spec, b.tail, b.knobs, seat.control);
  if (!base) return;
  // The description with its sync switch applied. Everything below uses this k, so the drawn
  // range, the reading and the typed value agree.
  const Described d = as_on(*base, b.entries);
  const KnobSpec& k = d.knob;
  const ParamRef ref{cx.facts.node, seat.control};
  const size_t param_index = static_cast<size_t>(param - b.record.params.data());
  const std::string_view p = param->name;

  float value = param->value;
  // A structural change under way lives in the gesture, not the record; without this the knob
  // would jump back to the stored value on each frame.
  if (editor.shelf_gesture && editor.shelf_gesture->param == ref) value = editor.shelf_gesture->value;
  const uint8_t mode = mode_of(editor, ref);

  // Null when no input port carries this control. Such a knob can still be turned and typed, but
  // has no modulation handles and no socket.
  const ShelfKnob* carried = find(b.knobs, seat.control);
  std::vector<knob::ModIn> mods;
  if (carried) {
    // The cables into the knob's input, in the document's order (indexed by `shelf_ui`).
    for (const uint32_t i : cx.tables.cables.at(carried->port)) {
      const Edge& e = cx.tables.cables.edges[i];
      if (e.to == carried->port) mods.push_back(modulation::mod_in(editor, e, editor.live));
    }
  }

  const PRect rect = seat_rect(cx.plate.shelf, seat);
  const bool grouped = seat.of > 1;
  knob::KnobLook look;
  look.mode = mode;
  look.bar = editor.beats_per_bar;
  // While something is being typed here the knob's caption changes: for a depth it names the
  // cable's source in the cable's colour, for the value itself it is blank, leaving room for the
  // field.
  if (cx.field && cx.field->node == ref.node) {
    if (const auto* t = std::get_if<field::Target::ModDepth>(&cx.field->target.what); t && t->control == ref.control) {
      for (const knob::ModIn& in : mods)
        if (in.cable == t->cable) look.label = knob::Caption{hover::source_name(editor, in.cable.from), in.colour};
    } else if (const auto* v = std::get_if<field::Target::Knob>(&cx.field->target.what); v && v->control == ref.control) {
      look.label = knob::Caption{std::string(), kDim};
    }
  }
  knob::Area& area = b.widgets.knobs();
  // The handles sit on the knob: claimed first, they take a press before the knob beneath does.
  const std::vector<knob::Response> handles = claim_handles(b, rect, grouped, k, mods, value);
  // The knob call below changes value in place, so the old one is kept to tell a real change from
  // a touch.
  const float before = value;
  knob::Response r = grouped ? knob::cell(area, value, k, rect, cx.facts.colour, mods, look)
                             : knob::row(area, value, k, rect, cx.facts.colour, mods, look);

  if (r.clicked) cx.collected.select_click = area.held().shift;
  if (r.changed && value != before) {
    // With a button down, a structural parameter only updates the gesture, so a drag does not emit
    // a structural write for each step. Other parameters, and changes made with no button held,
    // are written at once.
    if (cx.view.surface.buttons_down() && editor.registry->is_structural(b.record.kind, seat.control.value))
      editor.shelf_gesture = Editor::ShelfGesture{ref, value};
    else
      b.frame.param_sets.emplace_back(seat.control, value);
  }
  const bool midi_here = learning_midi(editor, ref), osc_here = learning_osc(editor, ref);
  if (midi_here || osc_here)
    cx.painter.rect_stroked(grown(r.rect, 2.0f), 3.0f, paint::Stroke{1.5f, pulse_colour(cx.view.surface.time())});
  if (osc_here) {
    // r.rect is in the painter's layer units, so both corners go through the transform before the
    // editor keeps them as the anchor.
    const paint::Transform& t = cx.painter.transform();
    const Pt a = t.apply({r.rect.x0, r.rect.y0}), z = t.apply({r.rect.x1, r.rect.y1});
    editor.osc_pick_anchor = Rect{a.x, a.y, z.x, z.y};
  }
  if (editor.just_mapped && editor.just_mapped->knob == ref && editor.just_mapped->phase != 2) {
    const double now = cx.view.surface.time();
    // Phase 0 is waiting, 1 flashing, 2 finished. The clock starts when the knob is first drawn,
    // not when the mapping was made, so the flash plays in full even if the knob came into view
    // later.
    if (editor.just_mapped->phase == 0) editor.just_mapped->start = now, editor.just_mapped->phase = 1;
    if (const std::optional<Color32> c = flash_colour(now - editor.just_mapped->start)) {
      cx.painter.rect_stroked(grown(r.rect, 3.0f), 4.0f, paint::Stroke{2.0f, *c});
      // Asks for another frame while the flash lasts, as nothing else here would keep the fade
      // moving.
      if (editor.repaint) editor.repaint->notify();
    } else {
      editor.just_mapped->phase = 2;
    }
  }
  if (r.hovered && !editor.hover_text) editor.hover_text = knob_hover(b, ref, p, k, seat, mode, value);
  menu(b, r, ref, p, k, value);
  rings(b, handles, mods, p, seat.control);

  if (carried) {
    // Tells the caller where a cable should meet this knob. Only seats that are drawn get here, so
    // folded knobs leave no entry in knob_sockets.
    KnobSocket s;
    s.port = carried->port;
    s.name = carried->port_name;
    s.knob = carried->knob;
    s.width = rect.width();
    const float centre = (rect.y0 + rect.y1) * 0.5f;
    if (grouped) {
      s.anchor = {rect.x0 + 3.0f, centre};
      s.left = rect.x0 + 3.0f;
      s.kind = 2;
    } else if (!k.labels.empty()) {
      s.anchor = {rect.x0, centre};
      s.left = rect.x0 - 1.5f;
      s.kind = 2;
    } else {
      // A plain row anchors below the centre of its dial side: with the seat's x0 at 0 and its
      // centre at y 20, the anchor is (8, 27.6).
      s.anchor = {rect.x0 + 8.0f, centre + 7.6f};
      s.left = rect.x0 - 1.5f;
      s.kind = 1;
    }
    b.frame.knob_sockets.push_back(s);
  }

  if (r.double_clicked && k.labels.empty()) {
    bool on_plug = false;
    // The pointer is in screen units and the face square in layer units, hence the conversion. In
    // a single row a double-click on that square opens no field; elsewhere on the row, or on a
    // grouped cell, it does. Knobs with labels are not typed at all.
    if (!grouped && r.pointer) on_plug = inside(knob::face_square(rect), to_layer(cx.painter, *r.pointer));
    if (!on_plug) {
      field::OpenEntry e;
      e.text = knob::reading_as(k, mode, value);
      e.target = field::Target{field::Target::Knob{seat.control}};
      e.node = ref.node;
      e.focus_request = true;
      cx.field = std::move(e);
    }
  }
  // Last, so that a field opened by a double-click above, on the knob or on a handle, is drawn in
  // this same frame.
  typing(b, rect, grouped, ref, p, d, mods, param_index);
}

// A fold takes one full-width row that shows its name and its members' readings. Members without a
// knob in the table or a parameter on the node are skipped.
void fold_ui(Block& b, const layout::FoldRow& fold) {
  BlockCx& cx = b.cx;
  Editor& editor = cx.editor;
  const PRect& shelf = cx.plate.shelf;
  const PRect row{shelf.x0, shelf.y0 + kRow * static_cast<float>(fold.row), shelf.x1,
                  shelf.y0 + kRow * static_cast<float>(fold.row + 1)};
  knob::Area& area = b.widgets.knobs();
  const knob::Response r = area.claim(row);
  if (r.hovered) cx.painter.rect_filled(row, 0.0f, paint::theme::kHovered);
  const float centre = (row.y0 + row.y1) * 0.5f;
  paint::theme::caret(cx.painter, fold.open ? 1 : 3, kDim, {shelf.x0 + 8.0f, centre});
  std::vector<std::string> items{std::string(fold.name)};
  for (const layout::Member& m : fold.members) {
    const ShelfKnob* k = find(b.knobs, m.control);
    const ParamValue* param = param_of(b.record, m.control);
    if (!k || !param) continue;
    const Described d = as_on(*k->knob, b.entries);
    items.push_back(knob::reading_as(d.knob, mode_of(editor, {cx.facts.node, m.control}), param->value));
  }
  const paint::FontChoice font = paint::medium(10.0f);
  // The text starts 15 units in, right of the caret, and keeps at least 12 units of width on a
  // very narrow shelf.
  const float width = std::max(shelf.x1 - (shelf.x0 + 15.0f), 12.0f);
  const std::string line = knob::fold_line(cx.painter, false, items, width, font, &area.text_sizes());
  const std::string shown = knob::elided(cx.painter, line, font, width, &area.text_sizes());
  cx.painter.text({shelf.x0 + 15.0f, centre}, paint::kLeftCentre, font, shown, knob::kReadingText);
  if (r.hovered && !editor.hover_text) {
    // The hover text joins all the items, so it also shows the ones the row had to shorten or
    // leave out.
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) joined += (i ? " \u00b7 " : "") + items[i];
    editor.hover_text = fmt::format("{} \u00b7 {} \u2014 {}", b.record.name, joined,
                                    fold.open ? "click to fold" : "click to open");
  }
  if (r.clicked) {
    cx.collected.select_click = area.held().shift;
    editor.set_fold_open(cx.facts.node, fold.name, !fold.open);
  }
}

}  // namespace

// Each half shows either one button to connect or the current state with ways to remove and
// replace it. With no mapping but an OSC address, the list is Learn, the address, Unbind, Re-bind,
// a separator and Reset: six items. Text and separator rows carry MenuAct::None, so choosing one
// does nothing.
std::vector<MenuItem> menu_items(const std::optional<std::string>& mapped, const std::optional<std::string>& osc) {
  using K = MenuItem::Kind;
  std::vector<MenuItem> items;
  if (!mapped) {
    items.push_back({K::Button, "MIDI Learn...", {}, MenuAct::Learn});
  } else {
    items.push_back({K::Text, *mapped, {}, MenuAct::None});
    items.push_back({K::Button, "Unmap MIDI", {}, MenuAct::Unmap});
    items.push_back({K::Button, "Re-map (MIDI Learn)...", {}, MenuAct::Learn});
  }
  if (!osc) {
    items.push_back({K::Button, "Bind OSC...", kBindTip, MenuAct::Bind});
  } else {
    items.push_back({K::Text, fmt::format("OSC: {}", *osc), {}, MenuAct::None});
    items.push_back({K::Button, "Unbind OSC", {}, MenuAct::Unbind});
    items.push_back({K::Button, "Re-bind OSC...", {}, MenuAct::Bind});
  }
  items.push_back({K::Separator, {}, {}, MenuAct::None});
  items.push_back({K::Button, "Reset to default", {}, MenuAct::Reset});
  return items;
}

// Walks the node's ports, not the spec, so only lanes this node really has get a knob. Entries
// keep a pointer to the KnobSpec and not a copy.
std::vector<ShelfKnob> knob_table(const ModuleSpec& spec, const VariadicSpec* tail, const NodeRecord& node) {
  std::vector<ShelfKnob> out;
  for (const PortEntry& e : node.ports.entries) {
    if (e.dir != PortDir::Input) continue;
    const PortDecl decl = spec.port_decl(tail, e.name, PortDir::Input);
    const KnobSpec* k = nullptr;
    if (decl.kind == PortDecl::Kind::Fixed && decl.fixed && decl.fixed->knob) k = &*decl.fixed->knob;
    if (decl.kind == PortDecl::Kind::Tail && decl.tail && decl.tail->lane_knob_template)
      if (const std::optional<size_t> i = decl.tail->tail_index(e.name)) k = decl.tail->lane_knob(*i);
    // The first port to carry a control keeps it; a later port with the same control adds no
    // second knob.
    if (!k || find(out, ControlId{k->control})) continue;
    out.push_back({ControlId{k->control}, e.id, e.name, k});
  }
  return out;
}

// The factor swings between 0.6 and 1.0 about once a second. Red and green follow it, from 153 and
// 108 up to 255 and 180, while blue stays at 50.
Color32 pulse_colour(double seconds) {
  const double a = (std::sin(6.0 * seconds) * 0.5 + 0.5) * 0.4 + 0.6;
  const auto ch = [&](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v * a), 0L, 255L)); };
  return Color32::stored(ch(255.0), ch(180.0), 50, 255);
}

// Full strength for the first second, then a linear fade over 1.4 seconds; nothing from 2.4 on,
// which is how seat_ui knows to stop. At 1.35 seconds the factor is 0.75 and the channels are 47,
// 152, 135 and 191, alpha dimming with the rest.
std::optional<Color32> flash_colour(double elapsed) {
  if (elapsed >= 2.4) return std::nullopt;
  const double f = 1.0 - std::clamp((elapsed - 1.0) / 1.4, 0.0, 1.0);
  const auto ch = [&](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v * f), 0L, 255L)); };
  return Color32::stored(ch(63.0), ch(203.0), ch(180.0), ch(255.0));
}

// Steps through the record's parameter order, not the seats' order on screen, and wraps: with four
// parameters, index 3 leads to 0. A next parameter without a knob ends the typing; it is not
// skipped in favour of the one after.
std::optional<field::OpenEntry> next_knob_edit(const Editor& editor, NodeId node, const NodeRecord& record,
                                               std::span<const ShelfKnob> knobs, size_t current,
                                               std::span<const layout::Seat> seated) {
  if (record.params.empty()) return std::nullopt;
  const ParamValue& next = record.params[(current + 1) % record.params.size()];
  const ShelfKnob* k = find(knobs, next.control);
  if (!k) return std::nullopt;
  // A knob folded away has no seat to draw its field: typing ends there too.
  if (std::none_of(seated.begin(), seated.end(), [&](const layout::Seat& s) { return s.control == next.control; }))
    return std::nullopt;
  // The whole list is needed even for one knob, because its range may hang on a sync switch held
  // in another parameter.
  std::vector<ParamEntry> entries;
  entries.reserve(record.params.size());
  for (const ParamValue& p : record.params) entries.push_back({p.name, p.value, p.control.value});
  const Described d = as_on(*k->knob, entries);
  field::OpenEntry e;
  e.text = knob::reading_as(d.knob, mode_of(editor, {node, next.control}), next.value);
  e.target = field::Target{field::Target::Knob{next.control}};
  e.node = node;
  e.focus_request = true;
  return e;
}

// Entry point for a block's shelf. Without a spec or record, or when the plate fills the block,
// there are no knobs: a shell then gets its own face if one was supplied, and anything else an
// empty frame.
ShelfFrame shelf_ui(BlockCx& cx, ShelfWidgets& widgets, const ShelfSeams& seams) {
  const Facts& facts = cx.facts;
  if (!facts.spec || !facts.record || cx.plate.fills_block) {
    if (facts.is_shell && seams.shell_face) return seams.shell_face(cx);
    return {};
  }
  // The seat plan and the knobs, measured once for each edition of the block's facts.
  KeptLayout measured;
  KeptLayout* kept = cx.tables.layout_for(facts);
  // With no kept slot the layout is measured into the local, which lives to the end of this call,
  // as the Block refers to it.
  if (!kept) kept = &measured;
  if (!kept->seated) {
    layout::SeatContent content = layout::content_of(*cx.editor.registry, *facts.record);
    content.open_folds = facts.folds;
    kept->plan = layout::plan(*facts.spec, content);
    kept->tail = content.variadic;
    kept->knobs = knob_table(*facts.spec, kept->tail, *facts.record);
    kept->seated = true;
  }
  Block b{cx, widgets, *facts.spec, *facts.record, kept->tail, kept->knobs, cx.tables.params, kept->plan, {}, false};
  // Must come before the seats, which look up their cables by index in this table.
  cx.tables.cables.refresh(cx.editor.builder.doc());
  // Refilled each frame even when the layout is kept, since values change without a new plan. The
  // vector belongs to the tables and is reused.
  b.entries.clear();
  for (const ParamValue& p : b.record.params) b.entries.push_back({p.name, p.value, p.control.value});
  // Covers every knob in the table, folded ones included, whereas knob_sockets holds only those
  // with a seat.
  for (const ShelfKnob& k : b.knobs)
    b.frame.mod_sockets.push_back({k.knob, k.port, k.knob->modulation == Modulation::Modulatable});
  for (const layout::Seat& seat : b.plan.seats) seat_ui(b, seat);
  for (const layout::FoldRow& fold : b.plan.folds) fold_ui(b, fold);
  // frame is a member of a local, which a plain return would copy, so it is moved explicitly.
  return std::move(b.frame);
}

}  // namespace vesk::editor::canvas::block::shelf
