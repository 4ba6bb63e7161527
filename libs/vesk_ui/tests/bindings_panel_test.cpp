// The Bindings panel on a Dear ImGui context with the theme's fonts, over an editor whose files
// live in a scratch folder: the pill and when it shows, where the panel hangs and how the grip
// sizes it and remembers the width, a row's typed range taking Tab and Enter for itself, a row's
// click going to its block, the lights asking for frames, the unscoped section's fold and acts,
// and the panel's pixels.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dorvek_testkit/env_var.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/binding_edits.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/pulse.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_midi/store.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/frame.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/overlays/bindings_panel.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_view/overlays/bindings_panel.hpp"

namespace vesk::ui::bindings_panel_test {
namespace {

namespace fs = std::filesystem;
namespace bp = editor::overlays::bindings_panel;
using dorvek::testkit::EnvVar;
using editor::Key;
using editor::KeyEvent;

fs::path scratch_for_test() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path p = fs::temp_directory_path() / ("vesk_ui_bindings_" + std::to_string(::getpid()) + "_" +
                                                  info->test_suite_name() + "_" + info->name());
  fs::remove_all(p);
  fs::create_directories(p / "home");
  return p;
}

// The preferences file as python3's tomllib reads it: "open width", the width "-" when absent;
// none where python3 or tomllib is missing.
std::optional<std::string> read_by_python(const fs::path& file) {
  if (std::system("python3 -c 'import tomllib' >/dev/null 2>&1") != 0) return std::nullopt;
  const fs::path out = file.string() + ".read";
  const std::string cmd = "python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
                          "print(d.get('bindings_panel', False), d.get('bindings_panel_width', '-'))\" '" +
                          file.string() + "' > '" + out.string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return "unreadable";
  std::ifstream in(out);
  std::string text;
  std::getline(in, text);
  return text;
}

// An editor whose machine is a scratch folder: the mapping file, the preferences and the home.
struct Machine {
  fs::path root = scratch_for_test();
  EnvVar library{"VESK_LIBRARY", std::nullopt};
  EnvVar home{"VESK_HOME", (root / "home").string()};
  EnvVar midi{"VESK_MIDI_CONFIG", (root / "midi.toml").string()};
  EnvVar prefs{"VESK_PREFS", (root / "prefs.toml").string()};
  std::unique_ptr<editor::Editor> e = std::make_unique<editor::Editor>(
      GraphBuilder(nodes::shared_registry()), nodes::shared_registry(),
      storage::Storage(std::make_shared<storage::Fs>(root / "home")));
  NodeId bass;
  ParamRef cutoff;

  ~Machine() {
    e.reset();
    fs::remove_all(root);
  }
  // "Bass": cc74 on its cutoff (scale 1), OSC /x on it (range 0 to 127).
  void bind() {
    bass = e->builder.add("ladder").value();
    e->builder.doc_mut().node_mut(bass)->name = "Bass";
    for (const ParamValue& p : e->builder.doc().node(bass)->params)
      if (p.name == "cutoff") cutoff = {bass, p.control};
    e->bind_learned(cutoff, std::nullopt, 74);
    (void)e->write_osc_row(e->osc_knob_row("/x", cutoff, true, 100.0f), "Bound /x");
    (void)e->take_outbox();
  }
  // One OSC row on a block the patch lacks.
  void bind_refused() {
    e->with_bindings([](midi::ActiveBindings& b) {
      (void)b.edit([](midi::MidiMap& m) { m.set_osc(midi::OscBinding::knob("/gone", "99:0", "cutoff")); });
    });
    (void)e->take_outbox();
  }
  std::optional<midi::BindingRow> row(std::string_view key) const {
    for (const midi::BindingRow& r : midi::rows(e->bindings.cut(), e->builder.doc(), *e->registry))
      if (r.key == key) return r;
    return std::nullopt;
  }
};

std::vector<std::string> statuses(editor::Editor& e, bool* changed = nullptr) {
  std::vector<std::string> out;
  for (const editor::EditorEvent& event : e.take_outbox()) {
    if (const auto* s = std::get_if<editor::EditorEvent::Status>(&event.value)) out.push_back(s->text);
    if (changed && std::holds_alternative<editor::EditorEvent::BindingsChanged>(event.value)) *changed = true;
  }
  return out;
}

struct Panel : ::testing::Test {
  Machine m;
  std::unique_lock<std::mutex> gui{gui_mutex()};
  ImGuiContext* context = ImGui::CreateContext();
  editor::Rect canvas{0, 30, 1000, 730};

