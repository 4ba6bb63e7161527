// Saved gestures played on the live patch through the shell's gesture deck, and the strip cell
// that says what plays.

#include <fmt/format.h>

#include <utility>

#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_library/persist.hpp"

namespace vesk::editor {

// An untagged gesture is named by its id, so id 7 reads "gesture 7".
std::string live_gesture_name(const LiveGesture& gesture) {
  return gesture.tag ? *gesture.tag : fmt::format("gesture {}", gesture.id);
}

// Nothing live gives nullopt, which gesture_cell takes as nothing to draw. Three live gestures of
// which one has not started give the label "3 gestures (1 waiting)", and the hover lists all three
// names in list order.
std::optional<GestureCellText> gesture_cell_text(std::span<const LiveGesture> live) {
  if (live.empty()) return std::nullopt;
  size_t waiting = 0;
  std::string names;
  for (const LiveGesture& gesture : live) {
    if (!gesture.started) ++waiting;
    if (!names.empty()) names += ", ";
    names += live_gesture_name(gesture);
  }
  GestureCellText text;
  text.label = fmt::format("\u2248 {} gesture{}", live.size(), live.size() == 1 ? "" : "s");
  if (waiting > 0) text.label += fmt::format(" ({} waiting)", waiting);
  text.hover = fmt::format(
      "playing: {} \u2014 knobs are written live and restored when each ends; File \u25b8 Stop Gestures stops them all",
      names);
  return text;
}

// Every refusal emits one status line and returns false before anything has reached the deck. The
// checks run in order: a deck, a running sample rate, a gesture that loads, a gesture that
// compiles, and last the deck's own answer to the queue call.
bool Editor::queue_saved_gesture(std::string_view name) {
  if (!gesture_deck) {
    emit(EditorEvent::Status{"this shell has no gesture player"});
    return false;
  }
  const std::optional<float> rate = gesture_deck->sample_rate();
  if (!rate) {
    emit(EditorEvent::Status{DeckError::no_audio().text()});
    return false;
  }
  auto loaded = persist::load_gesture(storage, name);
  if (!loaded) {
    emit(EditorEvent::Status{std::move(loaded.error())});
    return false;
  }
  const Gesture& gesture = *loaded;

  gesture::CompileContext context;
  context.document = &builder.doc();
  context.registry = registry;
  context.id = gesture_deck->next_id();
  context.macros = macros->values();
  context.sample_rate = *rate;
  context.bpm = tempo;
  auto compiled = gesture::compile(context, gesture);
  if (!compiled) {
    emit(EditorEvent::Status{fmt::format("{}: {}", name, compiled.error().text)});
    return false;
  }

  // Length, lane count and the status line are taken now because the compiled gesture is moved
  // into the request below. At a rate of 48000, 96000 frames read as "2.0 s".
  const uint64_t frames = compiled->gesture.length;
  const size_t lanes = compiled->gesture.lanes.size();
  const size_t notes = compiled->notes;
  std::string line = fmt::format("playing {} \u2014 {:.1f} s, {} lane(s), {} note(s); knobs are restored when it ends",
                                 name, static_cast<double>(frames) / static_cast<double>(*rate), lanes, notes);
  if (!compiled->warnings.empty()) line += fmt::format(" \u2014 {}", compiled->warnings.front());

  QueueRequest request;
  request.gesture = std::move(compiled->gesture);
  request.params = std::move(compiled->lanes);
  request.tag = std::string(name);
  // The gesture reference points into loaded, so it must not be read after this move.
  request.description = std::move(*loaded);
  request.at_s = kSavedGestureDelay;
  auto queued = gesture_deck->queue(std::move(request));
  if (!queued) {
    emit(EditorEvent::Status{queued.error().text()});
    return false;
  }
  // Emitted only once the deck has accepted the request, so a refused queue shows just its error.
  emit(EditorEvent::Status{std::move(line)});
  repaint->notify();
  return true;
}

// Without a deck this is silent; with one it reports even when nothing was playing.
void Editor::stop_gestures() {
  if (!gesture_deck) return;
  const size_t stopped = gesture_deck->clear();
  emit(EditorEvent::Status{stopped == 0 ? std::string("no gesture is playing")
                                        : fmt::format("stopped {} gesture(s); their knobs are restored", stopped)});
  repaint->notify();
}

void Editor::gesture_cell(Rect region, const GestureCellDraw& draw) {
  if (!gesture_deck) return;
  const std::vector<LiveGesture> live = gesture_deck->list();
  if (std::optional<GestureCellText> text = gesture_cell_text(live)) draw(GestureCellView{region, std::move(*text)});
}

}  // namespace vesk::editor
