/*
 * Arranges blocks in columns from the cables between them and can write the result into the
 * document. The cables are first freed of cycles, which lets layers be raised step by step along
 * them; long runs of one kind are folded into rows. Blocks in a layer are then ordered by their
 * neighbours' centres and turned into cells, with control blocks above audio blocks. The steps
 * build on each other: layers need the folded runs, and ordering needs both layers and sizes.
 * Nothing in the document changes until the finished placements are applied.
 */
#include "vesk_editor/place/autolayout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "vesk_editor/place/spawn.hpp"

namespace vesk::editor::place {

namespace {

using Adjacency = std::unordered_map<NodeId, std::vector<NodeId>>;
using NodeSet = std::unordered_set<NodeId>;

// Successors and predecessors, with a list for every block of the set.
struct Graph {
  Adjacency succ, pred;
  explicit Graph(std::span<const NodeId> nodes) {
    for (const NodeId id : nodes) {
      // Indexing creates an empty list, so that the later at() lookups do not throw for a block
      // without cables.
      succ[id];
      pred[id];
    }
  }
  void link(NodeId from, NodeId to) {
    succ[from].push_back(to);
    pred[to].push_back(from);
  }
};

// The graph without the back edges a depth-first search meets, searched from the blocks with the
// fewest predecessors first.
Graph build_dag(std::span<const NodeId> nodes, const Graph& graph) {
  Graph dag(nodes);
  std::vector<NodeId> order(nodes.begin(), nodes.end());
  // The sort is stable, so blocks with equally many predecessors keep the order they were given in
  // and the same input drops the same edges.
  std::stable_sort(order.begin(), order.end(), [&](NodeId a, NodeId b) {
    return graph.pred.at(a).size() < graph.pred.at(b).size();
  });
  // `visited` holds blocks ever entered, `on_path` those still on the stack. An edge to a visited
  // block that has left the path closes no cycle and is kept.
  NodeSet visited, on_path;
  struct Frame {
    NodeId node;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  for (const NodeId start : order) {
    if (visited.contains(start)) continue;
    visited.insert(start);
    on_path.insert(start);
    stack.push_back(Frame{start, 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      const std::vector<NodeId>& succ = graph.succ.at(top.node);
      if (top.next == succ.size()) {
        on_path.erase(top.node);
        stack.pop_back();
        continue;
      }
      // Both ids are copied out and the frame is advanced before the push below, which can
      // reallocate the stack and leave `top` dangling.
      const NodeId from = top.node;
      const NodeId to = succ[top.next++];
      // For A→B→C→A searched from A, C→A is the edge left out.
      if (on_path.contains(to)) continue;  // the edge that closes a cycle
      dag.link(from, to);
      if (!visited.contains(to)) {
        visited.insert(to);
        on_path.insert(to);
        stack.push_back(Frame{to, 0});
      }
    }
  }
  return dag;
}

bool audio_category(Category c) {
  switch (c) {
    case Category::Oscillator:
    case Category::Filter:
    case Category::Shaper:
    case Category::Delay:
    case Category::Level:
    case Category::Mix:
    case Category::Io:
      return true;
    default:
      return false;
  }
}

// One audio port is enough to make a block of another category count as audio.
bool audio_kind(const ModuleSpec& spec) {
  if (audio_category(spec.category)) return true;
  return std::any_of(spec.ports.begin(), spec.ports.end(),
                     [](const PortSpec& p) { return p.signal == Signal::Audio; });
}

bool source_kind(const ModuleSpec& spec, std::string_view kind) {
  return spec.category == Category::NoteIo || spec.category == Category::Pitch || kind.starts_with("step_");
}

// A canvas length in whole cells, at least 1 (NaN gives 1).
float cells_at_least_one(float units) {
  const float c = std::round(units / kCell);
  return std::isnan(c) ? 1.0f : std::max(c, 1.0f);
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Where a chain member sits: `offset` columns from the chain's start, in line `row` of the fold.
struct ChainSpot {
  size_t chain = 0;
  uint32_t offset = 0, row = 0;
};

struct Chain {
  std::vector<NodeId> members;
  uint32_t wrap = 0;
};

// Members per row, with the division rounded up: 5 stay in one row, 8 make two rows of 4, 12 three
// rows of 4, 20 four rows of 5.
uint32_t wrap_width(size_t length) {
  const auto l = static_cast<uint32_t>(length);
  if (l == 5) return 5;
  if (l <= 10) return (l + 1) / 2;
  if (l <= 15) return (l + 2) / 3;
  return (l + 3) / 4;
}

}  // namespace

// Anchors and results are in cells. Repeated ids count once, and a lone block goes straight to the
// anchor without being looked up. With several blocks, those the document does not hold get no
// placement.
std::vector<Placement> compute_layout(const Document& doc, const Registry& registry, const BlockGeometry& geometry,
                                      std::span<const NodeId> input, float anchor_x, float anchor_y) {
  anchor_x = finite_or_zero(anchor_x);
  anchor_y = finite_or_zero(anchor_y);
  // Each block once, where it first appears.
  std::vector<NodeId> nodes;
  NodeSet members;
  for (const NodeId id : input)
    if (members.insert(id).second) nodes.push_back(id);
  if (nodes.empty()) return {};
  if (nodes.size() == 1) return {Placement{nodes.front(), anchor_x, anchor_y}};

  // 1. The graph over every cable between two blocks of the set, and over the audio cables.
  Graph all(nodes), audio(nodes);
  for (const Edge& edge : doc.edges) {
    const auto from = doc.port_owner(edge.from);
    const auto to = doc.port_owner(edge.to);
    if (!from || !to || *from == *to || !members.contains(*from) || !members.contains(*to)) continue;
    // Two cables between the same pair are linked twice. Their doubled entry weighs twice in the
    // mean centres, and on audio cables it also keeps the pair from forming a chain, which asks
    // for exactly one neighbour.
    all.link(*from, *to);
    const NodeRecord* source = doc.node(*from);
    if (source == nullptr) continue;
    for (const PortEntry& port : source->ports.entries) {
      if (port.id != edge.from) continue;
      if (registry.port_signal(source->kind, port.name, port.dir) == Signal::Audio) audio.link(*from, *to);
      break;
    }
  }

  // 2. Without the cycles.
  const Graph all_dag = build_dag(nodes, all);
  const Graph audio_dag = build_dag(nodes, audio);

  // 3. Audio blocks and source blocks; the rest are control blocks.
  NodeSet is_audio, is_source;
  for (const NodeId id : nodes) {
    const NodeRecord* node = doc.node(id);
    const ModuleSpec* spec = node ? registry.get(node->kind) : nullptr;
    if (spec == nullptr) continue;
    if (audio_kind(*spec)) is_audio.insert(id);
    if (source_kind(*spec, node->kind)) is_source.insert(id);
  }
  const auto audio_block = [&](NodeId id) { return is_audio.contains(id); };

  // 4. Runs of five or more blocks of one kind in series on audio cables.
  std::vector<Chain> chains;
  std::unordered_map<NodeId, ChainSpot> spot;
  std::unordered_map<NodeId, size_t> chain_at;  // chain start -> chain
  const auto same_kind = [&](NodeId id, std::string_view kind) {
    const NodeRecord* node = doc.node(id);
    return node != nullptr && node->kind == kind;
  };
  for (const NodeId id : nodes) {
    if (spot.contains(id)) continue;
    const NodeRecord* node = doc.node(id);
    if (node == nullptr) continue;
    const std::vector<NodeId>& before = audio_dag.pred.at(id);
    // The sole predecessor is of the same kind, so this block does not start a run.
    if (before.size() == 1 && same_kind(before.front(), node->kind)) continue;
    std::vector<NodeId> run{id};
    NodeSet in_run{id};
    for (;;) {
      const std::vector<NodeId>& next = audio_dag.succ.at(run.back());
      if (next.size() != 1) break;
      const NodeId s = next.front();
      // The next block joins only if nothing else feeds it, since a second input would be lost
      // sight of inside the fold.
      if (!same_kind(s, node->kind) || audio_dag.pred.at(s).size() != 1 || in_run.contains(s)) break;
      run.push_back(s);
      in_run.insert(s);
    }
    if (run.size() < 5) continue;
    const uint32_t wrap = wrap_width(run.size());
    // In a run of 8 with a wrap of 4, member 5 gets offset 1 and row 1. chains.size() is read
    // before the push below and so is the index this chain will have.
    for (uint32_t i = 0; i < run.size(); ++i) spot[run[i]] = ChainSpot{chains.size(), i % wrap, i / wrap};
    chain_at[id] = chains.size();
    chains.push_back(Chain{std::move(run), wrap});
  }
  const auto in_chain = [&](NodeId id) { return spot.contains(id); };

  // 5. Layers.
  std::unordered_map<NodeId, uint64_t> layer;
  bool changed = false;
  const auto layer_of = [&](NodeId id) {
    const auto it = layer.find(id);
    return it == layer.end() ? uint64_t{0} : it->second;
  };
  // Layers only go up here. Raising to 0 still matters for a block without an entry, because later
  // steps tell a missing layer from layer 0. `changed` is what keeps the passes running.
  const auto raise = [&](NodeId id, uint64_t value) {
    const auto it = layer.find(id);
    if (it != layer.end() && it->second >= value) return;
    layer[id] = value;
    changed = true;
  };
  for (const NodeId id : nodes) {
    const std::vector<NodeId>& before = all_dag.pred.at(id);
    if (is_source.contains(id) && before.empty()) raise(id, 0);
    if (audio_block(id) && audio_dag.pred.at(id).empty() &&
        std::none_of(before.begin(), before.end(), [&](NodeId p) { return is_source.contains(p); }))
      raise(id, 0);
  }
  const auto passes = [&](auto&& pass) {
    changed = true;
    // The limit is needed as well as the early stop: the two graphs may have dropped different
    // edges, so following both could go round for ever.
    for (size_t run = 0; changed && run < nodes.size(); ++run) {
      changed = false;
      for (const NodeId id : nodes) pass(id);
    }
  };
  passes([&](NodeId id) {
    const uint64_t l = layer_of(id);
    if (audio_block(id)) {
      if (const auto c = chain_at.find(id); c != chain_at.end()) {
        const Chain& chain = chains[c->second];
        // Later rows go back to the chain's first layers: a run of 8 starting at layer 2 takes 2,
        // 3, 4, 5, 2, 3, 4, 5, and what follows it is raised to 2 + 4 = 6.
        for (const NodeId m : chain.members) raise(m, l + spot.at(m).offset);
        for (const NodeId s : audio_dag.succ.at(chain.members.back()))
          if (audio_block(s) && !in_chain(s)) raise(s, l + chain.wrap);
      }
      if (!in_chain(id))
        for (const NodeId s : audio_dag.succ.at(id))
          if (audio_block(s) && !in_chain(s)) raise(s, l + 1);
    }
    if (is_source.contains(id))
      for (const NodeId s : all_dag.succ.at(id)) raise(s, l + 1);
  });
  for (const NodeId id : nodes)
    if (!audio_block(id) && all_dag.pred.at(id).empty()) layer[id] = 0;
  // Here a block without a layer counts as 0. Raising just the non-audio successors leaves the
  // audio columns where the first passes put them.
  passes([&](NodeId id) {
    const auto it = layer.find(id);
    const uint64_t next = it == layer.end() ? 1 : it->second + 1;
    for (const NodeId s : all_dag.succ.at(id))
      if (!audio_block(s)) raise(s, next);
  });
  // Control blocks move right, next to their nearest audio successor: with successors on layers 3
  // and 5, a block on layer 0 goes to 2. The subtraction cannot wrap, as the nearest layer is
  // above the block's own.
  for (const NodeId id : nodes) {
    if (audio_block(id) || is_source.contains(id)) continue;
    std::optional<uint64_t> nearest;
    for (const NodeId s : all_dag.succ.at(id)) {
      const auto it = layer.find(s);
      if (audio_block(s) && it != layer.end()) nearest = std::min(nearest.value_or(it->second), it->second);
    }
    if (nearest && layer_of(id) < *nearest) layer[id] = *nearest - 1;
  }

  // 6. Sizes and the layers' lists, for the blocks that exist.
  struct Size {
    float w = 1, h = 1;
  };
  std::unordered_map<NodeId, Size> size;
  uint64_t last = 0;
  std::vector<NodeId> present;
  for (const NodeId id : nodes) {
    const NodeRecord* node = doc.node(id);
    if (node == nullptr) continue;
    const Rect r = block_size(geometry, *node);
    size[id] = Size{cells_at_least_one(r.width()), cells_at_least_one(r.height())};
    last = std::max(last, layer_of(id));
    present.push_back(id);
  }
  if (present.empty()) return {};
  std::vector<std::vector<NodeId>> layers(last + 1);
  for (const NodeId id : present) layers[layer_of(id)].push_back(id);

  // 7. The order within each layer: two sweeps down and up by the mean centre of the neighbours.
  std::unordered_map<NodeId, float> centre, value;
  // Rough starting centres, 4 cells apart, because the first sweep begins at layer 1 and needs
  // something to its left.
  for (size_t i = 0; i < layers[0].size(); ++i) centre[layers[0][i]] = 4.0f * static_cast<float>(i);
  const auto order_layer = [&](std::vector<NodeId>& blocks, const Adjacency& neighbours) {
    for (const NodeId id : blocks) {
      float sum = 0;
      size_t count = 0;
      for (const NodeId n : neighbours.at(id))
        if (const auto c = centre.find(n); c != centre.end()) {
          sum += c->second;
          ++count;
        }
      const auto own = centre.find(id);
      // With no placed neighbour a block keeps its own centre from an earlier sweep, or 0 if it
      // has none yet.
      value[id] = count > 0 ? sum / static_cast<float>(count) : own != centre.end() ? own->second : 0.0f;
    }
    std::stable_sort(blocks.begin(), blocks.end(), [&](NodeId a, NodeId b) {
      const auto sa = spot.find(a), sb = spot.find(b);
      if (sa != spot.end() && sb != spot.end()) return sa->second.row < sb->second.row;
      return value[a] < value[b];
    });
    // Centres follow from the new order with one empty cell between blocks: heights 3 and 2 give
    // 1.5 and 5.
    float offset = 0;
    for (const NodeId id : blocks) {
      const float h = size.at(id).h;
      centre[id] = offset + h / 2;
      offset += h + 1;
    }
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t l = 1; l < layers.size(); ++l) order_layer(layers[l], all.pred);
    // The test comes before the decrement, so this runs from the last layer but one down to 0 and
    // not at all for a single layer.
    for (size_t l = layers.size() - 1; l-- > 0;) order_layer(layers[l], all.succ);
  }

  // 8. Cells: the control band over the audio rows, one column per layer that holds blocks.
  float band = 0;
  for (const std::vector<NodeId>& blocks : layers) {
    float height = 0;
    size_t count = 0;
    for (const NodeId id : blocks)
      if (!audio_block(id)) {
        height += size.at(id).h;
        ++count;
      }
    if (count > 0) band = std::max(band, height + static_cast<float>(count - 1));
  }
  const float audio_top = band > 0 ? anchor_y + band + 1 : anchor_y;
  std::vector<Placement> out;
  out.reserve(present.size());
  float x = anchor_x;
  for (const std::vector<NodeId>& blocks : layers) {
    // An empty layer takes no column, so `x` stays put.
    if (blocks.empty()) continue;
    float widest = 1;
    for (const NodeId id : blocks) widest = std::max(widest, size.at(id).w);
    float y = anchor_y;
    for (const NodeId id : blocks)
      if (!audio_block(id)) {
        out.push_back(Placement{id, x, y});
        y += size.at(id).h + 1;
      }
    y = audio_top;
    for (const NodeId id : blocks)
      if (audio_block(id)) {
        out.push_back(Placement{id, x, y});
        y += size.at(id).h + 1;
      }
    x += widest + 1;
  }
  return out;
}

// True when the scope holds at least one block and every one of them sits at exactly 0, 0. An
// empty scope gives false.
bool is_unpositioned(const Document& doc, NodeId scope) {
  bool any = false;
  for (const auto& [id, node] : doc.nodes) {
    if (!node.owner || *node.owner != scope) continue;
    if (node.pos.x != 0.0f || node.pos.y != 0.0f) return false;
    any = true;
  }
  return any;
}

// Reports whether a position really changed; blocks already in place are not written again.
bool apply_layout_to_document(Document& doc, const Registry& registry, const BlockGeometry& geometry, NodeId scope,
                              float anchor_x, float anchor_y) {
  std::vector<NodeId> blocks;
  for (const auto& [id, node] : doc.nodes)
    if (node.owner && *node.owner == scope) blocks.push_back(id);
  bool wrote = false;
  for (const Placement& p : compute_layout(doc, registry, geometry, blocks, anchor_x, anchor_y)) {
    const NodeRecord* node = doc.node(p.node);
    if (node == nullptr || (node->pos.x == p.x && node->pos.y == p.y)) continue;
    doc.set_position(p.node, Pos{p.x, p.y});
    wrote = true;
  }
  return wrote;
}

}  // namespace vesk::editor::place
