// One set_modulation_amount round trip over HTTP on loopback: a client's tools/call POSTed to the
// MCP server's endpoint, run through the session, the service lock, the agent edit service and its
// transaction on a headless host, answered as JSON. Reports the mean and the p50 and p99 latency of
// the round trips (aims: p50 under 1 ms, p99 under 5 ms); beside it, the same call made in the
// process, without HTTP or a session.
//
// A tools/call of get_graph on a small patch, over HTTP and in the session's server alone (the
// message text in, the reply text out: read, routed, run, written), so that the transport's and
// the session's share of a call show apart. And the resident memory an idle session costs: 200
// sessions opened (initialize and the initialized notification, as a client does) and left open,
// the growth divided among them (aim: under 100 kB a session).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>
#include <fstream>
#include <future>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "dorvek_api/mcp/stdio.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace {

// The median and the 99th percentile of the round trips, in microseconds.
void report(benchmark::State& state, std::vector<double>& micros) {
  // A run whose first call fails has no samples, and the indexing below needs at least one.
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  // The index is rounded down: 2,000 samples give 1980, which leaves 19 slower ones above it, and
  // a single sample gives 0.
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// One tools/call POSTed and timed into `micros`; false when it failed or answered a tool error.
bool timed_call(httplib::Client& client, const httplib::Headers& session, const std::string& body,
                std::vector<double>& micros) {
  // The clock spans the POST alone; checking the answer comes after it has stopped.
  const auto start = std::chrono::steady_clock::now();
  auto r = client.Post("/mcp", session, body, "application/json");
  const auto took = std::chrono::steady_clock::now() - start;
  // A tool's own error arrives with status 200, so the body is searched as well. The search is for
  // exact text and relies on the server writing its JSON without spaces. A failed call adds no
  // sample.
  if (!r || r->status != 200 || r->body.find("\"isError\":true") != std::string::npos) return false;
  micros.push_back(std::chrono::duration<double, std::micro>(took).count());
  return true;
}

constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";

// Opens a session: the headers every later call of it sends, or none when initialize failed.
std::optional<httplib::Headers> open_session(httplib::Client& client) {
  // MCP's streamable HTTP transport has the client accept both plain JSON and an event stream.
  const httplib::Headers accept = {{"Accept", "application/json, text/event-stream"}};
  auto init = client.Post("/mcp", accept, kInitialize, "application/json");
  // The result is empty when the connection itself failed, so it is tested before its status is
  // read.
  if (!init || init->status != 200) return std::nullopt;
  httplib::Headers session = accept;
  // The id the server gave out ties later requests to this session. The initialized notification
  // is not sent here; a caller that wants it posts it with these headers.
  session.emplace("Mcp-Session-Id", init->get_header_value("Mcp-Session-Id"));
  return session;
}

// Client and server share this process, and one call is in flight at a time, so the latencies hold
// no queueing behind other calls of the benchmark.
void BM_SetModulationAmountOverHttp(benchmark::State& state) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesk_bench_mcp_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  auto host = std::make_shared<vesk::agent::HeadlessHost>(reg);
  vesk::NodeId osc, gain;
  {
    // The block ends the guard's life before the server starts, so that the setup does not hold on
    // to the document while calls need it.
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    // The results are dereferenced directly, so the registry must know both kinds.
    osc = *b.add_node_at(vesk::kRootId, "saw_osc", vesk::Pos{0, 0});
    gain = *b.add_node_at(vesk::kRootId, "gain", vesk::Pos{4, 0});
    (void)b.apply(vesk::cmd::Connect{*b.doc().port_by_name(osc, "out"), *b.doc().port_by_name(gain, "in")});
  }
  auto server = vesk::mcp::Server::spawn(
      [&](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
        auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)), rt, vesk::nodes::shared_registry());
        // The factory outlives the lambda that makes it, so it holds its own shared pointers.
        // Every session it makes works on the same grid.
        return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
      },
      0, {});
  if (!server) {
    state.SkipWithError(server.error().message().c_str());
    return;
  }
  // The server was started with port 0, which lets the system choose, so the real port has to be
  // asked for.
  httplib::Client client("127.0.0.1", server->port());
  // One connection serves all iterations, so connecting is not part of each sample. Without
  // Nagle's algorithm a small request is not held back to wait for an acknowledgement.
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const std::optional<httplib::Headers> opened = open_session(client);
  if (!opened) {
    state.SkipWithError("initialize failed");
    return;
  }
  const httplib::Headers& session = *opened;
  std::vector<double> micros;
  int id = 1;
  for (auto _ : state) {
    // The amount differs from one call to the next, so each call changes the patch: id 1 sends
    // 0.01, id 99 sends 0.99 and id 100 goes back to 0.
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
    if (!timed_call(client, session, call.dump(), micros)) {
      state.SkipWithError("the call failed");
      break;
    }
  }
  // Also reached after a failed call, with the samples taken until then.
  report(state, micros);
  // The server goes first, since its storage is rooted in the directory removed next.
  server->shutdown();
  std::filesystem::remove_all(home);
}
// A fixed count gives the percentiles the same number of samples in each run.
BENCHMARK(BM_SetModulationAmountOverHttp)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
// Builds the same patch and calls the service directly, with typed parameters in place of JSON.
// The difference from the HTTP figure is the cost of the transport, the session and the parsing.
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
  // Without a server there is no runtime to borrow, so this pool supplies the executors the
  // service asks for.
  asio::thread_pool pool(2);
  auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)),
                                    vesk::mcp::Runtime{pool.get_executor(), pool.get_executor(),
                                                       std::make_shared<vesk::mcp::RenderSlots>(1, pool.get_executor())}, vesk::nodes::shared_registry());
  int i = 0;
  for (auto _ : state) {
    vesk::api::VeskApiSetModulationAmountParams p{osc.text(), "out", gain.text(), "in", float(++i % 100) / 100.0f};
    bool ok = false;
    // The flag is a local read straight after the call, so this relies on the callback having run
    // by the time the call returns. A later answer would count as a failure and write to a
    // variable that is gone.
    grid->set_modulation_amount(p, [&](dorvek::Result<std::string, vesk::api::ApiError> r) { ok = bool(r); });
    if (!ok) state.SkipWithError("failed");
  }
  // Waits for whatever the service still has on the pool before its directory is removed.
  pool.join();
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_SetModulationAmountInProcess)->Unit(benchmark::kMicrosecond);
}  // namespace

