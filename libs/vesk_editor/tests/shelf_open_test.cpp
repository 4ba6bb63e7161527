// Document swaps behind the unsaved-work guard: the gate, the guard's texts and answers, opening
// rows and new patches, the named binding set around a swap, and inserting a saved patch.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "editor_fixture.hpp"
#include "vesk_editor/shelf/open.hpp"

namespace vesk::editor::test {
namespace {

using shelf::DocIdent;
using shelf::DocRow;
using shelf::DocSource;
using shelf::GuardAnswer;
using shelf::Swap;

// Drives an Editor in a scratch folder through document swaps and checks what is kept, lost, saved
// and announced. A swap request goes ahead at once when nothing is unsaved; otherwise it waits in
// pending_swap until the guard is answered. Save may move it on to swap_after_save, where it stays
// until the save succeeds or fails. The helpers write patch files for the shelf, make the document
// or its binding set unsaved, and drain the outbox, so each event check covers what was queued
// since the last drain.
struct Open : ::testing::Test {
  QuietEnv env;
  Scratch t;
  // Members are built in declaration order, so the scratch folder exists before these paths are
  // formed, and the variables are set before editor_on builds the editor.
  EnvVar library{"VESK_LIBRARY", (t / "lib").string()};
  EnvVar prefs_file{"VESK_PREFS", (t / "prefs.toml").string()};
  EnvVar midi_file{"VESK_MIDI_CONFIG", (t / "midi.toml").string()};
  std::unique_ptr<Editor> e = editor_on(home_at(t.path));
  const Registry& registry = nodes::shared_registry();

