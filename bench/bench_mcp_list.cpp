// The MCP tool listing: a tools/list request answered over 89 declarations in four tiers (34, 28,
// 17, 10) of made-up tools, all tiers enabled. BM_ListTools copies the declarations of the enabled
// tiers; BM_ToolsListRequest answers the whole request, JSON text in and out. Aim: under 1 ms.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "dorvek_api/mcp/route.hpp"
#include "dorvek_api/mcp/server.hpp"
#include "dorvek_api/meta/tool_spec.hpp"

namespace bench_mcp {

// Must equal the sum of kTierSizes, 34 + 28 + 17 + 10 = 89: service() steps through the sizes by
// this count, and a larger one would read past the last tier.
constexpr int kTools = 89;
constexpr int kTierSizes[] = {34, 28, 17, 10};
// Parallel to kTierSizes by index: "organise" at 1 goes with 28 tools.
constexpr std::string_view kTierNames[] = {"edit", "organise", "perform", "session"};

// An empty tag. Its number alone makes each tool's argument type distinct, so that each gets a
// schema and a schema name of its own.
template <int N>
struct Args {};

}  // namespace bench_mcp

namespace dorvek::serial {

template <int N>
struct Schema<bench_mcp::Args<N>> {
  static std::string name() { return "BenchArgs" + std::to_string(N) + "Params"; }
  static std::string id() { return "bench_mcp::" + name(); }
  static constexpr bool is_inline = false;
  static nlohmann::json build(SchemaGen& g) {
    nlohmann::json props = {
        {"node", described(g.sub<std::string>(), "The block, as index:generation.")},
        {"value", described(g.sub<std::optional<double>>(), "The value to set.")},
        {"steps", described(g.sub<std::vector<uint16_t>>(), "The steps.")},
        {"gesture", described(g.sub<std::optional<OpaqueObject>>(), "A gesture in its own form.")},
    };
    // Varies the schema size from tool to tool: N = 7 adds extra_0 and extra_1, N = 10 adds
    // nothing, so a tool has four to eight properties.
    for (int i = 0; i < N % 5; ++i) props["extra_" + std::to_string(i)] = described(g.sub<uint32_t>(), "One more count.");
    return {{"type", "object"},
            {"description", "Arguments of one made-up tool."},
            {"properties", std::move(props)},
            {"required", {"node", "steps"}}};
  }
};

}  // namespace dorvek::serial

namespace {

using dorvek::api::CallOutcome;

struct Service {
  std::vector<std::string> names;
  std::vector<dorvek::api::MethodMeta> rows;
  dorvek::api::ServiceMeta meta;
  dorvek::api::ToolRouter router;
};

// Every tool answers an empty text (the listing calls none): one coroutine serves them all, rather
// than one compiled per tool.
asio::awaitable<CallOutcome> answer_empty(const nlohmann::json&) { co_return dorvek::api::text_response(std::string()); }

// The comma fold runs left to right, so tools are registered in index order. Names and rows must
// both be filled to the last index before this is called.
template <int... I>
void add_all(Service& s, std::integer_sequence<int, I...>) {
  (s.router.add(dorvek::api::tool_spec<bench_mcp::Args<I>>(s.names[I], s.rows[I].short_desc), answer_empty), ...);
}

// Built once, on the first call, and shared by both benchmarks. They reach it through
// make_server() ahead of their loops, so building it is not timed.
const Service& service() {
  static const Service s = [] {
    Service s;
    for (int i = 0; i < bench_mcp::kTools; ++i) s.names.push_back("tool_" + std::to_string(i));
    int tier = 0, in_tier = 0;
    for (int i = 0; i < bench_mcp::kTools; ++i) {
      // Moves on before the row is made: at i = 34 the first tier is full, so tool_34 opens
      // "organise" as its first tool. The later tiers begin at 62 and 79.
      if (in_tier == bench_mcp::kTierSizes[tier]) tier++, in_tier = 0;
      ++in_tier;
      s.rows.push_back({.name = s.names[i], .method = s.names[i],
                        .short_desc = "Does one made-up thing to the patch and says what it did.",
                        .tier = bench_mcp::kTierNames[tier], .is_tool = true});
    }
    s.meta = {"Bench", s.rows, "bench/bench_mcp_list.cpp"};
    add_all(s, std::make_integer_sequence<int, bench_mcp::kTools>{});
    return s;
  }();
  return s;
}

// A peer that takes nothing: the listing sends no notification.
class NoPeer final : public dorvek::api::Peer {
 public:
  asio::awaitable<void> send(std::string) override { co_return; }
  bool closed() const override { return false; }
};

dorvek::api::McpApiServer make_server() {
  const Service& s = service();
  // "edit" is not in the list passed here; the size check in BM_ListTools confirms that its 34
  // tools are listed as well.
  auto tiers = dorvek::api::Tiers::create(s.meta, bench_mcp::kTierNames,
                                          std::vector<std::string>{"organise", "perform", "session"});
  return dorvek::api::McpApiServer({.implementation = {"bench", "0", ""}}, s.router, tiers, std::make_shared<NoPeer>());
}

void BM_ListTools(benchmark::State& state) {
  const dorvek::api::McpApiServer server = make_server();
  // Checked before timing, since a listing with a tier missing would only look faster. After the
  // error the loop below runs no rounds.
  if (server.list_tools().size() != bench_mcp::kTools) state.SkipWithError("not every tool is listed");
  for (auto _ : state) {
    auto tools = server.list_tools();
    benchmark::DoNotOptimize(tools.data());
  }
}
BENCHMARK(BM_ListTools)->Unit(benchmark::kMicrosecond);

void BM_ToolsListRequest(benchmark::State& state) {
  dorvek::api::McpApiServer server = make_server();
  asio::io_context ctx;
  const std::string request = R"({"jsonrpc":"2.0","id":12,"method":"tools/list","params":{}})";
  size_t bytes = 0;
  for (auto _ : state) {
    std::optional<std::string> reply;
    // The completion handler runs inside ctx.run() on this thread, so `reply` is still in scope
    // when it is filled.
    asio::co_spawn(ctx, server.handle(request), [&](std::exception_ptr, std::optional<std::string> r) { reply = std::move(r); });
    // run() leaves the context stopped once it is out of work. Without the restart, the second
    // round's run() would return at once and the request would never be handled.
    ctx.restart();
    ctx.run();
    bytes = reply ? reply->size() : 0;
    benchmark::DoNotOptimize(reply);
  }
  // The size from the last round only; 0 means that round had no reply.
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ToolsListRequest)->Unit(benchmark::kMicrosecond);

}  // namespace
