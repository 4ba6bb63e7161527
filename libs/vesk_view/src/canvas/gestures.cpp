// The canvas's own gestures: cable drags ending, cables hovered and disconnected, the band, the
// pan, the insert menu, Escape and Tab, rows dropped from the module search, the click selection.

#include "vesk_view/canvas/gestures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/canvas/selection.hpp"

namespace vesk::editor::canvas {

namespace gestures_impl {

// Side of a grid cell in canvas units, before the camera is applied: cell 3 starts 108 units from
// the canvas rect's corner.
constexpr float kCell = 36.0f;
const paint::Color32 kLight = paint::Color32::rgb(0xe8ecef);

// Edges count as inside on all four sides. A NaN coordinate fails the comparisons, so it lies in
// no rect.
bool within(const Rect& r, Pt p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// A negative amount shrinks the rect: by -0.5, a span of 10 to 50 becomes 10.5 to 49.5.
paint::Rect grown(const Rect& r, float by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

float ring_width(float zoom) { return std::max(2.0f * zoom, 0.75f); }

float corner(float zoom) { return std::clamp(std::round(4.0f * zoom), 0.0f, 255.0f); }

// Null unless a cable drag occupies the pointer slot. The result points into editor.pointer, so it
// dangles once that is reset or reassigned.
const CableDrag* cable_drag(const Editor& editor) { return std::any_cast<CableDrag>(&editor.pointer); }

Banding* banding(Editor& editor) { return std::any_cast<Banding>(&editor.pointer); }

// Ends MIDI and OSC learn.
void end_learns(Editor& editor) {
  // The event goes out only when a learn was armed, so the primary clicks that also come through
  // here don't repeat it.
  if (editor.midi_learn.armed) {
    editor.midi_learn.armed = false;
    editor.emit(EditorEvent::MidiLearnDisarm{});
  }
  editor.clear_osc_learn();
}

// Clears the pointer slot only if a band holds it; another gesture in progress there is left
// alone.
void end_band(Editor& editor) {
  editor.band.reset();
  editor.band_cancelled = false;
  if (banding(editor)) editor.pointer.reset();
}

}  // namespace gestures_impl

using namespace gestures_impl;

// Tries targets from most to least specific: a socket, then a phantom anchor, then the block under
// the pointer. The first two give a ring to draw, a block gives an outline.
LandingFound find_landing(const Document& document, const Gathered& gathered, std::span<const NodeId> blocks,
                          const CableDrag& drag, Pt pointer) {
  // A cable joins an output to an input, so the end being sought has the opposite direction to the
  // fixed one.
  const bool want_output = !drag.from_output;
  const std::optional<NodeId> fixed_block = document.port_owner(drag.fixed);
  const Pos at{pointer.x, pointer.y};
  LandingFound found;
  if (const std::optional<PortId> socket = place::nearest_socket(document, gathered.sockets, want_output, fixed_block, at)) {
    const auto where = gathered.sockets.find(*socket);
    DORVEK_ASSERT(where != gathered.sockets.end(), "a socket found is a drawn socket");
    found.landing = Landing::socket(*socket);
    found.ring = Pt{where->second.at.x, where->second.at.y};
    return found;
  }
  if (const auto anchor = place::nearest_phantom(gathered.anchors, want_output, fixed_block, at)) {
    found.landing = Landing::grow(anchor->node);
    found.ring = Pt{anchor->at.x, anchor->at.y};
    return found;
  }
  // The first block in span order that contains the pointer settles the result, even when it takes
  // no cable; blocks overlapped by it are not tried. The cable's own block is passed over instead,
  // so one behind it can still be found.
  for (const NodeId node : blocks) {
    if (fixed_block && node == *fixed_block) continue;
    const auto rect = gathered.block_rects.find(node);
    if (rect == gathered.block_rects.end() || !within(rect->second, pointer)) continue;
    // Here the pointer was not near enough to a phantom for the search above, but anywhere on a
    // block that has one facing the wanted way will do.
    const bool grows = std::any_of(gathered.anchors.begin(), gathered.anchors.end(), [&](const place::Phantom& p) {
      return p.node == node && p.output == want_output;
    });
    const bool shell = std::any_of(gathered.shells.begin(), gathered.shells.end(),
                                   [&](const auto& s) { return s.first == node; });
    // Growing a port wins over entering the subgrid when a block offers both.
    if (grows) found.landing = Landing::grow(node);
    else if (shell) found.landing = Landing::subgrid(node);
    else return found;
    found.outline = rect->second;
    return found;
  }
  return found;
}

// Returns the first hit in document order, not the nearest cable. Nothing is hit while a block is
// dragged or when an obstacle covers the point.
std::optional<Edge> cable_at(const Editor& editor, const Gathered& gathered, std::span<const Rect> obstacles,
                             Pt point) {
  if (editor.dragged_block) return std::nullopt;
  for (const Rect& r : obstacles)
    if (within(r, point)) return std::nullopt;
  const CableDrag* drag = cable_drag(editor);
  for (const Edge& cable : editor.builder.doc().edges) {
    // The cable whose end is in hand is still in the document; without this skip it could be
    // reported as hovered during its own drag.
    if (drag && drag->moving && *drag->moving == cable) continue;
    // With wires hidden, cables into mod sockets can't be hovered, selected or disconnected.
    if (!editor.show_wires && gathered.mod_sockets.contains(cable.to)) continue;
    if (on_cable(gathered.sockets, gathered.routes, cable, point).hit) return cable;
  }
  return std::nullopt;
}

// The amount is shown as a whole percentage, so 0.256 reads 26%.
std::string cable_line(const Document& document, const Gathered& gathered, const Edge& cable,
                       std::string_view reading) {
  return fmt::format("{} \u2192 {} \u00b7 {} {} \u00b7 {} \u2014 click to select, 2\u00d7click to disconnect",
                     endpoint_name(document, cable.from), endpoint_name(document, cable.to),
                     gathered.mod_sockets.contains(cable.to) ? "depth" : "gain",
                     fmt::format("{:.0f}%", document.edge_amount(cable) * 100.0f), reading);
}

// None matches whatever keys are held; it does not require them to be up.
bool modifier_held(shell::Modifier modifier, const Mods& held) {
  switch (modifier) {
    case shell::Modifier::None: return true;
    case shell::Modifier::Shift: return held.shift;
    case shell::Modifier::Alt: return held.alt;
    case shell::Modifier::Cmd: return held.command || held.mac_cmd;
    case shell::Modifier::Ctrl: return held.ctrl;
  }
  return false;
}

void paint_band(paint::Painter& painter, const Rect& band) {
  const paint::Rect r{band.x0, band.y0, band.x1, band.y1};
  painter.rect_filled(r, 2.0f, paint::Color32::from_straight(16, 17, 17, 18));
  painter.rect_stroked(grown(band, -0.5f), 2.0f, paint::Stroke{1.0f, paint::Color32::from_straight(162, 165, 167, 179)});
}

// Returns true when a drop or a disconnect changed the document. The drag is settled first, so on
// the release frame the hover pass no longer sees a drag and skips no cable.
bool cable_gestures(Editor& editor, FrameView& view, GestureSurface& surface, const GestureSeams& seams) {
  bool edited = false;
  const NodeId scope = editor.current_scope();
  std::optional<Pt> pointer;
  if (view.input.pointer) pointer = Pt{view.input.pointer->first, view.input.pointer->second};

  // 1. The cable drag.
  if (const CableDrag* held = cable_drag(editor)) {
    // Copied because editor.pointer is reset below, which destroys the drag that held points to,
    // while release_cable still needs it.
    const CableDrag drag = *held;
    const bool released = surface.released();
    const auto fixed = view.gathered.sockets.find(drag.fixed);
    if (pointer && fixed != view.gathered.sockets.end()) {
      paint::Painter& painter = view.surface.painter();
      cables::draw_drag_preview(painter, Pt{fixed->second.at.x, fixed->second.at.y}, drag.from_output, *pointer,
                                editor.zoom);
      const LandingFound found = find_landing(editor.builder.doc(), view.gathered, view.blocks, drag, *pointer);
      const paint::Stroke stroke{ring_width(editor.zoom), kLight};
      if (found.ring) painter.circle_stroked(*found.ring, 8.0f * editor.zoom, stroke);
      if (found.outline)
        painter.rect_stroked(grown(*found.outline, stroke.width * 0.5f), corner(editor.zoom), stroke);
      if (released) {
        editor.pointer.reset();
        // A new cable dropped on nothing leaves the document as it was; only a moved one is handed
        // on, since it already exists there.
        if (found.landing.kind == Landing::Kind::Nowhere) {
          if (drag.moving) edited = release_cable(editor, scope, drag, found.landing);
        } else {
          std::optional<std::string> refused;
          if (found.landing.kind == Landing::Kind::Socket) {
            // Refusals are keyed by input port: the landing socket when the drag began at an
            // output, otherwise the fixed end.
            const PortId input = drag.from_output ? found.landing.port : drag.fixed;
            if (const auto r = view.gathered.refusals.find(input); r != view.gathered.refusals.end()) refused = r->second;
          }
          // A refused drop only reports its reason. The drag has already ended, and a cable being
          // moved stays where it was.
          if (refused) editor.emit(EditorEvent::Status{*refused});
          else edited = release_cable(editor, scope, drag, found.landing);
        }
      }
    } else if (released) {
      // Without a pointer position or a drawn fixed socket there is nothing to land on, so release
      // just drops the drag.
      editor.pointer.reset();
    }
  }

  // 2. The hovered cable, or the held one standing in.
  editor.hovered_cable = pointer ? cable_at(editor, view.gathered, view.obstacles, *pointer) : std::nullopt;
  std::optional<Edge> shown = editor.hovered_cable;
  std::optional<Pt> anchor = pointer;
  if (!shown && editor.held_cable) {
    shown = editor.held_cable;
    const auto a = view.gathered.sockets.find(shown->from), b = view.gathered.sockets.find(shown->to);
    // The pointer is not on a held cable, so its window sits midway between the sockets: (100, 40)
    // and (300, 80) give (200, 60). If either socket is not drawn there is no anchor and no
    // window, though the probe and hover text are still set.
    anchor.reset();
    if (a != view.gathered.sockets.end() && b != view.gathered.sockets.end())
      anchor = Pt{(a->second.at.x + b->second.at.x) * 0.5f, (a->second.at.y + b->second.at.y) * 0.5f};
  }
  // The probe follows the cable shown: its output feeds the trace while the pointer stays.
  if (shown) editor.probe.hovered = shown->from;
  else editor.probe.hovered.reset();
  // Text set earlier by something else takes precedence.
  if (shown && !editor.hover_text) {
    const std::string reading = seams.probe_reading ? seams.probe_reading(editor, view, *shown) : std::string{};
    editor.hover_text = cable_line(editor.builder.doc(), view.gathered, *shown, reading);
  }
  // 3. Its probe window.
  if (shown && anchor && seams.probe_window)
    seams.probe_window(editor, view, surface.foreground("vesk-cable-probe"), *shown, *anchor);

  // 4. A double-click disconnects the cable under the pointer.
  if (editor.hovered_cable && surface.double_clicked()) {
    const Edge cable = *editor.hovered_cable;
    if (editor.builder.apply_in(scope, cmd::Disconnect{cable.from, cable.to})) {
      edited = true;
      editor.hovered_cable.reset();
    }
  }
  return edited;
}

// A primary click is not acted on here but left in clicked_at for click_selection to take.
bool canvas_gestures(Editor& editor, FrameView& view, GestureSurface& surface, const GestureSeams& seams,
                     std::optional<Pt>& clicked_at) {
  bool edited = false;
  const Camera camera = camera_of(editor);
  const Background bg = surface.background(view.canvas_rect);
  std::optional<Pt> pointer;
  if (view.input.pointer) pointer = Pt{view.input.pointer->first, view.input.pointer->second};
  const Pos origin{view.canvas_rect.x0, view.canvas_rect.y0};

  // 2. The band.
  if (bg.pressed && pointer && !editor.pointer.has_value() && modifier_held(editor.input.select_modifier, view.input.held)) {
    begin_band(editor, view.input.held.shift);
    // The start is kept in canvas coordinates and converted back to screen each frame, so it stays
    // on the same canvas spot if the camera moves mid-band.
    editor.pointer = Banding{to_canvas(camera, *pointer)};
  }
  if (Banding* band = banding(editor); band && editor.band) {
    // A cancelled band is no longer driven or painted, but it keeps its place until release, which
    // also keeps the same drag from turning into a pan.
    if (!editor.band_cancelled && pointer) {
      const Pt at = to_canvas(camera, *pointer);
      drive_band(editor, band->start, at, origin);
      const Pt a = to_screen(camera, band->start);
      // Sorted so the band may be dragged in any direction: from (200, 150) to (120, 180) gives x
      // 120 to 200, y 150 to 180.
      const Rect r{std::min(a.x, pointer->x), std::min(a.y, pointer->y), std::max(a.x, pointer->x),
                   std::max(a.y, pointer->y)};
      paint_band(surface.foreground("band"), r);
      surface.cursor(Cursor::Crosshair);
    }
    if (surface.released()) end_band(editor);
  } else if (bg.dragging && !editor.band && modifier_held(editor.input.pan_modifier, view.input.held)) {
    // 3. Panning.
    editor.pan.first += bg.delta.x;
    editor.pan.second += bg.delta.y;
    surface.cursor(Cursor::Grabbing);
  }

  // 4. The secondary click and the insert menu.
  bool open = false;
  if (bg.secondary_clicked && pointer) {
    // Stored on the editor because the menu is called every frame with this cell, while open is
    // true only on the frame of the click.
    editor.insert_cell = cell_under(camera, view.canvas_rect, *pointer);
    editor.refresh_shelves();
    open = true;
  }
  // The menu call stands left of the ||, so an earlier edit can't short-circuit it away.
  if (seams.insert_menu) edited = seams.insert_menu(editor, view, editor.insert_cell, open) || edited;

  // 5. Escape ends a learn.
  if ((editor.midi_learn.armed || editor.osc_learn) && view.input.consume(Key::Escape, mods::kNone)) end_learns(editor);

  // 6. Tab opens the module search at the spawn cell.
  if (!editor.browser_open && !view.input.text_focus && view.input.consume(Key::Tab, mods::kNone)) {
    // Text focus is tested before the key is consumed, so Tab is left alone while a field has
    // focus.
    editor.insert_cell = editor.spawn_cell(view.canvas_rect, origin);
    editor.open_browser(editor.insert_cell);  // its shelf lists refreshed
  }

  // 7. The primary click.
  if (bg.clicked) {
    end_learns(editor);
    clicked_at = pointer;
    // NaN records a click with no known position: it still clears the selection but picks no
    // cable. An empty clicked_at means no click at all.
    if (!clicked_at) clicked_at = Pt{NAN, NAN};
  }
  return edited;
}

bool row_drops(Editor& editor, FrameView& view, GestureSurface& surface, const GestureSeams& seams) {
  if (!editor.browser_open || !editor.browser.carried) return false;
  if (!view.input.pointer) {
    // Losing the pointer does not end the carry; only a release does, and then nothing is added.
    if (surface.released()) editor.browser.carried.reset();
    return false;
  }
  const Pt pointer{view.input.pointer->first, view.input.pointer->second};
  const Camera camera = camera_of(editor);
  const Pos cell = cell_under(camera, view.canvas_rect, pointer);
  const std::optional<Rect> popup = seams.popup_rect ? seams.popup_rect(editor, view) : std::nullopt;
  // With no popup rect known, the whole canvas counts as outside.
  const bool outside = !popup || !within(*popup, pointer);
  if (outside) {
    const browser::GhostSize size = editor.ghost_size(*editor.browser.carried);
    const Pt corner_at = to_screen(camera, Pt{view.canvas_rect.x0 + cell.x * kCell, view.canvas_rect.y0 + cell.y * kCell});
    const Rect ghost{corner_at.x, corner_at.y, corner_at.x + size.width * camera.zoom,
                     corner_at.y + size.height * camera.zoom};
    const paint::Stroke stroke{1.5f, paint::Color32::from_straight(65, 66, 67, 71)};
    view.surface.painter().rect_stroked(grown(ghost, stroke.width * 0.5f), corner(camera.zoom), stroke);
  }
  if (!surface.released()) return false;
  // The row is let go on any release. Over the popup that cancels the drop and leaves the browser
  // open; outside, the browser closes whether or not the item was added.
  const browser::RowItem row = *std::exchange(editor.browser.carried, std::nullopt);
  if (!outside) return false;
  editor.insert_cell = cell;
  const bool added = editor.add_item(row, cell);
  editor.close_browser();
  return added;
}

void click_selection(Editor& editor, FrameView& view, std::optional<Pt>& clicked_at) {
  if (!clicked_at) return;
  // Taking the click empties the slot, so one click is handled once. Clearing the selection before
  // the lookup makes a click on bare canvas deselect.
  const Pt at = *std::exchange(clicked_at, std::nullopt);
  editor.selection.clear();
  if (std::isfinite(at.x) && std::isfinite(at.y)) editor.selection.cable = cable_at(editor, view.gathered, view.obstacles, at);
}

void add_gestures(CanvasSeams& seams, std::shared_ptr<GestureSurface> surface, GestureSeams gesture_seams) {
  struct Shared {
    std::shared_ptr<GestureSurface> surface;
    GestureSeams seams;
    std::optional<Pt> clicked_at;
  };
  // One state shared by the four callbacks and kept alive by them. They must share it because
  // canvas_gestures writes clicked_at and click_selection reads it; a click waits there until the
  // latter runs.
  auto shared = std::make_shared<Shared>(Shared{std::move(surface), std::move(gesture_seams), std::nullopt});
  seams.cable_gestures = [shared](Editor& editor, FrameView& view) {
    return cable_gestures(editor, view, *shared->surface, shared->seams);
  };
  seams.canvas_gestures = [shared](Editor& editor, FrameView& view) {
    return canvas_gestures(editor, view, *shared->surface, shared->seams, shared->clicked_at);
  };
  seams.row_drops = [shared](Editor& editor, FrameView& view) {
    return row_drops(editor, view, *shared->surface, shared->seams);
  };
  seams.click_selection = [shared](Editor& editor, FrameView& view) {
    click_selection(editor, view, shared->clicked_at);
  };
}

}  // namespace vesk::editor::canvas
