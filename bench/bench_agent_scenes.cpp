// The scene list read over HTTP on loopback, through the MCP server to the agent edit service on a
// headless host: `scenes` on a patch of 50 blocks holding 100 scenes of 50 actions each, every
// scene checked against the session overlay (aim: under 5 ms); and the service's view alone, the
// part of it that is not the pipeline's writing and the transport. The answer is 900 KB: the
// scene list's 405 KB of JSON twice, as the text block (escaped) and as the structured content.
// Over HTTP the client reads into a buffer it keeps; a second run takes the client library's new
// body for every answer, whose growth is the client's own cost.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  auto service = vesk::agent::GridService::on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)),
                                              vesk::nodes::shared_registry());
  for (auto _ : state) benchmark::DoNotOptimize(vesk::agent::scenes_view(*service));
}
BENCHMARK(BM_ScenesViewOf100x50)->Unit(benchmark::kMillisecond);

// The server on a staged headless host, and one client session with it.
struct ScenesServer {
  std::filesystem::path home;
  std::shared_ptr<vesk::agent::HeadlessHost> host;
  std::optional<vesk::mcp::Server> server;
  std::optional<httplib::Client> client;
  httplib::Headers session = {{"Accept", "application/json, text/event-stream"}};

  // Empty when ready, else why not.
  std::string start() {
    home = std::filesystem::temp_directory_path() / ("vesk_bench_scenes_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
    if (!stage(*host)) return "a scene was refused";
    auto spawned = vesk::mcp::Server::spawn(
        [this](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
          auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)), rt, vesk::nodes::shared_registry());
          return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
        },
        0, vesk::mcp::parse_tools("all"));
    if (!spawned) return "the server did not start";
    server.emplace(std::move(*spawned));
    client.emplace("127.0.0.1", server->port());
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    auto init = client->Post(
        "/mcp", session,
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})",
        "application/json");
    if (!init || init->status != 200) return "no session";
    session.emplace("Mcp-Session-Id", init->get_header_value("Mcp-Session-Id"));
    return {};
  }
  ~ScenesServer() {
    client.reset();
    if (server) server->shutdown();
    std::filesystem::remove_all(home);
  }
};

constexpr const char* kScenesCall =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"scenes","arguments":{}}})";

// The scene list came back (an error's text is no scene list), checked without reading it all.
bool answered(int status, std::string_view body) {
  return status == 200 && body.starts_with(R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"scenes\":[)");
}

// The client reads each answer into a buffer it keeps, as a client that reuses its receive buffer
// does: the time is the server's and the loopback's.
void BM_ScenesOf100x50OverHttp(benchmark::State& state) {
  ScenesServer s;
  if (const std::string why = s.start(); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  httplib::Request req;
  req.method = "POST";
  req.path = "/mcp";
  req.headers = s.session;
  req.set_header("Content-Type", "application/json");
  req.body = kScenesCall;
  std::string body;
  body.reserve(size_t(2) << 20);
  req.content_receiver = [&body](const char* data, size_t n, uint64_t, uint64_t) {
    body.append(data, n);
    return true;
  };
  for (auto _ : state) {
    body.clear();
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    if (!s.client->send(req, res, error) || !answered(res.status, body)) {
      state.SkipWithError("the call failed");
      break;
    }
  }
  state.counters["reply_bytes"] = double(body.size());
}
BENCHMARK(BM_ScenesOf100x50OverHttp)->Unit(benchmark::kMillisecond);

// The same call with the client library's own reply body, a new string grown for every answer:
// what that costs the client comes on top.
void BM_ScenesOf100x50OverHttpNewBody(benchmark::State& state) {
  ScenesServer s;
  if (const std::string why = s.start(); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = s.client->Post("/mcp", s.session, kScenesCall, "application/json");
    if (!r || !answered(r->status, r->body)) {
      state.SkipWithError("the call failed");
      break;
    }
    bytes = r->body.size();
  }
  state.counters["reply_bytes"] = double(bytes);
}
BENCHMARK(BM_ScenesOf100x50OverHttpNewBody)->Unit(benchmark::kMillisecond);

}  // namespace
