// The user library: finding the root, listings in browser order, folder operations that never
// replace anything, tags, and showing a folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "scratch.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/prefs.hpp"
#include "vesk_library/userlib.hpp"

using namespace vesk;
using namespace vesk::userlib;
using vesk::storage::Fs;
using vesk::storage::PlatformDir;
namespace vt = vesk::testing;
using vt::put_file;
using vt::read_file;
using vt::Scratch;

namespace {

// Gives each test a scratch folder and a library inside it. Members are built in the order they
// are declared, so `t` must come before `s`, and both before `lib`. The two variables are cleared
// so that settings of the user running the tests can't change the root or the preferences.
class Library : public ::testing::Test {
 protected:
  Scratch t;
  vt::EnvVar prefs_var{"VESK_PREFS", std::nullopt};
  vt::EnvVar library_var{"VESK_LIBRARY", std::nullopt};
  Storage s = vt::scratch_storage(t);
  UserLibrary lib{t / "lib", s};

  fs::path on(LibraryKind kind, const std::string& file) const { return lib.dir(kind) / file; }
  // The default text "{}" serves tests where only the file's name and place matter.
  void put(LibraryKind kind, const std::string& file, std::string_view text = "{}") { put_file(on(kind, file), text); }
};


using vesk::testing::NoFolders;

// Only `meta` varies between calls. The tag test compares whole files, so it relies on equal
// metadata giving equal text.
std::string patch_text(const PatchMeta& meta) { return encode_patch_file(Document::create(), History(), meta); }

using Names = std::vector<std::string>;

}  // namespace

TEST_F(Library, RootFromVariableThenPreferenceThenDefault) {
  // Nothing is set yet, so the root is the default, a folder under the platform's data folder.
  EXPECT_EQ(UserLibrary::open(s)->root, t / "data/dorvek-vesk");
  ASSERT_TRUE(set_library_root(s, t / "picked"));
  EXPECT_EQ(UserLibrary::open(s)->root, t / "picked");
  {
    // The variable wins over the stored preference "picked". It is confined to this block because
    // the calls after it expect the default root.
    vt::EnvVar v("VESK_LIBRARY", (t / "env").string());
    EXPECT_EQ(UserLibrary::open(s)->root, t / "env");
  }
  // Passing `nullopt` clears the preference, and the call returns the root that is now in force.
  auto back = set_library_root(s, std::nullopt);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t / "data/dorvek-vesk");
  EXPECT_FALSE(prefs::Prefs::load(s).library_root);

  const Storage nowhere(std::make_shared<NoFolders>());
  EXPECT_FALSE(UserLibrary::open(nowhere));
  // Gives the preferences a file of their own, so the error below is about the missing default
  // root and not about where to store preferences.
  vt::EnvVar p("VESK_PREFS", (t / "p.toml").string());
  auto none = set_library_root(nowhere, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "this system has no default library root");
}

