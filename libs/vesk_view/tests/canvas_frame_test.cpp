// The canvas frame: its steps in order (and only the first six with a clip open), the scope kept
// and repaired, a reveal that waits for the first viewport, the landing animation, block colours
// and voice tints, the ground level, the block areas pinned where the camera puts them, the empty
// subgrid's lines, the knob commit and the end of the frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "value_fixture.hpp"
#include "vesk_view/body/choice.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_view/canvas/descent.hpp"
#include "vesk_view/canvas/frame.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas {
namespace {

using paint::Color32;

// The toolkit as a test sees it: a clock, the buttons, the layer under the pointer, and every block
// area it was asked for.
struct FakeSurface final : Surface {
  double now = 10.0;
  bool down = false;
  Layer layer;
  std::optional<bool> device;
  paint::RecordingPainter background;
  paint::RecordingPainter inside;
  bool runs_contents = true;
  struct Area {
    NodeId node;
    std::optional<Pt> pin;
    Pt size;
    bool raise = false;
  };
  std::vector<Area> areas;

  double time() override { return now; }
  bool buttons_down() override { return down; }
  Layer layer_under_pointer() override { return layer; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return background; }
  AreaRun block_area(NodeId node, std::optional<Pt> pin, Pt size, bool raise,
                     const std::function<void(paint::Painter&, const Response&)>& contents) override {
    areas.push_back({node, pin, size, raise});
    Response response;
    const Pt at = pin.value_or(Pt{});
    response.rect = Rect{at.x, at.y, at.x + size.x, at.y + size.y};
    if (runs_contents) contents(inside, response);
    return AreaRun{runs_contents, response};
  }
};

struct Canvas : test::Values {
  FakeSurface surface;
  CanvasTables tables;
  FrameInput input;
  const Rect rect{0, 30, 800, 630};

  void frame(const CanvasSeams& seams = {}) { canvas(*e, input, rect, surface, seams, tables); }

