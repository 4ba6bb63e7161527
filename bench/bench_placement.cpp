// Placement: the automatic layout of a 500-block grid with 1,000 cables (it runs inside the frame
// that opens a patch; aim under 20 ms), and the spawn cell beside 500 blocks (aim under 1 ms).

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string_view>
#include <vector>

#include "vesk_editor/editor/camera.hpp"
#include "vesk_editor/layout/seats.hpp"
#include "vesk_editor/place/autolayout.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_engine/edit/builder.hpp"

namespace {

using namespace vesk;

// Builds a repeatable grid of 500 blocks from four small module kinds, then times two placement
// queries on it. The kinds go once into a registry shared by both benchmarks, and BigGrid adds its
// blocks and cables through that registry. Each benchmark makes its grid, seats and geometry
// before the timed loop, so only the placement call is measured. The grid is const and the result
// is returned, so an iteration never starts from the previous one's layout.
constexpr std::array<PortSpec, 6> kPorts = {
    PortSpec{.name = "a", .signal = Signal::Audio},  PortSpec{.name = "b", .signal = Signal::Audio},
    PortSpec{.name = "c", .signal = Signal::Control}, PortSpec{.name = "d", .signal = Signal::Control},
    PortSpec{.name = "out", .dir = PortDir::Output, .signal = Signal::Audio},
    PortSpec{.name = "mod", .dir = PortDir::Output, .signal = Signal::Control}};
constexpr std::array<PortSpec, 6> kControlPorts = {
    PortSpec{.name = "a"}, PortSpec{.name = "b"}, PortSpec{.name = "c"}, PortSpec{.name = "d"},
    PortSpec{.name = "out", .dir = PortDir::Output, .signal = Signal::Control},
    PortSpec{.name = "mod", .dir = PortDir::Output, .signal = Signal::Control}};
constexpr ModuleSpec kFilter{.id = "b_filter", .ports = kPorts, .width = 3, .height = 2, .category = Category::Filter};
constexpr ModuleSpec kOsc{.id = "b_osc", .ports = kPorts, .width = 2, .height = 3, .category = Category::Oscillator};
constexpr ModuleSpec kLfo{.id = "b_lfo", .ports = kControlPorts, .width = 2, .height = 2, .category = Category::Lfo};
constexpr ModuleSpec kNotes{.id = "b_notes", .ports = kControlPorts, .width = 2, .height = 2,
                            .category = Category::NoteIo};

const Registry& bench_registry() {
  static Registry reg;
  // The initialiser of a function-local static runs once, so later calls return the same registry
  // without registering the kinds again.
  static const bool filled = [] {
    for (const ModuleSpec* spec : {&kFilter, &kOsc, &kLfo, &kNotes}) reg.register_with_arrays(*spec);
    return true;
  }();
  (void)filled;
  return reg;
}

// 500 blocks of mixed kinds scattered over the grid, 1,000 cables mostly forward with some loops.
struct BigGrid {
  GraphBuilder b{bench_registry()};
  std::vector<NodeId> nodes;
  BigGrid() {
    // The fixed seed gives both benchmarks the same grid.
    std::mt19937 rng(7);
    const std::array<std::string_view, 4> kinds = {"b_filter", "b_osc", "b_lfo", "b_notes"};
    for (int i = 0; i < 500; ++i) {
      // The first 50 blocks draw from all four kinds; the other 450 use modulo 2, so they are
      // b_filter or b_osc.
      const auto kind = kinds[rng() % (i < 50 ? 4 : 2)];
      nodes.push_back(*b.add_node_at(kRootId, kind, Pos{float(rng() % 200), float(rng() % 200)}));
    }
    const std::array<std::string_view, 4> inputs = {"a", "b", "c", "d"};
    int made = 0;
    // Refused connections do not count towards the 1,000, and the cap on tries ends the loop if
    // too many are refused.
    for (int tries = 0; made < 1000 && tries < 100000; ++tries) {
      // Starts at 1 so that rng() % to below never divides by zero.
      const size_t to = 1 + rng() % (nodes.size() - 1);
      // About nine draws in ten pick a source before the target: to = 10 gives 0 to 9. The rest
      // pick from all blocks, the target and later ones included, which lets loops form.
      const size_t from = rng() % 10 == 0 ? rng() % nodes.size() : rng() % to;
      const auto out = b.doc().port_by_name_and_dir(nodes[from], rng() % 2 ? "out" : "mod", PortDir::Output);
      const auto in = b.doc().port_by_name_and_dir(nodes[to], inputs[rng() % 4], PortDir::Input);
      if (out && in && b.apply(cmd::Connect{*out, *in})) ++made;
    }
  }
};

void BM_ComputeLayout500(benchmark::State& state) {
  const BigGrid grid;
  const editor::layout::PlanSeats seats(bench_registry());
  const editor::BlockGeometry geometry(bench_registry(), seats);
  // Counts the edges in the document itself, so a grid short of 1,000 shows in the results.
  state.counters["cables"] = double(grid.b.doc().edges.size());
  for (auto _ : state) {
    auto out = editor::place::compute_layout(grid.b.doc(), bench_registry(), geometry, grid.nodes, 1, 1);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ComputeLayout500)->Unit(benchmark::kMillisecond);

void BM_SpawnCellFor500(benchmark::State& state) {
  const BigGrid grid;
  const editor::layout::PlanSeats seats(bench_registry());
  const editor::BlockGeometry geometry(bench_registry(), seats);
  for (auto _ : state) {
    Pos cell = editor::place::spawn_cell_for(grid.b.doc(), geometry, kRootId);
    benchmark::DoNotOptimize(cell);
  }
}
BENCHMARK(BM_SpawnCellFor500)->Unit(benchmark::kMicrosecond);

}  // namespace
