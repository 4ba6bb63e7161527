#pragma once
// The gestures the canvas frame handles outside the blocks' own areas:
//
// - cables: the end of a cable drag (its preview, the landing search with the target ringed or
//   outlined, the release through `release_cable`), the hovered cable with its hover line and
//   probe window, and the double-click that disconnects a cable;
// - the empty canvas ("canvas-bg"): the band, panning, the secondary click with the insert menu,
//   Escape ending MIDI and OSC learn, Tab opening the module search, the primary click;
// - rows dragged out of the module search popup, placed on the canvas at the cell under the
//   pointer, and the click selection after a primary click on the empty canvas.
//
// What the toolkit does (the interactive rectangle of the empty canvas, the pointer's buttons, the
// foreground painters, the pointer's shape) comes through `GestureSurface`; what other parts of the
// canvas do (the probe reading and window, the insert menu, the popup's rectangle) through
// `GestureSeams`, each of which does nothing while empty.
//
// GUI thread, inside the canvas frame, under the shared editor's mutex that the caller holds.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk_editor/shell/input.hpp"
#include "vesk_view/canvas/frame.hpp"
#include "vesk_view/canvas/landing.hpp"

namespace vesk::editor::canvas {

// What the pointer did on the empty canvas this frame.
struct Background {
  bool pressed = false;            // the primary button went down on it
  bool dragging = false;           // a drag that began on it goes on
  bool primary = false;            // that drag is the primary button's
  Pt delta;                        // the pointer's movement this frame, screen points
  bool secondary_clicked = false;  // a long touch counts
  bool clicked = false;            // the primary button, released without a drag
};

enum class Cursor : uint8_t { Arrow, Crosshair, Grabbing };

class GestureSurface {
 public:
  virtual ~GestureSurface() = default;
  // Whether any pointer button was released this frame.
  virtual bool released() = 0;
  // Whether the primary button was double-clicked this frame.
  virtual bool double_clicked() = 0;
  // The whole canvas rectangle made interactive as "canvas-bg", and what the pointer did to it.
  virtual Background background(const Rect& canvas_rect) = 0;
  // The painter of a foreground layer ("band", "vesk-cable-probe"), screen points.
  virtual paint::Painter& foreground(std::string_view layer) = 0;
  virtual void cursor(Cursor shape) = 0;
};

struct GestureSeams {
  // The probe's reading of the cable: "no path to the output", "not running", "listening…",
  // "silent", or the reading's number.
  std::function<std::string(Editor&, FrameView&, const Edge&)> probe_reading;
  // The probe window of the cable on the "vesk-cable-probe" layer, anchored at `at`.
  std::function<void(Editor&, FrameView&, paint::Painter&, const Edge&, Pt at)> probe_window;
  // The insert menu of the empty canvas at `cell` (`open`: the secondary click of this frame opens
  // it); true when it edited.
  std::function<bool(Editor&, FrameView&, Pos cell, bool open)> insert_menu;
  // Where the module search popup is drawn this frame, screen points.
  std::function<std::optional<Rect>(Editor&, FrameView&)> popup_rect;
};

// ---- The pieces, each testable alone ----

// The band being drawn, kept in the editor's pointer slot from the press to the release: where it
// started, canvas units.
struct Banding {
  Pt start;
};

// What a cable end being dragged lands on under the pointer, and what is drawn for it.
struct LandingFound {
  Landing landing;
  std::optional<Pt> ring;      // a socket or grow anchor ringed
  std::optional<Rect> outline;  // a block outlined
};

// The landing search, first match: an opposite socket within 10 of the pointer not on the fixed
// port's block; a grow anchor of another block in the wanted direction within 10; the first block
// of `blocks` (other than the fixed port's) whose rectangle holds the pointer: a shell lands as a
// subgrid unless it shows a grow anchor in the wanted direction (then grow), another block with
// such an anchor grows, any other block gives nothing.
LandingFound find_landing(const Document& document, const Gathered& gathered, std::span<const NodeId> blocks,
                          const CableDrag& drag, Pt pointer);

// The cable under `point`: none while a block is dragged or inside an obstacle; else the first
// cable of the document, skipping the one a cable drag moves and, with modulation wires hidden,
// those into knob sockets, that `on_cable` hits along the frame's routes.
std::optional<Edge> cable_at(const Editor& editor, const Gathered& gathered, std::span<const Rect> obstacles,
                             Pt point);

// The hover line of a cable: "{out} → {in} · {depth|gain} {amount} · {reading} — click to select,
// 2×click to disconnect".
std::string cable_line(const Document& document, const Gathered& gathered, const Edge& cable,
                       std::string_view reading);

// Whether the configured modifier is held ("none": always).
bool modifier_held(shell::Modifier modifier, const Mods& held);

// The band's paint: fill (16, 17, 17) alpha 18 with corner radius 2, then a stroke of 1 inside in
// (162, 165, 167) alpha 179.
void paint_band(paint::Painter& painter, const Rect& band);

// ---- The frame's steps ----

// Cable gestures; true when the document changed.
bool cable_gestures(Editor& editor, FrameView& view, GestureSurface& surface, const GestureSeams& seams);
// Empty-canvas gestures; true when the document changed. A primary click's point is kept in
// `clicked_at` for the click selection.
bool canvas_gestures(Editor& editor, FrameView& view, GestureSurface& surface, const GestureSeams& seams,
                     std::optional<Pt>& clicked_at);
// A row dragged out of the module search popup: its ghost at the cell under the pointer outside
// the popup, and on release its addition there; true when a row was added.
bool row_drops(Editor& editor, FrameView& view, GestureSurface& surface, const GestureSeams& seams);
// After a primary click on the empty canvas: no blocks, and the cable under the click or none.
void click_selection(Editor& editor, FrameView& view, std::optional<Pt>& clicked_at);

// The four steps as the canvas frame's seams over one surface.
void add_gestures(CanvasSeams& seams, std::shared_ptr<GestureSurface> surface, GestureSeams gesture_seams);

}  // namespace vesk::editor::canvas