  // Seams that each note their name, and a trace of the steps.
  struct Log {
    std::vector<Step> steps;
    std::vector<std::string> seams;
  };
  static CanvasSeams recording(Log& log) {
    CanvasSeams s;
    s.trace = [&log](Step step) { log.steps.push_back(step); };
    const auto pass = [&log](std::string name) {
      return [&log, name](Editor&, FrameView&) { log.seams.push_back(name); };
    };
    const auto edit = [&log](std::string name) {
      return [&log, name](Editor&, FrameView&) {
        log.seams.push_back(name);
        return false;
      };
    };
    s.breadcrumbs = [&log](Editor&, FrameView&, Pt) -> std::optional<size_t> {
      log.seams.push_back("breadcrumbs");
      return std::nullopt;
    };
    s.clip_canvas = pass("clip_canvas");
    s.minimap_geometry = [&log](Editor&, FrameView&) -> std::optional<MinimapGeometry> {
      log.seams.push_back("minimap_geometry");
      return MinimapGeometry{Rect{0, 0, 10, 10}, Rect{600, 500, 790, 620}, 1};
    };
    s.ground = [&log](Editor&, FrameView&, float) { log.seams.push_back("ground"); };
    s.grid = pass("grid");
    s.active_nodes = pass("active_nodes");
    s.block_ui = [&log](Editor&, FrameView&, paint::Painter&, const Facts&, const Response&) {
      log.seams.push_back("block_ui");
      return Collected{};
    };
    s.apply_block_frame = [&log](Editor&, FrameView&, const Facts&, Collected&, const Response&) {
      log.seams.push_back("apply_block_frame");
    };
    s.routes = pass("routes");
    s.drag_insertion = pass("drag_insertion");
    s.signal_path = pass("signal_path");
    s.cable_pass = pass("cable_pass");
    s.cable_gestures = edit("cable_gestures");
    s.canvas_gestures = edit("canvas_gestures");
    s.library_button = pass("library_button");
    s.scene_strip = [&log](Editor&, FrameView&, Pt) {
      log.seams.push_back("scene_strip");
      return ScenePicks{};
    };
    s.menu_button = pass("menu_button");
    s.minimap = [&log](Editor&, FrameView&, const MinimapGeometry&) {
      log.seams.push_back("minimap");
      return MinimapPick{};
    };
    s.shelf_overlays = pass("shelf_overlays");
    s.bounce = pass("bounce");
    s.module_search = [&log](Editor&, FrameView&, const std::vector<uint8_t>&) {
      log.seams.push_back("module_search");
      return false;
    };
    s.row_drops = edit("row_drops");
    s.osc_popup = pass("osc_popup");
    s.click_selection = pass("click_selection");
    s.panels = pass("panels");
    return s;
  }
};

TEST_F(Canvas, AFrameRunsItsStepsInOrderAndAnOpenClipOnlyTheFirstSix) {
  Log log;
  e->browser_open = true;
  e->osc_learn = OscLearnTarget{};
  frame(recording(log));
  ASSERT_EQ(log.steps.size(), kStepCount);
  for (size_t i = 0; i < kStepCount; ++i) EXPECT_EQ(static_cast<size_t>(log.steps[i]), i + 1);
  // The top grid's six blocks each drawn and applied before the next.
  std::vector<std::string> want = {"minimap_geometry", "ground", "grid", "active_nodes"};
  for (int i = 0; i < 6; ++i) {
    want.push_back("block_ui");
    want.push_back("apply_block_frame");
  }
  for (const char* name : {"routes", "drag_insertion", "signal_path", "cable_pass", "cable_gestures",
                           "canvas_gestures", "library_button", "scene_strip", "menu_button", "minimap",
                           "shelf_overlays", "bounce", "module_search", "row_drops", "osc_popup",
                           "click_selection", "panels"})
    want.push_back(name);
  EXPECT_EQ(log.seams, want);

  const NodeId clip = block(kRootId, "clip", "riff");
  e->enter_clip(clip);
  log = {};
  frame(recording(log));
  EXPECT_EQ(log.steps, (std::vector<Step>{Step::Landing, Step::Viewport, Step::Reveal, Step::ScopeRepair,
                                          Step::Breadcrumbs, Step::ClipEditor}));
  EXPECT_EQ(log.seams, (std::vector<std::string>{"breadcrumbs", "clip_canvas", "library_button", "menu_button",
                                                 "shelf_overlays", "panels"}));
  // With the clip's block gone the grid comes back, as leaving the clip leaves it.
  ASSERT_TRUE(e->builder.apply(cmd::RemoveNode{clip}).has_value());
  log = {};
  frame(recording(log));
  EXPECT_FALSE(e->open_clip);
  EXPECT_EQ(log.steps.size(), kStepCount);
}

struct Scopes : Canvas {
  NodeId inner = block(drums, "subgrid", "inner");
  NodeId clip = block(inner, "clip", "inner clip");
  const Camera top{{-120.0f, 44.5f}, 0.625f};

