// The tool router. BM_RouterBuild builds the router of one session (input schemas come from the
// per-thread cache after the first build; output schemas are generated each time; aim: under 2 ms).
// BM_GraphViewText writes a 500-node graph view as the text block an agent receives (aim: under
// 5 ms). BM_ListenResultText writes the JSON-RPC answer to a `listen` call carrying about 5 MB of
// base64 WAV, as the server sends it (aim: under 20 ms).

#include <benchmark/benchmark.h>

#include "canned_service.hpp"
#include "dorvek_api/mcp/json_response.hpp"
#include "dorvek_api/mcp/result.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_api/router.hpp"

namespace {

void BM_RouterBuild(benchmark::State& state) {
  auto service = std::make_shared<vesk_api_canned::CannedService>();
  (void)vesk::api::vesk_api_tool_router(service);
  for (auto _ : state) {
    dorvek::api::ToolRouter router = vesk::api::vesk_api_tool_router(service);
    benchmark::DoNotOptimize(router);
  }
}
BENCHMARK(BM_RouterBuild)->Unit(benchmark::kMicrosecond);

vesk::api::GraphView big_graph(size_t nodes) {
  vesk::api::GraphView g;
  for (size_t i = 0; i < nodes; ++i) {
    vesk::api::NodeView n = vesk_api_canned::sample_node(i % 10 == 0);
    n.id = std::to_string(i) + ":0";
    n.name = "node " + std::to_string(i);
    n.x = float(i % 40);
    n.y = float(i / 40) * 1.5f;
    for (uint16_t c = 0; c < 6; ++c) n.params.push_back({.control = c, .name = "knob", .value = 0.1f * c});
    g.nodes.push_back(std::move(n));
    if (i > 0) {
      g.edges.push_back({.from_node = std::to_string(i - 1) + ":0", .from_node_name = "node",
                         .from_port = "out", .to_node = std::to_string(i) + ":0", .to_node_name = "node",
                         .to_port = "in", .amount = 0.75f});
    }
  }
  g.outputs = {"out 1"};
  return g;
}

void BM_GraphViewText(benchmark::State& state) {
  const vesk::api::GraphView g = big_graph(500);
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = dorvek::api::json_reply_response(g);
    bytes = out->content[0].text.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_GraphViewText)->Unit(benchmark::kMillisecond);

void BM_ListenResultText(benchmark::State& state) {
  vesk::api::ListenView capture = vesk_api_canned::sample<vesk::api::ListenView>();
  capture.wav_base64.assign(5'000'000, 'A');
  for (size_t i = 0; i < capture.wav_base64.size(); i += 7) capture.wav_base64[i] = "+/09az"[i % 6];
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vesk::api::ListenView view = capture;
    state.ResumeTiming();
    dorvek::api::ToolResult result;
    result.content = std::move(view).into_content_blocks();
    const std::string text = dorvek::api::result_reply_text(7, result);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_ListenResultText)->Unit(benchmark::kMillisecond);

}  // namespace
