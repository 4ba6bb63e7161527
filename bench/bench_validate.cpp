// Validation of generated patches: a keyboard per 63 modules, each voice built inside its own subgrid
// (thirty oscillators into filters, an envelope and a vca, behind port_in blocks for pitch and
// gate), the voices summed by a chain of mixers into the output, and a chain of effects with a feedback loop on a unit delay.
// Aim: 500 modules under 5 ms.

#include <string>

#include <benchmark/benchmark.h>

#include "vesk_contract/document.hpp"
#include "vesk_engine/graph/validate.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

class Gen {
 public:
  const Registry& reg = nodes::shared_registry();
  Document doc = Document::create();
  size_t count = 0;

  NodeId node(std::string_view kind, NodeId owner) {
    NodeRecord r;
    r.kind = std::string(kind);
    r.name = std::string(kind) + " " + std::to_string(doc.nodes.size());
    r.owner = owner;
    if (const ModuleSpec* spec = reg.get(kind)) {
      for (const PortSpec& p : spec->ports) r.ports.entries.push_back({doc.alloc_port_id(), std::string(p.name), p.dir});
      if (const VariadicSpec* tail = reg.variadic(kind))
        for (size_t i = 0; i < tail->min_count; ++i) {
          r.ports.entries.push_back({doc.alloc_port_id(), tail->port_name(i), tail->dir});
          if (tail->lane_knob_template && tail->control_base)
            r.params.push_back({ControlId{*tail->control_id(i)}, tail->port_name(i), 1.0f});
        }
      r.params.insert(r.params.begin(), spec->params.size(), {});
      for (size_t i = 0; i < spec->params.size(); ++i)
        r.params[i] = {ControlId{spec->params[i].control}, std::string(spec->params[i].name), spec->params[i].default_value};
    }
    ++count;
    const NodeId id = doc.alloc_node_id();
    doc.insert_node_raw(id, std::move(r));
    return id;
  }
  PortId in(NodeId n, std::string_view name = "in") { return *doc.port_by_name_and_dir(n, name, PortDir::Input); }
  PortId out(NodeId n, std::string_view name = "out") { return *doc.port_by_name_and_dir(n, name, PortDir::Output); }
  void wire(PortId from, PortId to) { doc.add_edge(Edge{from, to}); }
  // A boundary block of `shell` for a new exterior port; returns (exterior port, block).
  std::pair<PortId, NodeId> boundary(NodeId shell, std::string_view kind, std::string name) {
    const PortId ext = doc.alloc_port_id();
    doc.add_port(shell, ext, std::move(name), kind == "port_in" ? PortDir::Input : PortDir::Output);
    const NodeId b = node(kind, shell);
    doc.set_terminal_port(b, ext);
    return {ext, b};
  }
};

Document patch(size_t target) {
  Gen g;
  const NodeId main = g.node("audio_out", kRootId);
  const PortId root = g.doc.alloc_port_id();
  g.doc.add_port(kRootId, root, "main", PortDir::Output);
  g.doc.set_terminal_port(main, root);
  PortId bus = g.doc.alloc_port_id();  // the voices so far; a port of no node until the first voice
  const NodeId echo = g.node("mixer", kRootId);
  const NodeId z = g.node("unit_delay", kRootId);
  g.wire(g.out(echo), g.in(z));
  g.wire(g.out(z), g.in(echo, "in 2"));
  g.wire(g.out(echo), g.in(main));
  for (int k = 0; g.count < target; ++k) {
    const NodeId kb = g.node("keyboard", kRootId);
    const NodeId shell = g.node("subgrid", kRootId);
    const auto [pitch_ext, pitch] = g.boundary(shell, "port_in", "pitch");
    const auto [gate_ext, gate] = g.boundary(shell, "port_in", "gate");
    const auto [sound_ext, sound] = g.boundary(shell, "port_out", "out");
    g.wire(g.out(kb, "pitch"), pitch_ext);
    g.wire(g.out(kb, "gate"), gate_ext);
    const NodeId env = g.node("adsr_env", shell);
    const NodeId vca = g.node("vca", shell);
    g.wire(g.out(gate), g.in(env, "gate"));
    g.wire(g.out(env), g.in(vca, "cv"));
    PortId signal = g.out(vca);
    for (int i = 0; i < 60 && g.count < target; i += 2) {
      const NodeId osc = g.node("saw_osc", shell);
      const NodeId f = g.node("svf", shell);
      g.wire(g.out(pitch), g.in(osc, "pitch"));
      g.wire(g.out(osc), g.in(f));
      g.wire(g.out(f, "lp"), g.in(vca));
    }
    g.wire(signal, g.in(sound));
    const NodeId sum = g.node("mixer", kRootId);
    g.wire(sound_ext, g.in(sum, "in 1"));
    if (k > 0) g.wire(bus, g.in(sum, "in 2"));
    bus = g.out(sum);
  }
  g.wire(bus, g.in(echo, "in 1"));
  return std::move(g.doc);
}

void BM_Validate(benchmark::State& state) {
  const Document doc = patch(static_cast<size_t>(state.range(0)));
  const Registry& reg = nodes::shared_registry();
  size_t findings = 0;
  for (auto _ : state) {
    const auto found = graph::validate::validate(doc, reg);
    findings = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["findings"] = static_cast<double>(findings);  // 0 below 32 keyboards: the patch is sound
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Validate)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
