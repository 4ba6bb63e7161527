#pragma once
// The cable benchmarks' patch: 200 blocks and 400 cables, 50 of them backward (detoured) and 20
// polyphonic, with the frame's sockets, block rectangles, live levels and active set.

#include <map>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

#include "vesk_nodes/table.hpp"
#include "vesk_view/cables/cable.hpp"

namespace vesk::bench {

// 200 blocks on a 20 × 10 grid, 72 units square, 108 apart; each a gain with one output and two
// inputs. 350 cables run forward to a block further right, 50 backward to one further left; 20
// outputs are polyphonic.
struct CableGrid {
  using Climb = editor::cables::Climb;
  const Registry& registry = nodes::shared_registry();
  Document doc = Document::create();
  editor::place::SocketTable sockets;
  std::unordered_map<NodeId, editor::Rect> rects;
  std::map<Edge, Climb> overrides;
  std::set<PortId> mod_sockets;
  std::map<PortId, editor::shell::PortLive> live;
  editor::cables::NodeSet active;

  CableGrid() {
    std::mt19937 rng(3);
    struct Block {
      PortId out, in, level;
      int col, row;
    };
    std::vector<Block> blocks;
    for (int i = 0; i < 200; ++i) {
      const NodeId id = doc.alloc_node_id();
      NodeRecord record;
      record.kind = "gain";
      record.owner = kRootId;
      doc.insert_node(id, record);
      Block b{doc.alloc_port_id(), doc.alloc_port_id(), doc.alloc_port_id(), i % 20, i / 20};
      doc.add_port(id, b.out, "out", PortDir::Output);
      doc.add_port(id, b.in, "in", PortDir::Input);
      doc.add_port(id, b.level, "level", PortDir::Input);
      const float x = 108.0f * b.col, y = 108.0f * b.row;
      rects[id] = editor::Rect{x, y, x + 72, y + 72};
      sockets[b.out] = editor::place::Socket{Pos{x + 75, y + 36}, true};
      sockets[b.in] = editor::place::Socket{Pos{x - 3, y + 24}, false};
      sockets[b.level] = editor::place::Socket{Pos{x - 3, y + 48}, false};
      blocks.push_back(b);
      active.insert(id);
      live[b.out].peak = 0.5f;
    }
    int forward = 0, backward = 0;
    while (forward < 350 || backward < 50) {
      const Block& a = blocks[rng() % blocks.size()];
      const Block& z = blocks[rng() % blocks.size()];
      const bool ahead = z.col > a.col, behind = z.col + 1 < a.col;
      if ((ahead && forward < 350) || (behind && backward < 50)) {
        doc.add_edge(Edge{a.out, rng() % 2 ? z.in : z.level});
        (ahead ? forward : backward)++;
      }
    }
    for (int i = 0; i < 20; ++i) doc.set_poly(blocks[size_t(i) * 10].out, true);
  }
};

}  // namespace vesk::bench