  Panel() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1000, 760);
    io.DeltaTime = 1.0f / 60.0f;
    paint::apply(context, 1.0f);
  }
  ~Panel() override { ImGui::DestroyContext(context); }

  editor::FrameInput frame(std::vector<KeyEvent> keys = {}) {
    ImGui::NewFrame();
    editor::FrameInput input;
    input.keys = std::move(keys);
    overlays::bindings_panel(*m.e, input, canvas);
    ImGui::Render();
    return input;
  }
  ImGuiWindow* window(const char* name) const {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->Active ? w : nullptr;
  }
  // The scrolling lists inside the panel.
  ImGuiWindow* lists() const {
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::string_view(w->Name).starts_with("bindings-panel/bindings-lists")) return w;
    return nullptr;
  }
  // A click of the left button at (x, y): move, press, release.
  void click(float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
};

TEST_F(Panel, NothingBoundDrawsNothingAndThePillStandsInWhileClosed) {
  frame();
  frame();
  EXPECT_EQ(window("bindings-pill"), nullptr);
  EXPECT_EQ(window("bindings-panel"), nullptr);

  m.bind();
  frame();
  frame();
  ImGuiWindow* pill = window("bindings-pill");
  ASSERT_NE(pill, nullptr);
  EXPECT_FLOAT_EQ(pill->Pos.x + pill->Size.x, 992.0f);  // 8 in from the canvas's right edge
  EXPECT_FLOAT_EQ(pill->Pos.y, 82.0f);                  // 52 down from its top
  EXPECT_EQ(window("bindings-panel"), nullptr);

  // A click opens the panel; without the remember flag nothing is written.
  click(pill->Pos.x + pill->Size.x * 0.5f, pill->Pos.y + pill->Size.y * 0.5f);
  EXPECT_TRUE(m.e->bindings_panel.open);
  frame();
  EXPECT_NE(window("bindings-panel"), nullptr);
  EXPECT_EQ(window("bindings-pill"), nullptr);
  EXPECT_FALSE(fs::exists(m.root / "prefs.toml"));
}

TEST_F(Panel, RowsFromOtherPatchesAloneStillShowThePill) {
  const NodeId bass = m.e->builder.add("ladder").value();
  auto stray = midi::store::update(m.e->storage, midi::BindingScope::all(), [&](midi::MidiMap& map) {
    map.set({std::nullopt, std::nullopt, 2, midi::node_id_str(bass), "cutoff"});
  });
  ASSERT_TRUE(stray) << stray.error();
  (void)m.e->binding_patch_id();
  m.e->set_bindings(midi::ActiveBindings::load_default(m.e->storage));
  ASSERT_EQ(m.e->bindings.unscoped_rows(*m.e->registry).size(), 1u);
  frame();
  frame();
  EXPECT_NE(window("bindings-pill"), nullptr);
}

