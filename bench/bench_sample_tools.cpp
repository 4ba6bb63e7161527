// The agent's analyze_sample of a 30-second stereo loop (clicks at 120 BPM over a quiet pad) on a
// sampler, through the agent edit service on a headless host: the document read, the sample store
// answering from what it already decoded, the mono mix, onsets, tempo, beat grid and markers
// (aim: 300 ms).

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "scratch_dir.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_agent/samples.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_nodes/table.hpp"

namespace {

void BM_AnalyzeSample30sStereo(benchmark::State& state) {
  constexpr uint32_t kRate = 48000;
  vesk::bench::ScratchDir dir;
  const size_t frames = size_t{kRate} * 30;
  std::vector<float> left(frames), right(frames);
  for (size_t i = 0; i < frames; ++i) {
    const size_t in_beat = i % (kRate / 2);
    const float click = in_beat < 400 ? std::sin(0.3f * float(in_beat)) * std::exp(-float(in_beat) / 80.0f) : 0.0f;
    const float pad = 0.05f * std::sin(2.0f * float(M_PI) * 110.0f * float(i) / kRate);
    left[i] = 0.8f * click + pad;
    right[i] = 0.7f * click - pad;
  }
  const std::filesystem::path file = dir.root / "loop.wav";
  {
    const std::vector<uint8_t> bytes = vesk::wav::stereo_bytes(left, right, kRate);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  auto host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  vesk::NodeId sampler;
  {
    auto guard = host->document();
    sampler = *guard->builder_mut().add_node_at(vesk::kRootId, "sampler", vesk::Pos{});
  }
  auto service = vesk::agent::GridService::on(
      host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(dir.root)), vesk::nodes::shared_registry());
  if (auto loaded = vesk::agent::load_sample(*service, sampler.text(), file.string()); !loaded) {
    state.SkipWithError(loaded.error().message.c_str());
    return;
  }
  float bpm = 0;
  for (auto _ : state) {
    auto analysis = vesk::agent::analyze_sample(*service, sampler.text());
    if (!analysis) {
      state.SkipWithError(analysis.error().message.c_str());
      return;
    }
    bpm = analysis->bpm;
    benchmark::DoNotOptimize(analysis->markers.data());
  }
  state.counters["bpm"] = bpm;
}
BENCHMARK(BM_AnalyzeSample30sStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
