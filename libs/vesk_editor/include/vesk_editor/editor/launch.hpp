#pragma once
// Launches and the session overlay, the editor's side.
//
// A launch mutes, unmutes, toggles or switches the pattern of a block on a grid line of the
// transport without touching the document: launches are session state, never undoable, never
// saved. The editor keeps the landed overlay (`Editor::session_mutes`, `session_patterns`),
// mirrors the launches the shell holds armed (`pending_mutes`, `pending_patterns`, whole maps
// replaced every frame), owns the mute quantise, and turns one request into one
// `EditorEvent::LaunchPattern` per block. The shell arms each event against the transport and
// calls `launch_landed` / `pattern_landed` when it lands; an immediate launch also sets the
// overlay at once.
//
// What a block plays is its effective state: the overlay's entry when there is one, else the
// document's `muted` flag and selected `pattern` (only a block with a bank has a pattern). Overlay
// entries may outlive their block; every reader checks that the block exists.
//
// The operations are `Editor` members (editor.hpp); this header holds what they share with their
// callers: the text a command answers, the strip's mute quantise cell seam and the quantise ring.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_contract/launch.hpp"
#include "vesk_editor/controls/field.hpp"
#include "vesk_editor/event.hpp"

namespace vesk::editor {

// What a launch or scene command answers: its status line, or the refusal's sentence.
using TextResult = dorvek::Result<std::string, std::string>;

// What the strip's mute quantise cell is drawn from.
struct LaunchCellView {
  LaunchQuantize quantize;  // never Immediate: the cell is hidden then
  size_t waiting = 0;       // mute launches armed and not yet landed (the cell's waiting look)
  float beats_per_bar = 4.0f;  // the grid choices offered are those that fit the bar
  // The editor's entry slot, where the cell opens and settles its typed entry.
  std::optional<controls::field::OpenEntry>* entry = nullptr;
};
// What the cell answered this frame: a new quantise and a status line, each optional.
struct LaunchCellAnswer {
  std::optional<LaunchQuantize> quantize;
  std::optional<std::string> status;
};
// The cell's drawing, handed in by the strip: draws one frame of the cell and answers.
using LaunchCellDraw = std::function<LaunchCellAnswer(const LaunchCellView&)>;

// The mute quantise ring the shortcut steps through: now → bar → 2 bars → 4 bars → now; any other
// bar count and every grid division go back to now.
LaunchQuantize next_launch_quantize(const LaunchQuantize& quantize);

// The resolved action a state asks for, as the launch event carries it.
LaunchAction launch_action(LaunchState::Kind state);

}  // namespace vesk::editor
