#pragma once
// The settings window: a second window of the application ("Dorvek Vesk — Settings", 460 × 760,
// at least 380 × 320) with its own OpenGL and Dear ImGui contexts, opened by the settings command
// (Ctrl+,) and closed by its own close button. It shows the machine's settings in framed sections,
// in this order: Audio, MIDI, Link (with a tempo-sync host), OSC (with an OSC input), Library and
// Agent (with an MCP host).
//
// `Settings` is the window's state, one per application, made by `Settings::load` at start-up.
// The window changes nothing by itself, apart from the Library section and the MIDI channel rows,
// which act on their own state at once: every other action becomes one field of the frame's
// `DeviceChange`, which the main window's frame applies after the window is drawn
// (`apply_device_change`): config.toml written, audio restarted or its input reopened, the tempo
// sync switched or its offset set, the editor's binding set loaded, saved or cleaned, the library
// re-attached. Every status line it sets clears the warning flag.
//
// The frame, while the window is open (`settings_frame`, the application's `settings` frame part):
// refresh the snapshots (the tempo-sync status; under the editor lock the binding set's label,
// whether it is named, its number of rows, the OSC learn label), draw the window, apply its
// change. The folder picker runs off the GUI thread and Show in Files starts `xdg-open` with the
// path as its one argument; neither waits for the program it starts, and neither runs under the
// editor lock.
//
// GUI thread only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_audio_device/device.hpp"
#include "dorvek_midi/system.hpp"
#include "vesk_editor/shell/rig.hpp"
#include "vesk_gui/dialog.hpp"
#include "vesk_gui/dialogs.hpp"
#include "vesk_gui/mcp.hpp"
#include "vesk_gui/osc.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_link/sync.hpp"
#include "vesk_midi/map.hpp"

namespace vesk::gui {

namespace fs = std::filesystem;

class App;
namespace audio {
class Audio;
}

// The running audio as the window shows it; absent while no audio runs.
struct AudioSnapshot {
  std::string device;                    // the open output device
  float sample_rate = 0;                 // Hz
  std::string input_line;                // the audio input's status
  std::vector<std::string> midi_inputs;  // the open MIDI input ports
  std::string clock_line;                // the MIDI clock output's status

  static AudioSnapshot of(audio::Audio& audio);
};

// "44.1 kHz": the rate / 1000 in single precision, no decimals within 0.05 of a whole number
// (rounded half away from zero), else one.
std::string rate_text(float sample_rate);

// A device or port choice: a name, or none for the system default (no clock for the clock port).
using Choice = std::optional<std::string>;

struct BindingAction {
  enum class Kind : uint8_t { Load, Save, SaveAs, ClearStale };
  Kind kind = Kind::Save;
  std::string name;  // Load: the set's name
  bool operator==(const BindingAction&) const = default;
};

// What one frame of the window asks the main frame to do; every field absent (false) asks nothing.
struct DeviceChange {
  std::optional<Choice> output;
  std::optional<Choice> input;
  std::optional<Choice> clock_out;
  std::optional<std::vector<midi::MidiChannel>> midi_channel;
  std::optional<BindingAction> bindings;
  std::optional<bool> link_enabled;
  std::optional<double> link_offset_ms;
  std::optional<bool> osc_enabled;
  std::optional<uint16_t> osc_port;
  std::optional<std::pair<std::string, std::string>> osc_unbind;  // address, target
  std::optional<uint8_t> osc_learn_transport;                      // play, stop, toggle, tempo
  bool osc_learn_take = false;
  bool osc_learn_cancel = false;
  std::optional<bool> mcp_enabled;
  std::optional<uint16_t> mcp_port;
  std::optional<std::vector<std::string>> mcp_tools;