  // Status events carry their text, as in "Status new patch — one audio_out, nothing else"; other
  // events are reduced to their kind name. Taking the outbox empties it, so a second call in a row
  // starts from nothing.
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const EditorEvent& event : e->take_outbox()) {
      std::string kind(event.kind_name());
      if (const auto* s = std::get_if<EditorEvent::Status>(&event.value)) kind += " " + s->text;
      out.push_back(std::move(kind));
    }
    return out;
  }
  std::vector<std::string> statuses() { return take_statuses(*e); }
  // A patch file on the patches shelf holding the blocks of `kinds`, and its row.
  DocRow shelved(const std::string& name, std::vector<std::string> block_kinds = {"sine_osc"},
                 PatchMeta meta = PatchMeta{}) {
    // The builder's document already has a root, so a patch of two kinds loads as three nodes.
    GraphBuilder builder(registry);
    for (const std::string& kind : block_kinds) EXPECT_TRUE(builder.add(kind).has_value()) << kind;
    const fs::path path = t / "lib/patches" / (name + ".veskpatch");
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a caller reads it or opens the row.
    std::ofstream(path) << encode_patch_file(builder.doc(), builder.history(), meta);
    DocRow row;
    row.source = DocSource::library(path);
    row.name = name;
    // The title is the part after the last slash: "bass/Pluck" gives "Pluck". With no slash, rfind
    // gives npos, and npos + 1 wraps to 0, so "a" stays whole.
    row.title = std::string(name.substr(name.rfind('/') + 1));
    row.shelf = LibraryKind::patches;
    return row;
  }
  // A shelf row whose patch names a kind this build lacks.
  DocRow stale_row(const std::string& name) {
    DocRow row = shelved(name);
    std::ifstream in(row.source.path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The ten characters are the eight letters of the kind and its two quotes. The text must
    // contain them, since replace throws when find returns npos. The whole file was read into
    // memory beforehand, because opening the same path for writing empties it.
    text.replace(text.find("\"sine_osc\""), 10, "\"warp_osc\"");
    std::ofstream(row.source.path) << text;
    return row;
  }
  // One edit of the open document.
  NodeId edit() {
    const NodeId id = *e->builder.add("saw_osc");
    return id;
  }
  // A named binding set "live-rig" in force, saved, then edited when asked.
  void named_set(bool edited) {
    // The order keeps the two sorts of unsaved work apart. Marking saved after adding the block
    // leaves the patch itself clean, and learning a binding after the set was written leaves the
    // set alone unsaved.
    const NodeId osc = *e->builder.add("sine_osc");
    e->mark_saved();
    e->save_bindings_as("live-rig");
    ASSERT_EQ(e->bindings.name(), std::optional<std::string>("live-rig"));
    if (edited) e->bind_learned(ParamRef{osc, ControlId{0}}, std::nullopt, 74);
    ASSERT_EQ(e->bindings.edited(), edited);
    (void)e->take_outbox();
  }
  // Counts by undoing until nothing is left, then redoes the same number of steps, so the document
  // ends where it began. With two entries, two undos succeed, the third returns false, and two
  // redos follow.
  size_t undo_depth() {
    size_t depth = 0;
    GraphBuilder& b = e->builder;
    while (b.undo()) ++depth;
    for (size_t i = 0; i < depth; ++i) (void)b.redo();
    return depth;
  }
};

TEST_F(Open, ACleanNewPatchReplacesTheDocumentAtOnce) {
  (void)edit();
  // Without this the added block would be unsaved work and new_patch would wait at the guard.
  e->mark_saved();
  e->new_patch();
  EXPECT_FALSE(e->pending_swap);
  std::vector<std::string> kinds_left;
  for (const auto& [id, node] : e->builder.doc().nodes)
    if (id != kRootId) kinds_left.push_back(node.kind);
  EXPECT_EQ(kinds_left, std::vector<std::string>{"audio_out"});
  // The audio_out belongs to the starting document and is not an edit on top of it, so there is
  // nothing to undo and the patch is clean.
  EXPECT_EQ(undo_depth(), 0u);
  EXPECT_FALSE(e->dirty());
  EXPECT_EQ(e->document_ident, std::nullopt);
  EXPECT_TRUE(e->recents.entries.empty());
  const std::vector<std::string> events = kinds();
  EXPECT_EQ(std::count(events.begin(), events.end(), "RecentsChanged"), 0);
  EXPECT_EQ(events.back(), "Status new patch — one audio_out, nothing else");
}

TEST_F(Open, UnsavedWorkHoldsTheSwapAndTheGuardSaysWhy) {
  (void)edit();
  e->new_patch();
  // Holding a swap queues no event; the waiting request shows through pending_swap and the prompt
  // built from it.
  ASSERT_EQ(e->pending_swap, Swap{Swap::New{}});
  EXPECT_TRUE(e->outbox().empty());
  const std::optional<shelf::GuardPrompt> prompt = e->guard_prompt();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->title, "Save this patch first?");
  EXPECT_EQ(prompt->body,
            "starting a new patch discards unsaved changes — history starts fresh with the new document, so undo "
            "will not bring this one back.");
  EXPECT_TRUE(prompt->can_save);  // in its place, or through the save prompt
  // The prompt is computed anew on each call, so taking the saver away shows at once in can_save.
  e->shelf_seams.save_document = nullptr;
  EXPECT_FALSE(e->guard_prompt()->can_save);
}

// One row of the table: whether the patch has an unsaved edit, whether a named binding set is in
// force, and whether that set was changed after it was saved. The reason is the first half of the
// expected body.
struct ReasonCase {
  bool changed;
  bool named;
  bool edited;
  std::string reason;
};

