// Sketches and trims, headless: a sketch of a grid of 500 blocks and 1,000 cables built from the
// document (aim under 2 ms) and painted into a painter that keeps nothing (aim under 0.3 ms); and
// the trims of one mixer with 16 cables arriving at its knob sockets, placed with their climbs,
// wired and drawn (aim under 30 µs).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "editor_rig.hpp"
#include "vesk_view/body/choice.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/canvas/sketch.hpp"
#include "vesk_view/canvas/minimap.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/layout/seats.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/canvas/block/shelf.hpp"
#include "vesk_view/canvas/block/trim.hpp"
#include "vesk_view/canvas/frame.hpp"

namespace {

using namespace vesk;
using bench::NoFolders;
using bench::NullPainter;
namespace paint = editor::paint;
namespace ec = editor::canvas;
namespace eb = editor::canvas::block;
namespace layout = editor::layout;

// Every benchmark here builds its own editor over the shared registry with storage that has no
// folders, so none depends on another's document. The two sketch benchmarks share the grid of
// blocks: one empties the sketch store on each pass to time the build, the other builds once and
// times only the painting. The trims benchmark has no canvas to lay its block out, so it fills in
// the facts, plate and knob sockets by hand, then runs the wires and trims steps over them in the
// timed loop. Work needed only for the labels is kept small or done after the loop.
std::unique_ptr<editor::Editor> fresh() {
  const Registry& registry = nodes::shared_registry();
  return std::make_unique<editor::Editor>(GraphBuilder(registry), registry,
                                          storage::Storage(std::make_shared<NoFolders>()));
}

// 500 blocks on a grid (oscillators, LFOs and filters in turn) and 1,000 cables among them.
std::unique_ptr<editor::Editor> big_grid() {
  auto e = fresh();
  const char* kinds[] = {"sine_osc", "lfo", "svf", "phasor", "clock"};
  std::vector<NodeId> blocks;
  // Rows of 25, 6 units apart across and 5 down, with the kind cycling every five: block 27 is an
  // svf in column 2 of row 1, at Pos{12, 5}.
  for (int i = 0; i < 500; ++i)
    blocks.push_back(*e->builder.add_node_at(kRootId, kinds[i % 5], Pos{float(i % 25) * 6, float(i / 25) * 5}));
  Document& doc = e->builder.doc_mut();
  std::vector<PortId> outs, ins;
  // Pools the ports of all blocks by direction, so the cables below can join any output to any
  // input by index alone.
  for (const NodeId n : blocks)
    for (const PortEntry& p : doc.node(n)->ports.entries) (p.dir == PortDir::Output ? outs : ins).push_back(p.id);
  // The strides 7 and 13 scatter the cables over the grid instead of joining neighbours, and the
  // modulo keeps both indexes in range: i = 0 joins outs[0] to ins[5], i = 1 joins outs[7] to
  // ins[18] while the pools are larger than that. The edges go straight into the document, not
  // through a Connect command.
  for (size_t i = 0; i < 1000; ++i) doc.add_edge(Edge{outs[(i * 7) % outs.size()], ins[(i * 13 + 5) % ins.size()]});
  // Mutes blocks 0, 9, 18 and so on up to 495, 56 in all, so the sketch holds both muted and
  // sounding blocks.
  for (int i = 0; i < 500; i += 9) doc.node_mut(blocks[size_t(i)])->muted = true;
  return e;
}

void SketchBuild500Blocks1000Cables(benchmark::State& state) {
  auto e = big_grid();
  size_t cables = 0;
  for (auto _ : state) {
    // The document, history position and scope are the same on every pass, so the store is emptied
    // first; a sketch kept from the last pass would leave nothing to build.
    e->sketches.clear();
    const ec::Sketch& s = e->sketches.of(e->builder.doc(), *e->registry, e->builder.history_position(), kRootId);
    cables = s.cables.size();
    benchmark::DoNotOptimize(s.blocks.data());
  }
  state.SetLabel(std::to_string(cables) + " cables drawn");
}
BENCHMARK(SketchBuild500Blocks1000Cables)->Unit(benchmark::kMillisecond);

void SketchPaint500Blocks1000Cables(benchmark::State& state) {
  auto e = big_grid();
  // Built once before the loop, so the timing below covers painting alone.
  const ec::Sketch& s = e->sketches.of(e->builder.doc(), *e->registry, e->builder.history_position(), kRootId);
  // The scale fits the sketch's width to the 200 units of the target rectangle: bounds 1,500 wide
  // would give 200 / 1500, about 0.13.
  const std::optional<ec::MinimapGeometry> g =
      ec::MinimapGeometry{s.bounds, editor::Rect{1000, 600, 1200, 732}, 200.0f / s.bounds.width()};
  // Selects every tenth block. The integer division keeps i * 10 inside the list: 500 blocks give
  // 50 selected, the last at index 490.
  std::vector<NodeId> selected(s.blocks.size() / 10);
  for (size_t i = 0; i < selected.size(); ++i) selected[i] = s.blocks[i * 10].id;
  NullPainter painter;
  for (auto _ : state) editor::canvas::paint_sketch(painter, s, *g, selected);
}
BENCHMARK(SketchPaint500Blocks1000Cables)->Unit(benchmark::kMicrosecond);

void TrimsOfAMixerWith16ArrivingCables(benchmark::State& state) {
  auto e = fresh();
  const Registry& registry = *e->registry;
  const std::string_view kind = "mixer";
  const NodeId mixer = *e->builder.add_node_at(kRootId, kind, Pos{4, 0});
  // A variadic kind is raised to its largest count before its knobs are listed, to offer as many
  // sockets as it can; a kind of fixed size is left alone.
  if (registry.variadic(kind)) e->set_node_arity(mixer, registry.variadic(kind)->max_count);
  const NodeRecord& record = *e->builder.doc().node(mixer);
  const std::vector<eb::ShelfKnob> knobs = eb::shelf::knob_table(*registry.get(kind), registry.variadic(kind), record);
  ec::Facts facts;
  facts.node = mixer;
  facts.record = &record;
  facts.spec = registry.get(kind);
  facts.rect = layout::block_rect_as(registry, record, 0, Pos{});
  facts.colour = ec::block_colour(registry, record);
  facts.content = editor::body::content_of(registry, record);
  eb::Plate plate;
  plate.r = {facts.rect.x0, facts.rect.y0, facts.rect.x1, facts.rect.y1};
  plate.face = plate.r;
  eb::BlockTables tables;
  size_t cables = 0;
  // Ends at 16 cables or when the knobs run out. A refused connection adds no socket and is not
  // counted, though its LFO stays in the document.
  for (size_t k = 0; k < knobs.size() && cables < 16; ++k) {
    const NodeId lfo = *e->builder.add_node_at(kRootId, "lfo", Pos{0, float(k) * 3});
    const PortId out = *e->builder.doc().port_by_name_and_dir(lfo, "out", PortDir::Output);
    if (!e->builder.apply(cmd::Connect{out, knobs[k].port})) continue;
    ++cables;
    // Sockets sit in two columns, a pair to a row, rows 20 apart. Knob 5 is in row 2 of the right
    // column: y0 + 40 + 40 = y0 + 80, left edge x0 + 60, socket centre x0 + 63.
    const float row = facts.rect.y0 + 40.0f + 20.0f * float(k / 2);
    const float left = facts.rect.x0 + (k % 2 == 0 ? 9.0f : 60.0f);
    tables.knob_sockets.push_back({knobs[k].port, knobs[k].port_name, {left + 3, row}, 2, knobs[k].knob, 48, left + 3});
  }
  // Each depth away from unity, so every trim shows.
  for (const Edge& edge : std::vector<Edge>(e->builder.doc().edges)) (void)e->builder.apply(cmd::SetEdgeAmount{edge, 0.5f});
  // The record is looked up again after the LFOs, cables and depths have been added, so the facts
  // and the socket layout use the mixer as it stands now, not a pointer taken before those edits.
  const NodeRecord& now = *e->builder.doc().node(mixer);
  facts.record = &now;
  std::vector<eb::Socket> sockets;
  eb::layout(plate.r, now.ports, {}, false, tables.knob_sockets, sockets);
  NullPainter painter;
  std::vector<NodeId> blocks;
  ec::Gathered gathered;
  std::vector<editor::Rect> obstacles;
  editor::FrameInput input;
  bench::QuietSurface surface;
  eb::Widgets widgets;
  const ec::Response response;
  // Lives outside the loop so that the placements of the last pass can still be read for the
  // label.
  eb::trim::TrimTables trims;
  size_t placed = 0;
  for (auto _ : state) {
    // The view, the collected results and the block context are made anew on each pass, so their
    // construction is part of the measured time.
    ec::FrameView view{surface, input, editor::Rect{0, 0, 1600, 1000}, ec::Detail{true, true, true}, blocks,
                       gathered, std::nullopt, obstacles};
    ec::Collected collected;
    std::optional<editor::controls::field::OpenEntry> field;
    eb::BlockCx cx{*e, view, painter, facts, response, widgets, collected, plate, field, tables};
    // Wires comes first: it is the step given the sockets, while trims gets only the tables that
    // both share.
    eb::trim::wires(cx, sockets, trims);
    eb::trim::trims(cx, trims);
    placed = trims.placements.size();
    benchmark::DoNotOptimize(collected.routes.data());
  }
  // Counted from the last pass, outside the timing.
  size_t points = 0;
  for (const auto& t : trims.placements) points += t.wire.size();
  state.SetLabel(std::to_string(placed) + " trims, " + std::to_string(points) + " wire points");
}
BENCHMARK(TrimsOfAMixerWith16ArrivingCables)->Unit(benchmark::kMicrosecond);

}  // namespace
