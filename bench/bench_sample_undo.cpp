// The undo of a removed sampler holding a 120-second dense FLAC (stereo white noise at 48 kHz, 24
// bits, which FLAC cannot shrink), in the application's arrangement: the agent's service over the
// window's editor (editor_port), a window thread taking the editor's lock every 5 ms to land what
// was read and take the outbox (as a frame does), and a second session reading the graph every
// 100 ms. The agent loads the FLAC into one sampler and a 30-second WAV into another, once; each
// cycle it removes both (their audio is given back by both stores) and undoes twice, the FLAC's
// sampler coming back first. The argument 0 runs the editor without a
// loader: it reads the file in place, on the thread that holds it, as it did before it had one.
//
// Reports, over the cycles (the last cycle's value, and the worst where it says so):
//   undo_ms          the undo that brings the FLAC back, from its start to its answer
//   landed_ms        from that undo's start to both samples in their slots, in the window's store
//   window_gap_ms    the longest the window thread waited for the editor from the undo's start to
//                    the landing (worst of the cycles)
//   graph_wait_ms    the longest any graph read of the second session took in that span (worst)
//   rss_clear_mb     resident memory after the removal, once the audio is given back
//   rss_undo_mb      resident memory once the sample has landed again
//   rss_growth_mb    rss_undo_mb of the last cycle less that of the first
// Aim: the undo answered in well under a second and the window never waiting on the file; resident
// memory the same from cycle to cycle.

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_library/samples/loader.hpp"
#include "vesk_mcp/server/editor_host.hpp"
#include "vesk_mcp/server/editor_port.hpp"
#include "vesk_mcp/pipeline/guarded.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_sample_undo {

using namespace vesk;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <class T>
using Out = dorvek::Result<T, api::ApiError>;

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// `seconds` of stereo white noise at 48 kHz in a libsndfile format; false when it cannot write it.
bool write_dense(const fs::path& path, int format, size_t seconds) {
  constexpr int kRate = 48000;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = format;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!sf) return false;
  std::mt19937 noise(7);
  std::uniform_real_distribution<float> level(-0.9f, 0.9f);
  std::vector<float> second(size_t(kRate) * 2);
  for (size_t s = 0; s < seconds; ++s) {
    for (float& v : second) v = level(noise);
    sf_writef_float(sf, second.data(), kRate);
  }
  sf_close(sf);
  return true;
}

template <class T, class Call>
T answer_of(Call call) {
  std::promise<T> p;
  std::future<T> f = p.get_future();
  call([&p](T r) { p.set_value(std::move(r)); });
  return f.get();
}

