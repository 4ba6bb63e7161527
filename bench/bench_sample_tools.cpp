// The agent's analyze_sample of a 30-second stereo loop (clicks at 120 BPM over a quiet pad) on a
// sampler, through the agent edit service on a headless host: the document read, the sample store
// answering from what it already decoded, the mono mix, onsets, tempo, beat grid and markers
// (aim: 300 ms).
//
// And the memory that listening to a long file leaves behind: analyze_sample 14 times, then
// warp_sample by ear 5 times, on a 10-minute 48 kHz stereo WAV, through the tool interface, each
// call made from a thread of its own (as the server's workers take calls: each a thread that stays)
// while the others wait. Reports the resident memory after the first analysis and the most it grew
// past that over the rest (aim: within +100 MB), the same for the warps, and the process's high
// water mark. Run alone: the high water mark is the process's.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/thread_pool.hpp>
#include <unistd.h>
#include <benchmark/benchmark.h>

#include "scratch_dir.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_agent/samples.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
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

// Resident megabytes now (the second field of /proc/self/statm, in pages).
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The process's high water mark of resident memory, in megabytes (VmHWM of /proc/self/status).
double high_water_mb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
  std::fclose(f);
  return kb / 1024.0;
}

// Threads that stay, each making the calls handed to it in turn: call k runs on thread k.
class StayingCallers {
 public:
  explicit StayingCallers(size_t n) {
    for (size_t k = 0; k < n; ++k)
      threads_.emplace_back([this, k] {
        for (;;) {
          std::function<void()> job;
          {
            std::unique_lock lock(m_);
            wake_.wait(lock, [&] { return ending_ || (turn_ == k && job_); });
            if (ending_) return;
            job = std::move(job_);
            job_ = nullptr;
          }
          job();
        }
      });
  }
  ~StayingCallers() {
    {
      std::lock_guard lock(m_);
      ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  // Runs `job` on thread `k` and waits until it has run.
  void on(size_t k, const std::function<void()>& job) {
    std::promise<void> ran;
    {
      std::lock_guard lock(m_);
      turn_ = k;
      job_ = [&] {
        job();
        ran.set_value();
      };
    }
    wake_.notify_all();
    ran.get_future().get();
  }

 private:
  std::mutex m_;
  std::condition_variable wake_;
  std::function<void()> job_;
  size_t turn_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

void BM_AnalyzeSample10MinResident(benchmark::State& state) {
  constexpr uint32_t kRate = 48000;
  constexpr size_t kAnalyses = 14;
  constexpr size_t kWarps = 5;
  vesk::bench::ScratchDir dir;
  const std::filesystem::path file = dir.root / "long.wav";
  {
    const size_t frames = size_t{kRate} * 600;
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
      const size_t in_beat = i % (kRate / 2);
      const float click = in_beat < 400 ? std::sin(0.3f * float(in_beat)) * std::exp(-float(in_beat) / 80.0f) : 0.0f;
      const float pad = 0.05f * std::sin(2.0f * float(M_PI) * 110.0f * float(i) / kRate);
      left[i] = 0.8f * click + pad;
      right[i] = 0.7f * click - pad;
    }
    const std::vector<uint8_t> bytes = vesk::wav::stereo_bytes(left, right, kRate);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  asio::thread_pool workers(4);
  asio::thread_pool blocking(2);
  auto host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  vesk::NodeId sampler;
  {
    auto guard = host->document();
    sampler = *guard->builder_mut().add_node_at(vesk::kRootId, "sampler", vesk::Pos{});
  }
  std::shared_ptr<vesk::mcp::SharedGrid> grid = vesk::mcp::service_on(
      host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(dir.root)),
      vesk::mcp::Runtime{workers.get_executor(), blocking.get_executor(),
                         std::make_shared<vesk::mcp::RenderSlots>(1, workers.get_executor())},
      vesk::nodes::shared_registry());
  const auto wait = [](auto start) {
    auto p = std::make_shared<std::promise<std::string>>();
    std::future<std::string> f = p->get_future();
    start([p](std::string refusal) { p->set_value(std::move(refusal)); });
    return f.get();
  };
  const std::string loaded = wait([&](auto say) {
    grid->load_sample(vesk::api::VeskApiLoadSampleParams{sampler.text(), file.string()},
                      [say](auto r) { say(r ? std::string() : r.error().message); });
  });
  if (!loaded.empty()) {
    state.SkipWithError(loaded.c_str());
    return;
  }
  double first = 0, grown = 0, warp_first = 0, warp_grown = 0, seconds = 0;
  StayingCallers callers(kAnalyses + kWarps);
  for (auto _ : state) {
    for (size_t k = 0; k < kAnalyses + kWarps; ++k) {
      std::string refusal;
      const auto start = std::chrono::steady_clock::now();
      callers.on(k, [&] {
        refusal = wait([&](auto say) {
          if (k < kAnalyses)
            grid->analyze_sample(vesk::api::VeskApiAnalyzeSampleParams{sampler.text()},
                                 [say](auto r) { say(r ? std::string() : r.error().message); });
          else
            grid->warp_sample(vesk::api::VeskApiWarpSampleParams{sampler.text(), std::nullopt, std::nullopt, std::nullopt},
                              [say](auto r) { say(r ? std::string() : r.error().message); });
        });
      });
      if (!refusal.empty()) {
        state.SkipWithError(refusal.c_str());
        return;
      }
      if (k < kAnalyses) seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double now = resident_mb();
      if (k == 0) first = now;
      if (k > 0 && k < kAnalyses) grown = std::max(grown, now - first);
      if (k == kAnalyses) warp_first = now;
      if (k > kAnalyses) warp_grown = std::max(warp_grown, now - warp_first);
    }
  }
  state.counters["first_MB"] = first;
  state.counters["grown_MB"] = grown;
  state.counters["warp_first_MB"] = warp_first;
  state.counters["warp_grown_MB"] = warp_grown;
  state.counters["analysis_s"] = seconds / double(kAnalyses);
  state.counters["high_water_MB"] = high_water_mb();
  workers.join();
  blocking.join();
}
BENCHMARK(BM_AnalyzeSample10MinResident)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
