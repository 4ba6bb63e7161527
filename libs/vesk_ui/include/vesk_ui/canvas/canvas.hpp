#pragma once
// The canvas on Dear ImGui: the editor core's canvas frame (vesk_view/canvas/frame.hpp) run in
// the current Dear ImGui window, which is the canvas's own layer. Dear ImGui 1.86 has no layers
// with transforms, so each block is a borderless window of its own named from "node" and the
// block's id, pinned at pan + zoom × its position and sized zoom × its rectangle, drawn in screen
// points through the painter, cut to the canvas rectangle, and raised with
// `BringWindowToDisplayFront` when the editor asks. Its response (hover, clicks, drags, the press)
// comes from an item "bg" that covers it and lets the items drawn over it take the pointer, with
// the pointer converted to canvas units.
//
// The layer under the pointer is Dear ImGui's hovered window as the frame began: the canvas's own
// window, a block's, or any other (a popup, a panel, an overlay). The wheel-or-trackpad memory is
// kept in the canvas window's state storage under "vesk-scroll-device".
//
// Threads: the GUI thread, inside a Dear ImGui frame and inside the canvas's window, under
// `gui_mutex`, with the editor locked by the caller.

#include <memory>

#include "vesk_editor/editor/frame.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/editor/live.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/kept_area.hpp"
#include "vesk_view/canvas/apply.hpp"
#include "vesk_view/canvas/frame.hpp"
#include "vesk_view/canvas/gestures.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui::canvas {

// What a canvas is made of beyond the frame itself: the seams of the other parts of the canvas, and
// the seat plan and live bodies it installs in the editor (none: the editor's own stay).
struct CanvasParts {
  editor::canvas::CanvasSeams seams;
  std::shared_ptr<const editor::SeatHeights> seats;
  std::shared_ptr<const editor::LiveBodies> bodies;
};

// The canvas's backdrop and signal walks: the drifting ground (its textures made in the frame's
// OpenGL context), the grid on the block grid, the active set and the traced path each frame.
void add_backdrop(CanvasParts& parts);
// Whether `texture` is one of the ground's (GUI thread): its drift is decoration, which a window
// that rests when nothing else moves lets stand still (the drift runs only while frames follow each
// other at a redraw rate).
bool ground_texture(uint64_t texture);

// The canvas's cables: the routes planned after the blocks, and every cable drawn on the canvas's
// own layer with the feather of one physical pixel (Dear ImGui's frame-buffer scale).
void add_cables(CanvasParts& parts);

// Each block's interactions applied right after it is drawn (vesk_view/canvas/apply.hpp), the
// parts built elsewhere reached through `seams`.
void add_apply(CanvasParts& parts, editor::canvas::ApplySeams seams = {});

// The canvas's own gestures (vesk_view/canvas/gestures.hpp) on Dear ImGui: the whole canvas
// rectangle an invisible button "canvas-bg" taking the three buttons, the band and the probe window
// on the foreground draw list, the grabbing pointer as Dear ImGui's hand and the crosshair asked
// for through vesk_ui/cursor.hpp. The probe, the insert menu and the popup's rectangle come
// through `seams`.
void add_gestures(CanvasParts& parts, editor::canvas::GestureSeams seams = {});

// The parts of a canvas whose block drawing is not filled in: the backdrop, the cables, each block
// its plain face, each block's interactions applied (a block's library save opening the save
// prompt), the block bodies' probes as the editor's live seam with its traces going to the cable
// probe, the breadcrumbs and scene strip (vesk_ui/canvas/strip.hpp), the bounce prompt and chip
// (vesk_ui/overlays/bounce.hpp) at the frame's bounce step, the canvas's own gestures, the library
// button at its step and the save prompt among the shelf overlays (vesk_ui/shelf/), the Bindings
// panel (vesk_ui/overlays/bindings_panel.hpp) after the history and scenes panels
// (vesk_ui/overlays/history_panel.hpp, scenes_panel.hpp) at its panels step, and the module search and OSC
// learn popups (vesk_ui/canvas/popups.hpp; Enter in the OSC popup confirms its pick through
// `editor::confirm_osc_pick`, vesk_view/editor/osc_pick.hpp). The registry must outlive them.
CanvasParts plain_parts(const Registry& registry);

struct KeptReaches;

class Canvas {
 public:
  explicit Canvas(CanvasParts parts = {}) : parts_(std::move(parts)) {}

  // One canvas frame over `area` in the current window.
  void frame(editor::Editor& editor, editor::FrameInput& input, const editor::CanvasArea& area);

  CanvasParts& parts() { return parts_; }

 private:
  CanvasParts parts_;
  editor::canvas::CanvasTables tables_;
  // The blocks' kept drawings (pictures of their knobs, knob faces), from frame to frame.
  paint::KeptMeshes kept_;
  // The blocks' windows' drawings, for the blocks at rest.
  paint::KeptAreas areas_;
  // How far each block's trims reach, kept while the cables are as they were (canvas.cpp).
  std::shared_ptr<KeptReaches> reaches_;
};

}  // namespace vesk::ui::canvas
