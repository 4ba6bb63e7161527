// Packs: the manifest, reading a pack folder, installing without overwriting edited copies,
// resetting the layout, furnishing, and the record in "packs.toml".

#include <gtest/gtest.h>

#include "scratch.hpp"
#include "vesk_library/pack.hpp"

namespace vesk::pack {
namespace {

namespace vt = vesk::testing;
using vt::put_file;
using vt::read_file;

// In [folders] each key is a folder on the shelf and its list names documents as kind/name. A key
// with a slash has to be quoted in TOML. The pack laid out below has no presets/lead, so listing
// an absent document is not an error.
constexpr std::string_view kManifestText =
    "# a test pack\n"
    "name = \"test\"\n"
    "version = \"1\"\n"
    "description = \"A pack for tests.\"\n"
    "[folders]\n"
    "basses = [\"presets/acid-line\"]\n"
    "\"synth/leads\" = [\"presets/lead\"]\n";

class Packs : public ::testing::Test {
 protected:
  // Order matters: the storage is built on the scratch folder and the library on the storage, and
  // members are built in this order and destroyed in reverse.
  vt::Scratch t;
  vt::EnvVar prefs_var{"VESK_PREFS", std::nullopt};
  vt::EnvVar library_var{"VESK_LIBRARY", std::nullopt};
  Storage s = vt::scratch_storage(t);
  UserLibrary lib{t / "lib", s};
  fs::path src = t / "pack";

  // A pack folder: two presets (one placed by the manifest), a gesture, and files that must be
  // passed over.
  void lay_out_pack(std::string_view manifest = kManifestText) {
    put_file(src / "pack.toml", manifest);
    // The contents are plain words, not real documents: a pack is installed and compared as text,
    // so a version such as "acid v1" is easy to follow through a test.
    put_file(src / "presets/acid-line.veskpatch", "acid v1");
    put_file(src / "presets/pads/glass.veskpatch", "glass v1");
    put_file(src / "gestures/riser.veskgesture", "riser v1");
    put_file(src / "patches/mine.veskpatch", "a patch");
    put_file(src / "presets/readme.txt", "not a preset");
  }
  Pack opened() {
    // A failed EXPECT does not end the test, so a pack that cannot be opened is replaced by an
    // empty one instead of dereferencing an error.
    auto p = Pack::open(s, src);
    EXPECT_TRUE(p) << p.error();
    return p ? *p : Pack{};
  }
  fs::path preset(std::string_view name) const { return lib.document_path(LibraryKind::presets, name); }
};

std::vector<std::string> labels(const Pack& p) {
  std::vector<std::string> out;
  for (const auto& d : p.docs) out.push_back(d.label());
  return out;
}

TEST(PackManifest, RefusalsName_PackToml) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"version = \"1\"\n", "pack.toml names no pack"},
      {"name = \"  \"\n", "pack.toml names no pack"},
      {"name = \"x\"\n[folders]\n\"../up\" = [\"presets/a\"]\n", "pack.toml: \"../up\" is not a usable folder name"},
      {"name = \"x\"\n[folders]\n\"a\\\\b\" = [\"presets/a\"]\n", "pack.toml: \"a\\\\b\" is not a usable folder name"},
  };
  // The absent name, the blank name, the parent folder and the backslash are each refused with the
  // exact text. For the last, the TOML key "a\\b" means one backslash, and the message shows it
  // doubled again.
  for (const auto& [text, error] : cases) EXPECT_EQ(PackManifest::parse(text).error(), error) << text;
  EXPECT_TRUE(PackManifest::parse("name = ").error().starts_with("pack.toml does not parse: "));
  EXPECT_TRUE(PackManifest::parse("name = 3\n").error().starts_with("pack.toml does not parse: "));
}

