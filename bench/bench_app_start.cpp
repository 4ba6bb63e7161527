// vesk-gui's start-up: the entry from the command line to the end of the first frame shown in the
// window, with the default patch in a home whose library is already furnished (aim under 300 ms;
// run under xvfb-run -a -s "-screen 0 1600x1000x24", it skips without a display); the same without
// a window, the frame's steps that draw nothing; and reading config.toml (aim under 1 ms).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vesk_gui/config.hpp"
#include "vesk_gui/start.hpp"
#include "vesk_gui/window.hpp"

#include "scratch_home.hpp"

namespace {

using namespace vesk;

using bench::ScratchHome;

bool have_display() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// Up to the first frame shown; the window then closes.
int start_windowed() {
  gui::RunnerHooks hooks;
  hooks.after_frame = [](gui::Platform& platform, gui::App&, uint64_t) { platform.close(); };
  const std::vector<std::string> args;
  return gui::run(args, gui::glfw_runner(std::move(hooks)));
}

int start_once() {
  const gui::WindowRunner runner = [](const gui::WindowOptions&, const gui::CreateStep& create)
      -> dorvek::Result<dorvek::Ok, std::string> {
    auto app = create(nullptr);
    benchmark::DoNotOptimize(app->frame());
    return dorvek::ok;
  };
  const std::vector<std::string> args;
  return gui::run(args, runner);
}

void BM_EntryToFirstFrame(benchmark::State& state) {
  ScratchHome scratch;
  if (!have_display()) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  if (start_windowed() != 0) {
    state.SkipWithError("the entry failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(start_windowed());
}
BENCHMARK(BM_EntryToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_EntryToFirstFrameWithoutWindow(benchmark::State& state) {
  ScratchHome scratch;
  if (start_once() != 0) state.SkipWithError("the entry failed");
  for (auto _ : state) benchmark::DoNotOptimize(start_once());
}
BENCHMARK(BM_EntryToFirstFrameWithoutWindow)->Unit(benchmark::kMillisecond);

void BM_ConfigLoad(benchmark::State& state) {
  ScratchHome scratch;
  const storage::Storage storage = storage::Storage::machine();
  gui::write_config(storage, gui::change::Devices{"Scarlett 18i20", "USB Audio", "USB MIDI", {{"MPK", 2}}});
  gui::write_config(storage, gui::change::OutputRig{{{"cue", "Scarlett 18i20", 4}, {"main", "Scarlett 18i20", 0}}});
  gui::write_config(storage, gui::change::PatchPath{"/home/u/patches/bass.veskpatch"});
  gui::write_config(storage, gui::change::McpTiers{{"edit", "perform"}});
  gui::write_config(storage, gui::change::LinkSwitch{true});
  if (gui::Config::load(storage).link.enabled != true) state.SkipWithError("config.toml was not written");
  for (auto _ : state) benchmark::DoNotOptimize(gui::Config::load(storage));
}
BENCHMARK(BM_ConfigLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
