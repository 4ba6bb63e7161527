// The first half of a compile on generated patches: flattening, latency, resolution, voice taint
// and the island schedule. Each patch has four keyboards, each playing a chain of modules three
// subgrids deep (with a one-sample feedback loop every 25 modules), summed into the output.
// Aim: linear growth, 500 modules under 3 ms.

#include <string>

#include <benchmark/benchmark.h>

#include "vesk_contract/document.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/compile/schedule.hpp"
#include "vesk_engine/compile/taint.hpp"
#include "vesk_nodes/table.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_compile_front {

using namespace vesk;

struct Builder {
  const Registry& reg = nodes::shared_registry();
  Document doc = Document::create();
  size_t modules = 0;

  NodeId add(std::string_view kind, NodeId owner) {
    NodeRecord r;
    r.kind = std::string(kind);
    r.name = std::string(kind) + " " + std::to_string(doc.nodes.size());
    r.owner = owner;
    const ModuleSpec* spec = reg.get(kind);
    if (spec) {
      for (const PortSpec& p : spec->ports) r.ports.entries.push_back({doc.alloc_port_id(), std::string(p.name), p.dir});
      if (const VariadicSpec* tail = reg.variadic(kind))
        for (size_t i = 0; i < tail->min_count; ++i) r.ports.entries.push_back({doc.alloc_port_id(), tail->port_name(i), tail->dir});
      for (const ParamSpec& p : spec->params) r.params.push_back({ControlId{p.control}, std::string(p.name), p.default_value});
    }
    if (kind != "subgrid" && !kinds::is_boundary_terminal(kind)) ++modules;
    const NodeId id = doc.alloc_node_id();
    doc.insert_node_raw(id, std::move(r));
    return id;
  }
  PortId port(NodeId n, std::string_view name, PortDir dir) { return *doc.port_by_name_and_dir(n, name, dir); }
  void cable(PortId from, PortId to) { doc.edges.push_back({from, to}); }
  PortId shell_port(NodeId shell, PortDir dir) {
    const PortId p = doc.alloc_port_id();
    doc.add_port(shell, p, dir == PortDir::Input ? "in" : "out", dir);
    return p;
  }
  // A boundary block for a new port of `shell`; returns (its own port, the shell's port).
  std::pair<PortId, PortId> boundary(NodeId shell, bool entry) {
    const PortId ext = shell_port(shell, entry ? PortDir::Input : PortDir::Output);
    const NodeId b = add(entry ? "port_in" : "port_out", shell);
    doc.set_terminal_port(b, ext);
    return {doc.node(b)->ports.entries.front().id, ext};
  }
};

Document generate(size_t target) {
  Builder b;
  const NodeId out = b.add("audio_out", kRootId);
  const PortId root_out = b.shell_port(kRootId, PortDir::Output);
  b.doc.set_terminal_port(out, root_out);
  const NodeId mix = b.add("mixer", kRootId);
  b.cable(b.port(mix, "out", PortDir::Output), b.port(out, "in", PortDir::Input));
  const size_t per_set = target / 4;
  for (int set = 0; set < 4; ++set) {
    const NodeId kb = b.add("keyboard", kRootId);
    // Three nested subgrids, the pitch carried in through each level and the sound out again.
    NodeId shell = kRootId;
    PortId pitch = b.port(kb, "pitch", PortDir::Output);
    std::vector<std::pair<PortId, PortId>> exits;  // (inner port_out's own port, its shell port)
    for (int level = 0; level < 3; ++level) {
      shell = b.add("subgrid", shell);
      const auto [inner, ext] = b.boundary(shell, true);
      b.cable(pitch, ext);
      pitch = inner;
      exits.push_back(b.boundary(shell, false));
    }
    const NodeId osc = b.add("sine_osc", shell);
    b.cable(pitch, b.port(osc, "pitch", PortDir::Input));
    PortId sound = b.port(osc, "out", PortDir::Output);
    while (b.modules < static_cast<size_t>(set + 1) * per_set) {
      if (b.modules % 25 == 0) {
        const NodeId m = b.add("mixer", shell);
        const NodeId z = b.add("unit_delay", shell);
        b.cable(sound, b.port(m, "in 1", PortDir::Input));
        b.cable(b.port(m, "out", PortDir::Output), b.port(z, "in", PortDir::Input));
        b.cable(b.port(z, "out", PortDir::Output), b.port(m, "in 2", PortDir::Input));
        sound = b.port(m, "out", PortDir::Output);
        continue;
      }
      const NodeId f = b.add("svf", shell);
      b.cable(sound, b.port(f, "in", PortDir::Input));
      sound = b.port(f, "lp", PortDir::Output);
    }
    // Out through the three levels, innermost first.
    for (auto it = exits.rbegin(); it != exits.rend(); ++it) {
      b.cable(sound, it->first);
      sound = it->second;
    }
    const NodeId sum = b.add("voice_sum", kRootId);
    b.cable(sound, b.port(sum, "in", PortDir::Input));
    const PortId lane = b.doc.alloc_port_id();
    b.doc.add_port(mix, lane, "in " + std::to_string(3 + set), PortDir::Input);
    b.cable(b.port(sum, "out", PortDir::Output), lane);
  }
  return std::move(b.doc);
}

void BM_CompileFront(benchmark::State& state) {
  const Document doc = generate(static_cast<size_t>(state.range(0)));
  const Registry& reg = nodes::shared_registry();
  const compile::CompileOptions options;
  for (auto _ : state) {
    auto r = compile::resolve(doc, reg, options);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      break;
    }
    auto t = compile::run(reg, options, r->resolved, r->graph);
    auto s = compile::schedule(r->resolved, r->graph, reg);
    if (!t || !s) {
      state.SkipWithError("the generated patch was refused");
      break;
    }
    benchmark::DoNotOptimize(t->total_slots);
    benchmark::DoNotOptimize(s->order.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CompileFront)->Arg(100)->Arg(500)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace bench_compile_front
}  // namespace