TEST_F(Open, TheGuardsReasonFollowsWhatWouldBeLost) {
  // The first row has nothing unsaved and still gets the plain wording. The last has a named set
  // that matches its file, so the set goes unmentioned; a set is named only when its own edits
  // would be lost.
  const std::vector<ReasonCase> cases = {
      {false, false, false, "opening Pluck discards unsaved changes"},
      {false, true, true, "opening Pluck discards the unsaved MIDI bindings in live-rig"},
      {true, false, false, "opening Pluck discards unsaved changes"},
      {true, true, true, "opening Pluck discards unsaved changes and the unsaved MIDI bindings in live-rig"},
      {true, true, false, "opening Pluck discards unsaved changes"},
  };
  const DocRow pluck = shelved("bass/Pluck");
  for (const ReasonCase& c : cases) {
    // Edits and bindings from one case would leak into the next, so each gets its own editor.
    e = editor_on(home_at(t.path));
    e->document_ident = DocIdent{"bass/Pluck", LibraryKind::patches};
    if (c.named) named_set(c.edited);
    // This has to follow named_set, which marks the document saved and would wipe out the unsaved
    // edit if it ran later.
    if (c.changed) (void)edit();
    // Set directly because guard_swap would let the first case straight through, leaving no prompt
    // to read.
    e->pending_swap = Swap{Swap::Row{pluck}};
    const std::optional<shelf::GuardPrompt> prompt = e->guard_prompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title, "Save patches / bass/Pluck first?");
    EXPECT_EQ(prompt->body, c.reason + " — history starts fresh with the new document, so undo will not bring this "
                                       "one back.")
        << c.changed << c.named << c.edited;
  }
}

TEST_F(Open, SavingOnlyTheNamedSetWritesItAndSwapsWithoutThePatch) {
  named_set(true);
  // A copy taken before the swap, to compare with what is later read back from storage.
  const midi::MidiMap edited = e->bindings.map();
  int saved_documents = 0;
  // Stands in for the patch saver and counts its calls. The count must stay at zero, since the
  // patch is clean and the binding set is the one thing to write.
  e->shelf_seams.save_document = [&](Editor&) { ++saved_documents; };
  e->new_patch();
  ASSERT_TRUE(e->pending_swap);
  EXPECT_TRUE(e->guard_prompt()->can_save);
  e->answer_guard(GuardAnswer::Save);
  EXPECT_EQ(saved_documents, 0);
  EXPECT_FALSE(e->pending_swap);
  EXPECT_FALSE(e->swap_after_save);
  const auto saved = midi::ActiveBindings::load_named(e->storage, "live-rig");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->map(), edited);  // the edit is in the file
  EXPECT_EQ(statuses().back(), "new patch — one audio_out, nothing else");
}

TEST_F(Open, DiscardingRevertsTheNamedSetWithItsBookkeepingThenSwaps) {
  // The set's rows are scoped to this patch's id, minted in this run and not yet saved.
  PatchMeta meta;
  // The id is set before the first binding is learned so that the learned row carries "p-1", which
  // the mentions_patch assertion confirms.
  meta.patch_id = "p-1";
  e->set_document_meta(meta);
  const NodeId osc = *e->builder.add("sine_osc");
  e->mark_saved();
  e->bind_learned(ParamRef{osc, ControlId{0}}, std::nullopt, 20);
  e->save_bindings_as("live-rig");
  ASSERT_TRUE(midi::mentions_patch(e->bindings.map(), "p-1"));
  // The saved file has the row with 20 and the set in force now has 21. Both versions name this
  // patch, so the row still mentions "p-1" after the discard goes back to 20.
  e->bind_learned(ParamRef{osc, ControlId{0}}, std::nullopt, 21);
  ASSERT_TRUE(e->bindings.edited());
  e->patch_id_minted = true;
  // Cleared by hand so that the true expected after the discard can come only from the discard
  // itself.
  e->bindings_dirty = false;
  (void)e->take_outbox();

  e->open_path(t / "b.veskpatch");
  ASSERT_TRUE(e->pending_swap);
  e->answer_guard(GuardAnswer::Discard);
  EXPECT_FALSE(e->bindings.edited());
  EXPECT_EQ(e->bindings.name(), std::optional<std::string>("live-rig"));
  EXPECT_EQ(e->document_meta.bindings, std::optional<std::string>("live-rig"));  // the name stays
  EXPECT_TRUE(e->bindings_dirty);                      // the reverted rows name the minted id
  // The revert is announced before the path is passed on, so a listener hears of the restored
  // bindings ahead of the new document.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"BindingsChanged", "OpenPatch"}));
}

