// The scene list read over HTTP on loopback, through the MCP server to the agent edit service on a
// headless host: `scenes` on a patch of 50 blocks holding 100 scenes of 50 actions each, every
// scene checked against the session overlay (aim: under 5 ms); and the service's view alone, the
// part of it that is not the pipeline's writing and the transport.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "vesk_agent/headless.hpp"
#include "vesk_agent/launches.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace {

// 50 blocks and 100 scenes of an on or off for each; false when a scene was refused.
bool stage(vesk::agent::HeadlessHost& host) {
  {
    auto guard = host.document();
    vesk::GraphBuilder& b = guard->builder_mut();
    std::vector<vesk::NodeId> blocks;
    for (int i = 0; i < 50; ++i)
      blocks.push_back(*b.add_node_at(vesk::kRootId, "gain", vesk::Pos{float(i % 10) * 4, float(i / 10) * 4}));
    for (int s = 0; s < 100; ++s) {
      std::vector<vesk::Launch> actions;
      for (size_t i = 0; i < blocks.size(); ++i) {
        vesk::Launch l = vesk::Launch::off(blocks[i]);
        if ((i + size_t(s)) % 3 != 0) l.state = vesk::LaunchState::on();
        actions.push_back(std::move(l));
      }
      if (!b.apply(vesk::cmd::SetScene{"scene " + std::to_string(s), std::move(actions)})) return false;
    }
  }
  return true;
}

void BM_ScenesViewOf100x50(benchmark::State& state) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesk_bench_scenes_view_" + std::to_string(::getpid()));
  auto host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  if (!stage(*host)) {
    state.SkipWithError("a scene was refused");
    return;
  }
  auto service = vesk::agent::GridService::on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)));
  for (auto _ : state) benchmark::DoNotOptimize(vesk::agent::scenes_view(*service));
}
BENCHMARK(BM_ScenesViewOf100x50)->Unit(benchmark::kMillisecond);

void BM_ScenesOf100x50OverHttp(benchmark::State& state) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesk_bench_scenes_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  auto host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  if (!stage(*host)) {
    state.SkipWithError("a scene was refused");
    return;
  }
  std::optional<vesk::mcp::Server> server;
  {
    auto spawned = vesk::mcp::Server::spawn(
        [&](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
          auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)), rt);
          return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
        },
        0, vesk::mcp::parse_tools("all"));
    if (!spawned) {
      state.SkipWithError("the server did not start");
      return;
    }
    server.emplace(std::move(*spawned));
  }
  httplib::Client client("127.0.0.1", server->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  httplib::Headers session = {{"Accept", "application/json, text/event-stream"}};
  auto init = client.Post(
      "/mcp", session,
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})",
      "application/json");
  if (!init || init->status != 200) {
    state.SkipWithError("no session");
    return;
  }
  session.emplace("Mcp-Session-Id", init->get_header_value("Mcp-Session-Id"));
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"scenes","arguments":{}}})";
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = client.Post("/mcp", session, body, "application/json");
    if (!r || r->status != 200 || r->body.find("\"isError\":true") != std::string::npos) {
      state.SkipWithError("the call failed");
      break;
    }
    bytes = r->body.size();
  }
  state.counters["reply_bytes"] = double(bytes);
  server->shutdown();
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_ScenesOf100x50OverHttp)->Unit(benchmark::kMillisecond);

}  // namespace
