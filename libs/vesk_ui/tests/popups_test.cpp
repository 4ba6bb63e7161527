// The canvas popups on Dear ImGui: the module search popup's window, Escape and a press outside;
// the OSC learn popup's placement, repaint wish and the keys it takes, which never reach its
// field (a bare context with injected keys and the shell's forgetting hook); and the OSC popup's
// pixels with three heard rows.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>

#include "bare_imgui.hpp"
#include "editor_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_ui/canvas/popups.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_view/canvas/popups.hpp"
#include "vesk_view/controls/osc_pick.hpp"

namespace vesk::ui::canvas {
namespace {

namespace cpop = editor::canvas::popups;
using editor::Key;

// The toolkit's key indices the test presses, and the hook the shell installs, forgetting one.
constexpr int kUp = 1, kDown = 2, kEnter = 3, kEscape = 4, kLeft = 5;
int index_of(Key key) {
  switch (key) {
    case Key::ArrowUp: return kUp;
    case Key::ArrowDown: return kDown;
    case Key::Enter: return kEnter;
    case Key::Escape: return kEscape;
    case Key::ArrowLeft: return kLeft;
    default: return -1;
  }
}
void forget(const editor::Chord& chord) {
  const int i = index_of(chord.key);
  if (i < 0) return;
  ImGui::GetIO().KeysDown[i] = false;
  ImGui::GetIO().KeysDownDuration[i] = -1.0f;
}

midi::OscSeen heard(std::string address, std::optional<float> value, float activity) {
  midi::OscSeen s;
  s.address = std::move(address);
  s.value = value;
  s.activity = activity;
  return s;
}

// An editor whose knob waits for an OSC address, three addresses heard.
void arm_learn(editor::Editor& e) {
  const NodeId bass = *e.builder.add("ladder");
  e.builder.doc_mut().node_mut(bass)->name = "Bass";
  ParamRef cutoff;
  for (const ParamValue& p : e.builder.doc().node(bass)->params)
    if (p.name == "cutoff") cutoff = {bass, p.control};
  e.osc_seen = {heard("/deck/1/volume", 0.5f, 0.05f), heard("/deck/2/volume", 440.0f, 3.0f),
                heard("/fx/wet", std::nullopt, 0.0f)};
  e.start_osc_learn(editor::OscLearnTarget::of_knob(cutoff));
}

struct Popups : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  test::BareImGui imgui;
  std::vector<double> repaints;
  PopupSeams seams{{}, [this](double s) { repaints.push_back(s); }};

  Popups() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_UpArrow] = kUp;
    io.KeyMap[ImGuiKey_DownArrow] = kDown;
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeyMap[ImGuiKey_Escape] = kEscape;
    io.KeyMap[ImGuiKey_LeftArrow] = kLeft;
  }

  // One frame with the keys pressed (and released at its end); `after` runs inside it, after the
  // popups.
  void frame(std::vector<Key> keys = {}, const std::function<void()>& after = {}) {
    ImGuiIO& io = ImGui::GetIO();
    editor::FrameInput input;
    input.toolkit_consume = forget;
    for (Key k : keys) {
      io.KeysDown[index_of(k)] = true;
      input.keys.push_back(editor::KeyEvent{k, true, false, editor::mods::kNone, false});
    }
    ImGui::NewFrame();
    (void)module_search(*e, input, ep_categories());
    osc_popup(*e, input, seams);
    if (after) after();
    ImGui::Render();
    for (Key k : keys) io.KeysDown[index_of(k)] = false;
  }
  std::vector<uint8_t> ep_categories() const { return editor::canvas::search_categories(*e->registry, false); }
  ImGuiWindow* window(std::string_view name) const {
    ImGuiWindow* w = ImGui::FindWindowByName(std::string(name).c_str());
    return w != nullptr && w->Active ? w : nullptr;
  }
};

TEST_F(Popups, TheModuleSearchSitsAtTheTopCentreAndClosesOnEscapeOrAPressOutside) {
  e->open_browser(Pos{1, 1});
  frame();
  frame();
  ImGuiWindow* w = window(cpop::kSearchId);
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR(w->Pos.y, cpop::kTopGap, 0.5f);
  EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, 400.0f, 1.0f);
  EXPECT_GE(w->Size.x, cpop::kSearchWidth);
  EXPECT_FALSE(e->browser.focus_request);
  EXPECT_NE(ImGui::GetActiveID(), 0u);  // the search field holds the keyboard

  frame({Key::Escape});
  EXPECT_FALSE(e->browser_open);
  frame();
  EXPECT_EQ(window(cpop::kSearchId), nullptr);

  e->open_browser(Pos{1, 1});
  frame();
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(790, 590);
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  EXPECT_FALSE(e->browser_open);
}

