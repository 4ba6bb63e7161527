/*
 * Works out how many frames late each module's output is, by carrying per-module latencies along
 * the cables and keeping the longest path. of_flat turns a flattened patch into index-based
 * tables, propagate fills the totals, and node, grid and exits_of only read them afterwards. A
 * module's position in the flat node list is the index shared by own, opens, total, links and
 * exits, so these tables must stay in step.
 */
#include "vesk_engine/graph/latency.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "vesk_engine/graph/island.hpp"

namespace vesk::graph {

namespace {

// Unsigned addition wraps, and a wrapped sum is smaller than either operand, so s < a detects
// overflow and pins the result at the maximum.
uint32_t saturating_add(uint32_t a, uint32_t b) {
  const uint32_t s = a + b;
  return s < a ? std::numeric_limits<uint32_t>::max() : s;
}

}  // namespace

std::vector<size_t> Latency::exits_of(std::span<const size_t> members) const {
  std::vector<uint8_t> in_group(total.size(), 0);
  for (size_t m : members)
    if (m < in_group.size()) in_group[m] = 1;
  std::vector<uint8_t> leaves(total.size(), 0);
  for (const auto& [a, b] : links)
    if (in_group[a] && !in_group[b]) leaves[a] = 1;
  std::vector<size_t> out;
  for (size_t m = 0; m < leaves.size(); ++m)
    if (leaves[m]) out.push_back(m);
  // With no cable leaving the group, nothing marks one member as its exit, so all of them are
  // considered.
  if (out.empty()) out.assign(members.begin(), members.end());
  return out;
}

std::optional<uint32_t> Latency::node(NodeId id) const {
  if (const auto it = index.find(id); it != index.end()) return total[it->second];
  const auto it = subgrids.find(id);
  if (it == subgrids.end() || it->second.empty()) return std::nullopt;
  uint32_t worst = 0;
  for (size_t m : exits_of(it->second)) worst = std::max(worst, total[m]);
  return worst;
}

uint32_t Latency::grid() const {
  uint32_t worst = 0;
  for (size_t m : exits) worst = std::max(worst, total[m]);
  return worst;
}

// Walks the modules in topological order: one is taken up when its last kept predecessor is done,
// so total[g] is final when read. Cables from a loop-opening module within its own component are
// dropped first. Members of a cycle without such a module never become ready and pass nothing on.
std::vector<uint32_t> propagate(const std::vector<std::pair<size_t, size_t>>& links, size_t count,
                                const std::vector<uint32_t>& own, const std::vector<uint8_t>& opens) {
  Successors successors(count);
  for (const auto& [a, b] : links) successors[a].push_back(b);
  const std::vector<size_t> comp = components_of(successors, count);

  Successors kept(count);
  std::vector<size_t> pending(count, 0);
  for (const auto& [a, b] : links) {
    if (opens[a] && comp[a] == comp[b]) continue;  // the loop's delay cuts it here
    kept[a].push_back(b);
    ++pending[b];
  }
  std::vector<uint32_t> total = own;
  std::vector<size_t> ready;
  for (size_t m = 0; m < count; ++m)
    if (pending[m] == 0) ready.push_back(m);
  while (!ready.empty()) {
    const size_t g = ready.back();
    ready.pop_back();
    for (size_t x : kept[g]) {
      // Parallel paths compete instead of adding up: with own[x] at 10 and sources totalling 5 and
      // 30, total[x] goes 10, 15, 40.
      total[x] = std::max(total[x], saturating_add(own[x], total[g]));
      if (--pending[x] == 0) ready.push_back(x);
    }
  }
  return total;
}

Latency of_flat(const FlatGraph& flat, const Registry& registry) {
  Latency l;
  const size_t count = flat.nodes.size();
  std::unordered_map<PortId, size_t> port_module;
  l.own.reserve(count);
  l.opens.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const FlatNode& n = flat.nodes[i];
    l.index.emplace(n.id, i);
    l.own.push_back(registry.latency_of(n.record->kind, *n.record));
    l.opens.push_back(registry.opens_loop(n.record->kind) ? 1 : 0);
    for (const PortEntry& e : n.record->ports.entries) port_module.try_emplace(e.id, i);
  }
  const auto data = document_data_ports(flat.nodes, registry);
  for (const FlatEdge& e : flat.edges) {
    if (data.contains(e.from)) continue;
    const auto a = port_module.find(e.from);
    const auto b = port_module.find(e.to);
    if (a == port_module.end() || b == port_module.end()) continue;
    l.links.emplace_back(a->second, b->second);
  }
  l.total = propagate(l.links, count, l.own, l.opens);
  for (const auto& [shell, members] : flat.subgrids) {
    std::vector<size_t> flat_members;
    flat_members.reserve(members.size());
    for (NodeId m : members)
      if (const auto it = l.index.find(m); it != l.index.end()) flat_members.push_back(it->second);
    l.subgrids.emplace(shell, std::move(flat_members));
  }
  for (const auto& [port, node] : flat.outputs)
    if (const auto it = l.index.find(node); it != l.index.end()) l.exits.push_back(it->second);
  return l;
}

Latency of_document(const Document& doc, const Registry& registry) {
  return of_flat(flatten(doc), registry);
}

// A rate that is not positive gives 0 ms and so falls through to a frame count. At 48000 Hz, 480
// frames read "10 ms", 64 read "1.3 ms" and 4 (about 0.08 ms) read "4 frames".
std::string label(uint32_t frames, float sample_rate) {
  const float ms = sample_rate > 0 ? static_cast<float>(frames) * 1000.0f / sample_rate : 0.0f;
  if (ms >= 10.0f) return fmt::format("{:.0f} ms", ms);
  if (ms >= 0.1f) return fmt::format("{:.1f} ms", ms);
  if (frames == 1) return "1 frame";
  return fmt::format("{} frames", frames);
}

}  // namespace vesk::graph
