// Whole patches and the library through the service over a headless host (the library road):
// saving and opening patch files, presets, import and export, the listings and the tree verbs.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent_rig.hpp"
#include "vesk_agent/lookup.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_shipped/shipped.hpp"

namespace vesk::agent {
namespace {

namespace fs = std::filesystem;
using testing::AgentRig;

// Reads the whole file into a string. A file that can't be opened gives an empty string and no
// error, so callers that compare the text still fail visibly.
std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A machine that names none of its standard folders: no library root.
struct NoFolders : storage::Fs {
  // Answers nothing for whichever folder is asked, so code that needs a library root has to take
  // its error path.
  std::optional<fs::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

// A file system that refuses every rename, as a full or read-only volume would.
struct NoRename : storage::Fs {
  using storage::Fs::Fs;
  // Both forms of rename are refused, the replacing one and the one for new names, while other
  // writes still work. A save can therefore create its temporary file and fails only at the last
  // step.
  storage::IoStatus rename(const fs::path&, const fs::path&) const override {
    return dorvek::unexpected(storage::IoError::from_errno(EACCES));
  }
  storage::IoStatus rename_new(const fs::path&, const fs::path&) const override {
    return dorvek::unexpected(storage::IoError::from_errno(EACCES));
  }
};

// The document's content: its text without the identifier allocators, which undo leaves as they are.
std::string content(const AgentRig& rig) {
  // Parsing and dumping again gives the keys in sorted order, so two results can be compared as
  // plain strings.
  nlohmann::json j = nlohmann::json::parse(rig.text());
  j.erase("node_ids");
  j.erase("port_ids");
  return j.dump();
}

// Opens the library afresh from the rig's storage on each call. The result is dereferenced
// unchecked, so use it only with a rig that has a library root.
userlib::UserLibrary library_of(const AgentRig& rig) { return *userlib::UserLibrary::open(rig.storage); }

// The blocks on the top grid of a document.
size_t top_level(const Document& doc) {
  size_t n = 0;
  // Each comparison adds 0 or 1. Blocks inside a subgrid have another owner and are left out.
  for (const auto& [id, record] : doc.nodes) n += record.owner == kRootId;
  return n;
}

TEST(LibraryLookups, DocumentShelfTakesTheTwoDocumentShelvesExactly) {
  EXPECT_EQ(*document_shelf("patches"), LibraryKind::patches);
  EXPECT_EQ(*document_shelf("presets"), LibraryKind::presets);
  EXPECT_EQ(document_shelf("Patches").error().message,
            "\"Patches\" is not a document shelf \u2014 the tree verbs take \"patches\" or \"presets\"");
  // The match is exact: a space at either end, an empty text and the names of other shelves are
  // all refused.
  for (const char* text : {" patches", "presets ", "gestures", "samples", "", "pat\"ches"})
    EXPECT_FALSE(document_shelf(text)) << text;
  // A quote in the given name comes back escaped in the message. Comparing rfind(text, 0) with 0
  // tests that the message starts with that text, an idiom used throughout these tests.
  EXPECT_EQ(document_shelf("a\"b").error().message.rfind("\"a\\\"b\" is not", 0), 0u);
}

TEST(LibraryLookups, DocumentRowsNameFolderTitleAndTags) {
  AgentRig rig;
  ASSERT_TRUE(rig.service->save_preset("plain", std::nullopt, std::nullopt));
  ASSERT_TRUE(rig.service->save_preset("pads/Warm One", std::nullopt, std::nullopt));
  const userlib::UserLibrary library = library_of(rig);
  // Tags are stored in lower case and keep their order, so "Soft" is read back as "soft" ahead of
  // "pad".
  ASSERT_TRUE(library.set_tags(LibraryKind::presets, "pads/Warm One", std::vector<std::string>{"Soft", "pad"}));
  // Written straight into the shelf, past the service, to get a file there that does not parse.
  std::ofstream(library.dir(LibraryKind::presets) / "broken.veskpatch") << "not json";
  const std::vector<api::DocumentView> rows = document_rows(library, LibraryKind::presets);
  ASSERT_EQ(rows.size(), 3u);
  // Keyed by name, so the checks below do not depend on the order of the rows.
  std::map<std::string, api::DocumentView> by_name;
  for (const auto& r : rows) by_name[r.name] = r;
  EXPECT_EQ(by_name["plain"].folder, "");
  EXPECT_EQ(by_name["plain"].title, "plain");
  EXPECT_TRUE(by_name["plain"].tags.empty());
  EXPECT_EQ(by_name["pads/Warm One"].folder, "pads");
  EXPECT_EQ(by_name["pads/Warm One"].title, "pads/Warm One");
  EXPECT_EQ(by_name["pads/Warm One"].tags, (std::vector<std::string>{"soft", "pad"}));
  // An unreadable file still gives a row, titled by its name.
  EXPECT_EQ(by_name["broken"].title, "broken");
  EXPECT_TRUE(document_rows(library, LibraryKind::gestures).empty());
  EXPECT_TRUE(document_rows(library, LibraryKind::samples).empty());
}

TEST(SavePatch, TheExtensionIsAlwaysVeskpatchAndFoldersAreMade) {
  AgentRig rig;
  rig.add("vca", "amp");
  const fs::path home = rig.home.path;
  struct Case {
    std::string given;
    fs::path written;
  };
  // Only the last extension is replaced, so "a.tar.gz" becomes "a.tar.veskpatch". The second case
  // lands on the file the first one wrote, which shows that saving replaces an existing file.
  for (const Case& c : {Case{"take", "take.veskpatch"}, Case{"take.json", "take.veskpatch"},
                        Case{"a.tar.gz", "a.tar.veskpatch"}, Case{"b.veskpatch", "b.veskpatch"},
                        Case{"dir/new/take", "dir/new/take.veskpatch"}}) {
    auto r = rig.service->save_patch((home / c.given).string(), true);
    ASSERT_TRUE(r) << r.error().message;
    // The returned text is the path really written, not the one that was asked for.
    EXPECT_EQ(*r, (home / c.written).string());
    EXPECT_TRUE(fs::is_regular_file(home / c.written)) << c.given;
  }
  // Nothing but .veskpatch files was ever written.
  for (const auto& e : fs::recursive_directory_iterator(home / "dir"))
    if (e.is_regular_file()) EXPECT_EQ(e.path().extension(), ".veskpatch");
  EXPECT_FALSE(fs::exists(home / "take.json"));
  EXPECT_FALSE(fs::exists(home / "a.tar.gz"));
}

TEST(SavePatch, AFailedWriteKeepsTheOldFile) {
  AgentRig rig;
  rig.add("vca", "amp");
  const fs::path file = rig.home.path / "keep.veskpatch";
  // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
  // save starts.
  std::ofstream(file) << "old bytes";
  // A second service over the same document and home folder; only its file system differs, in
  // refusing renames.
  auto service = GridService::on(rig.host, storage::Storage(std::make_shared<NoRename>(rig.home.path)), rig.reg);
  auto r = service->save_patch(file.string(), true);
  ASSERT_FALSE(r);
  // Only the start of the message is fixed, because the reason after the colon comes from the file
  // system error.
  EXPECT_EQ(r.error().message.rfind("can't write " + file.string() + ": ", 0), 0u) << r.error().message;
  EXPECT_EQ(slurp(file), "old bytes");
  // The temporary went with the failure.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(rig.home.path)) files += e.is_regular_file();
  // The one file left is the old patch; a leftover temporary would make it two.
  EXPECT_EQ(files, 1u);
}

TEST(SavePatch, AHistoryOfTheRootAloneOrLeftOutWritesNoHistoryKey) {
  AgentRig rig;
  const fs::path bare = rig.home.path / "bare.veskpatch";
  ASSERT_TRUE(rig.service->save_patch(bare.string(), true));  // only the root is live
  EXPECT_FALSE(nlohmann::json::parse(slurp(bare)).contains("history"));
  rig.add("vca", "amp");
  const fs::path without = rig.home.path / "without.veskpatch";
  // The second argument decides whether the history goes into the file. Here the document has a
  // live entry, and false still leaves it out.
  ASSERT_TRUE(rig.service->save_patch(without.string(), false));
  EXPECT_FALSE(nlohmann::json::parse(slurp(without)).contains("history"));
  const fs::path with = rig.home.path / "with.veskpatch";
  ASSERT_TRUE(rig.service->save_patch(with.string(), true));
  EXPECT_TRUE(nlohmann::json::parse(slurp(with)).contains("history"));
  for (const fs::path& f : {bare, without}) {
    auto opened = rig.service->load_patch(f.string());
    ASSERT_TRUE(opened) << opened.error().message;
    // Both files open without a history, so there are no entries to restore, and the label is the
    // path as given.
    EXPECT_EQ(opened->restored, 0u);
    EXPECT_EQ(opened->label, f.string());
  }
}

TEST(LoadPatch, RestoresEveryBranchOfTheSavedHistory) {
  AgentRig rig;
  AgentRig other;  // the same scratch home
  // Five blocks make five history entries. After the two undos below, three blocks are live and
  // two entries wait on the undone side.
  for (int i = 0; i < 5; ++i) rig.add("vca");
  ASSERT_TRUE(rig.undo());
  ASSERT_TRUE(rig.undo());  // d and e: an undone branch of two
  // Taken before the save, so the comparison after loading is against the live state and not
  // against what the file holds.
  const std::string saved_text = rig.text();
  const fs::path file = rig.home.path / "tree.veskpatch";
  ASSERT_TRUE(rig.service->save_patch(file.string(), true));
  auto opened = other.service->load_patch(file.string());
  ASSERT_TRUE(opened) << opened.error().message;
  // All five entries come back, the two undone ones included.
  EXPECT_EQ(opened->restored, 5u);
  EXPECT_EQ(other.text(), saved_text);
  EXPECT_EQ(other.host->replaced_status(), "opened " + file.string());
  EXPECT_EQ(other.host->document_dir(), rig.home.path);
  // The document's name is taken from the file name without its extension.
  EXPECT_EQ(other.host->replaced_meta()->name, "tree");
  // The restored tree works at once: redo brings the fourth block back.
  EXPECT_EQ(other.doc().nodes.size(), 4u);
  EXPECT_TRUE(other.host->document()->builder_mut().redo().has_value());
  EXPECT_EQ(other.doc().nodes.size(), 5u);
}

TEST(LoadPatch, AFileInTheWorkingDirectoryWinsOverAShippedName) {
  AgentRig rig;
  AgentRig other;  // the same scratch home
  const presets::PresetInfo shipped = presets::catalog().front();
  // The variant must hold a shipped source; std::get throws for any other kind.
  const std::string stem = std::get<presets::PresetInfo::Shipped>(shipped.source).stem;
  rig.add("vca", "from the file");
  const fs::path before = fs::current_path();
  // The bare stem has to resolve against the working directory, so the test moves into the scratch
  // folder for the save and the load.
  fs::current_path(rig.home.path);
  ASSERT_TRUE(rig.service->save_patch(stem, false));
  auto opened = other.service->load_patch(stem);
  // The working directory belongs to the whole process, so it is put back before the result is
  // checked; a failed ASSERT there would otherwise leave later tests in the scratch folder.
  fs::current_path(before);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->label, stem + ".veskpatch");
  // The root and the one vca, which shows that the saved file was opened and not the shipped
  // document of the same name.
  EXPECT_EQ(other.doc().nodes.size(), 2u);
  EXPECT_EQ(other.host->document_dir(), rig.home.path);
  // Without the file the name opens the shipped document, with no folder.
  auto named = other.service->load_patch(stem);
  ASSERT_TRUE(named) << named.error().message;
  // The label tells the two sources apart: a file shows its path, a shipped document its shelf and
  // stem.
  EXPECT_EQ(named->label, "presets / " + stem);
  EXPECT_FALSE(other.host->document_dir().has_value());
}

TEST(LoadPatch, ABrokenFileIsRefusedAndTheDocumentKept) {
  AgentRig rig;
  rig.add("vca", "amp");
  const std::string before = rig.text();
  const fs::path file = rig.home.path / "broken.veskpatch";
  // This is well-formed JSON with the wrong type under "nodes", so the refusal comes from reading
  // it as a patch and not from the JSON parser.
  std::ofstream(file) << "{\"nodes\": 3}";
  auto r = rig.service->load_patch(file.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind(file.string() + " is not a valid patch: ", 0), 0u) << r.error().message;
  EXPECT_EQ(rig.text(), before);
}

TEST(ExportPatch, AddsTheExtensionRefusesOthersAndNeverOverwrites) {
  AgentRig rig;
  rig.add("vca", "amp");
  const fs::path home = rig.home.path;
  auto r = rig.service->export_patch((home / "copy").string());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->rfind((home / "copy.veskpatch").string() + " \u2014 ", 0), 0u) << *r;
  EXPECT_TRUE(fs::is_regular_file(home / "copy.veskpatch"));
  // Unlike a save, which swaps the extension, an export refuses a foreign one and writes nothing.
  EXPECT_EQ(rig.service->export_patch((home / "copy.json").string()).error().message,
            (home / "copy.json").string() + " is not a .veskpatch path");
  EXPECT_FALSE(fs::exists(home / "copy.json"));
  std::ofstream(home / "taken.veskpatch") << "mine";
  // An export also refuses an existing file where a save would replace it, and the old bytes stay.
  EXPECT_EQ(rig.service->export_patch((home / "taken.veskpatch").string()).error().message,
            "there is already a file at " + (home / "taken.veskpatch").string() + " \u2014 pick another name");
  EXPECT_EQ(slurp(home / "taken.veskpatch"), "mine");
}

TEST(LoadPreset, AFactoryTitleBeatsASavedOneAndOneUndoRestores) {
  AgentRig rig;
  const presets::PresetInfo factory = presets::catalog().front();
  const std::string slug = std::get<presets::PresetInfo::Shipped>(factory.source).stem;
  rig.add("vca", "before");
  // A saved preset sharing the factory title.
  ASSERT_TRUE(rig.service->save_preset(factory.name, std::nullopt, std::nullopt));
  const std::string before = content(rig);
  // The number of top-level blocks in the factory document, which the message has to report.
  const size_t expected = top_level(factory.read()->document);
  // The title and the slug must both lead to the same factory preset, although a saved preset
  // carries the title too.
  for (const std::string& name : {factory.name, slug}) {
    auto r = rig.service->load_preset(name);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, "loaded " + factory.name + " (factory, " + std::to_string(expected) +
                      " node(s)) \u2014 undo restores the previous patch");
    // The history label uses the title even when the slug was asked for.
    EXPECT_EQ(rig.last_label(), "load preset " + factory.name);
    // The builder's standing author, no provenance.
    EXPECT_EQ(rig.entry()->author, Author::human());
    EXPECT_FALSE(rig.entry()->provenance.has_value());
    // The load has to be one history entry: a single undo brings back the old content and a single
    // redo the loaded one.
    const std::string loaded = content(rig);
    EXPECT_NE(loaded, before);
    ASSERT_TRUE(rig.undo());
    EXPECT_EQ(content(rig), before);
    ASSERT_TRUE(rig.host->document()->builder_mut().redo().has_value());
    EXPECT_EQ(content(rig), loaded);
    // Returns to the earlier patch, so the round for the slug starts from the same state as the
    // first.
    ASSERT_TRUE(rig.undo());
  }
}