TEST_F(Popups, TheOscPopupGoesUnderItsAnchorAsksForRepaintsAndTakesTheArrowsFromItsField) {
  arm_learn(*e);
  e->osc_pick_anchor = editor::Rect{100, 80, 260, 200};
  frame();
  ImGuiWindow* w = window(cpop::kOscId);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Pos.x, 100.0f);
  EXPECT_EQ(w->Pos.y, 206.0f);
  EXPECT_EQ(repaints, std::vector<double>{0.1});
  EXPECT_FALSE(e->osc_pick_anchor);
  frame();  // no anchor this frame: the top centre
  w = window(cpop::kOscId);
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR(w->Pos.y, cpop::kTopGap, 0.5f);
  EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, 400.0f, 1.0f);

  // The field holds the keyboard; typed text lands in the pick.
  ImGui::GetIO().AddInputCharactersUTF8("/deck");
  frame();
  frame();
  ASSERT_EQ(e->osc_picker.typed, "/deck");
  const ImGuiID field = ImGui::GetActiveID();
  ASSERT_NE(field, 0u);
  frame({Key::ArrowLeft});
  ImGuiInputTextState* state = ImGui::GetInputTextState(field);
  ASSERT_NE(state, nullptr);
  const int cursor = state->Stb.cursor;
  EXPECT_EQ(cursor, 4);

  bool seen_by_field = true;
  frame({Key::ArrowDown}, [&] { seen_by_field = ImGui::IsKeyPressed(kDown) || ImGui::IsKeyDown(kDown); });
  EXPECT_FALSE(seen_by_field);
  EXPECT_EQ(e->osc_picker.chosen, "/deck/2/volume");
  EXPECT_EQ(ImGui::GetInputTextState(field)->Stb.cursor, cursor);
  frame({Key::ArrowUp});
  EXPECT_EQ(e->osc_picker.chosen, "/deck/1/volume");
  EXPECT_EQ(ImGui::GetInputTextState(field)->Stb.cursor, cursor);
  EXPECT_EQ(e->osc_picker.typed, "/deck");
  // An edit in the field lets the highlight go.
  ImGui::GetIO().AddInputCharactersUTF8("/");
  frame();
  EXPECT_EQ(e->osc_picker.typed, "/dec/k");  // typed at the cursor the arrows left alone
  EXPECT_EQ(e->osc_picker.chosen, std::nullopt);

  // The learn ends: no popup and no more repaints.
  e->clear_osc_learn();
  repaints.clear();
  frame();
  EXPECT_TRUE(repaints.empty());
  EXPECT_EQ(window(cpop::kOscId), nullptr);
}

TEST(PopupPixels, TheOscPopupShowsTheSelectedRowsAccentAndALevelFill) {
  std::string why;
  auto h = paint::PixelHarness::make(420, 320, 1, why);
  if (!h) GTEST_SKIP() << why;
  test::QuietEnv env;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  arm_learn(*e);
  e->osc_picker.chosen = "/deck/2/volume";
  editor::FrameInput input;
  for (int i = 0; i < 3; ++i)
    h->frame_ui([&] {
      e->osc_pick_anchor = editor::Rect{20, 10, 200, 14};
      osc_popup(*e, input, PopupSeams{});
    });
  if (const char* dump = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dump) / "osc_popup.png");

  // The level fill (#3fcbb4, full for the second row) and, down one column inside the rows, a run
  // of about 20 pixels tinted towards the accent: the selected row.
  int fill = 0, tinted_run = 0, best_run = 0;
  for (int y = 0; y < h->height(); ++y)
    for (int x = 0; x < h->width(); ++x) {
      const uint32_t p = h->pixel(x, y);
      const int r = int(p >> 16) & 0xFF, g = int(p >> 8) & 0xFF, b = int(p) & 0xFF;
      fill += std::abs(r - 0x3f) <= 3 && std::abs(g - 0xcb) <= 3 && std::abs(b - 0xb4) <= 3;
    }
  for (int y = 0; y < h->height(); ++y) {
    const uint32_t p = h->pixel(250, y);
    const int r = int(p >> 16) & 0xFF, g = int(p >> 8) & 0xFF, b = int(p) & 0xFF;
    tinted_run = (g - r >= 20 && b - r >= 15) ? tinted_run + 1 : 0;
    best_run = std::max(best_run, tinted_run);
  }
  EXPECT_GE(fill, 18 * 4);  // the full track of the loud row, and a sliver of the quiet one
  EXPECT_GE(best_run, 18);
  EXPECT_LE(best_run, 21);
}


TEST(PopupPixels, TheModuleSearchShowsItsFieldChipsAndTheSelectedFirstRow) {
  std::string why;
  auto h = paint::PixelHarness::make(520, 520, 1, why);
  if (!h) GTEST_SKIP() << why;
  test::QuietEnv env;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  e->open_browser(Pos{0, 0});
  const std::vector<uint8_t> categories = editor::canvas::search_categories(*e->registry, false);
  editor::FrameInput input;
  for (int i = 0; i < 3; ++i) h->frame_ui([&] { (void)module_search(*e, input, categories); });
  if (const char* dump = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dump) / "module_search.png");
  EXPECT_TRUE(e->browser_open);
  // The first row is selected: a run of about 30 pixels down one column tinted towards the accent.
  int run = 0, best = 0;
  for (int y = 0; y < h->height(); ++y) {
    const uint32_t p = h->pixel(43, y);  // inside the row, left of its texts
    const int r = int(p >> 16) & 0xFF, g = int(p >> 8) & 0xFF, b = int(p) & 0xFF;
    run = (g - r >= 20 && b - r >= 15) ? run + 1 : 0;
    best = std::max(best, run);
  }
  EXPECT_GE(best, 26);
  EXPECT_LE(best, 31);
}

}  // namespace
}  // namespace vesk::ui::canvas
