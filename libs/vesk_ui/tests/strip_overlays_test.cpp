// The breadcrumbs, the scene strip and the probe window on Dear ImGui: clicks on a crumb and a
// chip (⌥ firing at once), the capture field's focus and Enter on a bare context, and the probe
// window's pixels offscreen.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bare_imgui.hpp"
#include "editor_rig.hpp"
#include "vesk_view/canvas/strip.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_ui/canvas/strip.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/cables/readout.hpp"
#include "vesk_view/canvas/frame.hpp"

namespace vesk::ui::canvas {
namespace {

namespace ec = editor::canvas;
namespace ep = editor::paint;
using editor::Key;
using editor::KeyEvent;

// Runs the strip, the crumbs and the probe window through real Dear ImGui frames against a quiet
// editor, then looks their windows up by name. frame() submits one frame and keeps what was
// picked; click() strings several of them together to move, press and release the pointer. The
// tests then read the kept picks, the editor's own state or a window's position. The last test
// stands apart from the fixture: it paints two readouts offscreen and measures pixels with
// distance(), partly against colours worked out by blend().
struct StripOverlays : ::testing::Test {
  // Members are built in this order and destroyed in reverse, so env is in place before
  // quiet_editor() runs and outlives the editor.
  test::QuietEnv env;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  test::BareImGui imgui;
  // Picks last across frames: a frame that reports nothing leaves the earlier one standing, so a
  // test that clicks twice must reset this in between.
  ec::ScenePicks picks;
  std::optional<size_t> crumb;