TEST(LoadPreset, ASavedPresetIsYoursAndOtherNamesAreSentOn) {
  AgentRig rig;
  rig.add("vca", "amp");
  rig.add("lfo", "wobble");
  ASSERT_TRUE(rig.service->save_preset("bass/Rubber", std::nullopt, std::nullopt));
  auto r = rig.service->load_preset("bass/Rubber");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "loaded bass/Rubber (yours, 2 node(s)) \u2014 undo restores the previous patch");
  // A document of the patches shelf is opened with load_patch.
  const fs::path song = rig.home.path / "song.veskpatch";
  ASSERT_TRUE(rig.service->save_patch(song.string(), false));
  // With no shelf and no folder named, the import goes to the top of the patches shelf under the
  // file's own name.
  ASSERT_TRUE(rig.service->import_patch(song.string(), std::nullopt, std::nullopt));
  // A name found on the other shelf is not loaded. The error says where it is and which call opens
  // it.
  EXPECT_EQ(rig.service->load_preset("song").error().message,
            "\"song\" is on the patches shelf, not the presets shelf \u2014 open it with load_patch \"song\"");
  // An unknown name gets a list of what exists, starting with the factory presets and including
  // the saved ones.
  const std::string none = rig.service->load_preset("x").error().message;
  EXPECT_EQ(none.rfind("no preset called \"x\" \u2014 presets: " + presets::catalog().front().name, 0), 0u) << none;
  EXPECT_NE(none.find("bass/Rubber"), std::string::npos);
}