namespace {

// A headless patch of a saw into a gain, served on a free loopback port.
struct SmallServed {
  std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesk_bench_mcp_small_" + std::to_string(::getpid()));
  std::shared_ptr<vesk::agent::HeadlessHost> host =
      std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  // Empty when the server did not start; users of this struct test it first.
  std::optional<vesk::mcp::Server> server;
  std::shared_ptr<vesk::mcp::SharedGrid> grid;
  // Kept from the spawn callback so that a benchmark can make a session without going through
  // HTTP.
  dorvek::api::SessionFactory factory;

  SmallServed() {
    std::filesystem::create_directories(home);
    {
      auto guard = host->document();
      vesk::GraphBuilder& b = guard->builder_mut();
      const vesk::NodeId osc = *b.add_node_at(vesk::kRootId, "saw_osc", vesk::Pos{0, 0});
      const vesk::NodeId gain = *b.add_node_at(vesk::kRootId, "gain", vesk::Pos{4, 0});
      (void)b.apply(vesk::cmd::Connect{*b.doc().port_by_name(osc, "out"), *b.doc().port_by_name(gain, "in")});
    }
    // The callback may run on another thread, so the constructor waits until grid and factory are
    // set. It waits only after a successful spawn, as a failed one might never run the callback. A
    // promise can be fulfilled once, so the callback must not run twice.
    std::promise<void> made;
    auto spawned = vesk::mcp::Server::spawn(
        [&](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
          grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)), rt, vesk::nodes::shared_registry());
          // A member cannot be captured by name, and capturing this would tie the factory to the
          // object's lifetime.
          auto g = grid;
          factory = [g, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(g, tiers, peer); };
          made.set_value();
          return factory;
        },
        0, {});
    if (spawned) {
      made.get_future().wait();
      server.emplace(std::move(*spawned));
    }
  }
  ~SmallServed() {
    if (server) server->shutdown();
    std::filesystem::remove_all(home);
  }
};

