// The shelf's widgets on Dear ImGui: a browser row's pixels (its fills, indent and texts in their
// colours), the library button's corner and click, the save prompt's width, amber lines, Escape and
// Save, and the shelf chords through the editor frame.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bare_imgui.hpp"
#include "editor_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_ui/frame.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/shelf/overlay.hpp"
#include "vesk_ui/shelf/row.hpp"
#include "vesk_ui/shelf/save.hpp"
#include "vesk_view/shelf/overlay.hpp"
#include "vesk_view/shelf/row.hpp"

namespace vesk::ui::shelf {
namespace {

namespace fs = std::filesystem;
namespace es = editor::shelf;
using editor::Key;
using editor::KeyEvent;

// A scratch folder for one test.
struct Scratch {
  fs::path path = fs::temp_directory_path() /
                  ("vesk_ui_shelf_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Scratch() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Scratch() { fs::remove_all(path); }
};

// An editor whose user library is a scratch folder.
struct LibraryEditor {
  test::QuietEnv env;
  Scratch scratch;
  dorvek::testkit::EnvVar library{"VESK_LIBRARY", (scratch.path / "lib").string()};
  dorvek::testkit::EnvVar prefs{"VESK_PREFS", (scratch.path / "prefs.toml").string()};
  dorvek::testkit::EnvVar midi{"VESK_MIDI_CONFIG", (scratch.path / "midi.toml").string()};
  std::unique_ptr<editor::Editor> e = std::make_unique<editor::Editor>(
      GraphBuilder(nodes::shared_registry()), nodes::shared_registry(),
      storage::Storage(std::make_shared<storage::Fs>(scratch.path)));
};

bool close(uint32_t a, uint32_t b, int tolerance = 2) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
  return true;
}

// The ground under a premultiplied fill: fill + ground × (1 − a / 255).
uint32_t over(uint32_t ground, editor::paint::Color32 fill) {
  uint32_t out = 0;
  const uint8_t channel[] = {fill.r, fill.g, fill.b};
  for (int i = 0; i < 3; ++i) {
    const int shift = 16 - 8 * i;
    const float g = float((ground >> shift) & 0xff);
    out |= uint32_t(std::lround(channel[i] + g * (1 - fill.a / 255.0f))) << shift;
  }
  return out;
}

constexpr float kScale = 2;

struct Pixels : ::testing::Test {
  std::string why;
  std::unique_ptr<paint::PixelHarness> h;
  uint32_t px(float x, float y) const { return h->pixel(int(x * kScale), int(y * kScale)); }
  // The smallest largest-channel gap to the colour over the box (points).
  int nearest(const editor::Rect& box, uint32_t rgb) const {
    int best = 255;
    for (float y = box.y0; y < box.y1; y += 0.5f)
      for (float x = box.x0; x < box.x1; x += 0.5f) {
        const uint32_t p = px(x, y);
        int gap = 0;
        for (int shift : {16, 8, 0}) gap = std::max(gap, std::abs(int((p >> shift) & 0xff) - int((rgb >> shift) & 0xff)));
        best = std::min(best, gap);
      }
    return best;
  }
  int count_near(const editor::Rect& box, uint32_t rgb) const {
    int n = 0;
    for (float y = box.y0; y < box.y1; y += 0.5f)
      for (float x = box.x0; x < box.x1; x += 0.5f) n += close(px(x, y), rgb, 6);
    return n;
  }
  void mouse(std::optional<ImVec2> at, bool down = false) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(h->context());
    ImGui::GetIO().MousePos = at.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
    ImGui::GetIO().MouseDown[0] = down;
    ImGui::SetCurrentContext(previous);
  }
};

TEST_F(Pixels, ARowsFillsIndentAndTextsInTheirColours) {
  constexpr float kW = 360, kH = 70;
  h = paint::PixelHarness::make(kW, kH, kScale, why);
  if (!h) GTEST_SKIP() << why;
  std::vector<es::DocRow> rows(2);
  rows[0].title = "Pluck";
  rows[0].name = "bass/Pluck";
  rows[0].tags = {"dark", "warm"};
  rows[0].creator = "ana";
  rows[1].title = "Glass Pad";
  rows[1].description = std::string(30, 'w') + " a very long description that runs past the edge of the row";
  std::vector<ShelfRowResponse> drawn;
  const auto frame = [&] {
    drawn.clear();
    h->frame_ui([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(kW, kH));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
      ImGui::Begin("shelf-rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      for (size_t i = 0; i < rows.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        drawn.push_back(shelf_row(rows[i], i == 0, i));
        ImGui::PopID();
      }
      ImGui::End();
      ImGui::PopStyleVar(2);
    });
  };
  const ImVec2 on_second(kW - 40, 30 + 15);
  mouse(on_second);
  frame();
  frame();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_FLOAT_EQ(drawn[1].rect.y0, 30.0f);
  EXPECT_FLOAT_EQ(drawn[1].rect.y1 - drawn[1].rect.y0, 30.0f);
  EXPECT_TRUE(drawn[1].hovered);
  h->write_png(fs::temp_directory_path() / "vesk_shelf_rows.png");

