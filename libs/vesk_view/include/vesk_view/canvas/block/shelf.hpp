#pragma once
// The knob shelf of one block: each seated knob drawn as a row or a grouped cell (the seat plan's
// places), dragged, reset, typed with units and folded; MIDI learn and OSC bind started from a
// knob's context menu, with the learn pulse and the just-mapped flash; one modulation handle per
// cable into a knob, dragged or typed to set the cable's depth; the hover texts of knobs, handles
// and fold rows. What it did comes back as a `ShelfFrame` and in the block's `Collected`
// (`select_click`, `cable_drag`, `cable_released`, `typed_amounts`) and open value field.
//
// A subgrid shell shows its face instead (the `shell_face` seam); a kind the registry lacks, or a
// body that fills the block, shows no knobs.
//
// What the shelf needs of its GUI toolkit beyond the block comes through `ShelfWidgets`: the knob
// area the rows and cells claim in, the pointer's move this frame, the typed field and the knob's
// context popup. Rectangles are block-layer units.
//
// GUI thread, inside block drawing, with the editor locked by the caller.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_view/controls/knob/area.hpp"
#include "vesk_view/canvas/block/block.hpp"

namespace vesk::editor::canvas::block::shelf {

inline constexpr float kRow = 20.0f;
inline constexpr float kPlug = 16.0f;  // a row knob's face square
inline constexpr float kRingHalf = 5.0f;
inline constexpr float kRingRadius = 4.4f;
inline constexpr Color32 kRing = Color32::rgb(0xe8ecef);
inline constexpr Color32 kDim = Color32::rgb(0x9aa2ab);
inline constexpr Color32 kMappedSolid = Color32::stored(63, 203, 180, 255);

// One entry of a knob's context menu.
enum class MenuAct : uint8_t { None, Learn, Bind, Unmap, Unbind, Reset };
struct MenuItem {
  enum class Kind : uint8_t { Button, Text, Separator };
  Kind kind = Kind::Button;
  std::string text;
  std::string_view tip;  // hover tip; empty for none
  MenuAct act = MenuAct::None;
  bool operator==(const MenuItem&) const = default;
};
inline constexpr float kMenuTextSize = 8.5f;
inline constexpr std::string_view kBindTip = "the next OSC address nothing is bound to lands on this knob";

// The menu of a knob: its MIDI part (the mapped label, when a row maps it), its OSC part (the bound
// address, when a row binds it), a separator and "Reset to default".
std::vector<MenuItem> menu_items(const std::optional<std::string>& mapped, const std::optional<std::string>& osc);

class ShelfWidgets {
 public:
  virtual ~ShelfWidgets() = default;
  // Where knob rows, cells, modulation handles and fold rows claim their rectangles.
  virtual controls::knob::Area& knobs() = 0;
  // The pointer's vertical move this frame, screen points (down positive).
  virtual float pointer_dy() = 0;
  // The typed field in `rect`, mode 1 (centred) or 2 (right-aligned).
  virtual controls::field::FieldOutcome field(const paint::Rect& rect, uint8_t mode,
                                              controls::field::OpenEntry& entry) = 0;
  // The knob's context popup, opened by a secondary click on its response: the index of the item
  // chosen this frame (choosing closes it).
  virtual std::optional<size_t> knob_menu(const controls::knob::Response& knob, std::span<const MenuItem> items) = 0;
  // Whether the knob's popup shows or opens this frame; the menu's items are made, and `knob_menu`
  // asked, only then.
  virtual bool knob_menu_wanted(const controls::knob::Response& knob) {
    (void)knob;
    return true;
  }
};

struct ShelfSeams {
  std::function<ShelfFrame(BlockCx&)> shell_face;
};

// The node's knobs by its input ports in port order (fixed ports with a knob, tail lanes with a
// lane knob); the first port of a control counts.
std::vector<ShelfKnob> knob_table(const ModuleSpec& spec, const VariadicSpec* tail, const NodeRecord& node);

// The learn pulse's colour at time t: (255a, 180a, 50, 255), a = (sin 6t · 0.5 + 0.5) · 0.4 + 0.6.
Color32 pulse_colour(double seconds);
// The just-mapped ring's colour e seconds after it began: f = 1 − clamp((e − 1) / 1.4, 0, 1) of
// (63, 203, 180, 255) rounded; none from 2.4 s.
std::optional<Color32> flash_colour(double elapsed);

// The typed field for Tab from the typed value of parameter `current`: the next parameter of the
// node (wrapping) when it has a knob and a seat in `seated` (a knob folded away has none); its text
// the reading of its value; otherwise none, and typing ends.
std::optional<controls::field::OpenEntry> next_knob_edit(const Editor& editor, NodeId node, const NodeRecord& record,
                                                         std::span<const ShelfKnob> knobs, size_t current,
                                                         std::span<const layout::Seat> seated);

// Draws the shelf of the block (see the top of this file).
ShelfFrame shelf_ui(BlockCx& cx, ShelfWidgets& widgets, const ShelfSeams& seams = {});

}  // namespace vesk::editor::canvas::block::shelf
