#pragma once
// A block of one kind for a body test: its node holds one port entry per declared port, its knobs
// are set by name and its ports' readings given. `Self` has the kind's description as `spec`.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "vesk_contract/node_record.hpp"
#include "vesk_editor/shell/live.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::editor::rigs {

template <class Self>
struct BlockRig {
  NodeRecord node;
  std::map<PortId, shell::PortLive> live;

  // The node of the kind, one port entry per port in order, port ids from 1.
  void make_node(const ModuleSpec& spec) {
    node.kind = std::string(spec.id);
    uint32_t next = 1;
    for (const PortSpec& p : spec.ports) node.ports.entries.push_back({PortId{next++, 0}, std::string(p.name), p.dir});
  }
  const KnobSpec* knob_spec(std::string_view name) const {
    for (const PortSpec& p : self().spec.ports)
      if (p.knob && p.name == name) return &*p.knob;
    return nullptr;
  }
  Self& set(std::string_view name, float value) {
    const KnobSpec* k = knob_spec(name);
    EXPECT_NE(k, nullptr) << self().spec.id << " has no knob " << name;
    if (k != nullptr) node.params.push_back({ControlId{k->control}, std::string(name), value});
    return self();
  }
  Self& reading(std::string_view port, shell::PortLive reading) {
    for (const PortEntry& e : node.ports.entries)
      if (e.name == port) live[e.id] = reading;
    return self();
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace vesk::editor::rigs