  // The ground shows in the second row's first 12 points (one folder deep), its hover fill after.
  const uint32_t ground = px(3, 30 + 15);
  EXPECT_TRUE(close(px(kW - 3, 15), over(ground, es::kShelfRowSelected))) << std::hex << px(kW - 3, 15);
  EXPECT_TRUE(close(px(kW - 3, 30 + 27), over(ground, es::kShelfRowHovered))) << std::hex << px(kW - 3, 57);
  EXPECT_EQ(px(8, 30 + 27), ground);

  // Row 0: the title at (6, 3), 11.5 points; the subtitle under it; the creator top right.
  EXPECT_LE(nearest({6, 3, 40, 16}, 0xE8ECEF), 16);
  EXPECT_GT(nearest({0, 0, 5.5f, 30}, 0xE8ECEF), 60) << "nothing of the title left of its inset";
  EXPECT_LE(nearest({6, 18, 200, 27}, 0x9AA2AB), 16);
  EXPECT_LE(nearest({kW - 30, 4, kW - 6, 13}, 0x707882), 16);
  // Row 1: the title starts 12 points further in; the cut subtitle stays inside the row.
  EXPECT_LE(nearest({18, 33, 60, 46}, 0xE8ECEF), 16);
  EXPECT_GT(nearest({0, 31, 17.5f, 59}, 0xE8ECEF), 60);
  EXPECT_GT(nearest({kW - 5.5f, 48, kW, 59}, 0x9AA2AB), 60) << "the subtitle is cut before the right edge";

  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(h->context());
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  ImGui::SetCurrentContext(previous);
}

TEST_F(Pixels, TheLibraryButtonSitsEightPointsFromTheCanvasCorner) {
  constexpr float kW = 400, kH = 240;
  h = paint::PixelHarness::make(kW, kH, kScale, why);
  if (!h) GTEST_SKIP() << why;
  LibraryEditor rig;
  const editor::Rect canvas{20, 10, kW, kH - 20};
  std::optional<editor::Rect> drawn;
  const auto frame = [&] { h->frame_ui([&] { drawn = library_button(*rig.e, canvas); }); };
  frame();
  frame();
  ASSERT_TRUE(drawn);
  EXPECT_FLOAT_EQ(drawn->x0, canvas.x0 + 8);
  EXPECT_FLOAT_EQ(drawn->y1, canvas.y1 - 8);
  // The button's face differs from the ground just inside its corner, not outside it.
  const uint32_t ground = px(kW - 5, 5);
  EXPECT_NE(px(drawn->x0 + 2, drawn->y1 - 2), ground);
  EXPECT_EQ(px(drawn->x0 - 2, drawn->y1 + 2), ground);

  // A click opens the library browser.
  const ImVec2 on((drawn->x0 + drawn->x1) / 2, (drawn->y0 + drawn->y1) / 2);
  mouse(on);
  frame();
  mouse(on, true);
  frame();
  mouse(on, false);
  frame();
  EXPECT_TRUE(rig.e->shelf_browser.open);

  // Inside a subgrid: none.
  rig.e->scope_path.push_back(NodeId{1, 0});
  frame();
  EXPECT_FALSE(drawn);
}