TEST(PackManifest, PlacesByTheFirstFolderListingTheDocument) {
  // b comes first in the text, yet presets/a lands in folder a, because the folders are searched
  // in key order.
  auto m = PackManifest::parse("name = \"x\"\n[folders]\nb = [\"presets/a\"]\na = [\"presets/a\", \"gestures/g\"]\n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->placed(LibraryKind::presets, "a"), "a/a");  // keys in byte order
  EXPECT_EQ(m->placed(LibraryKind::gestures, "g"), "a/g");
  // The kind is part of the match: the list names gestures/g, so a sequence called g keeps its own
  // name.
  EXPECT_EQ(m->placed(LibraryKind::sequences, "g"), "g");
  EXPECT_EQ(m->placed(LibraryKind::presets, "pads/glass"), "pads/glass");
}

TEST_F(Packs, OpenReadsTheFourShelvesAndPassesOverEverythingElse) {
  lay_out_pack();
  // A link to a file outside the pack is never read.
  put_file(t / "secret.veskpatch", "secret");
  fs::create_symlink(t / "secret.veskpatch", src / "presets/linked.veskpatch");
  // The linked folder holds both secret.veskpatch and the pack itself, so following it would pull
  // in outside files and lead back into this same link.
  fs::create_directory_symlink(t.root(), src / "presets/outside");
  const Pack p = opened();
  EXPECT_EQ(p.manifest.name, "test");
  EXPECT_EQ(p.manifest.description, "A pack for tests.");
  EXPECT_EQ(labels(p), (std::vector<std::string>{"presets/basses/acid-line", "presets/pads/glass", "gestures/riser"}));
  EXPECT_EQ(p.docs[0].text, "acid v1");

  EXPECT_TRUE(Pack::open(s, t / "nothing").error().starts_with((t / "nothing").string() + " is not a pack \u2014 no pack.toml ("));
  // The list is empty, yet the folder name is refused: names are checked whether or not they place
  // anything.
  put_file(src / "pack.toml", "name = \"x\"\n[folders]\n\"/abs\" = []\n");
  EXPECT_EQ(Pack::open(s, src).error(), "pack.toml: \"/abs\" is not a usable folder name");
}

TEST_F(Packs, MakeDropsThePatchesAndSamplesShelves) {
  // A pack made in memory is filtered and placed like one read from a folder: two of the four
  // documents are dropped without an error, and acid-line gets its basses folder.
  const Pack p = Pack::make(*PackManifest::parse(kManifestText), {{LibraryKind::patches, "p", "x"},
                                                                 {LibraryKind::presets, "acid-line", "a"},
                                                                 {LibraryKind::samples, "kick", "x"},
                                                                 {LibraryKind::bindings, "rig", "b"}});
  EXPECT_EQ(labels(p), (std::vector<std::string>{"presets/basses/acid-line", "bindings/rig"}));

  // A name that would leave the shelf is refused before anything is written.
  const Pack bad = Pack::make(*PackManifest::parse("name = \"x\"\n"),
                              {{LibraryKind::presets, "ok", "a"}, {LibraryKind::presets, "../escape", "b"}});
  EXPECT_TRUE(lib.install_pack(bad).error().starts_with("\"../escape\" is not a usable document name"));
  EXPECT_TRUE(lib.reset_pack(bad).error().starts_with("\"../escape\" is not a usable document name"));
  // The good document stands before the bad one and was not written either, so the names are
  // checked as a whole before the first write.
  EXPECT_FALSE(fs::exists(t / "lib"));
}

TEST_F(Packs, InstallPlacesNewDocumentsAndASecondInstallIsUnchanged) {
  lay_out_pack();
  const Pack p = opened();
  auto first = lib.install_pack(p);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->added.size(), 3u);
  EXPECT_EQ(first->summary(), "installed test 1: 3 added, 0 replaced");
  EXPECT_EQ(read_file(t / "lib/presets/basses/acid-line.veskpatch"), "acid v1");
  EXPECT_EQ(read_file(t / "lib/presets/pads/glass.veskpatch"), "glass v1");
  EXPECT_EQ(read_file(t / "lib/gestures/riser.veskgesture"), "riser v1");
  EXPECT_FALSE(fs::exists(t / "lib/patches"));
  EXPECT_EQ(lib.installed_packs(), (std::map<std::string, std::string>{{"test", "1"}}));
  const std::string record = read_file(t / "lib/packs.toml");
  EXPECT_TRUE(record.starts_with(kPacksHeader)) << record;
  EXPECT_NE(record.find("test = \"1\""), std::string::npos) << record;
  // The digest is of the text as installed, under the document's label. A later update compares
  // the copy on disk with it to tell an untouched copy from an edited one.
  EXPECT_NE(record.find("\"presets/basses/acid-line\" = \"" + text_digest("acid v1") + "\""), std::string::npos);

  auto second = lib.install_pack(p);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->unchanged.size(), 3u);
  EXPECT_EQ(second->summary(), "installed test 1: 0 added, 0 replaced, 3 unchanged");

  // The same version recorded: nothing to do, and furnish has nothing to say.
  EXPECT_FALSE(*lib.install_pack_if_new(p));
  EXPECT_TRUE(lib.furnish(p).empty());
}

