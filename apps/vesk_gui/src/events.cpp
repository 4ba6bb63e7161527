// The application's reaction to the editor's events and to what the controller inputs report:
// one batch per frame (`App::react`), the frame's event step around it
// (`App::handle_editor_events`), the output-rig change, the rig publication and the findings.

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

ParamRef knob_of(NodeId node, uint32_t control) { return ParamRef{node, ControlId{static_cast<uint16_t>(control)}}; }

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
  // 1. The editor's whole queue, as one batch.
  std::vector<EditorEvent> events = shared_.lock()->take_outbox();
  react(std::move(events));
  // 2–8. What the controller inputs reported; the MIDI input's only while audio runs.
  drain_controllers(audio_ && audio_->midi() ? &audio_->midi()->drains() : nullptr);
  // 9. The companion switch, remembered when it changed.
  const bool companions_now = shared_.lock()->companions;
  if (companions_now != companions_) {
    companions_ = companions_now;
    write_config(storage_, change::Companions{companions_now});
  }
  // 10–12. Only while audio runs.
  if (!audio_) return;
  const uint64_t now = transport_->frames();
  sync_tap();
  if (!audio_) return;
  take_step(now);
  if (!audio_) return;
  audio_->drain_retired();
  audio_->launches().flush();
  if (deck_->has_pending()) deck_->drain(now, audio_->rings().gestures.commands);
}

void App::drain_controllers(UiDrains* midi) {
  // 2. MIDI learn: the first learned source binds the knob still waiting for it.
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
  // 3. OSC sightings, while the editor's OSC learn is armed.
  if (osc_host_) {
    auto editor = shared_.lock();
    if (editor->osc_learn) editor->osc_seen = osc_host_->seen();
  }
  // 4.1. MIDI ports that came or went.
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
  // 4. The MIDI input's echoes and presses.
  if (from_midi && !from_midi->values.empty()) {
    auto editor = shared_.lock();
    for (const ValueEcho& echo : from_midi->values) give_echo(*editor, echo);
  }
  if (from_midi && !from_midi->launches.empty()) {
    auto editor = shared_.lock();
    for (const LaunchPress& press : from_midi->launches)
      apply_press(*editor, pending_launches, transport_.get(), press, true);
  }
  // 5. The OSC input's echoes and presses; a quantised press is armed only while audio runs.
  if (osc_host_) {
    std::vector<ValueEcho> values = osc_host_->drain_writes();
    std::vector<LaunchPress> launches = osc_host_->drain_launches();
    if (!values.empty() || !launches.empty()) {
      auto editor = shared_.lock();
      for (const ValueEcho& echo : values) give_echo(*editor, echo);
      for (const LaunchPress& press : launches)
        apply_press(*editor, pending_launches, transport_.get(), press, audio_ != nullptr);
    }
  }
  // 6. The macro echo.
  if (audio_ && bank_echo_) {
    auto editor = shared_.lock();
    editor::Editor& ed = *editor;
    bank_echo_->poll(*macros_, [&ed](size_t slot, float value) {
      return ed.set_value(editor::ValueTarget::macro(slot), editor::ValueMode::controller(), value);
    });
  }
  // 7. Randomise presses, the MIDI input's first.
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
  // 8. Take presses: each toggles the record arm.
  size_t takes = from_midi ? from_midi->takes : 0;
  if (osc_host_) takes += osc_host_->drain_takes();
  if (takes != 0) {
    auto editor = shared_.lock();
    for (size_t i = 0; i < takes; ++i) editor->toggle_record_arm();
  }
}

// ---- One batch ----

