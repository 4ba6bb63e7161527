// vesk-gui's start-up: the entry from the command line to the end of the first frame with the
// default patch in a home whose library is already furnished (aim under 300 ms; the window's own
// drawing is the runner's and not in here), and reading config.toml (aim under 1 ms).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vesk_gui/config.hpp"
#include "vesk_gui/start.hpp"

namespace {

using namespace vesk;
namespace fs = std::filesystem;

struct ScratchHome {
  fs::path home = fs::temp_directory_path() / ("vesk_bench_app_start_" + std::to_string(::getpid()));
  ScratchHome() {
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("VESK_HOME", home.c_str(), 1);
    ::unsetenv("VESK_LIBRARY");
    ::unsetenv("VESK_PREFS");
  }
  ~ScratchHome() {
    ::unsetenv("VESK_HOME");
    fs::remove_all(home);
  }
};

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
  if (start_once() != 0) state.SkipWithError("the entry failed");
  for (auto _ : state) benchmark::DoNotOptimize(start_once());
}
BENCHMARK(BM_EntryToFirstFrame)->Unit(benchmark::kMillisecond);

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
