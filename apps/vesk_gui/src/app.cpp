#include "vesk_gui/app.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "dorvek_serial/text.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/library.hpp"
#include "vesk_library/samples/loader.hpp"
#include "vesk_editor/canvas/drop.hpp"
#include "vesk_view/strip/status.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_gui/settings.hpp"
#include "vesk_gui/start.hpp"
#include "vesk_gui/window.hpp"
#include "vesk_library/install.hpp"
#include "vesk_library/recents.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_shipped/shipped.hpp"
#include "vesk_view/strip/keyboard.hpp"

namespace vesk::gui {

namespace {

constexpr std::string_view kAppName = "Dorvek Vesk";
constexpr auto kRedrawIdle = std::chrono::milliseconds(50);
constexpr auto kRedrawRunning = std::chrono::milliseconds(33);

// The tempo-sync host's toggle and offset, remembered in config.toml's `link` table.
class LinkSettings final : public link::SettingsWriter {
 public:
  explicit LinkSettings(storage::Storage storage) : storage_(std::move(storage)) {}
  void write_enabled(bool enabled) override { write_config(storage_, change::LinkSwitch{enabled}); }
  void write_offset_ms(double offset_ms) override { write_config(storage_, change::LinkOffset{offset_ms}); }

 private:
  storage::Storage storage_;
};

}  // namespace

LaunchSettings LaunchSettings::resolve(const Config& file, const Args& args) {
  LaunchSettings out;
  out.mcp = McpConfig::resolve(file.mcp, args.mcp, args.port, args.tools);
  out.link = args.link.value_or(file.link.enabled);
  out.osc = args.osc.value_or(file.osc.enabled);
  out.osc_port = args.osc_port.value_or(file.osc.port);
  return out;
}

App::App(SharedEditor shared, std::shared_ptr<GestureDeck> deck, std::shared_ptr<Transport> transport,
         const Registry& registry, OpenPatch open, storage::Storage storage, std::shared_ptr<MacroBank> macros,
         std::shared_ptr<link::LinkTiming> link_timing)
    : shared_(std::move(shared)),
      deck_(std::move(deck)),
      transport_(std::move(transport)),
      macros_(std::move(macros)),
      storage_(std::move(storage)),
      open_(std::move(open)),
      registry_(&registry),
      link_timing_(std::move(link_timing)),
      session_(macros_, deck_) {
  session_.options.max_block = audio::kMaxBlock;
  session_.options.voice_budget = audio::kVoiceBudget;
  session_.probes = &probes_->registry();
}

std::unique_ptr<App> App::base(SharedEditor shared, std::shared_ptr<GestureDeck> deck,
                               std::shared_ptr<Transport> transport, const Registry& registry, OpenPatch open) {
  storage::Storage storage = shared.lock()->storage;
  std::shared_ptr<MacroBank> macros = shared.lock()->macros;
  const LinkConfig link = Config::load(storage).link;
  auto timing = std::make_shared<link::LinkTiming>(link.quantum, link.offset_ms);
  {
    auto editor = shared.lock();
    editor->owns_transport = true;     // Space asks the application to start and stop
    editor->host_macros = true;        // the macro bank plays through this host's audio
    editor->routes_shell_keys = true;  // settings, open, save as and capture are the application's
    editor->attach_gesture_deck(deck);
    // A sample an undo, a redo or the agent brings back is read off the window's thread.
    editor->sample_loader = std::make_shared<samples::Loader>();
    editor->document_meta = open.meta;
    editor->set_bindings(midi::ActiveBindings::load_default(storage));
    editor->layout_if_unpositioned();
    // The patch as it opened, laid out, is the saved state: nothing to ask about yet.
    editor->mark_saved();
    editor->frame_patch();
  }
  auto settings = std::make_shared<Settings>(Settings::load(storage));
  auto app = std::unique_ptr<App>(new App(std::move(shared), std::move(deck), std::move(transport), registry,
                                          std::move(open), std::move(storage), std::move(macros), std::move(timing)));
  app->epoch_seen_ = app->shared_.lock()->history_epoch;
  app->settings = std::move(settings);
  // The document's silence findings, faults and latency; the musical keyboard of the key handler.
  app->silence_checks.findings = [](const Document& doc, const Registry& reg) {
    editor::strip::status::Findings found = editor::strip::status::findings(doc, reg);
    return Findings{std::move(found.lines), std::move(found.faults)};
  };
  app->silence_checks.latency_frames = &editor::strip::status::latency_frames;
  // The shared editor keeps one editor for the application's life.
  app->key_hooks.musical_keyboard = editor::strip::keyboard::hook(*app->shared_.lock());
  // Editor events: the findings and latency, at start and before every recompile.
  app->recompile_parts.refresh_silence = [](App& a) { a.refresh_silence(); };
  app->refresh_silence();
  return app;
}

std::unique_ptr<App> App::on_shared(SharedEditor shared, std::shared_ptr<GestureDeck> deck,
                                    std::shared_ptr<Transport> transport, const Registry& registry, OpenPatch open) {
  auto app = base(std::move(shared), std::move(deck), std::move(transport), registry, std::move(open));
  if (auto library = userlib::UserLibrary::open(app->storage_)) {
    if (auto summary = userlib::migrate(*library).summary()) {
      app->set_status(*summary + " \u2014 " + storage::shown(library->root));
    }
  }
  const Config config = Config::load(app->storage_);
  app->companions_ = config.companions_on();
  {
    auto editor = app->shared_.lock();
    editor->input = config.input;
    editor->companions = app->companions_;
    editor->reduce_motion = config.reduce_motion_on() ? 1 : 0;
    editor::attach_user_library(*editor, shipped::factory());
    // The shelf browser's import asks this program for a file dialog.
    editor->shelf_browser.host_imports = true;
  }
  app->menu_ = std::make_unique<AppMenu>();
  app->dialogs = desktop_dialogs(&stop_requested);  // a stop signal closes an open dialog
  // Shell commands and probe subscriptions.
  app->parts.shell_command = [](App& self, uint8_t code) { self.run_shell_command(code); };
  // Files opened (the dialog, a file handed to the running program) go through the editor's gate.
  app->shell_seams.library = std::make_shared<EditorLibrary>();
  app->parts.open_path = [](editor::Editor& editor, const fs::path& path) { editor.open_path(path); };
  // Files dropped on the window, and files hovering over it, wait in the editor for its frame,
  // which carries them out after the canvas.
  app->parts.drop_files = [](editor::Editor& editor, const Dropped& dropped) {
    editor::drop::drop_files(editor, dropped.paths, dropped.pointer);
  };
  app->parts.hover_files = [](editor::Editor& editor, const Dropped& hovering) {
    editor::drop::hover_files(editor, hovering.paths, hovering.pointer);
  };
  app->parts.import_patches = [](App& self, editor::EditorEvent::ImportPatches destination) {
    self.pick_and_import(destination);
  };
  app->recompile_parts.follow_probes = [probes = app->probes_.get()](editor::Editor& editor,
                                                                     std::chrono::steady_clock::time_point now) {
    probes->follow_frame(editor, now);
    probes->resync(editor.builder.doc());
  };
  // The settings window.
  install_settings(*app);
  // The MIDI input follows each recompile against the ports listed now.
  app->recompile_parts.refresh_midi = [a = app.get()](const midi::MidiMap& rows, const Document& doc) {
    MidiIn* midi = a->audio_ ? a->audio_->midi() : nullptr;
    if (!midi) return MidiRefresh{};
    const PortChange change = midi->refresh(midi->list_ports(), rows, doc, *a->registry_);
    return MidiRefresh{change.empty() ? std::nullopt : std::make_optional(change.text()), midi->status()};
  };
  return app;
}

void App::host_link(bool enabled) {
  link_host_ = link::LinkSync::create(std::make_shared<LinkSettings>(storage_), transport_, link_timing_, enabled);
}

// ---- OSC input ----

void App::host_osc(bool enabled, uint16_t port) {
  osc_host_ = osc::OscIn::create(storage_, transport_, enabled, port);
  osc_host_->set_repaint(shared_.repaint());
  {
    auto editor = shared_.lock();
    osc_host_->set_pulse(editor->pulse);
    osc_host_->reload(editor->bindings.cut(), editor->builder.doc(), *registry_);
  }
  if (audio_) {
    osc_host_->set_transport(transport_);
    osc_host_->set_ring(audio_->take_osc_ring());
    osc_host_->set_plan_macros(macros_);
  }
  recompile_parts.reload_osc = [this](const midi::MidiMap& rows, const Document& doc) {
    osc_host_->reload(rows, doc, *registry_);
  };
}

std::string App::patch_name() const {
  std::optional<std::string> label;
  {
    auto editor = shared_.lock();
    if (editor->document_ident) label = editor->document_ident->label();
  }
  return name_with(std::move(label));
}

std::string App::name_with(std::optional<std::string> label) const {
  if (label) return std::move(*label);
  if (open_.path && open_.path->has_filename()) return dorvek::serial::utf8_lossy(open_.path->filename().native());
  return "untitled";
}

std::string App::title() const {
  std::optional<std::string> label;
  {
    auto editor = shared_.lock();
    if (editor->document_ident) label = editor->document_ident->label();
  }
  return title_with(std::move(label));
}

std::string App::title_with(std::optional<std::string> label) const {
  if (open_.path || label) return std::string(kAppName) + " \u2014 " + name_with(std::move(label));
  return std::string(kAppName);
}

void App::follow_document() { follow_document(*shared_.lock()); }

void App::follow_document(const editor::Editor& editor) {
  if (editor.history_epoch == epoch_seen_) return;
  // The editor put another document in (a new patch, a library row, the agent's): the file this
  // one was read from no longer holds it, so a save asks where instead of writing over that file.
  epoch_seen_ = editor.history_epoch;
  open_.path.reset();
  open_.meta = editor.document_meta;
}

void App::set_patch_path(const fs::path& path) {
  write_config(storage_, change::PatchPath{path});
  editor::remember_recent(*shared_.lock(), recents::RecentDoc::path(path));
  open_.path = path;
}

void App::set_status(std::string text, bool warning) {
  status_.text = std::move(text);
  status_.warning = warning;
}

void App::hold_status(std::string text, bool warning) {
  set_status(std::move(text), warning);
  held_status_ = status_;
}

FrameOut App::frame() {
  FrameOut out;
  out.title = title_step();
  readouts_step();
  out.redraw_after = redraw_wait();
  return out;
}

std::chrono::milliseconds App::redraw_wait() const { return audio_ ? kRedrawRunning : kRedrawIdle; }

std::optional<std::string> App::title_step() {
  // A file opened at launch becomes the open patch's recorded path on the first frame.
  if (opened_at_launch) {
    const fs::path path = std::move(*opened_at_launch);
    opened_at_launch.reset();
    set_patch_path(path);
  }
  // One short lock: the document the editor shows, and the library name the title gives it.
  std::optional<std::string> label;
  {
    auto editor = shared_.lock();
    follow_document(*editor);
    if (editor->document_ident) label = editor->document_ident->label();
  }
  std::string title_now = title_with(std::move(label));
  if (title_now == last_title_) return std::nullopt;
  last_title_ = title_now;
  return title_now;
}

void App::readouts_step() {
  // The running stream: a stream the device ended is reported, what the audio thread handed back
  // is freed, held-back launches go out.
  std::optional<telemetry::LoadCell::Reading> load;
  if (audio_) {
    audio_->watch();
    if (std::optional<std::string> why = audio_->take_stop()) set_status(audio::stopped_text(*why), true);
    audio_->drain_retired();
    audio_->launches().flush();
    load = audio_->load().read();
  }
  // Live readouts; the stream's stay cleared while none runs.
  const std::optional<uint64_t> memory = resident_.sample();
  auto editor = shared_.lock();
  editor->gauges.memory = {memory ? 1u : 0u, memory.value_or(0)};
  editor->gauges.audio_running = audio_ ? 1 : 0;
  editor->gauges.load = {};
  if (load) {
    editor->gauges.load = {std::bit_cast<uint32_t>(load->current), std::bit_cast<uint32_t>(load->peak),
                           load->overruns};
  }
  editor->gauges.flag = false;
  const float bar = transport_->bar_beats();
  if (std::isfinite(bar) && bar > 0.0f) editor->beats_per_bar = bar;
  editor->tempo = std::max(transport_->tempo(), 1.0f);
  editor->transport_playing = transport_->playing();
  session_.settle(*editor, *transport_);
  // The probes' readings while audio runs; none without it.
  if (audio_) {
    editor->set_sample_rate(audio_->sample_rate());
    probes_->frame(*editor, probes_->clock());
    return;
  }
  editor->clear_output_levels();
  editor->set_live({});
  editor->clear_trace();
  editor->clear_displays();
}

// ---- Audio ----

void App::restart_audio() {
  // Tear down: the stream stops before anything is detached.
  session_.attach(nullptr);  // the macro echo lives with the audio
  audio_.reset();
  if (osc_host_) {  // the OSC input plays nothing until the next stream hands it its ring
    osc_host_->set_ring(nullptr);
    osc_host_->set_plan_macros(nullptr);
  }
  deck_->set_sample_rate(std::nullopt);
  deck_->set_transport(nullptr);
  deck_->recorder().clock_restarted();
  deck_->tap().set_hosted(false);

  // The device, chosen and asked for its configuration before the editor is locked: the device
  // layer may wait on a JACK server (a bounded time), and the editor is never held meanwhile.
  const Config config = Config::load(storage_);
  std::vector<editor::shell::OutputBinding> rows = config.audio_out;
  std::vector<std::string> ports;
  {
    auto editor = shared_.lock();
    if (const NodeRecord* root = editor->builder.doc().node(kRootId)) {
      for (const PortEntry& entry : root->ports.entries)
        if (entry.dir == PortDir::Output) ports.push_back(entry.name);
    }
  }
  const routing::DeviceChoice choice = routing::device_to_open(
      ports, rows, dorvek::audio::output_device_names(*devices_), config.output_device);
  const std::optional<std::string> device_warning = choice.warning;
  auto output = audio::Audio::choose_output(choice.device, *devices_);

  // The first compile, the rings and the MIDI input, under the editor's lock.
  dorvek::Result<std::unique_ptr<audio::Audio>, std::string> started = dorvek::unexpected(std::string());
  audio::StartInputs in;
  {
    auto editor = shared_.lock();
    // The probes follow this moment, so that the new plan binds what the screen shows.
    if (recompile_parts.follow_probes) recompile_parts.follow_probes(*editor, probes_->clock());
    editor->refresh_bindings();
    in.builder = &editor->builder;
    in.registry = registry_;
    in.samples = &editor->sample_store;
    in.output_device = choice.device;
    in.input_device = config.input_device;
    in.clock_port = config.midi_clock_out;
    in.rig = rows;
    in.macros = macros_;
    in.timing = link_timing_;
    in.devices = devices_;
    in.probes = &probes_->registry();
    editor::Editor* ed = &*editor;
    in.at_rate = [ed](float rate) { ed->set_sample_rate(rate); };
    // The MIDI input: the rows in force, the port settings, the capture deck and the repaint.
    in.midi = midi_system_.get();
    in.midi_input = MidiStart{editor->bindings.cut(), config.midi_input, config.midi_channel, deck_,
                              shared_.repaint(), midi_system_};
    started = output ? audio::Audio::build(in, *output) : dorvek::unexpected(std::move(output.error()));
  }
  // The stream, the MIDI clock and the audio input, with the editor free.
  if (started) {
    if (auto ran = (*started)->run(*output, in.clock_port, in.midi); !ran)
      started = dorvek::unexpected(std::move(ran.error()));
  }
  // Failure: the editor runs alone.
  if (!started) {
    set_status("no audio (" + started.error() + ") \u2014 UI only");
    return;
  }
  std::unique_ptr<audio::Audio> next = std::move(*started);
  // The new MIDI input lights the editor's binding pulse.
  if (MidiIn* midi = next->midi()) midi->feeds().set_pulse(shared_.lock()->pulse);
  // The transport: the new one takes over the old one's tempo, play state and time signature.
  const std::shared_ptr<Transport>& fresh = next->transport();
  fresh->set_bpm(transport_->tempo());
  fresh->set_playing(transport_->playing());
  const TimeSignature signature = transport_->time_signature();
  fresh->set_time_signature(signature.numerator, signature.denominator);
  transport_ = fresh;
  if (link_host_) link_host_->set_transport(transport_);
  if (mcp_) mcp_->set_transport(transport_);  // the agent acts on the transport that plays
  if (osc_host_) {  // the OSC input plays on the new stream
    osc_host_->set_transport(transport_);
    osc_host_->set_ring(next->take_osc_ring());
    osc_host_->set_plan_macros(macros_);
  }
  // The gesture deck and the output tap run on the new stream.
  deck_->set_sample_rate(next->sample_rate());
  deck_->tap().set_hosted(true);
  deck_->set_transport(transport_);
  deck_->rebase();
  // The status line, with the first note there is.
  std::optional<std::string> note = device_warning;
  if (!note && !next->warnings().empty()) note = next->warnings().front();
  if (std::optional<std::string> notice = next->take_input_notice(); !note) note = std::move(notice);
  set_status(next->device_name() + " @ " + dorvek::serial::display_f32(next->sample_rate()) + " Hz \u2014 " +
             next->midi_status() + (note ? " \u2014 " + *note : std::string()) +
             " \u2014 drag knobs, drag nodes");
  // The new audio is the application's.
  audio_ = std::move(next);
  session_.attach(audio_.get());
  // The OSC input's rows against the document as it now plays.
  if (osc_host_) {
    auto editor = shared_.lock();
    osc_host_->reload(editor->bindings.cut(), editor->builder.doc(), *registry_);
  }
  // The editor learns the devices, the rows and the running device.
  editor::shell::OutputRig rig;
  rig.devices = dorvek::audio::output_device_names(*devices_);
  rig.rows = std::move(rows);
  rig.active = std::make_pair(audio_->device_name(), static_cast<uint32_t>(audio_->channels()));
  shared_.lock()->set_output_rig(std::move(rig));
}

// ---- Recompile and plan swap ----

void App::recompile_and_swap() {
  // The findings and the latency.
  if (recompile_parts.refresh_silence) recompile_parts.refresh_silence(*this);
  std::unique_ptr<Plan> plan;
  std::optional<Document> doc;
  midi::MidiMap rows;
  std::optional<std::string> failed;
  {
    auto editor = shared_.lock();
    // The probes follow this moment, so that the new plan binds what the screen shows.
    if (recompile_parts.follow_probes) recompile_parts.follow_probes(*editor, probes_->clock());
    // Without audio nothing compiles.
    if (!audio_) return;
    // The session's compile: the samples, the compile at the stream's rate, the plan's voices in
    // the document.
    auto compiled = session_.compile(*editor);
    if (compiled) {
      // Copies of the document and of the rows in force leave the lock.
      plan = std::move(*compiled);
      doc = editor->builder.doc();
      editor->refresh_bindings();
      rows = editor->bindings.cut();
    } else {
      failed = std::move(compiled.error());
    }
  }
  // A failed compile: the last plan keeps playing.
  if (failed) {
    set_status("edit did not compile (" + *failed + ") \u2014 still playing the last patch");
    return;
  }
  // The session's hand-over to the audio (routing and the audio input follow), and the input's
  // notice. A refused plan: the next recompile hands a newer one.
  (void)session_.hand_over(std::move(plan));
  std::optional<std::string> notice = audio_->take_input_notice();
  // The controller inputs, on the copies.
  std::optional<MidiRefresh> midi;
  if (recompile_parts.refresh_midi) midi = recompile_parts.refresh_midi(rows, *doc);
  if (recompile_parts.reload_osc) recompile_parts.reload_osc(rows, *doc);
  // The status line.
  if (notice) {
    set_status(std::move(*notice));
  } else if (midi && midi->port_change) {
    set_status(*midi->port_change + " \u2014 " + midi->status);
  }
}

void App::sync_tap() {
  AudioTap& tap = deck_->tap();
  tap.pump();
  std::optional<TapRequest> wish = tap.request();
  if (wish.has_value() == registry_tapped_) return;
  registry_tapped_ = wish.has_value();
  probes_->registry().set_tap(std::move(wish));
  recompile_and_swap();
}

}  // namespace vesk::gui
