// The shelf catalog: sections over a small listing (search, folds, order, recents), rows read from
// files (titles, gestures, outside files), reading a row's document, pruning the recents and the
// empty patch.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <fstream>

#include "editor_fixture.hpp"
#include "vesk_editor/shelf/catalog.hpp"
#include "vesk_library/persist.hpp"

namespace vesk::editor::test {
namespace catalog_test {

using shelf::DocRow;
using shelf::DocSource;
using shelf::Section;

// The path is made from name before name is moved into the row; swapping the two would build it
// from a moved-from string. The path carries neither shelf nor extension ("bass/Sub" gives
// /lib/bass/Sub), so a test that reads from disk must replace source with a real path first.
DocRow lib_row(LibraryKind shelf, std::string name, std::string title, std::vector<std::string> tags = {}) {
  DocRow row;
  row.source = DocSource::library(fs::path("/lib") / name);
  row.name = std::move(name);
  row.title = std::move(title);
  row.tags = std::move(tags);
  row.shelf = shelf;
  return row;
}

// The listing every case reads: rows of both shelves in folders at several depths and one patch
// file from outside the library.
std::vector<DocRow> listing() {
  // A row's index is its identity here: the recents handed to sections and the row numbers in the
  // expected lines both count from this order, so new rows belong at the end. Rows 0 and 2 share
  // the title Pluck in different folders, so that only another field can tell them apart.
  std::vector<DocRow> rows = {
      lib_row(LibraryKind::patches, "Pluck", "Pluck"),                // 0
      lib_row(LibraryKind::patches, "bass/Sub", "\u00c9cho"),         // 1
      lib_row(LibraryKind::patches, "bass/warm/Pluck", "Pluck"),      // 2
      lib_row(LibraryKind::patches, "bass-x/Growl", "Growl", {"dark"}),  // 3
      lib_row(LibraryKind::patches, "a/b/c/Deep", "Deep"),            // 4
      lib_row(LibraryKind::patches, "x/Only", "Only"),                // 5
      lib_row(LibraryKind::presets, "keys/EP", "EP", {"electric"}),   // 6
  };
  // Row 0 alone has a creator, which is how the query "pluck ANA" picks it over row 2.
  rows[0].creator = "ana";
  rows[5].description = "lives in x";
  // The shelf is left at DocRow's default, and the filter cases expect this row to count with the
  // patches.
  DocRow outside;
  outside.source = DocSource::file("/elsewhere/song.veskpatch");
  outside.name = "song";
  outside.title = "song";
  outside.description = "/elsewhere";
  rows.push_back(outside);  // 7
  return rows;
}

// The folders a, a/b and empty hold no row directly, so their sections can come only from this
// list. Neither shelf's top level is listed, yet a section is expected for it. The order is by
// bytes: '-' sorts before '/', which puts bass-x ahead of bass/warm.
const std::vector<shelf::ShelfFolder> kFolders = {
    {LibraryKind::patches, "a"},    {LibraryKind::patches, "a/b"},       {LibraryKind::patches, "a/b/c"},
    {LibraryKind::patches, "bass"}, {LibraryKind::patches, "bass-x"},    {LibraryKind::patches, "bass/warm"},
    {LibraryKind::patches, "empty"}, {LibraryKind::patches, "x"},        {LibraryKind::presets, "keys"},
};

// A section in one line: title, its flags, its rows.
std::string shown(const Section& s) {
  // Rows print as their indices into the listing. A section without rows therefore ends in ": ",
  // and the expected strings need that trailing space.
  return fmt::format("{}{}{}: {}", s.title, s.collapsed ? " (folded)" : "", s.visible ? "" : " (hidden)",
                     fmt::join(s.rows, ","));
}

// The recents are row indices in the order they should be shown, folded holds fold keys such as
// "patches/a" rather than titles, and an empty filter lets both shelves through.
struct SectionsCase {
  std::string what;
  std::string query;
  std::optional<LibraryKind> filter;
  std::vector<size_t> recents;
  std::set<std::string> folded;
  std::vector<std::string> want;
};

// Each case compares the complete list of sections in order, so a missing, extra or misplaced
// section fails it as surely as a wrong row.
TEST(Catalog, SectionsListSearchAndFoldTheListing) {
  // The result with no query, no filter, no fold and no recents. The presets shelf keeps its top
  // section although its one row sits in keys, and row 7, the outside file, appears in no shelf
  // section.
  const std::vector<std::string> whole = {
      "patches: 0",       "patches · a: ",          "patches · a/b: ", "patches · a/b/c: 4",
      "patches · bass: 1", "patches · bass-x: 3",   "patches · bass/warm: 2",
      "patches · empty: ", "patches · x: 5",        "presets: ",       "presets · keys: 6",
  };
  // The recent section comes ahead of the shelves and exists only when some recent is left to
  // show, hence whole without it.
  auto with_recent = [&](std::string recent) {
    std::vector<std::string> v = {std::move(recent)};
    v.insert(v.end(), whole.begin(), whole.end());
    return v;
  };
  // Some cases traced: recents 0 to 5 are cut to the first five, so row 5 drops out. For "pluck
  // ANA" recents 0 and 2 both match the first word, but only row 0 matches the second, leaving
  // "recent: 0". For "only" the folds on patches and patches/x are ignored, and the sections
  // without a match vanish, the shelf's top one included.
  const std::vector<SectionsCase> cases = {
      {"everything, the outside file only among the recents", "", {}, {7, 0}, {}, with_recent("recent: 7,0")},
      {"six matching recents list five", "", {}, {0, 1, 2, 3, 4, 5}, {}, with_recent("recent: 0,1,2,3,4")},
      {"a folded recent section", "", {}, {7}, {"recent"}, with_recent("recent (folded): 7")},
      {"a query of spaces is no query: folds apply, empty folders listed",
       "   ",
       {},
       {},
       {"patches"},
       {"patches (folded): 0", "patches · a (hidden): ", "patches · a/b (hidden): ", "patches · a/b/c (hidden): 4",
        "patches · bass (hidden): 1", "patches · bass-x (hidden): 3", "patches · bass/warm (hidden): 2",
        "patches · empty (hidden): ", "patches · x (hidden): 5", "presets: ", "presets · keys: 6"}},
      {"folding a folder hides the folders below it, not its own header",
       "",
       LibraryKind::patches,
       {},
       {"patches/a"},
       {"patches: 0", "patches · a (folded): ", "patches · a/b (hidden): ", "patches · a/b/c (hidden): 4",
        "patches · bass: 1", "patches · bass-x: 3", "patches · bass/warm: 2", "patches · empty: ",
        "patches · x: 5"}},
      {"searching expands what is folded and lists only the folders that match",
       "only",
       {},
       {},
       {"patches", "patches/x"},
       {"patches · x: 5"}},
      {"every word in some field: name and creator", "pluck ANA", {}, {0, 2}, {}, {"recent: 0", "patches: 0"}},
      {"a tag, in another letter case", "DARK", {}, {}, {}, {"patches · bass-x: 3"}},
      {"ASCII case only: É stays É", "\u00c9CHO", {}, {}, {}, {"patches · bass: 1"}},
      {"ASCII case only: é is not É", "\u00e9cho", {}, {}, {}, {}},
      {"a description", "lives   in", {}, {}, {}, {"patches · x: 5"}},
      {"the presets filter: no outside file, no patches", "", LibraryKind::presets, {7, 6, 0}, {},
       {"recent: 6", "presets: ", "presets · keys: 6"}},
      {"the patches filter keeps the outside file", "", LibraryKind::patches, {7, 6}, {},
       {"recent: 7", "patches: 0", "patches · a: ", "patches · a/b: ", "patches · a/b/c: 4", "patches · bass: 1",
        "patches · bass-x: 3", "patches · bass/warm: 2", "patches · empty: ", "patches · x: 5"}},
  };
  const std::vector<DocRow> rows = listing();
  const std::array<LibraryKind, 2> shelves = {LibraryKind::patches, LibraryKind::presets};
  for (const SectionsCase& c : cases) {
    std::vector<std::string> got;
    for (const Section& s : shelf::sections(rows, kFolders, c.query, c.filter, shelves, c.recents, c.folded))
      got.push_back(shown(s));
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// A fold key is the shelf's name, then a slash and the folder if there is one; the recent section
// has a fixed key and no shelf. Gestures is asked for first but has neither rows nor folders here,
// so it adds no section and does not shift the indices checked below.
TEST(Catalog, SectionsCarryTheirFoldKeysAndAShelfWithNothingHasNone) {
  const std::vector<DocRow> rows = listing();
  const std::array<LibraryKind, 3> shelves = {LibraryKind::gestures, LibraryKind::patches, LibraryKind::presets};
  const std::vector<Section> listed = shelf::sections(rows, kFolders, "", {}, shelves, std::vector<size_t>{7}, {});
  std::vector<std::string> keys;
  for (const Section& s : listed) keys.push_back(s.fold_key());
  EXPECT_EQ(keys, (std::vector<std::string>{"recent", "patches", "patches/a", "patches/a/b", "patches/a/b/c",
                                            "patches/bass", "patches/bass-x", "patches/bass/warm", "patches/empty",
                                            "patches/x", "presets", "presets/keys"}));
  EXPECT_EQ(listed[0].shelf, std::nullopt);
  // Index 3 follows recent, patches and patches/a.
  EXPECT_EQ(listed[3].folder, std::optional<std::string>("a/b"));
  EXPECT_EQ(listed[3].shelf, LibraryKind::patches);
}

// ---- Rows read from files ----

struct CatalogFiles : ::testing::Test {
  QuietEnv env;
  // Members are built in the order declared and destroyed in reverse. The two variables and the
  // storage take their paths from t, so t must stay above them.
  Scratch t;
  EnvVar library{"VESK_LIBRARY", (t / "lib").string()};
  EnvVar prefs_file{"VESK_PREFS", (t / "prefs.toml").string()};
  storage::Storage storage = home_at(t.path);
  const Registry& registry = nodes::shared_registry();

  // The folders are made first because ofstream creates none. The stream is a temporary, closed at
  // the end of its statement, so the text is on file before the test reads it back.
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // A patch file of the empty patch with this metadata and, when asked, an undo history.
  std::string patch_text(const PatchMeta& meta, bool with_history = false) {
    GraphBuilder builder(registry);
    // The oscillator is added through the builder, which puts it in both the document and the undo
    // history. EXPECT is used because gtest's fatal ASSERT cannot stand in a function that returns
    // a value.
    if (with_history) EXPECT_TRUE(builder.add("sine_osc").has_value());
    return encode_patch_file(builder.doc(), builder.history(), meta);
  }
};

TEST_F(CatalogFiles, LibraryRowsTakeTheirTitlesFromTheMetadataOrTheLeaf) {
  PatchMeta named;
  named.name = "Electric Piano";
  named.description = "bell";
  named.creator = "ana";
  named.tags = {"keys"};
  // Metadata without a name makes the title fall back to the last part of the row's name, here
  // Pluck from bass/warm/Pluck.
  write(t / "lib/patches/bass/warm/Pluck.veskpatch", patch_text(PatchMeta{}));
  write(t / "lib/presets/keys/EP.veskpatch", patch_text(named));
  std::map<LibraryKind, presets::PresetDir> dirs;
  dirs.emplace(LibraryKind::patches, presets::PresetDir(t / "lib/patches", storage));
  dirs.emplace(LibraryKind::presets, presets::PresetDir(t / "lib/presets", storage));
  // Gestures has no entry in dirs and must simply give no rows. The rows follow the order of this
  // array, so the patch is rows[0] and the preset rows[1].
  const std::array<LibraryKind, 3> shelves = {LibraryKind::patches, LibraryKind::gestures, LibraryKind::presets};
  const std::vector<DocRow> rows = shelf::library_rows(shelves, dirs);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "bass/warm/Pluck");
  EXPECT_EQ(rows[0].title, "Pluck");
  EXPECT_EQ(rows[0].source, DocSource::library(t / "lib/patches/bass/warm/Pluck.veskpatch"));
  EXPECT_EQ(rows[1].title, "Electric Piano");
  EXPECT_EQ(rows[1].description, "bell");
  EXPECT_EQ(rows[1].creator, "ana");
  EXPECT_EQ(rows[1].tags, std::vector<std::string>{"keys"});
  EXPECT_EQ(rows[1].shelf, LibraryKind::presets);
  // The label is built from the row's name with its folder, not from the title Electric Piano.
  EXPECT_EQ((shelf::DocIdent{rows[1].name, rows[1].shelf}.label()), "presets / keys/EP");
  // Paths are one when their components are.
  EXPECT_EQ(DocSource::file("/a//b/x"), DocSource::file("/a/b/x"));
  // The kind of source counts in the comparison too: one path opened as a file and listed from the
  // library gives two different sources.
  EXPECT_NE(DocSource::file("/a/b/x"), DocSource::library("/a/b/x"));
}

TEST_F(CatalogFiles, GestureRowsSayWhatTheGestureHolds) {
  const auto lanes = [](size_t n) {
    std::vector<Lane> v(n);
    for (size_t i = 0; i < n; ++i) v[i].param = fmt::format("macro.{}", i);
    return v;
  };
  const auto notes = [](size_t n) { return std::vector<NoteSpec>(n, NoteSpec{60, std::nullopt, 0, 1}); };
  Gesture one_lane;
  one_lane.lanes = lanes(1);
  Gesture three_notes;
  three_notes.notes = notes(3);
  Gesture both;
  both.lanes = lanes(2);
  both.notes = notes(1);
  // A save that failed would otherwise show up only as a puzzling difference in the final map, so
  // the test stops here.
  ASSERT_TRUE(persist::save_gesture(storage, "sweep", one_lane));
  ASSERT_TRUE(persist::save_gesture(storage, "riffs/stab", three_notes));
  ASSERT_TRUE(persist::save_gesture(storage, "both", both));
  ASSERT_TRUE(persist::save_gesture(storage, "still", Gesture{}));
  // Written by hand, since the file has to be malformed. It must still get a row, titled by its
  // leaf, instead of disappearing from the shelf.
  write(t / "lib/gestures/broken.veskgesture", "{ not json");
  // Keyed by name, so the order in which the catalog lists the gestures is not part of this test.
  std::map<std::string, std::pair<std::string, std::string>> got;
  for (const DocRow& row : shelf::gesture_catalog(storage)) {
    EXPECT_EQ(row.shelf, LibraryKind::gestures);
    got[row.name] = {row.title, row.description};
  }
  // A count of one takes the singular, and a part with nothing in it is left out: three notes and
  // no lanes read "3 notes". Only a gesture with neither says "0 lanes".
  const std::map<std::string, std::pair<std::string, std::string>> want = {
      {"sweep", {"sweep", "1 lane"}},
      {"riffs/stab", {"stab", "3 notes"}},
      {"both", {"both", "2 lanes · 1 note"}},
      {"still", {"still", "0 lanes"}},
      {"broken", {"broken", "unreadable — not a gesture file"}},
  };
  EXPECT_EQ(got, want);
}

// This is a plain TEST because the CatalogFiles fixture would set VESK_LIBRARY and supply a
// library.
TEST(Catalog, WithoutALibraryThereAreNoGestureRows) {
  QuietEnv env;
  EXPECT_TRUE(shelf::gesture_catalog(no_folders()).empty());
}

// The description in the metadata wins over the folder; the folder stands in for raw, whose text
// cannot be parsed. Such a file still gives a row with its stem as the title.
TEST_F(CatalogFiles, AnOutsideFileIsDescribedByItsFolderAndTitledByItsStem) {
  PatchMeta described;
  described.description = "from the gig";
  write(t / "gig/set.veskpatch", patch_text(described));
  write(t / "gig/raw.veskpatch", "not a patch");
  const DocRow set = DocRow::file(storage, t / "gig/set.veskpatch");
  EXPECT_EQ(set.name, "set");
  EXPECT_EQ(set.title, "set");
  EXPECT_EQ(set.description, "from the gig");
  EXPECT_EQ(set.shelf, LibraryKind::patches);
  EXPECT_EQ(set.source, DocSource::file(t / "gig/set.veskpatch"));
  const DocRow raw = DocRow::file(storage, t / "gig/raw.veskpatch");
  EXPECT_EQ(raw.title, "raw");
  EXPECT_EQ(raw.description, (t / "gig").string());
}

TEST_F(CatalogFiles, ReadingARowGivesTheDocumentWithoutItsHistoryOrSaysWhyNot) {
  write(t / "lib/patches/bass/Pluck.veskpatch", patch_text(PatchMeta{}, true));
  write(t / "lib/patches/junk.veskpatch", "{]");
  // The path lib_row makes up does not exist, so the next line points the row at the file just
  // written.
  DocRow pluck = lib_row(LibraryKind::patches, "bass/Pluck", "Pluck");
  pluck.source = DocSource::library(t / "lib/patches/bass/Pluck.veskpatch");
  auto read = pluck.read(storage);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->meta.name, "Pluck");  // named by the leaf
  EXPECT_EQ(read->document.nodes.size(), 2u);  // the root and the oscillator the history made
  // This moves the document out of read, so the checks on its name and nodes have to come before
  // it.
  auto built = GraphBuilder::from_document(registry, std::move(read->document));
  ASSERT_TRUE(built);
  EXPECT_FALSE(built->undo());  // the file's history stayed behind

  DocRow junk = lib_row(LibraryKind::patches, "junk", "junk");
  junk.source = DocSource::library(t / "lib/patches/junk.veskpatch");
  // Only the start of the message is fixed; what follows the colon may change with the parser.
  EXPECT_TRUE(junk.read(storage).error().starts_with("junk is not a patch: ")) << junk.read(storage).error();
  DocRow gone = lib_row(LibraryKind::patches, "gone", "gone");
  gone.source = DocSource::library(t / "lib/patches/gone.veskpatch");
  EXPECT_EQ(gone.read(storage).error(),
            fmt::format("can't read {}: No such file or directory (os error 2)", (t / "lib/patches/gone.veskpatch").string()));
}

// Entries come newest first, so Pluck, remembered last, leads the result. A shelf entry needs a
// row with the same name on the same shelf: the listing has Pluck under patches but not under
// presets. A path entry needs its file on disk: kept has no row in the listing and stays because
// the file exists.
TEST_F(CatalogFiles, PruningDropsRecentsNoRowOrFileBacksAnyMore) {
  write(t / "kept.veskpatch", patch_text(PatchMeta{}));
  recents::Recents list;
  list.remember(recents::RecentDoc::path(t / "deleted.veskpatch"));
  list.remember(recents::RecentDoc::shelf(LibraryKind::presets, "Pluck"));  // a name on the other shelf
  list.remember(recents::RecentDoc::path(t / "kept.veskpatch"));
  list.remember(recents::RecentDoc::shelf(LibraryKind::patches, "gone"));
  list.remember(recents::RecentDoc::shelf(LibraryKind::patches, "Pluck"));
  shelf::prune_recents(list, listing(), storage);
  EXPECT_EQ(list.entries, (std::vector<recents::RecentDoc>{recents::RecentDoc::shelf(LibraryKind::patches, "Pluck"),
                                                           recents::RecentDoc::path(t / "kept.veskpatch")}));
}

TEST(Catalog, TheEmptyPatchHoldsOneAudioOutput) {
  const Document doc = shelf::empty_patch(nodes::shared_registry());
  std::vector<std::string> kinds;
  // The document's nodes include the root, which is skipped so that only real blocks are counted.
  for (const auto& [id, node] : doc.nodes)
    if (id != kRootId) kinds.push_back(node.kind);
  EXPECT_EQ(kinds, std::vector<std::string>{"audio_out"});
}

// The query is split at spaces, and each word must be found inside some field, though not the same
// one: "sub pad" takes sub from the name and pad from the title. A word never runs across two
// fields, so "subfête" fails although the name ends in SUB and the title starts with Fête; "warmx"
// fails likewise over two tags. In "FÊTE" the ASCII letters fold, but Ê does not become ê.
TEST(Catalog, MatchingFoldsOnlyAsciiCapitalsAndFindsWordsAnywhereInAField) {
  DocRow row;
  row.name = "bass/Deep SUB";
  row.title = "Fête Pad @[`{";  // the bytes just outside A…Z and a…z fold to themselves
  row.description = "A Slow Sweep With a Long Release";
  row.creator = "Zoë";
  row.tags = {"WARM", "x"};
  struct Case {
    std::string_view query;
    bool matches;
  } cases[] = {
      {"deep sub", true},       {"DEEP", true},        {"fête", true},       {"FÊTE", false},
      {"@[`{", true},           {"release", true},     {"long release", true}, {"sweep slow", true},
      {"zoë", true},            {"warm x", true},      {"x", true},            {"sub pad", true},
      {"subfête", false},       {"releasez", false},   {"\u00eate", true},    {"w", true},
      {"eep sub", true},        {"warmx", false},      {"sweep lorry", false},
  };
  for (const Case& c : cases) EXPECT_EQ(shelf::matches_query(row, c.query), c.matches) << c.query;
}

}  // namespace catalog_test
}  // namespace vesk::editor::test
