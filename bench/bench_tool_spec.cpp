// Tool declarations: the router declares every tool again for each new client connection. The
// first build on a thread generates each argument record's input schema; every later build on that
// thread only looks it up and shares it. Ninety made-up argument records stand in for a service
// (a few fields each, some of them a shared filed record, a list, an optional value, an opaque
// object). Compare BM_LaterBuild with BM_FirstBuild: the aim is under 5 % of it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dorvek_api/meta/tool_spec.hpp"

namespace bench_tools {

constexpr int kTools = 90;

template <int N>
struct Part {};
template <int N>
struct Args {};

}  // namespace bench_tools

namespace dorvek::serial {

template <int N>
struct Schema<bench_tools::Part<N>> {
  static std::string name() { return "Part" + std::to_string(N); }
  static std::string id() { return "bench_tools::Part" + std::to_string(N); }
  static constexpr bool is_inline = false;
  static nlohmann::json build(SchemaGen& g) {
    return {{"type", "object"},
            {"description", "A part that several argument records share."},
            {"properties",
             {{"label", described(g.sub<std::string>(), "The label.")},
              {"level", described(g.sub<std::optional<float>>(), "The level.")},
              {"steps", described(g.sub<std::vector<uint16_t>>(), "The steps.")}}},
            {"required", {"label", "steps"}}};
  }
};

template <int N>
struct Schema<bench_tools::Args<N>> {
  static std::string name() { return "ToyArgs" + std::to_string(N) + "Params"; }
  static std::string id() { return "bench_tools::" + name(); }
  static constexpr bool is_inline = false;
  static nlohmann::json build(SchemaGen& g) {
    nlohmann::json props = {
        {"node", described(g.sub<std::string>(), "The block, as index:generation.")},
        {"value", described(g.sub<std::optional<double>>(), "The value to set.")},
        {"parts", described(g.sub<std::vector<bench_tools::Part<N % 7>>>(), "The parts.")},
        {"gesture", described(g.sub<std::optional<OpaqueObject>>(), "A gesture in its own form.")},
    };
    for (int i = 0; i < N % 5; ++i)
      props["extra_" + std::to_string(i)] = described(g.sub<uint32_t>(), "One more count.");
    return {{"type", "object"},
            {"description", "Arguments of one made-up tool."},
            {"properties", std::move(props)},
            {"required", {"node", "parts"}}};
  }
};

}  // namespace dorvek::serial

namespace {

const std::vector<std::string>& names() {
  static const std::vector<std::string> n = [] {
    std::vector<std::string> v;
    for (int i = 0; i < bench_tools::kTools; ++i) v.push_back("tool_" + std::to_string(i));
    return v;
  }();
  return n;
}

template <int... I>
std::vector<dorvek::api::Tool> build_all(std::integer_sequence<int, I...>) {
  std::vector<dorvek::api::Tool> tools;
  tools.reserve(sizeof...(I));
  (tools.push_back(dorvek::api::tool_spec<bench_tools::Args<I>>(names()[I], "Does one made-up thing.")),
   ...);
  return tools;
}

std::vector<dorvek::api::Tool> build_all() {
  return build_all(std::make_integer_sequence<int, bench_tools::kTools>{});
}

// The first build, on a fresh thread each time (its memo empty); only the build is timed.
void BM_FirstBuild(benchmark::State& state) {
  for (auto _ : state) {
    double seconds = 0;
    std::thread([&] {
      const auto t0 = std::chrono::steady_clock::now();
      auto tools = build_all();
      benchmark::DoNotOptimize(tools.data());
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }).join();
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_FirstBuild)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Any later build on a thread that built them before.
void BM_LaterBuild(benchmark::State& state) {
  benchmark::DoNotOptimize(build_all().data());
  for (auto _ : state) {
    auto tools = build_all();
    benchmark::DoNotOptimize(tools.data());
  }
}
BENCHMARK(BM_LaterBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
