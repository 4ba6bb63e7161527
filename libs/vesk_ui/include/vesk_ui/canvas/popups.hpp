#pragma once
// The canvas popups on Dear ImGui: the module search popup ("module-browser": search field,
// category chips, the default-companions switch and the module browser's listing) and the OSC
// learn popup ("osc-bind-picker": title, address picker, key hint). Their frame logic is the
// editor core's (vesk_view/canvas/popups.hpp); `add_popups` fills the canvas frame's
// `module_search` and `osc_popup` seams with them.
//
// What opens the module search popup (Tab on the canvas, the swap command, block interactions)
// calls `Editor::open_browser` or `open_swap_browser`; the popup shows from the next canvas frame
// on. A row dragged out is left in `Browser::carried` for the canvas's row drops to place.
//
// Threads: the GUI thread, inside the canvas frame, with the editor locked.

#include <cstdint>
#include <functional>
#include <vector>

#include "vesk_editor/editor/keys.hpp"
#include "vesk_ui/canvas/canvas.hpp"

namespace vesk::ui::canvas {

// What the popups reach outside themselves; an empty seam does nothing.
struct PopupSeams {
  // Enter in the OSC popup: binds the picker's choice (the bindings' confirmation of a pick).
  std::function<bool(editor::Editor&)> confirm_osc_pick;
  // Asks for a frame `seconds` from now (the OSC popup's heard list changes without input).
  std::function<void(double seconds)> repaint_after;
};

// The module search popup for one frame, while the browser is open, offering `categories`.
// Whether something was added (or swapped in).
bool module_search(editor::Editor& editor, editor::FrameInput& input, const std::vector<uint8_t>& categories);

// The OSC learn popup for one frame, while an OSC learn is armed.
void osc_popup(editor::Editor& editor, editor::FrameInput& input, const PopupSeams& seams);

// Fills the canvas's `module_search` and `osc_popup` seams.
void add_popups(CanvasParts& parts, PopupSeams seams = {});

}  // namespace vesk::ui::canvas
