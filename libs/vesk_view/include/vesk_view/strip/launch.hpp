#pragma once
// The mute-launch cell: when a mute made with M lands, 40 × 30 points, one region dragged through
// the launch ladder or double-clicked to type a grid. Amber while a mute waits for its line. The
// editor draws it only while the quantise is something other than now (`Editor::launch_cell`),
// stores a new quantise at once and posts the message.
//
// GUI thread, through a `Layout`; no state of its own.

#include "vesk_editor/editor/launch.hpp"
#include "vesk_view/strip/cell.hpp"

namespace vesk::editor::strip::launch {

inline constexpr float kWidth = 40.0f;
inline constexpr float kHeight = 30.0f;
// The value's colour while a mute waits for its line.
inline constexpr Color32 kPending = Color32::rgb(0xe8be4a);

// Draws the cell and answers a new quantise and a status message, each optional.
LaunchCellAnswer cell(Layout& layout, const LaunchQuantize& quantize, bool pending, EntrySlot& slot,
                      float bar_beats);

}  // namespace vesk::editor::strip::launch
