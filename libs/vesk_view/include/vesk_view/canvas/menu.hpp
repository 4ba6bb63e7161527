#pragma once
// Small menu bodies of the canvas, drawn into a menu or popup their caller owns, and the toolkit
// seam they draw through:
//
// - `MenuUi`: what a menu body reaches in its GUI toolkit (the standard menu widgets of an open
//   popup: buttons, selectables, checkboxes, nested menus, labels, separators, and the squares of
//   a colour row with the popup's painter). vesk_ui draws it on Dear ImGui; tests record it.
// - `recolor_menu`: the colour row at the top of the block context menu (twelve swatches and
//   "Default").
// - `output_menu`: the routing of one root output port to a device and a channel pair.
// - the Scale submenu (`scale_menu`, over `kScales` and the twelve roots) and the randomize
//   section (`randomize_section`, `lanes_menu`) of the block context menu.
//
// None of them edits anything: each writes at most one pick into the slot it is given, and a pick
// closes the whole menu that holds it. Stateless: rebuilt every frame while the menu is open.
//
// GUI thread, inside the canvas frame, with the editor locked by the caller.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_editor/paint/color.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_editor/shell/rig.hpp"
#include "vesk_node/spec.hpp"
#include "vesk_view/canvas/frame.hpp"

namespace vesk::editor::canvas::menu {

// The toolkit's menu widgets inside an open menu. A click on a button, a selectable or a swatch
// that the body acts on closes the whole menu: the toolkit closes it for buttons and selectables,
// the body calls `close` after a swatch.
class MenuUi {
 public:
  virtual ~MenuUi() = default;
  // The widest the menu's area may grow from now on, points.
  virtual void limit_width(float points) = 0;
  virtual void separator() = 0;
  // A plain label.
  virtual void text(std::string_view text) = 0;
  // A label at `size` points in `colour`.
  virtual void small_text(std::string_view text, float size, paint::Color32 colour) = 0;
  // A menu button; `hover` (when not empty) is its tooltip. True when clicked.
  virtual bool button(std::string_view label, std::string_view hover = {}) = 0;
  // A selectable entry, shown selected or not; a disabled one takes no click.
  virtual bool selectable(std::string_view label, bool selected, bool enabled = true) = 0;
  // A checkbox bound to `value`, written on a click (which does not close the menu).
  virtual bool checkbox(std::string_view label, bool& value, std::string_view hover = {}) = 0;
  // A nested menu entry with the toolkit's arrow: true while it is open, and then its content
  // follows up to `end_menu`.
  virtual bool begin_menu(std::string_view label) = 0;
  virtual void end_menu() = 0;
  // One square of `size` points in a horizontally wrapping row, reacting to clicks.
  struct Swatch {
    paint::Rect rect;  // where it sits, in the painter's units
    bool hovered = false;
    bool clicked = false;
  };
  virtual Swatch swatch(size_t index, float size) = 0;
  // The painter of the menu's area.
  virtual paint::Painter& painter() = 0;
  // Closes the whole menu.
  virtual void close() = 0;
};

// "{} {}{}": "1 block", "3 blocks".
std::string plural(uint64_t n, std::string_view noun);

// ---- The colour row ----

// The palette, left to right, wrapping.
inline constexpr std::array<paint::Color32, 12> kSwatches = {
    paint::Color32::rgb(0xe0549c), paint::Color32::rgb(0xd97b3c), paint::Color32::rgb(0xe8be4a),
    paint::Color32::rgb(0x8fc954), paint::Color32::rgb(0x3fcbb4), paint::Color32::rgb(0x7eddd0),
    paint::Color32::rgb(0x4fa8e0), paint::Color32::rgb(0x8b7ce8), paint::Color32::rgb(0xc3cbd4),
    paint::Color32::rgb(0x7d8792), paint::Color32::rgb(0xb58a66), paint::Color32::rgb(0xe05a4e),
};
inline constexpr float kMenuWidth = 132.0f;
inline constexpr float kSwatchSize = 18.0f;
inline constexpr float kSwatchRadius = 3.0f;
inline constexpr paint::Stroke kSwatchOutline{1.5f, paint::Color32::rgb(0xe8ecef)};

// The area limited to 132 points; the twelve swatches (the one equal to `current` in all four
// channels, or hovered, outlined), then "Default". A swatch click writes its colour, "Default"
// none (the category's colour).
void recolor_menu(MenuUi& ui, paint::Color32 current, std::optional<Collected::Recolor>& pick);

// ---- The output menu ----

inline constexpr std::string_view kOtherDevice =
    "not the open device \u2014 use one multichannel device (a JACK or ALSA multi device)";
inline constexpr float kNoteSize = 9.0f;
inline constexpr paint::Color32 kNoteColour = paint::Color32::rgb(0x9aa2ab);
// The most pairs listed for the open device: a device reporting more channels lists its first 512.
inline constexpr uint64_t kMaxPairs = 256;

// "{a}–{a + 1}" with a and a + 1 in decimal, for any 64-bit a (no wrap past the largest).
std::string pair_text(uint64_t first);
// The header: "{port} → {device} · {pair}" of the first row that binds the port, else
// "{port} → default device · {2i}–{2i + 1}".
std::string output_header(const shell::OutputRig& rig, std::string_view port, uint64_t index);

// The header, "Default", one entry per device, and the pairs of the open device ("channels on
// {}"): an odd last channel gets no pair; with the port bound to another device every pair is
// disabled and unselected and the note says why.
void output_menu(MenuUi& ui, const shell::OutputRig& rig, std::string_view port, uint64_t index,
                 Collected::OutputPick& pick);

// ---- The Scale submenu ----

struct Scale {
  std::string_view name;
  uint16_t mask = 0;  // bit k: the pitch class k semitones above the root
};
inline constexpr std::array<Scale, 8> kScales = {{
    {"chromatic", 0xfff},
    {"major", 0xab5},
    {"minor", 0x5ad},
    {"harm minor", 0x9ad},
    {"maj pent", 0x295},
    {"min pent", 0x4a9},
    {"dorian", 0x6ad},
    {"mixolydian", 0x6b5},
}};
// The roots, from A.
inline constexpr std::array<std::string_view, 12> kRoots = {"A",  "A#", "B", "C",  "C#", "D",
                                                            "D#", "E",  "F", "F#", "G",  "G#"};

// The twelve cells of a scale on a root (0 … 11 from A; a larger root is a fault): the mask
// rotated up by the root within 12 bits, cell k 1 where bit k is set, else 0.
std::array<float, 12> scale_cells(uint16_t mask, size_t root);

// The kind's scale array: its first steps array of exactly 12 cells whose values lie within 0 to
// 1 (a bound that is not a number never does); none.
const ArraySpec* scale_array(std::span<const ArraySpec> arrays);

using ArrayPick = std::optional<std::pair<ControlId, std::vector<float>>>;

// One nested menu per scale, each holding the twelve roots; a root writes the array's cells.
void scale_menu(MenuUi& ui, const ArraySpec& array, ArrayPick& pick);

// ---- Randomize ----

inline constexpr std::string_view kRandomizeTip = "\u2325D \u2014 gates at their density, values inside their own span";
inline constexpr std::string_view kFullRangeTip =
    "\u2325\u21e7D \u2014 gates at 50 %, values anywhere in the declared range";

// One lane: "Randomize {L}" and "Randomize (full range) {L}". More: the nested menus "Randomize"
// and "Randomize (full range)", each `lanes_menu` of its mode. Nothing without lanes.
void randomize_section(MenuUi& ui, std::span<const ArraySpec* const> lanes, std::optional<Collected::Randomize>& pick);
// Each lane by name, a separator, "all lanes"; every entry with the mode's tooltip.
void lanes_menu(MenuUi& ui, std::span<const ArraySpec* const> lanes, std::string_view tip, bool full_range,
                std::optional<Collected::Randomize>& pick);

}  // namespace vesk::editor::canvas::menu