TEST_F(Library, ListingOrderExtensionsAndDots) {
  PatchMeta ordered;
  ordered.order = 3;
  put(LibraryKind::presets, "acid.veskpatch", patch_text(ordered));
  ordered.order = 0;
  put(LibraryKind::presets, "init.veskpatch", patch_text(ordered));
  put(LibraryKind::presets, "bass/rubber.veskpatch", patch_text(PatchMeta{}));
  put(LibraryKind::presets, "broken.veskpatch", "{ not json");
  put(LibraryKind::presets, ".secret.veskpatch");
  put(LibraryKind::presets, ".hidden/x.veskpatch");
  put(LibraryKind::presets, "notes.txt");
  // Patches with an order come first, lowest number first: init (0), then acid (3). The rest
  // follow by name. A file that can't be parsed is still listed, as one without an order. A
  // leading dot hides a folder with its contents, but not a file, and `notes.txt` has the wrong
  // extension.
  EXPECT_EQ(lib.names(LibraryKind::presets), (Names{"init", "acid", ".secret", "bass/rubber", "broken"}));

  put(LibraryKind::samples, "kick.aiff");
  put(LibraryKind::samples, "kick.wav");
  // Not listed, because extensions are matched in their exact case.
  put(LibraryKind::samples, "LOUD.WAV");
  const auto samples = shelf_listing(s, lib.dir(LibraryKind::samples), LibraryKind::samples);
  ASSERT_EQ(samples.size(), 1u);
  // Both kick files have the shelf name "kick", so only one can be listed, and the `.wav` wins
  // over the `.aiff`.
  EXPECT_EQ(samples[0], (ListedDoc{"kick", on(LibraryKind::samples, "kick.wav")}));
  // Looking the name up must lead to the same file that the listing shows.
  EXPECT_EQ(shelf_path(s, lib.dir(LibraryKind::samples), "kick", LibraryKind::samples),
            on(LibraryKind::samples, "kick.wav"));
  // A name that climbs out of the shelf gives no path at all.
  EXPECT_EQ(shelf_path(s, lib.dir(LibraryKind::samples), "../kick", LibraryKind::samples), std::nullopt);

  const auto shelves = lib.shelves();
  ASSERT_EQ(shelves.size(), 6u);
  // Counts the five presets listed above, not the files on disk.
  EXPECT_EQ(shelves[1].summary(), "presets \u2014 5");
  EXPECT_EQ(shelves[0].summary(), "patches \u2014 empty");
  for (int i = 0; i < 7; ++i) put(LibraryKind::presets, "more/p" + std::to_string(i) + ".veskpatch");
  // Documents in subfolders count too: 5 + 7 = 12.
  EXPECT_EQ(lib.shelves()[1].summary(), "presets \u2014 12");
}

TEST_F(Library, ShelfNames) {
  // A shelf name is the path relative to the shelf without its last extension.
  EXPECT_EQ(shelf_name("/s", "/s/a/b.veskpatch"), "a/b");
  // Only the last extension goes, so `b.tar.gz` becomes "b.tar". A slash at the end of the shelf
  // path makes no difference.
  EXPECT_EQ(shelf_name("/s/", "/s/b.tar.gz"), "b.tar");
  // The shelf itself, a path outside it and a name that is not valid UTF-8 have no shelf name.
  EXPECT_EQ(shelf_name("/s", "/s"), std::nullopt);
  EXPECT_EQ(shelf_name("/s", "/t/b.wav"), std::nullopt);
  EXPECT_EQ(shelf_name("/s", "/s/\xff.wav"), std::nullopt);
  EXPECT_EQ(lib.existing_document(LibraryKind::presets, "gone").error(),
            "nothing on the presets shelf is called \"gone\"");
}

TEST_F(Library, FoldersKeepTheirWholeNames) {
  for (auto f : {"v1.2", "v1.2/deep", "bass", ".git", "empty"}) fs::create_directories(lib.dir(LibraryKind::patches) / f);
  // Folder names are not cut at a dot as file names are, or "v1.2" would become "v1". Empty
  // folders are listed, dot folders are not, and nested ones appear with their path.
  EXPECT_EQ(lib.shelf_folders(LibraryKind::patches), (Names{"bass", "empty", "v1.2", "v1.2/deep"}));
  ASSERT_TRUE(lib.ensure_shelves());
  for (auto k : kLibraryKinds) EXPECT_TRUE(fs::is_directory(lib.dir(k)));
  EXPECT_EQ(lib.renders(), t / "lib/renders");
}

TEST_F(Library, CreateAndRenameFolders) {
  EXPECT_EQ(lib.create_folder(LibraryKind::presets, "").error(), "a folder needs a name");
  EXPECT_EQ(lib.create_folder(LibraryKind::presets, "../out").error(),
            "\"../out\" is not a usable folder name \u2014 use a name relative to the shelf, e.g. \"basses\" or "
            "\"folder/basses\": no leading \"/\", no \"..\", no empty folder.");
  ASSERT_TRUE(lib.create_folder(LibraryKind::presets, "bass"));
  // Creating is idempotent, unlike renaming onto an existing folder, which is refused below.
  ASSERT_TRUE(lib.create_folder(LibraryKind::presets, "bass"));  // again: fine
  put(LibraryKind::presets, "bass/rubber.veskpatch");

  // An empty name means the shelf root, so it is refused both as the source and as the target.
  EXPECT_EQ(lib.rename_folder(LibraryKind::presets, "", "x").error(), "the shelf root cannot be renamed");
  EXPECT_EQ(lib.rename_folder(LibraryKind::presets, "bass", "").error(), "the shelf root cannot be renamed");
  // Renaming a folder to its own name is not treated as a success: the target exists, so it counts
  // as taken.
  EXPECT_EQ(lib.rename_folder(LibraryKind::presets, "bass", "bass").error(),
            "\"bass\" is already a folder on the presets shelf");
  EXPECT_EQ(lib.rename_folder(LibraryKind::presets, "nope", "x").error(), "no folder called \"nope\" on the presets shelf");
  // The missing parent `synth` is made on the way, and the contents move along: "bass/rubber"
  // becomes "synth/bass/rubber".
  ASSERT_TRUE(lib.rename_folder(LibraryKind::presets, "bass", "synth/bass"));
  EXPECT_EQ(lib.names(LibraryKind::presets), Names{"synth/bass/rubber"});
}