TEST_F(Pixels, TheSavePromptIs320PointsWideWithItsAmberLine) {
  constexpr float kW = 520, kH = 420;
  h = paint::PixelHarness::make(kW, kH, kScale, why);
  if (!h) GTEST_SKIP() << why;
  LibraryEditor rig;
  fs::create_directories(rig.scratch.path / "lib" / "patches" / "bass");
  rig.e->document_meta.tags = {"dark", "warm"};
  rig.e->open_save_prompt();
  rig.e->save_prompt.name = "../x";
  std::optional<SavePromptDrawn> drawn;
  editor::FrameInput input;
  for (int i = 0; i < 3; ++i) h->frame_ui([&] { drawn = save_prompt_overlay(*rig.e, input); });
  h->write_png(fs::temp_directory_path() / "vesk_save_prompt.png");
  ASSERT_TRUE(drawn);
  EXPECT_NEAR(drawn->content_width, es::kSavePromptWidth, 0.5f);
  EXPECT_NEAR((drawn->area.x0 + drawn->area.x1) / 2, kW / 2, 0.5f);
  EXPECT_FALSE(drawn->save_enabled);
  EXPECT_EQ(drawn->amber_lines, 1);
  EXPECT_GT(count_near(drawn->area, es::kSavePromptAmber), 30);
  EXPECT_EQ(count_near({0, 0, drawn->area.x0 - 1, kH}, es::kSavePromptAmber), 0);

  // A good name: no amber. (The name field keeps its own text while it holds the keyboard, so the
  // prompt is closed for a frame and opened on another name.)
  rig.e->save_prompt.open = false;
  h->frame_ui([&] { drawn = save_prompt_overlay(*rig.e, input); });
  rig.e->document_meta.name = "rubber";
  rig.e->open_save_prompt();
  for (int i = 0; i < 2; ++i) h->frame_ui([&] { drawn = save_prompt_overlay(*rig.e, input); });
  EXPECT_TRUE(drawn->save_enabled);
  EXPECT_EQ(drawn->amber_lines, 0);
  EXPECT_EQ(count_near({0, 0, kW, kH}, es::kSavePromptAmber), 0);
}

// Without pixels: Escape and Cancel drop a waiting swap, Save writes, through a bare context.
struct SavePromptWindow : ::testing::Test {
  LibraryEditor rig;
  test::BareImGui imgui;
  std::optional<SavePromptDrawn> drawn;
  void frame(std::vector<KeyEvent> keys = {}) {
    ImGui::NewFrame();
    editor::FrameInput input;
    input.keys = std::move(keys);
    drawn = save_prompt_overlay(*rig.e, input);
    ImGui::Render();
  }
  void click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  // The bottom row of the prompt, `dx` points in.
  ImVec2 bottom_row(float dx) const {
    return ImVec2(drawn->area.x0 + ImGui::GetStyle().WindowPadding.x + dx,
                  drawn->area.y1 - ImGui::GetStyle().WindowPadding.y - 4.0f);
  }
};

TEST_F(SavePromptWindow, EscapeDropsTheWaitingSwapAndSaveWrites) {
  rig.e->swap_after_save = es::Swap{es::Swap::New{}};
  rig.e->open_save_prompt();
  frame();
  frame();
  ASSERT_TRUE(drawn);
  frame({KeyEvent{.key = Key::Escape}});
  EXPECT_FALSE(drawn);
  EXPECT_FALSE(rig.e->save_prompt.open);
  EXPECT_FALSE(rig.e->swap_after_save);

  // Save disabled for an empty name: a click does nothing.
  rig.e->open_save_prompt();
  frame();
  frame();
  click(bottom_row(10));
  EXPECT_TRUE(rig.e->save_prompt.open);
  rig.e->save_prompt.open = false;
  frame();
  rig.e->document_meta.name = "rubber";
  rig.e->open_save_prompt();
  frame();
  frame();
  click(bottom_row(10));
  EXPECT_FALSE(rig.e->save_prompt.open);
  EXPECT_EQ(rig.e->document_ident, (es::DocIdent{"rubber", LibraryKind::patches}));
}

