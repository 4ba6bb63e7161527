// Requests as values. BM_EncodeOsc writes the request of `osc` with all 17 arguments given, as a
// journal listing or a transaction's provenance does (aim: under 10 us). BM_DirectCall calls a
// service's `connect` with its argument record; BM_Dispatch makes the same call from a request
// through dispatch, so the difference is what dispatch adds (aim: under 200 ns). The service
// answers at once.

#include <benchmark/benchmark.h>

#include "fake_service.hpp"

namespace {

using vesk::api::Dispatch;
using vesk::api::Params;
using vesk::api::ToolId;
using vesk::api::VeskRequest;
using vesk_api_fake::FakeService;

Params<ToolId::connect> connect_args() {
  return Params<ToolId::connect>{.from_node = "3:0", .from_port = "out", .to_node = "4:0", .to_port = "in"};
}

void BM_EncodeOsc(benchmark::State& state) {
  const VeskRequest osc = vesk_api_fake::full_request(ToolId::osc);
  for (auto _ : state) {
    auto value = osc.serialize();
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_EncodeOsc);

void BM_DirectCall(benchmark::State& state) {
  FakeService service;
  bool answered = false;
  for (auto _ : state) {
    service.calls.clear();
    service.connect(connect_args(), [&answered](auto r) { answered = r.has_value(); });
    benchmark::DoNotOptimize(answered);
  }
}
BENCHMARK(BM_DirectCall);

void BM_Dispatch(benchmark::State& state) {
  FakeService service;
  bool answered = false;
  for (auto _ : state) {
    service.calls.clear();
    Dispatch d(VeskRequest(connect_args()), service);
    d.start([&answered](auto r) { answered = r.has_value(); });
    benchmark::DoNotOptimize(answered);
  }
}
BENCHMARK(BM_Dispatch);

}  // namespace
