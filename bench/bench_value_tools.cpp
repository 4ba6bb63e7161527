// The value tools over HTTP on loopback, each call run through the session, the service lock, the
// agent edit service and its transaction on a headless host: set_array writing 64 steps, and
// randomize_array rolling every lane of a sequencer (three lanes of 64 steps, one stream). Reports
// the p50 and p99 latency of the round trips (aim: under 1 ms).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "vesk_agent/headless.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using nlohmann::json;

// Serves a patch holding one block of `kind` with 64-step lanes, and calls `arguments(i)` of `tool`.
template <class Arguments>
void over_http(benchmark::State& state, std::string_view kind, std::string_view tool, Arguments arguments) {
  // The process id keeps two runs of the benchmark at the same time out of each other's folder.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesk_bench_values_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  auto host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  vesk::NodeId block;
  {
    // The guard lives only in this block, so the document is released before the server starts and
    // its calls need it.
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    block = *b.add_node_at(vesk::kRootId, kind, vesk::Pos{0, 0});
    // Every array of the kind is set to 64 values up front, so the timed calls work on full-length
    // lanes from the first one.
    for (const vesk::ArraySpec& a : vesk::nodes::shared_registry().arrays(kind))
      (void)b.apply(vesk::cmd::SetArray{vesk::ParamRef{block, vesk::ControlId{a.control}}, std::vector<float>(64, 0.25f)});
  }
  // The outer function builds one grid service; the inner one makes a session for each peer and
  // holds the grid and tiers by value, so all sessions share that service.
  auto server = vesk::mcp::Server::spawn(
      [&](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
        auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)), rt, vesk::nodes::shared_registry());
        return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
      },
      0, {});
  if (!server) {
    state.SkipWithError(server.error().message().c_str());
    return;
  }
  httplib::Client client("127.0.0.1", server->port());
  // One connection is reused, so connecting is not part of each round trip; no-delay keeps small
  // requests from being held back for batching.
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers accept = {{"Accept", "application/json, text/event-stream"}};
  // Has to come before any tool call, because its reply carries the session id that the later
  // requests send. It uses id 0, so the calls count from 1.
  auto init = client.Post("/mcp", accept,
                          R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})",
                          "application/json");
  if (!init || init->status != 200) {
    state.SkipWithError("initialize failed");
    return;
  }
  httplib::Headers session = accept;
  session.emplace("Mcp-Session-Id", init->get_header_value("Mcp-Session-Id"));
  std::vector<double> micros;
  int id = 1;
  for (auto _ : state) {
    // Built before the clock starts, so it is missing from the percentiles, though call.dump()
    // below is inside them. The library's own time covers the whole loop body.
    const json call = {{"jsonrpc", "2.0"},
                       {"id", id},
                       {"method", "tools/call"},
                       {"params", {{"name", tool}, {"arguments", arguments(block.text(), id)}}}};
    ++id;
    const auto start = std::chrono::steady_clock::now();
    auto r = client.Post("/mcp", session, call.dump(), "application/json");
    const auto took = std::chrono::steady_clock::now() - start;
    // A tool that fails can still answer with status 200 and flag the error in the body, so both
    // are checked.
    if (!r || r->status != 200 || r->body.find("\"isError\":true") != std::string::npos) {
      state.SkipWithError("the call failed");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(took).count());
  }
  // Empty when the very first call failed; the indexing below needs at least one sample.
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    // Picks a sample by index without interpolating: of 2000 sorted samples, p50 is index 1000 and
    // p99 index 1980.
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  // The server stops before its folder is deleted.
  server->shutdown();
  std::filesystem::remove_all(home);
}

void BM_SetArray64OverHttp(benchmark::State& state) {
  over_http(state, "step_seq", "set_array", [](const std::string& node, int i) {
    std::vector<float> values(64);
    // Multiples of 1/12 from 0 to 23/12, shifted by the call id so that successive calls write
    // different values: with i = 1, k = 0 gives 1/12 and k = 4 gives 29 % 24 = 5, so 5/12.
    for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>((k * 7 + i) % 24) / 12.0f;
    return json{{"node", node}, {"array", "steps"}, {"values", values}};
  });
}
// A fixed count gives the percentiles 2000 samples and spares the library trial runs, each of
// which would start a server again.
BENCHMARK(BM_SetArray64OverHttp)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_RandomizeSequencerOverHttp(benchmark::State& state) {
  over_http(state, "sequencer", "randomize_array", [](const std::string& node, int i) {
    // The seed is the call id, so each call rolls differently while every run repeats the same
    // sequence of seeds.
    return json{{"node", node}, {"seed", i}};
  });
}
BENCHMARK(BM_RandomizeSequencerOverHttp)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