// The path field takes the keyboard every frame and reports no Enter without one; the library
// button's hover text shows under the pointer.
TEST(ShelfWidgets, ThePathFieldHoldsTheKeyboardAndTheButtonExplainsItself) {
  LibraryEditor rig;
  test::BareImGui imgui;
  std::string path = "/tmp/pack";
  bool entered = true;
  std::optional<editor::Rect> button;
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("prompt", nullptr, ImGuiWindowFlags_NoDecoration);
    entered = path_field("Install a pack", "a folder holding pack.toml", path);
    ImGui::End();
    button = library_button(*rig.e, editor::Rect{0, 300, 800, 600});
    ImGui::Render();
  };
  frame();
  frame();
  frame();
  EXPECT_FALSE(entered);
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field holds the keyboard";
  EXPECT_EQ(path, "/tmp/pack");
  ASSERT_TRUE(button);
  ImGui::GetIO().MousePos = ImVec2((button->x0 + button->x1) / 2, (button->y0 + button->y1) / 2);
  frame();
  frame();
  const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  EXPECT_TRUE(tip != nullptr && tip->Active);
  EXPECT_FALSE(rig.e->shelf_browser.open);
}

TEST(ShelfFrame, TheShelfChordsReachTheBrowserAndThePrompt) {
  LibraryEditor rig;
  editor::shell::SharedEditor shared{std::move(rig.e)};
  test::BareImGui imgui;
  editor::KeyHooks hooks;
  const editor::CanvasArea area{editor::Rect{0, 0, 800, 600}, Pos{0, 0}};
  const auto run = [&](std::vector<KeyEvent> keys) {
    ImGui::NewFrame();
    editor::FrameInput input;
    input.keys = std::move(keys);
    editor_frame(shared, input, hooks, area, WindowSeams{});
    ImGui::Render();
  };
  run({KeyEvent{.key = Key::P, .mods = editor::mods::kCmd}});
  EXPECT_TRUE(shared.lock()->shelf_browser.open);
  EXPECT_EQ(shared.lock()->shelf_browser.shelf_filter, LibraryKind::presets);
  shared.lock()->shelf_browser.open = false;
  run({KeyEvent{.key = Key::S, .mods = editor::mods::kAltCmd}});
  EXPECT_TRUE(shared.lock()->save_prompt.open);
  shared.lock()->save_prompt.open = false;
  shared.lock()->document_ident = es::DocIdent{"lead", LibraryKind::presets};
  run({KeyEvent{.key = Key::S, .mods = editor::mods::kCmd}});
  EXPECT_TRUE(fs::exists(rig.scratch.path / "lib" / "presets" / "lead.veskpatch"));
}