TEST_F(Panel, ItHangsAtItsWidthAndTheGripSizesAndRemembersIt) {
  m.bind();
  m.e->bindings_panel.open = true;
  frame();
  frame();
  ImGuiWindow* panel = window("bindings-panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_FLOAT_EQ(panel->Pos.x + panel->Size.x, 992.0f);
  EXPECT_FLOAT_EQ(panel->Pos.y, 82.0f);
  EXPECT_FLOAT_EQ(panel->Size.x, 316.0f);  // 300 inside, 8 of padding each side
  EXPECT_FLOAT_EQ(panel->Size.y, 730.0f - 8.0f - 82.0f);

  // Drags of the grip, with the remember flag and without.
  const auto drag = [&](float dx) {
    ImGuiWindow* grip = window("bindings-panel-grip");
    ASSERT_NE(grip, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(grip->Pos.x + 3.0f, grip->Pos.y + 100.0f);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MousePos.x += dx;
    frame();
    io.MouseDown[0] = false;
    frame();
    frame();
  };
  drag(-300.0f);
  EXPECT_FLOAT_EQ(m.e->bindings_panel.width, 600.0f);
  EXPECT_FALSE(fs::exists(m.root / "prefs.toml"));

  m.e->prefs_attached = true;
  struct Case {
    float dx;
    float width;
    const char* read;
  };
  // The pointer moves by whole points; within 1 point of 300 the width is the default.
  for (const Case& c : {Case{-5000.0f, 640.0f, "True 640"}, Case{5000.0f, 220.0f, "True 220"},
                        Case{-81.0f, 301.0f, "True 301"}, Case{1.0f, 300.0f, "True -"}}) {
    SCOPED_TRACE(c.dx);
    drag(c.dx);
    EXPECT_NEAR(m.e->bindings_panel.width, c.width, 0.01f);
    const std::optional<std::string> read = read_by_python(m.root / "prefs.toml");
    if (!read) GTEST_SKIP() << "python3 with tomllib is missing; the preferences file is not read back";
    EXPECT_EQ(*read, c.read);
  }

  // A canvas under 220 tall keeps 160.
  canvas = {0, 30, 1000, 200};
  frame();
  EXPECT_FLOAT_EQ(window("bindings-panel")->Size.y, 160.0f);
}

TEST_F(Panel, ATypedRangeKeepsTabAndEnterAndTabMovesOnToTheHighEnd) {
  m.bind();
  m.e->bindings_panel.open = true;
  frame();
  ASSERT_TRUE(editor::begin_binding_range_edit(*m.e, "/x", false));
  m.e->entry->text = "10";
  frame();  // the field takes the keyboard
  editor::FrameInput input = frame({KeyEvent{.key = Key::Tab}});
  EXPECT_TRUE(input.keys[0].consumed);
  EXPECT_EQ(m.row("/x")->span, midi::RowSpan::range(10, 127));
  EXPECT_TRUE(bp::typing_binding(*m.e, "/x", {editor::controls::field::Target::BindingSpan{true}}));
  EXPECT_EQ(m.e->entry->text, "127");
  bool changed = false;
  (void)statuses(*m.e, &changed);
  EXPECT_TRUE(changed);

  // The field holds the keyboard from frame to frame until a key or a click ends it.
  frame();
  frame();
  frame();
  ASSERT_TRUE(m.e->entry);
  EXPECT_TRUE(ImGui::GetIO().WantTextInput);

  // Enter on the unchanged high end asks for nothing; the key is the field's all the same.
  input = frame({KeyEvent{.key = Key::Enter}});
  EXPECT_TRUE(input.keys[0].consumed);
  EXPECT_FALSE(m.e->entry);
  changed = false;
  EXPECT_TRUE(statuses(*m.e, &changed).empty());
  EXPECT_FALSE(changed);

  // A text that does not read: the commit's message as the status, the entry kept.
  frame();
  ASSERT_TRUE(editor::begin_binding_range_edit(*m.e, "/x", true));
  m.e->entry->text = "abc";
  frame();
  (void)frame({KeyEvent{.key = Key::Enter}});
  const std::vector<std::string> lines = statuses(*m.e);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("/x range: ", 0), 0u) << lines[0];
  ASSERT_TRUE(m.e->entry);
  EXPECT_EQ(m.e->entry->text, "abc");

  // Filtering the row out ends its typing.
  m.e->bindings_panel.filter = "cc 7";
  frame();
  EXPECT_FALSE(m.e->entry);
  EXPECT_FALSE(m.e->bindings_panel.typing);
}

TEST_F(Panel, ARowsClickGoesToItsBlockLeftOfTheOpenPanel) {
  m.bind();
  m.e->bindings_panel.open = true;
  m.e->set_viewport(canvas);
  m.e->pan = {900.0f, 500.0f};  // the block starts under the panel
  frame();
  ImGuiWindow* list = lists();
  ASSERT_NE(list, nullptr);
  const std::string key = "cc74";
  const ImGuiID row_id = ImHashStr(key.data(), key.size(), list->ID);
  ImGui::ActivateItem(ImHashStr("goto", 0, row_id));
  frame();
  frame();
  const std::vector<std::string> lines = statuses(*m.e);
  ASSERT_FALSE(lines.empty());  // the framing's line, then the reveal's
  EXPECT_EQ(lines.back(), "CC 74 \u2192 Bass \u203a cutoff");
  EXPECT_EQ(m.e->selection.nodes(), std::vector<NodeId>{m.bass});
  const NodeId chosen[] = {m.bass};
  const std::optional<editor::Rect> world = m.e->block_bounds(chosen);
  ASSERT_TRUE(world);
  EXPECT_LE(m.e->pan.first + m.e->zoom * world->x1, 1000.0f - 316.0f + 0.5f);

  // A refused row on a block the patch has: its click still goes there.
  const std::string bad = "/bad";
  m.e->with_bindings([&](midi::ActiveBindings& b) {
    (void)b.edit([&](midi::MidiMap& map) {
      map.set_osc(midi::OscBinding::knob(bad, midi::node_id_str(m.bass), "nosuch"));
    });
  });
  ASSERT_TRUE(m.row(bad) && m.row(bad)->dangling && m.row(bad)->node);
  m.e->selection = {};
  (void)m.e->take_outbox();
  frame();
  ImGui::ActivateItem(ImHashStr("goto", 0, ImHashStr(bad.data(), bad.size(), lists()->ID)));
  frame();
  frame();
  EXPECT_EQ(m.e->selection.nodes(), std::vector<NodeId>{m.bass});
}

TEST_F(Panel, ALitRowAsksForTheNextFrameAndADarkOneDoesNot) {
  m.bind();
  m.e->bindings_panel.open = true;
  frame();
  EXPECT_FALSE(m.e->bindings_panel.repaint_ms);
  m.e->pulse->stamp_midi(midi::PulseLane::Knob, 74, midi::pulse_clock() + 10'000'000);
  frame();
  EXPECT_EQ(m.e->bindings_panel.repaint_ms, 33u);
  m.e->pulse->stamp_midi(midi::PulseLane::Knob, 74, 0);
  frame();
  EXPECT_FALSE(m.e->bindings_panel.repaint_ms);
}

TEST_F(Panel, TheUnscopedSectionFoldsAndAsksForItsActs) {
  std::vector<midi::BindingRow> rows(2);
  rows[0].key = "unscoped cc2";
  rows[0].input = midi::RowInput::Midi;
  rows[0].source = "CC 2";
  rows[0].device = "Keys";
  rows[0].target = "Bass \u203a cutoff";
  rows[1].key = "unscoped /y";
  rows[1].source = "/y";
  rows[1].target = "Bass \u203a {}";
  bool open = false;
  std::optional<bp::Act> act;
  const auto section = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("unscoped-rig", nullptr, ImGuiWindowFlags_NoTitleBar);
    act = overlays::unscoped_section(rows, open);
    ImGui::End();
    ImGui::Render();
  };
  ImGuiIO& io = ImGui::GetIO();
  const auto click_header = [&] {
    io.MousePos = ImVec2(10 + ImGui::GetStyle().WindowPadding.x + 20, 10 + ImGui::GetStyle().WindowPadding.y + 4);
    section();
    io.MouseDown[0] = true;
    section();
    io.MouseDown[0] = false;
    section();
  };
  click_header();
  EXPECT_TRUE(open);
  click_header();
  EXPECT_FALSE(open);
  click_header();
  ASSERT_TRUE(open);
  EXPECT_FALSE(act);

  io.MousePos = ImVec2(-100, -100);
  ImGuiWindow* rig = ImGui::FindWindowByName("unscoped-rig");
  const auto row_button = [&](const midi::BindingRow& r, const char* label) {
    return ImHashStr(label, 0, ImHashStr(r.key.data(), r.key.size(), rig->ID));
  };
  ImGui::ActivateItem(rig->GetID("Clear all##unscoped"));
  section();
  EXPECT_EQ(act, (bp::Act{bp::Act::ClearUnscoped{}}));
  ImGui::ActivateItem(row_button(rows[1], "keep##keep"));
  section();
  EXPECT_EQ(act, (bp::Act{bp::Act::Keep{"unscoped /y"}}));
  ImGui::ActivateItem(row_button(rows[0], "\u00d7##remove"));
  section();
  EXPECT_EQ(act, (bp::Act{bp::Act::Remove{"unscoped cc2"}}));
}

