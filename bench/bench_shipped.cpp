// The compiled-in presets (aim: the catalog's first use in a process, which lists and sorts the
// shipped documents and reads each one's metadata, under 20 ms).

#include <benchmark/benchmark.h>

#include "vesk_shipped/presets.hpp"
#include "vesk_shipped/shipped.hpp"

using namespace vesk;

namespace {

// The first use: the shelves are sorted and the rows read once per process, so this runs once.
void BM_CatalogFirstUse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(presets::catalog());
}
BENCHMARK(BM_CatalogFirstUse)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every later listing: a copy of the rows read at first use.
void BM_Catalog(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(presets::catalog());
}
BENCHMARK(BM_Catalog)->Unit(benchmark::kMicrosecond);

// Reading one shipped preset whole.
void BM_ReadShippedPreset(benchmark::State& state) {
  const auto rows = presets::catalog();
  for (auto _ : state) benchmark::DoNotOptimize(rows[0].read());
}
BENCHMARK(BM_ReadShippedPreset)->Unit(benchmark::kMicrosecond);

}  // namespace