  // One frame of the strip (and the crumbs when the scope is entered), keeping what they asked.
  void frame(std::vector<KeyEvent> keys = {}) {
    ImGui::NewFrame();
    editor::FrameInput input;
    input.keys = std::move(keys);
    // Either the crumbs or the strip is drawn, never both, and the keys reach only the strip.
    if (!e->scope_path.empty()) {
      // Tests that a level is present, not that it is nonzero, so level 0 is kept too.
      if (auto level = breadcrumbs(*e, ep::Pt{8, 28})) crumb = level;
    } else {
      ec::ScenePicks now = scene_strip(*e, input, ep::Pt{400, 592});
      // The timing flag is copied only along with a scene, so it always belongs to the pick it
      // sits beside.
      if (now.fire) picks.fire = now.fire, picks.fire_at_once = now.fire_at_once;
      if (now.capture_first) picks.capture_first = now.capture_first;
    }
    ImGui::Render();
  }
  ImGuiWindow* window(const char* name) const {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    // Dear ImGui remembers windows from earlier frames; Active tells whether this one was
    // submitted in the latest.
    return w != nullptr && w->Active ? w : nullptr;
  }
  // Hover, press and release `dx` points into the window's first row.
  void click(const char* name, float dx) {
    frame();  // an auto-sized window settles where it goes on its second frame
    ImGuiWindow* w = window(name);
    // A fatal assertion in a helper leaves only click(); the calling test carries on.
    ASSERT_NE(w, nullptr) << name;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(w->Pos.x + w->WindowPadding.x + dx, w->Pos.y + w->WindowPadding.y + 6.0f);
    frame();
    // Press and release each need a frame of their own, since Dear ImGui finds clicks by comparing
    // the button's state between frames.
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
};

TEST_F(StripOverlays, AChipFiresWithItsTimingOrAtOnceWithOption) {
  e->builder.doc_mut().scenes.push_back(Scene{"verse", {}});
  e->builder.doc_mut().scenes.push_back(Scene{"chorus", {}});
  frame();
  click("scene-strip", 4.0f);
  EXPECT_EQ(picks.fire, "verse");
  EXPECT_FALSE(picks.fire_at_once);
  picks = {};
  ImGui::GetIO().KeyAlt = true;
  click("scene-strip", 4.0f);
  ImGui::GetIO().KeyAlt = false;
  EXPECT_EQ(picks.fire, "verse");
  EXPECT_TRUE(picks.fire_at_once);
}

TEST_F(StripOverlays, PlusOpensTheCaptureFieldWhichTakesTheKeyboardAndCapturesTrimmedOnEnter) {
  frame();
  click("scene-strip", 2.0f);  // only "+" without scenes
  ASSERT_TRUE(e->scene_fields.capture.has_value());
  // The focus request is still pending when click() returns; the next frame hands it over and sets
  // it back to None.
  EXPECT_EQ(e->scene_fields.focus, ec::StripFocus::Capture);
  frame();
  EXPECT_EQ(e->scene_fields.focus, ec::StripFocus::None);
  // WantTextInput is settled in NewFrame from what the previous frame asked for, so it trails the
  // focus.
  frame();
  frame();
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the capture field holds the keyboard";
  ImGui::GetIO().AddInputCharactersUTF8("  x ");
  frame();
  EXPECT_EQ(*e->scene_fields.capture, "  x ");
  // Enter travels in the editor's FrameInput, while the text went in through Dear ImGui's queue.
  // The field holds "  x " untouched until then; only the captured name is trimmed.
  frame({KeyEvent{.key = Key::Enter}});
  EXPECT_EQ(picks.capture_first, "x");
  EXPECT_FALSE(e->scene_fields.capture.has_value());
}

TEST_F(StripOverlays, RootCrumbJumpsToTheTop) {
  const NodeId shell = *e->builder.add_node_at(kRootId, "subgrid", Pos{});
  // Entering the subgrid fills scope_path, which makes frame() draw the crumbs.
  e->enter_subgrid(shell);
  frame();
  click("breadcrumbs", 3.0f);
  EXPECT_EQ(crumb, 0u);
}

// The strip and the crumbs as the canvas frame shows them.
TEST_F(StripOverlays, TheCanvasShowsTheStripAtTheTopGridWithABlockOrASceneAndTheCrumbsBelowIt) {
  Canvas canvas(plain_parts(*e->registry));
  canvas.parts().seams.ground = nullptr;  // no textures on a bare context
  const auto shown = [&] {
    // Two frames, because an auto-sized window knows its size, and so its anchored place, only on
    // the second.
    for (int i = 0; i < 2; ++i) {
      ImGui::NewFrame();
      editor::FrameInput input;
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 600));
      ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                          ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
      canvas.frame(*e, input, editor::CanvasArea{editor::Rect{0, 20, 800, 600}, Pos{0, 20}});
      ImGui::End();
      ImGui::Render();
    }
    return std::pair{window("scene-strip") != nullptr, window("breadcrumbs") != nullptr};
  };
  EXPECT_EQ(shown(), (std::pair{false, false}));
  const NodeId shell = *e->builder.add_node_at(kRootId, "subgrid", Pos{});
  EXPECT_EQ(shown(), (std::pair{true, false}));
  ImGuiWindow* strip = window("scene-strip");
  // The area's corners are (0, 20) and (800, 600): the strip is centred at 400 and ends 8 points
  // above the bottom, at 592. The crumbs start 8 points in from the top left, at (8, 28).
  EXPECT_NEAR(strip->Pos.x + strip->Size.x * 0.5f, 400.0f, 0.5f);
  EXPECT_NEAR(strip->Pos.y + strip->Size.y, 592.0f, 0.5f);
  e->enter_subgrid(shell);
  EXPECT_EQ(shown(), (std::pair{false, true}));
  EXPECT_FLOAT_EQ(window("breadcrumbs")->Pos.x, 8.0f);
  EXPECT_FLOAT_EQ(window("breadcrumbs")->Pos.y, 28.0f);
  e->ascend_to(0);
  const NodeId clip = *e->builder.add_node_at(kRootId, "clip", Pos{4, 4});
  // A clip entered from the top grid swaps the strip for the crumbs just as a subgrid does.
  e->enter_clip(clip);
  EXPECT_EQ(shown(), (std::pair{false, true}));
}

TEST_F(StripOverlays, TheProbeWindowSitsBesideThePointerInsideTheCanvas) {
  const editor::Rect area{0, 20, 800, 600};
  ImGui::NewFrame();
  probe_window(*e, area, Edge{PortId{1, 1}, PortId{2, 1}}, ep::Pt{790, 30});
  ImGui::Render();
  ImGuiWindow* w = window("vesk-cable-probe");
  ASSERT_NE(w, nullptr);
  const ep::Rect want = editor::cables::window_rect(ep::Rect{0, 20, 800, 600}, ep::Pt{790, 30});
  EXPECT_FLOAT_EQ(w->Pos.x, want.x0);
  EXPECT_FLOAT_EQ(w->Pos.y, want.y0);
  // With the pointer near the top-right corner the window is held 4 points inside the area: 800 -
  // 4 = 796 and 20 + 4 = 24.
  EXPECT_EQ(want.x1, 796.0f);
  EXPECT_EQ(want.y0, 24.0f);
}

// Source-over for a premultiplied colour, giving 0xRRGGBB. Only the ground is scaled: a channel of
// 34 at alpha 247 over 21 gives 34 + 21 × 8 / 255 = 34.66, so 35. No premultiplied channel exceeds
// its alpha, so a sum stays within 255 and can't spill into the next channel.
uint32_t blend(ep::Color32 premultiplied, uint32_t under) {
  const auto ch = [&](uint8_t c, int shift) {
    const float u = float((under >> shift) & 0xFF);
    return uint32_t(std::lround(c + u * (255 - premultiplied.a) / 255.0f)) << shift;
  };
  return ch(premultiplied.r, 16) | ch(premultiplied.g, 8) | ch(premultiplied.b, 0);
}

// The largest difference in a single channel, not a sum: 0x15171a against 0x16171c gives 2.
int distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s : {16, 8, 0}) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return d;
}

