/*
 * Loads, changes and saves the machine's preferences in config.toml. Reading goes through
 * machine_local::read to the Serial readers at the end. A change travels as one ConfigChange
 * value: update_config applies it to the Config that machine_local::update passes in, and
 * write_config wraps that for callers who don't handle a result. The record descriptors tie each
 * key to its member for both reading and writing, so a field's name in the file is set in one
 * place.
 */
#include "vesk_gui/config.hpp"

#include <cstdio>
#include <atomic>
#include <utility>

#include "vesk_library/machine_local.hpp"
#include "vesk_library/path_serial.hpp"

namespace vesk::gui {

// One line of the file per literal line here; the text is part of the file format.
const std::string_view kConfigHeader =
    "# Dorvek Vesk preferences (machine-local; patch data never lives here).\n"
    "#\n"
    "# input_device = \"Scarlett 18i20\"\n"
    "#                       # which device an audio_in block captures from; omit\n"
    "#                       # for the system default. It is opened ONLY while the\n"
    "#                       # patch has an audio_in on its top grid, and closed\n"
    "#                       # again as soon as it does not.\n"
    "#\n"
    "# midi_input = \"MPK\"  # substring of the MIDI input port to open; omit to\n"
    "#                       # open every port. CC\u2192param mappings live next door\n"
    "#                       # in midi.toml (shared with the CLAP plugin).\n"
    "#\n"
    "# [[midi_channel]] \u2014 which channel a controller's notes go out on, so a\n"
    "# keyboard block set to channel 2 hears THIS device. One row per port you\n"
    "# have moved (Settings shows a row per open port: as sent \u00b7 1 \u2026 16); a\n"
    "# port with no row sends on the channel it sends on. Notes only \u2014 a CC\n"
    "# binding stays (device, cc) and never reads this.\n"
    "#   device  = \"MPK\"     # substring of the port name, as midi_input matches\n"
    "#   channel = 2           # 1\u201316\n"
    "#\n"
    "# midi_clock_out = \"USB MIDI\"\n"
    "#                       # MIDI output port the beat clock goes out of, so a\n"
    "#                       # MIDI\u2192clock box follows Vesk's transport: 24 ticks a\n"
    "#                       # beat while playing, Start/Continue/Stop with it.\n"
    "#                       # Exact name or a substring; omit for no clock.\n"
    "#\n"
    "# companions = false   # drop the bare module instead of the module plus the\n"
    "#                       # friend it is usually patched to (a filter's cutoff\n"
    "#                       # envelope, a vca's cv). Omit for the default, on.\n"
    "#                       # The same switch is in the Tab browser's footer and\n"
    "#                       # under the canvas' INSERT \u25b8 menu.\n"
    "#\n"
    "# reduce_motion = true # hold the canvas ground still. The pigment behind\n"
    "#                       # the patch drifts a hair under a point a second by\n"
    "#                       # default; this stops it. Blocks are unchanged \u2014\n"
    "#                       # nothing inside one has ever moved except sound.\n"
    "#\n"
    "# [mcp] \u2014 the standalone's MCP server, loopback only. The rows are what\n"
    "# Settings shows and flips: the MCP toggle writes `enabled` here, the port\n"
    "# field writes `port`, the tier checkboxes write `tools`. `--mcp` /\n"
    "# `--no-mcp`, `--port` and `--tools` on the command line win for that one\n"
    "# launch and never write this file.\n"
    "#   enabled = true        # host the server; false starts none and binds no port\n"
    "#   port    = 3927        # where it listens; omit for vesk-mcp's own, 3927\n"
    "#   tools   = [\"edit\"]    # which tiers of tools an agent is shown: \"edit\"\n"
    "#                         # (build, tune, hear, see, undo \u2014 always on),\n"
    "#                         # \"organise\" (load, save, the library), \"perform\"\n"
    "#                         # (gestures, takes, transport, MIDI), \"session\"\n"
    "#                         # (history, journal, camera, scope). Every tool\n"
    "#                         # still answers; this is what an agent pays to read.\n"
    "#\n"
    "# [link] \u2014 Ableton Link: share tempo and start/stop with every Link app on\n"
    "# the network (and on this machine). Off unless you turn it on \u2014 the toggle\n"
    "# is in Settings, and `--link` / `--no-link` override it for one launch.\n"
    "#   enabled = true        # join the session; tempo changes flow both ways,\n"
    "#                         # play/stop follows the session's shared transport\n"
    "#   quantum = 4.0         # beats per bar the session agrees on; a start\n"
    "#                         # arriving from the session lands on this grid\n"
    "#   offset_ms = 0.0       # extra output latency the system does not report\n"
    "#                         # (Bluetooth, AirPlay, a converter), -200..200;\n"
    "#                         # positive plays earlier. Also in Settings.\n"
    "#\n"
    "# [osc] \u2014 OSC input: knobs, macros, transport and launches driven by OSC\n"
    "# messages from a controller app, a game engine or a headset bridge. Off\n"
    "# unless you turn it on \u2014 the toggle is in Settings, and `--osc` /\n"
    "# `--no-osc` / `--osc-port` override it for one launch. The socket is open\n"
    "# to the network (that is the point); the [[osc]] binding rows live in\n"
    "# midi.toml beside the MIDI ones.\n"
    "#   enabled = true        # listen for OSC input\n"
    "#   port    = 3928        # UDP port, every interface\n"
    "#\n"
    "# [[audio_out]] \u2014 the rig: one row per root output port you have bound, set\n"
    "# from the port's audio_out block (right-click \u25b8 Output). Machine-local: a\n"
    "# patch says it has a port called \"cue\"; this file says where \"cue\" goes\n"
    "# on THIS machine. Port 0's device is the one the stream opens; a row on\n"
    "# any other device is reported, not honoured \u2014 use one multichannel\n"
    "# device (a JACK or ALSA multi device).\n"
    "#   port    = \"cue\"       # the root port's name, or its index (\"2\") as a\n"
    "#                         # fallback when no port carries the name\n"
    "#   device  = \"Scarlett 18i20\"\n"
    "#   channel = 4           # first channel of the pair, counted from 0: 4\u20135\n"
    "#\n"
    "# [input] \u2014 canvas pan/zoom bindings. Each names the modifier a gesture\n"
    "# REQUIRES (none|shift|alt|cmd|ctrl); \"none\" means it needs no modifier and\n"
    "# is the bare gesture. Defaults: drag pans, wheel zooms.\n"
    "#   zoom_modifier   = \"none\"  # scroll zooms at the pointer. With \"none\" the\n"
    "#                              # device decides the bare case: a mouse WHEEL\n"
    "#                              # zooms, a trackpad's two fingers still pan\n"
    "#                              # (pinch is the trackpad's zoom). Set \"shift\"\n"
    "#                              # for the old scroll-pans behaviour.\n"
    "#   pan_modifier    = \"none\"  # drag on empty canvas pans\n"
    "#   select_modifier = \"alt\"   # drag on empty canvas rubber-band selects; a\n"
    "#                              # drag holding it never pans (add shift to\n"
    "#                              # add the catch to the selection)\n"
    "#   invert_zoom     = false    # flip the scroll-zoom direction (not pinch)\n"
    "#\n"
    "# The camera (pan/zoom position) is per-session by design and is not saved:\n"
    "# a patch should open at origin/100%, not scrolled off wherever the canvas\n"
    "# last was. Press 0 (or cmd+0) in the app to reset the view.\n"
    "\n";

// Lays the launch's choices over the file's, field by field. With port 3927 in the file and 4000
// given, the result has port 4000 and still the file's enabled and tools. The file's value is
// copied, so nothing given for one launch gets into it.
McpConfig McpConfig::resolve(const McpConfig& file, std::optional<bool> enabled, std::optional<uint16_t> port,
                             const std::optional<std::vector<std::string>>& tools) {
  McpConfig out = file;
  if (enabled) out.enabled = *enabled;
  if (port) out.port = *port;
  // A given list replaces the file's list whole; the two are not merged.
  if (tools) out.tools = *tools;
  return out;
}

// Gives nothing when the storage has no place for the file. load and update_config both test for
// that, and a new caller has to as well.
std::optional<fs::path> Config::path(const storage::Storage& storage) {
  return machine_local::config_file(storage, "config.toml");
}

Config Config::load(const storage::Storage& storage) {
  const auto file = path(storage);
  // Without a path, the defaults of Config stand in and no read is tried.
  if (!file) return Config{};
  return machine_local::read<Config>(storage, *file);
}

namespace {

// The visitor behind apply(), with one overload for each kind of change. Each writes just the
// members its change is about and leaves the rest of the Config as it was. std::visit needs a
// match for every alternative, so a new kind of change without an overload here doesn't compile.
// It holds a reference, so the Config must outlive the visit.
struct Apply {
  Config& c;
  void operator()(const change::McpPort& x) const { c.mcp.port = x.port; }
  void operator()(const change::McpSwitch& x) const { c.mcp.enabled = x.enabled; }
  void operator()(const change::McpTiers& x) const { c.mcp.tools = x.tools; }
  // The rows replace the whole rig, so a change has to carry the rows that stay as well as the new
  // one.
  void operator()(const change::OutputRig& x) const { c.audio_out = x.rows; }
  void operator()(const change::LinkSwitch& x) const { c.link.enabled = x.enabled; }
  void operator()(const change::LinkOffset& x) const { c.link.offset_ms = x.offset_ms; }
  void operator()(const change::OscPort& x) const { c.osc.port = x.port; }
  void operator()(const change::OscSwitch& x) const { c.osc.enabled = x.enabled; }
  void operator()(const change::PatchPath& x) const {
    c.last_patch = x.path;
    // The directory is derived from the file's path: "/music/a" gives "/music". A bare "a" has an
    // empty parent, and then last_patch_dir is cleared, so that it doesn't go on naming the folder
    // of an earlier patch.
    const fs::path dir = x.path.parent_path();
    c.last_patch_dir = dir.empty() ? std::nullopt : std::optional<fs::path>(dir);
  }
  void operator()(const change::Companions& x) const { c.companions = x.on; }
  // The four settings are written together, so an empty one in the change clears the stored one.
  // The sender has to fill in all four, including those the user didn't touch.
  void operator()(const change::Devices& x) const {
    c.output_device = x.output_device;
    c.input_device = x.input_device;
    c.midi_clock_out = x.midi_clock_out;
    c.midi_channel = x.midi_channel;
  }
};

}  // namespace

// Works in memory only; update_config is what takes a change to the file.
void apply(Config& config, const ConfigChange& change) { std::visit(Apply{config}, change); }

// The caller passes the change and not a whole Config, so settings held in memory for this launch
// alone, such as the result of McpConfig::resolve, don't reach the file by this way.
dorvek::Result<dorvek::Ok, std::string> update_config(const storage::Storage& storage, const ConfigChange& change) {
  const auto file = Config::path(storage);
  // Having no place for the file counts as success: nothing is written and no error is raised.
  if (!file) return dorvek::ok;
  // The lambda edits the Config that update hands it and captures change by reference, which holds
  // as long as update calls it before returning.
  auto done = machine_local::update<Config>(storage, *file, kConfigHeader, [&](Config& c) { apply(c, change); });
  if (!done) return dorvek::unexpected(done.error());
  return dorvek::ok;
}

// For callers with nobody to report to: failures are dropped, except the refusal to change a file
// that doesn't parse, which is printed to stderr once in the life of the process.
void write_config(const storage::Storage& storage, const ConfigChange& change) {
  static std::atomic<bool> told{false};
  auto done = update_config(storage, change);
  if (done) return;
  const auto file = Config::path(storage);
  // Only the refusal to replace a broken file is the user's business: their settings are at stake.
  const std::string broken = "can't change " + (file ? storage::shown(*file) : std::string()) + ": it does not parse";
  // rfind with position 0 tests for a prefix, so the error may go on with details after "it does
  // not parse". The text has to match the start of the message from machine_local::update word for
  // word, path included; if the wording changes in one place only, the message is no longer
  // printed.
  if (done.error().rfind(broken, 0) != 0) return;
  // exchange returns the old value and sets the new one in a single step, so of two threads
  // failing at once just one prints.
  if (told.exchange(true)) return;
  std::fprintf(stderr, "%s\n", done.error().c_str());
}

}  // namespace vesk::gui

