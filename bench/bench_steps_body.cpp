// The step lanes body and its drags:
// - the body's drawing and its handles for 8 lanes of 64 steps, one frame's worth (aim: under
//   40 µs), the painter keeping nothing;
// - one frame of a stroke across a 64-step lane through the block frame application, the stroke
//   sweeping end to end so that each frame fills the cells it skipped (aim: under 20 µs a frame).

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "dorvek_serial/fatal.hpp"
#include "editor_rig.hpp"
#include "vesk_view/body/steps.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/canvas/body_edits.hpp"
#include "vesk_view/paint/recording.hpp"

namespace {

using namespace vesk;
using bench::NoFolders;
using bench::NullPainter;
namespace ec = editor::canvas;
using editor::paint::Color32;

// The first benchmark needs no editor: it puts a node record and matching array specs together in
// memory and asks the steps body to draw them and list its handles. The second takes the whole
// road through a real editor, where a grab is applied once and each timed frame then carries one
// edit of the same drag. A surface that does nothing stands in for the window there, so the cost
// measured is that of applying the edits.
void BM_StepsBodyEightLanesDrawAndHandles(benchmark::State& state) {
  constexpr std::array<std::string_view, 8> names{"pitch", "gate", "cv", "a", "b", "c", "d", "e"};
  std::array<ArraySpec, 8> arrays{};
  NodeRecord node;
  for (size_t i = 0; i < arrays.size(); ++i) {
    arrays[i].name = names[i];
    // The same number goes into the spec here and into the node's array below, which ties each
    // lane's values to its range.
    arrays[i].control = static_cast<uint16_t>(i);
    arrays[i].min = i == 0 ? -4.0f : 0.0f;
    arrays[i].max = i == 0 ? 4.0f : 1.0f;
    arrays[i].min_len = 1;
    arrays[i].max_len = 64;
    std::vector<float> values(64);
    // Lane 0 climbs in twelfths and starts again every 12 steps, the others in quarters every 5:
    // step 13 holds 1/12 in lane 0, step 7 holds 0.5 elsewhere. All stay within the lane's min and
    // max.
    for (size_t k = 0; k < values.size(); ++k) values[k] = i == 0 ? float(k % 12) / 12.0f : float(k % 5) / 4.0f;
    node.arrays.push_back({ControlId{static_cast<uint16_t>(i)}, std::string(names[i]), std::move(values)});
  }
  ModuleSpec spec;
  const std::map<PortId, editor::shell::PortLive> live;
  editor::body::BlockContent content;
  content.arrays = arrays;
  NullPainter painter;
  for (auto _ : state) {
    // Made inside the loop, as a frame would make it, so its cost counts too.
    const editor::body::Cx cx{.rect = {0, 0, 360, 296}, .painter = painter, .spec = spec, .node = node,
                              .live = live, .content = content, .ink = Color32::rgb(0x3fcbb4)};
    editor::body::steps::steps_body.draw(cx);
    benchmark::DoNotOptimize(editor::body::steps::steps_body.handles(cx));
  }
}
BENCHMARK(BM_StepsBodyEightLanesDrawAndHandles)->Unit(benchmark::kMicrosecond);

// A surface for a drag in progress: time stands still at 0, the buttons always read as down, and
// no layer is reported under the pointer.
struct QuietSurface final : ec::Surface {
  std::optional<bool> device;
  editor::paint::RecordingPainter painter_;
  double time() override { return 0; }
  bool buttons_down() override { return true; }
  ec::Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  editor::paint::Painter& painter() override { return painter_; }
  // Returns an empty run without calling the paint callback, so nothing is drawn through this
  // road.
  ec::AreaRun block_area(NodeId, std::optional<ec::Pt>, ec::Pt, bool,
                         const std::function<void(editor::paint::Painter&, const ec::Response&)>&) override {
    return {};
  }
};

// The grab before the loop starts the drag and no frame ends it, so all iterations belong to one
// stroke on one block.
void BM_StrokeFrameOnASixtyFourStepLane(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  editor::Editor e(GraphBuilder(registry), registry, storage::Storage(std::make_shared<NoFolders>()));
  const auto added = e.builder.add_node_at(kRootId, "sequencer", Pos{1, 1});
  // A failed set-up stops the run here; the code below dereferences the new block's id without
  // another check.
  DORVEK_ASSERT(added.has_value(), "block added");
  const ControlId lane{registry.step_arrays("sequencer").front()->control};
  // Gives the lane its full 64 values, so that cell 63, the far end of the stroke, exists.
  DORVEK_ASSERT(e.builder.apply_in(kRootId, cmd::SetArray{ParamRef{*added, lane}, std::vector<float>(64, 0.0f)})
                    .has_value(),
                "lane set");
  QuietSurface surface;
  editor::FrameInput input;
  std::vector<NodeId> blocks;
  ec::Gathered gathered;
  std::vector<editor::Rect> obstacles;
  ec::FrameView view{surface, input, editor::Rect{0, 0, 1600, 1000}, ec::Detail{}, blocks, gathered, std::nullopt,
                     obstacles};
  ec::Facts facts;
  facts.node = *added;
  facts.scope = kRootId;
  facts.record = e.builder.doc().node(*added);
  facts.spec = registry.get("sequencer");
  // The block's own rectangle and its screen rectangle are equal, 180 by 108, so no zoom or pan
  // comes into it. The grab point {40, 40} lies inside.
  facts.rect = editor::Rect{36, 36, 216, 144};
  facts.screen = facts.rect;
  ec::Response response;
  response.rect = facts.screen;
  const ec::ApplySeams seams = ec::with_body_steps();
  ec::Collected grab;
  // The loop's frames carry only a drag edit, so the grab on cell 0 has to be applied before them,
  // with the same facts and seams.
  grab.grab = ec::Collected::Grab{editor::body::HandleId::step(lane, 0), {40, 40}, false};
  ec::apply_block_frame(e, view, facts, grab, response, seams);
  size_t frame = 0;
  for (auto _ : state) {
    ec::Collected c;
    // The cell alternates between the two ends, leaving 62 cells to fill in between. The increment
    // happens here, so the value below uses the new count: the first pass sets cell 0 to 1/7, the
    // second cell 63 to 2/7, and the seventh cell 0 to 0. The changing value keeps successive
    // passes from writing the same thing.
    const size_t cell = (frame++ % 2) == 0 ? 0 : 63;
    c.drag_edit = editor::body::BodyEdit{editor::body::BodyEdit::SetStep{lane, float(frame % 7) / 7.0f, cell}};
    ec::apply_block_frame(e, view, facts, c, response, seams);
    // Emptied on each pass so that whatever the frames gather cannot pile up over the run.
    gathered.clear();
  }
}
BENCHMARK(BM_StrokeFrameOnASixtyFourStepLane)->Unit(benchmark::kMicrosecond);

}  // namespace