TEST_F(Open, DiscardingANamedSetWhoseFileWentFollowsTheDefaultAndMintsAnId) {
  named_set(true);
  // With no id on the patch and the mint flag down, the id and flag checked below must both come
  // from the discard.
  e->document_meta.patch_id.reset();
  e->patch_id_minted = false;
  // Removes the saved set from disk, so there is no file to revert to and the discard must fall
  // back to the default set.
  fs::remove_all(t / "lib/bindings");
  e->open_path(t / "b.veskpatch");
  e->answer_guard(GuardAnswer::Discard);
  EXPECT_EQ(e->bindings.name(), std::nullopt);
  EXPECT_EQ(e->document_meta.bindings, std::nullopt);  // the patch follows the set that is in force
  EXPECT_TRUE(e->document_meta.patch_id.has_value());
  EXPECT_TRUE(e->patch_id_minted);
  EXPECT_FALSE(e->bindings_dirty);  // the default mapping names no row of this patch
  const std::vector<std::string> events = kinds();
  EXPECT_EQ(events.front(), "BindingsChanged");
  EXPECT_EQ(events.back(), "OpenPatch");
}

TEST_F(Open, EscapeCancelAndASecondRequestAnswerThePendingSwap) {
  (void)edit();
  const DocRow a = shelved("a");
  const DocRow b = shelved("b");
  // The first request already waits when the second arrives. One answer then opens b, which shows
  // that requests replace each other and do not queue up.
  e->guard_swap(Swap{Swap::Row{a}});
  e->guard_swap(Swap{Swap::Row{b}});  // the second replaces the first
  e->answer_guard(GuardAnswer::Discard);
  EXPECT_EQ(e->document_ident, (DocIdent{"b", LibraryKind::patches}));

  (void)edit();
  // Planted by hand to tell the two ways out apart: dismissing clears the pending swap and leaves
  // this one waiting, while Cancel clears both.
  e->swap_after_save = Swap{Swap::New{}};
  e->guard_swap(Swap{Swap::Row{a}});
  e->dismiss_guard();  // Escape
  EXPECT_FALSE(e->pending_swap);
  EXPECT_TRUE(e->swap_after_save);
  e->guard_swap(Swap{Swap::Row{a}});
  e->answer_guard(GuardAnswer::Cancel);
  EXPECT_FALSE(e->pending_swap);
  EXPECT_FALSE(e->swap_after_save);
  EXPECT_EQ(e->document_ident, (DocIdent{"b", LibraryKind::patches}));
}

TEST_F(Open, SavingAChangedDocumentWaitsForTheSaver) {
  const DocRow a = shelved("a");
  std::vector<std::optional<Swap>> seen;
  // Records the waiting swap at the moment the saver is called, so the editor must have moved it
  // to swap_after_save before the call. The saver writes nothing; the result is reported later
  // through settle_swap_after_save.
  e->shelf_seams.save_document = [&](Editor& editor) { seen.push_back(editor.swap_after_save); };
  // The failure goes first. The document starts with no identity, so after false it must still
  // have none, and after true it has that of row a. In the other order the identity from the
  // success would spoil the check.
  for (const bool written : {false, true}) {
    (void)edit();
    e->guard_swap(Swap{Swap::Row{a}});
    e->answer_guard(GuardAnswer::Save);
    EXPECT_FALSE(e->pending_swap);
    e->settle_swap_after_save(written);
    EXPECT_FALSE(e->swap_after_save);
    EXPECT_EQ(e->document_ident.has_value(), written);
  }
  EXPECT_EQ(seen, (std::vector<std::optional<Swap>>(2, Swap{Swap::Row{a}})));
}

