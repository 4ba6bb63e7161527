// The command menu and the shortcut sheet on a Dear ImGui context with the theme's fonts: where the
// layers stand, a click on the button, a hovered group's flyout kept inside the canvas, typing and
// Enter running a command, the sheet's columns measured with the real fonts, and the sheet's
// pixels over a whole frame.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "editor_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/frame.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/overlays/menu.hpp"
#include "vesk_ui/overlays/shortcuts.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_view/overlays/shortcuts.hpp"

namespace vesk::ui::overlays_test {
namespace {

using namespace vesk::ui;

using editor::Key;
using editor::KeyEvent;
namespace ep = editor::paint;
namespace core = editor::overlays;

// Runs whole editor frames with the menu and the sheet on a bare Dear ImGui context, then checks
// window rectangles and editor flags; the OverlayPixels tests further down draw into an offscreen
// harness and check colours instead. In the fixture, frame() wraps one editor frame, click_at() is
// built from three of them, and layer() looks up the windows they left behind. Members are
// initialised in declaration order, so the GUI lock is taken before the context is created, and it
// is still held when the destructor destroys that context.
struct Overlays : ::testing::Test {
  test::QuietEnv env;
  editor::shell::SharedEditor shared{test::quiet_editor()};
  std::unique_lock<std::mutex> gui{gui_mutex()};
  ImGuiContext* context = ImGui::CreateContext();
  editor::KeyHooks hooks;
  // The canvas starts 30 below the display's top, so a layer placed from the display's top instead
  // of the canvas's would fail the position checks.
  editor::CanvasArea area{editor::Rect{0, 30, 1000, 730}, Pos{0, 0}};

  Overlays() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    // No platform backend runs here, so the display size and frame time it would supply are set by
    // hand; NewFrame needs both.
    io.DisplaySize = ImVec2(1000, 760);
    io.DeltaTime = 1.0f / 60.0f;
    // The style and fonts must be in place before the first NewFrame, since layers are measured
    // with them.
    paint::apply(context, 1.0f);
  }
  ~Overlays() override { ImGui::DestroyContext(context); }