TEST_F(Library, DeleteFolderChecksEveryClashFirst) {
  put(LibraryKind::presets, "rubber.veskpatch", "top");
  // Deleting a folder moves its contents up one level. This file has no clash, so if clashes were
  // checked one by one while moving, it could already be gone from `bass` when `rubber` is
  // refused.
  put(LibraryKind::presets, "bass/a.veskpatch", "a");
  put(LibraryKind::presets, "bass/rubber.veskpatch", "inner");
  EXPECT_EQ(lib.delete_folder(LibraryKind::presets, "").error(), "the shelf root cannot be deleted");
  EXPECT_EQ(lib.delete_folder(LibraryKind::presets, "none").error(), "no folder called \"none\" on the presets shelf");
  EXPECT_EQ(lib.delete_folder(LibraryKind::presets, "bass").error(),
            "rubber.veskpatch is already in the shelf root \u2014 move it first");
  EXPECT_EQ(read_file(on(LibraryKind::presets, "bass/a.veskpatch")), "a");  // nothing moved

  put(LibraryKind::presets, "x/y/dup.veskpatch");
  put(LibraryKind::presets, "x/dup.veskpatch");
  // The contents go to the parent folder, not to the shelf root, so the clash is looked for in `x`
  // and the message names it.
  EXPECT_EQ(lib.delete_folder(LibraryKind::presets, "x/y").error(), "dup.veskpatch is already in x \u2014 move it first");

  ASSERT_TRUE(fs::remove(on(LibraryKind::presets, "rubber.veskpatch")));
  put(LibraryKind::presets, "bass/deeper/z.veskpatch");
  auto moved = lib.delete_folder(LibraryKind::presets, "bass");
  ASSERT_TRUE(moved) << moved.error();
  // Returns the old and new names of the documents directly in the folder. `deeper/z` moves as
  // part of its subfolder and is not reported, so a caller that tracks names must handle that
  // itself.
  EXPECT_EQ(*moved, (std::vector<std::pair<std::string, std::string>>{{"bass/a", "a"}, {"bass/rubber", "rubber"}}));
  EXPECT_FALSE(fs::exists(lib.dir(LibraryKind::presets) / "bass"));
  EXPECT_EQ(read_file(on(LibraryKind::presets, "rubber.veskpatch")), "inner");
  EXPECT_TRUE(fs::exists(on(LibraryKind::presets, "deeper/z.veskpatch")));
}

TEST_F(Library, MoveDocumentNeverReplaces) {
  put(LibraryKind::presets, "pads/glass.veskpatch", "mine");
  put(LibraryKind::presets, "glass.veskpatch", "theirs");
  // Moving a document to the folder it is already in succeeds and returns the unchanged name, so
  // its own file does not count as a clash.
  auto same = lib.move_document(LibraryKind::presets, "pads/glass", "pads");
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, "pads/glass");
  // The empty folder name is the shelf root here, a valid target, where another `glass` already
  // sits.
  auto taken = lib.move_document(LibraryKind::presets, "pads/glass", "");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), on(LibraryKind::presets, "glass.veskpatch").string() + " is already there");
  EXPECT_EQ(read_file(on(LibraryKind::presets, "glass.veskpatch")), "theirs");

  // Missing target folders are made, and the document's new shelf name is returned.
  auto moved = lib.move_document(LibraryKind::presets, "pads/glass", "new/deep");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, "new/deep/glass");
  EXPECT_EQ(read_file(on(LibraryKind::presets, "new/deep/glass.veskpatch")), "mine");

  put(LibraryKind::samples, "kick.aiff");
  // The file keeps its own extension `.aiff` and does not get the first one of its kind.
  ASSERT_TRUE(lib.move_document(LibraryKind::samples, "kick", "drums"));
  EXPECT_TRUE(fs::exists(on(LibraryKind::samples, "drums/kick.aiff")));

  // The last check races a concurrent save; the rename itself refuses to replace.
  put_file(t / "a", "A");
  put_file(t / "b", "B");
  EXPECT_TRUE(s->rename_new(t / "a", t / "b").error().already_exists());
}