  bool empty() const { return *this == DeviceChange{}; }
  bool operator==(const DeviceChange&) const = default;
};

// The folder picker, shown on a thread of its own so that the GUI thread waits only for it to
// start; the answer is taken on a later frame.
class FolderPick {
 public:
  void start(std::shared_ptr<Dialogs> dialogs, DialogRequest request);
  bool running() const { return slot_ != nullptr; }
  // The answer once the dialog ended (once); none while it shows or when none was started.
  std::optional<DialogAnswer> take();

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<DialogAnswer> answer;
  };
  std::shared_ptr<Slot> slot_;
};

// What the panel draws with, beyond the state.
struct PanelInput {
  const dialog::Fonts* fonts = nullptr;
  std::optional<AudioSnapshot> audio;
  dialog::Clock::time_point now = dialog::Clock::now();
  std::shared_ptr<Dialogs> dialogs;  // the folder picker's; none: Choose… does nothing
  userlib::Opener opener;            // Show in Files' opener; empty: the desktop's (`xdg-open`)
};

class Settings {
 public:
  // Closed, with the configured choices, the library root (empty when no library opens), the
  // creator, and the numeric fields' texts from config.toml.
  static Settings load(storage::Storage storage);
  explicit Settings(storage::Storage storage) : storage(std::move(storage)) {}

  // Opens the window: fresh device and port lists, the creator and the output rig read again,
  // the shelves recounted.
  void show(dorvek::audio::DeviceLayer& devices = dorvek::audio::platform(),
            dorvek::midi::MidiSystem& midi = dorvek::midi::platform());
  // The library root and the shelves read again; nothing changes when no library opens.
  void recount();
  // Stores a new library root (none: the platform default); `root_changed` on success, the
  // failure in `library_error` otherwise.
  void set_root(std::optional<fs::path> root);

  // The window's content, in the current Dear ImGui window: the frame's change.
  DeviceChange panel(const PanelInput& in);
  // The titles of the sections the panel draws now, in order.
  std::vector<std::string_view> sections() const;

  // The MIDI section's channel rows for the open inputs; a pick edits `midi_channel` at once and
  // puts the whole list in the change.
  void midi_channel_rows(const PanelInput& in, const std::vector<std::string>& inputs, DeviceChange& change);
  // Removes the rows that name the port, then adds the port's row for a channel index 0 to 15.
  void set_midi_channel(std::string_view port, std::optional<uint8_t> channel);
  void bindings_row(const PanelInput& in, DeviceChange& change);

  storage::Storage storage;
  std::vector<std::string> output_devices;
  std::vector<std::string> input_devices;
  std::vector<std::string> midi_outputs;
  Choice output_device;
  Choice input_device;
  Choice midi_clock_out;
  std::vector<midi::MidiChannel> midi_channel;
  std::vector<editor::shell::OutputBinding> audio_out;
  fs::path library_root;
  std::vector<userlib::Shelf> shelves;
  std::string creator;
  std::optional<std::string> library_error;
  std::string mcp_port_text;
  std::string offset_text;
  std::string osc_port_text;
  std::optional<link::LinkStatus> link;
  std::optional<McpStatus> mcp;  // absent without an MCP host
  std::optional<osc::OscStatus> osc;  // absent without an OSC input
  std::vector<osc::SettingsRow> osc_rows;
  std::optional<std::string> osc_learn_label;
  std::string bindings_label;
  uint64_t binding_rows = 0;
  bool set_named = false;
  std::optional<dialog::Clock::time_point> address_copied_at;
  std::optional<dialog::Clock::time_point> folder_copied_at;
  bool open = false;
  bool root_changed = false;
  bool offset_editing = false;
  FolderPick folder_pick;

 private:
  void audio_section(const PanelInput& in, DeviceChange& change);
  void midi_section(const PanelInput& in, DeviceChange& change);
  void link_section(const PanelInput& in, DeviceChange& change);
  void library_section(const PanelInput& in);
  void agent_section(const PanelInput& in, DeviceChange& change);
  void osc_section(const PanelInput& in, DeviceChange& change);
};

// A combo box over the names with the default entry first; the pick when an entry that was not
// selected is clicked. A current name not in the list is still the combo's text, none selected.
std::optional<Choice> device_combo(const char* id, const std::vector<std::string>& names, const Choice& current,
                                   const char* default_label);