TEST_F(Open, OpeningARowInstallsItOrLeavesEverythingAsItWas) {
  PatchMeta meta;
  meta.name = "";  // named by the leaf
  const DocRow pluck = shelved("bass/warm/Pluck", {"sine_osc", "saw_osc"}, meta);
  // perform_swap goes past the guard, so the unsaved edit made further down does not hold up the
  // later attempts and they reach the file itself.
  e->perform_swap(Swap{Swap::Row{pluck}});
  EXPECT_EQ(e->document_ident, (DocIdent{"bass/warm/Pluck", LibraryKind::patches}));
  EXPECT_EQ(e->document_meta.name, "Pluck");
  EXPECT_EQ(e->document_dir, std::optional<fs::path>(t / "lib/patches/bass/warm"));
  EXPECT_EQ(e->builder.doc().nodes.size(), 3u);
  ASSERT_FALSE(e->recents.entries.empty());
  EXPECT_EQ(e->recents.entries.front(), recents::RecentDoc::shelf(LibraryKind::patches, "bass/warm/Pluck"));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"Recompile", "RecentsChanged", "Status opened patches / bass/warm/Pluck"}));

  // The file went meanwhile: the read error, and the open document as it was.
  (void)edit();
  // Taken after the edit, so a failed open must preserve unsaved work and not merely the loaded
  // patch. The count below follows: the root, two loaded blocks and the new one make four.
  const size_t position = e->builder.history_position();
  fs::remove(pluck.source.path);
  e->perform_swap(Swap{Swap::Row{pluck}});
  EXPECT_EQ(statuses(), std::vector<std::string>{fmt::format("can't read {}: No such file or directory (os error 2)",
                                                             pluck.source.path.string())});
  EXPECT_EQ(e->builder.history_position(), position);
  EXPECT_EQ(e->builder.doc().nodes.size(), 4u);
  EXPECT_EQ(e->document_ident, (DocIdent{"bass/warm/Pluck", LibraryKind::patches}));

  // A kind this build lacks: the load error, the folder kept.
  const DocRow stale = stale_row("x");
  e->perform_swap(Swap{Swap::Row{stale}});
  const std::vector<std::string> refused = statuses();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("can't open patches / x: node ")) << refused[0];
  EXPECT_NE(refused[0].find("warp_osc"), std::string::npos) << refused[0];
  EXPECT_EQ(e->document_dir, std::optional<fs::path>(t / "lib/patches/bass/warm"));
  EXPECT_EQ(e->builder.history_position(), position);
}

TEST_F(Open, ClosingTheWindowGoesThroughTheGuard) {
  // Nothing unsaved: approved at once, the document untouched and nothing queued.
  e->request_close();
  // Reads the approval and resets it in one step; left true, it would break the check that the
  // next request is held.
  EXPECT_TRUE(std::exchange(e->close_approved, false));
  EXPECT_FALSE(e->pending_swap);
  EXPECT_TRUE(e->outbox().empty());

  // Unsaved work: held, and the guard says what closing loses.
  (void)edit();
  e->request_close();
  EXPECT_FALSE(e->close_approved);
  ASSERT_EQ(e->pending_swap, Swap{Swap::Close{}});
  const std::optional<shelf::GuardPrompt> prompt = e->guard_prompt();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->title, "Save this patch first?");
  EXPECT_EQ(prompt->body,
            "closing the window discards unsaved changes — nothing of this patch is kept once the window closes.");
  e->answer_guard(GuardAnswer::Cancel);
  EXPECT_FALSE(e->close_approved);
  EXPECT_TRUE(e->dirty()) << "the work stays";

  // Save: the close waits for the saver; a save that did not happen keeps the window open.
  e->shelf_seams.save_document = [](Editor&) {};
  // The failed save comes first because an approval stays set. Once settling with true has raised
  // close_approved, another round would fail the check that it is still false.
  for (const bool written : {false, true}) {
    e->request_close();
    e->answer_guard(GuardAnswer::Save);
    EXPECT_EQ(e->swap_after_save, Swap{Swap::Close{}});
    EXPECT_FALSE(e->close_approved);
    e->settle_swap_after_save(written);
    EXPECT_EQ(e->close_approved, written);
  }
  e->close_approved = false;

  // Discard: approved, the edit not saved anywhere.
  const size_t blocks = e->builder.doc().nodes.size();
  e->request_close();
  e->answer_guard(GuardAnswer::Discard);
  EXPECT_TRUE(e->close_approved);
  EXPECT_EQ(e->builder.doc().nodes.size(), blocks) << "closing installs no other document";
}

