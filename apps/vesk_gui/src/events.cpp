// The application's reaction to the editor's events and to what the controller inputs report:
// one batch per frame (`App::react`: the session's own kinds through `Session::take`, then the
// application's), the frame's event step around it (`App::handle_editor_events`), the output-rig
// change, the rig publication and the findings.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/take_landing.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/patch_file.hpp"
#include "vesk_library/prefs.hpp"
#include "vesk_view/editor/osc_pick.hpp"

namespace vesk::gui {

namespace {

using editor::EditorEvent;

// The take slot of one batch: the last take action wins.
struct ArmRequest {
  RecordArm arm;
};
struct PunchRequest {};
struct CaptureRequest {
  NodeId keyboard;
  uint32_t bars = 0;
};
using TakeSlot = std::variant<std::monostate, ArmRequest, PunchRequest, CaptureRequest>;

// What one batch leaves for its after-steps.
struct Batch {
  bool recompile = false;
  bool restart = false;
  bool publish_rig = false;
  bool recents = false;
  size_t toggles = 0;
  TakeSlot take;
  std::optional<std::string> open;
  std::optional<EditorEvent::ImportPatches> import;
  std::optional<NodeId> cycle_launch;
  std::vector<uint8_t> shell_commands;
};

// The names of the root block's output ports, in port order.
std::vector<std::string> root_outputs(const Document& doc) {
  std::vector<std::string> out;
  if (const NodeRecord* root = doc.node(kRootId))
    for (const PortEntry& entry : root->ports.entries)
      if (entry.dir == PortDir::Output) out.push_back(entry.name);
  return out;
}

// The device the first root port plays on by the rows, or none.
std::optional<std::string> first_port_device(const std::vector<std::string>& ports,
                                             const std::vector<editor::shell::OutputBinding>& rows) {
  if (ports.empty()) return std::nullopt;
  if (const editor::shell::OutputBinding* row = routing::row_for(rows, ports.front(), 0)) return row->device;
  return std::nullopt;
}

// A controller's value shown by the editor, which only mirrors it.
void give_echo(editor::Editor& editor, const ValueEcho& echo) {
  const editor::ValueTarget target = std::visit(
      [](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ParamRef>) return editor::ValueTarget::knob(t);
        else return editor::ValueTarget::macro(t.slot);
      },
      echo.target);
  (void)editor.set_value(target, editor::ValueMode::controller(echo.stamp), echo.value);
}

}  // namespace

// ---- Controller deliveries and the press rule ----

Delivered Delivered::from(UiDrains& drains) {
  Delivered out;
  out.values = drains.values.drain();
  out.launches = drains.launches.drain();
  out.randomizes = drains.randomizes.drain();
  out.takes = drains.takes.drain().size();
  return out;
}

void apply_press(editor::Editor& editor, PendingLaunches& pending, const Transport* transport,
                 const LaunchPress& press, bool arm_quantised) {
  const uint32_t code = press.state.kind;
  const bool pattern = code == midi::ResolvedState::Pattern;
  bool muted = false;
  if (code == midi::ResolvedState::Off) muted = true;
  else if (code == midi::ResolvedState::Toggle) muted = !editor.effective_muted(press.node).value_or(false);
  if (std::holds_alternative<LaunchQuantize::Immediate>(press.quantize.value)) {
    if (pattern) editor.pattern_landed(press.node, press.state.pattern);
    else editor.launch_landed(press.node, muted);
    return;
  }
  if (!arm_quantised || transport == nullptr) return;
  // Armed only to be shown: the controller already queued the launch on its own ring.
  (void)pending.arm(press.node, code, pattern ? press.state.pattern : 0, pattern ? false : muted, press.quantize,
                    press.from_top, *transport);
}

// ---- The frame's event step ----

void App::handle_editor_events() {
  // The editor's whole queue, as one batch, after the samples read from disk since the last frame
  // have landed: their slots' buffers go out with it.
  std::vector<EditorEvent> events;
  {
    auto editor = shared_.lock();
    (void)editor->land_samples();
    events = editor->take_outbox();
  }
  react(std::move(events));
  // What the controller inputs reported; the MIDI input's only while audio runs.
  drain_controllers(audio_ && audio_->midi() ? &audio_->midi()->drains() : nullptr);
  // The companion switch, remembered when it changed.
  const bool companions_now = shared_.lock()->companions;
  if (companions_now != companions_) {
    companions_ = companions_now;
    write_config(storage_, change::Companions{companions_now});
  }
  // The output tap, the take and the session's housekeeping, only while audio runs.
  if (!audio_) return;
  const uint64_t now = transport_->frames();
  sync_tap();
  if (!audio_) return;
  take_step(now);
  if (!audio_) return;
  session_.housekeep(now);
}