TEST(ProbePixels, BackgroundPlotBorderAndAHeldGateAsASolidBlock) {
  std::string why;
  const auto h = paint::PixelHarness::make(480, 100, 1.0f, why);
  if (!h) GTEST_SKIP() << why;
  const ep::Color32 colour = ep::Color32::rgb(0x4fb8e8);
  editor::cables::Readout gate;
  gate.kind = Signal::Gate;
  gate.status = editor::cables::ProbeStatus::Live;
  gate.colour = colour;
  gate.last = 1;
  gate.history.assign(202, {1, 1});
  editor::cables::Readout audio;
  audio.kind = Signal::Audio;
  audio.status = editor::cables::ProbeStatus::Live;
  audio.colour = ep::Color32::rgb(0xe87a4f);
  audio.held = 0.3f;
  audio.has_level = true;
  audio.level = 0.2f;
  audio.history.assign(202, {-0.3f, 0.3f});
  std::vector<editor::cables::ViewPoint> view;
  for (int i = 0; i <= 120; ++i) {
    const float u = i / 120.0f;
    const float v = 0.28f * std::sin(u * 6.0f * 6.2831853f);
    view.push_back({u, v - 0.03f, v + 0.03f});
  }
  audio.view = view;
  audio.view_span = 0.0136f;
  const ep::Rect clip{0, 0, 480, 100};
  h->frame([&](ep::Painter& painter) {
    editor::cables::draw(painter, clip, gate, ep::Pt{20, 90});    // window (34, 20) – (246, 78)
    editor::cables::draw(painter, clip, audio, ep::Pt{250, 90});  // window (264, 20) – (476, 78)
  });
  // Written before the checks, so a failing run still leaves its picture.
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "probe_window.png");

  const uint32_t ground = 0x15171a;
  // Three points inside the window's right edge, between plot and border, where only the
  // translucent background covers the ground.
  EXPECT_LE(distance(h->pixel(243, 50), blend(ep::Color32::from_straight(35, 38, 43, 247), ground)), 2);
  EXPECT_LE(distance(h->pixel(100, 40), 0x1c1f23), 2);  // the plot above the gate's columns
  // The border in the block colour × 0.75, over the ground.
  const uint32_t border = blend(colour.times(0.75f), ground);
  // The line may be smoothed across neighbouring rows, so the closest of the three around y = 20
  // counts, with a wider tolerance.
  int best = 255;
  for (int y = 19; y <= 21; ++y) best = std::min(best, distance(h->pixel(140, y), border));
  EXPECT_LE(best, 24);
  // A gate held high: every column of the plot filled across the middle, no gaps.
  for (int x = 41; x < 240; ++x) ASSERT_LE(distance(h->pixel(x, 56), 0x4fb8e8), 2) << "column " << x;
}

}  // namespace
}  // namespace vesk::ui::canvas
