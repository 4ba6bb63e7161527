#pragma once
// Builds patch documents for the compiler's tests: nodes of registered kinds with their declared
// ports (and the shortest tail), cables with depths, subgrid shells with boundary blocks, and root
// audio blocks bound to root ports.

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "vesk_contract/document.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::test {

struct Patch {
  const Registry& reg;
  Document doc = Document::create();

  explicit Patch(const Registry& r = nodes::shared_registry()) : reg(r) {}

  // A node of a registered kind (or, for any other id, a node with no ports).
  NodeId add(std::string_view kind, std::string name, NodeId owner = kRootId) {
    NodeRecord r;
    r.kind = std::string(kind);
    r.name = std::move(name);
    r.owner = owner;
    if (const ModuleSpec* spec = reg.get(kind)) {
      for (const PortSpec& p : spec->ports) r.ports.entries.push_back({doc.alloc_port_id(), std::string(p.name), p.dir});
      if (const VariadicSpec* tail = reg.variadic(kind))
        for (size_t i = 0; i < tail->min_count; ++i)
          r.ports.entries.push_back({doc.alloc_port_id(), tail->port_name(i), tail->dir});
      for (const ParamSpec& p : spec->params)
        r.params.push_back({ControlId{p.control}, std::string(p.name), p.default_value});
    }
    const NodeId id = doc.alloc_node_id();
    doc.insert_node(id, std::move(r));
    return id;
  }

  PortId port(NodeId n, std::string_view name, PortDir dir) const {
    const auto p = doc.port_by_name_and_dir(n, name, dir);
    EXPECT_TRUE(p.has_value()) << name;
    return p.value_or(PortId{});
  }
  PortId in(NodeId n, std::string_view name = "in") const { return port(n, name, PortDir::Input); }
  PortId out(NodeId n, std::string_view name = "out") const { return port(n, name, PortDir::Output); }

  Edge cable(PortId from, PortId to, float amount = 1.0f) {
    const Edge e{from, to};
    doc.add_edge_with_amount(e, amount);
    return e;
  }
  Edge wire(NodeId a, NodeId b, std::string_view out_name = "out", std::string_view in_name = "in",
            float amount = 1.0f) {
    return cable(out(a, out_name), in(b, in_name), amount);
  }

  // A new port on a node (a shell's exterior port, a root port).
  PortId add_port(NodeId n, std::string name, PortDir dir) {
    const PortId p = doc.alloc_port_id();
    doc.add_port(n, p, std::move(name), dir);
    return p;
  }

  // An "audio_out" (or "audio_in") at the root standing for a new root port.
  NodeId root_audio(std::string_view kind, std::string name) {
    const NodeId n = add(kind, name);
    const PortId p = add_port(kRootId, name, kind == "audio_out" ? PortDir::Output : PortDir::Input);
    doc.set_terminal_port(n, p);
    return n;
  }
  NodeId output(std::string name = "main") { return root_audio("audio_out", std::move(name)); }

  NodeId shell(std::string name, NodeId owner = kRootId) { return add("subgrid", std::move(name), owner); }

  // A boundary block inside `shell` for a new exterior port of it; returns (block, exterior port).
  std::pair<NodeId, PortId> boundary(std::string_view kind, NodeId shell, std::string name) {
    const bool entry = kind == "port_in" || kind == "audio_in";
    const PortId ext = add_port(shell, name, entry ? PortDir::Input : PortDir::Output);
    const NodeId b = add(kind, std::move(name), shell);
    doc.set_terminal_port(b, ext);
    return {b, ext};
  }

  void set_param(NodeId n, std::string_view name, float value) {
    for (ParamValue& p : doc.node_mut(n)->params)
      if (p.name == name) p.value = value;
  }
};

// Two keyboards, each summed by a voice_sum into one oscillator of the other's: A's sum `sa`
// feeds B's `ob2` and B's sum `sb` feeds A's `oa2`, so each set must run before the other.
struct CrossedSums {
  NodeId a, b, oa1, oa2, ob1, ob2, sa, sb;
};
inline CrossedSums crossed_sums(Patch& p) {
  CrossedSums x;
  x.a = p.add("keyboard", "A");
  x.b = p.add("keyboard", "B");
  x.oa1 = p.add("sine_osc", "oa1");
  x.oa2 = p.add("sine_osc", "oa2");
  x.ob1 = p.add("sine_osc", "ob1");
  x.ob2 = p.add("sine_osc", "ob2");
  x.sa = p.add("voice_sum", "sa");
  x.sb = p.add("voice_sum", "sb");
  for (NodeId o : {x.oa1, x.oa2}) p.wire(x.a, o, "pitch", "pitch");
  for (NodeId o : {x.ob1, x.ob2}) p.wire(x.b, o, "pitch", "pitch");
  p.wire(x.oa1, x.sa);
  p.wire(x.ob1, x.sb);
  p.wire(x.sa, x.ob2, "out", "fm");
  p.wire(x.sb, x.oa2, "out", "fm");
  p.wire(x.oa1, p.output());
  return x;
}

// Keyboard A plays `osc`, whose "fm" hears B's voice `ob`; `osc` feeds a mixer into the output.
struct TwoSets {
  NodeId a, b, osc, ob, mix, out;
};
inline TwoSets two_sets_into_one_voice(Patch& p) {
  TwoSets t;
  t.a = p.add("keyboard", "A");
  t.b = p.add("keyboard", "B");
  t.osc = p.add("sine_osc", "osc");
  t.ob = p.add("sine_osc", "ob");
  t.mix = p.add("mixer", "mix");
  t.out = p.output();
  p.wire(t.a, t.osc, "pitch", "pitch");
  p.wire(t.b, t.ob, "pitch", "pitch");
  p.wire(t.ob, t.osc, "out", "fm");
  p.wire(t.osc, t.mix, "out", "in 1");
  p.wire(t.mix, t.out);
  return t;
}

}  // namespace vesk::test
