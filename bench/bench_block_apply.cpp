// The block frame application on a 500-block patch, with the outbox taken each time as the shell
// does every frame:
// - an empty record for every block, one frame's worth (aim: under 0.2 ms);
// - one knob drag step through the application (aim: under 20 µs beyond the drag step alone,
//   measured here beside it).

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "dorvek_serial/fatal.hpp"
#include "editor_rig.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/canvas/apply.hpp"
#include "vesk_view/paint/recording.hpp"

namespace {

using namespace vesk;
using bench::NoFolders;
namespace ec = editor::canvas;

// A toolkit with the primary button held and nothing else.
struct HeldSurface final : ec::Surface {
  // Kept as a member because scroll_device() hands out a reference to it, which has to stay valid
  // after the call returns.
  std::optional<bool> device;
  editor::paint::RecordingPainter painter_;
  double time() override { return 0; }
  bool buttons_down() override { return true; }
  ec::Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  editor::paint::Painter& painter() override { return painter_; }
  // Returns an empty run and never calls the contents callback: the benchmarks call the
  // application directly, with the responses that Frame has prepared.
  ec::AreaRun block_area(NodeId, std::optional<ec::Pt>, ec::Pt, bool,
                         const std::function<void(editor::paint::Painter&, const ec::Response&)>&) override {
    return {};
  }
};

struct Frame {
  std::unique_ptr<editor::Editor> e;
  HeldSurface surface;
  editor::FrameInput input;
  std::vector<NodeId> blocks;
  ec::Gathered gathered;
  std::vector<editor::Rect> obstacles;
  // Has to stay below surface, input, blocks, gathered and obstacles: members are initialised in
  // declaration order, and the view is built from those five.
  ec::FrameView view{surface, input, editor::Rect{0, 0, 1600, 1000}, ec::Detail{}, blocks, gathered, std::nullopt,
                     obstacles};
  // Facts and areas run parallel to blocks: index i means the same block in all three.
  std::vector<ec::Facts> facts;
  std::vector<ec::Response> areas;
  ParamRef knob{};
  float lo = 0, hi = 1;

  // Needs a count above 250, since blocks[250] is the block whose knob gets dragged.
  explicit Frame(size_t count) {
    const Registry& registry = nodes::shared_registry();
    e = std::make_unique<editor::Editor>(GraphBuilder(registry), registry,
                                         storage::Storage(std::make_shared<NoFolders>()));
    for (size_t i = 0; i < count; ++i) {
      // Rows of 25, three grid units apart. The row is an integer division made before the cast,
      // so block 26 lands at (3, 3).
      const auto added = e->builder.add_node_at(kRootId, "sine_osc", Pos{float(i % 25) * 3, float(i / 25) * 3});
      DORVEK_ASSERT(added.has_value(), "block added");
      blocks.push_back(*added);
    }
    const editor::Camera camera = ec::camera_of(*e);
    for (const NodeId node : blocks) {
      const NodeRecord& record = *e->builder.doc().node(node);
      ec::Facts f;
      f.node = node;
      f.scope = kRootId;
      // One grid unit is 36 canvas units and a block is drawn 72 square, so block 26 at (3, 3)
      // covers 108 to 180 on both axes, 36 clear of its neighbours.
      f.rect = editor::Rect{record.pos.x * 36, record.pos.y * 36, record.pos.x * 36 + 72, record.pos.y * 36 + 72};
      f.screen = ec::to_screen(camera, f.rect);
      facts.push_back(f);
      ec::Response r;
      r.rect = f.screen;
      areas.push_back(r);
    }
    const NodeRecord& middle = *e->builder.doc().node(blocks[250]);
    for (const auto& param : middle.params) {
      // Takes the first control that is not structural and has a real range. The negated
      // comparison also turns down a range with a NaN bound.
      if (registry.is_structural(middle.kind, param.control.value)) continue;
      const auto spec = registry.knob_on(middle, param.control.value);
      if (!spec || !(spec->max > spec->min)) continue;
      knob = ParamRef{blocks[250], param.control};
      lo = spec->min;
      hi = spec->max;
      break;
    }
    DORVEK_ASSERT(knob.node == blocks[250], "a knob to drag");
    // Empties what the setup left in the outbox, so that the first timed iteration doesn't pay for
    // adding the blocks.
    e->take_outbox();
  }
};

void BM_EmptyRecords500(benchmark::State& state) {
  Frame f(500);
  for (auto _ : state) {
    // The gathered tables start empty each frame, so nothing can pile up in them from one
    // iteration to the next.
    f.gathered.clear();
    for (size_t i = 0; i < f.blocks.size(); ++i) {
      ec::Collected collected;
      ec::apply_block_frame(*f.e, f.view, f.facts[i], collected, f.areas[i]);
    }
    benchmark::DoNotOptimize(f.e->take_outbox());
  }
  state.SetLabel("one frame of 500 blocks per iteration");
}
BENCHMARK(BM_EmptyRecords500)->Unit(benchmark::kMicrosecond);

void BM_KnobDragStepApplied(benchmark::State& state) {
  Frame f(500);
  float step = 0;
  for (auto _ : state) {
    // Climbs by 0.01 to about 0.9 and starts again at 0, so each iteration sets a value different
    // from the last one. With a range of 0 to 1 the first set is 0.01.
    step = step > 0.9f ? 0.0f : step + 0.01f;
    ec::Collected collected;
    collected.param_sets.emplace_back(f.knob.control, f.lo + (f.hi - f.lo) * step);
    // Index 250 has to match the block chosen for the knob in Frame, since the record names only
    // the control and the facts name the block.
    ec::apply_block_frame(*f.e, f.view, f.facts[250], collected, f.areas[250]);
    benchmark::DoNotOptimize(f.e->take_outbox());
  }
}
BENCHMARK(BM_KnobDragStepApplied);

// The same drag step straight through the editor, for the difference.
void BM_KnobDragStepAlone(benchmark::State& state) {
  Frame f(500);
  float step = 0;
  for (auto _ : state) {
    // The same sequence of steps as in BM_KnobDragStepApplied. Change both together, or the
    // difference between the two no longer shows the cost of the application alone.
    step = step > 0.9f ? 0.0f : step + 0.01f;
    benchmark::DoNotOptimize(f.e->set_value(editor::ValueTarget::knob(f.knob), editor::ValueMode::drag(false),
                                            f.lo + (f.hi - f.lo) * step));
    benchmark::DoNotOptimize(f.e->take_outbox());
  }
}
BENCHMARK(BM_KnobDragStepAlone);

}  // namespace
