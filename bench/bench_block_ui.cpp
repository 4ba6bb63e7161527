// Block drawing: one canvas frame whose 200 blocks (each with six sockets, two of them cabled) are
// drawn by `block_ui` into a painter that keeps nothing, headless (aim under 1 ms of CPU); and the
// same with one block hovered, whose line is made every frame: its harmonic (the block's response
// to a test sine) and the document's latency, each measured once a frame.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "editor_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/canvas/block/block.hpp"

namespace {

using namespace vesk;
using bench::NoFolders;
using bench::NullPainter;
namespace paint = editor::paint;
namespace ec = editor::canvas;

// Block areas that run their contents at once; the first block hovered.
struct HeadlessSurface final : ec::Surface {
  NullPainter painter_;
  std::optional<bool> device;
  std::optional<NodeId> hovered;
  double time() override { return 1.0; }
  bool buttons_down() override { return false; }
  ec::Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return painter_; }
  ec::AreaRun block_area(NodeId node, std::optional<paint::Pt> pin, paint::Pt size, bool,
                         const std::function<void(paint::Painter&, const ec::Response&)>& contents) override {
    ec::Response r;
    const paint::Pt at = pin.value_or(paint::Pt{});
    r.rect = editor::Rect{at.x, at.y, at.x + size.x, at.y + size.y};
    r.hovered = hovered == node;
    contents(painter_, r);
    return ec::AreaRun{true, r};
  }
};

// The first kind of the registry with six ports outside the displays.
std::string_view six_port_kind(const Registry& registry) {
  for (const ModuleSpec* spec : registry.specs())
    if (spec->ports.size() == 6 && spec->category != Category::Display) return spec->id;
  return "gain";
}

void BlockUi(benchmark::State& state, bool hover) {
  const Registry& registry = nodes::shared_registry();
  GraphBuilder builder(registry);
  const std::string_view kind = six_port_kind(registry);
  std::vector<NodeId> blocks;
  for (int i = 0; i < 200; ++i)
    blocks.push_back(*builder.add_node_at(kRootId, kind, Pos{float(i % 20) * 4, float(i / 20) * 5}));
  // Each block's first output into the next block's first input.
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    std::optional<PortId> out, in;
    for (const PortEntry& p : builder.doc().node(blocks[i])->ports.entries)
      if (p.dir == PortDir::Output && !out) out = p.id;
    for (const PortEntry& p : builder.doc().node(blocks[i + 1])->ports.entries)
      if (p.dir == PortDir::Input && !in) in = p.id;
    if (out && in) (void)builder.apply(cmd::Connect{*out, *in});
  }
  editor::Editor editor(std::move(builder), registry, storage::Storage(std::make_shared<NoFolders>()));
  editor.zoom = 0.6f;
  editor.set_viewport(editor::Rect{0, 0, 1600, 1000});
  HeadlessSurface surface;
  if (hover) surface.hovered = blocks.front();
  ec::CanvasSeams seams;
  ec::block::Widgets widgets;
  ec::block::BlockTables kept;
  seams.block_ui = [&](editor::Editor& e, ec::FrameView& view, paint::Painter& p, const ec::Facts& f,
                       const ec::Response& r) { return ec::block::block_ui(e, view, p, f, r, widgets, kept); };
  ec::CanvasTables tables;
  const editor::Rect area{0, 0, 1600, 1000};
  for (auto _ : state) {
    editor::FrameInput input;
    ec::canvas(editor, input, area, surface, seams, tables);
    benchmark::DoNotOptimize(editor.hover_text);
  }
  state.SetItemsProcessed(state.iterations() * 200);
  state.SetLabel(std::string(kind));
}
void BlockUiOf200Blocks(benchmark::State& state) { BlockUi(state, false); }
void BlockUiOf200BlocksOneHovered(benchmark::State& state) { BlockUi(state, true); }
BENCHMARK(BlockUiOf200Blocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BlockUiOf200BlocksOneHovered)->Unit(benchmark::kMicrosecond);

}  // namespace
