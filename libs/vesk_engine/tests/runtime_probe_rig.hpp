#pragma once
// Test support for probes: a hand-built plan with two shared slots and one per-voice slot, the
// ports that name them, and the registry bound to it, so a block's probe pass runs on samples the
// test writes straight into the slots.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "runtime_plan_builder.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/probe.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"

namespace vesk::test {

struct ProbeRig {
  static constexpr PortId kA{1, 0}, kB{2, 0}, kVoiced{3, 0}, kGone{9, 0};

  PlanBuilder builder;
  uint32_t a = builder.shared();
  uint32_t b = builder.shared();
  uint32_t voiced = builder.voice();
  Plan plan;
  ProbeMap map;
  ProbeRegistry registry;

  explicit ProbeRig(uint32_t voices = 4) {
    plan = builder.build({}, voices);
    map.set_sizes = builder.arena().set_slots;
    map.shared_slots = builder.arena().shared;
    map.port_slots = std::make_shared<const std::map<PortId, uint32_t>>(
        std::map<PortId, uint32_t>{{kA, a}, {kB, b}, {kVoiced, voiced}});
    map.voice_sets = {{kVoiced, 0}};
  }

  // The registry binds the plan, as a compile does.
  void bind() {
    auto bound = registry.bind_plan(map);
    ASSERT_TRUE(bound.has_value()) << bound.error().message();
    plan.inlet = std::move(bound->inlet);
    plan.probes = std::move(bound->bindings);
  }

  // The absolute slot of `ref` for voice `v` (a shared reference is its own slot).
  uint32_t slot_of(uint32_t ref, uint32_t v = 0) const { return slot_ref::resolve(ref, plan.voice_bases.empty() ? 0 : plan.voice_bases[v]); }

  // Writes `left` (and `right`, else `left`) into the first frames of a slot.
  void write(uint32_t slot, const std::vector<float>& left, const std::vector<float>& right = {}) {
    const PoolView view = plan.view(left.size());
    std::copy(left.begin(), left.end(), view.left(slot));
    const auto& r = right.empty() ? left : right;
    std::copy(r.begin(), r.end(), view.right(slot));
  }

  void pass(size_t frames) { run_probes(plan, plan.view(frames)); }
};

}  // namespace vesk::test
