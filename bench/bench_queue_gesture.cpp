// Queueing a saved gesture from the editor, as File ▸ Play Gesture runs it under the editor's
// mutex: the gesture read off the library's gestures shelf, compiled against the live document (a
// 300-block patch) at 48 kHz, and queued on the shell's deck. The gesture moves 32 knobs through
// 512 points each (a file of about 0.5 MB). Aim: under 5 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "scratch.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

void BM_QueueSavedGesture(benchmark::State& state) {
  bench::Scratch s;
  ::setenv("VESK_HOME", s.root.c_str(), 1);
  ::unsetenv("VESK_LIBRARY");
  ::setenv("VESK_MIDI_CONFIG", (s.root / "midi.toml").c_str(), 1);
  const Registry& registry = nodes::shared_registry();
  editor::Editor e(GraphBuilder(registry), registry, s.storage());

  Gesture gesture;
  for (int i = 0; i < 300; ++i) {
    const NodeId id = e.builder.add("ladder").value();
    if (gesture.lanes.size() == 32) continue;
    const NodeRecord& record = *e.builder.doc().node(id);
    for (const ParamValue& p : record.params) {
      if (p.name != "cutoff") continue;
      const auto knob = registry.knob_on(record, p.control.value);
      SequencePoints points;
      for (int k = 0; k < 512; ++k)
        points.points.push_back(Point::plain(static_cast<float>(k) * 0.01f,
                                             knob->min + (knob->max - knob->min) * static_cast<float>(k % 7) / 7.0f));
      Lane lane;
      lane.param = id.text() + "." + p.name;
      lane.sequence = Sequence(std::move(points));
      gesture.lanes.push_back(std::move(lane));
    }
  }
  if (gesture.lanes.size() != 32 || !persist::save_gesture(e.storage, "sweep", gesture)) {
    state.SkipWithError("the gesture could not be set up");
    return;
  }
  auto deck = std::make_shared<GestureDeck>();
  deck->set_sample_rate(48000.0f);
  e.attach_gesture_deck(deck);

  if (state.range(0) == 0) {
    // The shelf read alone: the file and its JSON decoded into a gesture.
    for (auto _ : state) {
      auto loaded = persist::load_gesture(e.storage, "sweep");
      if (!loaded) state.SkipWithError(loaded.error().c_str());
      benchmark::DoNotOptimize(loaded);
    }
  } else {
  for (auto _ : state) {
    if (!e.queue_saved_gesture("sweep")) {
      state.SkipWithError(e.outbox().back().get<editor::EditorEvent::Status>()->text.c_str());
      break;
    }
    state.PauseTiming();
    deck->forget();
    (void)e.take_outbox();
    state.ResumeTiming();
  }
  }
  ::unsetenv("VESK_HOME");
  ::unsetenv("VESK_MIDI_CONFIG");
}
// Argument 1: the whole command; 0: only the read off the shelf that begins it.
BENCHMARK(BM_QueueSavedGesture)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