TEST(SavePreset, OverwritesMakesFoldersAndSaysWhere) {
  AgentRig rig;
  rig.add("vca", "first");
  auto first = rig.service->save_preset("keys/Glass", "one line", "Ana");
  ASSERT_TRUE(first) << first.error().message;
  const fs::path file = library_of(rig).dir(LibraryKind::presets) / "keys" / "Glass.veskpatch";
  EXPECT_EQ(*first, "saved preset \"keys/Glass\" to " + file.string());
  rig.add("lfo", "second");
  // The same name again replaces the file without an error, unlike an export.
  ASSERT_TRUE(rig.service->save_preset("keys/Glass", std::nullopt, std::nullopt));
  const nlohmann::json saved = nlohmann::json::parse(slurp(file));
  // The block added between the two saves can only be in the file if the second save was written.
  EXPECT_NE(saved.dump().find("second"), std::string::npos);
  // Presets carry no history, although the document has two entries by now.
  EXPECT_FALSE(saved.contains("history"));
  // The stored name keeps the folder part.
  EXPECT_EQ(saved["name"], "keys/Glass");
}

TEST(ShelfNames, NothingLandsOutsideItsFolder) {
  AgentRig rig;
  rig.add("vca", "amp");
  const fs::path patch = rig.home.path / "in.veskpatch";
  ASSERT_TRUE(rig.service->save_patch(patch.string(), false));
  const userlib::UserLibrary library = library_of(rig);
  // Makes the shelves first, so the walk at the end knows exactly which directories may exist.
  ASSERT_TRUE(library.ensure_shelves());
  // The names cover a step up, an empty part, a backslash, an absolute path, a lone parent and a
  // dot in the middle. Each verb has to refuse them all.
  for (const std::string bad : {"../x", "a//b", "a\\b", "/abs", "..", "a/./b"}) {
    EXPECT_FALSE(rig.service->create_folder("patches", bad)) << bad;
    EXPECT_FALSE(rig.service->rename_folder("presets", "nothing", bad)) << bad;
    EXPECT_FALSE(rig.service->delete_folder("patches", bad)) << bad;
    EXPECT_FALSE(rig.service->move_document("patches", "in", bad)) << bad;
    EXPECT_FALSE(rig.service->tag_document("presets", bad, {"x"})) << bad;
    EXPECT_FALSE(rig.service->save_preset(bad, std::nullopt, std::nullopt)) << bad;
    EXPECT_FALSE(rig.service->import_patch(patch.string(), "patches", bad)) << bad;
  }
  // The library holds its six empty shelves and nothing else; nothing appeared beside it.
  for (const auto& e : fs::recursive_directory_iterator(library.root))
    EXPECT_TRUE(e.is_directory() && e.path().parent_path() == library.root) << e.path();
  // Beside the exported patch only the "data" folder may stand in the home, so a name that climbed
  // out of the library would show up here.
  for (const auto& e : fs::directory_iterator(rig.home.path))
    EXPECT_TRUE(e.path() == patch || e.path().filename() == "data") << e.path();
}