TEST(Tags, Normalised) {
  struct Case {
    std::vector<std::string> in;
    Names out;
  };
  // Each string is split at commas, then trimmed and put in lower case; blanks and repeats are
  // dropped and the first occurrence keeps its place. "A,a, ,B" gives a, a, blank, b, so "a" and
  // "b" remain. The third case has a no-break and an ideographic space, which count as white
  // space, and letters outside ASCII.
  const Case cases[] = {
      {{"A,a, ,B"}, {"a", "b"}},
      {{"Bass,DARK", "dark"}, {"bass", "dark"}},
      {{"\u00a0\u00c9T\u00c9\u3000, Stra\u00dfe"}, {"\u00e9t\u00e9", "stra\u00dfe"}},
      {{"", ",,"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_tags(c.in), c.out) << c.in[0];
}

TEST_F(Library, SetTagsRewritesThePatch) {
  PatchMeta meta;
  meta.name = "Acid";
  meta.order = 2;
  put(LibraryKind::presets, "acid.veskpatch", patch_text(meta));
  const std::vector<std::string> tags = {"Bass, DARK", "dark"};
  auto path = lib.set_tags(LibraryKind::presets, "acid", tags);
  ASSERT_TRUE(path) << path.error();
  meta.tags = {"bass", "dark"};
  // Comparing the whole text shows that the name and the order survive and that only the tags
  // change.
  EXPECT_EQ(read_file(*path), patch_text(meta));

  // Valid JSON but not a patch, so `set_tags` must refuse it and leave the file as it was.
  put(LibraryKind::presets, "junk.veskpatch", "[1]");
  auto junk = lib.set_tags(LibraryKind::presets, "junk", tags);
  ASSERT_FALSE(junk);
  // `rfind` with position 0 matches only at the start, so this checks the prefix and leaves the
  // parser's own wording open.
  EXPECT_EQ(junk.error().rfind("junk is not a document: ", 0), 0u) << junk.error();
  EXPECT_EQ(read_file(on(LibraryKind::presets, "junk.veskpatch")), "[1]");
}

TEST_F(Library, RevealCreatesAndOpens) {
  std::vector<fs::path> opened;
  // The opener is passed in, so the test records the path and starts no real program. The folder
  // is made by `reveal`, not by the opener.
  auto ok = reveal(s, t / "lib/renders", [&](const fs::path& p) -> IoResult {
    opened.push_back(p);
    return dorvek::ok;
  });
  ASSERT_TRUE(ok);
  EXPECT_TRUE(fs::is_directory(t / "lib/renders"));
  EXPECT_EQ(opened, std::vector<fs::path>{t / "lib/renders"});
  // An error from the opener is passed on with the folder's path in front.
  auto failed = reveal(s, t / "x", [](const fs::path&) -> IoResult { return dorvek::unexpected(IoError::from_errno(ENOENT)); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "can't open " + (t / "x").string() + ": No such file or directory (os error 2)");
}

TEST(Reveal, StartedProgramsAreReaped) {
  auto pid = spawn_reaped("true", "/");
  ASSERT_TRUE(pid);
  // Linux keeps this entry for a process that has ended until its parent collects it, so the entry
  // goes away only once the child is reaped.
  const fs::path proc = "/proc/" + std::to_string(*pid);
  // Waits up to 1000 × 10 ms = 10 s, but stops as soon as the entry is gone.
  for (int i = 0; i < 1000 && fs::exists(proc); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(proc)) << "the child was left a zombie";
  // A program that can't be started is reported to the caller as a failure, not as a process id.
  EXPECT_FALSE(spawn_reaped("no-such-program-anywhere", "/"));
}
