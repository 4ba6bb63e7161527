// The Bindings panel's rows: 200 rows (OSC knob and macro rows, MIDI knob rows, launches by name,
// randomizers, one of them on a block the patch lacks) read against a 300-block patch, as the
// panel does once per change of the rows or the patch.

#include <benchmark/benchmark.h>

#include "../libs/vesk_midi/tests/patch_fixture.hpp"
#include "vesk_midi/overview.hpp"

namespace {

using namespace vesk;
using namespace vesk::midi;

void BM_BindingRows(benchmark::State& state) {
  Document doc = testing::test_patch();
  for (std::uint32_t i = 10; i < 310; ++i)
    doc.insert_node_raw(NodeId{i, 0}, i % 2 ? testing::filter("F" + std::to_string(i), NodeId{1, 0})
                                            : testing::seq("S" + std::to_string(i), kRootId, "A", {"B"}));
  doc.macros[0] = ParamRef{{11, 0}, ControlId{0}};
  MidiMap map;
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t node = 10 + std::uint32_t(i) % 300;
    const auto cc = std::uint16_t(i % 128);
    switch (i % 5) {
      case 0: map.osc.push_back(OscBinding::knob("/surface/" + std::to_string(i), std::to_string(node | 1) + ":0", "cutoff")); break;
      case 1: {
        OscBinding o;
        o.address = "/surface/" + std::to_string(i - 1);  // beside the knob row: two rows on one address
        o.macro = 0;
        map.osc.push_back(o);
        break;
      }
      case 2: {
        LaunchMapping l;
        l.cc = cc;
        l.node = "S" + std::to_string(node - node % 2);
        map.launch.push_back(l);
        break;
      }
      case 3:
        map.randomize.push_back(RandomizeMapping{std::nullopt, std::nullopt, cc, "S" + std::to_string(node - node % 2),
                                                 std::string("gate"), false});
        break;
      default:
        map.mapping.push_back(CcMapping{std::nullopt, std::nullopt, cc, std::to_string(node | 1) + ":0", "cutoff", 1.0f, false});
    }
  }
  map.mapping.push_back(CcMapping{std::nullopt, std::nullopt, 127, "999:0", "cutoff", 1.0f, false});
  const Registry& reg = testing::test_registry();
  for (auto _ : state) {
    auto r = rows(map, doc, reg);
    benchmark::DoNotOptimize(r.data());
    if (r.size() != 201) state.SkipWithError("a row went missing");
  }
}
BENCHMARK(BM_BindingRows)->Unit(benchmark::kMicrosecond);

}  // namespace
