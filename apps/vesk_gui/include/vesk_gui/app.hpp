#pragma once
// `App`: the standalone application's state, built once by the window's creation step and driven
// by the window runner once per frame. It holds the shared editor, the gesture deck and the
// transport it shares with the other threads, the open patch, the status line, the resident-memory
// sampler, this launch's settings for the hosts of the optional services, the tempo-sync record
// shared with the audio thread's phase lock and the tempo-sync host, and the launches waiting for
// their quantised landing.
//
// `App::frame` is the part of a frame that draws nothing: the window title, the patch path recorded
// for a file opened at launch, and the live readouts handed to the editor (memory, transport,
// launches that landed; the readouts of a running stream are cleared while none runs).
//
// `App::ui` is the whole frame in the window, in this order: the title (sent only when it
// changed), the menu bar and the commands picked on it (in the order picked), the settings window
// while it is open, files dropped on the window, a patch handed over by the desktop, the top
// panel "transport" and the bottom panel "status" as fixed windows on the edges, the live
// readouts, one editor frame in the central area under the editor lock, the editor's events, and
// the wait until the next frame. What the other parts of the program draw or perform there comes
// in through `FramePart`s, each of which may be left empty (a test builds an application with few
// of them); an empty status panel shows the status line.
//
// Threads: the interface thread only. Every editor access takes the shared editor's lock for one
// short step and never holds it while taking another lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dorvek_machine/resident.hpp"
#include "vesk_editor/editor/bank_echo.hpp"
#include "vesk_editor/editor/frame.hpp"
#include "vesk_editor/event.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/probe.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_gui/args.hpp"
#include "vesk_gui/audio.hpp"
#include "vesk_gui/config.hpp"
#include "vesk_gui/mcp.hpp"
#include "vesk_gui/dialogs.hpp"
#include "vesk_gui/events.hpp"
#include "vesk_gui/menu.hpp"
#include "vesk_gui/osc.hpp"
#include "vesk_gui/recompile.hpp"
#include "vesk_gui/shell.hpp"
#include "vesk_gui/telemetry.hpp"
#include "vesk_gui/strip.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_link/sync.hpp"
#include "vesk_link/timing.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_session/session.hpp"

namespace vesk::gui {

namespace fs = std::filesystem;

class App;
class Platform;
class Settings;
struct Dropped;

// What the other parts of the program do in the window's frame; each may be empty, and is then
// skipped.
struct FrameParts {
  // Performs a command picked on the menu (or asked for by the editor).
  std::function<void(App&, uint8_t code)> shell_command;
  // One frame of the settings window; called only while it is open.
  std::function<void(App&)> settings;
  // The transport strip and the status bar, each in its panel's area (screen points).
  std::function<void(App&, const editor::Rect&)> transport_strip;
  std::function<void(App&, const editor::Rect&)> status_bar;
  // Under the editor lock: files dropped on the window (with the pointer), and a patch file the
  // desktop handed over while the program runs.
  std::function<void(editor::Editor&, const Dropped&)> drop_files;
  // Under the editor lock, every frame while files hover and once when they stop: the files
  // hovering over the window (an empty list once they left).
  std::function<void(editor::Editor&, const Dropped&)> hover_files;
  std::function<void(editor::Editor&, const fs::path&)> open_path;
  // The canvas of the editor frame, under the editor lock.
  std::function<void(editor::Editor&, editor::FrameInput&, const editor::CanvasArea&)> canvas;
  // Patch files picked and imported into the library where the editor's import action chose.
  std::function<void(App&, editor::EditorEvent::ImportPatches)> import_patches;
};

// The patch in the editor as the application sees it: its metadata and the file it was last read
// from or written to (none for a patch never read from or written to a file).
struct OpenPatch {
  PatchMeta meta;
  std::optional<fs::path> path;
};

// This launch's settings for the optional services: the command line's where given, else the
// file's.
struct LaunchSettings {
  McpConfig mcp;
  bool link = false;
  bool osc = false;
  uint16_t osc_port = 3928;

