// The shell commands over a fake file dialog and a recording library side: which dialog each
// shows and where it starts, what a cancelled dialog leaves (nothing), saving to a file (the
// document marked saved, config.toml's last_patch and last_patch_dir written together, the status
// line), the library side's answers taken whole, and the free gesture capture with its names.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dorvek_audio_device/fake.hpp"
#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/patch_file.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::gui {
namespace {

using namespace std::chrono_literals;
using testing::ScratchHome;
using testing::slurp;

// Answers dialogs from a queue (empty: cancelled) and keeps every request.
struct FakeDialogs : Dialogs {
  // Grows by one for each dialog shown, cancelled ones included, so its size counts the dialogs
  // and its index is their order of appearance.
  std::vector<DialogRequest> asked;
  // One entry is the whole selection of one dialog: a pick of two files is a single entry holding
  // two paths. Entries are used front first.
  std::deque<std::vector<fs::path>> answers;
  DialogAnswer show(const DialogRequest& request) override {
    // Kept before the queue is looked at, so a cancelled dialog can still be checked for its kind,
    // folder and suggested name.
    asked.push_back(request);
    if (answers.empty()) return {};
    // The paths are moved out before pop_front(), which destroys the entry they came from.
    DialogAnswer answer{std::move(answers.front()), std::nullopt};
    answers.pop_front();
    return answer;
  }
};

// Records each call as a line and answers with a fixed status line.
struct FakeLibrary : PatchLibrary {
  // What shows_library_document() reports, whatever the editor really holds. Setting it steers
  // Save to the library branch without a library document being opened.
  bool library_document = false;
  // Lines are in call order and hold the full arguments, so comparing the whole vector checks
  // order, paths and the absence of extra calls at once.
  std::vector<std::string> calls;
  // One entry per import, in step with the "import" lines in `calls`, which do not mention the
  // destination.
  std::vector<ImportDestination> destinations;
  bool shows_library_document(const editor::Editor&) const override { return library_document; }
  void open_path(editor::Editor&, const fs::path& path) override { calls.push_back("open " + path.string()); }
  void save_document(editor::Editor&) override { calls.push_back("save_document"); }
  LibraryLine export_patch(editor::Editor&, const fs::path& path) override {
    calls.push_back("export " + path.string());
    // The one answer here with the flag set. It shows up as status().warning, so a test can tell
    // that the flag is taken over along with the text.
    return {"exported", true};
  }
  LibraryLine collect_samples(editor::Editor&, const fs::path& folder, std::string_view stem) override {
    calls.push_back("collect " + folder.string() + " " + std::string(stem));
    return {"collected", false};
  }
  LibraryLine install_samples(editor::Editor&) override {
    calls.push_back("install");
    return {"installed", false};
  }
  LibraryLine import_patches(editor::Editor&, const std::vector<fs::path>& paths,
                             const ImportDestination& destination) override {
    // Paths are joined in the order received, so a reordered pick would give a different line.
    std::string line = "import";
    for (const fs::path& p : paths) line += " " + p.string();
    calls.push_back(line);
    destinations.push_back(destination);
    return {"imported", false};
  }
};

// An App over a scratch home, with the fakes kept in reach of the test. Member order matters: the
// editor in `shared` is built from home.storage, so `home` comes first, and `app` comes last so
// that it is destroyed before the things it was built on.
struct ShellRig {
  ScratchHome home;
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
      default_patch::empty_grid(nodes::shared_registry()), nodes::shared_registry(), home.storage)};
  // Shared with the App, so a test can set the sample rate and feed the recorder directly while
  // the App runs the capture commands.
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
  std::unique_ptr<App> app;

  ShellRig() {
    // An empty OpenPatch means no file path at the start, so the first Save in a test has to ask
    // where unless the test sets a path or a library document.
    app = App::base(shared, deck, std::make_shared<Transport>(), nodes::shared_registry(), OpenPatch{});
    app->dialogs = dialogs;
    app->shell_seams.library = library;
  }
  // Goes through the numeric entry point, the same one that takes out-of-range codes in the first
  // test.
  void run(editor::ShellCommand code) { app->run_shell_command(static_cast<uint8_t>(code)); }
  // Adds one more block each time, so two calls raise the node count by two and leave the document
  // dirty. A failed ASSERT here returns from edit() alone; the calling test runs on with the
  // failure recorded.
  void edit() { ASSERT_TRUE(shared.lock()->builder.add_node_at(kRootId, "dice", Pos{3, 3})); }
  bool dirty() { return shared.lock()->dirty(); }
  fs::path patches_shelf() { return *app->library_dir(); }
  // The path comes from persist itself, so the tests look where load_gesture() would, without
  // spelling out folder or extension.
  fs::path gesture_file(std::string_view name) { return *persist::kGestures.path(home.storage, name); }
  // One free capture holding one played note, stopped and saved.
  void capture_a_note() {
    // One command both starts and stops: this run arms the recorder, the one at the end stops it
    // and saves. The deck needs a sample rate beforehand, or the first run reports that no audio
    // is running and records nothing.
    run(editor::ShellCommand::CaptureGesture);
    GestureRecorder& recorder = deck->recorder();
    // The same 60 goes on with true and off with false, which makes the pair one note; the status
    // line then counts "1 note(s)" and no lanes.
    recorder.note_on_stream(4800, 60, true, std::nullopt, 0.8f);
    recorder.note_on_stream(24000, 60, false, std::nullopt, 0.0f);
    run(editor::ShellCommand::CaptureGesture);
  }
};

TEST(ShellCommands, SettingsOpensTheWindowAndCodesPastEightDoNothing) {
  ShellRig rig;
  // 9 is the first code past the known ones and 255 the largest a uint8_t can hold, so both ends
  // of the unknown range are tried.
  rig.app->run_shell_command(9);
  rig.app->run_shell_command(255);
  EXPECT_FALSE(rig.app->settings_open);
  EXPECT_TRUE(rig.dialogs->asked.empty());
  // The known code does flip the flag, which gives the earlier check that it stayed false its
  // meaning.
  rig.run(editor::ShellCommand::Settings);
  EXPECT_TRUE(rig.app->settings_open);
}