void App::drain_controllers(UiDrains* midi) {
  // MIDI learn: the first learned source binds the knob still waiting for it.
  if (learn_) {
    if (std::optional<LearnedCc> learned = learn_->try_receive()) {
      auto editor = shared_.lock();
      if (editor->midi_learn.armed) {
        editor->bind_learned(editor->midi_learn.target, learned->device, learned->source);
        disarm_midi_learn();
      }
      learn_.reset();
    }
  }
  // OSC sightings, while the editor's OSC learn is armed or the add form listens for addresses.
  if (osc_host_) {
    auto editor = shared_.lock();
    if (editor::wants_osc_seen(*editor)) editor::set_osc_seen(*editor, osc_host_->seen());
  }
  // MIDI ports that came or went.
  if (audio_ && audio_->midi() && midi == &audio_->midi()->drains()) {
    MidiIn& in = *audio_->midi();
    PortChange change;
    {
      auto editor = shared_.lock();
      change = in.follow(editor->bindings.cut(), editor->builder.doc(), *registry_);
    }
    if (!change.empty()) set_status(change.text() + " \u2014 " + in.status());
  }
  std::optional<Delivered> from_midi;
  if (audio_ && midi) from_midi = Delivered::from(*midi);
  // The MIDI input's echoes and presses.
  if (from_midi && !from_midi->values.empty()) {
    auto editor = shared_.lock();
    for (const ValueEcho& echo : from_midi->values) give_echo(*editor, echo);
  }
  if (from_midi && !from_midi->launches.empty()) {
    auto editor = shared_.lock();
    for (const LaunchPress& press : from_midi->launches)
      apply_press(*editor, session_.pending, transport_.get(), press, true);
  }
  // The OSC input's echoes and presses; a quantised press is armed only while audio runs.
  if (osc_host_) {
    std::vector<ValueEcho> values = osc_host_->drain_writes();
    std::vector<LaunchPress> launches = osc_host_->drain_launches();
    if (!values.empty() || !launches.empty()) {
      auto editor = shared_.lock();
      for (const ValueEcho& echo : values) give_echo(*editor, echo);
      for (const LaunchPress& press : launches)
        apply_press(*editor, session_.pending, transport_.get(), press, audio_ != nullptr);
    }
  }
  // The macro echo.
  if (audio_ && session_.echo) {
    auto editor = shared_.lock();
    editor::Editor& ed = *editor;
    session_.echo->poll(*macros_, [&ed](size_t slot, float value) {
      return ed.set_value(editor::ValueTarget::macro(slot), editor::ValueMode::controller(), value);
    });
  }
  // Randomise presses, the MIDI input's first.
  std::vector<RandomizePress> randomizes;
  if (from_midi) randomizes = std::move(from_midi->randomizes);
  if (osc_host_)
    for (RandomizePress& press : osc_host_->drain_randomizes()) randomizes.push_back(std::move(press));
  if (!randomizes.empty()) {
    auto editor = shared_.lock();
    for (const RandomizePress& press : randomizes) {
      editor::randomize::Stream dice{editor::Dice::fresh()};
      (void)editor->randomize_node(press.node, press.only, press.full_range, dice);
    }
  }
  // Take presses: each toggles the record arm.
  size_t takes = from_midi ? from_midi->takes : 0;
  if (osc_host_) takes += osc_host_->drain_takes();
  if (takes != 0) {
    auto editor = shared_.lock();
    for (size_t i = 0; i < takes; ++i) editor->toggle_record_arm();
  }
}

// ---- One batch ----

