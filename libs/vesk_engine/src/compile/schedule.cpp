/*
 * Runs the graph scheduler over the module successors and joins its components into one module
 * order. A refusal becomes a compile error that carries the names of the modules involved and a
 * message.
 */
#include "vesk_engine/compile/schedule.hpp"

namespace vesk::compile {

dorvek::Result<Schedule, CompileError> schedule(const Resolved& resolved, const Graph& graph,
                                                const Registry& registry) {
  const auto& nodes = resolved.flat.nodes;
  auto components = graph::schedule(graph.successors, resolved.cuts, registry, nodes);
  if (!components) {
    const graph::Refusal& refusal = components.error();
    std::vector<std::string> names;
    names.reserve(refusal.members.size());
    // Refusal members are positions in the flat node list, turned into names here.
    for (size_t m : refusal.members) names.push_back(nodes[m].record->name);
    std::string text = graph::message(refusal, nodes);
    if (refusal.kind == graph::Refusal::Kind::Cycle)
      return dorvek::unexpected(CompileError::Cycle{std::move(names), std::move(text)});
    return dorvek::unexpected(CompileError::CoarseInIsland{std::move(names), std::move(text)});
  }
  Schedule s;
  s.components = std::move(*components);
  // Each block delay is marked first; the loop below clears the mark for those inside an island,
  // so the components must be known by then.
  s.is_block_delay.assign(nodes.size(), 0);
  for (size_t m = 0; m < nodes.size(); ++m)
    if (resolved.cuts[m] == Cut::BlockDelay) s.is_block_delay[m] = 1;
  s.order.reserve(nodes.size());
  for (const graph::Component& c : s.components) {
    // Appending whole components keeps each one's modules next to each other in the order.
    s.order.insert(s.order.end(), c.order.begin(), c.order.end());
    if (c.kind == graph::Component::Kind::Island)
      for (size_t m : c.order) s.is_block_delay[m] = 0;
  }
  return s;
}

}  // namespace vesk::compile
