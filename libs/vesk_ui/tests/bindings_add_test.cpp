// The Bindings panel's add form on a Dear ImGui context with the theme's fonts, over an editor
// whose mapping file lives in a scratch folder: the source field takes the keyboard, Enter there
// moves it to the search, the arrows are the form's alone, Enter in the search adds and reveals the
// row, Escape discards the form, MIDI mode's note, and the form's pixels.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dorvek_testkit/env_var.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/overlays/bindings_panel.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_view/overlays/bindings_add.hpp"
#include "vesk_view/overlays/bindings_panel.hpp"

namespace vesk::ui::bindings_add_test {
namespace {

namespace fs = std::filesystem;
namespace bp = editor::overlays::bindings_panel;
using dorvek::testkit::EnvVar;
using editor::Key;
using editor::KeyEvent;

fs::path add_scratch() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path p = fs::temp_directory_path() /
                     ("vesk_ui_binding_add_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
                      info->name());
  fs::remove_all(p);
  fs::create_directories(p / "home");
  return p;
}

midi::OscSeen heard(std::string address, std::optional<float> value, float activity) {
  midi::OscSeen s;
  s.address = std::move(address);
  s.value = value;
  s.activity = activity;
  return s;
}

// An editor on a scratch machine with "Bass", a ladder, and the panel open with a fresh add form.
struct AddMachine {
  fs::path root = add_scratch();
  EnvVar library{"VESK_LIBRARY", std::nullopt};
  EnvVar home{"VESK_HOME", (root / "home").string()};
  EnvVar midi{"VESK_MIDI_CONFIG", (root / "midi.toml").string()};
  EnvVar prefs{"VESK_PREFS", (root / "prefs.toml").string()};
  std::unique_ptr<editor::Editor> e = std::make_unique<editor::Editor>(
      GraphBuilder(nodes::shared_registry()), nodes::shared_registry(),
      storage::Storage(std::make_shared<storage::Fs>(root / "home")));
  NodeId bass;

  AddMachine() {
    bass = e->builder.add("ladder").value();
    e->builder.doc_mut().node_mut(bass)->name = "Bass";
    e->bindings_panel.open = true;
    bp::open_binding_add(*e);
  }
  ~AddMachine() {
    e.reset();
    fs::remove_all(root);
  }
  bp::BindingAdd* form() const { return bp::binding_add_form(*e); }
  std::vector<midi::BindingRow> rows() const { return midi::rows(e->bindings.cut(), e->builder.doc(), *e->registry); }
};

KeyEvent press(Key k) { return KeyEvent{k, true, false, editor::mods::kNone, false}; }

struct AddForm : ::testing::Test {
  AddMachine m;
  std::unique_lock<std::mutex> gui{gui_mutex()};
  ImGuiContext* context = ImGui::CreateContext();
  editor::Rect canvas{0, 30, 1000, 730};

  AddForm() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1000, 760);
    io.DeltaTime = 1.0f / 60.0f;
    paint::apply(context, 1.0f);
  }
  ~AddForm() override { ImGui::DestroyContext(context); }

  editor::FrameInput frame(std::vector<KeyEvent> keys = {}) {
    ImGui::NewFrame();
    editor::FrameInput input;
    input.keys = std::move(keys);
    overlays::bindings_panel(*m.e, input, canvas);
    ImGui::Render();
    return input;
  }
  bool text_focus() const { return ImGui::GetIO().WantTextInput; }
  // Frames enough for a focus request to land: a new window's first frame counts no items yet, the
  // field takes the keyboard in the next, and the context reports it in the one after.
  void settle() {
    for (int i = 0; i < 4; ++i) frame();
  }
};

TEST_F(AddForm, TheKeyboardGoesSourceThenSearchAndEnterThereAddsTheFirstTarget) {
  m.e->osc_seen = {heard("/x", 0.5f, 0.8f)};
  settle();
  ASSERT_NE(m.form(), nullptr);
  EXPECT_TRUE(text_focus());  // the source field holds the keyboard
  EXPECT_EQ(m.e->bindings_panel.repaint_ms, 100u);

  // Enter in the source field adds nothing: the search takes the keyboard.
  editor::FrameInput first = frame({press(Key::Enter)});
  EXPECT_FALSE(first.unconsumed_press());
  ASSERT_NE(m.form(), nullptr);
  EXPECT_EQ(m.form()->focus, bp::BindingAdd::Focus::Target);
  settle();
  EXPECT_EQ(m.form()->focus, bp::BindingAdd::Focus::Done);
  EXPECT_TRUE(text_focus());
  EXPECT_TRUE(m.rows().empty());

  // ↓ in the search is the form's: consumed, and the choice moves to the second target.
  editor::FrameInput down = frame({press(Key::ArrowDown)});
  EXPECT_FALSE(down.unconsumed_press());
  ASSERT_TRUE(m.form()->chosen);
  EXPECT_EQ(m.form()->chosen->slot, 1);
  editor::FrameInput up = frame({press(Key::ArrowUp)});
  EXPECT_FALSE(up.unconsumed_press());
  EXPECT_EQ(m.form()->chosen->slot, 0);

  // Enter in the search adds the heard /x to the first target and highlights its row.
  editor::FrameInput add = frame({press(Key::Enter)});
  EXPECT_FALSE(add.unconsumed_press());
  EXPECT_EQ(m.form(), nullptr);
  const std::vector<midi::BindingRow> rows = m.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].source, "/x");
  EXPECT_EQ(rows[0].action, midi::RowAction::Macro);
  EXPECT_EQ(m.e->bindings_panel.reveal, "/x");
  frame();
  EXPECT_FALSE(m.e->bindings_panel.scroll_once);  // the lists scrolled to it once
}

