// The plug-in's answer to one frame's batch of the editor's events: the session's batch (values
// into their rings at once, launches armed against the running transport) under the plug-in's
// policy, then the take actions, the status line and the refusals of what only the standalone
// program does; after the batch at most one recompile handed over through the session, then the
// session's housekeeping that keeps the rings moving.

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

// The editor's take states: a take into a block, a curve take.
constexpr uint32_t kTakeIntoBlock = 1;
constexpr uint32_t kCurveTake = 2;

}  // namespace

void EditorCore::react(std::vector<EditorEvent> events) {
  // The values, the launches, the recompile asks: the session's, under the plug-in's policy.
  session::Batch batch = session.take(editor, std::move(events));
  bool recompile = batch.recompile;
  bool recents = false;

  // What is left, in queue order: the take, the status line, the refusals.
  const auto handle = [&](auto& e) {
    using T = std::decay_t<decltype(e)>;
    if constexpr (std::is_same_v<T, EditorEvent::ArmTake>) {
      arm_take(e.arm);
    } else if constexpr (std::is_same_v<T, EditorEvent::PunchOut>) {
      if (stop_recording(true)) recompile = true;
    } else if constexpr (std::is_same_v<T, EditorEvent::CaptureLast>) {
      status = {kCaptureRefused, false};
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
                        std::is_same_v<T, EditorEvent::ImportPatches> || session::answers<T>,
                    "every kind of editor event has its reaction");
    }
  };
  for (EditorEvent& event : batch.left) std::visit(handle, event.value);
  batch.left.clear();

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

  // At most one compile, the session's; a refused one keeps the running plan and says nothing.
  // The session hands the plan over: the newest replaces one still waiting for the ring, and while
  // inactive it is dropped.
  if (recompile) {
    if (auto plan = session.compile(editor)) {
      adopt_compiled(**plan);
      (void)session.hand_over(std::move(*plan));
    }
    refresh_silence();
  }
  // Cycle launches go after the recompile, so that a block the batch added is in the plan that
  // takes them.
  for (const NodeId node : batch.cycle_launches) session.cycle_launch(node);

  // Housekeeping: returns freed, a plan the ring refused offered again, the launch backlog
  // retried, queued gestures into their ring.
  session.housekeep(now);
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
