/*
 * Saves patches into a scratch home folder, loads them back, and checks the files on disk and the
 * wording of errors, then the pure name helpers of the save dialog. Documents start from one empty
 * grid built over a shared registry, and the encoder's output serves both as the expected file
 * content and as raw material for a broken file. The last test covers a list of handed-over paths
 * that is shared state: one call adds to it and another empties it, so the order of those calls
 * decides the result.
 */
#include "vesk_gui/patch_file.hpp"

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "vesk_gui/open_with.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::gui {
namespace {

using testing::put;
using testing::ScratchHome;
using testing::slurp;

const Registry& reg() { return nodes::shared_registry(); }

TEST(PatchFile, SavesAndLoadsBack) {
  ScratchHome home;
  GraphBuilder b = default_patch::empty_grid(reg());
  PatchMeta meta;
  meta.name = "bass";
  const fs::path path = home.path / "bass.veskpatch";
  ASSERT_TRUE(patch_file::save(home.storage, path, b.doc(), b.history(), meta));
  auto loaded = patch_file::load(home.storage, reg(), path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->meta.name, "bass");
  EXPECT_EQ(loaded->builder.doc().nodes.size(), b.doc().nodes.size());
  // The file holds exactly what the encoder returns for the same document, history and meta, so
  // saving adds nothing of its own.
  EXPECT_EQ(slurp(path), encode_patch_file(b.doc(), b.history(), meta));
  // Saving again replaces the file through a temporary that does not stay behind.
  meta.name = "bass 2";
  ASSERT_TRUE(patch_file::save(home.storage, path, b.doc(), b.history(), meta));
  EXPECT_EQ(patch_file::load(home.storage, reg(), path)->meta.name, "bass 2");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(home.path)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST(PatchFile, SaysWhyAFileDoesNotLoadOrSave) {
  ScratchHome home;
  const fs::path missing = home.path / "gone.veskpatch";
  auto unread = patch_file::load(home.storage, reg(), missing);
  ASSERT_FALSE(unread);
  // Only the start is compared, because what follows the colon is the reason given for the failed
  // read.
  EXPECT_TRUE(unread.error().starts_with("can't read " + missing.string() + ": ")) << unread.error();

  const fs::path junk = home.path / "junk.veskpatch";
  put(junk, "this is not JSON");
  auto undecoded = patch_file::load(home.storage, reg(), junk);
  ASSERT_FALSE(undecoded);
  EXPECT_TRUE(undecoded.error().starts_with(junk.string() + " is not a valid patch: ")) << undecoded.error();

  // A patch that decodes but names a kind this build lacks.
  GraphBuilder b = default_patch::empty_grid(reg());
  std::string text = encode_patch_file(b.doc(), b.history(), PatchMeta{});
  // The quotes belong to the search, so only the whole JSON string matches, and the replacement
  // stays valid JSON. Decoding therefore succeeds and the refusal comes from the later step that
  // looks the kind up.
  const std::string kind = "\"keyboard\"";
  const size_t at = text.find(kind);
  // This has to stop the test on a miss, since replace throws out_of_range when it is given npos.
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, kind.size(), "\"warp_osc\"");
  const fs::path odd = home.path / "odd.veskpatch";
  put(odd, text);
  auto refused = patch_file::load(home.storage, reg(), odd);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("can't load " + odd.string() + ": ")) << refused.error();
  EXPECT_NE(refused.error().find("warp_osc"), std::string::npos) << refused.error();

  // A folder that does not exist: the save fails, nothing is left behind.
  const fs::path nowhere = home.path / "no" / "such" / "a.veskpatch";
  auto unsaved = patch_file::save(home.storage, nowhere, b.doc(), b.history(), PatchMeta{});
  ASSERT_FALSE(unsaved);
  EXPECT_TRUE(unsaved.error().starts_with("can't write ")) << unsaved.error();
  EXPECT_NE(unsaved.error().find("a.veskpatch"), std::string::npos) << unsaved.error();
  EXPECT_FALSE(fs::exists(home.path / "no"));
}

TEST(PatchFile, NamesTheSaveDialogOffersAndTakes) {
  EXPECT_EQ(patch_file::suggested_name(std::nullopt), "untitled.veskpatch");
  EXPECT_EQ(patch_file::suggested_name(fs::path("/p/a.veskpatch")), "a.veskpatch");
  // A path that ends in a separator has an empty file name, so the fallback name applies as it
  // does for no path.
  EXPECT_EQ(patch_file::suggested_name(fs::path("/p/")), "untitled.veskpatch");
  // Only the last extension is swapped: "a.b.txt" keeps "a.b", and the dot in "/d.x/a" belongs to
  // the folder, so the extension is appended there. An upper-case extension comes back in lower
  // case.
  const std::pair<std::string, std::string> chosen[] = {
      {"a.VESKPATCH", "a.veskpatch"}, {"a.txt", "a.veskpatch"},       {"a", "a.veskpatch"},
      {"a.veskpatch", "a.veskpatch"}, {"/d/a.b.txt", "/d/a.b.veskpatch"}, {"/d.x/a", "/d.x/a.veskpatch"},
  };
  for (const auto& [in, out] : chosen) EXPECT_EQ(patch_file::chosen_path(in), fs::path(out)) << in;
}

TEST(OpenWith, TakesTheNewestPatchAndDropsTheRest) {
  // The last entry that is a patch wins, here the second of four. The extension matches in any
  // case, and the path comes back spelled as it was handed over.
  const std::vector<std::string> handed = {"a.veskpatch", "A.VESKPATCH", "b.txt", "c"};
  open_with::deliver(handed);
  EXPECT_EQ(open_with::take_patch(), fs::path("A.VESKPATCH"));
  EXPECT_EQ(open_with::take_patch(), std::nullopt);  // the list was emptied
  // Near misses: a bare word without a dot, a patch name with a further extension behind it, and
  // an extension one letter short.
  const std::vector<std::string> none = {"x.txt", "veskpatch", "y.veskpatch.bak", "z.veskpatc"};
  open_with::deliver(none);
  EXPECT_EQ(open_with::take_patch(), std::nullopt);
  const std::vector<std::string> first = {"one.VeskPatch"};
  const std::vector<std::string> second = {"two.doc"};
  open_with::deliver(first);
  // A delivery without a patch leaves the one that is already waiting in place.
  open_with::deliver(second);
  EXPECT_EQ(open_with::take_patch(), fs::path("one.VeskPatch"));
}

}  // namespace
}  // namespace vesk::gui
