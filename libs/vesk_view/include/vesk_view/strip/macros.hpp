#pragma once
// The macros row: the patch's eight macro slots as small vertical faders, as many as the strip has
// room for (`fit_strip`). A macro is dragged (200 points sweep the range) or double-clicked to
// type; its context menu (`morph_menu`) captures the A/B morph's ends and makes the morph ride the
// macro. The row draws and reports; the editor carries out the outcome (`Editor::macro_row`).
// Without a readable bank (a plug-in the host has not activated) the row draws but reports nothing.
//
// GUI thread, through a `Layout`; no state of its own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vesk_contract/morph.hpp"
#include "vesk_view/strip/cell.hpp"

namespace vesk::editor {
struct MacroRowView;
struct MacroRowAnswer;
}  // namespace vesk::editor

namespace vesk::editor::strip::macros {

inline constexpr size_t kSlots = 8;
inline constexpr float kHeight = 30.0f;
inline constexpr float kSlotWidth = 24.0f;
inline constexpr float kWidestSlot = 46.0f;
inline constexpr float kReserved = 658.0f;  // the strip's width before the first macro fits
inline constexpr cell::Color32 kTrack = cell::Color32::rgb(0x3a4047);
inline constexpr cell::Color32 kFillOn = cell::Color32::rgb(0x3fcbb4);
inline constexpr cell::Color32 kThumbHot = cell::Color32::rgb(0xdde2e7);
inline constexpr cell::Color32 kThumb = cell::Color32::rgb(0xc8cdd3);
inline constexpr cell::Color32 kThumbLine = cell::Color32::rgb(0x25292e);

struct Fit {
  size_t count = 0;
  float width = 0;  // per macro
  bool operator==(const Fit&) const = default;
};

// How many macros the strip's full width leaves room for, and how wide each is; none when none fits
// (or the width is not a number).
std::optional<Fit> fit_strip(float strip_width);

// The morph as the row shows it.
struct MorphState {
  std::optional<uint8_t> rides;  // the slot the morph rides
  bool has_a = false;            // end A holds captured knobs
  bool has_b = false;
  bool operator==(const MorphState&) const = default;
};

struct MacroOutcome {
  enum class Phase : uint8_t { Live = 0, Final = 1 };
  struct Value {
    size_t slot = 0;
    float value = 0;
    Phase phase = Phase::Final;
    bool operator==(const Value&) const = default;
  };
  std::optional<std::string> message;
  std::optional<Value> value;
  std::optional<MorphEnd> capture;
  std::optional<std::pair<bool, uint8_t>> morph;  // (ride, slot): ride it, or stop riding it
  bool operator==(const MacroOutcome&) const = default;
};

// The hint of slot `i` (0-based) with `count` shown.
std::string hint(size_t i, float value, bool bank_known, size_t count, const MorphState& morph);

// Draws `count` macros (1 to 8) of `width` points each.
MacroOutcome row(cell::Layout& layout, const std::array<float, kSlots>& values, bool bank_known, size_t count,
                 float width, const MorphState& morph, cell::EntrySlot& slot);

// The context menu of one macro, drawn into the open menu; its choice goes into `outcome`.
void morph_menu(cell::Layout& layout, uint8_t slot, const MorphState& morph, MacroOutcome& outcome);

// The row as `Editor::macro_row` asks for it: as many macros as its width holds (24 points each
// below eight, an eighth of it for eight), the bank readable, the morph from its facts; the outcome
// as the editor applies it (a final value as a released one).
MacroRowAnswer draw(cell::Layout& layout, const MacroRowView& view);

}  // namespace vesk::editor::strip::macros
