// The agent's view over HTTP on loopback, through the MCP server to the agent edit service on a
// headless host:
// - `screenshot` of a 100-block patch (aim: under 150 ms, all of it under the service's write
//   lock). The window's GPU renderer does not exist yet, so the recording renderer stands in: the
//   time is everything but the drawing (the document copied and rebuilt, the view editor built and
//   framed, a 1600 × 1000 PNG encoded, the file created, the base64 reply sent).
// - eight `listen` calls of one second each at once, from eight sessions, against the render
//   ceiling (the machine's cores less two, 1 to 8): the wall time of the batch, with the ceiling
//   as a counter.

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "vesk_agent/headless.hpp"
#include "vesk_agent/view.hpp"
#include "vesk_mcp/pipeline/lock.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace {

namespace fs = std::filesystem;

// One client session.
struct Session {
  httplib::Client client;
  httplib::Headers headers{{"Accept", "application/json, text/event-stream"}};
  int id = 1;

  explicit Session(uint16_t port) : client("127.0.0.1", port) {
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60, 0);
  }
  bool open() {
    auto init = client.Post(
        "/mcp", headers,
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})",
        "application/json");
    if (!init || init->status != 200) return false;
    headers.emplace("Mcp-Session-Id", init->get_header_value("Mcp-Session-Id"));
    return true;
  }
  // One tools/call; the answer's body, or nothing when it failed.
  std::optional<std::string> call(std::string_view tool, nlohmann::json args) {
    const nlohmann::json body = {{"jsonrpc", "2.0"},
                                 {"id", id++},
                                 {"method", "tools/call"},
                                 {"params", {{"name", tool}, {"arguments", std::move(args)}}}};
    auto r = client.Post("/mcp", headers, body.dump(), "application/json");
    if (!r || r->status != 200 || r->body.find("\"isError\":true") != std::string::npos) return std::nullopt;
    return r->body;
  }
};

// A server over a headless host with the recording renderer.
struct Endpoint {
  fs::path home;
  std::shared_ptr<vesk::agent::HeadlessHost> host;
  std::optional<vesk::mcp::Server> server;

  explicit Endpoint(std::string_view tag)
      : home(fs::temp_directory_path() / ("vesk_bench_view_" + std::string(tag) + "_" + std::to_string(::getpid()))),
        host(std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry())) {
    fs::create_directories(home);
    host->set_view_renderer(std::make_shared<vesk::agent::RecordingRenderer>());
  }
  ~Endpoint() {
    if (server) server->shutdown();
    fs::remove_all(home);
  }
  bool spawn() {
    auto spawned = vesk::mcp::Server::spawn(
        [this](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
          auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)), rt, vesk::nodes::shared_registry());
          return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
        },
        0, vesk::mcp::parse_tools("all"));
    if (!spawned) return false;
    server.emplace(std::move(*spawned));
    return true;
  }
};

// Twenty voices of five blocks each (oscillator, filter, envelope, gain, mixer input), cabled.
void hundred_blocks(vesk::agent::HeadlessHost& host) {
  auto guard = host.document();
  vesk::GraphBuilder& b = guard->builder_mut();
  const vesk::NodeId out = *b.add_node_at(vesk::kRootId, "audio_out", vesk::Pos{40, 0});
  vesk::NodeId previous = out;
  for (int i = 0; i < 20; ++i) {
    const float y = static_cast<float>(i) * 4;
    const vesk::NodeId osc = *b.add_node_at(vesk::kRootId, "saw_osc", vesk::Pos{0, y});
    const vesk::NodeId filter = *b.add_node_at(vesk::kRootId, "svf", vesk::Pos{6, y});
    const vesk::NodeId env = *b.add_node_at(vesk::kRootId, "lfo", vesk::Pos{12, y});
    const vesk::NodeId level = *b.add_node_at(vesk::kRootId, "gain", vesk::Pos{18, y});
    (void)b.connect_in(vesk::kRootId, {osc, "out"}, {filter, "in"});
    (void)b.connect_in(vesk::kRootId, {filter, "lp"}, {level, "in"});
    (void)b.connect_in(vesk::kRootId, {env, "out"}, {filter, "cutoff"});
    (void)b.connect_in(vesk::kRootId, {level, "out"}, {previous == out ? out : previous, "in"});
    previous = level;
  }
  for (int i = 0; i < 19; ++i) (void)b.add_node_at(vesk::kRootId, "lfo", vesk::Pos{24, static_cast<float>(i) * 4});
}

void BM_ScreenshotOfAHundredBlocksOverHttp(benchmark::State& state) {
  Endpoint e("shot");
  hundred_blocks(*e.host);
  if (!e.spawn()) return state.SkipWithError("the server did not start");
  Session s(e.server->port());
  if (!s.open()) return state.SkipWithError("no session");
  if (!s.call("camera", {{"fit", "graph"}})) return state.SkipWithError("camera fit failed");
  for (auto _ : state) {
    const uint64_t n = vesk::agent::next_screenshot_number();
    if (!s.call("screenshot", nlohmann::json::object())) return state.SkipWithError("screenshot failed");
    state.PauseTiming();
    fs::remove(fs::temp_directory_path() /
               ("vesk-screenshot-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".png"));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ScreenshotOfAHundredBlocksOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EightListensOfOneSecondAtOnce(benchmark::State& state) {
  Endpoint e("listen");
  {
    auto guard = e.host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    const vesk::NodeId osc = *b.add_node_at(vesk::kRootId, "saw_osc", vesk::Pos{0, 0});
    const vesk::NodeId filter = *b.add_node_at(vesk::kRootId, "svf", vesk::Pos{6, 0});
    const vesk::NodeId out = *b.add_node_at(vesk::kRootId, "audio_out", vesk::Pos{12, 0});
    (void)b.connect_in(vesk::kRootId, {osc, "out"}, {filter, "in"});
    (void)b.connect_in(vesk::kRootId, {filter, "lp"}, {out, "in"});
  }
  if (!e.spawn()) return state.SkipWithError("the server did not start");
  std::vector<std::unique_ptr<Session>> sessions;
  for (int i = 0; i < 8; ++i) {
    sessions.push_back(std::make_unique<Session>(e.server->port()));
    if (!sessions.back()->open()) return state.SkipWithError("no session");
  }
  for (auto _ : state) {
    std::vector<std::future<bool>> calls;
    for (auto& s : sessions)
      calls.push_back(std::async(std::launch::async, [&s] { return s->call("listen", {{"seconds", 1}}).has_value(); }));
    for (auto& c : calls)
      if (!c.get()) return state.SkipWithError("a listen failed");
  }
  state.counters["ceiling"] = static_cast<double>(vesk::mcp::max_concurrent_renders());
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_EightListensOfOneSecondAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
