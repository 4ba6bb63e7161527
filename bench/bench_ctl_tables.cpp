// Controller tables: OSC messages matched and fired through a table of 100 rows, and a MIDI
// port's CcTable built from 200 rows against a 300-block patch.

#include <benchmark/benchmark.h>

#include "../libs/vesk_midi/tests/patch_fixture.hpp"
#include "vesk_midi/osc_table.hpp"
#include "vesk_midi/resolve.hpp"

namespace {

using namespace vesk;
using namespace vesk::midi;

// Counts fires instead of acting on them. The total is read after the loop, which gives the
// dispatches a visible result.
struct CountingSink : OscSink {
  std::size_t n = 0;
  void fire(const OscFire&) override { ++n; }
};

// 10,000 messages over the 100 addresses of 100 knob rows.
void BM_OscDispatch(benchmark::State& state) {
  MidiMap map;
  // Addresses differ from row to row, but all rows drive the same knob of the same node.
  for (int i = 0; i < 100; ++i) map.osc.push_back(OscBinding::knob("/surface/" + std::to_string(i), "2:0", "level"));
  OscTable table = OscTable::build(map, testing::test_patch(), testing::test_registry());
  std::vector<dorvek::osc::Message> messages;
  // Values stay within 0 to 1: message 130 goes to "/surface/30" with 2/127.
  for (int i = 0; i < 10000; ++i)
    messages.push_back(dorvek::osc::Message{"/surface/" + std::to_string(i % 100), {float(i % 128) / 127.0f}});
  CountingSink sink;
  for (auto _ : state) {
    // The time passed to dispatch rises by one per message and starts again at 1 on each
    // iteration.
    std::uint64_t now = 1;
    for (const auto& m : messages) table.dispatch(m, sink, now++);
  }
  benchmark::DoNotOptimize(sink.n);
  state.SetItemsProcessed(state.iterations() * std::int64_t(messages.size()));
}
BENCHMARK(BM_OscDispatch)->Unit(benchmark::kMicrosecond);

// 200 rows (knobs, launches by name, randomizers) against 300 blocks.
void BM_CcTableBuild(benchmark::State& state) {
  Document doc = testing::test_patch();
  // Even ids become "S" blocks and odd ids "F" blocks, for example S10 and F11. The rows below
  // rely on this parity to name blocks that exist.
  for (std::uint32_t i = 10; i < 310; ++i)
    doc.insert_node_raw(NodeId{i, 0}, i % 2 ? testing::filter("F" + std::to_string(i), kRootId)
                                            : testing::seq("S" + std::to_string(i), kRootId, "A", {"B"}));
  MidiMap map;
  // Each group of four rows gives one launch, one randomizer and two knobs. Rows 4 and 5 both name
  // S14, while rows 6 and 7 both point at "17:0". Controller numbers repeat from row 128, which
  // shares 0 with row 0.
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t node = 10 + std::uint32_t(i) % 300;
    if (i % 4 == 0) {
      LaunchMapping l;
      l.cc = std::uint16_t(i % 128);
      l.node = "S" + std::to_string(node - node % 2);
      map.launch.push_back(l);
    } else if (i % 4 == 1) {
      map.randomize.push_back(
          RandomizeMapping{std::nullopt, std::nullopt, std::uint16_t(i % 128), "S" + std::to_string(node - node % 2),
                           std::string("gate"), false});
    } else {
      map.mapping.push_back(CcMapping{std::nullopt, std::nullopt, std::uint16_t(i % 128),
                                      std::to_string(node | 1) + ":0", "cutoff", 1.0f, false});
    }
  }
  const Registry& reg = testing::test_registry();
  for (auto _ : state) {
    CcTable t = CcTable::build(map, std::nullopt, doc, reg);
    benchmark::DoNotOptimize(t.targets.data());
    // A row that reports an error marks the benchmark as failed, so a table with unresolved rows
    // does not pass as a result.
    if (!t.errors.empty()) state.SkipWithError(t.errors[0].c_str());
  }
}
BENCHMARK(BM_CcTableBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
