#pragma once
// The compile's module order: the feedback-island schedule of the resolved graph, or the loop
// that cannot run as a compile refusal (`Cycle`, `CoarseInIsland`). Control thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_engine/compile/error.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/graph/island.hpp"

namespace vesk::compile {

struct Schedule {
  std::vector<graph::Component> components;  // in run order
  std::vector<size_t> order;                 // every member, component after component
  // Per module: its cut is block and it is no island member, so it hands its input over one
  // block late.
  std::vector<uint8_t> is_block_delay;
};

dorvek::Result<Schedule, CompileError> schedule(const Resolved& resolved, const Graph& graph,
                                                const Registry& registry);

}  // namespace vesk::compile