TEST_F(Packs, AnUpdateFollowsUneditedCopiesAndLeavesEditedOnesAlone) {
  lay_out_pack();
  ASSERT_TRUE(lib.install_pack(opened()));
  // The user moves acid-line (unedited) into a folder of their own, edits glass, and keeps an
  // unrelated file whose leaf a new pack document shares.
  fs::create_directories(t / "lib/presets/mine");
  // An update finds a document's copy by its leaf anywhere on the shelf, so the moved acid-line is
  // replaced where it now lies and none is added at the old place.
  fs::rename(t / "lib/presets/basses/acid-line.veskpatch", t / "lib/presets/mine/acid-line.veskpatch");
  put_file(t / "lib/presets/pads/glass.veskpatch", "glass, my edit");
  put_file(t / "lib/gestures/sweep.veskgesture", "the user's own sweep");

  put_file(src / "pack.toml", std::string(kManifestText).replace(kManifestText.find("\"1\""), 3, "\"2\""));
  put_file(src / "presets/acid-line.veskpatch", "acid v2");
  put_file(src / "presets/pads/glass.veskpatch", "glass v2");
  put_file(src / "gestures/sweep.veskgesture", "sweep v2");
  auto update = lib.install_pack(opened());
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(read_file(t / "lib/presets/mine/acid-line.veskpatch"), "acid v2");
  EXPECT_FALSE(fs::exists(t / "lib/presets/basses/acid-line.veskpatch"));
  EXPECT_EQ(read_file(t / "lib/presets/pads/glass.veskpatch"), "glass, my edit");
  EXPECT_EQ(read_file(t / "lib/gestures/sweep.veskgesture"), "the user's own sweep");
  ASSERT_EQ(update->replaced.size(), 1u);
  EXPECT_EQ(update->replaced[0].first, "presets/basses/acid-line");
  EXPECT_EQ(update->replaced[0].second, t / "lib/presets/mine/acid-line.veskpatch");
  // acid-line is replaced, riser is unchanged, and two count as edited: glass, whose text no
  // longer matches its digest, and sweep, a file of the user's for which no digest was recorded.
  EXPECT_EQ(update->summary(), "installed test 2: 0 added, 1 replaced, 1 unchanged, 2 edited and left where they are");
  EXPECT_EQ(lib.installed_packs().at("test"), "2");

  // Once the user's edit is undone back to what was installed, the next update reaches it again.
  put_file(t / "lib/presets/pads/glass.veskpatch", "glass v1");
  put_file(src / "presets/pads/glass.veskpatch", "glass v3");
  // This works because the update to version 2 left glass's digest at that of "glass v1".
  // Recording "glass v2" for a copy that was held back would make the restored text look edited.
  auto again = lib.install_pack(opened());
  ASSERT_TRUE(again);
  EXPECT_EQ(read_file(t / "lib/presets/pads/glass.veskpatch"), "glass v3");
}

TEST_F(Packs, AFileOfTheUsersOwnSharingALeafCountsAsEdited) {
  lay_out_pack();
  // The file lies at the top of the shelf, not in basses, and is still taken for this document's
  // copy. No install is on record to vouch for its text, so it is kept.
  put_file(t / "lib/presets/acid-line.veskpatch", "acid v0");
  auto done = lib.install_pack(opened());
  ASSERT_TRUE(done);
  EXPECT_EQ(read_file(t / "lib/presets/acid-line.veskpatch"), "acid v0");
  ASSERT_EQ(done->kept.size(), 1u);
  EXPECT_EQ(done->kept[0].second, t / "lib/presets/acid-line.veskpatch");
}

TEST_F(Packs, AnUpdateWithNoDigestsOnRecordHoldsItsCopiesBackAndTriesAgain) {
  lay_out_pack();
  ASSERT_TRUE(lib.install_pack(opened()));
  // The record as a build before digests wrote it (or the user left it).
  put_file(t / "lib/packs.toml", std::string(kPacksHeader) + "[installed]\ntest = \"1\"\n");
  // With riser missing, the update has one document it can add even while it holds back the
  // others.
  fs::remove(t / "lib/gestures/riser.veskgesture");

  put_file(src / "pack.toml", std::string(kManifestText).replace(kManifestText.find("\"1\""), 3, "\"2\""));
  put_file(src / "presets/acid-line.veskpatch", "acid v2");
  put_file(src / "presets/pads/glass.veskpatch", "glass v2");
  const Pack v2 = opened();
  const std::vector<std::string> line = {
      "installed test 2: 1 added, 0 replaced, 2 kept: no record of what was installed"};
  // Version 1 is on record but without digests, so an old copy cannot be told from an edited one.
  // acid-line and glass differ from version 2 and are held back; riser is added: 1 added, 2 kept.
  EXPECT_EQ(lib.furnish(v2), line);
  EXPECT_EQ(read_file(t / "lib/presets/basses/acid-line.veskpatch"), "acid v1");
  EXPECT_EQ(read_file(t / "lib/presets/pads/glass.veskpatch"), "glass v1");
  EXPECT_EQ(read_file(t / "lib/gestures/riser.veskgesture"), "riser v1");
  // Nothing recorded: the next furnish tries again, and says so again.
  EXPECT_EQ(lib.installed_packs().at("test"), "1");
  // Not even the digest of the riser just added is stored.
  EXPECT_EQ(read_file(t / "lib/packs.toml").find("digests"), std::string::npos);
  const std::vector<std::string> again = {
      "installed test 2: 0 added, 0 replaced, 1 unchanged, 2 kept: no record of what was installed"};
  EXPECT_EQ(lib.furnish(v2), again);

  // Once the held-back copies are out of the way, the update goes through and is recorded.
  fs::remove(t / "lib/presets/basses/acid-line.veskpatch");
  fs::remove(t / "lib/presets/pads/glass.veskpatch");
  EXPECT_EQ(lib.furnish(v2), std::vector<std::string>{"installed test 2: 2 added, 0 replaced, 1 unchanged"});
  EXPECT_EQ(lib.installed_packs().at("test"), "2");
  EXPECT_TRUE(lib.furnish(v2).empty());
}

