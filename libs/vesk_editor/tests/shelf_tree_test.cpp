// The library tree operations on a live editor: their lines and refusals, the open document's
// identity, tags and recents following its file, the folds and their preferences, and importing
// patch files with the imported row selected.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "editor_fixture.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_editor/shelf/import.hpp"
#include "vesk_editor/shelf/tree.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_library/prefs.hpp"

namespace vesk::editor::test {
namespace {

using shelf::DocIdent;

// An editor over a library in a scratch folder, its preferences beside it.
struct Tree : ::testing::Test {
  // Order matters: the scratch folder comes before the variables whose values are paths inside it,
  // and the variables are set before the editor is built, since members are initialised in
  // declaration order.
  QuietEnv env;
  Scratch t;
  EnvVar library{"VESK_LIBRARY", (t / "lib").string()};
  EnvVar prefs_file{"VESK_PREFS", (t / "prefs.toml").string()};
  EnvVar midi_file{"VESK_MIDI_CONFIG", (t / "midi.toml").string()};
  std::unique_ptr<Editor> e = editor_on(home_at(t.path));
  const Registry& registry = nodes::shared_registry();

  // Encodes a real one-oscillator patch, so the library can parse the file. Different titles or
  // tags give different contents under the same file name, which the name-clash cases rely on.
  static std::string patch_text(const std::string& title = "", std::vector<std::string> tags = {}) {
    GraphBuilder builder(nodes::shared_registry());
    (void)builder.add("sine_osc");
    PatchMeta meta;
    meta.name = title;
    meta.tags = std::move(tags);
    return encode_patch_file(builder.doc(), builder.history(), meta);
  }
  // Writes straight to disk behind the editor's back, so the browser's cached rows do not know the
  // file until something refreshes them. The temporary stream closes at the end of its statement,
  // so the text is on disk before the path is returned.
  fs::path shelved(LibraryKind shelf, const std::string& name, const std::string& text = patch_text()) {
    const fs::path path = e->user_library->document_path(shelf, name);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }
  bool on_shelf(LibraryKind shelf, const std::string& name) const {
    return fs::is_regular_file(e->user_library->document_path(shelf, name));
  }
  // Reads the cached rows, not the disk, so it shows whether an operation refreshed the cache.
  std::vector<std::string> row_names() const {
    std::vector<std::string> out;
    for (const shelf::DocRow& row : e->shelf_browser.rows) out.push_back(row.name);
    return out;
  }
  // The kinds of the queued events, in order.
  std::vector<std::string> event_kinds() {
    std::vector<std::string> out;
    // Taking the outbox empties it, so each call reports only what was queued since the last one.
    // Event kinds other than these three are skipped without a trace.
    for (const EditorEvent& event : e->take_outbox()) {
      if (event.is<EditorEvent::RecentsChanged>()) out.emplace_back("recents");
      else if (const auto* s = std::get_if<EditorEvent::Status>(&event.value)) out.push_back("status " + s->text);
      else if (const auto* w = std::get_if<EditorEvent::StatusWarning>(&event.value)) out.push_back("warn " + w->text);
    }
    return out;
  }
};

TEST_F(Tree, EachOperationSaysItsLineAndRefusalsAreTheLibrarysOwn) {
  ASSERT_TRUE(e->user_library);
  // The pack lies beside the library folder, not in it, so the wipe before each case leaves it in
  // place.
  const fs::path pack_dir = t / "extra";
  fs::create_directories(pack_dir / "presets");
  std::ofstream(pack_dir / "pack.toml") << "name = \"extra\"\nversion = \"1.0\"\n";
  std::ofstream(pack_dir / "presets" / "Glass.veskpatch") << patch_text("Glass");

  // Setup and run are stored as functions because both must happen after the library has been
  // wiped for that case, not while the table is built.
  struct Case {
    std::string what;
    std::function<void()> setup;
    std::function<bool()> run;  // whether the operation succeeded
    std::string line;
  };
  const LibraryKind P = LibraryKind::patches;
  // A single string holding three tags: it is split at commas, trimmed, lowercased and stripped of
  // repeats, so "Warm, bass,warm" ends up as warm and bass.
  const std::vector<std::string> warm_bass{"Warm, bass,warm"};
  const Case cases[] = {
      {"move into a folder", [&] { shelved(P, "bass/Pluck"); },
       [&] { return bool(shelf::move_document_to(*e, P, "bass/Pluck", "keys")); }, "moved bass/Pluck to keys (keys/Pluck)"},
      {"move to the root", [&] { shelved(P, "bass/Pluck"); },
       [&] { return bool(shelf::move_document_to(*e, P, "bass/Pluck", "")); }, "moved bass/Pluck to the patches shelf's root"},
      {"tag", [&] { shelved(P, "Pluck"); },
       [&] { return bool(shelf::set_document_tags(*e, P, "Pluck", warm_bass)); }, "Pluck: tagged warm, bass"},
      {"clear tags", [&] { shelved(P, "Pluck", patch_text("", {"old"})); },
       [&] { return bool(shelf::set_document_tags(*e, P, "Pluck", {})); }, "Pluck: tags cleared"},
      {"make a folder", [] {}, [&] { return bool(shelf::create_shelf_folder(*e, P, "bass")); },
       "made bass on the patches shelf"},
      {"delete a folder with two documents", [&] { shelved(P, "bass/a"), shelved(P, "bass/b"); },
       [&] { return bool(shelf::delete_shelf_folder(*e, P, "bass")); }, "deleted bass \u2014 2 document(s) moved up"},
      {"delete an empty folder", [&] { fs::create_directories(e->user_library->dir(P) / "bass"); },
       [&] { return bool(shelf::delete_shelf_folder(*e, P, "bass")); }, "deleted bass"},
      {"rename a folder", [&] { shelved(P, "bass/a"); },
       [&] { return bool(shelf::rename_shelf_folder(*e, P, "bass", "low")); }, "renamed bass to low"},
      {"install a pack", [] {}, [&] { return bool(shelf::install_pack(*e, pack_dir)); },
       "installed extra 1.0: 1 added, 0 replaced"},
      {"reset the layout", [] {}, [&] { return bool(shelf::reset_library_layout(*e, pack::Pack{})); },
       "reset: 0 document(s) back in place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases use the same names, such as bass/Pluck and the folder bass, so each one starts
    // from an empty library; otherwise leftovers would cause clashes or change the counts in the
    // lines.
    fs::remove_all(t / "lib");
    fs::create_directories(t / "lib");
    c.setup();
    (void)e->take_outbox();
    EXPECT_TRUE(c.run());
    // Compares the whole list, so a second status line would fail the case as surely as a wrong
    // one.
    EXPECT_EQ(take_statuses(*e), std::vector<std::string>{c.line});
  }

  // Refusals: the library's text unchanged, and nothing of the editor's view moved.
  fs::remove_all(t / "lib");
  // Pluck in both bass and keys sets up two of the refusals: moving bass/Pluck to keys finds the
  // name taken, and renaming bass to keys finds the folder there already.
  shelved(P, "bass/Pluck");
  shelved(P, "keys/Pluck");
  e->document_ident = DocIdent{"bass/Pluck", P};
  e->document_meta.tags = {"mine"};
  e->recents.remember(recents::RecentDoc::shelf(P, "bass/Pluck"));
  e->shelf_browser.collapsed = {"patches/bass"};
  // Brings the cached rows in line with the two files just written. The snapshots below are
  // copies, so they stay as they are if the editor's lists change.
  shelf::refresh_shelf_cache(*e);
  const auto rows_before = e->shelf_browser.rows;
  const auto recents_before = e->recents.entries;
  const userlib::UserLibrary& lib = *e->user_library;
  // Both functions ask for the same operation on the same files, first of the library and then
  // through the editor. This works because a refused operation leaves the disk as it was, so the
  // second call meets the same conditions.
  struct Refusal {
    std::function<std::string()> library;  // the library's own refusal
    std::function<std::string()> editor;
  };
  const Refusal refusals[] = {
      {[&] { return lib.move_document(P, "bass/Pluck", "keys").error(); },
       [&] { return shelf::move_document_to(*e, P, "bass/Pluck", "keys").error(); }},
      {[&] { return lib.set_tags(P, "nothing", {}).error(); },
       [&] { return shelf::set_document_tags(*e, P, "nothing", {}).error(); }},
      {[&] { return lib.create_folder(P, "../out").error(); },
       [&] { return shelf::create_shelf_folder(*e, P, "../out").error(); }},
      {[&] { return lib.delete_folder(P, "nowhere").error(); },
       [&] { return shelf::delete_shelf_folder(*e, P, "nowhere").error(); }},
      {[&] { return lib.rename_folder(P, "bass", "keys").error(); },
       [&] { return shelf::rename_shelf_folder(*e, P, "bass", "keys").error(); }},
      {[&] { return pack::Pack::open(lib.storage, t / "nopack").error(); },
       [&] { return shelf::install_pack(*e, t / "nopack").error(); }},
  };
  for (const Refusal& r : refusals) {
    const std::string expected = r.library();
    // An empty text would let the comparison below pass without proving that a refusal took place.
    ASSERT_FALSE(expected.empty());
    (void)e->take_outbox();
    EXPECT_EQ(r.editor(), expected);
    // The refusal is both returned to the caller and queued as one status line, with the same
    // wording.
    EXPECT_EQ(take_statuses(*e), std::vector<std::string>{expected});
  }
  // Checked once after all the refusals, so a change made by any of them would show here.
  EXPECT_EQ(e->document_ident, (DocIdent{"bass/Pluck", P}));
  EXPECT_EQ(e->document_meta.tags, std::vector<std::string>{"mine"});
  EXPECT_EQ(e->recents.entries, recents_before);
  EXPECT_EQ(e->shelf_browser.collapsed, std::set<std::string>{"patches/bass"});
  EXPECT_EQ(e->shelf_browser.rows, rows_before);
}

// A plain test rather than one on the Tree fixture, since that fixture always sets up a library
// root.
TEST(TreeNoLibrary, EveryOperationSaysThereIsNone) {
  QuietEnv env;
  auto bare = editor_on(no_folders());
  const std::string none(shelf::kNoLibraryAttached);
  EXPECT_EQ(none, "no library is attached \u2014 set a library root in Settings");
  const LibraryKind P = LibraryKind::patches;
  const std::function<std::string()> ops[] = {
      [&] { return shelf::install_pack(*bare, "/x").error(); },
      [&] { return shelf::move_document_to(*bare, P, "a", "b").error(); },
      [&] { return shelf::set_document_tags(*bare, P, "a", {}).error(); },
      [&] { return shelf::create_shelf_folder(*bare, P, "a").error(); },
      [&] { return shelf::delete_shelf_folder(*bare, P, "a").error(); },
      [&] { return shelf::rename_shelf_folder(*bare, P, "a", "b").error(); },
      [&] { return shelf::reset_library_layout(*bare).error(); },
  };
  // The outbox is emptied after each operation, so each must queue exactly one line of its own.
  for (const auto& op : ops) {
    EXPECT_EQ(op(), none);
    EXPECT_EQ(take_statuses(*bare), std::vector<std::string>{none});
  }
}

TEST_F(Tree, TheOpenDocumentFollowsItsFileAndOthersLeaveItAlone) {
  const LibraryKind P = LibraryKind::patches;
  shelved(P, "bass/Pluck");
  shelved(P, "lead");
  // The identity is simply assigned and no file is opened. That is enough here, because following
  // a file depends on shelf and name.
  e->document_ident = DocIdent{"bass/Pluck", P};

  // Another document moves: no identity change, no recents.
  ASSERT_TRUE(shelf::move_document_to(*e, P, "lead", "keys"));
  // The whole event list is compared, so a RecentsChanged event for a document that is not open
  // would fail here.
  EXPECT_EQ(event_kinds(), std::vector<std::string>{"status moved lead to keys (keys/lead)"});
  EXPECT_EQ(e->document_ident, (DocIdent{"bass/Pluck", P}));
  EXPECT_TRUE(e->recents.entries.empty());

  // The open one: its identity and home, first in the recents, RecentsChanged before the line;
  // the cache lists it under its new name.
  ASSERT_EQ(*shelf::move_document_to(*e, P, "bass/Pluck", "keys"), "keys/Pluck");
  EXPECT_EQ(event_kinds(), (std::vector<std::string>{"recents", "status moved bass/Pluck to keys (keys/Pluck)"}));
  EXPECT_EQ(e->document_ident, (DocIdent{"keys/Pluck", P}));
  // The recents were empty until now, so the move itself added this entry, under the new name.
  EXPECT_EQ(e->recents.entries.front(), recents::RecentDoc::shelf(P, "keys/Pluck"));
  std::vector<std::string> listed = row_names();
  // Sorted in a copy, so the check covers which documents are listed and not their order.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"keys/Pluck", "keys/lead"}));

  // Tagging the open document replaces its tags; the next save keeps them.
  ASSERT_TRUE(shelf::set_document_tags(*e, P, "keys/Pluck", std::vector<std::string>{"Dark,dark"}));
  EXPECT_EQ(e->document_meta.tags, std::vector<std::string>{"dark"});
  // Saving writes the editor's own tags into the file. Had tagging changed only the file, this
  // save would put the old tags back.
  e->save_document();
  // Read back from disk, so the check does not rest on the editor's memory.
  const auto saved = persist::peek_meta(e->storage, e->user_library->document_path(P, "keys/Pluck"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->tags, std::vector<std::string>{"dark"});
}

TEST_F(Tree, FoldersRenamedAndDeletedCarryTheOpenDocumentAndTheFolds) {
  const LibraryKind P = LibraryKind::patches;
  shelved(P, "bass/warm/Pluck");
  shelved(P, "bass/Sub");
  e->document_ident = DocIdent{"bass/warm/Pluck", P};
  // Fold keys are the shelf's name, a slash and the folder's path. These are plain strings, and a
  // key can outlast the folder it names.
  e->shelf_browser.collapsed = {"patches/bass", "patches/bass/warm"};

  // Renaming folded bass to low: the fold moves with the folder itself, the one inside stays.
  ASSERT_TRUE(shelf::rename_shelf_folder(*e, P, "bass", "low"));
  EXPECT_EQ(e->document_ident, (DocIdent{"low/warm/Pluck", P}));
  // Only the exact key patches/bass is rewritten. patches/bass/warm stays although the folder is
  // now low/warm.
  EXPECT_EQ(e->shelf_browser.collapsed, (std::set<std::string>{"patches/bass/warm", "patches/low"}));

  // Deleting low: its fold cleared; the open document two levels down moves up with its folder,
  // although the library lists only low/Sub.
  auto moved = shelf::delete_shelf_folder(*e, P, "low");
  ASSERT_TRUE(moved);
  // The returned list holds only the folder's direct documents, so it cannot be the sole source
  // for the open document's new name.
  EXPECT_EQ(*moved, (shelf::MovedDocs{{"low/Sub", "Sub"}}));
  // The deleted folder's part is cut from the path: low/warm/Pluck becomes warm/Pluck.
  EXPECT_EQ(e->document_ident, (DocIdent{"warm/Pluck", P}));
  EXPECT_TRUE(on_shelf(P, "warm/Pluck"));
  // The key patches/low went with its folder; the older patches/bass/warm is again left alone.
  EXPECT_EQ(e->shelf_browser.collapsed, std::set<std::string>{"patches/bass/warm"});

  // A direct child follows too: deleting warm leaves Pluck at the root.
  ASSERT_TRUE(shelf::delete_shelf_folder(*e, P, "warm"));
  EXPECT_EQ(e->document_ident, (DocIdent{"Pluck", P}));
}

TEST_F(Tree, ResettingTheLayoutMovesTheIdentityOnlyWhenItsFileWent) {
  const LibraryKind Pr = LibraryKind::presets;
  pack::PackManifest manifest;
  manifest.name = "factory";
  manifest.version = "1";
  // The manifest's folder table is what places the document: presets/Glass is listed under pads,
  // so installing puts it at pads/Glass, and a reset brings it back there.
  manifest.folders["pads"] = {"presets/Glass"};
  const pack::Pack factory = pack::Pack::make(manifest, {{Pr, "Glass", patch_text("Glass")}});
  // Installed through the library rather than the editor, since this is only preparation; the next
  // line makes sure the starting position really holds.
  ASSERT_TRUE(e->user_library->install_pack(factory));
  ASSERT_TRUE(on_shelf(Pr, "pads/Glass"));

  // The user's own Glass elsewhere, open: the reset leaves it, and so its identity.
  shelved(Pr, "zz/Glass", patch_text("Mine"));
  // Two documents called Glass now exist, the pack's in pads and this one in zz. Matching on the
  // bare name alone would wrongly move the identity to pads/Glass.
  e->document_ident = DocIdent{"zz/Glass", Pr};
  ASSERT_TRUE(shelf::reset_library_layout(*e, factory));
  EXPECT_EQ(e->document_ident, (DocIdent{"zz/Glass", Pr}));

  // The factory copy moved away and open: the reset puts it back and the identity follows.
  fs::remove(e->user_library->document_path(Pr, "zz/Glass"));
  // The identity still names zz/Glass during this move, so it does not follow; it is set by hand
  // on the next line.
  ASSERT_TRUE(shelf::move_document_to(*e, Pr, "pads/Glass", "other"));
  e->document_ident = DocIdent{"other/Glass", Pr};
  auto reset = shelf::reset_library_layout(*e, factory);
  ASSERT_TRUE(reset);
  // One document restored, other/Glass going back to pads/Glass, and the open document's identity
  // is taken along with it.
  EXPECT_EQ(reset->restored.size(), 1u);
  EXPECT_EQ(e->document_ident, (DocIdent{"pads/Glass", Pr}));
}

TEST_F(Tree, FoldsAreRememberedOnlyWhileBrowserStateIs) {
  const fs::path prefs = t / "prefs.toml";
  // Starts away from 0 so that the cursor's return to the first row can be seen.
  e->shelf_browser.selected = 4;
  shelf::set_folder_collapsed(*e, LibraryKind::patches, "bass", true);
  EXPECT_FALSE(fs::exists(prefs));  // not attached: memory only
  EXPECT_EQ(e->shelf_browser.selected, 0u);

  e->prefs_attached = true;
  shelf::set_section_collapsed(*e, "recent", true);
  // The whole set of folds is written, so the bass fold made before preferences were attached is
  // saved together with the new one.
  EXPECT_EQ(prefs::Prefs::load(e->storage).collapsed, (std::vector<std::string>{"patches/bass", "recent"}));
  EXPECT_TRUE(shelf::folder_collapsed(*e, LibraryKind::patches, "bass"));

  // Folding a folded key writes nothing and still moves the cursor.
  fs::remove(prefs);
  e->shelf_browser.selected = 3;
  shelf::set_section_collapsed(*e, "recent", true);
  // The file was removed beforehand, so its absence proves that nothing was written.
  EXPECT_FALSE(fs::exists(prefs));
  EXPECT_EQ(e->shelf_browser.selected, 0u);
  EXPECT_TRUE(take_statuses(*e).empty());

  // An unwritable config folder: the line, and the fold kept.
  std::ofstream(t / "blocker") << "a file";
  // Points the preferences at a path beneath a regular file. No folder can be created there, so
  // the write must fail whatever rights the user running the tests has.
  EnvVar blocked{"VESK_PREFS", (t / "blocker" / "prefs.toml").string()};
  shelf::set_section_collapsed(*e, "patches", true);
  const std::vector<std::string> lines = take_statuses(*e);
  ASSERT_EQ(lines.size(), 1u);
  // Only the start is compared, because the reason after it comes from the failed write and can
  // differ between systems.
  EXPECT_TRUE(lines[0].starts_with("couldn't remember the folded folders: ")) << lines[0];
  EXPECT_TRUE(e->shelf_browser.collapsed.contains("patches"));
}

// ---- Importing ----

struct Import : Tree {
  // The files go under `in`, beside the library folder, so they reach the library only by being
  // imported.
  fs::path outside(const std::string& folder, const std::string& file, const std::string& text = patch_text()) {
    const fs::path path = t / "in" / folder / file;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }
  Message import(std::vector<fs::path> paths, patch_import::ImportInto into = {}) {
    return shelf::import_patches(*e, paths, into);
  }
};

TEST_F(Import, TheBatchIsToldInOneLine) {
  const fs::path kick = outside("a", "kick.veskpatch");
  // Same file name as kick but other contents, so this is a name clash and not a patch the library
  // already has.
  const fs::path other_kick = outside("b", "kick.veskpatch", patch_text("Another"));
  const fs::path snare = outside("a", "snare.veskpatch");
  const fs::path hat = outside("a", "hat.veskpatch");
  const fs::path missing = t / "in" / "gone.veskpatch";
  // A kind this build does not know.
  Document strange = Document::create();
  // Inserted into a bare document as a raw record, which lets it carry a kind that is not in the
  // registry.
  strange.insert_node_raw(NodeId{1, 0}, NodeRecord{"no_such_kind", "odd", kRootId});
  const fs::path odd = outside("a", "odd.veskpatch", encode_patch_file(strange, History(), PatchMeta{}));
  // A sampler whose audio is nowhere.
  GraphBuilder with_sampler(registry);
  const NodeId sampler_id = *with_sampler.add("sampler");
  // A copy of the builder's document, because the sample slots must be edited directly.
  Document ghostly = with_sampler.doc();
  SampleRef ghost;
  ghost.name = "ghost";
  const ControlId slot{registry.samples("sampler").front().control};
  std::vector<SampleValue>& slots = ghostly.node_mut(sampler_id)->samples;
  // Emptied first, so the ghost, of which only the name is filled in, is the one sample the patch
  // refers to.
  slots.clear();
  slots.push_back(SampleValue{slot, "sample", ghost});
  const fs::path haunted = outside("a", "haunted.veskpatch", encode_patch_file(ghostly, History(), PatchMeta{}));
  const std::string cant_read = "can't read " + missing.string() + ": ";

  struct Case {
    std::vector<fs::path> paths;
    std::string text;  // whole, or its start when it ends with "…"
    bool warn;
  };
  // The cases share one library and their order counts: the second import of kick is recognised
  // because the first one landed, and the other kick becomes kick-2 because that name is in use.
  // Refused paths do not count towards the number imported, so a batch of two missing files
  // reports 0 patches.
  const Case cases[] = {
      {{}, "nothing to import", false},
      {{kick}, "imported kick into your library", false},
      {{kick}, "kick is already in your library", false},
      {{other_kick}, "imported kick into your library as kick-2 \u2014 the name was taken", false},
      {{snare, hat, missing}, "imported 2 patches into your library; refused: " + cant_read + "…", true},
      {{outside("c", "tom.veskpatch"), missing}, "imported 1 patch into your library; refused: " + cant_read + "…", true},
      {{missing, missing}, "imported 0 patches into your library; refused: " + cant_read + "…", true},
      {{odd}, odd.string() + " can't be opened here: …", true},
      {{haunted}, "imported haunted into your library; …", true},
  };
  const fs::path landed = e->user_library->document_path(LibraryKind::patches, "kick");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Sets the file's time to the clock's epoch, a value that writing the file now would replace.
    // The check for existence is needed because kick is not there before the first two cases.
    if (fs::exists(landed)) fs::last_write_time(landed, fs::file_time_type{});
    const Message said = import(c.paths);
    // The ellipsis takes three bytes in UTF-8, so cutting three from the size leaves just the
    // wanted beginning.
    if (c.text.ends_with("\u2026")) EXPECT_TRUE(said.text.starts_with(c.text.substr(0, c.text.size() - 3))) << said.text;
    else EXPECT_EQ(said.text, c.text);
    EXPECT_EQ(said.warning, c.warn);
  }
  // The second import of kick wrote nothing.
  EXPECT_EQ(fs::last_write_time(landed), fs::file_time_type{});
  EXPECT_TRUE(on_shelf(LibraryKind::patches, "kick-2"));

  // No library: a warning of its own.
  QuietEnv quiet;
  auto bare = editor_on(no_folders());
  const Message none = shelf::import_patches(*bare, std::vector<fs::path>{kick}, {});
  EXPECT_EQ(none, Message::warn("there is no library configured to import into"));
  // Takes a single path and queues its message as an event instead of returning it, hence the look
  // into the outbox.
  shelf::import_and_say(*bare, kick, {});
  const auto events = bare->take_outbox();
  // Stops the test here if nothing was queued, since back() on an empty list is undefined.
  ASSERT_FALSE(events.empty());
  const auto* warned = std::get_if<EditorEvent::StatusWarning>(&events.back().value);
  ASSERT_NE(warned, nullptr);
  EXPECT_EQ(warned->text, "there is no library configured to import into");
}

TEST_F(Import, TheImportedRowIsSelectedWithItsWayDownUnfolded) {
  shelved(LibraryKind::patches, "lead");
  shelved(LibraryKind::presets, "keys");
  shelf::ShelfBrowser& b = e->shelf_browser;
  // The filter, the query and the folds are each set so that they would hide the imported row; the
  // import has to clear all three.
  shelf::open_library_browser(*e, LibraryKind::presets);  // a filter on the other shelf
  b.query = "zzz";
  b.collapsed = {"patches", "patches/a", "patches/a/b", "presets"};
  // Keeps the fold changes made by the import in memory, without writing preferences.
  e->prefs_attached = false;

  const Message said = import({outside("x", "kick.veskpatch")}, {LibraryKind::patches, "a/b"});
  // The line names the document by its path on the shelf, folder included.
  EXPECT_EQ(said.text, "imported a/b/kick into your library");
  EXPECT_TRUE(b.open);
  EXPECT_TRUE(b.query.empty());
  EXPECT_EQ(b.shelf_filter, std::nullopt);
  // Each folder on the way to a/b/kick is unfolded, and so is the patches section itself. The
  // presets fold is not on that way and stays.
  EXPECT_EQ(b.collapsed, std::set<std::string>{"presets"});
  // patches: lead (0); a: nothing; a/b: kick (1).
  EXPECT_EQ(b.selected, 1u);
  EXPECT_TRUE(b.scroll_to_selected);
}

TEST_F(Import, SelectingARowOnlyInTheLibraryViewAndNeverUnderRecent) {
  shelved(LibraryKind::patches, "lead");
  shelved(LibraryKind::patches, "pad");
  // Puts pad under recent as well, so the same document has two rows and the choice between them
  // can be tested.
  e->recents.remember(recents::RecentDoc::shelf(LibraryKind::patches, "pad"));
  shelf::ShelfBrowser& b = e->shelf_browser;
  EXPECT_FALSE(shelf::select_shelf_row(*e, LibraryKind::patches, "pad"));  // closed

  shelf::open_gesture_browser(*e);
  EXPECT_FALSE(shelf::select_shelf_row(*e, LibraryKind::patches, "pad"));

  shelf::open_library_browser(*e);
  // recent: pad (0); patches: lead (1), pad (2).
  EXPECT_TRUE(shelf::select_shelf_row(*e, LibraryKind::patches, "pad"));
  // Row 0 is also pad, but under recent; the selection skips it and lands on the row in the
  // patches section.
  EXPECT_EQ(b.selected, 2u);
  // The name exists on the patches shelf only, so the shelf has to match as well as the name.
  EXPECT_FALSE(shelf::select_shelf_row(*e, LibraryKind::presets, "pad"));
}

}  // namespace
}  // namespace vesk::editor::test
