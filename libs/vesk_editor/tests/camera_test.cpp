// The camera's fits and zoom steps, and the moves between subgrids and clips.

#include <gtest/gtest.h>

#include "value_fixture.hpp"

namespace vesk::editor::test {
namespace {

struct View : Values {
  NodeId inner = block(drums, "subgrid", "inner");
  NodeId deep_clip = block(inner, "clip", "deep clip");
  NodeId drums_clip = block(drums, "clip", "drums clip");

  View() {
    e->take_outbox();
    e->set_viewport(Rect{0, 0, 800, 600});
  }
  Camera camera() const { return Camera{e->pan, e->zoom}; }
};

TEST_F(View, FramingFitsTheRectangleWithAMarginAndNeverEnlarges) {
  EXPECT_EQ(e->frame_bounds_in(Rect{0, 0, 2000, 100}, 3, e->view_rect), 3u);
  EXPECT_FLOAT_EQ(e->zoom, 0.376f);
  EXPECT_FLOAT_EQ(e->pan.first, 400.0f - 0.376f * 1000.0f);
  EXPECT_FLOAT_EQ(e->pan.second, 300.0f - 0.376f * 50.0f);
  EXPECT_EQ(statuses(drain()), std::vector<std::string>{"framed 3 blocks at 38%"});
  e->frame_bounds_in(Rect{10, 10, 110, 46}, 1, e->view_rect);
  EXPECT_EQ(e->zoom, 1.0f);
  EXPECT_EQ(e->pan, (std::pair{400.0f - 60.0f, 300.0f - 28.0f}));
  EXPECT_EQ(statuses(drain()), std::vector<std::string>{"framed 1 block at 100%"});
  // A point (no width, no height) frames at 100%; a huge one stops at 5%.
  e->frame_bounds_in(Rect{5, 5, 5, 5}, 1, e->view_rect);
  EXPECT_EQ(e->zoom, 1.0f);
  e->frame_bounds_in(Rect{0, 0, 1e6f, 10}, 1, e->view_rect);
  EXPECT_EQ(e->zoom, kMinZoom);
  // Nothing to frame: back to 100% about the centre.
  e->zoom = 0.5f;
  drain();
  EXPECT_EQ(e->frame_bounds_in(std::nullopt, 0, e->view_rect), 0u);
  EXPECT_EQ(e->zoom, 1.0f);
  EXPECT_EQ(statuses(drain()), std::vector<std::string>{"zoom 100%"});
}

TEST_F(View, ZoomToFitFramesTheSelectionOfTwoOrMoreElseTheGrid) {
  e->selection.set_nodes(std::vector{bass});
  e->zoom_to_fit();
  EXPECT_EQ(statuses(drain()).at(0).rfind("framed 6 blocks at ", 0), 0u);  // the top grid
  e->selection.set_nodes(std::vector{bass, lfo1});
  e->zoom_to_fit();
  EXPECT_EQ(statuses(drain()).at(0).rfind("framed 2 blocks at ", 0), 0u);
  const auto bounds = e->block_bounds(std::vector{bass, NodeId{900, 0}});
  ASSERT_TRUE(bounds.has_value());
  EXPECT_EQ(*bounds, e->block_bounds(std::vector{bass}));
  EXPECT_FALSE(e->block_bounds(std::vector{NodeId{900, 0}}).has_value());
}

TEST_F(View, AFramingWithoutAViewportWaitsForTheFirstOne) {
  e->view_rect = Rect{};
  e->zoom = 0.5f;
  EXPECT_EQ(e->frame_bounds_in(Rect{0, 0, 10, 10}, 1, e->view_rect), 0u);
  e->frame_patch();
  EXPECT_TRUE(e->frame_pending);
  EXPECT_EQ(e->zoom, 0.5f);
  EXPECT_TRUE(drain().empty());
  e->set_viewport(Rect{0, 0, 800, 600});
  EXPECT_FALSE(e->frame_pending);
  EXPECT_EQ(statuses(drain()).at(0).rfind("framed 6 blocks at ", 0), 0u);
}

TEST_F(View, ZoomStepsStayWithinTheirLimitsAboutTheViewportCentre) {
  e->zoom = 2.0f;
  e->pan = {100.0f, -50.0f};
  // The canvas point under the centre (400, 300) before and after.
  auto under_centre = [&] { return std::pair{(400.0f - e->pan.first) / e->zoom, (300.0f - e->pan.second) / e->zoom}; };
  const auto fixed = under_centre();
  e->zoom_by(2.0f);
  EXPECT_EQ(e->zoom, kMaxZoom);
  EXPECT_FLOAT_EQ(under_centre().first, fixed.first);
  EXPECT_FLOAT_EQ(under_centre().second, fixed.second);
  e->zoom = 0.06f;
  e->zoom_by(0.5f);
  EXPECT_EQ(e->zoom, kMinZoom);
  e->zoom = 1.0f;
  e->zoom_by(1.5f);
  EXPECT_EQ(statuses(drain()), (std::vector<std::string>{"zoom 300%", "zoom 5%", "zoom 150%"}));
}

TEST_F(View, EnteringAScopeTwoDeepPushesTwoLevelsAndTheTopCameraComesBack) {
  e->zoom = 0.7f;
  e->pan = {12.0f, 34.0f};
  const Camera top = camera();
  e->selection.set_nodes(std::vector{bass});
  e->set_value(ValueTarget::knob(plain(bass)), ValueMode::drag(false), 0.6f);
  e->enter_scope_of(inner);
  EXPECT_EQ(e->scope_path, (std::vector{drums, inner}));
  EXPECT_EQ(e->camera_stack.size(), 2u);
  EXPECT_EQ(e->camera_stack[0], top);
  EXPECT_EQ(e->current_scope(), inner);
  EXPECT_TRUE(e->selection.empty());
  EXPECT_FALSE(e->knob_drag.active);
  e->ascend_to(5);  // past the path: nothing
  EXPECT_EQ(e->scope_path.size(), 2u);
  e->ascend_to(0);
  EXPECT_TRUE(e->scope_path.empty());
  EXPECT_TRUE(e->camera_stack.empty());
  EXPECT_EQ(camera(), top);
  EXPECT_EQ(e->current_scope(), kRootId);
}

TEST_F(View, AClipInsideASubgridEntersItAndOpensTheClip) {
  e->enter_scope_of(drums_clip);
  EXPECT_EQ(e->scope_path, std::vector{drums});
  EXPECT_EQ(e->open_clip, drums_clip);
  EXPECT_TRUE(e->clip_window.fresh);
  const ClipWindow opened = entry_window(*e->clip_lane_of(drums_clip));
  EXPECT_EQ(e->clip_window.low, opened.low);
  EXPECT_EQ(e->clip_window.high, opened.high);
  // From inside one subgrid to a clip two deep: back to the top, then down again.
  e->enter_scope_of(deep_clip);
  EXPECT_EQ(e->scope_path, (std::vector{drums, inner}));
  EXPECT_EQ(e->open_clip, deep_clip);
  e->leave_clip();
  EXPECT_FALSE(e->open_clip.has_value());
  EXPECT_EQ(e->scope_path.size(), 2u);

  // A plain block, a missing one or a subgrid's member that is no clip change nothing.
  const auto path = e->scope_path;
  e->selection.set_nodes(std::vector{deep_clip});
  for (NodeId other : {bass, kick, NodeId{900, 0}}) e->enter_scope_of(other);
  EXPECT_EQ(e->scope_path, path);
  EXPECT_FALSE(e->selection.empty());
  e->enter_subgrid(bass);
  e->enter_clip(lead);
  EXPECT_EQ(e->scope_path, path);
  EXPECT_FALSE(e->open_clip.has_value());
}

TEST(EntryWindow, RoundsToCsAndWidensToTwoOctaves) {
  auto lane = [](std::initializer_list<float> pitches) {
    NoteLane l;
    for (float p : pitches) l.notes.push_back(NoteEvent{0, 1, p, std::nullopt, std::nullopt});
    return l;
  };
  struct Case {
    NoteLane lane;
    float low, high;
  };
  const Case cases[] = {
      {lane({}), -1.75f, 0.25f},                // no notes: C3 to C5
      {lane({0.0f}), -1.75f, 0.25f},            // A4 alone: C4..C5, widened down one octave
      {lane({-0.75f}), -1.75f, 0.25f},          // C4 exactly: C4..C4, down one, up one
      {lane({-2.0f, 1.5f}), -2.75f, 2.25f},     // already wide
      {lane({0.3f, 0.4f}), -0.75f, 1.25f},      // C#5..: C5..C6 widened down to C4
  };
  for (const Case& c : cases) {
    const ClipWindow w = entry_window(c.lane);
    EXPECT_FLOAT_EQ(w.low, c.low);
    EXPECT_FLOAT_EQ(w.high, c.high);
  }
}

}  // namespace
}  // namespace vesk::editor::test
