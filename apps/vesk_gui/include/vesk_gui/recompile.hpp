#pragma once
// What a recompile and plan swap (`App::recompile_and_swap`) asks of the application's other
// parts, each of which may be empty: the findings and latency, the probes (followed and
// resynchronised under the editor's lock so that the new plan binds the current subscriptions),
// and the controller inputs, which are brought up to date on copies of the binding rows and the
// document after the editor's lock is released.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "vesk_contract/document.hpp"
#include "vesk_midi/map.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::gui {

class App;

// The MIDI input after a refresh against the port system's listing: the text of the port change
// when ports were connected or disconnected, and the input's status text.
struct MidiRefresh {
  std::optional<std::string> port_change;
  std::string status;
};

struct RecompileParts {
  // The findings and the latency of the document.
  std::function<void(App&)> refresh_silence;
  // Under the editor's lock: the probes follow this moment, then resynchronise their subscriptions
  // against the document.
  std::function<void(editor::Editor&, std::chrono::steady_clock::time_point now)> follow_probes;
  // The MIDI input against the current port listing, with the rows in force and the document.
  std::function<MidiRefresh(const midi::MidiMap& rows, const Document& doc)> refresh_midi;
  // The OSC host's bindings reloaded from the same rows and document (empty without an OSC host).
  std::function<void(const midi::MidiMap& rows, const Document& doc)> reload_osc;
};

}  // namespace vesk::gui