namespace dorvek::serial {

using vesk::gui::Config;
using vesk::gui::LinkConfig;
using vesk::gui::McpConfig;
using vesk::gui::OscConfig;

namespace {

// The quoted names are the keys in the file and so part of its format: renaming a member is free,
// but changing a string means that files already written no longer match it.
constexpr auto kMcp = record<McpConfig>("McpConfig", "", defaulted("enabled", &McpConfig::enabled),
                                        defaulted("port", &McpConfig::port), defaulted("tools", &McpConfig::tools));
constexpr auto kLink = record<LinkConfig>("LinkConfig", "", defaulted("enabled", &LinkConfig::enabled),
                                          defaulted("quantum", &LinkConfig::quantum),
                                          defaulted("offset_ms", &LinkConfig::offset_ms));
constexpr auto kOsc = record<OscConfig>("OscConfig", "", defaulted("enabled", &OscConfig::enabled),
                                        defaulted("port", &OscConfig::port));
// The list of everything config.toml can hold. A member of Config that isn't named here is neither
// read nor written, so a new preference needs its entry here besides its declaration. The fields
// with types of their own, such as mcp, link and osc, are written through the Serial of that type.
constexpr auto kConfig = record<Config>(
    "Config", "", defaulted("output_device", &Config::output_device), defaulted("audio_out", &Config::audio_out),
    defaulted("input_device", &Config::input_device), defaulted("midi_input", &Config::midi_input),
    defaulted("midi_channel", &Config::midi_channel), defaulted("midi_clock_out", &Config::midi_clock_out),
    defaulted("last_patch_dir", &Config::last_patch_dir), defaulted("last_patch", &Config::last_patch),
    defaulted("companions", &Config::companions), defaulted("reduce_motion", &Config::reduce_motion),
    defaulted("mcp", &Config::mcp), defaulted("link", &Config::link), defaulted("osc", &Config::osc),
    defaulted("input", &Config::input));

// Shared by the four readers. A node that isn't an object, such as a plain number where a table
// belongs, goes to invalid_type, with expected naming the type that was wanted.
template <class R, class D>
R read_table(In in, const D& desc, std::string_view expected) {
  if (in.node.kind != JNode::Kind::Object) invalid_type(in, expected);
  // Starts from the defaults of R, and the record is then read into that value.
  R out;
  read_record_into(in, desc, out);
  return out;
}

}  // namespace

// expected is passed as text because it ends up in the error for a node of the wrong kind; it has
// no part in how the fields are matched.
McpConfig Serial<McpConfig>::read(In in) { return read_table<McpConfig>(in, kMcp, "struct McpConfig"); }
void Serial<McpConfig>::write(Writer& w, const McpConfig& c) { write_record(w, kMcp, c); }
LinkConfig Serial<LinkConfig>::read(In in) { return read_table<LinkConfig>(in, kLink, "struct LinkConfig"); }
void Serial<LinkConfig>::write(Writer& w, const LinkConfig& c) { write_record(w, kLink, c); }
OscConfig Serial<OscConfig>::read(In in) { return read_table<OscConfig>(in, kOsc, "struct OscConfig"); }
void Serial<OscConfig>::write(Writer& w, const OscConfig& c) { write_record(w, kOsc, c); }
Config Serial<Config>::read(In in) { return read_table<Config>(in, kConfig, "struct Config"); }

// Written by hand instead of through write_record so that unset values leave no key in the file.
// After a bare "a" has cleared last_patch_dir, for example, that key is missing and not written as
// empty. It walks the same kConfig that the reader uses, so both know the same fields.
void Serial<Config>::write(Writer& w, const Config& c) {
  w.begin_object();
  for_each_field(kConfig.fields, [&](const auto& f, size_t) {
    using M = typename std::decay_t<decltype(f)>::Member;
    const M& value = c.*(f.member);
    // The optional test comes first, so an optional is judged only by whether it holds a value:
    // one that holds an empty string is still written. The empty() test is for plain strings and
    // lists, and a type with neither, such as a number, is written whatever its value.
    if constexpr (is_optional<M>::value) {
      // The return leaves the lambda for this one field; the walk goes on with the next.
      if (!value) return;
    } else if constexpr (requires { value.empty(); }) {
      if (value.empty()) return;
    }
    // The key is written only after both tests, since a key without a value after it would break
    // the output.
    w.key(f.name);
    Serial<M>::write(w, value);
  });
  w.end_object();
}

}  // namespace dorvek::serial
