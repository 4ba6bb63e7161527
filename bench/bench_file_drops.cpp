// Files dragged onto the editor: the plan while 10 files hover over a 500-block patch, as every
// frame builds it (aim under 50 µs a frame), and dropping three 10 MB WAV files on empty grid
// (hashed, copied onto the samples shelf, three samplers with their audio; aim under 200 ms).

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/frame.hpp"
#include "vesk_editor/canvas/drop.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;
namespace fs = std::filesystem;

const editor::CanvasArea kDropArea{editor::Rect{0, 0, 1280, 800}, Pos{0, 0}};

std::unique_ptr<editor::Editor> drop_editor(const fs::path& root) {
  const Registry& reg = nodes::shared_registry();
  storage::Storage storage(std::make_shared<storage::Fs>(root / "home"));
  auto e = std::make_unique<editor::Editor>(GraphBuilder(reg), reg, storage);
  e->user_library = userlib::UserLibrary{root / "library", storage};
  return e;
}

void BM_DropPlanHovering(benchmark::State& state) {
  bench::ScratchDir home;
  auto e = drop_editor(home.root);
  for (int i = 0; i < 500; ++i)
    (void)e->builder.add_node_at(kRootId, i % 5 == 0 ? "sampler" : "sine_osc", Pos{float(i % 25) * 5, float(i / 25) * 5});
  std::vector<fs::path> paths;
  for (int i = 0; i < 10; ++i) paths.push_back("/x/take-" + std::to_string(i) + ".wav");
  const std::pair<float, float> pointer{2000.0f, 2000.0f};  // empty grid: every block looked at
  for (auto _ : state) {
    editor::drop::DropPlan plan = editor::drop::drop_plan(*e, paths, pointer, kDropArea);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_DropPlanHovering)->Unit(benchmark::kMicrosecond);

void BM_DropThreeLargeFiles(benchmark::State& state) {
  bench::ScratchDir home;
  const fs::path in = home.root / "in";
  fs::create_directories(in);
  std::vector<fs::path> files;
  // 10 MB each: 2.5 M stereo frames of 16-bit audio, a different signal per file.
  for (size_t n = 0; n < 3; ++n) {
    std::vector<float> left(1310720), right(1310720);
    for (size_t f = 0; f < left.size(); ++f) left[f] = right[f] = float((f * (n + 3)) % 200) / 200.0f - 0.5f;
    const std::vector<uint8_t> bytes = wav::stereo_bytes(left, right, 48000);
    files.push_back(in / ("take-" + std::to_string(n) + ".wav"));
    std::ofstream(files.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = drop_editor(home.root / ("r" + std::to_string(round++)));
    state.ResumeTiming();
    editor::drop::drop_files(*e, files, std::pair{100.0f, 100.0f});
    (void)editor::drop::files_step(*e, kDropArea);
    state.PauseTiming();
    if (e->builder.doc().nodes.size() != 4) state.SkipWithError("the drop did not add three samplers");
    e.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DropThreeLargeFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
