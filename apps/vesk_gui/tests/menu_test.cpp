/*
 * Checks the application menu from chord texts to picked items. Chords and pointer clicks both
 * feed one queue of item codes, which poll() hands out and empties, so the tests compare whole
 * queues in the order of the picks. Key tests pass a FrameInput through take_chords() and look at
 * which events come back consumed. Pointer tests draw the menu in a Dear ImGui context without a
 * window and click the centre of a rectangle recorded by the last drawn frame, so an item has to
 * be drawn before it can be clicked.
 */
#include "vesk_gui/menu.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <mutex>

#include <gtest/gtest.h>

#include "vesk_gui/window.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::gui {
namespace {

using editor::Chord;
using editor::FrameInput;
using editor::Key;
using editor::KeyEvent;
namespace mods = editor::mods;

// Modifiers are read in whatever order they stand, but the label has a fixed one:
// "Shift+Alt+Ctrl+1" comes back as "Ctrl+Alt+Shift+1". In "CmdOrCtrl++" the last plus is the key
// itself, while "CmdOrCtrl+" ends without a key and gives no chord.
TEST(Menu, ChordsAreReadFromTheirTexts) {
  struct Case {
    const char* text;
    std::optional<Chord> chord;
    const char* label;
  };
  const Case cases[] = {
      {"CmdOrCtrl+,", Chord{mods::kCmd, Key::Comma}, "Ctrl+,"},
      {"CmdOrCtrl+Shift+O", Chord{mods::kShiftCmd, Key::O}, "Ctrl+Shift+O"},
      {"CmdOrCtrl+S", Chord{mods::kCmd, Key::S}, "Ctrl+S"},
      {"Cmd+r", Chord{mods::kCmd, Key::R}, "Ctrl+R"},
      {"Shift+Alt+Ctrl+1", Chord{mods::kAltShiftCmd, Key::Num1}, "Ctrl+Alt+Shift+1"},
      {"CmdOrCtrl++", Chord{mods::kCmd, Key::Plus}, "Ctrl++"},
      {"Space", Chord{mods::kNone, Key::Space}, "Space"},
      {"", std::nullopt, ""},
      {"CmdOrCtrl+", std::nullopt, ""},
      {"Hyper+S", std::nullopt, ""},
      {"CmdOrCtrl+F13", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto chord = parse_chord(c.text);
    EXPECT_EQ(chord, c.chord) << c.text;
    if (chord) EXPECT_EQ(chord_label(*chord), c.label) << c.text;
  }
}

TEST(Menu, TheBarHoldsTheItemsInOrderWithTheirCodesAndChords) {
  const AppMenu menu;
  ASSERT_EQ(menu.menus().size(), 2u);
  EXPECT_EQ(menu.menus()[0].title, "Dorvek Vesk");
  EXPECT_EQ(menu.menus()[1].title, "File");
  std::vector<std::string> rows;
  for (const AppMenu::Menu& m : menu.menus()) {
    for (const AppMenu::Item& it : m.items) {
      // The code is tested for presence, not for its value: Settings has code 0 and must show "0",
      // while About has none and shows "-".
      rows.push_back(std::string(it.separator_before ? "--- " : "") + it.label + " " +
                     (it.code ? std::to_string(static_cast<int>(*it.code)) : "-") + " " +
                     (it.chord ? chord_label(*it.chord) : "-"));
    }
  }
  const std::vector<std::string> expected = {
      "About - -",
      "--- Settings\u2026 0 Ctrl+,",
      "--- Quit - -",
      "Open File\u2026 1 Ctrl+Shift+O",
      "Save 2 Ctrl+S",
      "Save As File\u2026 3 Ctrl+Shift+S",
      "Export a Copy\u2026 4 -",
      "--- Collect Samples\u2026 5 -",
      "Install Samples\u2026 6 -",
      "Import to Library\u2026 7 -",
      "--- Capture Gesture 8 Ctrl+R",
  };
  EXPECT_EQ(rows, expected);
}

KeyEvent press(Key key, editor::Mods held) { return KeyEvent{key, true, false, held, false}; }

TEST(Menu, ChordsAreTakenInTheOrderPressedAndTheEditorNeverSeesThem) {
  AppMenu menu;
  EXPECT_TRUE(menu.poll().empty()) << "nothing picked";
  FrameInput input;
  input.text_focus = true;  // a text field has the keyboard: the menu still wins
  std::vector<Chord> forgotten;
  input.toolkit_consume = [&](const Chord& c) { forgotten.push_back(c); };
  input.keys = {press(Key::S, mods::kCmd), press(Key::S, mods::kNone), press(Key::O, mods::kShiftCmd),
                KeyEvent{Key::R, true, true, mods::kCmd, false}, press(Key::R, mods::kShift),
                press(Key::R, mods::kCmd), press(Key::Comma, mods::kCmd)};
  menu.take_chords(input);
  // Ctrl+S gives 2, Ctrl+Shift+O gives 1, Ctrl+R gives 8 and Ctrl+comma gives 0. The plain S, the
  // Shift+R and the R event built by hand with its second flag set give nothing and stay
  // unconsumed for the editor.
  EXPECT_EQ(menu.poll(), (std::vector<uint8_t>{2, 1, 8, 0}));
  EXPECT_TRUE(menu.poll().empty()) << "a poll empties the queue";
  const std::vector<bool> consumed = {true, false, true, false, false, true, true};
  for (size_t i = 0; i < consumed.size(); ++i) EXPECT_EQ(input.keys[i].consumed, consumed[i]) << i;
  EXPECT_EQ(forgotten.size(), 4u) << "the toolkit forgets each chord the menu took";
}

// A Dear ImGui context without a window: frames of a fixed size, the pointer moved and pressed
// by hand.
class HeadlessGui {
 public:
  HeadlessGui() : lock_(ui::gui_mutex()) {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name Dear ImGui neither loads nor saves window settings, so runs don't
    // influence each other.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1000, 700);
    ui::paint::apply(context_);
  }
  ~HeadlessGui() { ImGui::DestroyContext(context_); }

  void frame(AppMenu& menu, ImVec2 pointer, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    menu.draw();
    // The popup can be asked about only inside a frame, between NewFrame and Render, so the answer
    // is kept for about_open().
    about_open_ = ImGui::IsPopupOpen("About Dorvek Vesk");
    ImGui::Render();
  }
  // Presses and releases the left button over the centre of what the menu drew last under
  // `label`, then lets a frame pass.
  void click(AppMenu& menu, const std::string& label) {
    const auto rect = menu.last_rect(label);
    ASSERT_TRUE(rect.has_value()) << label;
    const ImVec2 at((rect->at(0) + rect->at(2)) / 2, (rect->at(1) + rect->at(3)) / 2);
    // The pointer rests on the item for one frame before the press, then comes the release, and
    // the last frame lets a menu or popup opened by the click be drawn and get its rectangles.
    frame(menu, at, false);
    frame(menu, at, true);
    frame(menu, at, false);
    frame(menu, at, false);
  }
  bool about_open() const { return about_open_; }

 private:
  // Declared first, so it is released last: the destructor body has destroyed the context by then,
  // and no other holder of the mutex meets it half gone.
  std::lock_guard<std::mutex> lock_;
  ImGuiContext* context_ = nullptr;
  bool about_open_ = false;
};

TEST(Menu, PointerPicksQueueTheirCodesAndThePlatformItemsNone) {
  HeadlessGui gui;
  AppMenu menu;
  // A first frame with the pointer outside the display records where the menu titles are; click()
  // would find no rectangle without it.
  gui.frame(menu, ImVec2(-1, -1), false);
  gui.click(menu, "File");
  gui.click(menu, "Save");
  gui.click(menu, "File");
  gui.click(menu, "Open File\u2026");
  EXPECT_EQ(menu.poll(), (std::vector<uint8_t>{2, 1}));

  gui.click(menu, "Dorvek Vesk");
  gui.click(menu, "About");
  EXPECT_TRUE(menu.poll().empty());
  EXPECT_TRUE(gui.about_open()) << "About shows a popup naming the program";
  gui.click(menu, "OK");
  EXPECT_FALSE(gui.about_open());

  EXPECT_FALSE(menu.quit_requested());
  gui.click(menu, "Dorvek Vesk");
  gui.click(menu, "Quit");
  EXPECT_TRUE(menu.poll().empty());
  EXPECT_TRUE(menu.quit_requested());
}

}  // namespace
}  // namespace vesk::gui