TEST(Library, TheTreeVerbsOnTheLibraryRoad) {
  AgentRig rig;
  rig.add("vca", "amp");
  const fs::path song = rig.home.path / "song.veskpatch";
  const fs::path other = rig.home.path / "other.veskpatch";
  ASSERT_TRUE(rig.service->save_patch(song.string(), false));
  ASSERT_TRUE(rig.service->save_patch(other.string(), false));
  // Makes both levels in one call, so "a" exists for the first import below.
  EXPECT_EQ(*rig.service->create_folder("patches", "a/deep"), "made patches/a/deep");
  // Without an extension the shelf's own is assumed.
  auto imported = rig.service->import_patch((rig.home.path / "song").string(), std::nullopt, "a");
  ASSERT_TRUE(imported) << imported.error().message;
  // Only the end of the message is checked: the shelf, the folder and the name without its
  // extension.
  EXPECT_TRUE(imported->ends_with(" (patches/a/song)")) << *imported;
  auto deep = rig.service->import_patch(other.string(), "patches", "a/deep");
  ASSERT_TRUE(deep) << deep.error().message;
  EXPECT_TRUE(deep->ends_with(" (patches/a/deep/other)")) << *deep;
  // Tags are trimmed, put in lower case and stripped of duplicates, so " Acid " and "acid" become
  // one tag.
  EXPECT_EQ(*rig.service->tag_document("patches", "a/song", {" Acid ", "acid", "Mono"}),
            "patches/a/song: tagged acid, mono");
  // A blank and a lone comma leave no tag after cleaning, which has the same effect as passing an
  // empty list.
  EXPECT_EQ(*rig.service->tag_document("patches", "a/song", {" ", ","}), "patches/a/song: tags cleared");
  EXPECT_EQ(*rig.service->tag_document("patches", "a/song", {}), "patches/a/song: tags cleared");
  // Takes the only document out of a/deep, so that folder can later be deleted with nothing to
  // move up.
  EXPECT_EQ(*rig.service->move_document("patches", "a/deep/other", "b"), "moved patches/a/deep/other to patches/b/other");
  EXPECT_EQ(*rig.service->rename_folder("patches", "b", "c"), "renamed patches/b to patches/c");
  // Empties c before it is deleted and puts a second document into a, which the last deletion
  // needs.
  EXPECT_EQ(*rig.service->move_document("patches", "c/other", "a"), "moved patches/c/other to patches/a/other");
  EXPECT_EQ(*rig.service->delete_folder("patches", "c"), "deleted patches/c");
  EXPECT_EQ(*rig.service->delete_folder("patches", "a/deep"), "deleted patches/a/deep");
  // A refusal of the library passes on unchanged and moves nothing.
  EXPECT_FALSE(rig.service->move_document("patches", "nothing", "a"));
  // Deleting a folder keeps its documents by moving them one level up. Their order in the message
  // is not fixed, so both are accepted.
  const std::string deleted = *rig.service->delete_folder("patches", "a");
  EXPECT_TRUE(deleted == "deleted patches/a \u2014 2 document(s) moved up: other, song" ||
              deleted == "deleted patches/a \u2014 2 document(s) moved up: song, other")
      << deleted;
  // Both documents now sit at the top of the shelf, so their names have no folder part, and the
  // names come back sorted.
  EXPECT_EQ(library_of(rig).names(LibraryKind::patches), (std::vector<std::string>{"other", "song"}));
  EXPECT_EQ(rig.service->create_folder("gestures", "x").error().message,
            "\"gestures\" is not a document shelf \u2014 the tree verbs take \"patches\" or \"presets\"");
  EXPECT_EQ(rig.service->import_patch(song.string(), "gestures", std::nullopt).error().message,
            "\"gestures\" is not a document shelf \u2014 the tree verbs take \"patches\" or \"presets\"");
}