TEST_F(AddForm, EscapeInAFieldDiscardsTheFormAndKeysWithoutAFocusedFieldPassBy) {
  settle();
  ASSERT_TRUE(text_focus());
  editor::FrameInput escape = frame({press(Key::Escape)});
  EXPECT_FALSE(escape.unconsumed_press());
  EXPECT_EQ(m.form(), nullptr);
  frame();
  EXPECT_FALSE(text_focus());

  // A form whose fields hold no keyboard leaves the keys to others.
  bp::open_binding_add(*m.e);
  m.form()->focus = bp::BindingAdd::Focus::Done;
  editor::FrameInput idle = frame({press(Key::ArrowDown), press(Key::Enter)});
  EXPECT_TRUE(idle.unconsumed_press());
  EXPECT_NE(m.form(), nullptr);
}

TEST_F(AddForm, MidiModeAsksForNoFramesAndBindsTheTypedController) {
  m.form()->mode = bp::BindingAdd::Mode::Midi;
  m.form()->controller = "cc74";  // as typed: the field reads it as it takes the keyboard
  settle();
  EXPECT_FALSE(m.e->bindings_panel.repaint_ms);
  (void)frame({press(Key::Enter)});  // to the search
  settle();
  (void)frame({press(Key::Enter)});
  EXPECT_EQ(m.form(), nullptr);
  const std::vector<midi::BindingRow> rows = m.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, "cc74");
  EXPECT_EQ(rows[0].action, midi::RowAction::Knob);  // no macros over MIDI
}

// How many pixels of the rectangle (in pixels) are within 2 of the colour in every channel.
int near_count(const paint::PixelHarness& h, int x0, int y0, int x1, int y1, uint32_t rgb) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = h.pixel(x, y);
      bool near = true;
      for (int shift : {16, 8, 0}) near = near && std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) <= 2;
      n += near;
    }
  return n;
}

TEST(BindingAddPixels, TheFormInOscModeWithAHeardAddressHighlightedAndAChosenTarget) {
  std::string why;
  auto h = paint::PixelHarness::make(420, 460, 1, why);
  if (!h) GTEST_SKIP() << why;
  AddMachine m;
  m.e->osc_seen = {heard("/deck/1/volume", 0.5f, 0.8f), heard("/fx/wet", std::nullopt, 0.1f)};
  m.form()->pick.chosen = "/fx/wet";
  m.form()->query = "bass";
  m.form()->focus = bp::BindingAdd::Focus::Done;
  const std::vector<midi::Bindable> visible =
      bp::visible_targets(midi::bindable_targets(m.e->builder.doc(), *m.e->registry), *m.form());
  ASSERT_GE(visible.size(), 2u);
  m.form()->chosen = visible[1].target;
  const editor::Rect canvas{0, -44, 420, 460};
  editor::FrameInput input;
  for (int i = 0; i < 3; ++i) h->frame_ui([&] { overlays::bindings_panel(*m.e, input, canvas); });
  const std::string differs = h->differs_from(fs::path(VESK_UI_GOLDEN) / "binding_add.png");
  if (const char* dump = std::getenv("VESK_UI_SHOTS")) h->write_png(fs::path(dump) / "binding_add.png");
  // The highlighted heard row and the chosen target row: the accent at alpha 61 over the form's
  // fill (#15171a), a band of each.
  const uint32_t over_fill = ((0x0f + (0x15 * 194 + 127) / 255) << 16) | ((0x31 + (0x17 * 194 + 127) / 255) << 8) |
                             (0x2b + (0x1a * 194 + 127) / 255);
  EXPECT_GT(near_count(*h, 0, 0, 420, 460, over_fill), 2 * 200 * 12);
  EXPECT_TRUE(differs.empty()) << differs;
}

}  // namespace
}  // namespace vesk::ui::bindings_add_test
