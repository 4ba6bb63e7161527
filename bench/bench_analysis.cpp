// The offline analyses: a bounce of the 64-voice comparison patch (60 s at 48 kHz into a sink
// that keeps nothing; `realtime` is seconds of sound per second of work, aim at least as fast as
// the plain render of the same patch, which runs beside it), and the frequency response of a
// state-variable filter at 64 frequencies (aim under 2 ms).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "vesk_engine/analysis/bounce.hpp"
#include "vesk_engine/analysis/render.hpp"
#include "vesk_engine/analysis/response.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_format/migrate.hpp"
#include "vesk_library/patch_file.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

constexpr float kRate = 48000;
constexpr double kSeconds = 60;

std::optional<Document> comparison_patch(benchmark::State& state) {
  DiskFiles files;
  auto read = read_patch_file(files, std::filesystem::path(VESK_SOURCE_DIR) / "bench/patches/A64.veskpatch");
  if (!read) {
    state.SkipWithError(read.error().c_str());
    return std::nullopt;
  }
  Document doc = std::move(read->document);
  migrate_document(nodes::shared_registry(), doc);
  return doc;
}

void BM_BounceComparisonPatch(benchmark::State& state) {
  const auto doc = comparison_patch(state);
  if (!doc) return;
  analysis::bounce::Spec spec;
  spec.beats = static_cast<float>(kSeconds * 2);  // 120 BPM
  spec.sample_rate = kRate;
  const analysis::bounce::Window window{0, static_cast<uint64_t>(kSeconds * kRate), analysis::bounce::kCeilingSeconds};
  const samples::NoSamples none;
  const auto sink = analysis::bounce::discard();
  for (auto _ : state) {
    auto report = analysis::bounce::render_frames(*doc, nodes::shared_registry(), spec, window, none, {}, sink);
    if (!report) state.SkipWithError(report.error().c_str());
    benchmark::DoNotOptimize(report);
  }
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BounceComparisonPatch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RenderPlanComparisonPatch(benchmark::State& state) {
  const auto doc = comparison_patch(state);
  if (!doc) return;
  for (auto _ : state) {
    compile::CompileOptions options;
    auto plan = compile::compile(*doc, nodes::shared_registry(), options);
    if (!plan) {
      state.SkipWithError(plan.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(render_plan(*plan, static_cast<uint64_t>(kSeconds * kRate)));
  }
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderPlanComparisonPatch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_MagnitudeResponseSvf(benchmark::State& state) {
  const ModuleSpec* svf = nodes::shared_registry().get("svf");
  const std::vector<float> freqs = analysis::log_freqs(64, 20, 20000);
  NodeRecord node;
  for (auto _ : state) benchmark::DoNotOptimize(analysis::magnitude_response(*svf, node, freqs, kRate));
}
BENCHMARK(BM_MagnitudeResponseSvf)->Unit(benchmark::kMicrosecond);

}  // namespace
