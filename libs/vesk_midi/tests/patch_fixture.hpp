#pragma once
// The small patch the controller tests share, over a registry of three test kinds:
//   1:0 subgrid "Bass" holding 2:0 "Ladder" (filter), 3:0 "Seq" and 5:0 "Arp" (sequencers whose
//   banks both hold "B"), 4:0 "Lead" (a sequencer at the top, bank "A" only), 6:0 a filter named
//   "3:0" (another node's id), 7:0 a filter without a kind the registry knows, and the scene
//   "verse" (Lead on, Ladder off on 2 bars, and a launch of a deleted node 9:0).
// Filter controls: 0 cutoff (20..20000 Hz), 1 steps (stepped 0..3), 2 drop (stepped −3..0), 3 mode
// (a structural setting), 4 level (a plain param 0..10), 5 spare (neither: 0..1).

#include <array>
#include <string_view>

#include "vesk_contract/document.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::midi::testing {

inline constexpr std::array<PortSpec, 5> kFilterPorts = {{
    {.knob = KnobSpec{.name = "cutoff", .min = 20, .max = 20000, .control = 0}, .name = "cutoff"},
    {.knob = KnobSpec{.taper = Taper::Stepped, .name = "steps", .min = 0, .max = 3, .control = 1}, .name = "steps"},
    {.knob = KnobSpec{.taper = Taper::Stepped, .name = "drop", .min = -3, .max = 0, .control = 2}, .name = "drop"},
    {.knob = KnobSpec{.taper = Taper::Stepped, .name = "mode", .max = 3, .control = 3,
                      .modulation = Modulation::Structural},
     .name = "mode"},
    {.name = "out", .dir = PortDir::Output},
}};
inline constexpr std::array<ParamSpec, 1> kFilterParams = {{{.name = "level", .min = 0, .max = 10, .control = 4}}};
inline constexpr ModuleSpec kFilter{.id = "filter", .ports = kFilterPorts, .params = kFilterParams};

inline constexpr std::array<float, 4> kSteps = {0, 0, 0, 0};
inline constexpr std::array<ArraySpec, 2> kSeqArrays = {{
    {.name = "pitch", .default_values = kSteps, .min_len = 1, .max_len = 16, .control = 10},
    {.name = "gate", .default_values = kSteps, .min_len = 1, .max_len = 16, .control = 11},
}};
inline constexpr ModuleSpec kSeq{.id = "seq"};
inline constexpr ModuleSpec kSubgrid{.id = "subgrid"};

inline const Registry& test_registry() {
  static const Registry r = [] {
    Registry reg;
    reg.register_with_arrays(kFilter);
    reg.register_with_arrays(kSeq, kSeqArrays);
    reg.register_with_arrays(kSubgrid);
    return reg;
  }();
  return r;
}

inline NodeRecord record(std::string kind, std::string name, std::optional<NodeId> owner) {
  NodeRecord r;
  r.kind = std::move(kind);
  r.name = std::move(name);
  r.owner = owner;
  return r;
}

inline NodeRecord filter(std::string name, std::optional<NodeId> owner) {
  NodeRecord r = record("filter", std::move(name), owner);
  r.params = {{ControlId{0}, "cutoff", 1000}, {ControlId{1}, "steps", 0}, {ControlId{2}, "drop", 0},
              {ControlId{3}, "mode", 0},      {ControlId{4}, "level", 1}, {ControlId{5}, "spare", 0}};
  return r;
}

inline NodeRecord seq(std::string name, std::optional<NodeId> owner, std::string live,
                      std::vector<std::string> stored) {
  NodeRecord r = record("seq", std::move(name), owner);
  r.pattern_name = std::move(live);
  uint32_t slot = 1;
  for (auto& s : stored) r.patterns.push_back(PatternSlot{slot++, std::move(s), {}, {}, {}});
  return r;
}

inline Document test_patch() {
  Document d = Document::create();
  const NodeId bass{1, 0};
  d.insert_node_raw(bass, record("subgrid", "Bass", kRootId));
  d.insert_node_raw({2, 0}, filter("Ladder", bass));
  d.insert_node_raw({3, 0}, seq("Seq", bass, "A", {"B"}));
  d.insert_node_raw({4, 0}, seq("Lead", kRootId, "A", {}));
  d.insert_node_raw({5, 0}, seq("Arp", bass, "B", {"C"}));
  d.insert_node_raw({6, 0}, filter("3:0", kRootId));
  d.insert_node_raw({7, 0}, record("gone", "Odd", kRootId));
  Launch on{LaunchTarget::of_node({4, 0}), LaunchState::on(), LaunchQuantize::bars(1), true};
  Launch off{LaunchTarget::of_node({2, 0}), LaunchState::off(), LaunchQuantize::bars(2), false};
  Launch dead{LaunchTarget::of_node({9, 0}), LaunchState::on(), LaunchQuantize::bars(1), false};
  d.scenes.push_back(Scene{"verse", {on, off, dead}});
  d.scenes.push_back(Scene{"ghost", {dead}});
  return d;
}

}  // namespace vesk::midi::testing
