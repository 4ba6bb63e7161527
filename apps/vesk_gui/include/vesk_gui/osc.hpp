#pragma once
// The application's OSC input: OSC 1.0 messages over UDP drive the `[[osc]]` rows of the binding
// set in force (knobs, macro slots, the transport, launches, randomisation and the take arm).
//
// `OscIn` owns the settings (on or off, the port) and the matcher thread "vesk-osc", which binds
// the listener to 0.0.0.0 and the port (every interface: the socket is open to the network, which
// config.toml's header says; the input is off unless turned on) and hands every received message
// to the router (vesk_midi/osc_router.hpp): matched, stamped and fired, or recorded as a recently
// seen unbound address for learning. What a row fires goes on from there:
// - knob values and launches into the OSC MIDI-action ring of the running audio (dropped when it is
//   full or no audio runs), then to the interface as a value echo or a launch press;
// - macro values into the running plan's macro bank (none while no audio runs), then echoed;
// - play, stop, toggle and a finite tempo to the shared transport, with no echo;
// - randomise and take presses to the interface only.
// Without audio the input therefore echoes knob values and presses to the screen and plays
// nothing; every audio start hands it the new transport, ring and macro bank.
//
// The status reads "OSC: port {} · {} message(s) · {} bound" (with " · {} not in this patch",
// " · {} parse error(s)" and " · last unbound: {}" as they apply) while listening, "OSC failed:
// {error}" after a bind that failed, else "OSC off". Switching the input or changing its port
// writes `enabled` or `port` of config.toml's `osc` table, and only when the value changes.
//
// Threads: the matcher; the listener's receiving thread; the interface thread (status, drains,
// reload, settings); the agent's workers through `OscHandle`. The matcher holds the router's table
// lock while it fires, and inside it takes, one at a time, the ring, transport and macro locks;
// then the status lock and, for an unmatched message, the router's seen lock. Nothing takes the
// table lock while holding another of them. `stop` joins the matcher outside the runner's lock
// (the matcher sees its stop flag within its 50 ms wait), then takes the runner's lock and, inside
// it, the status's, leaving the status to a start another thread made meanwhile.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dorvek_osc/types.hpp"
#include "vesk_agent/host.hpp"
#include "vesk_api/replies/osc.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_engine/runtime/ring.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_session/midi_action.hpp"
#include "vesk_gui/ui_feeds.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_midi/learn.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/osc_router.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::shell {
class RepaintNotifier;
}

namespace vesk::gui {
using session::ControllerLaunch;
using session::MidiAction;
}  // namespace vesk::gui

namespace vesk::gui::osc {

// The matcher's receive wait, which bounds how long a stop or a port change waits for it.
inline constexpr std::chrono::milliseconds kReceiveWait{50};

struct OscStatus {
  std::optional<std::string> last_unbound;
  std::optional<std::string> failure;
  std::string_view state = "off";  // "off", "listening" or "failed"
  uint64_t messages = 0;
  uint64_t parse_errors = 0;
  uint64_t bound = 0;         // resolved targets
  uint64_t not_in_patch = 0;  // rows that do not resolve
  uint16_t port = 0;          // the bound port while listening, else the one asked for
  bool active = false;        // the matcher has tried to bind since the last start

  // The status line.
  std::string line() const;
  bool operator==(const OscStatus&) const = default;
};

// One `[[osc]]` row as the settings window lists it.
struct SettingsRow {
  std::string label;
  std::string address;
  std::string target;                 // `OscBinding::target`
  std::optional<std::string> dangles;  // why the row does not apply to this patch
  bool operator==(const SettingsRow&) const = default;
};

// The settings window's rows for the effective `[[osc]]` rows, in row order.
std::vector<SettingsRow> rows_for_settings(const midi::MidiMap& rows, const Document& doc, const Registry& registry);

// What the matcher and the interface share.
struct Shared;

class OscIn final : public agent::OscHandle {
 public:
  // The input over the storage (for config.toml) and the shared transport, started when `enabled`.
  static std::shared_ptr<OscIn> create(storage::Storage storage, std::shared_ptr<Transport> transport, bool enabled,
                                       uint16_t port);
  // Stops and joins the matcher.
  ~OscIn() override;
  OscIn(const OscIn&) = delete;
  OscIn& operator=(const OscIn&) = delete;

  // Starts the matcher unless one is recorded (a failed one stays recorded until `stop`).
  void start();
  // Stops and joins the matcher; the status reads "off" at the runner's port with its message
  // counts cleared.
  void stop();
  // Switches the input and writes `enabled`, only when it changes; answers the view after.
  api::osc::OscServerView set_enabled(bool on) override;
  // A new port, written to `port` when it changes: the matcher restarts on it while enabled, else
  // only the status port changes.
  void set_port(uint16_t port);

  // The rows resolved again: "osc binding ignored: {}" on standard error for each row that does
  // not resolve, the new stamps to the binding pulse, the counts in the status.
  void reload(const midi::MidiMap& rows, const Document& doc, const Registry& registry);
  // The editor's binding pulse, which takes the current stamps; set once.
  void set_pulse(std::shared_ptr<midi::BindingPulse> pulse);
  // The repaint notifier, woken after each echo and press; set once.
  void set_repaint(std::shared_ptr<editor::shell::RepaintNotifier> repaint);
  // What the running audio gives: the shared transport, the OSC MIDI-action ring (none: the old one
  // is dropped), the plan's macro bank (none while no audio runs).
  void set_transport(std::shared_ptr<Transport> transport);
  void set_ring(std::shared_ptr<SpscRing<MidiAction>> ring);
  void set_plan_macros(std::shared_ptr<MacroBank> macros);

  // What the matcher does with each packet it receives, for a packet that came another way (tests
  // and benchmarks): every message matched and fired, counted, and recorded when unmatched.
  void receive(const dorvek::osc::Packet& packet);

  OscStatus status() const;
  bool enabled() const;
  // The recently seen unbound addresses, most active first.
  std::vector<midi::OscSeen> seen() const;

  // What waits for the interface thread, in arrival order; the number of take presses.
  std::vector<ValueEcho> drain_writes();
  std::vector<LaunchPress> drain_launches();
  std::vector<RandomizePress> drain_randomizes();
  size_t drain_takes();

  // ---- The agent's handle ----
  api::osc::OscServerView view() override;
  std::vector<api::osc::OscSeenView> seen(const std::string& filter) override;

 private:
  OscIn(storage::Storage storage, std::shared_ptr<Transport> transport, uint16_t port);

  storage::Storage storage_;
  std::shared_ptr<Shared> shared_;
  struct Runner {
    bool enabled = false;
    std::shared_ptr<std::atomic<bool>> stop;
    std::optional<std::thread> matcher;
    uint16_t port = 0;
  };
  mutable std::mutex runner_mutex_;
  Runner runner_;
  std::mutex drains_mutex_;
  UiDrains drains_;
};

}  // namespace vesk::gui::osc
