// The shipped library: shelves and catalog order, the catalog rows and their reading, the
// factory version, and the default patch.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dorvek_testkit/pattern.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"
#include "scratch.hpp"
#include "vesk_shipped/presets.hpp"
#include "vesk_shipped/shipped.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Looks shipped documents up by shelf and stem and through catalog rows, and checks what comes
// back for a hit, a miss and a malformed text. A stem lookup answers with an optional, while a
// row's `text` and `read` answer with an error message. Rows over user files go through the same
// two calls, with a storage supplying the bytes. The counts, indexes and labels are tied to the
// shipped set, so adding, removing or reordering a preset means updating them here and in the
// pack's test.
TEST(Shipped, OnlyThePresetsShelfShipsDocuments) {
  EXPECT_EQ(shipped::docs(LibraryKind::presets).size(), 43u);
  for (LibraryKind k : kLibraryKinds) {
    if (k != LibraryKind::presets) {
      EXPECT_TRUE(shipped::docs(k).empty()) << shelf_folder_name(k);
    }
  }
  EXPECT_TRUE(shipped::json(LibraryKind::presets, "acid-line").has_value());
  EXPECT_FALSE(shipped::json(LibraryKind::presets, "nope").has_value());
  EXPECT_FALSE(shipped::json(LibraryKind::gestures, "acid-line").has_value());
}

TEST(Shipped, TheCatalogRunsFromInitToTheUnorderedReverb) {
  const auto rows = presets::catalog();
  ASSERT_EQ(rows.size(), 43u);
  // demo and first-pluck share order 2 and sort by stem.
  EXPECT_EQ(rows[0].name, "Init");
  EXPECT_EQ(rows[1].name, "Demo");
  EXPECT_EQ(rows[2].name, "First Pluck");
  EXPECT_EQ(rows[41].label(), "presets / ambient-to-groove");
  EXPECT_EQ(rows[42].label(), "presets / schroeder-reverb");
  EXPECT_EQ(rows[5].label(), "presets / acid-line");
  EXPECT_EQ(rows[5].creator, "Dorvek");
  // A shelf with no documents gives an empty catalog, not an error.
  EXPECT_TRUE(presets::shelf_catalog(LibraryKind::gestures).empty());
}

TEST(Shipped, ReadingARowGivesItsDocumentAndNamesWhatIsMissing) {
  const auto rows = presets::catalog();
  auto acid = rows[5].read();
  ASSERT_TRUE(acid) << acid.error();
  EXPECT_EQ(acid->meta.name, "Acid Line");
  EXPECT_TRUE(acid->history.is_empty());

  // A copy with only its stem changed: the row is still named "Acid Line", so the messages below
  // show that the lookup and its error go by the stem.
  presets::PresetInfo missing = rows[5];
  std::get<presets::PresetInfo::Shipped>(missing.source).stem = "nope";
  EXPECT_EQ(missing.text().error(), "nothing shipped on presets called \"nope\"");
  EXPECT_EQ(missing.read().error(), "nothing shipped on presets called \"nope\"");
}

// Without a usable name the row takes the last part of its path, "basses/Low One" giving "Low
// One". Text that isn't JSON takes the same fallback, so one bad document can't stop a listing.
TEST(Shipped, ARowWithoutANameShowsItsStem) {
  const auto row = presets::shipped_info(LibraryKind::presets, "basses/Low One", "{\"description\": \"d\"}");
  EXPECT_EQ(row.name, "Low One");
  EXPECT_EQ(row.description, "d");
  EXPECT_EQ(presets::shipped_info(LibraryKind::presets, "odd", "not json").name, "odd");
}


