// Reading and writing a large patch document as JSON text: 500 blocks, 1,000 cables.

#include <benchmark/benchmark.h>

#include "dorvek_serial/json.hpp"
#include "vesk_contract/document.hpp"

using namespace vesk;
namespace serial = dorvek::serial;

namespace {

// Fills one fixed document field by field, then times turning it into JSON text and parsing that
// text back. Both benchmarks prepare their input before the timed loop, so only the conversion is
// measured, and the reader parses text that the writer itself produced.
Document big_document() {
  Document d = Document::create();
  std::vector<PortId> outs, ins;
  for (int i = 0; i < 500; ++i) {
    const NodeId id = d.node_ids.allocate();
    NodeRecord r;
    r.kind = "svf";
    r.name = "svf " + std::to_string(id.index);
    r.owner = kRootId;
    r.pos = {static_cast<float>(i % 20) * 1.5f, static_cast<float>(i / 20) * 0.75f};
    for (const char* name : {"in", "cutoff", "out", "lp"}) {
      const PortId p = d.port_ids.allocate();
      // The first letter picks the direction: "out" and "lp" are outputs, "in" and "cutoff"
      // inputs, so 500 blocks give 1,000 of each.
      const bool out = name[0] == 'o' || name[0] == 'l';
      r.ports.entries.push_back({p, name, out ? PortDir::Output : PortDir::Input});
      d.port_owners.register_port(p, id);
      (out ? outs : ins).push_back(p);
    }
    r.params = {{ControlId{0}, "cutoff", 1000.0f + static_cast<float>(i)}, {ControlId{1}, "res", 0.35f}};
    d.nodes.emplace(id, std::move(r));
  }
  for (size_t i = 0; i < 1000; ++i) {
    // 7 and 1,000 share no factor, so each input gets exactly one cable and no edge repeats; i = 0
    // reaches ins[3], the second block's cutoff.
    const Edge e{outs[i % outs.size()], ins[(i * 7 + 3) % ins.size()]};
    d.edges.push_back(e);
    if (i % 3 == 0) d.edge_amounts[e] = 0.5f;
  }
  return d;
}

void BM_WriteDocument(benchmark::State& s) {
  const Document d = big_document();
  for (auto _ : s) benchmark::DoNotOptimize(serial::to_json_text(d));
}

void BM_ReadDocument(benchmark::State& s) {
  const std::string text = serial::to_json_text(big_document());
  s.counters["bytes"] = static_cast<double>(text.size());
  for (auto _ : s) benchmark::DoNotOptimize(serial::from_json_text<Document>(text));
}

}  // namespace

BENCHMARK(BM_WriteDocument);
BENCHMARK(BM_ReadDocument);
