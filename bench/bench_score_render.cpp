// The agent's score render to a file: a 60 s score through the bench patch A16 (a patch file
// target, so the job reads and decodes it), streamed into a WAV file in the library's renders
// folder with its one-second tail. The counter "realtime" is the rendered seconds per second of
// wall time on one core (aim: at least 40).

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include "dorvek_serial/json.hpp"
#include "scratch_dir.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_mcp/render/run.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

void BM_ScoreRenderToFile(benchmark::State& state) {
  bench::ScratchDir home;
  const Registry& registry = nodes::shared_registry();
  auto host = std::make_shared<agent::HeadlessHost>(registry);
  storage::Storage storage{std::make_shared<storage::Fs>(home.root)};
  auto service = agent::GridService::on(host, storage, registry);
  auto job = service->render_job(std::string(VESK_SOURCE_DIR) + "/bench/patches/A16.veskpatch");
  if (!job) {
    state.SkipWithError(job.error().message.c_str());
    return;
  }
  mcp::RenderAudioArgs args;
  args.kavel = *dorvek::serial::from_json_text<dorvek::kavel::CompositeKavel>(R"({"duration_beats": 120})");
  args.tempo_bpm = 120;
  args.output_path = "bench-a16";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = mcp::render_audio(*job, args);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(r->peak_db);
  }
  state.counters["realtime"] = 61.0 * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_ScoreRenderToFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
