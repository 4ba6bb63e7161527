// Reading tool arguments and describing them. BM_ReadOsc reads the `osc` record with all 17 keys
// given (aim: under 5 µs); BM_ReadSetArray a `set_array` of 4096 values (aim: under 100 µs); both
// from the parsed arguments object, as a call adapter does. BM_AllArgumentSchemas generates the
// schema documents of all 90 argument records once (aim: under 20 ms).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "dorvek_serial/json_value.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/params.hpp"

namespace {

using nlohmann::json;
using vesk::api::Params;
using vesk::api::ToolId;

void BM_ReadOsc(benchmark::State& state) {
  const json args = {{"action", "bind"},   {"address", "/fader/1"}, {"node", "3:0"},
                     {"control", "cutoff"}, {"slot", 2},            {"transport", "play"},
                     {"launch", "4:0"},    {"randomize", "5:0"},    {"array", "steps"},
                     {"full_range", true}, {"take", false},          {"state", "toggle"},
                     {"pattern", "b"},     {"from_top", true},       {"quantize", "2 bars"},
                     {"range", {0.0, 1.0}}, {"invert", false}};
  for (auto _ : state) {
    auto r = dorvek::serial::from_json_value<Params<ToolId::osc>>(args);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadOsc);

void BM_ReadSetArray(benchmark::State& state) {
  json values = json::array();
  for (int i = 0; i < 4096; ++i) values.push_back(i % 7 == 0 ? json(i) : json(i * 0.001));
  const json args = {{"node", "3:0"}, {"array", "steps"}, {"values", values}};
  for (auto _ : state) {
    auto r = dorvek::serial::from_json_value<Params<ToolId::set_array>>(args);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadSetArray)->Unit(benchmark::kMicrosecond);

void BM_AllArgumentSchemas(benchmark::State& state) {
  for (auto _ : state) {
    size_t bytes = 0;
    for (size_t i = 0; i < vesk::api::kToolCount; ++i) {
      const json s = vesk::api::row(ToolId(i)).args_schema();
      bytes += s.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_AllArgumentSchemas)->Unit(benchmark::kMillisecond);

}  // namespace