void App::react(std::vector<EditorEvent> events) {
  follow_document();  // a save in this batch must not reach the file of a document swapped out
  // The session's own kinds at once, under the editor's lock; the rest here, in queue order.
  session::Batch taken;
  {
    auto editor = shared_.lock();
    taken = session_.take(*editor, std::move(events));
  }
  Batch batch;
  batch.recompile = taken.recompile;
  batch.cycle_launch = taken.cycle_launch;

  for (EditorEvent& event : taken.left) {
    std::visit(
        [&](auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (session::answers<T>) {
            // Answered by the session.
          } else if constexpr (std::is_same_v<T, EditorEvent::ArmTake>) {
            batch.take = ArmRequest{e.arm};
          } else if constexpr (std::is_same_v<T, EditorEvent::PunchOut>) {
            batch.take = PunchRequest{};
          } else if constexpr (std::is_same_v<T, EditorEvent::CaptureLast>) {
            batch.take = CaptureRequest{e.keyboard, e.bars};
          } else if constexpr (std::is_same_v<T, EditorEvent::Status>) {
            set_status(std::move(e.text));
          } else if constexpr (std::is_same_v<T, EditorEvent::StatusWarning>) {
            set_status(std::move(e.text), true);
          } else if constexpr (std::is_same_v<T, EditorEvent::ToggleTransport>) {
            ++batch.toggles;
          } else if constexpr (std::is_same_v<T, EditorEvent::PublishRig>) {
            batch.publish_rig = true;
          } else if constexpr (std::is_same_v<T, EditorEvent::OpenPatch>) {
            batch.open = std::move(e.path);
          } else if constexpr (std::is_same_v<T, EditorEvent::RouteOutput>) {
            route_output(e, batch.restart);
            batch.publish_rig = true;
          } else if constexpr (std::is_same_v<T, EditorEvent::MidiLearnArm>) {
            auto [sender, receiver] = channel<LearnedCc>();
            arm_midi_learn(std::move(sender));
            learn_ = std::move(receiver);
            const std::string name = shared_.lock()->param_name(e.target);
            set_status(fmt::format("Listening for MIDI on {}... Move a controller or press Esc", name));
          } else if constexpr (std::is_same_v<T, EditorEvent::MidiLearnDisarm>) {
            disarm_midi_learn();
            learn_.reset();
            set_status("MIDI learn cancelled");
          } else if constexpr (std::is_same_v<T, EditorEvent::OscLearnArm>) {
            if (!osc_listening()) {
              shared_.lock()->clear_osc_learn();
              set_status("can't bind OSC: the listener is off \u2014 Settings \u2192 OSC \u2192 listen for OSC", true);
            }
          } else if constexpr (std::is_same_v<T, EditorEvent::OscLearnCleared>) {
          } else if constexpr (std::is_same_v<T, EditorEvent::BindingsChanged>) {
            bindings_changed();
          } else if constexpr (std::is_same_v<T, EditorEvent::RecentsChanged>) {
            batch.recents = true;
          } else if constexpr (std::is_same_v<T, EditorEvent::ShellCommand>) {
            batch.shell_commands.push_back(static_cast<uint8_t>(e.code));
          } else if constexpr (std::is_same_v<T, EditorEvent::ImportPatches>) {
            batch.import = std::move(e);
          } else {
            static_assert(!sizeof(T), "every kind of editor event has its reaction");
          }
        },
        event.value);
  }

  // The after-steps, in this order.
  auto trace = [this](std::string_view step) {
    if (react_trace) react_trace(step);
  };
  // Recents.
  if (batch.recents) {
    const recents::Recents list = shared_.lock()->recents;
    auto written = prefs::Prefs::update(storage_, [&list](prefs::Prefs& prefs) { prefs.recent = list; });
    if (!written) set_status("recents not saved: " + written.error());
    trace("recents");
  }
  // The take slot.
  if (const auto* arm = std::get_if<ArmRequest>(&batch.take)) {
    arm_take(arm->arm);
    trace("arm");
  } else if (std::holds_alternative<PunchRequest>(batch.take)) {
    land_take();
    trace("punch out");
  } else if (const auto* capture = std::get_if<CaptureRequest>(&batch.take)) {
    capture_last(capture->keyboard, capture->bars);
    trace("capture");
  }
  // A patch file to open.
  if (batch.open) {
    open_patch_file(fs::path(*batch.open));
    trace("open");
  }
  // The transport: an odd number of toggles flips it.
  if (batch.toggles % 2 == 1) {
    const bool playing = !transport_->playing();
    transport_->set_playing(playing);
    set_status(playing ? "transport: playing" : "transport: stopped");
    trace("transport");
  }
  // At most one restart, else at most one recompile.
  if (batch.restart) {
    restart_audio();
    trace("restart");
  } else if (batch.recompile) {
    recompile_and_swap();
    trace("recompile");
  }
  // The cycle launch: the block unmuted from the top at the next bar line.
  if (batch.cycle_launch && audio_) {
    session_.cycle_launch(*batch.cycle_launch);
    trace("cycle launch");
  }
  // Shell commands, in the order queued.
  for (const uint8_t code : batch.shell_commands) {
    if (parts.shell_command) parts.shell_command(*this, code);
    trace(fmt::format("shell {}", code));
  }
  // The import.
  if (batch.import) {
    if (parts.import_patches) parts.import_patches(*this, *batch.import);
    trace("import");
  }
  // The rig, unless a restart published it.
  if (batch.publish_rig && !batch.restart) {
    publish_rig();
    trace("rig");
  }
}

// ---- The reactions' steps ----

