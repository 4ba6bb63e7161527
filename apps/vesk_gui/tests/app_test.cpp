/*
 * These tests drive the application object without a window. Most build an `AppRig` over a scratch
 * home folder, write settings there or change the rig's transport, and then call `frame` by hand,
 * as the window loop would. Results are read from the returned `FrameOut`, from the status line
 * and from the editor behind its lock. That lock is given up before the next `frame`, which writes
 * to the same editor. Files in the scratch home are read back to see what was, or was not, saved.
 */
#include "vesk_gui/app.hpp"

#include <cmath>
#include <limits>
#include <tuple>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "dorvek_audio_device/fake.hpp"
#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/overlays/menu.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"
#include "vesk_view/overlays/shortcuts.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::gui {
namespace {

using testing::put;
using testing::ScratchHome;
using testing::slurp;

// An application object over the default patch in the scratch home.
struct AppRig {
  const Registry& reg = nodes::shared_registry();
  editor::shell::SharedEditor shared;
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  std::shared_ptr<Transport> transport = std::make_shared<Transport>();

  // The rig keeps its own handles to the editor, deck and transport and hands the same ones to the
  // application, so a test can turn the transport from outside and see the effect in the next
  // frame. `base` and `whole` differ only in the `App` factory they call.
  explicit AppRig(const storage::Storage& storage)
      : shared(std::make_unique<editor::Editor>(default_patch::empty_grid(nodes::shared_registry()),
                                                nodes::shared_registry(), storage)) {}
  std::unique_ptr<App> base(OpenPatch open = {}) { return App::base(shared, deck, transport, reg, std::move(open)); }
  std::unique_ptr<App> whole(OpenPatch open = {}) {
    return App::on_shared(shared, deck, transport, reg, std::move(open));
  }
};

TEST(App, TheLaunchTakesTheCommandLinesValuesElseTheFiles) {
  Config file;
  file.mcp = McpConfig{false, 5000, {"organise"}};
  file.link.enabled = true;
  file.osc = OscConfig{true, 7000};
  struct Case {
    Args args;
    LaunchSettings expected;
  };
  Args all;
  // Every argument is given, some with values that are easily taken for missing: an empty tool
  // list, `false` and port 0. They must still win over the file, so resolving has to ask whether
  // an argument is present, not whether it is truthy.
  all.mcp = true, all.port = 4000, all.tools = std::vector<std::string>{}, all.link = false, all.osc = false,
  all.osc_port = 0;
  const Case cases[] = {
      {Args{}, LaunchSettings{McpConfig{false, 5000, {"organise"}}, true, true, 7000}},
      {all, LaunchSettings{McpConfig{true, 4000, {}}, false, false, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(LaunchSettings::resolve(file, c.args), c.expected);
  // With neither a file nor arguments the built-in defaults show through.
  EXPECT_EQ(LaunchSettings::resolve(Config{}, Args{}), (LaunchSettings{McpConfig{}, false, false, 3928}));
}

TEST(App, BaseReadsTheTempoSyncTableAndSetsTheEditorUp) {
  ScratchHome home;
  // The tempo-sync record takes only usable values: a quantum that is not positive and finite
  // counts as 4, the offset is clamped to 200 ms, a non-finite one is 0.
  const std::tuple<std::string, double, int64_t> links[] = {
      {"quantum = 0.0\noffset_ms = 250.0\n", 4.0, 200000},
      {"quantum = -1.0\noffset_ms = nan\n", 4.0, 0},
      {"quantum = nan\noffset_ms = -12.5\n", 4.0, -12500},
      {"quantum = 3.0\n", 3.0, 0},
  };
  // Offsets are written in milliseconds and kept in microseconds, so 250 is clamped to 200 and
  // becomes 200000, and -12.5 becomes -12500. Each round rewrites the file and builds a new
  // application, because the table is read when the application is made.
  for (const auto& [table, quantum, offset_us] : links) {
    put(home.config(), "[link]\n" + table);
    AppRig rig(home.storage);
    auto app = rig.base();
    EXPECT_EQ(app->link_timing()->quantum, quantum) << table;
    EXPECT_EQ(app->link_timing()->offset_us.load(), offset_us) << table;
  }
  put(home.config(), "[link]\nquantum = 0.0\noffset_ms = 250.0\n");
  AppRig rig(home.storage);
  PatchMeta meta;
  meta.name = "opened";
  auto app = rig.base(OpenPatch{meta, std::nullopt});
  auto editor = app->shared().lock();
  EXPECT_TRUE(editor->owns_transport);
  EXPECT_TRUE(editor->host_macros);
  EXPECT_TRUE(editor->routes_shell_keys);
  EXPECT_EQ(editor->gesture_deck, rig.deck);
  EXPECT_EQ(editor->document_meta.name, "opened");
  EXPECT_EQ(app->status().text, "");
  // The file keeps its unusable values: correcting them happens in memory only, and starting up
  // doesn't rewrite the user's settings.
  EXPECT_EQ(slurp(home.config()), "[link]\nquantum = 0.0\noffset_ms = 250.0\n");
}

TEST(App, ALibraryMigrationBecomesTheStatusLine) {
  ScratchHome home;
  // A preset left in the folder former versions kept presets in.
  const fs::path former = home.path / "Library" / "Audio" / "Presets" / "Dorvek" / "Dorvek Vesk";
  GraphBuilder b = default_patch::empty_grid(nodes::shared_registry());
  // A properly encoded patch of an empty grid, so the folder holds a genuine preset rather than a
  // stray file.
  put(former / "pad.veskpatch", encode_patch_file(b.doc(), b.history(), PatchMeta{}));
  AppRig rig(home.storage);
  auto app = rig.whole();
  const fs::path root = home.path / "data" / "dorvek-vesk";
  EXPECT_EQ(app->status().text, "moved 1 file(s) into your library \u2014 " + storage::shown(root));
  EXPECT_FALSE(app->status().warning);
  EXPECT_TRUE(fs::exists(root / "presets" / "pad.veskpatch"));
  // Nothing to move the next time: no status.
  AppRig again(home.storage);
  // A second application over the same home finds the old folder already dealt with, so the
  // message belongs to the run that moved something.
  EXPECT_EQ(again.whole()->status().text, "");
}

// The device layer ends the stream under the program (the JACK server killed): the next frame's
// status line says that audio stopped and why, once; an error the stream lives through says nothing.
TEST(App, AStreamTheDeviceEndsIsShownAsAudioStoppedAndWhy) {
  ScratchHome home;
  dorvek::audio::FakeLayer layer;
  testing::one_output(layer, "JACK: system");
  AppRig rig(home.storage);
  auto app = rig.base();
  // The fake layer has to be in place before `restart_audio`, which opens its stream on it.
  app->use_devices(layer);
  app->restart_audio();
  ASSERT_NE(app->audio(), nullptr) << app->status().text;
  const std::string playing = app->status().text;
  // Only the start of the line is compared; the whole text is kept in `playing` to show below that
  // an error which doesn't end the stream leaves it untouched.
  EXPECT_TRUE(playing.starts_with("JACK: system @ 48000 Hz")) << playing;
  ::testing::internal::CaptureStderr();
  layer.last_output()->fail("an overrun");
  app->frame();
  EXPECT_EQ(app->status().text, playing);
  // The second argument makes this failure final. The status changes only in the `frame` call that
  // follows, not at the moment of the failure.
  layer.last_output()->fail("the JACK server shut the stream down", true);
  app->frame();
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(app->status().text, "audio stopped (the JACK server shut the stream down) \u2014 UI only");
  EXPECT_TRUE(app->status().warning);
  // Another message replaces the notice. If `frame` reported the ended stream each time rather
  // than once, it would overwrite this line again.
  app->set_status("opened tune.veskpatch");
  app->frame();
  EXPECT_EQ(app->status().text, "opened tune.veskpatch") << "told once";
  // A fresh start is watched afresh.
  app->restart_audio();
  ::testing::internal::CaptureStderr();
  layer.last_output()->fail("device unplugged", true);
  app->frame();
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(app->status().text, "audio stopped (device unplugged) \u2014 UI only");
}

TEST(App, TheSettingsFileReachesTheEditor) {
  ScratchHome home;
  // One setting of each sort: a plain switch, one the editor holds as a number, and one in a table
  // of its own that is parsed from a word.
  put(home.config(), "companions = false\nreduce_motion = true\n[input]\nzoom_modifier = \"shift\"\n");
  AppRig rig(home.storage);
  auto app = rig.whole();
  EXPECT_FALSE(app->companions());
  auto editor = app->shared().lock();
  EXPECT_FALSE(editor->companions);
  EXPECT_EQ(editor->reduce_motion, 1u);
  EXPECT_EQ(editor->input.zoom_modifier, editor::shell::Modifier::Shift);
  EXPECT_TRUE(editor->user_library.has_value());
}

// The program hands the shell its chords, yet its command menu and shortcut sheet list only the
// commands every shell shares: the shell's own are on the menu bar.
TEST(App, TheMenuAndTheSheetLeaveTheShellsCommandsToTheMenuBar) {
  namespace ov = editor::overlays;
  using editor::MenuGroup;
  ScratchHome home;
  AppRig rig(home.storage);
  auto app = rig.whole();
  auto editor = app->shared().lock();
  EXPECT_TRUE(editor->routes_shell_keys);
  // Each group is compared as a whole, labels and order alike, so a shell command slipping into
  // the menu fails the test just as a missing or moved row does.
  const std::vector<std::pair<MenuGroup, std::vector<std::string_view>>> groups = {
      {MenuGroup::File, {"New", "Open…", "Save", "Save to…"}},
      {MenuGroup::Samples, {"Bounce…", "Load Sample…"}},
      {MenuGroup::Gestures, {"Play Gesture…", "Stop Gestures"}},
      {MenuGroup::Edit,
       {"Undo", "Redo", "History", "Scenes", "Bindings", "Containerize", "Inline Subgrid", "Swap Kind…"}},
      {MenuGroup::View,
       {"Zoom to Fit", "Zoom In", "Zoom Out", "Actual Size", "Auto Layout", "Modulation wires",
        "Keyboard Shortcuts"}},
  };
  for (const auto& [group, want] : groups) {
    std::vector<std::string_view> rows;
    for (const editor::MenuItem item : ov::group_items(group, *editor)) rows.push_back(ov::command_of(item).label);
    EXPECT_EQ(rows, want) << ov::group_name(group);
  }
  // The order of the result is checked too: "Inline Subgrid" starts with the query, "Zoom In" has
  // it as a later word, and "Bindings" has it inside one. "New" doesn't contain it at all, so a
  // command can be found by more than its label.
  editor->menu_query = "in";
  std::vector<std::string_view> found;
  for (const editor::MenuItem item : ov::menu_matches(*editor)) found.push_back(ov::command_of(item).label);
  // Neither "Install Samples…" (rank 0) nor "Settings…" (rank 2) among them.
  EXPECT_EQ(found, (std::vector<std::string_view>{"Inline Subgrid", "Zoom In", "Bindings", "Containerize",
                                                  "Swap Kind…", "New"}));
  editor->menu_query.clear();

  editor::paint::RecordingPainter painter;
  const ov::SheetLayout sheet =
      ov::sheet_layout(painter, editor::paint::Rect{0, 0, 1280, 800}, editor::Os::Linux, editor->shell_commands);
  // Takes the first chord of each row in the two groups, in the order the sheet lists them. The
  // layout is asked for Linux, hence the Ctrl names.
  std::vector<std::string> chords;
  for (const ov::SheetGroup& group : sheet.groups)
    if (group.heading == "library & files" || group.heading == "recording")
      for (const ov::SheetRow& row : group.rows) chords.push_back(row.chord.front());
  EXPECT_EQ(chords, (std::vector<std::string>{"Ctrl+N", "Ctrl+O", "Ctrl+P", "Ctrl+S", "Ctrl+Alt+S", "Ctrl+L",
                                              "Ctrl+B", "Alt+R", "Alt+Shift+R", "Ctrl+Shift+R", "Ctrl+."}));
}

TEST(App, AFrameSendsTheTitleOnceAndFeedsTheEditor) {
  ScratchHome home;
  AppRig rig(home.storage);
  auto app = rig.whole();
  // The transport is set before the first `frame`, which copies it into the editor: 3/4 time
  // arrives as 3 beats per bar.
  rig.transport->set_bpm(90.0f);
  rig.transport->set_time_signature(3, 4);
  rig.transport->set_playing(false);
  EXPECT_EQ(app->frame().title, "Dorvek Vesk");
  const FrameOut second = app->frame();
  // No title means that it hasn't changed, so the window isn't given the same one again every
  // frame.
  EXPECT_EQ(second.title, std::nullopt);
  EXPECT_EQ(second.redraw_after, std::chrono::milliseconds(50));
  {
    // The block gives the editor's lock back before the next `frame` call needs the editor.
    auto editor = app->shared().lock();
    EXPECT_EQ(editor->tempo, 90.0f);
    EXPECT_EQ(editor->beats_per_bar, 3.0f);
    EXPECT_FALSE(editor->transport_playing);
    EXPECT_EQ(editor->gauges.memory[0], 1u);
    EXPECT_GT(editor->gauges.memory[1], 0u);
    EXPECT_EQ(editor->gauges.audio_running, 0u);
  }
  // A saved patch gets its name into the title, sent once.
  const fs::path path = home.path / "x" / "song.veskpatch";
  // Setting the path does more than change the title: it writes the last patch and its folder to
  // the settings file and adds to the recent files, all checked below.
  app->set_patch_path(path);
  EXPECT_EQ(app->frame().title, "Dorvek Vesk \u2014 song.veskpatch");
  EXPECT_EQ(app->frame().title, std::nullopt);
  EXPECT_EQ(app->patch_name(), "song.veskpatch");
  const Config config = Config::load(home.storage);
  EXPECT_EQ(config.last_patch, path);
  EXPECT_EQ(config.last_patch_dir, home.path / "x");
  auto editor = app->shared().lock();
  ASSERT_FALSE(editor->recents.entries.empty());
}

TEST(App, TheTempoSyncHostWritesItsSettingsOnlyWhenTheyChange) {
  ScratchHome home;
  AppRig rig(home.storage);
  auto app = rig.whole();
  EXPECT_EQ(app->link_host(), nullptr);
  app->host_link(false);
  ASSERT_NE(app->link_host(), nullptr);
  EXPECT_EQ(app->link_host()->status().line(), "Link off");
  EXPECT_FALSE(fs::exists(home.config())) << "creating the host writes nothing";
  // The value is already false, so setting it again changes nothing and leaves the home without a
  // settings file.
  app->link_host()->set_enabled(false);
  EXPECT_FALSE(fs::exists(home.config()));
  // The agent's offset: stored in the record the audio thread reads, written to the link table.
  app->link_host()->set_offset_ms(250.0);
  // 250 ms is clamped to 200 ms. The audio thread's record holds that as 200000 microseconds and
  // the file as 200.0, so the clamped value is saved, not the one asked for.
  EXPECT_EQ(app->link_timing()->offset_us.load(), 200000);
  EXPECT_EQ(Config::load(home.storage).link.offset_ms, 200.0);
  EXPECT_FALSE(Config::load(home.storage).link.enabled);
}

TEST(App, AFrameTellsTheEditorWhichLaunchesLanded) {
  ScratchHome home;
  AppRig rig(home.storage);
  auto app = rig.whole();
  const NodeId block = app->shared().lock()->builder.doc().nodes.begin()->first;
  // The mute is armed at beat 1 for the next bar line, which at four beats to the bar is beat 4.
  // The frame in between must show it as pending and not yet among the session's mutes.
  rig.transport->set_beats(1.0);
  ASSERT_TRUE(app->session().pending.arm_mute(block, true, LaunchQuantize::bars(1), *rig.transport).has_value());
  app->frame();
  {
    auto editor = app->shared().lock();
    EXPECT_EQ(editor->pending_mutes, (std::map<NodeId, bool>{{block, true}}));
    EXPECT_EQ(editor->session_mutes.count(block), 0u);
  }
  // Exactly on the bar line, so reaching it is enough. The next frame moves the entry from
  // `pending_mutes` to `session_mutes`, and it is never in both.
  rig.transport->set_beats(4.0);
  app->frame();
  auto editor = app->shared().lock();
  EXPECT_TRUE(editor->pending_mutes.empty());
  EXPECT_EQ(editor->session_mutes, (std::map<NodeId, bool>{{block, true}}));
}

}  // namespace
}  // namespace vesk::gui