TEST_F(Panel, UserTextsAreDrawnAsDataWithTheirHoverTexts) {
  m.bind();
  m.e->with_bindings([](midi::ActiveBindings& b) {
    (void)b.edit([](midi::MidiMap& map) {
      map.set_osc(midi::OscBinding::knob("/%s%n{}/%d", "%n{}", "cutoff"));
      map.set({std::string("%s{}%n"), std::nullopt, 9, "%s", "%n"});
    });
  });
  m.e->bindings_panel.open = true;
  frame();
  ImGuiWindow* list = lists();
  ASSERT_NE(list, nullptr);
  // Sweep the pointer down the rows, so every row's hover texts are drawn.
  for (float y = list->Pos.y; y < list->Pos.y + 260.0f; y += 5.0f) {
    ImGui::GetIO().MousePos = ImVec2(list->Pos.x + 40.0f, y);
    frame();
    ImGui::GetIO().MousePos = ImVec2(list->Pos.x + list->Size.x - 30.0f, y);
    frame();
  }
  EXPECT_TRUE(m.row("/%s%n{}/%d"));
}

TEST_F(Panel, CmdJThroughTheEditorFrameRemembersThePanel) {
  m.bind();
  m.e->prefs_attached = true;
  editor::shell::SharedEditor shared{std::move(m.e)};
  editor::KeyHooks hooks;
  const editor::CanvasArea area{canvas, Pos{0, 0}};
  for (const char* read : {"True -", "False -"}) {
    ImGui::NewFrame();
    editor::FrameInput input;
    input.keys = {KeyEvent{.key = Key::J, .mods = editor::mods::kCmd}};
    editor_frame(shared, input, hooks, area, WindowSeams{});
    ImGui::Render();
    EXPECT_FALSE(hooks.persist_bindings_panel);  // the frame's own hook lives for the frame
    const std::optional<std::string> got = read_by_python(m.root / "prefs.toml");
    if (!got) GTEST_SKIP() << "python3 with tomllib is missing; the preferences file is not read back";
    EXPECT_EQ(*got, read);
  }
}

