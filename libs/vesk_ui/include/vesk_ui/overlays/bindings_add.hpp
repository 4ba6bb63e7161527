#pragma once
// The Bindings panel's add form on Dear ImGui, drawn inside the panel's body under the filter: the
// header ("new binding", "OSC", "MIDI"), the source (the address picker over the heard addresses
// in OSC mode, the controller field with its note in MIDI mode), "drives", the target search, the
// target list, the footer ("add", "cancel", the key hint), in a frame of its own. What the keys,
// clicks and edits mean is the editor core's (vesk_view/overlays/bindings_add.hpp).
//
// Dear ImGui 1.86 has no key routing: while one of the form's two fields holds the keyboard, its ↑,
// ↓, Enter and Escape presses are consumed from the frame's input before the fields are drawn, so
// no canvas chord or other widget sees them. The target list draws only its visible rows.
//
// Labels and heard addresses are data, clipped to their rows.
//
// Threads: the GUI thread, inside the Bindings panel's window, with the editor locked.

#include <vector>

#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_midi/overview.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui::overlays {

// The open add form for one frame at the window's cursor, across the available width, over the
// panel's `rows` (for the knobs already bound); nothing while no form is open.
void binding_add_ui(editor::Editor& editor, editor::FrameInput& input, const std::vector<midi::BindingRow>& rows);

namespace add {

// What one target row did.
struct TargetRowResponse {
  bool clicked = false;
  bool hovered = false;
  editor::Rect rect;  // screen points
};
// One row of the target list at the cursor: the available width × 18 points, sensing clicks, the
// pointing hand and the full label as the hover text while hovered.
TargetRowResponse target_row(const midi::Bindable& target, bool chosen, bool bound);

}  // namespace add

}  // namespace vesk::ui::overlays