// The guard's Save saves where the Save command does, then the swap goes on: a library document
// in its place on its shelf; a document never saved asks where (the save prompt); and while the
// shell takes Save (the program, which knows the file a patch came from) the shell's Save, the swap
// waiting for its word. Each for the three swaps the guard holds back.
TEST_F(Open, TheGuardsSaveSavesWhereTheSaveCommandDoes) {
  // Where the guard's Save is expected to go: straight to the library file, to the save prompt, or
  // out to the shell as a command.
  enum class Where { Shelf, Ask, Shell };
  struct Case {
    bool library_document;
    bool shell_takes_save;
    Where where;
  };
  // The shell's claim on Save outranks the library identity: when both are true, the shell is
  // asked and the shelf file is not written by the editor.
  const std::vector<Case> cases = {
      {true, false, Where::Shelf},
      {false, false, Where::Ask},
      {false, true, Where::Shell},
      {true, true, Where::Shell},  // the program's Save writes a library document in its place too
  };
  const DocRow other = shelved("other");
  const std::vector<Swap> swaps = {Swap{Swap::Row{other}}, Swap{Swap::New{}}, Swap{Swap::Close{}}};
  const fs::path mine = t / "lib/patches/mine.veskpatch";
  for (const Case& c : cases) {
    for (const Swap& swap : swaps) {
      SCOPED_TRACE(testing::Message() << c.library_document << c.shell_takes_save << " " << swap.what());
      e = editor_on(home_at(t.path));
      // An earlier round may have written this file, and a leftover would pass for a fresh save.
      // Removing a file that is not there is no error.
      fs::remove(mine);
      e->routes_shell_keys = c.shell_takes_save;
      if (c.library_document) e->document_ident = DocIdent{"mine", LibraryKind::patches};
      (void)edit();
      e->guard_swap(swap);
      // Drained after the swap is held, so a Save command found below can only come from answering
      // the guard.
      ASSERT_EQ(e->pending_swap, swap);
      (void)e->take_outbox();
      e->answer_guard(GuardAnswer::Save);
      const std::vector<EditorEvent> out = e->take_outbox();
      const bool shell_asked = std::any_of(out.begin(), out.end(), [](const EditorEvent& event) {
        const auto* command = std::get_if<EditorEvent::ShellCommand>(&event.value);
        return command && command->code == ShellCommand::Save;
      });
      EXPECT_EQ(shell_asked, c.where == Where::Shell);
      EXPECT_EQ(e->save_prompt.open, c.where == Where::Ask);
      EXPECT_EQ(fs::exists(mine), c.where == Where::Shelf);
      EXPECT_FALSE(e->pending_swap);
      // Written in its place: the swap went on. Otherwise it waits for the prompt or the shell.
      EXPECT_EQ(e->swap_after_save.has_value(), c.where != Where::Shelf);
      // Submitting the prompt writes the file and also releases the waiting swap, so this branch
      // needs no settle call. The shell branch does, because the editor cannot tell by itself when
      // the shell has finished.
      if (c.where == Where::Ask) {
        e->save_prompt.name = "mine";
        ASSERT_TRUE(e->submit_save_prompt());
        EXPECT_TRUE(fs::exists(mine));
      }
      if (c.where == Where::Shell) e->settle_swap_after_save(true);  // the shell wrote its file
      EXPECT_FALSE(e->swap_after_save);
      if (std::holds_alternative<Swap::Close>(swap.value)) EXPECT_TRUE(e->close_approved);
      else if (std::holds_alternative<Swap::Row>(swap.value))
        EXPECT_EQ(e->document_ident, (DocIdent{"other", LibraryKind::patches}));
      else EXPECT_EQ(e->builder.doc().nodes.size(), 2u) << "the new patch: the root and its audio_out";
    }
  }
}

