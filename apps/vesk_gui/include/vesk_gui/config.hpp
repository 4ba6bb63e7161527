#pragma once
// config.toml: the standalone application's machine-local settings (devices, the output rig, MIDI
// routing, the last patch, two display switches, and the MCP server, tempo sync, OSC input and
// canvas input tables). Patch data never lives here. The file sits in the storage's configuration
// folder under "dorvek-vesk"; without such a folder every read gives the defaults and every write
// is skipped.
//
// `Config::load` reads the whole file afresh every time and never fails: a missing, unreadable or
// broken file (one bad value anywhere, a row missing a key, a port past 65535) reads as the
// defaults. `Config::update` changes one key or key group through the locked read-modify-write of
// the machine-local files (vesk_library/machine_local.hpp), with the fixed header `kConfigHeader`
// first and the keys in declaration order; a change that leaves the record as it was writes
// nothing, and unknown keys do not survive a write. A file that exists but does not parse is never
// replaced: the update refuses, and the application says so once per run on standard error.
// Command-line values win for one launch and are never written here.
//
// Control threads only (the interface thread, and the agent's workers through the hosts).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_editor/shell/input.hpp"
#include "vesk_editor/shell/rig.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_midi/map.hpp"

namespace vesk::gui {

namespace fs = std::filesystem;

// The file's fixed comment header: 98 comment lines and the empty line before the settings.
extern const std::string_view kConfigHeader;

// Table `mcp`.
struct McpConfig {
  bool enabled = true;                        // host the MCP server
  uint16_t port = 3927;                       // loopback port
  std::vector<std::string> tools{"edit"};     // tool tiers offered to an agent

  // This launch's settings: each value given on the command line wins (a tier list replaces the
  // file's whole), else the file's.
  static McpConfig resolve(const McpConfig& file, std::optional<bool> enabled, std::optional<uint16_t> port,
                           const std::optional<std::vector<std::string>>& tools);
  bool operator==(const McpConfig&) const = default;
};

// Table `link`.
struct LinkConfig {
  bool enabled = false;     // join the tempo-sync session
  double quantum = 4.0;     // beats per bar; only a positive finite value is used
  double offset_ms = 0.0;   // extra output latency, used clamped to -200..200
  bool operator==(const LinkConfig&) const = default;
};

// Table `osc`.
struct OscConfig {
  bool enabled = false;   // listen for OSC input
  uint16_t port = 3928;   // UDP port, every interface
  bool operator==(const OscConfig&) const = default;
};

struct Config {
  std::optional<std::string> output_device;
  std::vector<editor::shell::OutputBinding> audio_out;  // [[audio_out]] rows
  std::optional<std::string> input_device;
  std::optional<std::string> midi_input;                // never written by the program
  std::vector<midi::MidiChannel> midi_channel;          // [[midi_channel]] rows
  std::optional<std::string> midi_clock_out;
  std::optional<fs::path> last_patch_dir;
  std::optional<fs::path> last_patch;
  std::optional<bool> companions;     // absent means on
  std::optional<bool> reduce_motion;  // absent means off; never written by the program
  McpConfig mcp;
  LinkConfig link;
  OscConfig osc;
  editor::shell::InputConfig input;   // never written by the program

  bool companions_on() const { return companions.value_or(true); }
  bool reduce_motion_on() const { return reduce_motion.value_or(false); }

  // The file's path, or nothing when the storage has no configuration folder.
  static std::optional<fs::path> path(const storage::Storage& storage);
  // The whole record from the file; the defaults on any failure. Reports nothing.
  static Config load(const storage::Storage& storage);

  bool operator==(const Config&) const = default;
};

// The changes the program writes, one key or key group each.
namespace change {
struct McpPort { uint16_t port; };
struct McpSwitch { bool enabled; };
struct McpTiers { std::vector<std::string> tools; };
struct OutputRig { std::vector<editor::shell::OutputBinding> rows; };
struct LinkSwitch { bool enabled; };
struct LinkOffset { double offset_ms; };
struct OscPort { uint16_t port; };
struct OscSwitch { bool enabled; };
// `last_patch` and `last_patch_dir` (the path's folder, absent when it has none) together.
struct PatchPath { fs::path path; };
struct Companions { bool on; };
// `output_device`, `input_device`, `midi_clock_out` and `midi_channel` together.
struct Devices {
  std::optional<std::string> output_device;
  std::optional<std::string> input_device;
  std::optional<std::string> midi_clock_out;
  std::vector<midi::MidiChannel> midi_channel;
};
}  // namespace change

using ConfigChange = std::variant<change::McpPort, change::McpSwitch, change::McpTiers, change::OutputRig,
                                  change::LinkSwitch, change::LinkOffset, change::OscPort, change::OscSwitch,
                                  change::PatchPath, change::Companions, change::Devices>;

// Sets the change's keys on the record and nothing else.
void apply(Config& config, const ConfigChange& change);

// The locked change of the file (nothing without a configuration folder). Returns the update's
// refusal ("can't change {file}: it does not parse (…) — fix or remove it", "can't lock …", …)
// for the caller to report or drop.
dorvek::Result<dorvek::Ok, std::string> update_config(const storage::Storage& storage, const ConfigChange& change);

// The application's write: `update_config`, whose failure is not reported, except the refusal to
// replace a file that does not parse, which goes to standard error once per run.
void write_config(const storage::Storage& storage, const ConfigChange& change);

}  // namespace vesk::gui

namespace dorvek::serial {

template <>
struct Serial<vesk::gui::McpConfig> {
  static vesk::gui::McpConfig read(In in);
  static void write(Writer& w, const vesk::gui::McpConfig& c);
};
template <>
struct Serial<vesk::gui::LinkConfig> {
  static vesk::gui::LinkConfig read(In in);
  static void write(Writer& w, const vesk::gui::LinkConfig& c);
};
template <>
struct Serial<vesk::gui::OscConfig> {
  static vesk::gui::OscConfig read(In in);
  static void write(Writer& w, const vesk::gui::OscConfig& c);
};
// Every key optional; absent optional values and empty row lists are left out when written.
template <>
struct Serial<vesk::gui::Config> {
  static vesk::gui::Config read(In in);
  static void write(Writer& w, const vesk::gui::Config& c);
};

}  // namespace dorvek::serial
