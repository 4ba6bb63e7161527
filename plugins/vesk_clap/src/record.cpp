/*
 * Carries recorded events from the audio side into the take and the editor, and ends a take.
 * Pumping empties the ring, notes going to the gesture recorder and control values to the editor,
 * then polls the macro banks through the same value path. Stopping pumps once more before it asks
 * the recorder for the capture.
 */
#include "vesk_clap/record.hpp"

#include <fmt/format.h>

#include "vesk_clap/editor_core.hpp"
#include "vesk_editor/editor/value.hpp"

namespace vesk::clap {

void EditorCore::pump_recording() {
  GestureRecorder& recorder = deck->recorder();
  while (std::optional<RecordedEvent> item = rings_->recorded.pop()) {
    const RecordedEvent& e = *item;
    if (e.kind == RecordedEvent::Kind::Note) {
      if (e.key > 127) continue;
      // An unknown channel is passed as nullopt, which keeps it distinct from a real channel 0.
      const std::optional<uint8_t> channel = e.channel_known ? std::optional<uint8_t>(e.channel) : std::nullopt;
      recorder.note_on_stream(e.at, e.key, e.on != 0, channel, e.velocity);
      continue;
    }
    // A knob of a block removed since the move was made finds nothing and changes nothing.
    const ParamRef knob{e.node, ControlId{static_cast<uint16_t>(e.control)}};
    (void)editor.set_value(editor::ValueTarget::knob(knob), editor::ValueMode::controller(e.at), e.value);
  }
  const auto hand_over = [this](size_t slot, float value) {
    return editor.set_value(editor::ValueTarget::macro(slot), editor::ValueMode::controller(), value);
  };
  (void)host_echo.poll(*host_bank, hand_over);
  if (plan_bank) (void)plan_bank->second.poll(*plan_bank->first, hand_over);
}

bool EditorCore::stop_recording(bool land) {
  // The flag falls before the last pump, so that events still waiting in the ring reach the
  // recorder before stop_record ends the take.
  tap->recording.store(false, std::memory_order_release);
  pump_recording();
  const uint32_t dropped = tap->dropped.load(std::memory_order_acquire);
  std::optional<std::pair<ArmedRecord, Capture>> stopped = deck->recorder().stop_record();
  const auto idle = [this] {
    editor.recording = 0;
    editor.take_phase.reset();
  };
  // With no take running, the editor's take state is still cleared and no recompile is asked for.
  if (!stopped) {
    idle();
    return false;
  }
  if (!land) {
    idle();
    return false;
  }
  const double beats = transport ? transport->beats() : 0.0;
  const double cycle = stopped->first.cycle_beats(beats);
  const bool landed = editor.land_recording(stopped->first, cycle, stopped->second).has_value();
  if (dropped > 0) {
    status = {fmt::format("{} recorded event(s) were dropped \u2014 the plugin window was not drawing, so nothing "
                          "emptied the recording ring between blocks",
                          dropped),
              false};
  }
  return !landed;
}

}  // namespace vesk::clap
