#pragma once
// The record-arm cell: how the next take is armed, 150 × 30 points in three sections: "arm on"
// (when the take starts, on the transport's grid), "grid" (what the performance is quantised onto
// afterwards) and "bars" (how long it runs, or free). Each section is dragged up or down through
// its ladder (one rung per 6 points) or double-clicked to type; while a take runs the values are
// dimmed and nothing reacts but the hover texts. The cell answers a whole new setting (the one it
// was given with one part replaced; the last change of a frame wins) and a status message; the
// editor stores and posts them (`Editor::record_arm_cell`).
//
// GUI thread, through a `Layout`; no state of its own.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_editor/editor/strip.hpp"
#include "vesk_engine/edit/recorder.hpp"
#include "vesk_view/strip/cell.hpp"

namespace vesk::editor::strip::arm {

inline constexpr float kWidth = 150.0f;
inline constexpr float kHeight = 30.0f;
// The separators, from the cell's left edge.
inline constexpr float kSeparators[2] = {58.0f, 104.0f};
// The longest take, in bars.
inline constexpr uint32_t kMaxBars = 512;
// The length ladder: free, then bars.
inline constexpr std::array<uint32_t, 7> kLengthRungs = {1, 2, 4, 8, 12, 16, 32};

// What the cell answers this frame: a whole new setting and a status message, each optional.
using Action = RecordArmCellAnswer;

// "free" for none, else the bar count.
std::string length_label(std::optional<uint32_t> length);

// The "bars" entry: "", "–" and "free" (any letter case) are free; 1 to 512 with an optional "+"
// is the length; anything else: "{} — a take is 1 to 512 bars, or "free" to punch out by hand"
// with the trimmed input quoted.
dorvek::Result<std::optional<uint32_t>, std::string> parse_length(std::string_view text);

// The rung dragged to: the drag's start index (the current value's place, 0 when absent) plus a
// rung per 6 points up, rounded half away from zero and kept on the ladder; none while not dragged
// or when it is the current value's rung.
std::optional<size_t> rung_index(Layout& layout, const Response& response, size_t start, size_t count);

// The same over a ladder of launch grids: the rung's value when it differs from `current`.
std::optional<LaunchQuantize> rung(Layout& layout, const Response& response, std::span<const LaunchQuantize> ladder,
                                   const LaunchQuantize& current);

// Draws the cell and answers. `recording`: a take runs.
Action cell(Layout& layout, const RecordArmSetting& setting, bool recording, EntrySlot& slot, float bar_beats);

}  // namespace vesk::editor::strip::arm
