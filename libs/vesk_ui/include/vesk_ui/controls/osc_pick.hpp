#pragma once
// The OSC address picker as Dear ImGui items: the address field (monospace, with its hint), the
// heading, the scrolling list of heard rows and the address error, over the editor core's
// `AddressPick` (vesk_view/controls/osc_pick.hpp), which decides the rows and the choice.
//
// Calling order within a frame, as the owners do it: while the field holds the keyboard, ↑ or ↓
// steps the pick (the owner consumes the keys); then `show`, scrolling the choice into view when
// an arrow moved it; a picked address handed back is the owner's to apply.
//
// Threads: the GUI thread, inside a Dear ImGui window, with the editor locked.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk_editor/place/geometry.hpp"
#include "vesk_view/controls/osc_pick.hpp"

namespace vesk::ui::controls::osc_pick {

// What the field did this frame.
struct FieldResponse {
  bool edited = false;   // the user changed the text
  bool focused = false;  // the field holds the keyboard
  editor::Rect rect;     // screen points
};

struct ShowResult {
  FieldResponse field;
  std::optional<std::string> picked;  // the address of a row clicked this frame
};

// Draws the picker at the cursor across the available width. The field takes the keyboard when
// `take_focus` is set and it does not hold it already (not while a pointer button is down, so a
// click on a row completes).
ShowResult show(editor::controls::osc_pick::AddressPick& pick, std::string_view id,
                std::span<const midi::OscSeen> heard, float max_list_height, bool scroll_to_chosen,
                bool take_focus = false);

// What one row did.
struct RowResponse {
  bool clicked = false;
  bool hovered = false;
  editor::Rect rect;
};

// One row at the cursor: the available width × 20 points, sensing clicks, the pointing hand while
// hovered.
RowResponse pick_row(std::string_view address, const midi::OscSeen* entry, bool selected);

}  // namespace vesk::ui::controls::osc_pick