TEST(ShellCommands, SaveWithoutAPathAsksAndCancellingWritesNothing) {
  ShellRig rig;
  rig.edit();
  // A text set in advance, so finding it unchanged later shows that a cancelled dialog reports
  // nothing.
  rig.app->set_status("before");
  // No answer is queued, so the dialog counts as cancelled.
  rig.run(editor::ShellCommand::Save);
  ASSERT_EQ(rig.dialogs->asked.size(), 1u);
  const DialogRequest& asked = rig.dialogs->asked[0];
  EXPECT_EQ(asked.kind, DialogRequest::Kind::SaveFile);
  EXPECT_EQ(asked.file_name, "untitled.veskpatch");
  // With neither an open file nor a recorded last folder, the dialog falls back to the patches
  // shelf.
  EXPECT_EQ(asked.folder, rig.patches_shelf());
  ASSERT_TRUE(asked.filter);
  EXPECT_EQ(asked.filter->name, "Dorvek Vesk patch");
  EXPECT_EQ(asked.filter->extensions, std::vector<std::string>{"veskpatch"});
  EXPECT_EQ(rig.app->status().text, "before");
  EXPECT_FALSE(rig.app->open_patch().path);
  EXPECT_TRUE(rig.dirty());
  // The last folder is recorded after a successful save, so a cancelled one must not even create
  // the config file.
  EXPECT_FALSE(fs::exists(rig.home.config()));
  EXPECT_TRUE(rig.library->calls.empty());
}

TEST(ShellCommands, SavingToAFileMarksItSavedAndRecordsThePathWithItsFolder) {
  ShellRig rig;
  rig.edit();
  {
    // The marks are set by hand so that the save can be seen to clear each of them. The block ends
    // before the command runs, because the command works on the same shared editor.
    auto editor = rig.shared.lock();
    editor->patch_id_minted = true;
    editor->bindings_dirty = true;
    editor->document_meta.name = "Bass line";
  }
  // The dialog's choice gets the patch extension.
  const fs::path folder = rig.home.path / "songs";
  // The folder has to exist beforehand: a save into a missing folder fails, as the guard test with
  // the removed folder shows.
  fs::create_directories(folder);
  rig.dialogs->answers.push_back({folder / "bass.txt"});
  rig.run(editor::ShellCommand::SaveAsFile);
  // The extension is replaced, not appended: bass.txt becomes bass.veskpatch, and everything after
  // this point, from the status line to the config, uses the corrected name.
  const fs::path saved = folder / "bass.veskpatch";
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(rig.app->status().text, "saved bass.veskpatch");
  EXPECT_FALSE(rig.app->status().warning);
  EXPECT_EQ(rig.app->open_patch().path, saved);
  // The open patch takes over the editor's metadata at the save, so the name set above appears
  // here without the file being reopened.
  EXPECT_EQ(rig.app->open_patch().meta.name, "Bass line");
  {
    auto editor = rig.shared.lock();
    EXPECT_FALSE(editor->dirty());
    EXPECT_FALSE(editor->patch_id_minted);
    EXPECT_FALSE(editor->bindings_dirty);
  }
  // Loaded anew from storage, so this checks what reached the disk and not a value the App holds
  // in memory.
  const Config config = Config::load(rig.home.storage);
  EXPECT_EQ(config.last_patch, saved);
  EXPECT_EQ(config.last_patch_dir, folder);
  auto loaded = patch_file::load(rig.home.storage, nodes::shared_registry(), saved);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->meta.name, "Bass line");
  // The loaded document must have as many nodes as the one in the editor, the added block
  // included.
  EXPECT_EQ(loaded->builder.doc().nodes.size(), rig.shared.lock()->builder.doc().nodes.size());

  // Save (code 2) with a path writes there without a dialog; save as asks again, starting beside
  // the file with its name suggested.
  rig.edit();
  rig.run(editor::ShellCommand::Save);
  // Still the one request from the first save, so this Save found its path by itself.
  EXPECT_EQ(rig.dialogs->asked.size(), 1u);
  EXPECT_FALSE(rig.dirty());
  // Nothing is queued, so this dialog is cancelled; the request it leaves is what the next lines
  // look at.
  rig.run(editor::ShellCommand::SaveAsFile);
  ASSERT_EQ(rig.dialogs->asked.size(), 2u);
  EXPECT_EQ(rig.dialogs->asked[1].folder, folder);
  EXPECT_EQ(rig.dialogs->asked[1].file_name, "bass.veskpatch");
}

TEST(ShellCommands, AFailedSaveKeepsTheMarksAndThePath) {
  ShellRig rig;
  rig.edit();
  // A plain file stands where the target's folder would be, so the write fails whatever
  // permissions the test runs with.
  testing::put(rig.home.path / "plain", "not a folder");
  const fs::path target = rig.home.path / "plain" / "x.veskpatch";
  rig.dialogs->answers.push_back({target});
  rig.run(editor::ShellCommand::SaveAsFile);
  // rfind(text, 0) == 0 is a prefix test. The reason after the colon comes from the system and
  // varies, so it is left open and printed on failure.
  EXPECT_EQ(rig.app->status().text.rfind("can't write " + target.string() + ": ", 0), 0u) << rig.app->status().text;
  // A path taken over before the write succeeded would send the next Save to a file that was not
  // written, without asking.
  EXPECT_FALSE(rig.app->open_patch().path);
  EXPECT_TRUE(rig.dirty());
  // The config is read back from storage: a failed save must not leave its path there as the last
  // patch.
  EXPECT_FALSE(Config::load(rig.home.storage).last_patch);
}