  Scopes() {
    e->set_viewport(rect);
    set_camera(*e, top);
    e->enter_subgrid(drums);
    e->pan = {7, 8};
    e->enter_subgrid(inner);
    e->enter_clip(clip);
    e->selection.set_nodes(std::vector{clip});
  }
  void expect_top_grid() {
    EXPECT_TRUE(e->scope_path.empty());
    EXPECT_TRUE(e->camera_stack.empty());
    EXPECT_EQ(camera_of(*e), top);  // exactly the camera the top grid had
    EXPECT_FALSE(e->open_clip);
    EXPECT_TRUE(e->selection.empty());
  }
};

TEST_F(Scopes, AVanishedInnermostShellTakesTheViewBackToTheTopGrid) {
  ASSERT_EQ(e->camera_stack.size(), e->scope_path.size());
  // An agent deletes the outer shell, and the inner one with it, between two frames.
  ASSERT_TRUE(e->builder.apply(cmd::RemoveNode{drums}).has_value());
  e->knob_drag = KnobDrag{true, plain(lfo1), 0.1f, 0.2f};
  frame();
  expect_top_grid();
  EXPECT_FALSE(e->knob_drag.active);  // gestures cancelled
}

TEST_F(Scopes, BreadcrumbsGoUpOrLeaveTheClip) {
  // Level 0 inside two subgrids: the top grid's camera, the clip closed.
  crumb_clicked(*e, 0);
  expect_top_grid();
  // The level that holds the clip leaves only the clip.
  e->enter_subgrid(drums);
  e->enter_subgrid(inner);
  e->enter_clip(clip);
  crumb_clicked(*e, 2);
  EXPECT_FALSE(e->open_clip);
  EXPECT_EQ(e->scope_path, (std::vector{drums, inner}));
  // Level 1: back into Drums with the camera it had when inner was entered.
  const Camera drums_camera = e->camera_stack[1];
  crumb_clicked(*e, 1);
  EXPECT_EQ(e->scope_path, std::vector{drums});
  EXPECT_EQ(camera_of(*e), drums_camera);
  // Through the frame's seam.
  CanvasSeams seams;
  std::optional<Pt> corner;
  seams.breadcrumbs = [&](Editor&, FrameView&, Pt at) -> std::optional<size_t> {
    corner = at;
    return 0;
  };
  frame(seams);
  EXPECT_EQ(corner, (Pt{8, 38}));
  expect_top_grid();
}

TEST_F(Canvas, ARevealBeforeTheFirstViewportWaitsForIt) {
  e->view_rect = Rect{};
  e->bindings_panel.open = true;
  e->bindings_panel.width = 300;
  e->reveal_node(lfo2);
  EXPECT_EQ(e->pending_reveal, lfo2);
  frame();
  EXPECT_FALSE(e->pending_reveal);
  // Framed left of the panel: the room's right edge 800 − 316, never left of 40 % of the width.
  const Rect block = to_screen(camera_of(*e), *e->block_bounds(std::vector{lfo2}));
  EXPECT_NEAR((block.x0 + block.x1) * 0.5f, 484.0f * 0.5f, 0.01f);
  e->bindings_panel.width = 700;
  e->reveal_node(lfo3);
  const Rect other = to_screen(camera_of(*e), *e->block_bounds(std::vector{lfo3}));
  EXPECT_NEAR((other.x0 + other.x1) * 0.5f, 320.0f * 0.5f, 0.01f);
}

// Sample views that say whether audio is still being read, and count the whole rebuilds asked of them.
struct WaitingViews final : SampleViews {
  bool waiting = true;
  int rebuilds = 0;
  void rebuild(NodeId, uint16_t, const SampleRef*, WaveView) override {}
  void clear() override { ++rebuilds; }
  bool pending() const override { return waiting; }
};

TEST_F(Canvas, ViewsWaitingForAudioAreRebuiltEachFrameUntilItIsThere) {
  auto views = std::make_shared<WaitingViews>();
  e->sample_views = views;
  e->repaint->take_requested();
  frame();
  EXPECT_EQ(views->rebuilds, 1);
  EXPECT_TRUE(e->repaint->take_requested());
  views->waiting = false;
  frame();
  EXPECT_EQ(views->rebuilds, 1);
  EXPECT_FALSE(e->repaint->take_requested());
}

TEST_F(Canvas, TheLandingAnimationRunsTwoSecondsAskingForFrames) {
  e->landing = Editor::LandingHighlight{lfo1, 0.0f};
  e->repaint->take_requested();
  const std::vector<std::pair<double, float>> frames = {{10.0, 0.0f}, {10.5, 0.25f}, {11.5, 0.75f}, {12.25, 1.0f}};
  for (const auto& [t, progress] : frames) {
    surface.now = t;
    frame();
    EXPECT_FLOAT_EQ(e->landing->progress, progress) << t;
    EXPECT_EQ(e->repaint->take_requested(), progress < 1.0f) << t;
  }
  EXPECT_TRUE(e->landing->finished);
  surface.now = 30.0;
  frame();
  EXPECT_FLOAT_EQ(e->landing->progress, 1.0f);
}

TEST(CanvasColours, CategoriesCustomColoursAndVoiceTints) {
  const Registry& registry = nodes::shared_registry();
  const std::vector<std::pair<size_t, uint32_t>> table = {
      {0, 0xa6afb9}, {1, 0xe0549c}, {2, 0x3fcbb4}, {5, 0xd97b3c}, {8, 0x7d8792},
      {13, 0x7eddd0}, {14, 0xa6afb9}, {16, 0x7d8792}, {17, 0x7d8792}, {99, 0x7d8792},
  };
  for (const auto& [index, rgb] : table) EXPECT_EQ(category_colour(index), Color32::rgb(rgb)) << index;
  EXPECT_EQ(kind_colour(registry, "sine_osc"), Color32::rgb(0xe0549c));
  EXPECT_EQ(kind_colour(registry, "no_such_kind"), Color32::rgb(0x7d8792));
  NodeRecord custom;
  custom.kind = "sine_osc";
  custom.color = Color{0x12, 0x34, 0x56};
  EXPECT_EQ(block_colour(registry, custom), Color32::rgb(0x123456));  // opaque
  custom.color.reset();
  EXPECT_EQ(block_colour(registry, custom), Color32::rgb(0xe0549c));
  // Owners 0, 1 and 5, as Python's colorsys and the sRGB transfer give them.
  EXPECT_EQ(voice_colour(0), (Color32{158, 204, 243, 255}));
  EXPECT_EQ(voice_colour(1), (Color32{243, 158, 177, 255}));
  EXPECT_EQ(voice_colour(5), (Color32{158, 243, 243, 255}));
}

TEST_F(Canvas, AVoicedBlockIsTintedByItsOwnersPlace) {
  e->builder.doc_mut().set_voiced_by(lfo2, lfo1);
  e->builder.doc_mut().set_voiced_by(lfo3, bass);
  const std::vector<NodeId> owners = doc().voice_owners();
  ASSERT_EQ(owners.size(), 2u);
  const size_t lfo1_place = owners[0] == lfo1 ? 0 : 1;
  EXPECT_EQ(voice_tint(doc(), owners, lfo2), voice_colour(lfo1_place));
  EXPECT_EQ(voice_tint(doc(), owners, lfo3), voice_colour(1 - lfo1_place));
  EXPECT_FALSE(voice_tint(doc(), owners, lfo1));  // not voiced
  const std::vector<NodeId> unlisted = {bass};
  EXPECT_FALSE(voice_tint(doc(), std::span<const NodeId>(unlisted).first(0), lfo2));  // owner not listed
  // The frame hands the tint to the block.
  CanvasSeams seams;
  std::map<NodeId, std::optional<Color32>> rings;
  seams.block_ui = [&](Editor&, FrameView&, paint::Painter&, const Facts& f, const Response&) {
    rings[f.node] = f.ring;
    return Collected{};
  };
  frame(seams);
  EXPECT_EQ(rings.at(lfo2), voice_colour(lfo1_place));
  EXPECT_FALSE(rings.at(bass));
}

TEST(CanvasColours, TheGroundFollowsTheLoudestOutput) {
  struct Row {
    std::map<NodeId, OutputLevel> levels;
    float want;
  };
  const NodeId a{1, 0}, b{2, 0};
  const std::vector<Row> rows = {
      {{}, 0.0f},
      {{{a, {1.0f, 0.5f, 0}}}, 1.0f},
      {{{a, {0.001f, 0.0f, 0}}}, 0.0f},  // −60 dB
      {{{a, {0.0f, 0.0f, 0}}}, 0.0f},
      {{{a, {0.01f, 0.1f, 0}}, {b, {0.0f, 0.0f, 0}}}, 40.0f / 60.0f},  // −20 dB
      {{{a, {std::nanf(""), 0.1f, 0}}}, 40.0f / 60.0f},
      {{{a, {4.0f, 0.0f, 0}}}, 1.0f},
  };
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(ground_level(rows[i].levels), rows[i].want, 1e-6f) << i;
}

TEST_F(Canvas, BlockAreasArePinnedWhereTheCameraPutsThemAndRaisedOnce) {
  e->pan = {30, -12};
  e->zoom = 0.5f;
  e->last_opened_fold = lfo2;
  CanvasSeams seams;
  std::vector<Facts> facts;
  seams.block_ui = [&](Editor&, FrameView&, paint::Painter& p, const Facts& f, const Response&) {
    facts.push_back(f);
    p.rect_filled({f.rect.x0, f.rect.y0, f.rect.x1, f.rect.y1}, 0, Color32::rgb(0xffffff));  // canvas units
    return Collected{};
  };
  frame(seams);
  ASSERT_EQ(surface.areas.size(), 6u);  // the top grid, in id order
  // Each block drew in canvas units onto its own area.
  const std::vector<paint::Shape> fills = surface.inside.of(paint::Shape::Kind::RectFilled);
  ASSERT_EQ(fills.size(), 6u);
  for (size_t i = 0; i < fills.size(); ++i) {
    const Pt corner = *surface.areas[i].pin;
    EXPECT_EQ(fills[i].points[0], corner);
    EXPECT_EQ(fills[i].points[1], (Pt{corner.x + surface.areas[i].size.x, corner.y + surface.areas[i].size.y}));
  }
  for (size_t i = 1; i < surface.areas.size(); ++i) EXPECT_LT(surface.areas[i - 1].node, surface.areas[i].node);
  for (size_t i = 0; i < facts.size(); ++i) {
    const FakeSurface::Area& area = surface.areas[i];
    const Rect& r = facts[i].rect;
    EXPECT_EQ(area.pin, (Pt{30 + 0.5f * r.x0, -12 + 0.5f * r.y0}));
    EXPECT_EQ(area.size, (Pt{0.5f * r.width(), 0.5f * r.height()}));
    EXPECT_EQ(area.raise, area.node == lfo2);
  }
  EXPECT_FALSE(e->last_opened_fold);
  surface.areas.clear();
  frame(seams);
  EXPECT_TRUE(std::none_of(surface.areas.begin(), surface.areas.end(), [](const auto& a) { return a.raise; }));
}

TEST_F(Canvas, ABlockAreaThatRunsNothingIsAFault) {
  surface.runs_contents = false;
  EXPECT_DEATH(frame(), "every block area runs its contents");
}

TEST_F(Canvas, AnEmptySubgridSaysHowToFillItAndAnEmptyTopGridSaysNothing) {
  const NodeId empty = block(kRootId, "subgrid", "empty");
  e->enter_subgrid(empty);
  frame();
  const std::vector<paint::Shape> texts = surface.background.of(paint::Shape::Kind::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, kEmptySubgridLine);
  EXPECT_EQ(texts[1].text, kEmptySubgridPorts);
  const Color32 grey = Color32::from_straight(128, 130, 131, 140);
  const float size = 13.0f;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(texts[i].fill, grey);
    EXPECT_EQ(texts[i].font, paint::proportional(size));
    // Centred on (400, 330) and 18 lower (the recording painter sets a character 0.5 × size wide).
    const auto chars = std::count_if(texts[i].text.begin(), texts[i].text.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    const float width = 0.5f * size * static_cast<float>(chars);
    EXPECT_FLOAT_EQ(texts[i].points[0].x, 400.0f - width / 2);
    EXPECT_FLOAT_EQ(texts[i].points[0].y, 330.0f + 18.0f * static_cast<float>(i) - size / 2);
  }
  // A subgrid with blocks, and an empty top grid, show neither.
  surface.background.shapes.clear();
  e->ascend_to(0);
  e->enter_subgrid(drums);
  frame();
  EXPECT_TRUE(surface.background.shapes.empty());
  auto bare = test::editor_on(test::no_folders());
  canvas(*bare, input, rect, surface, {}, tables);
  EXPECT_TRUE(surface.background.shapes.empty());
}

// The knob edit a frame finished, once no pointer button is down.
TEST_F(Canvas, TheKnobCommitRecordsOneEntryOrNone) {
  const ParamRef knob = plain(lfo1);
  const float start = value(knob);
  const auto drag_to = [&](float v) {
    ASSERT_TRUE(e->set_value(ValueTarget{ValueTarget::Param{knob}}, ValueMode::drag(false), v));
  };
  // Let go at the start value: no entry.
  size_t position = history_position();
  drag_to(0.9f);
  drag_to(start);
  frame();
  EXPECT_EQ(history_position(), position);
  EXPECT_FALSE(e->knob_drag.active);
  // Still held: nothing yet; let go elsewhere: one "set param".
  drag_to(0.75f);
  surface.down = true;
  frame();
  EXPECT_TRUE(e->knob_drag.active);
  EXPECT_EQ(history_position(), position);
  surface.down = false;
  frame();
  EXPECT_NE(history_position(), position);
  EXPECT_EQ(last_label(), "set param");
  EXPECT_FLOAT_EQ(value(knob), 0.75f);
  // A shelf's gesture value alone: "gesture".
  position = history_position();
  e->shelf_gesture = Editor::ShelfGesture{plain(lfo2), 0.33f};
  frame();
  EXPECT_EQ(last_label(), "gesture");
  EXPECT_FLOAT_EQ(value(plain(lfo2)), 0.33f);
  EXPECT_FALSE(e->shelf_gesture);
  // An open transaction is joined, whatever its label.
  position = history_position();
  e->builder.begin(Author::human(), "shelf move");
  drag_to(0.2f);
  e->shelf_gesture = Editor::ShelfGesture{plain(lfo3), 0.4f};
  frame();
  EXPECT_EQ(history_position(), position + 1);
  EXPECT_EQ(last_label(), "shelf move");
  EXPECT_FLOAT_EQ(value(knob), 0.2f);
  EXPECT_FLOAT_EQ(value(plain(lfo3)), 0.4f);
  EXPECT_FALSE(e->builder.open_transaction());
}

TEST_F(Canvas, TheFrameAsksForOneRecompileAndEntersAClipAfterItsSubgrid) {
  const NodeId riff = block(drums, "clip", "riff");
  drain();
  CanvasSeams seams;
  seams.cable_gestures = [](Editor&, FrameView&) { return true; };
  seams.canvas_gestures = [](Editor&, FrameView&) { return true; };
  seams.apply_block_frame = [&](Editor&, FrameView& view, const Facts&, Collected&, const Response&) {
    view.gathered.edited = true;
    view.gathered.enter_clip = riff;      // a clip inside the subgrid asked to be opened …
    view.gathered.enter_subgrid = drums;  // … and its shell to be entered
  };
  frame(seams);
  EXPECT_EQ(recompiles(drain()), 1u);
  EXPECT_EQ(e->scope_path, std::vector{drums});
  EXPECT_EQ(e->open_clip, riff);  // entering the subgrid first would have closed it otherwise
}

TEST_F(Canvas, AnAdditionFromTheBrowserIsSaidUnlessItSwappedAKind) {
  e->browser_open = true;
  CanvasSeams seams;
  std::vector<uint8_t> offered;
  seams.module_search = [&](Editor&, FrameView&, const std::vector<uint8_t>& categories) {
    offered = categories;
    return true;
  };
  frame(seams);
  EXPECT_EQ(statuses(drain()), std::vector<std::string>{"added from browser"});
  EXPECT_EQ(offered.back(), 16);
  EXPECT_EQ(offered.size(), 17u);  // every category holds a kind
  e->swap_target = bass;
  frame(seams);
  EXPECT_TRUE(statuses(drain()).empty());
  // A swap picked closes the popup, which forgets its target: still no line.
  seams.module_search = [](Editor& editor, FrameView&, const std::vector<uint8_t>&) {
    editor.close_browser();
    return true;
  };
  e->browser_open = true;
  e->swap_target = bass;
  frame(seams);
  EXPECT_TRUE(statuses(drain()).empty());
}

TEST_F(Canvas, TheMinimapCentresTheViewAndSaysWhatItDoes) {
  CanvasSeams seams;
  seams.minimap_geometry = [](Editor&, FrameView&) -> std::optional<MinimapGeometry> {
    return MinimapGeometry{Rect{0, 0, 100, 100}, Rect{600, 500, 790, 620}, 1.0f};
  };
  std::vector<Rect> obstacles;
  seams.minimap = [&](Editor&, FrameView& view, const MinimapGeometry&) {
    obstacles = view.obstacles;
    return MinimapPick{true, Pt{250, 100}};
  };
  e->zoom = 0.5f;
  frame(seams);
  EXPECT_EQ(e->hover_text, std::string(kMinimapHover));
  EXPECT_EQ(e->pan, (std::pair{400.0f - 125.0f, 330.0f - 50.0f}));
  ASSERT_FALSE(obstacles.empty());
  EXPECT_EQ(obstacles.back(), (Rect{600, 500, 790, 620}));
  // The hover text is the frame's own: emptied at the next frame's start.
  frame();
  EXPECT_FALSE(e->hover_text);
}

// A block's facts carry its body as the body choice and the identity mark give it.
TEST_F(Canvas, EachBlockIsHandedItsBodyUnlessItHasAMarkOfItsOwn) {
  const NodeId sampler = block(kRootId, "sampler", "loop");
  const NodeId add = block(kRootId, "add", "sum");
  CanvasSeams seams;
  std::map<NodeId, Facts> seen;
  seams.block_ui = [&](Editor&, FrameView&, paint::Painter&, const Facts& f, const Response&) {
    seen[f.node] = f;
    return Collected{};
  };
  frame(seams);
  using paint::identity::Identity;
  EXPECT_EQ(seen.at(sampler).identity, Identity::Body);
  EXPECT_EQ(seen.at(sampler).body, body::body_for(*registry().get("sampler"), seen.at(sampler).content));
  EXPECT_NE(seen.at(sampler).body, nullptr);
  EXPECT_EQ(seen.at(add).identity, Identity::Add);
  EXPECT_EQ(seen.at(add).body, nullptr);
  EXPECT_EQ(seen.at(bass).colour, Color32::rgb(0xe0549c));
}

// Once its tables have grown to the scope, a frame with the seams at their defaults allocates
// nothing, voiced blocks and a selection included.
TEST_F(Canvas, ASecondFrameOfTheSameScopeAllocatesNothing) {
  e->builder.doc_mut().set_voiced_by(lfo2, lfo1);
  e->selection.set_nodes(std::vector{bass, lfo3});
  surface.areas.reserve(64);
  frame();
  surface.areas.clear();
  {
    dorvek::testkit::AllocGuard guard;
    frame();
  }
  EXPECT_EQ(surface.areas.size(), 6u);
}

TEST(CanvasSearch, PortTerminalsAreOfferedOnlyInsideASubgrid) {
  const Registry& registry = nodes::shared_registry();
  const std::vector<uint8_t> top = search_categories(registry, false);
  const std::vector<uint8_t> inside = search_categories(registry, true);
  EXPECT_EQ(inside.back(), 16);
  EXPECT_EQ(top.back(), 16);
  EXPECT_GE(inside.size(), top.size());
}

}  // namespace
}  // namespace vesk::editor::canvas