TEST(Shipped, UserFilesReportTheirPathWhenTheyCannotBeReadOrDecoded) {
  Scratch scratch("user_files");
  const storage::Storage store(std::make_shared<storage::Fs>());
  const fs::path bad = scratch.dir / "bad.veskpatch";
  // The temporary stream closes at the end of the statement, so the text is on disk before the row
  // reads it.
  std::ofstream(bad) << "this is not json";
  presets::PresetInfo row{"bad", "", "", presets::PresetInfo::UserFile{bad, store}, LibraryKind::presets};
  const auto read = row.read();
  ASSERT_FALSE(read);
  // Only the start is compared, as the rest of the message is the decoder's own wording.
  EXPECT_TRUE(read.error().starts_with(storage::shown(bad) + ": not a patch: ")) << read.error();
  EXPECT_EQ(row.label(), "presets / bad");

  // The same row over a missing file fails a step earlier, in `text`, and so says "can't read"
  // where undecodable content says "not a patch".
  row.source = presets::PresetInfo::UserFile{scratch.dir / "gone.veskpatch", store};
  EXPECT_TRUE(row.text().error().starts_with("can't read " + storage::shown(scratch.dir / "gone.veskpatch") + ": "))
      << row.text().error();

  const fs::path good = scratch.dir / "good.veskpatch";
  std::ofstream(good) << *shipped::json(LibraryKind::presets, "demo");
  row = presets::PresetInfo{"Mine", "", "", presets::PresetInfo::UserFile{good, store}, LibraryKind::presets};
  auto ok = row.read();
  ASSERT_TRUE(ok) << ok.error();
  // The metadata comes from the file: the row was called "Mine", the document in it still "Demo".
  EXPECT_EQ(ok->meta.name, "Demo");
}

TEST(Shipped, TheFactoryVersionIsTheProgramsWithTwelveHexDigits) {
  const std::string version(shipped::factory_version());
  // For example, 1.2.3+0a1b2c3d4e5f fits; eleven digits or capital letters after the plus don't.
  EXPECT_TRUE(dorvek::testkit::regex_match(version, R"([0-9]+\.[0-9]+\.[0-9]+\+[0-9a-f]{12})")) << version;
  EXPECT_NE(shipped::factory_manifest().find("name = \"factory\""), std::string_view::npos);
}

TEST(Shipped, TheShippedInitDocumentReadsWithItsMetadata) {
  const auto init = presets::shipped_document(LibraryKind::presets, "init");
  ASSERT_TRUE(init.has_value());
  EXPECT_EQ(init->meta.name, "Init");
  EXPECT_EQ(init->meta.creator, "Dorvek");
  EXPECT_EQ(init->meta.order, 1u);
  // Decoding the raw text by hand must give the same document and metadata, so `shipped_document`
  // adds and drops nothing on the way.
  const auto decoded = decode_patch_meta(*shipped::json(LibraryKind::presets, "init"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(init->document, decoded->document);
  EXPECT_EQ(init->meta, decoded->meta);
  // It passes the gate every outside document passes, as the plug-in's default patch does.
  EXPECT_TRUE(GraphBuilder::from_document(nodes::shared_registry(), init->document).has_value());

  // Nothing shipped under that stem, or on that shelf.
  EXPECT_FALSE(presets::shipped_document(LibraryKind::presets, "nope").has_value());
  EXPECT_FALSE(presets::shipped_document(LibraryKind::gestures, "init").has_value());
  EXPECT_FALSE(presets::shipped_document(LibraryKind::presets, "").has_value());
}

TEST(Shipped, TheEmptyGridHoldsAnOutputAndAKeyboard) {
  const GraphBuilder b = default_patch::empty_grid(nodes::shared_registry());
  std::vector<std::string> kinds;
  for (const auto& [id, rec] : b.doc().nodes)
    if (id != kRootId) kinds.push_back(rec.kind);
  // Sorted so that the check doesn't depend on the order in which the two blocks were added.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"audio_out", "keyboard"}));
  EXPECT_TRUE(b.doc().edges.empty());
  // A fresh grid starts with nothing to undo, though two blocks have been placed on it.
  EXPECT_TRUE(b.history().is_empty());
}

}  // namespace
}  // namespace vesk