void App::react(std::vector<EditorEvent> events) {
  Batch batch;
  // 1. The clock the batch's recordings are stamped with.
  const bool audio_at_entry = audio_ != nullptr;
  const uint64_t elapsed = audio_at_entry ? transport_->frames() : 0;
  const std::optional<TransportSnapshot> snapshot = deck_->transport_at();
  auto send_launch = [this](const std::optional<LaunchCommand>& command) {
    if (command && audio_) audio_->launches().send(*command);
  };

  // 2. Each event, in queue order.
  for (EditorEvent& event : events) {
    std::visit(
        [&](auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, EditorEvent::Recompile>) {
            batch.recompile = true;
          } else if constexpr (std::is_same_v<T, EditorEvent::ParamValue>) {
            if (audio_) (void)audio_->rings().params.push(ParamWrite{knob_of(e.node, e.control), e.value});
          } else if constexpr (std::is_same_v<T, EditorEvent::MacroValue>) {
            if (audio_ && e.slot < MacroBank::kSlots) {
              macros_->set(static_cast<size_t>(e.slot), e.value);
              if (bank_echo_) bank_echo_->wrote(static_cast<size_t>(e.slot), e.value);
            }
          } else if constexpr (std::is_same_v<T, EditorEvent::ArrayEdited>) {
            std::optional<ArrayEdit> edit = ArrayEdit::make(knob_of(e.node, e.array), e.values);
            if (!edit) {
              // More values than one message holds: only a compile carries them to the plan.
              batch.recompile = true;
            } else if (audio_) {
              (void)audio_->rings().arrays.push(*edit);
            }
          } else if constexpr (std::is_same_v<T, EditorEvent::SampleChanged>) {
            SampleBufferRef buffer;
            {
              auto editor = shared_.lock();
              const NodeRecord* node = editor->builder.doc().node(e.node);
              const SampleRef* sample = node ? node->sample(ControlId{e.slot}) : nullptr;
              buffer = sample ? editor->sample_store.buffer(*sample) : SampleBuffer::empty();
            }
            // A buffer the ring does not take is released here, on this thread.
            if (audio_) (void)audio_->rings().samples.push(SampleSwap{ParamRef{e.node, ControlId{e.slot}}, buffer});
          } else if constexpr (std::is_same_v<T, EditorEvent::LaunchMute>) {
            if (audio_) send_launch(pending_launches.arm_mute(e.node, e.muted, e.quantize, *transport_));
          } else if constexpr (std::is_same_v<T, EditorEvent::LaunchPattern>) {
            // Each member of a banked launch carries its own pattern.
            if (audio_ && e.target.kind == LaunchTarget::Kind::Node) {
              send_launch(pending_launches.arm(e.target.node, static_cast<uint32_t>(e.action), e.pattern, e.muted,
                                               e.quantize, e.from_top, *transport_));
            }
          } else if constexpr (std::is_same_v<T, EditorEvent::PatternSelected>) {
            if (audio_) {
              send_launch(ArmedLaunch::resolve(e.node, launch_kind::kPattern, e.pattern, LaunchQuantize::immediate(),
                                               transport_->bar_beats(), false));
            }
          } else if constexpr (std::is_same_v<T, EditorEvent::ArmTake>) {
            batch.take = ArmRequest{e.arm};
          } else if constexpr (std::is_same_v<T, EditorEvent::PunchOut>) {
            batch.take = PunchRequest{};
          } else if constexpr (std::is_same_v<T, EditorEvent::CaptureLast>) {
            batch.take = CaptureRequest{e.keyboard, e.bars};
          } else if constexpr (std::is_same_v<T, EditorEvent::CycleLaunch>) {
            batch.cycle_launch = e.node;
          } else if constexpr (std::is_same_v<T, EditorEvent::EdgeDepth>) {
            if (audio_at_entry) deck_->recorder().depth(elapsed, e.edge, e.amount);
            if (audio_) {
              (void)audio_->rings().amounts.push(AmountWrite{e.edge, e.amount});
              if (!audio_->in_place().can_apply(cmd::SetEdgeAmount{e.edge, e.amount})) batch.recompile = true;
            }
          } else if constexpr (std::is_same_v<T, EditorEvent::NotePlayed>) {
            const editor::KeyboardNote& note = e.note;
            if (audio_at_entry) deck_->recorder().note_on_stream(elapsed, note.key, note.on, uint8_t{0}, note.velocity);
            if (snapshot) deck_->rolling().note(*snapshot, note.key, note.on, 0, note.velocity);
            if (audio_) {
              NoteCommand command;
              command.kind = note.on ? NoteCommand::Kind::On : NoteCommand::Kind::Off;
              command.note.key = note.key;
              command.note.velocity = note.velocity;
              command.note.channel = uint8_t{0};
              (void)audio_->rings().notes.push(command);
            }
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

  // 3. The after-steps, in this order.
  auto trace = [this](std::string_view step) {
    if (react_trace) react_trace(step);
  };
  // 3.1 Recents.
  if (batch.recents) {
    const recents::Recents list = shared_.lock()->recents;
    auto written = prefs::Prefs::update(storage_, [&list](prefs::Prefs& prefs) { prefs.recent = list; });
    if (!written) set_status("recents not saved: " + written.error());
    trace("recents");
  }
  // 3.2 The take slot.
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
  // 3.3 A patch file to open.
  if (batch.open) {
    open_patch_file(fs::path(*batch.open));
    trace("open");
  }
  // 3.4 The transport: an odd number of toggles flips it.
  if (batch.toggles % 2 == 1) {
    const bool playing = !transport_->playing();
    transport_->set_playing(playing);
    set_status(playing ? "transport: playing" : "transport: stopped");
    trace("transport");
  }
  // 3.5 At most one restart, else at most one recompile.
  if (batch.restart) {
    restart_audio();
    trace("restart");
  } else if (batch.recompile) {
    recompile_and_swap();
    trace("recompile");
  }
  // 3.6 The cycle launch: the block unmuted from the top at the next bar line.
  if (batch.cycle_launch && audio_) {
    send_launch(ArmedLaunch::resolve(*batch.cycle_launch, launch_kind::kOn, 0, LaunchQuantize::bars(1),
                                     transport_->bar_beats(), true));
    trace("cycle launch");
  }
  // 3.7 Shell commands, in the order queued.
  for (const uint8_t code : batch.shell_commands) {
    if (parts.shell_command) parts.shell_command(*this, code);
    trace(fmt::format("shell {}", code));
  }
  // 3.8 The import.
  if (batch.import) {
    if (parts.import_patches) parts.import_patches(*this, *batch.import);
    trace("import");
  }
  // 3.9 The rig, unless a restart published it.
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
    editor->document_meta = loaded->meta;
    editor->mark_saved();
    editor->patch_id_minted = false;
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