TEST(Library, InstallAndResetSayWhatTheyReplacedAndKept) {
  AgentRig rig;
  const fs::path pack = rig.home.path / "pack";
  fs::create_directories(pack / "presets");
  // Writes the manifest and exports the current patch as the pack's preset. The lambda returns
  // nothing because ASSERT_TRUE leaves the enclosing function with a plain return; a failure here
  // therefore ends only the lambda, not the test.
  const auto version = [&](const char* v, const char* tone) {
    std::ofstream(pack / "pack.toml") << "name = \"mine\"\nversion = \"" << v << "\"\n";
    // One more block each time makes the exported preset differ between versions, so the second
    // install has something to replace.
    rig.add("vca");
    ASSERT_TRUE(rig.service->export_patch((pack / "presets" / tone).string()) || fs::exists(pack / "presets" / tone));
  };
  version("1", "tone.veskpatch");
  EXPECT_EQ(*rig.service->install_pack(pack.string()), "installed mine 1: 1 added, 0 replaced");
  // An export does not overwrite, so the old preset has to go before the next version can be
  // written under the same name.
  fs::remove(pack / "presets" / "tone.veskpatch");
  version("2", "tone.veskpatch");
  EXPECT_EQ(*rig.service->install_pack(pack.string()), "installed mine 2: 0 added, 1 replaced \u2014 replaced: presets/tone");
  // Installing the same pack again compares equal and reports the preset as unchanged, not as
  // replaced.
  EXPECT_EQ(*rig.service->install_pack(pack.string()), "installed mine 2: 0 added, 0 replaced, 1 unchanged");
  auto packs = rig.service->list_packs();
  ASSERT_TRUE(packs);
  // Version 2 took the place of version 1: one pack is listed under the name, with the newer
  // version.
  ASSERT_EQ(packs->size(), 1u);
  EXPECT_EQ((*packs)[0].name, "mine");
  EXPECT_EQ((*packs)[0].version, "2");
  const std::string nowhere = (rig.home.path / "nowhere").string();
  EXPECT_EQ(rig.service->install_pack(nowhere).error().message.rfind(nowhere + " is not a pack \u2014 no pack.toml", 0), 0u);
  const std::string reset = *rig.service->reset_library_layout();
  EXPECT_EQ(reset.rfind("reset: ", 0), 0u) << reset;
}

