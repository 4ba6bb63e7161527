// The application's reaction to one frame's batch of editor events over the scripted device: 1,000
// knob values onto the parameter ring (aims under 100 µs), the audio thread's side emptied between
// batches outside the timing.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "dorvek_audio_device/fake.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;
namespace fs = std::filesystem;

// Each pass hands `react` a fresh batch of 1,000 values for one knob, with the ring emptied first,
// so passes start alike.
void BM_React1000ParamValues(benchmark::State& state) {
  // The process id in the name keeps runs going at the same time out of each other's directory.
  const fs::path home = fs::temp_directory_path() / ("vesk_bench_react_" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("VESK_HOME", home.c_str(), 1);
  ::unsetenv("VESK_LIBRARY");
  ::unsetenv("VESK_PREFS");
  {
    GraphBuilder builder(nodes::shared_registry());
    const NodeId osc = *builder.add("sine_osc");
    const NodeId level = *builder.add("attenuvert");
    const NodeId out = *builder.add("audio_out");
    (void)builder.connect_in(kRootId, {osc, "out"}, {level, "in"});
    (void)builder.connect_in(kRootId, {level, "out"}, {out, "in"});
    editor::shell::SharedEditor shared{
        std::make_unique<editor::Editor>(std::move(builder), nodes::shared_registry(), storage::Storage::machine())};
    // Declared before `app`, so it is destroyed after it and still exists while the app shuts
    // down.
    dorvek::audio::FakeLayer layer;
    layer.add({.name = "Out", .default_output = dorvek::audio::StreamConfig{2, 48000}}, true);
    auto app = gui::App::base(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(),
                              nodes::shared_registry(), gui::OpenPatch{});
    app->use_devices(layer);
    app->restart_audio();
    if (!app->audio()) {
      state.SkipWithError(app->status().text.c_str());
    } else {
      SpscRing<ParamWrite>& ring = app->audio()->rings().params;
      for (auto _ : state) {
        state.PauseTiming();
        std::vector<editor::EditorEvent> batch;
        batch.reserve(1000);
        for (uint32_t i = 0; i < 1000; ++i)
          batch.emplace_back(editor::EditorEvent::ParamValue{level, 0, static_cast<float>(i) / 1000.0f});
        // Drained before the timed call, not after it: each batch meets an emptied ring, and the
        // last one stays in place for the count below.
        while (ring.pop()) {
        }
        state.ResumeTiming();
        app->react(std::move(batch));
      }
      // Counts what the final batch left on the ring, not a total over all passes.
      state.counters["sent"] = static_cast<double>(ring.size());
    }
  }
  // Runs after the inner scope has destroyed the app and the editor, and also when audio did not
  // start, since that branch does not return.
  fs::remove_all(home);
}
BENCHMARK(BM_React1000ParamValues)->Unit(benchmark::kMicrosecond);

}  // namespace
