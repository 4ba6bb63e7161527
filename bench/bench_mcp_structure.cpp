// Structure tools over HTTP on loopback, through the MCP server to the agent edit service on a
// headless host: `swap_candidates` for a mixer, which plans the swap to every kind (aim: 20 ms), and
// `containerize` of 50 blocks in a patch of 500 (aim: 50 ms; the undo between calls is not timed).

#include <chrono>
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
#include "vesk_mcp/server/server.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_mcp_structure {

// A server over a headless host and one session on it.
struct Endpoint {
  std::filesystem::path home;
  std::shared_ptr<vesk::agent::HeadlessHost> host;
  std::optional<vesk::mcp::Server> server;
  std::optional<httplib::Client> client;
  httplib::Headers session;
  int id = 1;

  explicit Endpoint(std::string_view tag)
      : home(std::filesystem::temp_directory_path() /
             ("vesk_bench_structure_" + std::string(tag) + "_" + std::to_string(::getpid()))),
        host(std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry())) {
    std::filesystem::create_directories(home);
  }
  ~Endpoint() {
    client.reset();
    if (server) server->shutdown();
    std::filesystem::remove_all(home);
  }

  bool open() {
    auto spawned = vesk::mcp::Server::spawn(
        [this](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
          auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)), rt, vesk::nodes::shared_registry());
          return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
        },
        0, {});
    if (!spawned) return false;
    server.emplace(std::move(*spawned));
    client.emplace("127.0.0.1", server->port());
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    session = {{"Accept", "application/json, text/event-stream"}};
    auto init = client->Post(
        "/mcp", session,
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})",
        "application/json");
    if (!init || init->status != 200) return false;
    session.emplace("Mcp-Session-Id", init->get_header_value("Mcp-Session-Id"));
    return true;
  }

  // One tools/call; false when it failed.
  bool call(std::string_view tool, nlohmann::json args) {
    const nlohmann::json body = {{"jsonrpc", "2.0"},
                                 {"id", id++},
                                 {"method", "tools/call"},
                                 {"params", {{"name", tool}, {"arguments", std::move(args)}}}};
    auto r = client->Post("/mcp", session, body.dump(), "application/json");
    return r && r->status == 200 && r->body.find("\"isError\":true") == std::string::npos;
  }
};

void BM_SwapCandidatesOfAMixerOverHttp(benchmark::State& state) {
  Endpoint e("swap");
  vesk::NodeId mixer;
  {
    auto guard = e.host->document();
    mixer = *guard->builder_mut().add_node_at(vesk::kRootId, "mixer", vesk::Pos{0, 0});
  }
  if (!e.open()) {
    state.SkipWithError("the server did not start");
    return;
  }
  for (auto _ : state) {
    if (!e.call("swap_candidates", {{"node", mixer.text()}})) {
      state.SkipWithError("the call failed");
      break;
    }
  }
}
BENCHMARK(BM_SwapCandidatesOfAMixerOverHttp)->Unit(benchmark::kMillisecond);

void BM_Containerize50Of500BlocksOverHttp(benchmark::State& state) {
  Endpoint e("containerize");
  std::vector<std::string> selection;
  {
    // 250 oscillators each into a gain, each gain into the next oscillator's FM input: 500 blocks.
    auto guard = e.host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    std::optional<vesk::NodeId> last;
    for (int i = 0; i < 250; ++i) {
      const vesk::NodeId osc = *b.add_node_at(vesk::kRootId, "sine_osc", vesk::Pos{float(i % 25) * 8, float(i / 25) * 4});
      const vesk::NodeId gain = *b.add_node_at(vesk::kRootId, "gain", vesk::Pos{float(i % 25) * 8 + 4, float(i / 25) * 4});
      (void)b.apply(vesk::cmd::Connect{*b.doc().port_by_name(osc, "out"), *b.doc().port_by_name(gain, "in")});
      if (last) (void)b.apply(vesk::cmd::Connect{*b.doc().port_by_name(*last, "out"), *b.doc().port_by_name(osc, "fm")});
      last = gain;
      if (selection.size() < 50) {
        selection.push_back(osc.text());
        selection.push_back(gain.text());
      }
    }
  }
  if (!e.open()) {
    state.SkipWithError("the server did not start");
    return;
  }
  for (auto _ : state) {
    if (!e.call("containerize", {{"nodes", selection}})) {
      state.SkipWithError("the call failed");
      break;
    }
    state.PauseTiming();
    (void)e.host->document()->builder_mut().undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Containerize50Of500BlocksOverHttp)->Unit(benchmark::kMillisecond);

}  // namespace bench_mcp_structure
}  // namespace