  // One Dear ImGui frame around one editor frame with these keys.
  void frame(std::vector<KeyEvent> keys = {}) {
    ImGui::NewFrame();
    editor::FrameInput input;
    input.keys = std::move(keys);
    // Dear ImGui refreshes WantTextInput in NewFrame, so it is read after that call to tell the
    // editor whether a text field has the keyboard in this frame.
    input.text_focus = ImGui::GetIO().WantTextInput;
    editor_frame(shared, input, hooks, area, WindowSeams{});
    ImGui::Render();
  }
  // The pointer moves one frame before the press because Dear ImGui settles hovering first, and
  // its buttons by default fire on release over the item that was pressed. Merging the steps could
  // lose the click.
  void click_at(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  // Dear ImGui remembers a window after it stops being submitted, so finding the name is not
  // enough. Active tells whether the latest frame drew it, and a null result means that the layer
  // is not showing.
  static ImGuiWindow* layer(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->Active ? w : nullptr;
  }
  static ImVec2 centre(const ImGuiWindow& w) { return ImVec2(w.Pos.x + w.Size.x * 0.5f, w.Pos.y + w.Size.y * 0.5f); }
  // What lock() returns is a temporary that ends with the expression, so nothing is held when the
  // next frame() passes shared to the editor.
  bool menu_open() { return shared.lock()->menu_open; }
};

TEST_F(Overlays, TheButtonStandsAtTheTopRightAndOpensThePanelEndingEightFromTheEdge) {
  frame();
  frame();  // a layer's first frame measures it
  const ImGuiWindow* closed = layer("editor-menu");
  ASSERT_NE(closed, nullptr);
  EXPECT_FLOAT_EQ(closed->Pos.x + closed->Size.x, area.rect.x1 - 8);
  EXPECT_FLOAT_EQ(closed->Pos.y, area.rect.y0 + 8);
  EXPECT_EQ(layer("editor-menu-flyout"), nullptr);

  click_at(centre(*closed));
  EXPECT_TRUE(menu_open());
  // The panel has just changed from a button to a full menu, so it gets frames to settle at its
  // new size before being measured.
  frame();
  frame();
  const ImGuiWindow* open = layer("editor-menu");
  ASSERT_NE(open, nullptr);
  const float stroke = ImGui::GetStyle().WindowBorderSize;
  // The content is 190 wide, with 6 of padding and the border on each side. With a border of 1
  // that makes 204.
  EXPECT_FLOAT_EQ(open->Size.x, 190 + 2 * (6 + stroke));
  EXPECT_FLOAT_EQ(open->Pos.x + open->Size.x, area.rect.x1 - 8);
  EXPECT_FLOAT_EQ(open->ContentRegionRect.GetWidth(), 190);

  // A second click on the button closes it again.
  ImGuiIO& io = ImGui::GetIO();
  // The button is now the top row of a taller panel, so the click aims near the top left corner;
  // the panel's centre would land on other content.
  io.MousePos = ImVec2(open->Pos.x + 20, open->Pos.y + 12);
  click_at(io.MousePos);
  EXPECT_FALSE(menu_open());
}

TEST_F(Overlays, AHoveredGroupOpensItsFlyoutBesideTheMenuInsideTheCanvas) {
  shared.lock()->menu_open = true;
  frame();
  frame();
  const ImGuiWindow* menu = layer("editor-menu");
  ASSERT_NE(menu, nullptr);
  // The groups stand below the button and the field; hover the last one (View).
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(menu->Pos.x + 60, menu->Pos.y + menu->Size.y - 12);
  // Several frames are needed: the hover has to be seen, and a flyout that opens from it needs a
  // frame of its own to be measured.
  frame();
  frame();
  frame();
  EXPECT_EQ(shared.lock()->menu_group, editor::MenuGroup::View);
  const ImGuiWindow* flyout = layer("editor-menu-flyout");
  ASSERT_NE(flyout, nullptr);
  // The menu hugs the canvas's right edge, so the flyout opens to its left, with a gap of 2.
  EXPECT_FLOAT_EQ(flyout->Pos.x + flyout->Size.x, menu->Pos.x - 2);
  EXPECT_GT(flyout->Pos.y, menu->Pos.y);

  // A shorter canvas keeps the flyout's bottom inside it.
  area.rect.y1 = flyout->Pos.y + flyout->Size.y - 20;
  // The canvas now ends 20 above the flyout's bottom, so a flyout that stayed where it was would
  // miss the check below by 20.
  frame();
  frame();
  flyout = layer("editor-menu-flyout");
  ASSERT_NE(flyout, nullptr);
  EXPECT_LE(flyout->Pos.y + flyout->Size.y, area.rect.y1 + 0.5f);
  EXPECT_GE(flyout->Pos.y, area.rect.y0);
}

TEST_F(Overlays, TypingAQueryAndEnterRunTheCommandAndCloseTheMenu) {
  ASSERT_TRUE(shared.lock()->builder.add_node_at(kRootId, "gain", Pos{0, 0}));
  // Counted after the gain block is added, so one less at the end means that exactly this addition
  // was undone.
  const size_t blocks = shared.lock()->builder.doc().nodes.size();
  shared.lock()->menu_open = true;
  // The search field needs the keyboard before characters are queued, or they would not reach the
  // query.
  frame();
  frame();
  frame();
  ImGuiIO& io = ImGui::GetIO();
  for (char c : std::string("undo")) io.AddInputCharacter(static_cast<unsigned>(c));
  frame();
  EXPECT_EQ(shared.lock()->menu_query, "undo");
  EXPECT_EQ(core::menu_highlighted(*shared.lock()), editor::MenuItem::Undo);
  // Enter travels in the editor's own key list rather than through Dear ImGui's input, and it runs
  // the highlighted item.
  frame({KeyEvent{Key::Enter, true, false, editor::mods::kNone, false}});
  EXPECT_FALSE(menu_open());
  EXPECT_EQ(shared.lock()->builder.doc().nodes.size(), blocks - 1) << "one undo";
  EXPECT_EQ(shared.lock()->menu_query, "");

  // A query nothing matches says so; Esc empties it and keeps the menu open.
  shared.lock()->menu_open = true;
  frame();
  frame();
  for (char c : std::string("%%")) io.AddInputCharacter(static_cast<unsigned>(c));
  frame();
  EXPECT_TRUE(core::menu_matches(*shared.lock()).empty());
  frame({KeyEvent{Key::Escape, true, false, editor::mods::kNone, false}});
  frame();
  EXPECT_TRUE(menu_open());
  EXPECT_EQ(shared.lock()->menu_query, "");
}

TEST_F(Overlays, TheSheetCoversTheCanvasAndAClickOnTheBackdropClosesIt) {
  shared.lock()->sheet_open = true;
  // One frame is enough here, because the sheet's layer takes the canvas's size instead of being
  // measured from its contents.
  frame();
  const ImGuiWindow* sheet = layer("shortcut-sheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->Pos.x, area.rect.x0);
  EXPECT_EQ(sheet->Pos.y, area.rect.y0);
  EXPECT_EQ(sheet->Size.x, area.rect.width());
  EXPECT_EQ(sheet->Size.y, area.rect.height());
  click_at(ImVec2(area.rect.x0 + 4, area.rect.y1 - 4));
  EXPECT_FALSE(shared.lock()->sheet_open);
}

TEST_F(Overlays, TheSheetsColumnsFollowTheWidthWithTheRealFonts) {
  // No window or editor frame is needed: the painter only measures text, but its draw list and
  // fonts must belong to a started frame. EndFrame closes that frame without rendering it.
  ImGui::NewFrame();
  paint::DrawListPainter painter(*ImGui::GetBackgroundDrawList(), *ImGui::GetIO().Fonts);
  for (const auto& [width, columns] : std::vector<std::pair<float, size_t>>{{390, 1}, {730, 2}, {1100, 3}}) {
    const core::SheetLayout layout = core::sheet_layout(painter, {0, 0, width, 800}, editor::Os::Linux, false);
    EXPECT_EQ(layout.columns, columns) << width;
    EXPECT_LE(layout.rect.width(), width - 24);
    for (const core::SheetGroup& g : layout.groups)
      for (const core::SheetRow& r : g.rows) {
        EXPECT_GE(r.height, 17.0f);
        // A chord is split into lines, and each must fit the 88 wide chord column in the font it
        // is measured with here.
        for (const std::string& line : r.chord) EXPECT_LE(painter.measure(ep::medium(10), line).x, 88.0f) << line;
      }
  }
  ImGui::EndFrame();
}

TEST(OverlayPixels, TheSheetsBackdropPanelAndRuleOverAWholeFrame) {
  std::string why;
  const auto h = paint::PixelHarness::make(1280, 800, 1, why);
  if (!h) GTEST_SKIP() << why;
  const editor::Rect canvas{0, 0, 1280, 800};
  core::SheetLayout layout;
  h->frame([&](ep::Painter& measure) {
    // The layout is kept outside the callback so that the checks afterwards can find the panel and
    // its rule.
    layout = core::sheet_layout(measure, {0, 0, 1280, 800}, editor::Os::Linux, false);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 800));
    // Begin paints the window background, so the clear colour needs to be pushed only around that
    // call. An opaque background would hide the frame colour that the backdrop must blend with.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::Begin("shortcut-sheet", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleColor();
    paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
    painter.rect_filled({0, 0, 1280, 800}, 0, core::kSheetBackdrop);
    (void)overlays::sheet(painter, canvas, editor::Os::Linux, false);
    ImGui::End();
  });
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "sheet.png");
  // Premultiplied over: out = src + dst × (1 − a).
  const auto over = [](ep::Color32 src, uint32_t dst) {
    // A source with alpha 51 keeps 0.8 of what lies under it; its own channels are already
    // multiplied by alpha and are added as they are.
    const float keep = 1.0f - src.a / 255.0f;
    return std::array<float, 3>{src.r + ((dst >> 16) & 0xFF) * keep, src.g + ((dst >> 8) & 0xFF) * keep,
                                src.b + (dst & 0xFF) * keep};
  };
  // Allows each channel 1.5 either way, since blending into whole numbers may round differently
  // from the float arithmetic.
  const auto near = [](uint32_t got, std::array<float, 3> want) {
    const std::array<int, 3> c = {int(got >> 16) & 0xFF, int(got >> 8) & 0xFF, int(got) & 0xFF};
    for (size_t i = 0; i < 3; ++i)
      if (std::abs(c[i] - want[i]) > 1.5f) return false;
    return true;
  };
  const std::array<float, 3> backdrop = over(core::kSheetBackdrop, 0x15171a);
  EXPECT_TRUE(near(h->pixel(4, 4), backdrop)) << std::hex << h->pixel(4, 4);
  // The frame buffer stores whole channels between layers, so the result is rounded before the
  // next layer is blended over it. The order follows the painting: backdrop, panel, rule.
  const uint32_t dimmed = (uint32_t(backdrop[0] + 0.5f) << 16) | (uint32_t(backdrop[1] + 0.5f) << 8) |
                          uint32_t(backdrop[2] + 0.5f);
  const std::array<float, 3> panel = over(core::kSheetPanel, dimmed);
  const int px = static_cast<int>(layout.rect.x0) + 4;
  const int py = static_cast<int>(layout.rect.y0) + 4;
  EXPECT_TRUE(near(h->pixel(px, py), panel)) << std::hex << h->pixel(px, py);
  const uint32_t paneled = (uint32_t(panel[0] + 0.5f) << 16) | (uint32_t(panel[1] + 0.5f) << 8) | uint32_t(panel[2] + 0.5f);
  // The colour is given unmultiplied with alpha 26, so about 0.9 of the panel shows through the
  // rule.
  const std::array<float, 3> rule = over(ep::Color32::from_straight(0xe8, 0xec, 0xef, 26), paneled);
  const int rx = static_cast<int>(layout.rect.x0 + layout.rect.width() * 0.5f);
  const int ry = static_cast<int>(layout.rect.y0 + 34);
  // The 1-point rule lands on one pixel row (or splits over two): the brighter of the two is it.
  const uint32_t a = h->pixel(rx, ry - 1), b = h->pixel(rx, ry);
  EXPECT_TRUE(near(a, rule) || near(b, rule)) << std::hex << a << " " << b;
  EXPECT_TRUE(near(h->pixel(rx, ry + 4), panel)) << "below the rule, the panel again";
}

}  // namespace
}  // namespace vesk::ui::overlays_test

