#pragma once
// The block context menu: what a secondary click on a block offers (colour, layout of the
// selection, moving into or out of a subgrid, retyping, growing or shrinking the tail, output
// routing, warping, scales, randomizing step lanes, OSC launch and randomize bindings, the
// library). `context_ui` draws the content of the open popup every frame; it never edits. A pick
// reaches its effect by one of three roads:
//
// - most picks go into the block's `Collected`, applied right after the block (canvas/apply.hpp);
// - containerize, inline and resizing the tail become the editor's deferred block action, run by
//   the editor's frame after the canvas (editor/frame.hpp);
// - the OSC picks are acted on by `after_menu` right after the popup, in the same frame.
//
// `menu_inputs` reads what the menu shows off the editor and the block's `Facts`; `block_menu`
// is the whole of it for one block, called by the toolkit's popup while it is open.
//
// GUI thread, inside the canvas frame, with the editor locked by the caller.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_view/canvas/block/block.hpp"
#include "vesk_view/canvas/menu.hpp"

namespace vesk::editor::canvas::block {

// What the menu shows, read each frame.
struct MenuInputs {
  NodeId block;
  paint::Color32 colour;  // the block's displayed colour
  uint64_t count = 1;     // the selection's size when the block is selected, else 1
  bool shell = false;
  // The kind's growable tail and its length, when the length is known.
  struct Tail {
    const VariadicSpec* spec = nullptr;
    uint64_t length = 0;
  };
  std::optional<Tail> tail;
  // Above the tail's minimum: the last tail port's name and the cables at it (either end).
  struct LastPort {
    std::string name;
    uint64_t cables = 0;
  };
  std::optional<LastPort> last_port;
  std::optional<std::pair<std::string, uint64_t>> output_port;  // a root output's port: name, index
  const shell::OutputRig* rig = nullptr;                        // the rig the shell published
  bool can_warp = false;  // the kind declares sample slots
  bool warped = false;    // its knob "mode" holds 4
  const ModuleSpec* spec = nullptr;
  std::span<const ArraySpec> arrays;
  std::vector<const ArraySpec*> step_lanes;  // the body's step lanes (none without a spec or body)
  bool holds_patterns = false;
  std::optional<std::string> launch_address;
  std::array<std::optional<std::string>, 2> randomize_addresses;  // plain, full range
};

MenuInputs menu_inputs(const Editor& editor, const Facts& facts);

// The picks that do not go into `Collected`.
struct MenuPicks {
  std::optional<DeferredAction> structural;
  bool bind_launch = false;
  bool unbind_launch = false;
  std::optional<bool> bind_randomize;    // the full-range flag of the mode picked
  std::optional<bool> unbind_randomize;
};

inline constexpr std::string_view kContainerizeTip = "\u2318G \u2014 move into a new subgrid, cables re-wired through its ports";
inline constexpr std::string_view kInlineTip = "\u21e7\u2318G \u2014 dissolve the shell back into this grid";
inline constexpr std::string_view kSwapTip = "retype in place \u2014 cables and knobs kept by name";
inline constexpr std::string_view kUnwarpTip = "back to playing as recorded; the markers stay as slices";
inline constexpr std::string_view kWarpTip =
    "listen for the beats, mark them, and follow the transport through them \u2014 the loop sits on the patch's tempo";
inline constexpr std::string_view kBindLaunchTip = "the next OSC address nothing is bound to toggles this block on the bar";
inline constexpr std::string_view kBindRandomizeTip =
    "the next OSC address nothing is bound to rolls this block's step lanes \u2014 one undo entry per press";
inline constexpr std::string_view kLoadTip = "replace this block's pattern with one from the shelf";
inline constexpr float kAddressSize = 8.5f;
inline constexpr paint::Color32 kAddressColour = paint::Color32::rgb(0x9aa2ab);

// The menu's content, in order: the colour row; Pack and Auto-layout for a selection of two or
// more; Containerize; Inline subgrid or Swap kind…; Add and Remove of the tail; the Output
// submenu; Warp or Un-warp; the Scale submenu; the randomize section; the OSC launch and randomize
// bindings; the library. Scale, randomize and the OSC randomize entries need the kind's spec.
void context_ui(menu::MenuUi& ui, const MenuInputs& inputs, Collected& collected, MenuPicks& picks);

// After the popup: a structural pick becomes the editor's deferred action; OSC learn starts for
// the launch, the launch binding is removed (looked up again), learn starts for a randomize mode,
// that mode's binding is removed, in this order.
void after_menu(Editor& editor, NodeId block, const MenuPicks& picks);

// The menu of the block being drawn: inputs, content into its `Collected`, then `after_menu`.
void block_menu(BlockCx& cx, menu::MenuUi& ui);

}  // namespace vesk::editor::canvas::block