// The shelf browser overlay: its place and width, a folder header's height, indent and colours,
// the drop highlight under a dragged row, the new-folder cell and the drag label beside the pointer.
TEST_F(Pixels, TheShelfBrowserPanelItsHeadersAndTheDropHighlight) {
  constexpr float kW = 700, kH = 600;
  h = paint::PixelHarness::make(kW, kH, kScale, why);
  if (!h) GTEST_SKIP() << why;
  LibraryEditor rig;
  const auto shelved = [&](LibraryKind shelf, const std::string& name) {
    const fs::path path = rig.e->user_library->document_path(shelf, name);
    fs::create_directories(path.parent_path());
    GraphBuilder builder(nodes::shared_registry());
    std::ofstream(path) << encode_patch_file(builder.doc(), builder.history(), PatchMeta{});
  };
  shelved(LibraryKind::patches, "lead");
  shelved(LibraryKind::patches, "bass/Sub");
  shelved(LibraryKind::patches, "bass/warm/Pluck");
  shelved(LibraryKind::presets, "keys/EP");
  es::open_library_browser(*rig.e);
  std::optional<ShelfOverlayDrawn> drawn;
  editor::FrameInput input;
  const auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) h->frame_ui([&] { drawn = shelf_browser_overlay(*rig.e, input); });
  };
  mouse(std::nullopt);
  frames(3);
  ASSERT_TRUE(drawn);
  EXPECT_NEAR(drawn->area.width(), es::kShelfBrowserWidth, 0.5f);
  EXPECT_NEAR((drawn->area.x0 + drawn->area.x1) / 2, kW / 2, 0.5f);
  EXPECT_NEAR(drawn->area.y0, es::kShelfBrowserTop, 0.5f);
  EXPECT_LE(drawn->list.height(), es::kShelfListHeight);
  ASSERT_TRUE(drawn->new_folder);
  EXPECT_NEAR(drawn->new_folder->width(), 18.0f, 0.01f);
  EXPECT_NEAR(drawn->new_folder->height(), 18.0f, 0.01f);
  // patches, bass, bass/warm, presets, keys.
  ASSERT_EQ(drawn->headers.size(), 5u);
  const editor::Rect warm = drawn->headers[2];
  EXPECT_NEAR(warm.height(), es::kSectionHeaderHeight, 0.01f);
  // The leaf 12 + 16 points in (one "/"), in its colour; the count at the right in its own.
  EXPECT_LE(nearest({warm.x0 + 28, warm.y0, warm.x0 + 60, warm.y1}, 0xE8ECEF), 40);
  EXPECT_GT(nearest({warm.x0, warm.y0, warm.x0 + 27, warm.y1}, 0xE8ECEF), 60);
  EXPECT_LE(nearest({warm.x1 - 16, warm.y0, warm.x1, warm.y1}, 0x707882), 24);

  // Dragging lead over bass/warm: the drop fill over the ground, from the indent on.
  const uint32_t ground = px(warm.x0 + 4, warm.y0 + 1.5f);
  size_t lead = 0;
  for (size_t i = 0; i < rig.e->shelf_browser.rows.size(); ++i)
    if (rig.e->shelf_browser.rows[i].name == "lead") lead = i;
  rig.e->shelf_browser.drag = lead;
  const ImVec2 pointer(warm.x0 + 200, (warm.y0 + warm.y1) / 2);
  mouse(pointer);
  input.pointer = std::pair{pointer.x, pointer.y};
  frames(2);
  h->write_png(fs::temp_directory_path() / "vesk_shelf_browser.png");
  EXPECT_TRUE(close(px(warm.x0 + 12 + 40, warm.y0 + 1.5f), over(ground, es::kSectionDrop), 3))
      << std::hex << px(warm.x0 + 52, warm.y0 + 1.5f) << " over " << ground;
  EXPECT_TRUE(close(px(warm.x0 + 4, warm.y0 + 1.5f), ground, 2)) << "the indent stays unfilled";
  // The drag label: its left-centre 12 right of and 6 above the pointer.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(h->context());
  ImGuiWindow* label = ImGui::FindWindowByName(es::kShelfDragId);
  ImGui::SetCurrentContext(previous);
  ASSERT_NE(label, nullptr);
  EXPECT_NEAR(label->Pos.x, pointer.x + 12, 0.5f);
  EXPECT_NEAR(label->Pos.y + label->Size.y / 2, pointer.y - 6, 0.5f);
  EXPECT_LE(nearest({label->Pos.x, label->Pos.y, label->Pos.x + label->Size.x, label->Pos.y + label->Size.y}, 0xE8ECEF),
            40);
}

// Without pixels: rows outside the list's scroll area are not laid out.
TEST(ShelfOverlayWindow, RowsOutsideTheScrollAreaAreSkipped) {
  LibraryEditor rig;
  test::BareImGui imgui;
  es::open_library_browser(*rig.e);
  for (int i = 0; i < 500; ++i) {
    es::DocRow row;
    row.source = es::DocSource::library("/x/" + std::to_string(i));
    row.name = "row " + std::to_string(i);
    row.title = row.name;
    rig.e->shelf_browser.rows.push_back(row);
  }
  editor::FrameInput input;
  std::optional<ShelfOverlayDrawn> drawn;
  for (int i = 0; i < 2; ++i) {
    ImGui::NewFrame();
    drawn = shelf_browser_overlay(*rig.e, input);
    ImGui::Render();
  }
  ASSERT_TRUE(drawn);
  EXPECT_GT(drawn->rows_drawn, 5u);
  EXPECT_LT(drawn->rows_drawn, 30u);
  EXPECT_LE(drawn->list.height(), es::kShelfListHeight + 0.5f);

  // Escape closes it; the query stays.
  rig.e->shelf_browser.query = "row";
  input.keys.push_back(KeyEvent{Key::Escape, true, false, editor::mods::kNone, false});
  ImGui::NewFrame();
  drawn = shelf_browser_overlay(*rig.e, input);
  ImGui::Render();
  EXPECT_FALSE(drawn);
  EXPECT_FALSE(rig.e->shelf_browser.open);
  EXPECT_EQ(rig.e->shelf_browser.query, "row");
}

}  // namespace
}  // namespace vesk::ui::shelf
