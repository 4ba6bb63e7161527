// Reading and writing the document's largest identifier tables as JSON text.

#include <benchmark/benchmark.h>

#include "dorvek_serial/json.hpp"
#include "vesk_contract/id.hpp"

using namespace vesk;
namespace serial = dorvek::serial;

namespace {

IdAllocator<NodeId> big_allocator() {
  IdAllocator<NodeId> a;
  for (int i = 0; i < 10000; ++i) a.allocate();
  // Releases indices 0, 7, 14 up to 9996, which is 1,429 of the 10,000, so the gaps are spread
  // over the allocator's whole range.
  for (uint32_t i = 0; i < 10000; i += 7) a.release(NodeId(i, 0));
  return a;
}

PortTable big_table() {
  PortTable t;
  // Second id fields cycle through 0, 1, 2 and directions alternate: i = 5 gives PortId(5, 2),
  // "port_5", Output.
  for (uint32_t i = 0; i < 1000; ++i)
    t.entries.push_back({PortId(i, i % 3), "port_" + std::to_string(i), i % 2 ? PortDir::Output : PortDir::Input});
  return t;
}

void BM_WriteAllocator(benchmark::State& s) {
  const auto a = big_allocator();
  for (auto _ : s) benchmark::DoNotOptimize(serial::to_json_text(a));
}
void BM_ReadAllocator(benchmark::State& s) {
  // The text is made once before the loop, so only the parsing is timed; a change to the writer
  // still changes this input.
  const auto text = serial::to_json_text(big_allocator());
  for (auto _ : s) benchmark::DoNotOptimize(serial::from_json_text<IdAllocator<NodeId>>(text));
}
void BM_WritePortTable(benchmark::State& s) {
  const auto t = big_table();
  for (auto _ : s) benchmark::DoNotOptimize(serial::to_json_text(t));
}
void BM_ReadPortTable(benchmark::State& s) {
  const auto text = serial::to_json_text(big_table());
  for (auto _ : s) benchmark::DoNotOptimize(serial::from_json_text<PortTable>(text));
}

}  // namespace

BENCHMARK(BM_WriteAllocator);
BENCHMARK(BM_ReadAllocator);
BENCHMARK(BM_WritePortTable);
BENCHMARK(BM_ReadPortTable);