namespace vesk::ui::overlays_test {
namespace {

TEST(OverlayPixels, TheOpenMenuStandsInTheWindowColourAtTheCanvassTopRight) {
  std::string why;
  const auto h = paint::PixelHarness::make(640, 400, 1, why);
  if (!h) GTEST_SKIP() << why;
  test::QuietEnv env;
  const std::unique_ptr<editor::Editor> quiet = test::quiet_editor();
  editor::Editor& e = *quiet;
  editor::KeyHooks hooks;
  hooks.save_document = [] {};
  const editor::Rect canvas{0, 0, 640, 400};
  const auto draw = [&](const char* shot) {
    // The open menu is drawn three times before its pixels are read, giving its layers time to be
    // measured and placed.
    for (int i = 0; i < 3; ++i)
      h->frame([&](ep::Painter&) {
        editor::FrameInput input;
        overlays::menu_button(e, input, hooks, canvas, editor::Os::Linux);
      });
    if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / shot);
  };
  e.menu_open = true;
  e.menu_query = "save";
  // The query was assigned directly rather than typed, so the menu has to be told that it changed.
  core::menu_query_changed(e, hooks);
  draw("menu-search.png");
  // The panel's right edge 8 from the canvas's: inside it the window colour, outside the panel.
  EXPECT_EQ(h->pixel(640 - 8 - 3, 40), 0x24272cu);
  EXPECT_EQ(h->pixel(640 - 4, 40), 0x15171au);

  // Clears the search before the second shot, then picks a group and item by hand, since no
  // pointer hovers over them.
  core::reset_menu(e);
  e.menu_group = editor::MenuGroup::Edit;
  e.menu_item = 0;
  draw("menu-flyout.png");
  EXPECT_EQ(h->pixel(640 - 8 - 3, 40), 0x24272cu);
}

}  // namespace
}  // namespace vesk::ui::overlays_test
