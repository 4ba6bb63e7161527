// The knob shelf, headless: one mixer of 16 knobs (the most a built-in kind seats; the aim was set
// for 24), three of them modulated by LFO cables,
// drawn by `shelf_ui` into a painter that keeps nothing with the pointer off the block (aim under
// 60 µs of CPU); and a frame of 100 such blocks (aim under 5 ms).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "editor_rig.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/canvas/block/shelf.hpp"

namespace {

using namespace vesk;
using bench::NoFolders;
using bench::NullPainter;
namespace paint = editor::paint;
namespace ec = editor::canvas;
namespace eb = editor::canvas::block;
namespace knob = editor::controls::knob;
namespace layout = editor::layout;

// Answers `shelf_ui`'s requests with fixed replies, apart from the knobs, which go to a real
// headless area. The area is held by reference, so it must outlive this object; `run` declares it
// first.
struct Widgets final : eb::shelf::ShelfWidgets {
  knob::HeadlessArea& area;
  explicit Widgets(knob::HeadlessArea& a) : area(a) {}
  knob::Area& knobs() override { return area; }
  float pointer_dy() override { return 0; }
  // Leaves the entry untouched and reports it as still being edited.
  editor::controls::field::FieldOutcome field(const paint::Rect&, uint8_t,
                                              editor::controls::field::OpenEntry&) override {
    return editor::controls::field::FieldOutcome::Editing;
  }
  // An empty result means that no menu item was picked.
  std::optional<size_t> knob_menu(const knob::Response&, std::span<const eb::shelf::MenuItem>) override {
    return std::nullopt;
  }
};

// The editor sits behind a pointer, so its address stays the same when the rig is returned by
// value.
struct Rig {
  std::unique_ptr<editor::Editor> editor;
  std::vector<NodeId> mixers;
};

// `count` mixers grown to their most lanes (16 knobs: no built-in kind seats more), each with three
// knob inputs fed by an LFO.
Rig make(int count) {
  const Registry& registry = nodes::shared_registry();
  Rig rig;
  rig.editor = std::make_unique<editor::Editor>(GraphBuilder(registry), registry,
                                                storage::Storage(std::make_shared<NoFolders>()));
  editor::Editor& e = *rig.editor;
  const std::string_view kind = "mixer";
  for (int i = 0; i < count; ++i) {
    // Ten mixers to a row, 8 units apart across and 12 down: number 23 lands at (24, 24) and its
    // LFO at (29, 24).
    const NodeId block = *e.builder.add_node_at(kRootId, kind, Pos{float(i % 10) * 8, float(i / 10) * 12});
    // The lanes are grown before `knob_table` reads the node below, so the table is built from the
    // enlarged record.
    if (registry.variadic(kind)) e.set_node_arity(block, registry.variadic(kind)->max_count);
    const NodeId lfo = *e.builder.add_node_at(kRootId, "lfo", Pos{float(i % 10) * 8 + 5, float(i / 10) * 12});
    const PortId out = *e.builder.doc().port_by_name_and_dir(lfo, "out", PortDir::Output);
    int fed = 0;
    for (const eb::ShelfKnob& k :
         eb::shelf::knob_table(*registry.get(kind), registry.variadic(kind), *e.builder.doc().node(block))) {
      if (fed == 3) break;
      // The type of modulation is tested first, so no connection is tried on other knobs. A
      // refused connection doesn't count towards the three, and the next knob is tried instead.
      if (k.knob->modulation == Modulation::Modulatable && e.builder.apply(cmd::Connect{out, k.port})) ++fed;
    }
    rig.mixers.push_back(block);
  }
  e.take_outbox();
  return rig;
}

// Facts and plates are worked out once before the timed loop, so layout and colour lookups stay
// out of the figure. What is timed is the area's frame call, the small per-block context and
// `shelf_ui` itself.
void run(benchmark::State& state, int count) {
  Rig rig = make(count);
  editor::Editor& e = *rig.editor;
  const Registry& registry = *e.registry;
  bench::QuietSurface surface;
  NullPainter painter;
  knob::HeadlessArea area(painter);
  Widgets widgets(area);
  editor::FrameInput input;
  std::vector<NodeId> blocks;
  ec::Gathered gathered;
  std::vector<editor::Rect> obstacles;
  eb::Widgets block_widgets;
  eb::BlockTables tables;
  std::vector<ec::Facts> facts;
  std::vector<eb::Plate> plates;
  for (const NodeId n : rig.mixers) {
    // The facts keep a pointer to this record, which relies on the document not being edited from
    // here on; `make` has already made every edit.
    const NodeRecord& r = *e.builder.doc().node(n);
    ec::Facts f;
    f.node = n;
    f.record = &r;
    f.spec = registry.get(r.kind);
    // Every block is laid out from the same origin, whatever grid position `make` gave it.
    f.rect = layout::block_rect_as(registry, r, 0, Pos{});
    f.colour = ec::block_colour(registry, r);
    const layout::Regions reg = layout::regions_of(*f.spec, layout::content_of(registry, r), f.rect);
    eb::Plate p;
    p.r = {f.rect.x0, f.rect.y0, f.rect.x1, f.rect.y1};
    p.face = {reg.face.x0, reg.face.y0, reg.face.x1, reg.face.y1};
    p.shelf = {reg.shelf.x0, reg.shelf.y0, reg.shelf.x1, reg.shelf.y1};
    facts.push_back(f);
    plates.push_back(p);
  }
  const ec::Response response;
  size_t knobs = 0;
  for (auto _ : state) {
    // Called once per frame, ahead of all the blocks, so 100 mixers share a single area frame.
    area.frame({std::nullopt, false, {}, 1.0});
    for (size_t i = 0; i < facts.size(); ++i) {
      ec::FrameView view{surface, input, editor::Rect{0, 0, 1600, 1000}, ec::Detail{true, true, true}, blocks,
                         gathered, std::nullopt, obstacles};
      // `collected` and `field` start empty for each block, so results don't pile up over the
      // iterations and no entry is open.
      ec::Collected collected;
      std::optional<editor::controls::field::OpenEntry> field;
      eb::BlockCx cx{e, view, painter, facts[i], response, block_widgets, collected, plates[i], field, tables};
      const eb::ShelfFrame frame = eb::shelf::shelf_ui(cx, widgets);
      // Overwritten by each block, so the label shows the last block's count.
      knobs = frame.knob_sockets.size();
      benchmark::DoNotOptimize(frame.knob_sockets.data());
    }
  }
  // An item is one mixer drawn: 50 iterations over 100 mixers count as 5,000, which makes the two
  // benchmarks' rates comparable.
  state.SetItemsProcessed(state.iterations() * count);
  // `front` needs at least one mixer, so `count` must not be zero.
  const NodeRecord& first = *e.builder.doc().node(rig.mixers.front());
  const size_t seats = layout::plan(*registry.get(first.kind), layout::content_of(registry, first)).seats.size();
  state.SetLabel(first.kind + ": " + std::to_string(seats) + " seats, " + std::to_string(knobs) + " knob sockets");
}

void ShelfUiOneMixerOf16Knobs(benchmark::State& state) { run(state, 1); }
void ShelfUiFrameOf100Mixers(benchmark::State& state) { run(state, 100); }
BENCHMARK(ShelfUiOneMixerOf16Knobs)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShelfUiFrameOf100Mixers)->Unit(benchmark::kMillisecond);

}  // namespace
