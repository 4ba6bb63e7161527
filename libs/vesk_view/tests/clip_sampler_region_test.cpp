// Clip and sampler blocks in the block body region: a clip's one handle covers its face and hints
// how to open the clip, and a double-click on it asks the frame to open the clip editor on the
// block; a sampler's body is lent the block's sample view from the editor's sample views.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launch_fixture.hpp"
#include "vesk_view/body/clip.hpp"
#include "vesk_view/body/sampler.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/samples/sample.hpp"
#include "vesk_view/canvas/typed.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas::typed::clip_face {
namespace {

using body::HandleId;
using controls::field::FieldOutcome;
using controls::field::OpenEntry;

// Runs body_region for a single block without a window and looks at what it leaves behind. The
// widgets log the handles the body asks for and answer with scripted hover and click states; the
// frame's requests and kept areas land in the gathered record, pictures in a recording painter. A
// test scripts a handle, runs a frame and reads these. Widgets, painter and gathered record live
// as long as the fixture, so their contents add up over frames unless a test clears them.
struct FaceWidgets final : block::Widgets {
  std::map<std::string, block::HandleItem> script;
  std::vector<std::pair<std::string, paint::Rect>> handles;
  // The request is logged before the script is consulted, so handles nobody scripted are counted
  // too. Those answer with a default item, neither hovered nor clicked.
  block::HandleItem body_handle(std::string_view id, const paint::Rect& rect, bool) override {
    handles.emplace_back(std::string(id), rect);
    const auto it = script.find(std::string(id));
    return it == script.end() ? block::HandleItem{} : it->second;
  }
  FieldOutcome field(const paint::Rect&, OpenEntry&) override { return FieldOutcome::Editing; }
  float frame_seconds() override { return 1.0f / 60; }
};

// A surface without input: the clock stands at 0, no button is down, and block_area returns an
// empty run without calling the drawing function it is given. The scroll device is handed out by
// reference and so needs a member behind it.
struct FaceSurface final : Surface {
  std::optional<bool> device;
  paint::RecordingPainter p;
  double time() override { return 0; }
  bool buttons_down() override { return false; }
  Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return p; }
  AreaRun block_area(NodeId, std::optional<Pt>, Pt, bool,
                     const std::function<void(paint::Painter&, const Response&)>&) override {
    return {};
  }
};

// The view is built from the surface, input, blocks, gathered record and obstacles, so these must
// stay declared above it. The block is added while the members are initialised, after its kind.
struct RegionOf : test::Performance {
  std::string kind;
  const body::Body* body;
  NodeId node;
  FaceWidgets widgets;
  FaceSurface surface;
  paint::RecordingPainter painter;
  FrameInput input;
  std::vector<NodeId> blocks;
  Gathered gathered;
  std::vector<Rect> obstacles;
  FrameView view{surface, input, Rect{0, 0, 800, 600}, Detail{}, blocks, gathered, std::nullopt, obstacles};
  block::Plate plate{{0, 0, 180, 120}, {0, 20, 180, 81}, {}, {}, false};
  block::BlockTables tables;
  std::optional<OpenEntry> field;

  // The constructor moves k into the member first; the block is then added under the member
  // `kind`, not under the emptied parameter.
  RegionOf(std::string k, const body::Body& b) : kind(std::move(k)), body(&b), node(block(kRootId, kind, "it")) {}

  // Read again for each frame, so that a frame sees the record the document holds at that moment.
  Facts facts() const {
    Facts f;
    f.node = node;
    f.record = doc().node(node);
    f.spec = e->registry->get(kind);
    f.content.arrays = e->registry->arrays(kind);
    f.body = body;
    f.colour = paint::Color32::rgb(0x3fcbb4);
    return f;
  }
  // The response and the collected record are new for each call, so a pick cannot carry over from
  // one frame to the next. The context refers to the locals here and must not outlive the call.
  Collected frame() {
    const Facts f = facts();
    Response r;
    Collected c;
    block::BlockCx cx{*e, view, painter, f, r, widgets, c, plate, field, tables};
    body_region(cx);
    return c;
  }
};

struct ClipFace : RegionOf {
  ClipFace() : RegionOf("clip", body::clip::clip_body) {}
  // The base class has already added the block when this is initialised.
  NodeId riff = node;
  // The handle's name is derived from the control of the kind's first array, the same way the body
  // names it, so the test does not depend on how the name is spelled.
  std::string face() const { return HandleId::clip_face(ControlId{e->registry->arrays("clip")[0].control}).debug(); }
};

TEST_F(ClipFace, TheFaceIsOneHandleAndADoubleClickOpensTheClip) {
  (void)frame();
  ASSERT_EQ(widgets.handles.size(), 1u);
  EXPECT_EQ(widgets.handles[0].first, face());
  EXPECT_EQ(gathered.pitch_windows.count(riff), 1u) << "the face's pitch range kept for the frame";
  // With no script the handle is neither hovered nor clicked; this is the baseline for the two
  // steps below.
  EXPECT_FALSE(gathered.enter_clip);

  widgets.script[face()] = {.hovered = true};
  (void)frame();
  EXPECT_NE(e->hover_text.value_or("").find("2×click to open this clip"), std::string::npos);
  EXPECT_FALSE(gathered.enter_clip) << "hovering opens nothing";

  // The body does not open the editor itself. It leaves the node in the gathered record for the
  // frame to act on.
  widgets.script[face()] = {.hovered = true, .double_clicked = true};
  (void)frame();
  EXPECT_EQ(gathered.enter_clip, riff);
}

// The editor's views, one of them for every block.
struct OneView final : SampleViews {
  SampleView shown;
  // Does nothing, so the picture a test has filled in stays as it is when the editor asks for a
  // rebuild.
  void rebuild(NodeId, uint16_t, const SampleRef*, WaveView) override {}
  const SampleView* view(NodeId) const override { return &shown; }
};

struct SamplerRegion : RegionOf {
  SamplerRegion() : RegionOf("sampler", body::sampler::sampler_body) {}
};

TEST_F(SamplerRegion, TheBodyDrawsTheBlocksSampleView) {
  (void)frame();
  bool named = false;
  for (const paint::Shape& s : painter.shapes) named = named || s.text == "no sample";
  EXPECT_TRUE(named) << "no views installed: the empty picture";

  auto views = std::make_shared<OneView>();
  views->shown.name = "loop.wav";
  views->shown.seconds = 1.0f;
  // One peak for each column, so the view counts as filled over its whole width.
  views->shown.peaks.assign(kSampleViewColumns, Peak{-0.5f, 0.5f});
  e->sample_views = views;
  // Shapes and handles pile up over frames. Without these two clears, text and handles from the
  // first, empty frame would be counted below.
  painter.shapes.clear();
  widgets.handles.clear();
  (void)frame();
  named = false;
  for (const paint::Shape& s : painter.shapes) named = named || s.text == "loop.wav";
  EXPECT_TRUE(named) << "the name under the waveform";
  EXPECT_EQ(widgets.handles.size(), 4u) << "the window's two ends and the slice's edges";
  EXPECT_EQ(gathered.axis_bands.count(node), 1u) << "the wave area kept for the frame";
}

}  // namespace
}  // namespace vesk::editor::canvas::typed::clip_face