void BM_UndoOfARemovedSamplerWithA120SecondDenseFlac(benchmark::State& state) {
  const fs::path home = fs::temp_directory_path() / ("vesk_bench_sample_undo_" + std::to_string(::getpid()));
  fs::create_directories(home);
  const fs::path flac = home / "dense.flac";
  const fs::path wav = home / "long.wav";
  if (!write_dense(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 120) || !write_dense(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 30)) {
    state.SkipWithError("libsndfile could not write the files");
    return;
  }
  const Registry& reg = nodes::shared_registry();
  {
    GraphBuilder empty(reg);
    editor::shell::SharedEditor shared(
        std::make_unique<editor::Editor>(std::move(empty), reg, storage::Storage(std::make_shared<storage::Fs>(home))));
    // As the application gives it.
    if (state.range(0) == 1) shared.lock()->sample_loader = std::make_shared<samples::Loader>();
    auto host = mcp::EditorHost::live(mcp::editor_port(shared), std::make_shared<GestureDeck>(),
                                      std::make_shared<Transport>(), nullptr, nullptr);
    asio::thread_pool workers{8};
    asio::thread_pool blocking{2};
    std::shared_ptr<mcp::SharedGrid> grid = mcp::service_on(
        host, mcp::Runtime{workers.get_executor(), blocking.get_executor(),
                           std::make_shared<mcp::RenderSlots>(1, workers.get_executor())});
    NodeId sampler, other;
    {
      auto editor = shared.lock();
      other = *editor->builder.add_node_at(kRootId, "sampler", Pos{});
      sampler = *editor->builder.add_node_at(kRootId, "sampler", Pos{0, 4});
    }

    // The window: a frame every 5 ms, its longest wait for the editor kept.
    std::atomic<bool> stop{false};
    std::atomic<double> window_gap{0}, graph_wait{0};
    std::atomic<bool> measuring{false};
    std::thread window([&] {
      while (!stop) {
        const auto asked = Clock::now();
        {
          auto editor = shared.lock();
          (void)editor->land_samples();
          (void)editor->take_outbox();
        }
        const double waited = ms(Clock::now() - asked);
        if (measuring && waited > window_gap) window_gap = waited;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    // The second session: a graph read every 100 ms.
    std::thread reader([&] {
      while (!stop) {
        const auto asked = Clock::now();
        (void)answer_of<Out<api::GraphView>>([&](auto done) { grid->get_graph({}, done); });
        const double waited = ms(Clock::now() - asked);
        if (measuring && waited > graph_wait) graph_wait = waited;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    const auto held_frames = [&](NodeId block) {
      auto editor = shared.lock();
      const SampleBufferRef audio = editor->sampler_audio(block);
      return audio ? audio->frames() : 0;
    };
    const auto load = [&](NodeId block, const fs::path& file) {
      return answer_of<Out<std::string>>(
          [&](auto done) { grid->load_sample(api::VeskApiLoadSampleParams{block.text(), file.string()}, done); });
    };
    const auto remove = [&](NodeId block) {
      return answer_of<Out<std::string>>(
          [&](auto done) { grid->remove_node(api::VeskApiRemoveNodeParams{block.text()}, done); });
    };
    const auto undo = [&] { return answer_of<Out<api::UndoRedoResult>>([&](auto done) { grid->undo({}, done); }); };

    std::vector<double> rss_undo;
    double worst_gap = 0, worst_graph = 0;
    const bool loaded = load(sampler, flac) && load(other, wav);
    if (!loaded) state.SkipWithError("the files did not load");
    for (auto _ : state) {
      if (!loaded) break;
      if (!remove(other) || !remove(sampler)) {
        state.SkipWithError("the samplers were not removed");
        break;
      }
      // The second session's reads give the service's copy back; the editor's goes with the removal.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      state.counters["rss_clear_mb"] = resident_mb();

      window_gap = 0;
      graph_wait = 0;
      measuring = true;
      const auto start = Clock::now();
      const auto undone = undo();
      const auto answered = Clock::now();
      const auto again = undo();
      while (held_frames(sampler) == 0 || held_frames(other) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto landed = Clock::now();
      // The service's own read of the file, asked for by the graph reads, lands too.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      measuring = false;
      if (!undone || !again) {
        state.SkipWithError("an undo was refused");
        break;
      }
      state.counters["undo_ms"] = ms(answered - start);
      state.counters["landed_ms"] = ms(landed - start);
      worst_gap = std::max(worst_gap, window_gap.load());
      worst_graph = std::max(worst_graph, graph_wait.load());
      rss_undo.push_back(resident_mb());
      state.counters["rss_undo_mb"] = rss_undo.back();
    }
    state.counters["window_gap_ms"] = worst_gap;
    state.counters["graph_wait_ms"] = worst_graph;
    if (!rss_undo.empty()) state.counters["rss_growth_mb"] = rss_undo.back() - rss_undo.front();
    stop = true;
    reader.join();
    window.join();
    workers.join();
    blocking.join();
  }
  fs::remove_all(home);
}
BENCHMARK(BM_UndoOfARemovedSamplerWithA120SecondDenseFlac)->Arg(1)->Arg(0)->Iterations(6)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace bench_sample_undo
}  // namespace