// A save the guard started that did not happen (a write refused in the library, the shell's file
// not written) keeps the window, the document, its unsaved mark and identity, and says why.
TEST_F(Open, AFailedSaveFromTheGuardKeepsTheDocumentAndItsWork) {
  const DocRow other = shelved("other");
  for (const bool shell : {false, true}) {
    SCOPED_TRACE(shell ? "the shell's save" : "the library's");
    e = editor_on(home_at(t.path));
    e->routes_shell_keys = shell;
    e->document_ident = DocIdent{"pads/glass", LibraryKind::patches};
    fs::create_directories(t / "lib/patches");
    // The document's name is "pads/glass", so saving needs a folder called pads. A plain file of
    // that name makes creating it fail. In the shell's round the failure comes from settling with
    // false instead.
    std::ofstream(t / "lib/patches/pads") << "a file where the folder goes";
    (void)edit();
    const size_t position = e->builder.history_position();
    const size_t blocks = e->builder.doc().nodes.size();
    // Both swaps run on the same editor, so the second also depends on the first failure having
    // left the document and its unsaved mark intact.
    for (const Swap& swap : {Swap{Swap::Row{other}}, Swap{Swap::Close{}}}) {
      e->guard_swap(swap);
      (void)e->take_outbox();
      e->answer_guard(GuardAnswer::Save);
      if (shell) e->settle_swap_after_save(false);
      const std::vector<std::string> said = statuses();
      if (!shell) {
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(said[0].starts_with("can't create ")) << said[0];
      }
      EXPECT_FALSE(e->pending_swap);
      EXPECT_FALSE(e->swap_after_save);
      EXPECT_FALSE(e->close_approved);
      EXPECT_TRUE(e->dirty());
      EXPECT_EQ(e->builder.history_position(), position);
      EXPECT_EQ(e->builder.doc().nodes.size(), blocks);
      EXPECT_EQ(e->document_ident, (DocIdent{"pads/glass", LibraryKind::patches}));
    }
    fs::remove(t / "lib/patches/pads");
  }
}

TEST_F(Open, APathIsHandedToTheShell) {
  // No file exists at this path and yet no read error appears: the editor queues the path for the
  // shell and does not open it.
  e->open_path(t / "b.veskpatch");
  ASSERT_EQ(e->outbox().size(), 1u);
  const auto* open = std::get_if<EditorEvent::OpenPatch>(&e->outbox().front().value);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->path, (t / "b.veskpatch").string());
}

TEST(OpenWhat, TheSwapIsNamedForTheGuard) {
  DocRow row;
  row.title = "Warm Pluck";
  // A row is named by its title and a path by its last component. The lone byte 0xFF is not valid
  // UTF-8 and becomes the replacement character. A path ending in a slash has no last component,
  // hence "a file".
  const std::vector<std::pair<Swap, std::string>> cases = {
      {Swap{Swap::New{}}, "starting a new patch"},
      {Swap{Swap::Row{row}}, "opening Warm Pluck"},
      {Swap{Swap::Path{"/songs/b.veskpatch"}}, "opening b.veskpatch"},
      {Swap{Swap::Path{"/songs/b\xff.veskpatch"}}, "opening b\uFFFD.veskpatch"},
      {Swap{Swap::Path{"/songs/"}}, "opening a file"},
      {Swap{Swap::Close{}}, "closing the window"},
  };
  for (const auto& [swap, want] : cases) EXPECT_EQ(swap.what(), want);
}

