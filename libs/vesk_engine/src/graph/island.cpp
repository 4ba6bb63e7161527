/*
 * Puts the flattened modules into running order and decides which feedback loops must run one
 * sample at a time. schedule groups modules that feed each other with components_of, orders the
 * groups with condensation_order, and tries each group as a single module, then as a loop broken
 * per block, and last as an island run per sample. A loop that fits none of these comes back as a
 * Refusal holding flat indices, so message needs the same node list that schedule was given.
 * budget_warning and document_data_ports stand apart from the scheduling.
 */
#include "vesk_engine/graph/island.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"

namespace vesk::graph {

namespace {

constexpr size_t kUnset = std::numeric_limits<size_t>::max();

// Kahn's algorithm over the members of one component: incoming counts from the edges between
// members that `counts(from)` admits, ready members taken last in first out. `local` maps a
// flat index to its position in `members` (kUnset outside). Returns the members it could order.
template <class Admits>
std::vector<size_t> kahn_within(const std::vector<size_t>& members, const std::vector<size_t>& local,
                                const Successors& successors, Admits admits) {
  // A result shorter than `members` means a cycle is left over the admitted edges. The same
  // `admits` test guards the counting and the release below; if they differed, a count would not
  // come back to zero or the assertion would fire.
  std::vector<size_t> pending(members.size(), 0);
  for (size_t f : members) {
    if (!admits(f)) continue;
    for (size_t r : successors[f])
      if (local[r] != kUnset) ++pending[local[r]];
  }
  std::vector<size_t> ready;
  for (size_t k = 0; k < members.size(); ++k)
    if (pending[k] == 0) ready.push_back(members[k]);
  std::vector<size_t> order;
  order.reserve(members.size());
  while (!ready.empty()) {
    const size_t f = ready.back();
    ready.pop_back();
    order.push_back(f);
    if (!admits(f)) continue;
    for (size_t r : successors[f]) {
      const size_t k = local[r];
      if (k == kUnset) continue;
      DORVEK_ASSERT(pending[k] > 0, "an edge inside the component");
      if (--pending[k] == 0) ready.push_back(r);
    }
  }
  return order;
}

bool feeds_itself(const Successors& successors, size_t m) {
  return std::find(successors[m].begin(), successors[m].end(), m) != successors[m].end();
}

}  // namespace

// Tarjan's algorithm with its own call stack, so a long chain of modules cannot exhaust the
// program's. Each component is identified by its smallest member: a loop 2, 5, 3 gets id 2 for all
// three, and condensation_order relies on an id being its own component.
std::vector<size_t> components_of(const Successors& successors, size_t count) {
  std::vector<size_t> index(count, kUnset), low(count, 0), comp(count, kUnset);
  std::vector<uint8_t> on_stack(count, 0);
  std::vector<size_t> stack;
  // The explicit call stack: (module, next successor to try).
  std::vector<std::pair<size_t, size_t>> calls;
  size_t next = 0;
  auto enter = [&](size_t v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    on_stack[v] = 1;
    calls.emplace_back(v, 0);
  };
  for (size_t root = 0; root < count; ++root) {
    if (index[root] != kUnset) continue;
    enter(root);
    while (!calls.empty()) {
      auto& [v, i] = calls.back();
      if (i < successors[v].size()) {
        const size_t w = successors[v][i++];
        DORVEK_ASSERT(w < count, "a successor outside the graph");
        if (index[w] == kUnset) {
          enter(w);  // invalidates v and i; the loop reads them afresh
        } else if (on_stack[w]) {
          // Only a module still on the stack can belong to v's component; one from a finished
          // component must not lower `low`.
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      // A copy is needed, as v refers into `calls` and the entry is popped next.
      const size_t done = v;
      calls.pop_back();
      if (low[done] == index[done]) {
        // Searched from the top: the root is usually near it, which keeps long chains linear.
        const auto found = std::find(stack.rbegin(), stack.rend(), done);
        DORVEK_ASSERT(found != stack.rend(), "v is on the stack");
        const auto first = std::prev(found.base());
        const size_t id = *std::min_element(first, stack.end());
        for (auto it = first; it != stack.end(); ++it) {
          comp[*it] = id;
          on_stack[*it] = 0;
        }
        stack.erase(first, stack.end());
      }
      if (!calls.empty()) {
        // This is the return from a recursive call: the parent learns how far back its successor
        // could reach.
        const size_t parent = calls.back().first;
        low[parent] = std::min(low[parent], low[done]);
      }
    }
  }
  return comp;
}

std::vector<size_t> condensation_order(const std::vector<size_t>& components, size_t count,
                                       const Successors& successors) {
  std::vector<std::vector<size_t>> edges(count);
  std::vector<size_t> incoming(count, 0);
  for (size_t f = 0; f < count; ++f)
    for (size_t r : successors[f]) {
      if (components[f] == components[r]) continue;
      edges[components[f]].push_back(components[r]);
      ++incoming[components[r]];
    }
  std::vector<size_t> ready;
  // Members that are not the id of their component also have a zero count, so the first test keeps
  // them out.
  for (size_t c = 0; c < count; ++c)
    if (components[c] == c && incoming[c] == 0) ready.push_back(c);
  std::vector<size_t> order;
  while (!ready.empty()) {
    const size_t c = ready.back();
    ready.pop_back();
    order.push_back(c);
    for (size_t t : edges[c])
      if (--incoming[t] == 0) ready.push_back(t);
  }
  return order;
}

dorvek::Result<std::vector<Component>, Refusal> schedule(const Successors& successors,
                                                         const std::vector<Cut>& cuts,
                                                         const Registry& registry,
                                                         const std::vector<FlatNode>& nodes) {
  const size_t count = successors.size();
  DORVEK_ASSERT(cuts.size() == count && nodes.size() == count, "one cut and one module per node");

  // A block_delay does not wait for its input: it plays what it received a block earlier.
  Successors block(count);
  // Just the edges into a block_delay go; those out of it stay, so it is ordered before its
  // listeners.
  for (size_t f = 0; f < count; ++f)
    for (size_t r : successors[f])
      if (cuts[r] != Cut::BlockDelay) block[f].push_back(r);

  const std::vector<size_t> comp = components_of(successors, count);
  std::vector<std::vector<size_t>> members(count);
  for (size_t v = 0; v < count; ++v) members[comp[v]].push_back(v);

  std::vector<size_t> local(count, kUnset);
  std::vector<Component> out;
  for (size_t c : condensation_order(comp, count, block)) {
    const std::vector<size_t>& group = members[c];
    if (group.size() == 1) {
      const size_t m = group.front();
      if (!feeds_itself(successors, m)) {
        out.push_back({Component::Kind::Single, {m}, {}});
        continue;
      }
      // The self edge vanishes in `block` when the module is a block_delay. A unit_delay feeding
      // itself falls through and becomes an island of one.
      if (!feeds_itself(block, m)) {
        out.push_back({Component::Kind::BlockLoop, {m}, {}});
        continue;
      }
    }
    for (size_t k = 0; k < group.size(); ++k) local[group[k]] = k;
    // Restores `local` on each way out of this pass, the early returns included, and clears just
    // this group's entries instead of all `count`.
    struct Reset {
      const std::vector<size_t>& group;
      std::vector<size_t>& local;
      ~Reset() {
        for (size_t m : group) local[m] = kUnset;
      }
    } reset{group, local};

    // With a, b and a block_delay d in the loop a, b, d, the edge into d is gone and the order is
    // d, a, b.
    std::vector<size_t> order = kahn_within(group, local, block, [](size_t) { return true; });
    if (order.size() == group.size()) {
      out.push_back({Component::Kind::BlockLoop, std::move(order), {}});
      continue;
    }
    // Frame by frame: a member with a cut answers from its state before the frame, so its
    // outgoing edges do not order the frame.
    order = kahn_within(group, local, successors, [&](size_t f) { return cuts[f] == Cut::None; });
    if (order.size() != group.size()) return dorvek::unexpected(Refusal{Refusal::Kind::Cycle, group, {}, 0});
    std::vector<size_t> delays;
    for (size_t m : order) {
      const Cut cut = cuts[m];
      if (cut == Cut::UnitDelay || cut == Cut::BlockDelay) {
        delays.push_back(m);
        continue;
      }
      // Delays have skipped this test; the rest must accept any granularity, and the first in
      // frame order that does not is refused.
      const Granularity g = registry.timing_of(nodes[m].record->kind).granularity;
      if (g.kind != Granularity::Kind::Any)
        return dorvek::unexpected(Refusal{Refusal::Kind::Coarse, order, g, m});
    }
    out.push_back({Component::Kind::Island, std::move(order), std::move(delays)});
  }
  return out;
}

std::string join(const std::vector<size_t>& indices, const std::vector<FlatNode>& nodes) {
  std::string out;
  for (size_t k = 0; k < indices.size(); ++k) {
    if (k) out += ", ";
    out += nodes[indices[k]].record->name;
  }
  return out;
}

std::string message(const Refusal& refusal, const std::vector<FlatNode>& nodes) {
  if (refusal.kind == Refusal::Kind::Cycle)
    return fmt::format(
        "feedback cycle through [{}] — every loop needs a delay in it: a {} for one sample, so the "
        "loop runs per sample, or a {} for one block",
        join(refusal.members, nodes), "unit_delay", "block_delay");
  return fmt::format(
      "\"{}\" runs {} and the feedback loop through [{}] runs once per sample — take it out of the "
      "loop, or close the loop with a {} instead and accept one block of latency",
      nodes[refusal.node].record->name, refusal.granularity.describe(), join(refusal.members, nodes),
      "block_delay");
}

// Up to 150 modules give no warning, 151 to 500 the milder one, and 501 or more the other. Voice
// counts of 0 and 1 leave out the multiplication.
std::optional<std::string> budget_warning(size_t frame_modules, size_t largest_island, size_t voices) {
  constexpr size_t kTight = 150;
  constexpr size_t kLive = 500;
  if (frame_modules <= kTight) return std::nullopt;
  const std::string tail =
      voices >= 2 ? fmt::format(", and its largest feedback loop is {} modules × {} voices", largest_island, voices)
                  : fmt::format(", and its largest feedback loop is {} of them", largest_island);
  if (frame_modules <= kLive)
    return fmt::format(
        "this patch runs {} modules once per sample{} — live playback is getting tight above {}, and "
        "tighter on a slower machine",
        frame_modules, tail, kTight);
  return fmt::format(
      "this patch runs {} modules once per sample{} — it will still render offline, but do not "
      "expect it to play live",
      frame_modules, tail);
}

// Pairs the node's output entries with the spec's output ports by position, counting outputs
// alone. If the second output of the spec is a reading, the id of the node's second output entry
// is kept; entries past the spec's outputs and nodes of unknown kind add nothing.
std::unordered_set<PortId> document_data_ports(const std::vector<FlatNode>& nodes,
                                               const Registry& registry) {
  std::unordered_set<PortId> out;
  for (const FlatNode& n : nodes) {
    const ModuleSpec* spec = registry.get(n.record->kind);
    if (!spec) continue;
    std::vector<const PortSpec*> outs;
    for (const PortSpec& p : spec->ports)
      if (p.dir == PortDir::Output) outs.push_back(&p);
    size_t k = 0;
    for (const PortEntry& e : n.record->ports.entries) {
      if (e.dir != PortDir::Output) continue;
      if (k < outs.size() && outs[k]->reading) out.insert(e.id);
      ++k;
    }
  }
  return out;
}

}  // namespace vesk::graph
