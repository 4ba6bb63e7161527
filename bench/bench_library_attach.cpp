// The editor's start-up with the user library: attaching a fresh library, which installs the
// factory pack (aim under 300 ms), and attaching one already furnished (aim under 30 ms).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/library.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/shipped.hpp"

namespace {

using namespace vesk;
namespace fs = std::filesystem;

// Points VESK_LIBRARY and VESK_PREFS into a temporary directory named after the process while a
// ScratchLibrary lives, and times attach_user_library on a new editor there. Each benchmark makes
// its scratch before any editor and keeps it past the loop. Only one may live at a time: the
// variables and the directory belong to the whole process, and the first destructor would take
// them from the other.
struct ScratchLibrary {
  fs::path home = fs::temp_directory_path() / ("vesk_bench_attach_" + std::to_string(::getpid()));
  ScratchLibrary() {
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("VESK_LIBRARY", (home / "lib").c_str(), 1);
    ::setenv("VESK_PREFS", (home / "prefs.toml").c_str(), 1);
  }
  ~ScratchLibrary() {
    ::unsetenv("VESK_LIBRARY");
    ::unsetenv("VESK_PREFS");
    fs::remove_all(home);
  }
  std::unique_ptr<editor::Editor> editor() const {
    const Registry& registry = nodes::shared_registry();
    return std::make_unique<editor::Editor>(GraphBuilder(registry), registry,
                                            storage::Storage(std::make_shared<storage::Fs>(home)));
  }
};

void BM_AttachFresh(benchmark::State& state) {
  const ScratchLibrary scratch;
  for (auto _ : state) {
    state.PauseTiming();
    // Removing the library makes every timed attach install the pack again; the removal and the
    // editor's construction stay off the clock.
    fs::remove_all(scratch.home / "lib");
    auto e = scratch.editor();
    state.ResumeTiming();
    if (!editor::attach_user_library(*e, shipped::factory())) state.SkipWithError("the library did not open");
  }
}
BENCHMARK(BM_AttachFresh)->Unit(benchmark::kMillisecond);

void BM_AttachFurnished(benchmark::State& state) {
  // The attach before the loop fills the library, so the timed ones find it there.
  const ScratchLibrary scratch;
  (void)editor::attach_user_library(*scratch.editor(), shipped::factory());
  for (auto _ : state) {
    state.PauseTiming();
    auto e = scratch.editor();
    state.ResumeTiming();
    if (!editor::attach_user_library(*e, shipped::factory())) state.SkipWithError("the library did not open");
  }
}
BENCHMARK(BM_AttachFurnished)->Unit(benchmark::kMillisecond);

}  // namespace