TEST(ShellCommands, ANewPatchForgetsTheOpenedFileSoSaveAsksWhere) {
  ShellRig rig;
  rig.edit();
  const fs::path song = rig.home.path / "song.veskpatch";
  rig.dialogs->answers.push_back({song});
  rig.run(editor::ShellCommand::SaveAsFile);
  ASSERT_EQ(rig.app->open_patch().path, song);
  // The bytes on disk right after the save, kept to show that the cancelled Save further down
  // leaves the file alone.
  const std::string opened = slurp(song);
  EXPECT_EQ(rig.app->frame().title, "Dorvek Vesk \u2014 song.veskpatch");

  // Ctrl+N on the saved patch swaps at once; the file no longer holds what the editor shows.
  rig.shared.lock()->new_patch();
  EXPECT_EQ(rig.app->frame().title, "Dorvek Vesk");
  EXPECT_FALSE(rig.app->open_patch().path);
  // Save asks where, from the opened file's folder; cancelled, the file is as it was.
  rig.run(editor::ShellCommand::Save);
  ASSERT_EQ(rig.dialogs->asked.size(), 2u);
  EXPECT_EQ(rig.dialogs->asked[1].kind, DialogRequest::Kind::SaveFile);
  // The suggested name is back to "untitled": the earlier file name must not come back as a
  // suggestion for a document that has nothing to do with it.
  EXPECT_EQ(rig.dialogs->asked[1].file_name, "untitled.veskpatch");
  EXPECT_EQ(slurp(song), opened);

  // The same within one batch of events: the new patch, then the save the same keys asked for.
  rig.dialogs->answers.push_back({song});
  rig.run(editor::ShellCommand::Save);
  // The path is set again, which the batch below depends on: without it, a Save would ask where in
  // any case and the check would show nothing.
  ASSERT_EQ(rig.app->open_patch().path, song);
  rig.edit();
  rig.run(editor::ShellCommand::Save);  // back to writing the file, without a dialog
  EXPECT_EQ(rig.dialogs->asked.size(), 3u);
  std::vector<editor::EditorEvent> batch;
  {
    // The events of the new patch are taken out of the editor by hand, so that the App gets them
    // together with the save in one vector and not over two rounds.
    auto editor = rig.shared.lock();
    editor->new_patch();
    batch = editor->take_outbox();
  }
  // The save comes last, in the order of the keys. The App has to drop the file's path while
  // handling the new patch's events, before it reaches this one, or the empty patch would
  // overwrite song.veskpatch.
  batch.push_back(editor::EditorEvent{editor::EditorEvent::ShellCommand{editor::ShellCommand::Save}});
  const std::string before = slurp(song);
  // react() reaches shell commands through this hook, which ShellRig leaves unset; the other tests
  // call run_shell_command() directly.
  rig.app->parts.shell_command = [](App& app, uint8_t code) { app.run_shell_command(code); };
  rig.app->react(std::move(batch));
  // Three dialogs came before, so a fourth proves the question was asked. It finds no queued
  // answer and is cancelled, which is why the file must keep its bytes.
  EXPECT_EQ(rig.dialogs->asked.size(), 4u) << "the save asked where";
  EXPECT_EQ(slurp(song), before);
}

TEST(ShellCommands, UndoStopsAtThePatchAsItOpenedLaidOut) {
  // A patch written without positions (every block at the origin), with no history of its own.
  ScratchHome home;
  GraphBuilder written(nodes::shared_registry());
  for (const char* kind : {"saw_osc", "gain", "audio_out"}) ASSERT_TRUE(written.add_node_at(kRootId, kind, Pos{}));
  // Passing through a bare document leaves the three adds out of the undo history, as in a file
  // that carries blocks but no history. With them kept, the editor would open with steps to undo.
  auto unplaced = GraphBuilder::from_document(nodes::shared_registry(), std::move(written).into_document());
  ASSERT_TRUE(unplaced);
  // Built here and not with ShellRig, because the rig opens the empty grid and this test needs its
  // own document in the editor from the first moment.
  editor::shell::SharedEditor shared{
      std::make_unique<editor::Editor>(std::move(*unplaced), nodes::shared_registry(), home.storage)};
  auto app = App::base(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(),
                       nodes::shared_registry(), OpenPatch{});
  auto dialogs = std::make_shared<FakeDialogs>();
  app->dialogs = dialogs;
  // Positions without the root, in the order the document's nodes are walked. The vectors are
  // compared element by element, so the same blocks must keep both place and order.
  const auto places = [&] {
    std::vector<Pos> out;
    for (const auto& [id, node] : shared.lock()->builder.doc().nodes)
      if (id != kRootId) out.push_back(node.pos);
    return out;
  };
  const std::vector<Pos> laid_out = places();
  // The oscillator, the gain and the output; the root is left out of the count.
  ASSERT_EQ(laid_out.size(), 3u);
  // All three were written at Pos{}, so two that differ already show that a layout took place.
  EXPECT_FALSE(laid_out[0] == laid_out[1]) << "laid out at the opening";
  {
    auto editor = shared.lock();
    EXPECT_TRUE(editor->builder.history().is_empty()) << "the layout is no undo step";
    EXPECT_FALSE(editor->dirty());
    // undo() answers false when there is no step left, and the positions are then compared to make
    // sure that it changed nothing either.
    EXPECT_FALSE(editor->builder.undo());
  }
  EXPECT_EQ(places(), laid_out) << "undo past the opening piles nothing at the origin";

  // One edit and two undos: back to the opening, and no further.
  ASSERT_TRUE(shared.lock()->builder.add_node_at(kRootId, "dice", Pos{9, 9}));
  ASSERT_TRUE(shared.lock()->builder.undo());
  // The second undo finds nothing under the edit: the layout made at the opening is the floor of
  // the history.
  EXPECT_FALSE(shared.lock()->builder.undo());
  EXPECT_EQ(places(), laid_out);
  // Puts the block back, so that the edit is an undo step again when the file is written. Left
  // undone, it would not be among the undo labels counted below.
  ASSERT_TRUE(shared.lock()->builder.redo());

  // The history saved in the file starts at the opening: the one edit, nothing under it.
  dialogs->answers.push_back({home.path / "laid.veskpatch"});
  app->run_shell_command(static_cast<uint8_t>(editor::ShellCommand::SaveAsFile));
  auto loaded = patch_file::load(home.storage, nodes::shared_registry(), home.path / "laid.veskpatch");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->builder.history().undo_labels().size(), 1u);
  // Takes the added block away in the loaded copy, leaving the three blocks whose positions are
  // compared next; with it still there, the vectors would differ in length.
  ASSERT_TRUE(loaded->builder.undo());
  EXPECT_FALSE(loaded->builder.undo());
  std::vector<Pos> reopened;
  for (const auto& [id, node] : loaded->builder.doc().nodes)
    if (id != kRootId) reopened.push_back(node.pos);
  EXPECT_EQ(reopened, laid_out);
}