TEST_F(Panel, ClosingByCmdJDropsARowsTypedField) {
  m.bind();
  m.e->bindings_panel.open = true;
  ASSERT_TRUE(editor::begin_binding_source_edit(*m.e, "/x", false));
  editor::KeyHooks hooks;
  editor::toggle_bindings_panel(*m.e, hooks);
  EXPECT_FALSE(m.e->bindings_panel.open);
  EXPECT_FALSE(m.e->entry);
  EXPECT_FALSE(m.e->bindings_panel.typing);
}

TEST_F(Panel, TheUnscopedSectionsFoldOutlivesThePanel) {
  m.bind();
  m.e->bindings_panel.open = true;
  m.e->bindings_panel.unscoped_open = true;
  bp::set_bindings_panel_open(*m.e, false, false);
  bp::set_bindings_panel_open(*m.e, true, false);
  EXPECT_TRUE(m.e->bindings_panel.unscoped_open);
}

// How many pixels of the rectangle (in pixels) are within 2 of the colour in every channel.
int count_near(const paint::PixelHarness& h, int x0, int y0, int x1, int y1, uint32_t rgb) {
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

TEST(BindingsPanelPixels, ALitMidiRowARefusedOscRowAndTheRevealHighlight) {
  std::string why;
  auto h = paint::PixelHarness::make(420, 360, 1, why);
  if (!h) GTEST_SKIP() << why;
  Machine m;
  m.bind();
  m.bind_refused();
  m.e->bindings_panel.open = true;
  for (const ParamValue& p : m.e->builder.doc().node(m.bass)->params)
    if (p.name == "resonance") m.e->bind_learned({m.bass, p.control}, std::nullopt, 20);
  m.e->bindings_panel.reveal = "cc74";
  // cc20 lit all the way (a stamp ahead of the clock), cc74 dark.
  m.e->pulse->stamp_midi(midi::PulseLane::Knob, 20, midi::pulse_clock() + 600'000'000);
  const editor::Rect canvas{0, -44, 420, 360};  // the panel's top 8 points down
  editor::FrameInput input;
  for (int i = 0; i < 3; ++i) h->frame_ui([&] { overlays::bindings_panel(*m.e, input, canvas); });
  const std::string differs = h->differs_from(fs::path(VESK_UI_GOLDEN) / "bindings_panel.png");
  if (const char* dump = std::getenv("VESK_UI_SHOTS")) h->write_png(fs::path(dump) / "bindings_panel.png");
  // The revealed row: the MIDI hue at alpha 46 over the panel, for most of its 34-point band; the
  // lit row's kind bar: #f4f6f8.
  const uint32_t ground = h->pixel(250, 340);
  uint32_t revealed = 0;
  const uint32_t hue[3] = {40, 30, 11};
  for (int i = 0; i < 3; ++i) {
    const uint32_t g = (ground >> (16 - 8 * i)) & 0xFF;
    revealed |= std::min<uint32_t>(255, hue[i] + (g * 209 + 127) / 255) << (16 - 8 * i);
  }
  EXPECT_GT(count_near(*h, 0, 0, 420, 360, revealed), 4000);
  EXPECT_GE(count_near(*h, 0, 0, 420, 360, 0xf4f6f8), 40);
  EXPECT_TRUE(differs.empty()) << differs;
}

}  // namespace
}  // namespace vesk::ui::bindings_panel_test