void App::route_output(const EditorEvent::RouteOutput& change, bool& restart) {
  const std::vector<std::string> ports = root_outputs(shared_.lock()->builder.doc());
  std::vector<editor::shell::OutputBinding> rows = rig_table();
  const std::optional<std::string> before = first_port_device(ports, rows);
  std::optional<routing::Binding> binding;
  if (change.device) binding = routing::Binding{*change.device, change.channel};
  routing::set_row(rows, change.port, binding);
  const std::optional<std::string> after = first_port_device(ports, rows);
  write_config(storage_, change::OutputRig{rows});
  // The output device is chosen at audio start: moving the first port's device restarts.
  if (before != after) {
    restart = true;
    return;
  }
  if (!audio_) return;
  audio_->set_rig(std::move(rows));
  if (!audio_->warnings().empty()) set_status(audio_->warnings().front());
}

void App::bindings_changed() {
  midi::MidiMap rows;
  std::optional<Document> doc;
  std::string label;
  {
    auto editor = shared_.lock();
    rows = editor->bindings.cut();
    label = editor->bindings.label();
    if ((audio_ && recompile_parts.refresh_midi) || recompile_parts.reload_osc) doc = editor->builder.doc();
  }
  std::optional<MidiRefresh> midi;
  if (audio_ && recompile_parts.refresh_midi) midi = recompile_parts.refresh_midi(rows, *doc);
  if (recompile_parts.reload_osc) recompile_parts.reload_osc(rows, *doc);
  if (midi && midi->port_change && !midi->port_change->empty()) set_status(label + " \u2014 " + *midi->port_change);
  else set_status(std::move(label));
}

void App::capture_last(NodeId keyboard, uint32_t bars) {
  const std::optional<TransportSnapshot> snapshot = deck_->transport_at();
  if (!snapshot) {
    set_status(std::string(capture_error_text(CaptureError::NoClock)));
    return;
  }
  std::optional<std::string> refusal;
  {
    auto editor = shared_.lock();
    const std::optional<uint8_t> channel = take::channel_of(editor->builder.doc(), *registry_, keyboard);
    auto captured = deck_->rolling().last_bars(*snapshot, bars, channel);
    // The landing's status, recompile and cycle launch come back as next frame's events.
    if (captured) (void)editor->land_capture(keyboard, *captured);
    else refusal = std::move(captured.error());
  }
  if (refusal) set_status(std::move(*refusal));
}

void App::open_patch_file(const fs::path& path) {
  auto loaded = patch_file::load(storage_, *registry_, path);
  if (!loaded) {
    set_status(std::move(loaded.error()));
    return;
  }
  {
    auto editor = shared_.lock();
    editor->document_dir =
        path.has_parent_path() ? std::optional<fs::path>(path.parent_path()) : std::optional<fs::path>();
  }
  shared_.lock()->set_document(std::move(loaded->builder));
  refresh_silence();
  {
    auto editor = shared_.lock();
    editor->set_document_meta(loaded->meta);
    editor->set_document_ident(std::nullopt);
    editor->mark_saved();
  }
  open_.meta = std::move(loaded->meta);
  set_patch_path(path);
  restart_audio();
  if (audio_) set_status("opened " + patch_name());
}

// ---- The controller inputs as the reactions reach them ----

void App::arm_midi_learn(Sender<LearnedCc> sender) {
  // Without a MIDI input the sending end goes: nothing can arrive, and the receiver waits until
  // the learn is disarmed or armed again.
  if (audio_ && audio_->midi()) audio_->midi()->arm_learn(std::move(sender));
}

void App::disarm_midi_learn() {
  if (audio_ && audio_->midi()) audio_->midi()->disarm_learn();
}

bool App::osc_listening() const { return osc_host_ && osc_host_->status().state == "listening"; }

// ---- Shared operations ----

void App::refresh_silence() {
  Findings found;
  uint32_t latency = 0;
  {
    auto editor = shared_.lock();
    const Document& doc = editor->builder.doc();
    if (silence_checks.findings) found = silence_checks.findings(doc, *registry_);
    if (silence_checks.latency_frames) latency = silence_checks.latency_frames(doc, *registry_);
    editor->set_faults(std::move(found.faults));
  }
  findings_ = std::move(found.texts);
  latency_frames_ = latency;
}

std::vector<editor::shell::OutputBinding> App::rig_table() const { return Config::load(storage_).audio_out; }

void App::publish_rig() {
  editor::shell::OutputRig rig;
  rig.devices = dorvek::audio::output_device_names(*devices_);
  rig.rows = rig_table();
  if (audio_) rig.active = std::make_pair(audio_->device_name(), static_cast<uint32_t>(audio_->channels()));
  shared_.lock()->set_output_rig(std::move(rig));
}

}  // namespace vesk::gui
