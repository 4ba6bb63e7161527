// A whole compile, document to runnable plan: resolution, the voice stage, slot layout, the island
// schedule, emission and plan assembly (module objects for every voice included). The patch has
// `n` modules: a keyboard of 8 voices playing a chain of 24 oscillators summed into a mixer, one
// feedback loop through a unit delay, and a chain of shared oscillators for the rest.
// Aim: 500 modules under 10 ms, so a recompile fits one 33 ms interface frame with room.

#include <string>

#include <benchmark/benchmark.h>

#include "vesk_contract/document.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

struct Builder {
  const Registry& reg = nodes::shared_registry();
  Document doc = Document::create();
  size_t modules = 0;

  NodeId add(std::string_view kind) {
    NodeRecord r;
    r.kind = std::string(kind);
    r.name = std::string(kind) + " " + std::to_string(doc.nodes.size());
    r.owner = kRootId;
    const ModuleSpec* spec = reg.get(kind);
    for (const PortSpec& p : spec->ports) r.ports.entries.push_back({doc.alloc_port_id(), std::string(p.name), p.dir});
    if (const VariadicSpec* tail = reg.variadic(kind))
      for (size_t i = 0; i < tail->min_count; ++i) r.ports.entries.push_back({doc.alloc_port_id(), tail->port_name(i), tail->dir});
    for (const ParamSpec& p : spec->params) r.params.push_back({ControlId{p.control}, std::string(p.name), p.default_value});
    ++modules;
    const NodeId id = doc.alloc_node_id();
    doc.insert_node_raw(id, std::move(r));
    return id;
  }
  PortId port(NodeId n, std::string_view name, PortDir dir) { return *doc.port_by_name_and_dir(n, name, dir); }
  void cable(NodeId from, std::string_view out, NodeId to, std::string_view in) {
    doc.edges.push_back({port(from, out, PortDir::Output), port(to, in, PortDir::Input)});
  }
};

Document generate(size_t target) {
  Builder b;
  const NodeId out = b.add("audio_out");
  const PortId root_out = b.doc.alloc_port_id();
  b.doc.add_port(kRootId, root_out, "main", PortDir::Output);
  b.doc.set_terminal_port(out, root_out);
  const NodeId mix = b.add("mixer");
  b.cable(mix, "out", out, "in");

  // The voices.
  const NodeId kb = b.add("keyboard");
  for (ParamValue& p : b.doc.node_mut(kb)->params)
    if (p.name == "voices") p.value = 8;
  const NodeId sum = b.add("voice_sum");
  NodeId prev = kb;
  for (int i = 0; i < 24; ++i) {
    const NodeId osc = b.add("sine_osc");
    b.cable(kb, "pitch", osc, "pitch");
    if (prev != kb) b.cable(prev, "out", osc, "fm");
    prev = osc;
  }
  b.cable(prev, "out", sum, "in");
  b.cable(sum, "out", mix, "in 1");

  // One island.
  const NodeId fb = b.add("sine_osc");
  const NodeId ud = b.add("unit_delay");
  b.cable(fb, "out", ud, "in");
  b.cable(ud, "out", fb, "fm");
  b.cable(fb, "out", mix, "in 1");

  // The rest: a chain of shared oscillators.
  prev = fb;
  while (b.modules < target) {
    const NodeId osc = b.add("sine_osc");
    b.cable(prev, "out", osc, "fm");
    prev = osc;
  }
  b.cable(prev, "out", mix, "in 1");
  return std::move(b.doc);
}

void BM_Compile(benchmark::State& state) {
  const Document doc = generate(static_cast<size_t>(state.range(0)));
  const Registry& reg = nodes::shared_registry();
  for (auto _ : state) {
    auto plan = compile::compile(doc, reg, {});
    if (!plan) state.SkipWithError(plan.error().text().c_str());
    benchmark::DoNotOptimize(plan);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Compile)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
