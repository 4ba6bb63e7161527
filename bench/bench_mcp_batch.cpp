// A flood of add_node {kind: sampler} calls over HTTP on loopback, as JSON-RPC batches and the same
// calls one at a time: 20 batches of 900 (the batch limit is 1000 messages) against 18,000 single
// requests on a fresh server, each way in a process of its own (forked before the server starts),
// so that each reports its own peak resident memory (VmHWM), its resident memory once answered
// (VmRSS) and its time. Aim: the batches' peak within twice the single calls'. Every answer is
// checked: 900 answers a batch, none an error.
//
// Beside it, the same with a second session reading the whole graph (get_graph) every 150 ms while
// the flood runs, as an agent watching the patch does: 4 batches of 900 against 3,600 single calls
// (each view compiles the patch, so a larger flood measures the view rather than the edits).
//
//   build/bench/bench_mcp_batch --benchmark_filter=Flood

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "vesk_agent/headless.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace flood_bench {

// What one way of sending the flood measured, in its own process.
struct Figures {
  double seconds = 0;
  double peak_mb = 0;      // VmHWM
  double resident_mb = 0;  // VmRSS once the last answer came
  double reader_calls = 0;
  bool ok = false;
  char why[160] = {};
};

double status_mb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;  // kB
  }
  return 0;
}

constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";

std::optional<httplib::Headers> open_session(httplib::Client& client) {
  const httplib::Headers accept = {{"Accept", "application/json, text/event-stream"}};
  auto init = client.Post("/mcp", accept, kInitialize, "application/json");
  if (!init || init->status != 200) return std::nullopt;
  httplib::Headers session = accept;
  session.emplace("Mcp-Session-Id", init->get_header_value("Mcp-Session-Id"));
  auto n = client.Post("/mcp", session, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "application/json");
  if (!n || n->status != 202) return std::nullopt;
  return session;
}

nlohmann::json add_sampler(int id) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "tools/call"},
          {"params", {{"name", "add_node"}, {"arguments", {{"kind", "sampler"}}}}}};
}

bool failed_answer(const nlohmann::json& a) {
  if (a.contains("error")) return true;
  const auto result = a.find("result");
  return result == a.end() || result->value("isError", false);
}

// One way of sending `batches` × `per` calls on a fresh server; runs in the forked child.
Figures flood(int batches, int per, bool batched, bool reader) {
  Figures f;
  const auto fail = [&f](const std::string& why) {
    std::snprintf(f.why, sizeof f.why, "%s", why.c_str());
    return f;
  };
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesk_bench_flood_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  auto host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  auto server = vesk::mcp::Server::spawn(
      [&](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
        auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)), rt,
                                          vesk::nodes::shared_registry());
        return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
      },
      0, {});
  if (!server) return fail(server.error().message());
  httplib::Client client("127.0.0.1", server->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(std::chrono::seconds(120));
  const std::optional<httplib::Headers> session = open_session(client);
  if (!session) return fail("initialize failed");

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread watcher;
  if (reader) {
    watcher = std::thread([&] {
      httplib::Client other("127.0.0.1", server->port());
      other.set_keep_alive(true);
      other.set_tcp_nodelay(true);
      other.set_read_timeout(std::chrono::seconds(120));
      const std::optional<httplib::Headers> s = open_session(other);
      if (!s) return;
      for (int id = 1; !stop.load(); ++id) {
        const nlohmann::json call = {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                                     {"params", {{"name", "get_graph"}, {"arguments", nlohmann::json::object()}}}};
        if (auto r = other.Post("/mcp", *s, call.dump(), "application/json"); r && r->status == 200) ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
    });
  }

  const auto start = std::chrono::steady_clock::now();
  int id = 1;
  std::string why;
  for (int b = 0; b < batches && why.empty(); ++b) {
    if (batched) {
      nlohmann::json batch = nlohmann::json::array();
      for (int i = 0; i < per; ++i) batch.push_back(add_sampler(id++));
      auto r = client.Post("/mcp", *session, batch.dump(), "application/json");
      if (!r || r->status != 200) {
        why = "batch " + std::to_string(b) + " was not answered";
        break;
      }
      const nlohmann::json answers = nlohmann::json::parse(r->body, nullptr, false);
      if (!answers.is_array() || answers.size() != size_t(per)) why = "batch " + std::to_string(b) + " lost answers";
      for (const nlohmann::json& a : answers)
        if (why.empty() && failed_answer(a)) why = "an add_node failed: " + a.dump().substr(0, 100);
    } else {
      for (int i = 0; i < per && why.empty(); ++i) {
        auto r = client.Post("/mcp", *session, add_sampler(id++).dump(), "application/json");
        if (!r || r->status != 200 || failed_answer(nlohmann::json::parse(r->body, nullptr, false)))
          why = "call " + std::to_string(id - 1) + " failed";
      }
    }
  }
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  if (watcher.joinable()) watcher.join();
  f.peak_mb = status_mb("VmHWM");
  f.resident_mb = status_mb("VmRSS");
  f.reader_calls = reads.load();
  server->shutdown();
  std::filesystem::remove_all(home);
  if (!why.empty()) return fail(why);
  f.ok = true;
  return f;
}

// `flood` in a child process of its own; its figures come back through a pipe.
Figures forked(int batches, int per, bool batched, bool reader) {
  Figures f;
  int fds[2];
  if (::pipe(fds) != 0) {
    std::snprintf(f.why, sizeof f.why, "no pipe");
    return f;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const Figures mine = flood(batches, per, batched, reader);
    (void)!::write(fds[1], &mine, sizeof mine);
    ::_exit(0);
  }
  ::close(fds[1]);
  if (child < 0 || ::read(fds[0], &f, sizeof f) != ssize_t(sizeof f)) {
    f = Figures{};
    std::snprintf(f.why, sizeof f.why, "the child process gave no figures");
  }
  ::close(fds[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return f;
}

// range(0) batches of range(1) samplers, range(2) 1 with the reading session.
void BM_SamplerFlood(benchmark::State& state) {
  const int batches = int(state.range(0));
  const int per = int(state.range(1));
  const bool reader = state.range(2) != 0;
  for (auto _ : state) {
    const Figures batched = forked(batches, per, true, reader);
    const Figures single = forked(batches, per, false, reader);
    if (!batched.ok || !single.ok) {
      state.SkipWithError((std::string(batched.ok ? "" : batched.why) + (single.ok ? "" : single.why)).c_str());
      return;
    }
    state.counters["batched_s"] = batched.seconds;
    state.counters["batched_peak_MB"] = batched.peak_mb;
    state.counters["batched_after_MB"] = batched.resident_mb;
    state.counters["single_s"] = single.seconds;
    state.counters["single_peak_MB"] = single.peak_mb;
    state.counters["single_after_MB"] = single.resident_mb;
    state.counters["peak_ratio"] = batched.peak_mb / single.peak_mb;
    if (reader) state.counters["graph_reads"] = batched.reader_calls + single.reader_calls;
  }
}
BENCHMARK(BM_SamplerFlood)->Args({20, 900, 0})->Args({4, 900, 1})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace flood_bench