  static LaunchSettings resolve(const Config& file, const Args& args);
  bool operator==(const LaunchSettings&) const = default;
};

struct Status {
  std::string text;
  bool warning = false;
};

// What one frame tells the window.
struct FrameOut {
  std::optional<std::string> title;          // the new title, only when it changed
  std::chrono::milliseconds redraw_after{50};  // 33 ms while audio runs
};

class App {
 public:
  using SharedEditor = editor::shell::SharedEditor;

  // The first half of building the application object: handles taken from the editor, the
  // tempo-sync record made from config.toml's `link` table (`quantum`, `offset_ms`), the editor set
  // up as this host wants it (host switches, gesture deck, default bindings, the open patch's
  // metadata, an unplaced patch laid out and framed), the sampler.
  static std::unique_ptr<App> base(SharedEditor shared, std::shared_ptr<GestureDeck> deck,
                                   std::shared_ptr<Transport> transport, const Registry& registry, OpenPatch open);
  // The whole application object: `base`, then the user library opened and migrated (a migration
  // that did something becomes the status line, "{summary} — {root}"), then the editor given its
  // input, companion and reduce-motion settings and its own user library.
  static std::unique_ptr<App> on_shared(SharedEditor shared, std::shared_ptr<GestureDeck> deck,
                                        std::shared_ptr<Transport> transport, const Registry& registry,
                                        OpenPatch open);

  // Creates the tempo-sync host over the transport and the tempo-sync record, switched on when
  // `enabled` (this launch's choice); its toggle and offset are written to config.toml's `link`
  // table when they change. Creating it writes nothing.
  void host_link(bool enabled);

  // ---- MCP server hosting ----
  // Creates the MCP host with this launch's settings over the shared editor, the gesture deck, the
  // transport and the tempo-sync host when it exists, and applies the settings once (a failed
  // start is the host's status; the program goes on).
  void host_mcp(const McpConfig& settings);
  // The MCP host; none before `host_mcp`.
  mcp::McpHost* mcp_host() const { return mcp_.get(); }

  // ---- The transport strip and the status bar ----
  // The body of the panel "transport": the strip's cells, the transport cell's requests applied.
  void transport_strip(const editor::Rect& area);
  // The body of the panel "status": the canvas's hover readout and the status line.
  void status_bar(const editor::Rect& area);
  // The strip library's cells; none draws the editor's cells and the tempo-sync indicator only.
  strip::StripCells* strip_cells = nullptr;
  // The strip library's cells over Dear ImGui, drawing through the strip's layout; the program
  // keeps them and points `strip_cells` at them.
  std::unique_ptr<strip::StripCells> strip_library();
  std::unique_ptr<strip::StripCells> strip_library_cells;

  // ---- OSC input ----
  // Creates the OSC input (switched on when `enabled`, on `port`), gives it the repaint notifier,
  // the editor's binding pulse and the rows in force, and, while audio runs, the transport, the
  // audio's OSC ring and the plan's macro bank; after every recompile it reloads its rows.
  void host_osc(bool enabled, uint16_t port);
  // The OSC input; none before `host_osc`.
  const std::shared_ptr<osc::OscIn>& osc_host() const { return osc_host_; }

  // The frame's steps that draw nothing, in frame order.
  FrameOut frame();

  // ---- The window's frame ----
  // One frame in the window, inside a frame of the current Dear ImGui context.
  FrameOut ui(Platform& platform);
  // Shows a file dialog, never under the editor lock; a dialog that could not show sets its
  // notice as the status line and counts as cancelled.
  std::vector<fs::path> ask(const DialogRequest& request);
  FrameParts parts;
  editor::KeyHooks key_hooks;
  std::shared_ptr<Dialogs> dialogs;
  // ---- Settings window (settings.hpp) ----
  // Its state, made by `base`; the window shows while `settings_open` (set here, or by
  // `Settings::show`) and the `settings` frame part runs it.
  std::shared_ptr<Settings> settings;
  bool settings_open = false;
  AppMenu* menu() const { return menu_.get(); }

