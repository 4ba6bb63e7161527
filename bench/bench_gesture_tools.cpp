// The agent queueing a gesture of 8 lanes on a patch of 200 blocks through the server's `gesture`
// tool: the read lock, the snapshot, the compile, the controller-clash check and the deck (aim:
// under 10 ms). Each call cancels the one before, so the deck never fills.

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "dorvek_serial/json.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace {

// Times a queue request from the call on the service until its reply arrives. The patch, deck,
// thread pools and parsed gesture are set up once before the loop, and every iteration sends the
// same parameters. The reply comes through a callback, which a promise turns into a blocking wait,
// so requests run strictly one after another.
void BM_QueueGestureOfEightLanesThroughTheServer(benchmark::State& state) {
  // The process id in the name keeps runs going on at the same time out of each other's directory.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesk_bench_gesture_tools_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  auto host = std::make_shared<vesk::agent::HeadlessHost>(reg);
  std::vector<vesk::NodeId> filters;
  {
    // The guard lives only in this block, so the document is released before the service starts
    // using the host.
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    (void)b.add_node_at(vesk::kRootId, "audio_out", vesk::Pos{0, 0});
    for (int i = 0; i < 199; ++i) {
      filters.push_back(*b.add_node_at(vesk::kRootId, "svf", vesk::Pos{float(i % 20) * 6, float(i / 20) * 4}));
    }
  }
  auto deck = std::make_shared<vesk::GestureDeck>();
  deck->set_sample_rate(48000);
  host->set_gesture_deck(deck);
  asio::thread_pool workers{2};
  asio::thread_pool blocking{1};
  auto grid = vesk::mcp::service_on(
      host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)),
      vesk::mcp::Runtime{workers.get_executor(), blocking.get_executor(),
                         std::make_shared<vesk::mcp::RenderSlots>(1, workers.get_executor())}, vesk::nodes::shared_registry());

  std::string lanes;
  for (int i = 0; i < 8; ++i) {
    if (i > 0) lanes += ", ";
    // Stepping by 20 puts each lane on a different filter; the last, i = 7, takes index 140 of
    // 199.
    lanes += R"({"param": ")" + filters[size_t(i) * 20].text() +
             R"(.cutoff", "type": "points", "points": [[0, 200], [0.5, 2000, "exp"], [1, 400], [2, 5000]]})";
  }
  auto gesture = dorvek::serial::from_json_text<vesk::Gesture>(R"({"lanes": [)" + lanes + "]}");
  if (!gesture) {
    state.SkipWithError(gesture.error().to_string().c_str());
    return;
  }
  vesk::api::VeskApiGestureParams params;
  params.action = vesk::api::GestureAction::Queue;
  params.gesture = *gesture;
  params.cancel_mode = "all";
  for (auto _ : state) {
    // A promise can be fulfilled only once, so each iteration needs its own.
    std::promise<dorvek::Result<vesk::api::GestureReply, vesk::api::ApiError>> p;
    auto f = p.get_future();
    grid->gesture(params, [&](dorvek::Result<vesk::api::GestureReply, vesk::api::ApiError> r) { p.set_value(std::move(r)); });
    auto r = f.get();
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      // Leaves the loop rather than the function, so the joins and the directory removal below
      // still run.
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  // Both pools finish their work before the directory is deleted.
  workers.join();
  blocking.join();
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_QueueGestureOfEightLanesThroughTheServer)->Unit(benchmark::kMillisecond);

}  // namespace
