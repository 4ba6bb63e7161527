// Takes in the application: the clock and the recorders of a take. Arming stamps the take against
// the running transport (the gesture recorder, and for a sampler fed by a port the output tap),
// every frame shows the take's phase in the status line, and the punch-out finishes it (at the grid
// line when it records through the tap and the line is still ahead) and hands the recording to the
// editor to land. Everything needs a running audio stream: without one there is no clock.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/take_landing.hpp"
#include "vesk_gui/app.hpp"

namespace vesk::gui {

namespace {

// The editor's take target (`Editor::recording`): none, a take into a block, a curve take.
constexpr uint32_t kNoTake = 0;
constexpr uint32_t kTakeIntoBlock = 1;
constexpr uint32_t kCurveTake = 2;

}  // namespace

void App::arm_take(const RecordArm& arm) {
  // 1. The clock.
  const std::optional<TransportSnapshot> snapshot = deck_->transport_at();
  if (!snapshot) {
    set_status(std::string(capture_error_text(CaptureError::NoClock)));
    return;
  }
  // 2. The recorder.
  auto armed = deck_->recorder().arm(arm, *snapshot);
  if (!armed) {
    set_status(std::move(armed.error()));
    return;
  }
  // 3–4. Where it lands, and for a sampler the port whose sound it records.
  std::string destination;
  std::optional<PortId> tap_port;
  {
    auto editor = shared_.lock();
    const Document& doc = editor->builder.doc();
    destination = take::destination(doc, arm.into);
    if (audio_ && arm.into && take::is_sample_take(doc, *registry_, arm.into))
      tap_port = take::record_tap_port(doc, *registry_, *arm.into);
  }
  if (tap_port) {
    (void)deck_->tap().arm(*tap_port, armed->start, armed->stop);
    sync_tap();  // the plan records that port from its next compile
  }
  // 5–8. The editor shows the take; the armed line.
  std::optional<std::string> label;
  {
    auto editor = shared_.lock();
    editor->recording = arm.into ? kTakeIntoBlock : kCurveTake;
    label = editor->take_binding_label();
  }
  const double ahead = armed->start > snapshot->frame ? static_cast<double>(armed->start - snapshot->frame) : 0.0;
  const auto seconds = static_cast<float>(ahead / static_cast<double>(snapshot->sample_rate));
  set_status(take::armed_line(destination, armed->length_bars, label, seconds));
}

void App::land_take() {
  GestureRecorder& recorder = deck_->recorder();
  AudioTap& tap = deck_->tap();
  // 1. A take through the tap finishes at the grid line when the line is still ahead.
  double beats = 0;
  if (audio_) {
    beats = transport_->beats();
    const std::optional<ArmedRecord> armed = recorder.armed();
    if (tap.armed() && transport_->playing() && armed) {
      const uint64_t stop = armed->punch_out(beats);
      const uint64_t now = transport_->frames();
      if (stop > now) {
        recorder.schedule_stop(stop);
        tap.set_stop(stop);
        const double rate = std::max(static_cast<double>(audio_->sample_rate()), 1.0);
        set_status(fmt::format("finishing the take at the grid line \u2014 {:.1f} s",
                               static_cast<double>(stop - now) / rate));
        return;
      }
      if (!armed->stop) tap.set_stop(stop);
    }
  }
  // 2. The landing.
  std::optional<std::pair<ArmedRecord, Capture>> stopped = recorder.stop_record();
  if (!stopped) {
    {
      auto editor = shared_.lock();
      editor->recording = kNoTake;
      editor->take_phase.reset();
    }
    tap.cancel();
    sync_tap();
    return;
  }
  std::optional<LiveTake> live = tap.finish();
  probe_registry().set_tap(std::nullopt);
  registry_tapped_ = false;
  const double cycle = audio_ ? stopped->first.cycle_beats(beats) : 0.0;
  bool landed = false;
  {
    auto editor = shared_.lock();
    landed = editor->land_recording(stopped->first, cycle, stopped->second, std::move(live)).has_value();
  }
  // A refused landing leaves the plan as the take changed it: the document's plan comes back.
  if (!landed) recompile_and_swap();
}

void App::take_step(uint64_t frame) {
  GestureRecorder& recorder = deck_->recorder();
  if (recorder.tick(frame)) {
    land_take();
    return;
  }
  const std::optional<ArmedRecord> armed = recorder.armed();
  if (!armed) return;
  const take::TakePhase phase = take::TakePhase::at(*armed, frame);
  std::string destination;
  bool keyboard = false;
  std::optional<std::string> label;
  {
    auto editor = shared_.lock();
    editor->take_phase = phase;
    const Document& doc = editor->builder.doc();
    destination = take::destination(doc, armed->into);
    keyboard = take::is_freeze(doc, armed->into);
    label = editor->take_binding_label();
  }
  const std::string notes = keyboard ? fmt::format(" \u00b7 {} notes", recorder.notes_recorded()) : std::string();
  if (const auto* counting = std::get_if<take::TakePhase::CountingIn>(&phase.value)) {
    set_status(fmt::format("armed: {} starts recording in {:.1f} s \u2014 count yourself in", destination,
                           counting->seconds));
    return;
  }
  const auto& recording = std::get<take::TakePhase::Recording>(phase.value);
  if (recording.length_bars) {
    set_status(fmt::format("recording {} \u2014 bar {} of {}{}", destination, recording.bar, *recording.length_bars,
                           notes));
  } else {
    set_status(fmt::format("recording {} \u2014 bar {}{}; {} punches out", destination, recording.bar, notes,
                           take::punch_out(label)));
  }
}

}  // namespace vesk::gui