  // "Dorvek Vesk — {patch name}" while the patch has a file path or is a library document, else
  // "Dorvek Vesk".
  std::string title() const;
  // The library document's label ("presets / Acid Line"), else the path's last component, else
  // "untitled". Takes the editor lock: never call it under that lock.
  std::string patch_name() const;
  // Records a patch file path as the open patch's: `last_patch` and `last_patch_dir` written to
  // config.toml, the file remembered as a recent document, the path kept.
  void set_patch_path(const fs::path& path);
  // Replaces the status line.
  void set_status(std::string text, bool warning = false);
  // Sets a status line that stays until the user acts (a key, a click, a scroll in the window):
  // what the opening itself says after it (the library's install, a framing) does not cover it.
  void hold_status(std::string text, bool warning);

  const SharedEditor& shared() const { return shared_; }
  const std::shared_ptr<GestureDeck>& deck() const { return deck_; }
  const std::shared_ptr<Transport>& transport() const { return transport_; }
  const storage::Storage& storage() const { return storage_; }
  const OpenPatch& open_patch() const { return open_; }
  const Status& status() const { return status_; }
  const std::shared_ptr<link::LinkTiming>& link_timing() const { return link_timing_; }
  // The tempo-sync host; none before `host_link`.
  const std::shared_ptr<link::LinkSync>& link_host() const { return link_host_; }
  bool companions() const { return companions_; }

  // Set by the creation step: the launch's settings for the hosts, and a file opened at launch,
  // which the first frame records as the open patch's path.
  LaunchSettings launch;
  std::optional<fs::path> opened_at_launch;
  // The session between the editor and the running plan: the launches armed and not yet landed
  // (each frame settles them against the transport), the macro echo while audio runs, the compile
  // and the running audio as its outlet.
  session::Session& session() { return session_; }

  // ---- Audio ----
  // Tears the running audio down and starts it again from config.toml and the document: the
  // device port 0's rig row asks for (else the configured one, else the default), the transport's
  // tempo, play state and time signature carried over, the gesture deck, the output tap and the
  // tempo-sync host handed the new stream, and the status line "{device} @ {rate} Hz — {MIDI
  // status}[ — {note}] — drag knobs, drag nodes", or "no audio ({reason}) — UI only" with the
  // editor running alone. A stream the device layer ends later (the JACK server gone) is told by
  // the next frame as "audio stopped ({its last error}) — UI only".
  void restart_audio();
  // The running audio, or none.
  audio::Audio* audio() const { return audio_.get(); }
  // The device layer audio starts on (the machine's unless a test gives another).
  void use_devices(dorvek::audio::DeviceLayer& devices) { devices_ = &devices; }
  // The MIDI service the MIDI input of each audio start opens its ports on (the machine's unless a
  // test gives another).
  void use_midi(std::shared_ptr<dorvek::midi::MidiSystem> system) { midi_system_ = std::move(system); }

  // ---- Recompile and plan swap ----
  // Compiles the editor's document for the running output (largest block 512, voice budget 256,
  // the stream's rate) against the probe registry and the editor's sample store, and hands the
  // plan to the audio thread, which carries the running modules' state over. A compile error
  // leaves the last plan playing: "edit did not compile ({}) — still playing the last patch".
  // The controller inputs follow on copies after the editor's lock is released; the status line
  // becomes the audio's input notice, else "{port change} — {MIDI status}" when MIDI ports came
  // or went, else stays. Without audio nothing compiles; the findings and probes still refresh.
  void recompile_and_swap();
  // Keeps the plan's output tap in step with the takes: when the tap's wish and the registry's
  // tap differ on presence, the registry takes the wish and the plan is recompiled.
  void sync_tap();
  // The registry every plan binds its probes and the tap's recording to.
  ProbeRegistry& probe_registry() { return probes_->registry(); }
  RecompileParts recompile_parts;

