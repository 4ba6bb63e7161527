// Installing a pack of 43 presets into an empty library, as the first run does with the factory
// pack (aim: under 200 ms, every document written through the synced safe writer), and the
// second furnish of the same pack, which reads "packs.toml" and stops.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.hpp"
#include "vesk_library/pack.hpp"

using namespace vesk;
namespace fs = std::filesystem;

namespace {

using bench::Scratch;

// 43 presets in seven folders, their texts the checked-in benchmark patches in turn.
pack::Pack forty_three() {
  std::vector<std::string> texts;
  for (const auto& e : fs::directory_iterator(fs::path(VESK_SOURCE_DIR) / "bench/patches")) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    texts.push_back(ss.str());
  }
  pack::PackManifest manifest{"bench", "1", "", {}};
  std::vector<std::tuple<LibraryKind, std::string, std::string>> docs;
  for (int i = 0; i < 43; ++i) {
    const std::string stem = "preset-" + std::to_string(i);
    if (i % 7 != 0) manifest.folders["folder" + std::to_string(i % 7)].push_back("presets/" + stem);
    docs.emplace_back(LibraryKind::presets, stem, texts.empty() ? std::string("{}\n") : texts[i % texts.size()]);
  }
  return pack::Pack::make(std::move(manifest), std::move(docs));
}

void BM_InstallIntoEmptyLibrary(benchmark::State& state) {
  const pack::Pack p = forty_three();
  Scratch s;
  int round = 0;
  for (auto _ : state) {
    // A new, empty library each round.
    const userlib::UserLibrary lib{s.root / ("lib" + std::to_string(round++)), s.storage()};
    auto done = lib.install_pack(p);
    if (!done) state.SkipWithError(done.error().c_str());
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_InstallIntoEmptyLibrary)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FurnishAlreadyInstalled(benchmark::State& state) {
  const pack::Pack p = forty_three();
  Scratch s;
  const userlib::UserLibrary lib{s.root / "lib", s.storage()};
  if (lib.furnish(p).size() != 1) state.SkipWithError("first furnish did not install");
  for (auto _ : state) benchmark::DoNotOptimize(lib.furnish(p));
}
BENCHMARK(BM_FurnishAlreadyInstalled)->Unit(benchmark::kMicrosecond);

}  // namespace
