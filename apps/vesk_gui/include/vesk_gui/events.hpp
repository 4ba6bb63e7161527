#pragma once
// The records around the application's handling of the editor's events (`App::react`,
// `App::handle_editor_events`, events.cpp) and of takes (takes.cpp):
// - `Delivered`: what one controller input (the MIDI input, the OSC input) handed the interface
//   thread since the last frame: value echoes, launch presses, randomise presses, take presses;
// - the press rule for one launch press: an immediate press already reached the audio thread and
//   is told to the editor as landed; a quantised one is armed pending, so that the strip shows it,
//   and is not sent (the controller queued it on its own ring);
// - `SilenceChecks`: where the patch's advisory findings and latency come from (the status strip's
//   checks; an empty check gives no findings, no latency);
// - `ReactTrace`: an observer of the after-steps each batch performs, in the order performed.
//
// Threads: the interface thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_gui/ui_feeds.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::gui {

// What one controller input delivered since the last frame, oldest first.
struct Delivered {
  std::vector<ValueEcho> values;
  std::vector<LaunchPress> launches;
  std::vector<RandomizePress> randomizes;
  size_t takes = 0;

  // Everything waiting in the drains, taken without waiting.
  static Delivered from(UiDrains& drains);
};

// The press rule for one launch press. `arm_quantised` false: a quantised press is neither armed
// nor told (the OSC input's presses while no audio runs). `transport` may be null only then.
void apply_press(editor::Editor& editor, PendingLaunches& pending, const Transport* transport,
                 const LaunchPress& press, bool arm_quantised);

// The patch's advisory findings: their texts, and the faults shown on each block.
struct Findings {
  std::vector<std::string> texts;
  std::map<NodeId, std::vector<std::string>> faults;
};

// The status strip's checks of a document; an empty one finds nothing.
struct SilenceChecks {
  std::function<Findings(const Document&, const Registry&)> findings;
  std::function<uint32_t(const Document&, const Registry&)> latency_frames;
};

// Told the name of each after-step of a batch that did something, as it is performed: "recents",
// "arm", "punch out", "capture", "open", "transport", "restart", "recompile", "cycle launch",
// "shell {code}", "import", "rig".
using ReactTrace = std::function<void(std::string_view step)>;

}  // namespace vesk::gui
