#pragma once
// The generated patch the compile benchmarks share: a keyboard with 8 voices playing an oscillator
// through a chain of filters whose cutoffs two global LFOs modulate, one one-sample feedback loop
// in the chain, every voice summed into an echo and the output; `modules` modules in all.

#include <string>
#include <string_view>

#include "dorvek_serial/fatal.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::bench {

struct Builder {
  const Registry& reg = nodes::shared_registry();
  Document doc = Document::create();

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
    const NodeId id = doc.alloc_node_id();
    doc.insert_node_raw(id, std::move(r));
    return id;
  }
  // The root's "main" output block.
  NodeId output() {
    const NodeId out = add("audio_out");
    const PortId root_out = doc.alloc_port_id();
    doc.add_port(kRootId, root_out, "main", PortDir::Output);
    doc.set_terminal_port(out, root_out);
    return out;
  }
  NodeId keyboard(float voices) {
    const NodeId kb = add("keyboard");
    for (ParamValue& p : doc.node_mut(kb)->params)
      if (p.name == "voices") p.value = voices;
    return kb;
  }
  // A port the module's kind does not have stops the benchmark with its name.
  PortId port(NodeId n, std::string_view name, PortDir dir) {
    const auto found = doc.port_by_name_and_dir(n, name, dir);
    if (!found)
      dorvek::fatal("bench patch: " + doc.node(n)->kind + " has no " + (dir == PortDir::Input ? "input" : "output") +
                    " named \"" + std::string(name) + "\"");
    return *found;
  }
  void cable(NodeId from, std::string_view out, NodeId to, std::string_view in, float amount = 1.0f) {
    doc.add_edge_with_amount({port(from, out, PortDir::Output), port(to, in, PortDir::Input)}, amount);
  }
};

inline Document generate(size_t modules) {
  Builder b;
  const NodeId out = b.output();
  const NodeId kb = b.keyboard(8);
  const NodeId lfo_a = b.add("lfo"), lfo_b = b.add("lfo");
  const NodeId osc = b.add("sine_osc");
  b.cable(kb, "pitch", osc, "pitch");
  NodeId sound = osc;
  std::string_view sound_port = "out";
  for (size_t n = 6; n < modules; ++n) {
    if (n == modules / 2) {  // the island: a mixer fed back through a unit delay
      const NodeId mix = b.add("mixer"), z = b.add("unit_delay");
      b.cable(sound, sound_port, mix, "in 1");
      b.cable(mix, "out", z, "in");
      b.cable(z, "out", mix, "in 2", 0.5f);
      sound = mix;
      sound_port = "out";
      ++n;
      continue;
    }
    const NodeId f = b.add("svf");
    b.cable(sound, sound_port, f, "in");
    b.cable(n % 2 ? lfo_a : lfo_b, "out", f, "cutoff", 0.25f);
    b.cable(kb, "pitch", f, "key");
    sound = f;
    sound_port = "lp";
  }
  const NodeId echo = b.add("delay");
  b.cable(sound, sound_port, echo, "in");
  b.cable(echo, "out", out, "in");
  return std::move(b.doc);
}

}  // namespace vesk::bench
