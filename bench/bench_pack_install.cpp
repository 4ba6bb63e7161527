// Installing the factory pack (43 presets) into an empty library, as the first run does (aim: under
// 200 ms, every document written through the synced safe writer), and the furnish of a library
// that already has it, which reads "packs.toml" and stops.

#include <benchmark/benchmark.h>

#include <string>

#include "scratch.hpp"
#include "vesk_library/pack.hpp"
#include "vesk_shipped/shipped.hpp"

using namespace vesk;

namespace {

using bench::Scratch;

void BM_InstallFactoryIntoEmptyLibrary(benchmark::State& state) {
  const pack::Pack& factory = shipped::factory();
  Scratch s;
  int round = 0;
  for (auto _ : state) {
    // A new, empty library each round.
    const userlib::UserLibrary lib{s.root / ("lib" + std::to_string(round++)), s.storage()};
    auto done = lib.install_pack(factory);
    if (!done) state.SkipWithError(done.error().c_str());
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_InstallFactoryIntoEmptyLibrary)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FurnishAlreadyInstalled(benchmark::State& state) {
  const pack::Pack& factory = shipped::factory();
  Scratch s;
  const userlib::UserLibrary lib{s.root / "lib", s.storage()};
  if (lib.furnish(factory).size() != 1) state.SkipWithError("the first furnish did not install");
  for (auto _ : state) benchmark::DoNotOptimize(lib.furnish(factory));
}
BENCHMARK(BM_FurnishAlreadyInstalled)->Unit(benchmark::kMicrosecond);

}  // namespace