TEST(Library, ListingsOfAMachineWithoutALibrary) {
  AgentRig rig;
  // Shares the rig's document but has no library root, so each library call has to report that.
  auto service = GridService::on(rig.host, storage::Storage(std::make_shared<NoFolders>()), rig.reg);
  // The missing root is reported ahead of any problem with the arguments: "/nowhere" and the
  // made-up names do not show up in the errors.
  for (auto r : {service->create_folder("patches", "x"), service->delete_folder("presets", "x"),
                 service->rename_folder("patches", "a", "b"), service->move_document("patches", "a", "b"),
                 service->tag_document("patches", "a", {}), service->install_pack("/nowhere"),
                 service->reset_library_layout(), service->import_patch("/nowhere/x", std::nullopt, std::nullopt)})
    EXPECT_EQ(r.error().message, "this system has no library root");
  EXPECT_EQ(service->list_library().error().message, "this system has no library root");
  EXPECT_EQ(service->list_packs().error().message, "this system has no library root");
  // Saving a preset has its own wording, so it is checked apart from the others.
  EXPECT_EQ(service->save_preset("x", std::nullopt, std::nullopt).error().message,
            "this system has no library to save presets in");
  // The preset rows are the factory's alone.
  const std::vector<api::PresetView> rows = service->list_presets();
  // Listing presets still works without a library, because the factory presets do not come from
  // it.
  ASSERT_EQ(rows.size(), presets::catalog().size());
  for (const api::PresetView& row : rows) {
    EXPECT_EQ(row.source, "factory");
    // Factory rows have a slug and no path; a saved preset is the other way round, as the listing
    // test below shows.
    EXPECT_TRUE(row.slug.has_value());
    EXPECT_FALSE(row.path.has_value());
  }
}