// The offset field's text for a number: no decimals for a whole number, else one.
std::string offset_text_of(double ms);
// The Offset field's text on leaving it: the number it means (trailing "ms" dropped), or none.
std::optional<double> read_offset(std::string_view text);
// A port field's text: an optional "+", then decimal digits that fit 16 bits.
std::optional<uint16_t> read_port(std::string_view text);
// The agent's tool tiers in the order shown, with their tooltips; "edit" is always on.
struct Tier {
  const char* name;
  const char* tip;
};
inline constexpr Tier kTiers[] = {
    {"edit", "build, tune, hear, see, undo \u2014 always on"},
    {"organise", "load, save, the library, presets, samples, bindings"},
    {"perform", "gestures, takes, transport, macros, MIDI"},
    {"session", "history, journal, camera, scope"},
};

// What a settings change reaches beyond the application object: the application's running parts
// (`app_hosts`), or a test's recording fakes.
class SettingsHosts {
 public:
  virtual ~SettingsHosts() = default;
  virtual void restart_audio() = 0;
  // While audio runs: the audio's input device set, its input closed and synchronised again; the
  // notice it posted (the input status again while no input is open). None without audio.
  virtual std::optional<std::string> reopen_input(const Choice& device) = 0;
  // To the MIDI clock sender, while audio runs with one.
  virtual void clock_port(const Choice& port) = 0;
  // To the open MIDI inputs, while audio runs.
  virtual void midi_channels(const std::vector<midi::MidiChannel>& rows) = 0;
  // Tempo sync switched (and recorded): its status line; none without a tempo-sync host.
  virtual std::optional<std::string> link_enabled(bool on) = 0;
  // The tempo-sync offset set (and recorded); false without a tempo-sync host.
  virtual bool link_offset_ms(double ms) = 0;
  // The OSC input switched or moved (and recorded): its status line; none without an OSC input.
  virtual std::optional<std::string> osc_enabled(bool on) = 0;
  virtual std::optional<std::string> osc_port(uint16_t port) = 0;
  // The MCP server switched or moved (applied only when the setting differs from the host's), or
  // its tiers replaced; false without an MCP host.
  virtual bool mcp_enabled(bool on) = 0;
  virtual bool mcp_port(uint16_t port) = 0;
  virtual bool mcp_tools(const std::vector<std::string>& tools) = 0;
};

// The application's own hosts.
std::unique_ptr<SettingsHosts> app_hosts(App& app);

// Applies the frame's change, item by item in the fixed order, then a new library root.
void apply_device_change(App& app, Settings& settings, const DeviceChange& change, SettingsHosts& hosts);

// The frame's snapshots: the MCP, tempo-sync and OSC statuses, and under the editor lock the
// binding set's label, name and rows, the OSC learn label and the OSC rows.
void refresh_settings(App& app, Settings& settings);

// The second window (settings_window.cpp): its own GLFW window, OpenGL context and Dear ImGui
// context, made when the window opens and dropped when it closes.
class SettingsWindow {
 public:
  SettingsWindow();
  ~SettingsWindow();
  SettingsWindow(const SettingsWindow&) = delete;
  SettingsWindow& operator=(const SettingsWindow&) = delete;
  // One frame of the window (made first when it is not there), run inside the main window's frame
  // under the GUI lock; the main window's contexts are current again afterwards. The close button
  // closes the window once this frame's content is drawn; the change is still returned. A window
  // that cannot be made closes the settings, saying why on standard error.
  DeviceChange dialog(Settings& settings, std::optional<AudioSnapshot> audio, std::shared_ptr<Dialogs> dialogs);
  // Closes the window (its contexts go).
  void close();
  bool is_open() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The application's settings frame part: refresh, draw, apply (`hosts` none: `app_hosts`).
void install_settings(App& app, std::unique_ptr<SettingsHosts> hosts = nullptr);

}  // namespace vesk::gui
