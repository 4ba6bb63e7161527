// One set_modulation_amount round trip over HTTP on loopback: a client's tools/call POSTed to the
// MCP server's endpoint, run through the session, the service lock, the agent edit service and its
// transaction on a headless host, answered as JSON. Reports the mean and the p50 and p99 latency of
// the round trips (aims: p50 under 1 ms, p99 under 5 ms); beside it, the same call made in the
// process, without HTTP or a session.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "vesk_agent/headless.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace {

void BM_SetModulationAmountOverHttp(benchmark::State& state) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesk_bench_mcp_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  auto host = std::make_shared<vesk::agent::HeadlessHost>(reg);
  vesk::NodeId osc, gain;
  {
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    osc = *b.add_node_at(vesk::kRootId, "saw_osc", vesk::Pos{0, 0});
    gain = *b.add_node_at(vesk::kRootId, "gain", vesk::Pos{4, 0});
    (void)b.apply(vesk::cmd::Connect{*b.doc().port_by_name(osc, "out"), *b.doc().port_by_name(gain, "in")});
  }
  auto server = vesk::mcp::Server::spawn(
      [&](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
        auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)), rt);
        return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
      },
      0, {});
  if (!server) {
    state.SkipWithError(server.error().message().c_str());
    return;
  }
  httplib::Client client("127.0.0.1", server->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers accept = {{"Accept", "application/json, text/event-stream"}};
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
    nlohmann::json call = {{"jsonrpc", "2.0"},
                           {"id", id},
                           {"method", "tools/call"},
                           {"params",
                            {{"name", "set_modulation_amount"},
                             {"arguments",
                              {{"from_node", osc.text()},
                               {"from_port", "out"},
                               {"to_node", gain.text()},
                               {"to_port", "in"},
                               {"amount", (id % 100) / 100.0}}}}}};
    ++id;
    const auto start = std::chrono::steady_clock::now();
    auto r = client.Post("/mcp", session, call.dump(), "application/json");
    const auto took = std::chrono::steady_clock::now() - start;
    if (!r || r->status != 200 || r->body.find("\"isError\":true") != std::string::npos) {
      state.SkipWithError("the call failed");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(took).count());
  }
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  server->shutdown();
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_SetModulationAmountOverHttp)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
void BM_SetModulationAmountInProcess(benchmark::State& state) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesk_bench_mcp_direct_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  auto host = std::make_shared<vesk::agent::HeadlessHost>(reg);
  vesk::NodeId osc, gain;
  {
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    osc = *b.add_node_at(vesk::kRootId, "saw_osc", vesk::Pos{0, 0});
    gain = *b.add_node_at(vesk::kRootId, "gain", vesk::Pos{4, 0});
    (void)b.apply(vesk::cmd::Connect{*b.doc().port_by_name(osc, "out"), *b.doc().port_by_name(gain, "in")});
  }
  asio::thread_pool pool(2);
  auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)),
                                    vesk::mcp::Runtime{pool.get_executor(), pool.get_executor(),
                                                       std::make_shared<vesk::mcp::RenderSlots>(1, pool.get_executor())});
  int i = 0;
  for (auto _ : state) {
    vesk::api::VeskApiSetModulationAmountParams p{osc.text(), "out", gain.text(), "in", float(++i % 100) / 100.0f};
    bool ok = false;
    grid->set_modulation_amount(p, [&](dorvek::Result<std::string, vesk::api::ApiError> r) { ok = bool(r); });
    if (!ok) state.SkipWithError("failed");
  }
  pool.join();
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_SetModulationAmountInProcess)->Unit(benchmark::kMicrosecond);
}  // namespace