  // ---- Shell commands and patch files (shell.cpp) ----
  // Performs one `ShellCommand` code (past 8: nothing). 0 opens the settings window; 1 opens a
  // patch file picked in a dialog through the library side's unsaved-work guard; 2 saves a library
  // document into the library, else like 3 to the patch's file (a dialog when it has none), and is
  // what the guard's Save runs; 4 exports a copy, 5 collects the samples into a picked folder, 6
  // installs them, 7 imports the patch's file (or, without one, picked files) into the library; 8
  // starts a free gesture capture ("recording a gesture — perform, then Ctrl+R to stop") or stops
  // it and saves the fitted gesture to the gestures shelf as "capture-{seconds}", never over a
  // gesture already there.
  // A cancelled dialog changes nothing and says nothing.
  void run_shell_command(uint8_t code);
  // Writes the patch to its file, or, as a new file or without one, to a file chosen in the save
  // dialog: the document marked saved, the path recorded, "saved {name}", and a swap the
  // unsaved-work guard held back for this save carried out (a new patch, another patch opened, the
  // window closed). A cancelled dialog drops that swap and says nothing; a failed write drops it,
  // leaves the marks and the path as they were and says why: "can't write {path}: {error} — the
  // patch stays open and unsaved; Save As File… (Ctrl+Shift+S) writes it elsewhere".
  void save_patch(bool as_new);
  // Where a file dialog starts: the patch file's folder, else config.toml's `last_patch_dir`, else
  // the library's patches shelf; none when none is known.
  std::optional<fs::path> open_dir() const;
  // The user library's patches shelf, created when missing; none without a library.
  std::optional<fs::path> library_dir() const;
  // The stem derived file names use (`bundle_stem_of` of the patch name).
  std::string bundle_stem() const;
  // Patch files picked in a dialog imported into the library at `destination`.
  void pick_and_import(const ImportDestination& destination);
  ShellSeams shell_seams;

  // ---- Probe subscriptions (telemetry.cpp) ----
  Probes& probes() { return *probes_; }

 private:
  App(SharedEditor shared, std::shared_ptr<GestureDeck> deck, std::shared_ptr<Transport> transport,
      const Registry& registry, OpenPatch open, storage::Storage storage, std::shared_ptr<MacroBank> macros,
      std::shared_ptr<link::LinkTiming> link_timing);

  SharedEditor shared_;
  std::shared_ptr<GestureDeck> deck_;
  std::shared_ptr<Transport> transport_;
  std::shared_ptr<MacroBank> macros_;
  Status status_;
  bool hovered_ = false;  // files hovered over the window in the last frame
  storage::Storage storage_;
  OpenPatch open_;
  std::string last_title_;
  uint64_t epoch_seen_ = 0;  // the editor's document epoch the open patch's path belongs to
  bool close_asked_ = false;    // Quit or the close button this frame
  bool close_pending_ = false;  // a close waits for the guard's answer (or a save it started)
  std::optional<Status> held_status_;  // the line `hold_status` keeps until the user acts
  const Registry* registry_;
  dorvek::machine::Resident resident_;
  std::shared_ptr<link::LinkTiming> link_timing_;
  std::shared_ptr<link::LinkSync> link_host_;
  std::shared_ptr<osc::OscIn> osc_host_;  // the OSC input
  std::unique_ptr<AppMenu> menu_;
  bool companions_ = true;
  std::unique_ptr<audio::Audio> audio_;
  dorvek::audio::DeviceLayer* devices_ = &dorvek::audio::platform();
  std::unique_ptr<Probes> probes_ = std::make_unique<Probes>();
  session::Session session_;
  std::shared_ptr<dorvek::midi::MidiSystem> midi_system_ = machine_midi();
  bool registry_tapped_ = false;  // whether the registry's tap is set (only `sync_tap` sets it)
  // The strip's editor cells and painter, made by the first strip drawn.
  std::unique_ptr<strip::EditorCells> strip_editor_;
  std::unique_ptr<strip::Painter> strip_painter_;
  // The strip cells' layout, shared by the strip library's cells and the editor's cell drawings;
  // it reads the frame's input that `ui` was given.
  std::shared_ptr<ui::strip::ImGuiLayout> strip_layout_;
  const editor::FrameInput* strip_input_ = nullptr;
  // The MCP host, declared last so that it goes first: the server stops and its thread is joined
  // before anything else of the application is dropped.
  std::unique_ptr<mcp::McpHost> mcp_;

