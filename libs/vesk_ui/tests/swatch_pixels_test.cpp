// The block context menu on Dear ImGui: the open popup's whole frame drawn offscreen, each
// swatch's centre in its palette colour, in table order within the width limit, and the current
// one outlined; and through the whole canvas, a secondary click on a block opening its menu, whose
// first swatch recolours the block and closes it, and one on the empty canvas opening the insert
// menu at the cell clicked.

#include <gtest/gtest.h>
#include <imgui.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "editor_rig.hpp"
#include "pixel_near.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/menu.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/canvas/block/context.hpp"

#include <imgui_internal.h>
#include <mutex>

namespace vesk::ui::canvas {
namespace {

namespace ecm = editor::canvas::menu;
using pixel_checks::near;

uint32_t rgb_of(editor::paint::Color32 c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

// The menu seam over Dear ImGui, noting where the swatches went.
struct Noting final : ecm::MenuUi {
  ImGuiMenu inner;
  std::vector<editor::paint::Rect> swatches;
  void limit_width(float p) override { inner.limit_width(p); }
  void separator() override { inner.separator(); }
  void text(std::string_view t) override { inner.text(t); }
  void small_text(std::string_view t, float s, editor::paint::Color32 c) override { inner.small_text(t, s, c); }
  bool button(std::string_view l, std::string_view h) override { return inner.button(l, h); }
  bool selectable(std::string_view l, bool s, bool e) override { return inner.selectable(l, s, e); }
  bool checkbox(std::string_view l, bool& v, std::string_view h) override { return inner.checkbox(l, v, h); }
  bool begin_menu(std::string_view l) override { return inner.begin_menu(l); }
  void end_menu() override { inner.end_menu(); }
  Swatch swatch(size_t i, float size) override {
    Swatch s = inner.swatch(i, size);
    if (swatches.size() <= i) swatches.resize(i + 1);
    swatches[i] = s.rect;
    return s;
  }
  editor::paint::Painter& painter() override { return inner.painter(); }
  void close() override { inner.close(); }
};

TEST(BlockMenuPixels, SwatchesInTableOrderAndTheCurrentOneOutlined) {
  std::string why;
  auto h = paint::PixelHarness::make(320, 360, 1, why);
  if (!h) GTEST_SKIP() << why;
  editor::canvas::block::MenuInputs in;
  in.colour = ecm::kSwatches[4];
  in.count = 3;
  in.launch_address = "/x";
  std::vector<editor::paint::Rect> swatches;
  for (int i = 0; i < 3; ++i) {
    h->frame_ui([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      if (i == 0) ImGui::OpenPopup("block-menu");
      ImGui::SetNextWindowPos(ImVec2(20, 20));
      if (ImGui::BeginPopup("block-menu")) {
        Noting ui;
        editor::canvas::Collected collected;
        editor::canvas::block::MenuPicks picks;
        editor::canvas::block::context_ui(ui, in, collected, picks);
        swatches = ui.swatches;
        ImGui::EndPopup();
      }
      ImGui::End();
    });
  }
  if (const char* dump = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dump) / "block_menu.png");
  ASSERT_EQ(swatches.size(), ecm::kSwatches.size());
  for (size_t i = 0; i < swatches.size(); ++i) {
    const editor::paint::Rect& r = swatches[i];
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 18.0f);
    EXPECT_FLOAT_EQ(r.y1 - r.y0, 18.0f);
    const int cx = int((r.x0 + r.x1) / 2), cy = int((r.y0 + r.y1) / 2);
    EXPECT_TRUE(near(h->pixel(cx, cy), rgb_of(ecm::kSwatches[i]))) << i << ": " << std::hex << h->pixel(cx, cy);
    // In table order: left to right, then the next row.
    if (i > 0) {
      const editor::paint::Rect& before = swatches[i - 1];
      EXPECT_TRUE(r.y0 > before.y0 || (r.y0 == before.y0 && r.x0 > before.x0)) << i;
    }
    EXPECT_LE(r.x1 - swatches[0].x0, ecm::kMenuWidth) << i;
    // The outline runs along the top edge, a point inside it: the text colour only on the current one.
    const uint32_t edge = h->pixel(cx, int(r.y0));
    const uint32_t fill = rgb_of(ecm::kSwatches[i]);
    if (i == 4) EXPECT_TRUE(near(edge, 0xe8ecef, 40) && !near(edge, fill, 8)) << std::hex << edge;
    else EXPECT_TRUE(near(edge, fill, 8)) << i << ": " << std::hex << edge;
  }
}


// The block parts' canvas in a bare context, the pointer driven frame by frame.
struct MenuOnCanvas : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  NodeId gain = *e->builder.add_node_at(kRootId, "gain", Pos{2, 2});
  std::unique_ptr<Canvas> canvas;
  std::unique_lock<std::mutex> gui{gui_mutex()};
  ImGuiContext* context = ImGui::CreateContext();