TEST(ShellCommands, TheTitleNamesTheLibraryDocumentOpen) {
  ShellRig rig;
  // A file path is set first, so that its absence at the end shows that adopting the preset
  // cleared it.
  rig.app->set_patch_path(rig.home.path / "demo.veskpatch");
  EXPECT_EQ(rig.app->frame().title, "Dorvek Vesk \u2014 demo.veskpatch");
  // A preset opened from the shelf browser, installed as the browser installs it.
  rig.shared.lock()->adopt_opened(GraphBuilder(nodes::shared_registry()),
                                  editor::shelf::DocIdent{"Acid Line", LibraryKind::presets}, PatchMeta{},
                                  "opened presets / Acid Line");
  EXPECT_EQ(rig.app->frame().title, "Dorvek Vesk \u2014 presets / Acid Line");
  EXPECT_EQ(rig.app->patch_name(), "presets / Acid Line");
  EXPECT_FALSE(rig.app->open_patch().path) << "a save goes to the shelf, never over demo.veskpatch";
}

TEST(ShellCommands, SaveWithALibraryDocumentSavesIntoTheLibraryEvenWithAPath) {
  ShellRig rig;
  const fs::path path = rig.home.path / "old.veskpatch";
  // The path is just set in memory and no file is created, so any file found there afterwards
  // would have come from Save.
  rig.app->set_patch_path(path);
  rig.library->library_document = true;
  // Both routes are open here, a known path and a library document, and the library document wins.
  rig.run(editor::ShellCommand::Save);
  EXPECT_EQ(rig.library->calls, std::vector<std::string>{"save_document"});
  EXPECT_TRUE(rig.dialogs->asked.empty());
  EXPECT_FALSE(fs::exists(path));
  // Save as still writes a file.
  rig.dialogs->answers.push_back({rig.home.path / "new.veskpatch"});
  // library_document is still true: the choice of a file is explicit in this command, so the
  // library branch does not apply.
  rig.run(editor::ShellCommand::SaveAsFile);
  EXPECT_TRUE(fs::exists(rig.home.path / "new.veskpatch"));
}

TEST(ShellCommands, OpenAsksForOneFileAndHandsItToTheGuard) {
  ShellRig rig;
  const fs::path last = rig.home.path / "last";
  // The last folder is derived from the patch path: last/x.veskpatch gives `last`. Neither the
  // file nor the folder has to exist for the dialog to start there.
  write_config(rig.home.storage, change::PatchPath{last / "x.veskpatch"});
  rig.run(editor::ShellCommand::OpenFile);  // cancelled
  EXPECT_TRUE(rig.library->calls.empty());
  rig.dialogs->answers.push_back({rig.home.path / "a.veskpatch"});
  rig.run(editor::ShellCommand::OpenFile);
  // One line for two commands, since the cancelled one called nothing. The fake opens nothing, so
  // the App still has no path of its own for the folder check that follows.
  EXPECT_EQ(rig.library->calls, std::vector<std::string>{"open " + (rig.home.path / "a.veskpatch").string()});
  ASSERT_EQ(rig.dialogs->asked.size(), 2u);
  EXPECT_EQ(rig.dialogs->asked[1].kind, DialogRequest::Kind::OpenFile);
  EXPECT_EQ(rig.dialogs->asked[1].folder, last);  // config.toml's last folder, without a path
  // The patch's own folder comes first.
  rig.app->set_patch_path(rig.home.path / "here" / "p.veskpatch");
  // This completes the order of starting folders: the open patch's folder, then the config's last
  // folder, then the patches shelf, which the first Save test sees when both are missing.
  rig.run(editor::ShellCommand::OpenFile);
  EXPECT_EQ(rig.dialogs->asked[2].folder, rig.home.path / "here");
}

TEST(ShellCommands, ExportCollectAndInstallTakeTheLibrarySideAnswerWhole) {
  ShellRig rig;
  // Chosen without an extension; the recorded call further down shows that it reached the library
  // side as copy.veskpatch.
  rig.dialogs->answers.push_back({rig.home.path / "copy"});
  rig.run(editor::ShellCommand::ExportCopy);
  ASSERT_EQ(rig.dialogs->asked.size(), 1u);
  EXPECT_EQ(rig.dialogs->asked[0].kind, DialogRequest::Kind::SaveFile);
  EXPECT_EQ(rig.dialogs->asked[0].file_name, "untitled.veskpatch");
  EXPECT_EQ(rig.dialogs->asked[0].folder, rig.patches_shelf());
  EXPECT_EQ(rig.app->status().text, "exported");
  EXPECT_TRUE(rig.app->status().warning);

  // Two dots in the name on purpose for the stem: the last extension alone is dropped, so
  // Bass.v2.veskpatch gives "Bass.v2" and not "Bass".
  rig.app->set_patch_path(rig.home.path / "songs" / "Bass.v2.veskpatch");
  rig.dialogs->answers.push_back({rig.home.path / "out"});
  rig.run(editor::ShellCommand::CollectSamples);
  EXPECT_EQ(rig.dialogs->asked[1].kind, DialogRequest::Kind::PickFolder);
  EXPECT_EQ(rig.dialogs->asked[1].folder, rig.home.path / "songs");
  EXPECT_EQ(rig.app->status().text, "collected");
  // The warning left by the export is gone, so the flag is set from each answer and does not
  // stick.
  EXPECT_FALSE(rig.app->status().warning);

  rig.run(editor::ShellCommand::InstallSamples);
  EXPECT_EQ(rig.app->status().text, "installed");
  // A cancelled export or collect calls nothing.
  rig.run(editor::ShellCommand::ExportCopy);
  rig.run(editor::ShellCommand::CollectSamples);
  // Five commands ran and three lines are here; the two cancelled ones left none, and the status
  // line still shows the install that came before them.
  EXPECT_EQ(rig.library->calls,
            (std::vector<std::string>{"export " + (rig.home.path / "copy.veskpatch").string(),
                                      "collect " + (rig.home.path / "out").string() + " Bass.v2", "install"}));
  EXPECT_EQ(rig.app->status().text, "installed");
}

