// The plug-in's answer to one frame's batch of the editor's events: values into their rings at
// once, launches armed against the running transport, the take actions, the status line and the
// refusals of what only the standalone program does; after the batch at most one recompile, then
// the housekeeping that keeps the rings moving (the launch backlog retried, returned plans,
// finished gestures and sample buffers freed, queued gestures moved into their ring).

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "vesk_clap/editor_core.hpp"
#include "vesk_engine/edit/take_landing.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_library/prefs.hpp"

namespace vesk::clap {

namespace {

using editor::EditorEvent;

constexpr const char* kCaptureRefused =
    "capture the last bars is standalone-only for now \u2014 in a plugin, arm a take with \u2325R instead";
constexpr const char* kOscRefused = "OSC binding needs the standalone app \u2014 its Settings own the listener";

// The bar length launches resolve on without a transport.
constexpr float kIdleBarBeats = 4.0f;

// The editor's take states: a take into a block, a curve take.
constexpr uint32_t kTakeIntoBlock = 1;
constexpr uint32_t kCurveTake = 2;

ParamRef knob_of(NodeId node, uint32_t control) { return ParamRef{node, ControlId{static_cast<uint16_t>(control)}}; }

}  // namespace

void EditorCore::react(std::vector<EditorEvent> events) {
  CallbackRings& r = *rings_->callback;
  LaunchSender& sender = *launches;
  const float bar_beats = transport ? transport->bar_beats() : kIdleBarBeats;
  bool recompile = false;
  bool recents = false;
  // Cycle launches go after the recompile, so that a block the batch added is in the plan that
  // takes them.
  std::vector<LaunchCommand> after_compile;
  const auto send = [&sender](const std::optional<LaunchCommand>& command) {
    if (command) sender.send(*command);
  };

  const auto handle = [&](auto& e) {
    using T = std::decay_t<decltype(e)>;
    if constexpr (std::is_same_v<T, EditorEvent::Recompile>) {
      recompile = true;
    } else if constexpr (std::is_same_v<T, EditorEvent::ParamValue>) {
      (void)r.params.push(ParamWrite{knob_of(e.node, e.control), e.value});
    } else if constexpr (std::is_same_v<T, EditorEvent::MacroValue>) {
      (void)rings_->macros.push(MacroWrite{e.slot, e.value, static_cast<uint8_t>(e.final ? 1 : 0)});
      // Whether or not the ring took it, the editor keeps the value it set: neither bank may hand
      // the old one back.
      if (e.slot < MacroBank::kSlots) {
        host_echo.wrote(static_cast<size_t>(e.slot), e.value);
        if (plan_bank) plan_bank->second.wrote(static_cast<size_t>(e.slot), e.value);
      }
    } else if constexpr (std::is_same_v<T, EditorEvent::ArrayEdited>) {
      std::optional<ArrayEdit> edit = ArrayEdit::make(knob_of(e.node, e.array), e.values);
      // More values than one message holds: only a compile carries them to the plan.
      if (edit) (void)r.arrays.push(*edit);
      else recompile = true;
    } else if constexpr (std::is_same_v<T, EditorEvent::SampleChanged>) {
      const NodeRecord* node = editor.builder.doc().node(e.node);
      const SampleRef* sample = node ? node->sample(ControlId{e.slot}) : nullptr;
      SampleBufferRef buffer = sample ? editor.sample_store.buffer(*sample) : SampleBuffer::empty();
      // A buffer the ring refuses is released here, with the swap.
      (void)r.samples.push(SampleSwap{ParamRef{e.node, ControlId{e.slot}}, std::move(buffer)});
    } else if constexpr (std::is_same_v<T, EditorEvent::LaunchMute>) {
      if (transport) send(session.pending.arm_mute(e.node, e.muted, e.quantize, *transport));
    } else if constexpr (std::is_same_v<T, EditorEvent::LaunchPattern>) {
      if (transport && e.target.kind == LaunchTarget::Kind::Node) {
        send(session.pending.arm(e.target.node, static_cast<uint32_t>(e.action), e.pattern, e.muted, e.quantize,
                                 e.from_top, *transport));
      }
    } else if constexpr (std::is_same_v<T, EditorEvent::PatternSelected>) {
      send(ArmedLaunch::resolve(e.node, launch_kind::kPattern, e.pattern, LaunchQuantize::immediate(), bar_beats,
                                false));
    } else if constexpr (std::is_same_v<T, EditorEvent::ArmTake>) {
      arm_take(e.arm);
    } else if constexpr (std::is_same_v<T, EditorEvent::PunchOut>) {
      if (stop_recording(true)) recompile = true;
    } else if constexpr (std::is_same_v<T, EditorEvent::CaptureLast>) {
      status = {kCaptureRefused, false};
    } else if constexpr (std::is_same_v<T, EditorEvent::CycleLaunch>) {
      const std::optional<LaunchCommand> command =
          ArmedLaunch::resolve(e.node, launch_kind::kOn, 0, LaunchQuantize::bars(1), bar_beats, true);
      if (command) after_compile.push_back(*command);
    } else if constexpr (std::is_same_v<T, EditorEvent::EdgeDepth>) {
      (void)r.amounts.push(AmountWrite{e.edge, e.amount});
      if (!in_place.can_apply(cmd::SetEdgeAmount{e.edge, e.amount})) recompile = true;
    } else if constexpr (std::is_same_v<T, EditorEvent::NotePlayed>) {
      const editor::KeyboardNote& note = e.note;
      if (transport)
        deck->recorder().note_on_stream(transport->frames(), note.key, note.on, uint8_t{0}, note.velocity);
      NoteCommand command;
      command.kind = note.on ? NoteCommand::Kind::On : NoteCommand::Kind::Off;
      command.note.key = note.key;
      command.note.velocity = note.velocity;
      command.note.channel = uint8_t{0};
      (void)r.notes.push(command);
    } else if constexpr (std::is_same_v<T, EditorEvent::Status>) {
      status = {std::move(e.text), false};
    } else if constexpr (std::is_same_v<T, EditorEvent::StatusWarning>) {
      status = {std::move(e.text), true};
    } else if constexpr (std::is_same_v<T, EditorEvent::OscLearnArm>) {
      editor.clear_osc_learn();
      status = {kOscRefused, false};
    } else if constexpr (std::is_same_v<T, EditorEvent::RecentsChanged>) {
      recents = true;
    } else {
      // The transport, the output rig, patch files, output routing, MIDI and OSC learn, the
      // bindings, shell commands and imports belong to the standalone program.
      static_assert(std::is_same_v<T, EditorEvent::ToggleTransport> || std::is_same_v<T, EditorEvent::PublishRig> ||
                        std::is_same_v<T, EditorEvent::OpenPatch> || std::is_same_v<T, EditorEvent::RouteOutput> ||
                        std::is_same_v<T, EditorEvent::MidiLearnArm> ||
                        std::is_same_v<T, EditorEvent::MidiLearnDisarm> ||
                        std::is_same_v<T, EditorEvent::OscLearnCleared> ||
                        std::is_same_v<T, EditorEvent::BindingsChanged> ||
                        std::is_same_v<T, EditorEvent::ShellCommand> ||
                        std::is_same_v<T, EditorEvent::ImportPatches>,
                    "every kind of editor event has its reaction");
    }
  };
  for (EditorEvent& event : events) std::visit(handle, event.value);
  events.clear();

  // The recents into the preferences, once for the batch; a failure changes nothing here.
  if (recents) {
    const recents::Recents list = editor.recents;
    (void)prefs::Prefs::update(editor.storage, [&list](prefs::Prefs& prefs) { prefs.recent = list; });
  }

  // The take: what the audio side recorded, then its end or its phase.
  pump_recording();
  const uint64_t now = transport ? transport->frames() : 0;
  if (transport) {
    if (deck->recorder().tick(now)) {
      if (stop_recording(true)) recompile = true;
    } else if (const std::optional<ArmedRecord> armed = deck->recorder().armed()) {
      editor.take_phase = take::TakePhase::at(*armed, now);
    }
  }

  // At most one compile; a refused one keeps the running plan and says nothing.
  if (recompile) {
    editor.renew_samples();
    if (auto plan = compile(editor.builder.doc())) {
      adopt_compiled(editor.builder, *plan);
      // The newest plan replaces one still waiting; while inactive the offer drops it.
      waiting_plan = std::make_unique<Plan>(std::move(*plan));
    }
    refresh_silence();
  }
  // A plan the ring refused goes once the audio side has taken one.
  (void)offer_waiting_plan();
  for (const LaunchCommand& command : after_compile) sender.send(command);

  // Housekeeping.
  sender.flush();
  (void)drain_returns(r);
  if (transport && deck->has_pending()) deck->drain(now, r.gestures.commands);
}

void EditorCore::arm_take(const RecordArm& arm) {
  const std::optional<TransportSnapshot> snapshot = deck->transport_at();
  if (!snapshot) {
    status = {std::string(capture_error_text(CaptureError::NoClock)), false};
    return;
  }
  const std::string destination = take::destination(editor.builder.doc(), arm.into);
  auto armed = deck->recorder().arm(arm, *snapshot);
  if (!armed) {
    status = {std::move(armed.error()), false};
    return;
  }
  editor.recording = arm.into ? kTakeIntoBlock : kCurveTake;
  tap->dropped.store(0, std::memory_order_release);
  tap->recording.store(true, std::memory_order_release);
  const double ahead = armed->start > snapshot->frame ? static_cast<double>(armed->start - snapshot->frame) : 0.0;
  const auto seconds = static_cast<float>(ahead / static_cast<double>(snapshot->sample_rate));
  const std::optional<std::string> punch_key = editor.take_binding_label();
  status = {take::armed_line(destination, armed->length_bars, punch_key, seconds), false};
}

}  // namespace vesk::clap
