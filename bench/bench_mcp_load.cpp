// Sixteen clients at once for thirty seconds over HTTP on loopback, each in a session of its own on
// a kept-alive connection, each turn an edit (set_modulation_amount on a cable of its own, a new
// amount every time) and then a read (get_graph of the whole patch) on a headless host. Reports the
// calls answered, the errors (no answer, a refusal or a tool error), the edits lost (answered as
// done, yet no entry in the document's history: the edits answered less the history entries made),
// and the median and the 99th percentile of every round trip.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// Also the number of cables built, one for each client.
constexpr size_t kLoadClients = 16;
constexpr auto kLoadTime = std::chrono::seconds(30);

constexpr const char* kLoadInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"load","version":"1"}}})";
constexpr const char* kLoadGetGraph =
    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_graph","arguments":{}}})";

// Written by one client thread alone and read only after that thread is joined, so it needs no
// lock. `micros` gets an entry for every timed call, failed ones included.
struct ClientTally {
  std::vector<double> micros;
  size_t calls = 0;
  size_t errors = 0;
  size_t edits = 0;
};

// One client's run: a session opened, then turns of an edit and a read until `end`.
void load_client(uint16_t port, const std::string& osc, const std::string& gain,
                 std::chrono::steady_clock::time_point end, ClientTally& t) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  // Ten seconds without an answer ends a call as an error, so a stalled client can finish later
  // than `end`.
  client.set_read_timeout(10, 0);
  httplib::Headers session = {{"Accept", "application/json, text/event-stream"}};
  auto init = client.Post("/mcp", session, kLoadInitialize, "application/json");
  // A client that gets no session adds one error and no calls, so errors are not strictly a share
  // of calls.
  if (!init || init->status != 200) {
    ++t.errors;
    return;
  }
  // Joins the headers sent with every later post, which ties those calls to this session.
  session.emplace("Mcp-Session-Id", init->get_header_value("Mcp-Session-Id"));
  (void)client.Post("/mcp", session, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "application/json");
  const auto timed = [&](const std::string& body) {
    const auto start = std::chrono::steady_clock::now();
    auto r = client.Post("/mcp", session, body, "application/json");
    // The clock stops before the body is searched, so the check below is not part of the round
    // trip.
    t.micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    ++t.calls;
    // A tool error arrives inside a reply with status 200, so the body has to be searched too. `r`
    // is tested first because it is empty when no answer came.
    const bool ok = r && r->status == 200 && r->body.find("\"isError\":true") == std::string::npos;
    if (!ok) ++t.errors;
    return ok;
  };
  // The time is looked at only between turns: a turn begun just before `end` still makes both its
  // calls.
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    // The amount runs from 1/1001 at i = 0 to 1000/1001 at i = 999, then starts over at i = 1000.
    // It stays strictly between 0 and 1 and always differs from the one before.
    const nlohmann::json edit = {{"jsonrpc", "2.0"},
                                 {"id", 2},
                                 {"method", "tools/call"},
                                 {"params",
                                  {{"name", "set_modulation_amount"},
                                   {"arguments",
                                    {{"from_node", osc},
                                     {"from_port", "out"},
                                     {"to_node", gain},
                                     {"to_port", "in"},
                                     {"amount", double(i % 1000 + 1) / 1001.0}}}}}};
    if (timed(edit.dump())) ++t.edits;
    (void)timed(kLoadGetGraph);
  }
}

void BM_SixteenClientsForThirtySeconds(benchmark::State& state) {
  // The process id keeps two runs at the same time out of each other's directory.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vesk_bench_mcp_load_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  auto host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  // Node ids as text, oscillator then gain; entry i belongs to client i.
  std::vector<std::pair<std::string, std::string>> cables;
  {
    // The guard ends with this block, before the server is started and its sessions turn to the
    // same document.
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    for (size_t i = 0; i < kLoadClients; ++i) {
      // Each pair has a row of its own, three units apart: client 5 has its oscillator at (0, 15)
      // and its gain at (4, 15).
      const vesk::NodeId osc = *b.add_node_at(vesk::kRootId, "saw_osc", vesk::Pos{0, static_cast<float>(i * 3)});
      const vesk::NodeId gain = *b.add_node_at(vesk::kRootId, "gain", vesk::Pos{4, static_cast<float>(i * 3)});
      (void)b.apply(vesk::cmd::Connect{*b.doc().port_by_name(osc, "out"), *b.doc().port_by_name(gain, "in")});
      cables.emplace_back(osc.text(), gain.text());
    }
  }
  auto server = vesk::mcp::Server::spawn(
      [&](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
        // Made in the outer function and shared by the sessions the inner one opens, so the
        // clients all edit one document on `host`.
        auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)), rt,
                                          vesk::nodes::shared_registry());
        return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
      },
      0, {});
  if (!server) {
    state.SkipWithError(server.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    // Read after the patch is built, so that the blocks and cables added above do not count as
    // edits made by the clients.
    const uint64_t before = host->document()->builder().changes();
    // Sized in full before any thread starts: the threads hold references to the elements, which a
    // resize would leave dangling.
    std::vector<ClientTally> tallies(kLoadClients);
    {
      // One deadline for every client, set before the first thread starts, so opening the sessions
      // uses up part of the thirty seconds.
      const auto end = std::chrono::steady_clock::now() + kLoadTime;
      std::vector<std::thread> clients;
      for (size_t i = 0; i < kLoadClients; ++i) {
        // std::thread copies its arguments, so std::ref is needed for the client to fill the tally
        // in this vector.
        clients.emplace_back(load_client, server->port(), cables[i].first, cables[i].second, end, std::ref(tallies[i]));
      }
      // Every client must be done before the history is counted and the tallies are read.
      for (std::thread& c : clients) c.join();
    }
    const uint64_t made = host->document()->builder().changes() - before;
    std::vector<double> micros;
    size_t calls = 0, errors = 0, edits = 0;
    for (ClientTally& t : tallies) {
      micros.insert(micros.end(), t.micros.begin(), t.micros.end());
      calls += t.calls;
      errors += t.errors;
      edits += t.edits;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["calls"] = double(calls);
    state.counters["errors"] = double(errors);
    // 1200 edits answered and 1197 entries made give 3 lost. The test guards the unsigned
    // subtraction: an edit that was made but whose answer timed out can leave `made` the larger,
    // and the difference would wrap.
    state.counters["lost_edits"] = edits > made ? double(edits - made) : 0.0;
    if (!micros.empty()) {
      state.counters["p50_us"] = micros[micros.size() / 2];
      // With 200 round trips the median is entry 100 and the 99th percentile entry 198, counted
      // from 0 in the sorted list; with a single one both are entry 0.
      state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
  }
  // Shut down before the directory goes, as the server's storage is rooted there.
  server->shutdown();
  std::filesystem::remove_all(home);
}
// One iteration is already the full thirty seconds, so the library must not repeat it to settle on
// a count. Real time is reported because this thread mostly waits in join(), using little
// processor time.
BENCHMARK(BM_SixteenClientsForThirtySeconds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