// A library side whose sample commands are the editor's own; the rest does nothing.
struct EditorSamples : PatchLibrary {
  // The export, collect and install calls are not overridden here, so they land in the base
  // class's own versions, and the test below sees real files instead of recorded lines.
  bool shows_library_document(const editor::Editor&) const override { return false; }
  void open_path(editor::Editor&, const fs::path&) override {}
  void save_document(editor::Editor&) override {}
  LibraryLine import_patches(editor::Editor&, const std::vector<fs::path>&, const ImportDestination&) override {
    return {};
  }
};

// What `sndfile-info` says of a file: whether it read it as audio; nothing without the tool.
std::optional<bool> sndfile_reads(const fs::path& file) {
  // A non-zero exit from the shell's lookup means the tool is absent. That gives no answer instead
  // of false, so a missing tool is not mistaken for a bad file.
  if (std::system("command -v sndfile-info >/dev/null 2>&1") != 0) return std::nullopt;
  // The quotes keep a path with spaces together as one argument, and 2>&1 brings the tool's error
  // output into the same pipe.
  FILE* pipe = ::popen(("sndfile-info '" + file.string() + "' 2>&1").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  // Read in pieces of up to 512 bytes; `n` is how much of the piece was filled, so a short last
  // read adds no stale bytes, and a read of 0 ends the loop.
  char chunk[512];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  // pclose() stands first so that it runs in every case: it ends the child process and gives its
  // exit status. The text is searched as well, so a zero exit without a sample rate still counts
  // as not read.
  return ::pclose(pipe) == 0 && out.find("Sample Rate") != std::string::npos;
}

TEST(ShellCommands, ExportCollectAndInstallRunTheEditorsSampleCommands) {
  ShellRig rig;
  rig.app->shell_seams.library = std::make_shared<EditorSamples>();
  const fs::path outside = rig.home.path / "outside" / "snare.wav";
  fs::create_directories(outside.parent_path());
  // 4800 frames at 48000 per second make 0.1 s of sound; the same wave is used for left and right.
  const std::vector<float> wave(4800, 0.25f);
  const std::vector<uint8_t> bytes = wav::stereo_bytes(wave, wave, 48000);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // load_sample() reads the file.
  std::ofstream(outside, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  {
    auto editor = rig.shared.lock();
    // Places the library inside the scratch home, which is where the installed sample is looked
    // for at the end.
    editor->user_library = userlib::UserLibrary{rig.home.path / "library", rig.home.storage};
    const NodeId sampler = *editor->builder.add_node_at(kRootId, "sampler", Pos{});
    // The sample lies outside the library, so each of the three commands has exactly one file to
    // bring along.
    ASSERT_TRUE(editor->load_sample(sampler, outside.string()));
  }

  rig.dialogs->answers.push_back({rig.home.path / "copy"});
  rig.run(editor::ShellCommand::ExportCopy);
  EXPECT_EQ(rig.app->status().text, "exported copy.veskpatch with 1 sample");
  EXPECT_FALSE(rig.app->status().warning);
  rig.dialogs->answers.push_back({rig.home.path / "out"});
  rig.run(editor::ShellCommand::CollectSamples);
  EXPECT_EQ(rig.app->status().text, "collected 1 sample into untitled.veskbundle");
  // Export puts a samples folder beside the exported patch; collect puts it inside the bundle,
  // within the picked folder.
  const fs::path written[] = {rig.home.path / "samples" / "snare.wav",
                              rig.home.path / "out" / "untitled.veskbundle" / "samples" / "snare.wav"};
  for (const fs::path& file : written) {
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    // Three outcomes: read as audio passes, not read fails, and no answer from the helper ends the
    // test as skipped.
    if (const std::optional<bool> reads = sndfile_reads(file)) EXPECT_TRUE(*reads) << file;
    else GTEST_SKIP() << "sndfile-info is not installed: the written samples were not read back";
  }

  rig.run(editor::ShellCommand::InstallSamples);
  EXPECT_EQ(rig.app->status().text, "installed snare");
  EXPECT_TRUE(fs::is_regular_file(rig.home.path / "library" / "samples" / "snare.wav"));
}

TEST(ShellCommands, ImportTakesThePatchFileWithoutADialogElsePickedFiles) {
  ShellRig rig;
  // Without a path: the picked files, in order, to the default place.
  rig.dialogs->answers.push_back({rig.home.path / "b.veskpatch", rig.home.path / "a.veskpatch"});
  rig.run(editor::ShellCommand::ImportToLibrary);
  ASSERT_EQ(rig.dialogs->asked.size(), 1u);
  EXPECT_EQ(rig.dialogs->asked[0].kind, DialogRequest::Kind::OpenFiles);
  // With one: that file alone, no dialog.
  const fs::path path = rig.home.path / "mine.veskpatch";
  rig.app->set_patch_path(path);
  rig.run(editor::ShellCommand::ImportToLibrary);
  // The count stays at one, so the path was used without asking.
  EXPECT_EQ(rig.dialogs->asked.size(), 1u);
  // The editor's destination is handed on unchanged; cancelling does nothing.
  const ImportDestination into{"/lib/patches/drums", LibraryKind::patches, "drums"};
  // The queue is empty at this point, so this first call is the cancelled one; the next has an
  // answer.
  rig.app->pick_and_import(into);
  rig.dialogs->answers.push_back({rig.home.path / "c.veskpatch"});
  rig.app->pick_and_import(into);
  EXPECT_EQ(rig.library->calls,
            (std::vector<std::string>{"import " + (rig.home.path / "b.veskpatch").string() + " " +
                                          (rig.home.path / "a.veskpatch").string(),
                                      "import " + path.string(), "import " + (rig.home.path / "c.veskpatch").string()}));
  // Three imports for four requests. The two started by the shell command carry a default
  // destination, and the one given by the caller arrives with its folder, kind and name intact.
  EXPECT_EQ(rig.library->destinations,
            (std::vector<ImportDestination>{ImportDestination{}, ImportDestination{}, into}));
  EXPECT_EQ(rig.app->status().text, "imported");
}

// The application's own library side imports through the editor, into the event's shelf and
// folder; a refusal in the batch shows as a warning.
TEST(ShellCommands, TheEditorsImportTakesTheDestinationAndWarnsOfARefusal) {
  ShellRig rig;
  rig.app->shell_seams.library = std::make_shared<EditorLibrary>();
  const fs::path good = rig.home.path / "in" / "kick.veskpatch";
  fs::create_directories(good.parent_path());
  {
    GraphBuilder builder(nodes::shared_registry());
    (void)builder.add("sine_osc");
    // The temporary stream closes at the semicolon, so the file is complete before the import
    // reads it.
    std::ofstream(good) << encode_patch_file(builder.doc(), builder.history(), PatchMeta{});
  }
  const fs::path missing = rig.home.path / "in" / "gone.veskpatch";
  // A readable file and one that does not exist: the refusal must not undo or stop the other
  // import, so the count is 1 and the missing path is named after it.
  rig.dialogs->answers.push_back({good, missing});
  rig.app->pick_and_import(ImportDestination{"", LibraryKind::presets, "drums"});
  EXPECT_TRUE(rig.app->status().text.starts_with("imported 1 patch into your library; refused: can't read " +
                                                 missing.string()))
      << rig.app->status().text;
  EXPECT_TRUE(rig.app->status().warning);
  // A copy taken out of the editor, so the paths can be asked for below, also after the second
  // import, without going back to it.
  const auto library = rig.shared.lock()->user_library;
  ASSERT_TRUE(library);
  // The folder comes from the destination and the document name from the file's stem: "drums" and
  // kick.veskpatch give "drums/kick".
  EXPECT_TRUE(fs::is_regular_file(library->document_path(LibraryKind::presets, "drums/kick")));

  // Code 7 with a patch path: that file, onto the patches shelf's root.
  rig.app->set_patch_path(good);
  // The same file goes to another shelf this time, because the command's default destination is
  // patches and not presets. A lone import is reported by its name, where the batch above was
  // reported by a count.
  rig.run(editor::ShellCommand::ImportToLibrary);
  EXPECT_EQ(rig.app->status().text, "imported kick into your library");
  EXPECT_FALSE(rig.app->status().warning);
  EXPECT_TRUE(fs::is_regular_file(library->document_path(LibraryKind::patches, "kick")));
}

TEST(ShellCommands, WithoutTheLibrarySideTheCommandsThatNeedItDoNothing) {
  ShellRig rig;
  rig.app->shell_seams.library.reset();
  rig.app->set_status("kept");
  // With no library side these commands have to stop before their dialog: a request in `asked`,
  // even a cancelled one, would mean the user was asked for a file that nothing could take.
  for (auto code : {editor::ShellCommand::OpenFile, editor::ShellCommand::ExportCopy, editor::ShellCommand::CollectSamples,
                    editor::ShellCommand::InstallSamples, editor::ShellCommand::ImportToLibrary})
    rig.run(code);
  EXPECT_TRUE(rig.dialogs->asked.empty());
  EXPECT_EQ(rig.app->status().text, "kept");
}

TEST(ShellCommands, BundleStem) {
  struct Case {
    std::string_view name, stem;
  };
  // The rule these cases trace: take what follows the last slash, drop its last extension, and
  // fall back to "untitled" when nothing is left. So "pads/glass.pad" goes to "glass.pad" and then
  // "glass", while ".veskpatch" and "folder/" both end up empty.
  for (const Case& c : {Case{"untitled", "untitled"}, Case{"bass.veskpatch", "bass"}, Case{"a.b.veskpatch", "a.b"},
                        Case{"drums/kick", "kick"}, Case{"pads/glass.pad", "glass"}, Case{".veskpatch", "untitled"},
                        Case{"folder/", "untitled"}})
    EXPECT_EQ(bundle_stem_of(c.name), c.stem) << c.name;
}

TEST(GestureCapture, WithoutAudioThereIsNothingToCapture) {
  ShellRig rig;
  // The deck was given no sample rate, which is what the command takes as no audio running; the
  // other capture tests set one first.
  rig.run(editor::ShellCommand::CaptureGesture);
  EXPECT_EQ(rig.app->status().text, "no audio is running, so there is nothing to capture");
  EXPECT_FALSE(rig.deck->recorder().is_recording());
}

TEST(GestureCapture, PressedTwiceWithNothingMovedCapturesNothing) {
  ShellRig rig;
  rig.deck->set_sample_rate(48000.0f);
  rig.run(editor::ShellCommand::CaptureGesture);
  EXPECT_EQ(rig.app->status().text, "recording a gesture \u2014 perform, then Ctrl+R to stop");
  EXPECT_FALSE(rig.app->status().warning);
  EXPECT_TRUE(rig.deck->recorder().is_recording());
  // Nothing was fed to the recorder between the two presses, so the stop ends the recording but
  // has nothing to save.
  rig.run(editor::ShellCommand::CaptureGesture);
  EXPECT_FALSE(rig.deck->recorder().is_recording());
  EXPECT_EQ(rig.app->status().text, "nothing moved \u2014 no gesture captured");
  // The library is opened anew from the same storage, so this looks at what was written and not at
  // what the App remembers.
  EXPECT_TRUE(userlib::UserLibrary::open(rig.home.storage)->names(LibraryKind::gestures).empty());
}

TEST(GestureCapture, ACaptureIsSavedUnderANameNoOtherGestureHas) {
  ShellRig rig;
  rig.deck->set_sample_rate(48000.0f);
  // A fixed clock puts each capture in the same second, which makes the name predictable and
  // forces the clash this test is about.
  rig.app->shell_seams.wall_clock = [] { return std::chrono::system_clock::time_point(1700000000s); };
  rig.capture_a_note();
  const std::string first = rig.app->status().text;
  // The length in seconds follows "captured " and is not pinned; the next check picks up from the
  // unit onward.
  EXPECT_EQ(first.rfind("captured ", 0), 0u) << first;
  EXPECT_NE(first.find(" s \u2014 0 lane(s), 1 note(s) \u2192 capture-1700000000 (load_gesture)"), std::string::npos)
      << first;
  const fs::path file = rig.gesture_file("capture-1700000000");
  ASSERT_TRUE(fs::exists(file));
  const std::string bytes = slurp(file);
  ASSERT_TRUE(persist::load_gesture(rig.home.storage, "capture-1700000000"));

  // Two more captures within the same second: "-2", "-3", the first file untouched.
  testing::put(rig.gesture_file("capture-1700000000-2"), "someone else's");
  // The plain name is taken by the first capture and "-2" by a file that holds ordinary text, so
  // the search moves on to "-3". An existing file is enough to rule a name out, whatever it
  // contains.
  rig.capture_a_note();
  EXPECT_NE(rig.app->status().text.find("\u2192 capture-1700000000-3 (load_gesture)"), std::string::npos)
      << rig.app->status().text;
  EXPECT_EQ(slurp(file), bytes);
  EXPECT_EQ(slurp(rig.gesture_file("capture-1700000000-2")), "someone else's");
  EXPECT_TRUE(persist::load_gesture(rig.home.storage, "capture-1700000000-3"));
}

TEST(GestureCapture, AClockBefore1970NamesCaptureZero) {
  // The name counts whole seconds since 1970 and stops at zero: 42 s gives capture-42, while -5 s
  // gives capture-0 and not a name with a minus sign.
  EXPECT_EQ(capture_name(std::chrono::system_clock::time_point(-5s)), "capture-0");
  EXPECT_EQ(capture_name(std::chrono::system_clock::time_point(42s)), "capture-42");
  ShellRig rig;
  rig.deck->set_sample_rate(48000.0f);
  rig.app->shell_seams.wall_clock = [] { return std::chrono::system_clock::time_point(-90s); };
  rig.capture_a_note();
  // The same limit seen through the whole command: a clock at -90 s still saves the note, under
  // capture-0.
  EXPECT_NE(rig.app->status().text.find("\u2192 capture-0 (load_gesture)"), std::string::npos) << rig.app->status().text;
}

}  // namespace
}  // namespace vesk::gui

