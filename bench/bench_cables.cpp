// Cables: the frame's route planning and the cable pass over 200 blocks and 400 cables, 50 of them
// backward (detoured) and 20 polyphonic, into a painter that keeps nothing (aim under 1.5 ms);
// the distance from one point to each of 1,000 drawn cables (aim under 0.5 ms).

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <unordered_map>
#include <vector>

#include "vesk_editor/cables/cable.hpp"
#include "vesk_nodes/table.hpp"
#include "editor_rig.hpp"

namespace {

using namespace vesk;
using bench::NullPainter;
namespace cables = editor::cables;
namespace paint = editor::paint;
namespace place = editor::place;

// 200 blocks on a 20 × 10 grid, 72 units square, 108 apart; each a gain with one output and two
// inputs. 350 cables run forward to a block further right, 50 backward to one further left; 20
// outputs are polyphonic.
struct CableGrid {
  const Registry& registry = nodes::shared_registry();
  Document doc = Document::create();
  place::SocketTable sockets;
  std::unordered_map<NodeId, editor::Rect> rects;
  std::map<Edge, cables::Climb> overrides;
  std::set<PortId> mod_sockets;
  std::map<PortId, editor::shell::PortLive> live;
  cables::NodeSet active;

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
      sockets[b.out] = place::Socket{Pos{x + 75, y + 36}, true};
      sockets[b.in] = place::Socket{Pos{x - 3, y + 24}, false};
      sockets[b.level] = place::Socket{Pos{x - 3, y + 48}, false};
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

void BM_RoutesAndCablePass(benchmark::State& state) {
  const CableGrid g;
  NullPainter painter;
  const std::optional<cables::Path> traced;
  size_t detours = 0;
  size_t vertices = 0;
  for (auto _ : state) {
    painter.vertices = 0;
    const cables::RouteMap routes = cables::plan_routes(g.doc, g.overrides, g.sockets, g.rects, 1.0f);
    cables::CablePassInput in{g.doc, g.registry, g.sockets, g.mod_sockets, routes, g.live, g.active, traced};
    cables::cable_pass(painter, in);
    detours = routes.size();
    vertices = painter.vertices;
  }
  state.counters["detours"] = static_cast<double>(detours);
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_RoutesAndCablePass)->Unit(benchmark::kMicrosecond);

void BM_DistanceToThousandCables(benchmark::State& state) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coord(0.0f, 1600.0f);
  struct Drawn {
    paint::Pt from, to;
  };
  std::vector<Drawn> drawn(1000);
  for (Drawn& d : drawn) d = {{coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
  const cables::RouteMap routes;
  const paint::Pt point{800, 800};
  for (auto _ : state) {
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < drawn.size(); ++i) {
      const Edge cable{PortId{uint32_t(2 * i + 1), 0}, PortId{uint32_t(2 * i + 2), 0}};
      const cables::CableShape shape = cables::shape_for(cable, drawn[i].from, drawn[i].to, routes);
      // Only a cable nearer than the nearest so far can change the answer.
      best = std::min(best, cables::distance_to(shape, drawn[i].from, drawn[i].to, point, best));
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_DistanceToThousandCables)->Unit(benchmark::kMicrosecond);

}  // namespace