TEST_F(Packs, ResetMovesUneditedCopiesHomeAndKeepsEditedOnes) {
  lay_out_pack();
  const Pack p = opened();
  ASSERT_TRUE(lib.install_pack(p));
  fs::create_directories(t / "lib/presets/moved/deeper");
  fs::rename(t / "lib/presets/basses/acid-line.veskpatch", t / "lib/presets/moved/deeper/acid-line.veskpatch");
  put_file(t / "lib/presets/pads/glass.veskpatch", "glass, my edit");
  // A deleted document is a third case: reset writes it again, so the 2 in the summary are
  // acid-line, moved home, and riser.
  fs::remove(t / "lib/gestures/riser.veskgesture");

  auto reset = lib.reset_pack(p);
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_EQ(read_file(t / "lib/presets/basses/acid-line.veskpatch"), "acid v1");
  EXPECT_FALSE(fs::exists(t / "lib/presets/moved"));  // emptied, so pruned
  EXPECT_EQ(read_file(t / "lib/presets/pads/glass.veskpatch"), "glass, my edit");
  EXPECT_EQ(read_file(t / "lib/gestures/riser.veskgesture"), "riser v1");
  EXPECT_EQ(reset->kept, (std::vector<std::pair<std::string, std::string>>{{"presets/pads/glass", "pads/glass"}}));
  EXPECT_EQ(reset->summary(), "reset: 2 document(s) back in place, 1 edited and left where they are");
  EXPECT_EQ((PackReset{{"presets/a"}, {}}.summary()), "reset: 1 document(s) back in place");
}

TEST_F(Packs, AWriteErrorEndsTheInstallAndRecordsNothing) {
  lay_out_pack();
  // Blocks the second document: acid-line is written first, then glass needs a folder where this
  // file stands.
  put_file(t / "lib/presets/pads", "a file where the folder should be");
  const auto failed = lib.install_pack(opened());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("can't create " + (t / "lib/presets/pads").string())) << failed.error();
  EXPECT_EQ(read_file(t / "lib/presets/basses/acid-line.veskpatch"), "acid v1");  // done before stays done
  // The record is written after the documents, so a partly finished install does not pass for an
  // installed version.
  EXPECT_FALSE(fs::exists(t / "lib/packs.toml"));
  EXPECT_TRUE(lib.installed_packs().empty());
}

TEST_F(Packs, PruneKeepsFoldersWithHiddenFilesAndTheFolderItself) {
  fs::create_directories(t / "top/a/b");
  put_file(t / "top/c/.keep", "");
  prune_empty_dirs(s, t / "top");
  // b has to go first: that leaves a empty and removable in the same pass.
  EXPECT_FALSE(fs::exists(t / "top/a"));
  EXPECT_TRUE(fs::exists(t / "top/c/.keep"));
  prune_empty_dirs(s, t / "top/c");
  EXPECT_TRUE(fs::exists(t / "top/c"));
}

TEST_F(Packs, FurnishCreatesTheShelvesAndReportsTheInstall) {
  lay_out_pack();
  const auto lines = lib.furnish(opened());
  EXPECT_EQ(lines, std::vector<std::string>{"installed test 1: 3 added, 0 replaced"});
  for (const auto kind : kLibraryKinds) EXPECT_TRUE(fs::is_directory(lib.dir(kind)));

  // A library that cannot be created becomes status lines, never a failure.
  put_file(t / "blocked", "a file where the library should be");
  // A file stands where the parent folder should be. Failing to create the shelves does not end
  // furnish: it goes on to the pack, which fails as well, hence two lines.
  UserLibrary blocked{t / "blocked/lib", s};
  const auto failed = blocked.furnish(opened());
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_TRUE(failed[0].starts_with("library folder not created: can't create ")) << failed[0];
  EXPECT_TRUE(failed[1].starts_with("test pack not installed: ")) << failed[1];
}

}  // namespace
}  // namespace vesk::pack