  MenuOnCanvas() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    canvas = std::make_unique<Canvas>(block_parts(nodes::shared_registry()));
    e->mark_saved();
  }
  ~MenuOnCanvas() override {
    canvas.reset();
    ImGui::DestroyContext(context);
  }

  void frame(ImVec2 pointer, int button = -1, bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    if (button >= 0) io.MouseDown[button] = down;
    ImGui::NewFrame();
    editor::FrameInput input;
    input.pointer = std::pair{pointer.x, pointer.y};
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(640, 480));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    canvas->frame(*e, input, editor::CanvasArea{editor::Rect{0, 0, 640, 480}, Pos{0, 0}});
    ImGui::End();
    ImGui::Render();
  }
  void click(ImVec2 at, int button) {
    frame(at);
    frame(at, button, true);
    frame(at, button, false);
    frame(at);
  }
  ImGuiWindow* popup() const {
    return GImGui->OpenPopupStack.empty() ? nullptr : GImGui->OpenPopupStack.back().Window;
  }
};

TEST_F(MenuOnCanvas, ABlocksMenuOpensOnASecondaryClickAndItsFirstSwatchRecolours) {
  frame(ImVec2(5, 5));
  // The block's window reaches 12 points past the block: a point just inside the block's corner.
  const std::string name = fmt::format("node {}:{}", gain.index, gain.generation);
  const ImGuiWindow* area = ImGui::FindWindowByName(name.c_str());
  ASSERT_NE(area, nullptr);
  const ImVec2 inside(area->Pos.x + 12 + 12, area->Pos.y + 12 + 12);
  click(inside, ImGuiMouseButton_Right);
  ImGuiWindow* menu = popup();
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(std::string(menu->ParentWindow ? menu->ParentWindow->Name : ""), "editor");  // the block's window
  const size_t before = e->builder.history_position();
  const ImVec2 first(menu->Pos.x + menu->WindowPadding.x + 9, menu->Pos.y + menu->WindowPadding.y + 9);
  click(first, ImGuiMouseButton_Left);
  EXPECT_EQ(popup(), nullptr);
  EXPECT_EQ(e->builder.history_position(), before + 1);
  EXPECT_EQ(e->builder.doc().node(gain)->color, std::optional<Color>(Color{0xe0, 0x54, 0x9c}));
}

TEST_F(MenuOnCanvas, TheEmptyCanvasOpensTheInsertMenuAtTheCellClicked) {
  frame(ImVec2(5, 5));
  click(ImVec2(500, 400), ImGuiMouseButton_Right);
  ImGuiWindow* menu = popup();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(std::string(menu->ParentWindow ? menu->ParentWindow->Name : ""), "editor");
  const editor::Camera camera = editor::canvas::camera_of(*e);
  EXPECT_EQ(e->insert_cell, editor::canvas::cell_under(camera, editor::Rect{0, 0, 640, 480}, editor::canvas::Pt{500, 400}));
  EXPECT_FALSE(e->dirty());
}

}  // namespace
}  // namespace vesk::ui::canvas