namespace vesk::gui {
namespace {

// Open File over the editor's own library side: the chosen file goes through the editor's gate.
TEST(ShellCommands, OpenFileGoesThroughTheUnsavedWorkGate) {
  // Clean opens the file at once, Edited holds it back for the user's decision, and Cancelled
  // leaves the dialog without a choice.
  enum class Start { Clean, Edited, Cancelled };
  for (const Start start : {Start::Clean, Start::Edited, Start::Cancelled}) {
    ShellRig rig;
    dorvek::audio::FakeLayer no_devices;
    rig.app->use_devices(no_devices);
    rig.app->shell_seams.library = std::make_shared<EditorLibrary>();
    GraphBuilder other(nodes::shared_registry());
    ASSERT_TRUE(other.add("saw_osc").has_value());
    const fs::path file = rig.home.path / "b.veskpatch";
    // Written through patch_file and not through the App, so the App has no path yet and the
    // editor's document stays unedited.
    ASSERT_TRUE(patch_file::save(rig.home.storage, file, other.doc(), other.history(), PatchMeta{}));
    if (start == Start::Edited) rig.edit();
    if (start != Start::Cancelled) rig.dialogs->answers.push_back({file});
    rig.run(editor::ShellCommand::OpenFile);
    ASSERT_EQ(rig.dialogs->asked.size(), 1u);
    EXPECT_EQ(rig.dialogs->asked[0].kind, DialogRequest::Kind::OpenFile);
    // The gate lets the opening through as an editor event, so the events have to be handled
    // before the open path can change.
    rig.app->handle_editor_events();
    auto editor = rig.shared.lock();
    switch (start) {
      case Start::Clean:
        EXPECT_EQ(rig.app->open_patch().path, file);
        EXPECT_EQ(editor->builder.doc().nodes.size(), other.doc().nodes.size());
        // A document opened from a file has no library identity, so a later Save goes to the file
        // and not to a shelf.
        EXPECT_EQ(editor->document_ident, std::nullopt);
        EXPECT_FALSE(editor->has_unsaved_work());
        break;
      case Start::Edited:
        // The chosen file waits in pending_swap until the guard is answered; until then the App
        // must not claim it as the open patch.
        EXPECT_EQ(editor->pending_swap, (editor::shelf::Swap{editor::shelf::Swap::Path{file}}));
        EXPECT_EQ(rig.app->open_patch().path, std::nullopt);
        break;
      case Start::Cancelled:
        EXPECT_FALSE(editor->pending_swap);
        EXPECT_EQ(rig.app->open_patch().path, std::nullopt);
        // Not even an event may be left over, since a later round of handling would act on it.
        EXPECT_TRUE(editor->outbox().empty());
        break;
    }
  }
}

// The guard's Save is the program's Save: a patch opened from a file is written back to that file
// and the swap held back goes on (a new patch, another file opened, the window closed); a patch
// never saved asks where, and a cancelled dialog keeps it open with its work; a write that fails
// keeps the patch, its unsaved mark and the window, and says why and what to do.
TEST(ShellCommands, TheGuardsSaveWritesTheOpenedFileThenTheSwapGoesOn) {
  namespace sh = editor::shelf;
  // Adds to ShellRig what the guard's round trip needs: a fake device layer, the shell command
  // hook and the steps of answering Save.
  struct Rig : ShellRig {
    dorvek::audio::FakeLayer no_devices;
    Rig() {
      app->use_devices(no_devices);
      // The guard's Save comes back to the App as an event, and this hook is what leads it to
      // run_shell_command().
      app->parts.shell_command = [](App& self, uint8_t code) { self.run_shell_command(code); };
    }
    // The user answers Save in the guard over `swap`; the frame's events follow.
    void answer_save(const sh::Swap& swap) {
      {
        auto editor = shared.lock();
        // The document must have unsaved work at this point. On a clean one the swap would go
        // ahead at once and pending_swap would not hold it, which the check below would catch.
        editor->guard_swap(swap);
        ASSERT_EQ(editor->pending_swap, swap);
        editor->answer_guard(sh::GuardAnswer::Save);
      }
      app->handle_editor_events();
    }
    // A file that does not load is recorded as a failure and counted as 0 blocks. EXPECT is used
    // because ASSERT needs a function that returns void.
    size_t blocks_in(const fs::path& file) {
      auto loaded = patch_file::load(home.storage, nodes::shared_registry(), file);
      EXPECT_TRUE(loaded) << loaded.error();
      return loaded ? loaded->builder.doc().nodes.size() : 0;
    }
  };
  GraphBuilder b(nodes::shared_registry());
  ASSERT_TRUE(b.add("sine_osc").has_value());
  // The two swaps that need no file. Swap::Path needs one in the rig's own home, so it has a block
  // of its own after the loop.
  const std::vector<sh::Swap> swaps = {sh::Swap{sh::Swap::New{}}, sh::Swap{sh::Swap::Close{}}};
  for (const sh::Swap& swap : swaps) {
    // Adds the swap's wording to each failure message, so it is clear which round of the loop
    // failed.
    SCOPED_TRACE(swap.what());
    Rig rig;
    const fs::path mine = rig.home.path / "mine.veskpatch";
    rig.dialogs->answers.push_back({mine});
    rig.run(editor::ShellCommand::SaveAsFile);
    ASSERT_EQ(rig.app->open_patch().path, mine);
    rig.edit();
    // Taken before the guard is answered, because a new patch replaces the document and its count
    // with it.
    const size_t edited = rig.shared.lock()->builder.doc().nodes.size();
    rig.answer_save(swap);
    // The one request is from the SaveAsFile above, which gave the patch its path.
    EXPECT_EQ(rig.dialogs->asked.size(), 1u) << "written without a dialog";
    EXPECT_EQ(rig.blocks_in(mine), edited) << "the file holds the edit";
    auto editor = rig.shared.lock();
    // The held swap is used up once the save is done; left set, it would still be waiting for a
    // later save.
    EXPECT_FALSE(editor->swap_after_save);
    // Closing leaves the same document in the editor, so its saved mark can be checked; a new
    // patch replaces it, so the node count is checked instead.
    if (std::holds_alternative<sh::Swap::Close>(swap.value)) {
      EXPECT_TRUE(editor->close_approved);
      EXPECT_FALSE(editor->dirty());
    } else {
      EXPECT_EQ(editor->builder.doc().nodes.size(), 2u) << "the new patch is open";
    }
  }

  // Another file opened: the edit goes into the first file, then the second one opens.
  {
    Rig rig;
    const fs::path mine = rig.home.path / "mine.veskpatch", other = rig.home.path / "other.veskpatch";
    ASSERT_TRUE(patch_file::save(rig.home.storage, other, b.doc(), b.history(), PatchMeta{}));
    rig.dialogs->answers.push_back({mine});
    rig.run(editor::ShellCommand::SaveAsFile);
    rig.edit();
    rig.edit();
    const size_t edited = rig.shared.lock()->builder.doc().nodes.size();
    rig.answer_save(sh::Swap{sh::Swap::Path{other}});
    // Checked before the next round of events: the first file already holds both edits when the
    // other one is opened.
    EXPECT_EQ(rig.blocks_in(mine), edited);
    rig.app->handle_editor_events();  // the swap asked the program to open the file
    EXPECT_EQ(rig.app->open_patch().path, other);
    EXPECT_EQ(rig.shared.lock()->builder.doc().nodes.size(), b.doc().nodes.size());
    EXPECT_FALSE(rig.shared.lock()->has_unsaved_work());
  }

  // Never saved: asked where; cancelled, the patch stays open with its work and nothing closes.
  {
    Rig rig;
    rig.edit();
    // Without a path and without a queued answer, the Save leads to a dialog that is cancelled at
    // once.
    rig.answer_save(sh::Swap{sh::Swap::Close{}});
    ASSERT_EQ(rig.dialogs->asked.size(), 1u);
    EXPECT_EQ(rig.dialogs->asked[0].kind, DialogRequest::Kind::SaveFile);
    auto editor = rig.shared.lock();
    // The cancelled save gives up the swap along with it, so the close does not go through and the
    // user has to ask for it again.
    EXPECT_FALSE(editor->swap_after_save);
    EXPECT_FALSE(editor->close_approved);
    EXPECT_TRUE(editor->dirty());
  }

  // The file's folder went: the write fails, the window and the work stay, the status says why.
  {
    Rig rig;
    const fs::path folder = rig.home.path / "songs", mine = folder / "mine.veskpatch";
    fs::create_directories(folder);
    rig.dialogs->answers.push_back({mine});
    rig.run(editor::ShellCommand::SaveAsFile);
    rig.edit();
    // Removed after the first save, so the App still knows a path and asks nothing, but the write
    // has nowhere to go.
    fs::remove_all(folder);
    const size_t blocks = rig.shared.lock()->builder.doc().nodes.size();
    rig.answer_save(sh::Swap{sh::Swap::Close{}});
    const std::string& said = rig.app->status().text;
    // The message is checked from both ends, the path in front and the advice behind; the system's
    // own reason in between is left open.
    EXPECT_TRUE(said.starts_with("can't write " + mine.string() + ": ")) << said;
    EXPECT_TRUE(said.ends_with(
        " \u2014 the patch stays open and unsaved; Save As File\u2026 (Ctrl+Shift+S) writes it elsewhere"))
        << said;
    auto editor = rig.shared.lock();
    EXPECT_FALSE(editor->swap_after_save);
    // The guard is closed as well as the save given up, so the user is back at the patch with no
    // question standing.
    EXPECT_FALSE(editor->pending_swap);
    EXPECT_FALSE(editor->close_approved);
    EXPECT_TRUE(editor->dirty());
    EXPECT_EQ(editor->builder.doc().nodes.size(), blocks);
    // The path is kept although its folder is gone, so the patch remains tied to its file until it
    // is saved elsewhere.
    EXPECT_EQ(rig.app->open_patch().path, mine);
  }
}

// Save on a library document over the editor's own library side: written onto its shelf.
TEST(ShellCommands, SaveWritesALibraryDocumentOntoItsShelf) {
  ShellRig rig;
  rig.app->shell_seams.library = std::make_shared<EditorLibrary>();
  {
    auto editor = rig.shared.lock();
    ASSERT_TRUE(editor->user_library);
    // Set by hand, this makes the open document a preset while nothing is on the shelf yet, so the
    // file found below can come from this Save alone.
    editor->document_ident = editor::shelf::DocIdent{"pads/glass", LibraryKind::presets};
  }
  rig.edit();
  rig.run(editor::ShellCommand::Save);
  auto editor = rig.shared.lock();
  // The slash in the identity's name is part of the path on the shelf: "pads/glass" is the
  // document glass in the folder pads.
  EXPECT_TRUE(fs::exists(editor->user_library->document_path(LibraryKind::presets, "pads/glass")));
  EXPECT_FALSE(editor->dirty());
}

}  // namespace
}  // namespace vesk::gui