  // A document the editor put in itself (new patch, library row, the agent's) has no file: the
  // open patch's path is forgotten and its metadata follows the editor's.
  void follow_document();
  void follow_document(const editor::Editor& editor);  // under the editor lock
  // The patch name and the title given the library document's label (none: not one).
  std::string name_with(std::optional<std::string> label) const;
  std::string title_with(std::optional<std::string> label) const;
  // The frame's steps, split so that the window's frame runs them in its own order.
  std::optional<std::string> title_step();
  // Closes the window once the guard let the close through; forgets a close the user cancelled.
  void close_step(Platform& platform);
  void readouts_step();
  // How long the frame loop waits for the next frame: 33 ms while audio runs, else 50 ms.
  std::chrono::milliseconds redraw_wait() const;
  // Shell commands (shell.cpp): code 8, and the save dialog for a patch file.
  void capture_gesture();
  std::optional<fs::path> save_dialog(std::string title, std::optional<fs::path> folder, std::string file_name);

  // ---- Editor events and takes (events.cpp, takes.cpp) ----
 public:
  // The frame's event step: the editor's queue taken whole and handed to `react`, then the
  // controller inputs' channels drained (MIDI learn, OSC sightings, value echoes, launch,
  // randomise and take presses), the macro echo polled, the companion switch remembered, and while
  // audio runs: the tap synchronised, the take stepped, returns freed, held-back launches and the
  // gesture deck's commands sent.
  void handle_editor_events();
  // One batch of the editor's events, in queue order: values onto the audio rings (dropped when a
  // ring is full; launches are held back and retried), statuses, and slots that the batch fills
  // for its after-steps, in this order: recents written, the take slot, a patch opened, the
  // transport toggled (an odd count of toggles), one restart or else one recompile, the cycle
  // launch, the shell commands, the import and the rig published. Without audio the ring traffic
  // is skipped; statuses, files and settings still happen.
  void react(std::vector<editor::EditorEvent> events);
  // The controller inputs' channels to this thread, drained as the event step does (steps 2 to 8
  // of it, without the editor's own queue); `midi` only while audio runs.
  void drain_controllers(UiDrains* midi);
  // The findings and latency of the document (through `silence_checks`), the faults handed to the
  // editor.
  void refresh_silence();
  const std::vector<std::string>& findings() const { return findings_; }
  uint32_t latency_frames() const { return latency_frames_; }
  SilenceChecks silence_checks;
  // The rows of config.toml's `audio_out`, read afresh.
  std::vector<editor::shell::OutputBinding> rig_table() const;
  // The output devices, the open device and the rig rows, handed to the editor.
  void publish_rig();
  // Arms a take against the running transport (the recorder, and the output tap for a sampler fed
  // by a port), with the armed line as the status.
  void arm_take(const RecordArm& arm);
  // The punch-out: finishes the armed or recording take, at the grid line when it records through
  // the output tap and the line is still ahead, else now; the editor lands it.
  void land_take();
  // The per-frame take step at the transport's frame: lands a take whose scheduled stop came, else
  // shows an armed take's phase.
  void take_step(uint64_t frame);
  // The after-steps of each batch and the learn channel, seen from outside (tests).
  ReactTrace react_trace;
  bool learn_waiting() const { return learn_.has_value(); }

 private:
  std::optional<Receiver<LearnedCc>> learn_;  // the MIDI input's learn answer, while armed
  std::vector<std::string> findings_;
  uint32_t latency_frames_ = 0;
  void route_output(const editor::EditorEvent::RouteOutput& change, bool& restart);
  void bindings_changed();
  void arm_midi_learn(Sender<LearnedCc> sender);
  void disarm_midi_learn();
  // Whether the OSC host exists and listens.
  bool osc_listening() const;
  void capture_last(NodeId keyboard, uint32_t bars);
  void open_patch_file(const fs::path& path);
};

}  // namespace vesk::gui
