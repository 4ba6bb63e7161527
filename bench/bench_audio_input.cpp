// The standalone application's audio input and recompile over the scripted device: the input
// reader's 512-frame sub-block from a capture ring kept full by the test (aims under 1 µs), and a
// recompile and plan swap of the demonstration patch, the compile included (aims under 20 ms).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "dorvek_audio_device/fake.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/input.hpp"
#include "vesk_gui/patch_file.hpp"
#include "vesk_library/files.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;
namespace fs = std::filesystem;

void BM_InputReaderBlock512(benchmark::State& state) {
  gui::input::InputRings rings;
  gui::input::InputReader reader(rings);
  auto ring = std::make_shared<gui::input::CaptureRing>(gui::input::kCaptureFrames);
  gui::input::Capture handed = ring;
  (void)rings.hand_over.push(handed);
  std::vector<float> buffer(2 * 512, 0.25f);
  for (auto _ : state) {
    state.PauseTiming();
    gui::input::capture(*ring, buffer, 512, 2);
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader.block(0, 512));
  }
}
BENCHMARK(BM_InputReaderBlock512);

// The same read without the timer's pauses: the device's 512 frames in, the reader's 512 out.
void BM_CaptureAndRead512(benchmark::State& state) {
  gui::input::InputRings rings;
  gui::input::InputReader reader(rings);
  auto ring = std::make_shared<gui::input::CaptureRing>(gui::input::kCaptureFrames);
  gui::input::Capture handed = ring;
  (void)rings.hand_over.push(handed);
  std::vector<float> buffer(2 * 512, 0.25f);
  for (auto _ : state) {
    gui::input::capture(*ring, buffer, 512, 2);
    benchmark::DoNotOptimize(reader.block(0, 512));
  }
}
BENCHMARK(BM_CaptureAndRead512);

void BM_RecompileAndSwapDemo(benchmark::State& state) {
  const fs::path home = fs::temp_directory_path() / ("vesk_bench_input_" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("VESK_HOME", home.c_str(), 1);
  ::unsetenv("VESK_LIBRARY");
  ::unsetenv("VESK_PREFS");
  DiskFiles files;
  auto loaded = gui::patch_file::load(files, nodes::shared_registry(), fs::path(VESK_SOURCE_DIR) / "apps/vesk_demo/demo.veskpatch");
  if (!loaded) {
    state.SkipWithError(loaded.error().c_str());
    return;
  }
  {
    editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
        std::move(loaded->builder), nodes::shared_registry(), storage::Storage::machine())};
    dorvek::audio::FakeLayer layer;
    layer.add({.name = "Out", .default_output = dorvek::audio::StreamConfig{2, 48000}}, true);
    auto app = gui::App::base(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(),
                              nodes::shared_registry(), gui::OpenPatch{});
    app->use_devices(layer);
    app->restart_audio();
    if (!app->audio()) {
      state.SkipWithError(app->status().text.c_str());
    } else {
      for (auto _ : state) {
        app->recompile_and_swap();
        state.PauseTiming();
        layer.last_output()->render(64);  // the plan goes in, the old one comes back
        app->audio()->drain_retired();
        state.ResumeTiming();
      }
      state.SetLabel(app->status().text);
    }
  }
  fs::remove_all(home);
}
BENCHMARK(BM_RecompileAndSwapDemo)->Unit(benchmark::kMillisecond);

}  // namespace