TEST(Library, ListLibraryFillsEveryShelf) {
  AgentRig rig;
  rig.add("vca", "amp");
  ASSERT_TRUE(library_of(rig).ensure_shelves());
  ASSERT_TRUE(rig.service->save_preset("pads/soft", "calm", std::nullopt));
  ASSERT_TRUE(rig.service->create_folder("presets", "empty"));
  auto view = rig.service->list_library();
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->root, library_of(rig).root.string());
  ASSERT_EQ(view->shelves.size(), 6u);
  EXPECT_TRUE(view->packs.empty());
  // Shelves have a fixed order, with patches at 0 and presets at 1, and the checks below rely on
  // it.
  const api::ShelfView& presets_shelf = view->shelves[1];
  EXPECT_EQ(presets_shelf.kind, "presets");
  EXPECT_EQ(presets_shelf.extension, "veskpatch");
  // The count covers the user's own documents; shipped ones are listed apart and do not add to it.
  EXPECT_EQ(uint64_t(presets_shelf.count), 1u);
  EXPECT_EQ(presets_shelf.names, (std::vector<std::string>{"pads/soft"}));
  // Folders are listed whether or not they hold anything: "empty" was made on its own, "pads" came
  // with the saved preset.
  EXPECT_EQ(presets_shelf.folders, (std::vector<std::string>{"empty", "pads"}));
  ASSERT_EQ(presets_shelf.documents.size(), 1u);
  EXPECT_EQ(presets_shelf.documents[0].folder, "pads");
  EXPECT_EQ(presets_shelf.shipped.size(), shipped::docs(LibraryKind::presets).size());
  EXPECT_TRUE(std::is_sorted(presets_shelf.shipped.begin(), presets_shelf.shipped.end()));
  EXPECT_EQ(view->shelves[0].shipped.size(), shipped::docs(LibraryKind::patches).size());
  // The other four shelves hold no documents of this kind, so both lists stay empty for them.
  for (size_t i = 2; i < 6; ++i) {
    EXPECT_TRUE(view->shelves[i].documents.empty());
    EXPECT_TRUE(view->shelves[i].shipped.empty());
  }
  const std::vector<api::PresetView> rows = rig.service->list_presets();
  // The factory presets come first and the saved one follows, so it is the last row.
  ASSERT_EQ(rows.size(), presets::catalog().size() + 1);
  EXPECT_EQ(rows.back().source, "user");
  EXPECT_EQ(rows.back().description, "calm");
  EXPECT_FALSE(rows.back().slug.has_value());
  EXPECT_EQ(rows.back().path, (library_of(rig).dir(LibraryKind::presets) / "pads" / "soft.veskpatch").string());
}

}  // namespace
}  // namespace vesk::agent
