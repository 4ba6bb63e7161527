// Cables: the frame's route planning and the cable pass over 200 blocks and 400 cables, 50 of them
// backward (detoured) and 20 polyphonic, into a painter that keeps nothing (aim under 1.5 ms);
// the nearest of 1,000 drawn cables to one point, each measured only where it could be nearer than
// the nearest so far (aim under 0.5 ms). The patch is in cable_grid.hpp.

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <unordered_map>
#include <vector>

#include "cable_grid.hpp"
#include "editor_rig.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/cables/cable.hpp"

namespace {

using namespace vesk;
using bench::CableGrid;
using bench::NullPainter;
namespace cables = editor::cables;
namespace paint = editor::paint;
namespace place = editor::place;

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