constexpr const char* kGetGraph =
    R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_graph","arguments":{}}})";

void BM_GetGraphOverHttp(benchmark::State& state) {
  SmallServed s;
  if (!s.server) {
    state.SkipWithError("the server did not start");
    return;
  }
  // Declared after the served patch and so destroyed before it: the connection closes before the
  // server shuts down.
  httplib::Client client("127.0.0.1", s.server->port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const std::optional<httplib::Headers> opened = open_session(client);
  if (!opened) {
    state.SkipWithError("initialize failed");
    return;
  }
  const httplib::Headers& session = *opened;
  std::vector<double> micros;
  for (auto _ : state) {
    if (!timed_call(client, session, kGetGraph, micros)) {
      state.SkipWithError("the call failed");
      break;
    }
  }
  report(state, micros);
}
BENCHMARK(BM_GetGraphOverHttp)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Discards what the server sends of its own accord and reports itself open, so the session carries
// on. The reply being measured is the return value of handle and does not pass through here.
class NoPeer final : public dorvek::api::Peer {
 public:
  asio::awaitable<void> send(std::string) override { co_return; }
  bool closed() const override { return false; }
};

void BM_GetGraphInTheServer(benchmark::State& state) {
  SmallServed s;
  if (!s.server) {
    state.SkipWithError("the server did not start");
    return;
  }
  // Comes from the same factory as the sessions served over HTTP, so both benchmarks run the same
  // session code.
  auto session = s.factory(std::make_shared<NoPeer>());
  asio::thread_pool pool(1);
  std::vector<double> micros;
  for (auto _ : state) {
    std::promise<std::optional<std::string>> answered;
    const auto start = std::chrono::steady_clock::now();
    // The coroutine runs on the pool's thread while this one blocks on the future, so the sample
    // includes the handover there and back. That wait also keeps the promise alive for the
    // callback that refers to it. An exception leaves the reply empty and is caught by the check
    // below.
    asio::co_spawn(pool, session->handle(std::string(kGetGraph)),
                   [&](std::exception_ptr, std::optional<std::string> reply) { answered.set_value(std::move(reply)); });
    const std::optional<std::string> reply = answered.get_future().get();
    const auto took = std::chrono::steady_clock::now() - start;
    if (!reply || reply->find("\"isError\":true") != std::string::npos) {
      state.SkipWithError("the call failed");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(took).count());
  }
  report(state, micros);
  session->end();
  pool.join();
}
BENCHMARK(BM_GetGraphInTheServer)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The first two fields of statm are the total and the resident size, counted in pages: 2,500
// resident pages of 4,096 bytes make 10,240,000 bytes. If the file cannot be read, the result is
// 0.
size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * size_t(::sysconf(_SC_PAGESIZE));
}

void BM_IdleSessionMemory(benchmark::State& state) {
  constexpr size_t kSessions = 200;
  for (auto _ : state) {
    state.PauseTiming();
    SmallServed s;
    if (!s.server) {
      state.SkipWithError("the server did not start");
      return;
    }
    // Each call uses a client of its own, whose connection closes on return. Nothing tells the
    // server to end the session, so it stays open and idle there.
    auto open = [&] {
      httplib::Client client("127.0.0.1", s.server->port());
      const std::optional<httplib::Headers> session = open_session(client);
      if (!session) return false;
      auto n = client.Post("/mcp", *session, R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                           "application/json");
      return n && n->status == 202;
    };
    for (int i = 0; i < 8; ++i) (void)open();  // the first growth of the allocator and the threads
    // Taken after the warm-up, so those eight sessions belong to the baseline.
    const size_t before = resident_bytes();
    state.ResumeTiming();
    for (size_t i = 0; i < kSessions; ++i) {
      if (!open()) {
        state.SkipWithError("a session did not open");
        return;
      }
    }
    state.PauseTiming();
    // Signed, because resident memory can also shrink and an unsigned difference would wrap round.
    // A growth of 16,000,000 bytes gives 80,000 a session; the client's side is included, as it
    // lives in the same process.
    state.counters["bytes_per_session"] = double(int64_t(resident_bytes()) - int64_t(before)) / double(kSessions);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_IdleSessionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