TEST_F(Open, AdoptingQueuesItsEventsInOrder) {
  // A patch that names a binding set this machine lacks and carries an id of its own.
  PatchMeta meta;
  meta.patch_id = "p-9";
  meta.bindings = "stage";
  // Both flags start raised so that finding them down afterwards proves adopting cleared them for
  // the new document.
  e->patch_id_minted = true;
  e->bindings_dirty = true;
  e->adopt_opened(GraphBuilder(registry), DocIdent{"keys/EP", LibraryKind::presets}, meta, "opened presets / keys/EP");
  EXPECT_FALSE(e->patch_id_minted);
  EXPECT_FALSE(e->bindings_dirty);
  EXPECT_EQ(e->bindings.scope(), midi::BindingScope::of_patch("p-9"));
  // The adopted document counts as saved at its own history position, so it opens clean.
  EXPECT_EQ(e->saved_at, e->builder.history_position());
  EXPECT_EQ(kinds(), (std::vector<std::string>{
                         "BindingsChanged", "Recompile", "RecentsChanged", "BindingsChanged",
                         "Status bindings \"stage\" not on this machine — using the default set",
                         "Status opened presets / keys/EP"}));
}

TEST_F(Open, TheShellsSettersTakeTheMetadataAndTheIdentity) {
  // Raised first, so the checks below show that taking metadata with its own id lowers both flags
  // and moves the binding scope to that id.
  e->patch_id_minted = true;
  e->bindings_dirty = true;
  PatchMeta meta;
  meta.patch_id = "p-3";
  e->set_document_meta(meta);
  EXPECT_EQ(e->document_meta, meta);
  EXPECT_FALSE(e->patch_id_minted);
  EXPECT_FALSE(e->bindings_dirty);
  EXPECT_EQ(e->bindings.scope(), midi::BindingScope::of_patch("p-3"));
  e->set_document_ident(DocIdent{"a", LibraryKind::patches});
  EXPECT_EQ(e->document_ident, (DocIdent{"a", LibraryKind::patches}));
}

TEST_F(Open, InsertingASavedPatchLandsInTheInnermostGridAsOneUndoEntry) {
  const DocRow pad = shelved("pads/x", {"sine_osc"});
  const std::optional<NodeId> outer = e->insert_document(pad, 2, 3);
  ASSERT_TRUE(outer);
  EXPECT_EQ(statuses(), std::vector<std::string>{"inserted patches / pads/x as a subgrid"});
  e->enter_subgrid(*outer);
  // The count undoes and redoes the outer insertion too, so outer has to come back under the same
  // id for the owner check below to hold.
  const size_t depth = undo_depth();
  const std::optional<NodeId> inner = e->insert_document(pad, 1, 1);
  ASSERT_TRUE(inner);
  EXPECT_EQ(e->builder.doc().node(*inner)->owner, std::optional<NodeId>(*outer));
  EXPECT_EQ(undo_depth(), depth + 1);
  // undo_depth works on the builder directly and queues nothing, so this list holds just the
  // events of the second insertion.
  const std::vector<std::string> events = kinds();
  EXPECT_EQ(events, (std::vector<std::string>{"Recompile", "Status inserted patches / pads/x as a subgrid"}));

  const DocRow stale = stale_row("stale");
  const size_t before = e->builder.history_position();
  EXPECT_FALSE(e->insert_document(stale, 1, 1));
  const std::vector<std::string> refused = statuses();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("can't insert patches / stale: ")) << refused[0];
  EXPECT_EQ(e->builder.history_position(), before);
  // A copy of the good row pointed at a file that does not exist, so this refusal comes from
  // reading, whereas the stale row could be read but not loaded.
  DocRow gone = pad;
  gone.source = DocSource::library(t / "lib/patches/none.veskpatch");
  EXPECT_FALSE(e->insert_document(gone, 1, 1));
  EXPECT_TRUE(statuses().front().starts_with("can't read "));
}

}  // namespace
}  // namespace vesk::editor::test
