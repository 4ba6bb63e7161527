// Samples installed onto their shelf by identity, and documents moved in from former folders.

#include <gtest/gtest.h>

#include <fstream>

#include "sample_files.hpp"
#include "scratch.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/install.hpp"
#include "vesk_library/samples/decode.hpp"

namespace vesk::userlib {
namespace {

using testing::kAiff16;
using testing::kWav16;
using testing::write_audio;

using testing::fs_storage;

std::string sha_of(const fs::path& p) { return *samples::file_sha256(fs_storage(), p); }

// Parent folders are made first because an output stream does not create them. The stream is a
// temporary, so it is flushed and closed when the statement ends and the file is complete for the
// next call.
void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(ShelfInstall, IdenticalFilesAreStoredOnceAndDifferentOnesNeverOverwrite) {
  testing::Scratch dir;
  const auto st = fs_storage();
  const fs::path shelf = dir / "samples";
  ASSERT_TRUE(write_audio(dir / "kick.wav", kWav16, 48000, 1, 100));
  ASSERT_TRUE(write_audio(dir / "other/kick.wav", kWav16, 48000, 1, 200));
  const std::string sha = sha_of(dir / "kick.wav");
  const std::string other_sha = sha_of(dir / "other/kick.wav");

  using Landed = std::pair<std::string, ShelfArrival>;
  EXPECT_EQ(*shelf_install(st, shelf, "drums/kick", dir / "kick.wav", sha), (Landed{"drums/kick", ShelfArrival::Copied}));
  EXPECT_EQ(sha_of(shelf / "drums/kick.wav"), sha);
  EXPECT_EQ(*shelf_install(st, shelf, "drums/kick", dir / "kick.wav", sha),
            (Landed{"drums/kick", ShelfArrival::AlreadyThere}));

  // The suffix is the first 8 characters of the file's own digest, so the name follows from the
  // content: asking again for the same file leads to the same suffixed name, where it is found as
  // AlreadyThere.
  const std::string suffixed = "drums/kick-" + other_sha.substr(0, 8);
  EXPECT_EQ(*shelf_install(st, shelf, "drums/kick", dir / "other/kick.wav", other_sha),
            (Landed{suffixed, ShelfArrival::Suffixed}));
  EXPECT_EQ(sha_of(shelf / (suffixed + ".wav")), other_sha);
  EXPECT_EQ(sha_of(shelf / "drums/kick.wav"), sha);  // untouched
  EXPECT_EQ(*shelf_install(st, shelf, "drums/kick", dir / "other/kick.wav", other_sha),
            (Landed{suffixed, ShelfArrival::AlreadyThere}));

  // A third file whose digest starts like the second's finds the suffixed name taken.
  ASSERT_TRUE(write_audio(dir / "third.wav", kWav16, 48000, 1, 300));
  // 8 characters of the second file's digest plus 56 zeros make the usual 64. The shelf goes by
  // the digest it is handed: neither drums/kick nor the suffixed file matches it, and there is no
  // second suffix to try, so the install fails instead of overwriting.
  const std::string lookalike = other_sha.substr(0, 8) + std::string(56, '0');
  EXPECT_EQ(shelf_install(st, shelf, "drums/kick", dir / "third.wav", lookalike).error(),
            "\"" + suffixed + "\" is taken by another file");

  // No temporary files are left beside the installs.
  for (const auto& e : fs::directory_iterator(shelf / "drums")) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(ShelfInstall, ANameHeldByAnyAudioFormatIsTaken) {
  testing::Scratch dir;
  const auto st = fs_storage();
  const fs::path shelf = dir / "samples";
  // The shelf holds an AIFF file while the incoming one is a WAV. Names on the shelf carry no
  // extension, so both would answer to "kick" and the newcomer has to take the suffix even though
  // kick.wav itself is free.
  ASSERT_TRUE(write_audio(shelf / "kick.aiff", kAiff16, 48000, 1, 100));
  ASSERT_TRUE(write_audio(dir / "kick.wav", kWav16, 48000, 1, 100));
  const std::string sha = sha_of(dir / "kick.wav");
  auto landed = shelf_install(st, shelf, "kick", dir / "kick.wav", sha);
  ASSERT_TRUE(landed);
  EXPECT_EQ(landed->second, ShelfArrival::Suffixed);
  EXPECT_FALSE(fs::exists(shelf / "kick.wav"));
  EXPECT_TRUE(fs::exists(shelf / ("kick-" + sha.substr(0, 8) + ".wav")));
}

TEST(ShelfInstall, RefusalsComeBeforeAnythingIsTouched) {
  testing::Scratch dir;
  const auto st = fs_storage();
  const fs::path shelf = dir / "samples";
  write_text(dir / "noext", "x");
  EXPECT_EQ(shelf_install(st, shelf, "kick", dir / "noext", std::string(64, 'a')).error(),
            (dir / "noext").string() + " has no file extension, so there is no name it could keep on the shelf");
  // This source has no extension either, yet the error is about the name, which shows that the
  // name is checked first.
  EXPECT_EQ(shelf_install(st, shelf, "../kick", dir / "noext", std::string(64, 'a')).error(),
            name::shelf_name_error("../kick", "sample", "kick"));
  EXPECT_FALSE(fs::exists(shelf));

  // A source that cannot be copied leaves no file under the name.
  auto failed = shelf_install(st, shelf, "kick", dir / "missing.wav", std::string(64, 'a'));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("can't copy " + (dir / "missing.wav").string() + " to " +
                                         (shelf / "kick.wav").string() + ": "))
      << failed.error();
  // By now the shelf folder itself exists, since is_empty throws on a path that does not; what
  // must not remain is a target or a temporary.
  EXPECT_TRUE(fs::is_empty(shelf));
}

// A file system on which another install lands its file just before ours is renamed in.
class RacedFs final : public storage::Fs {
 public:
  fs::path arriving;  // copied to the target first
  // The install has already judged the name free when it calls this, so planting the file here
  // makes the name taken at the last moment and the base call then has to fail. copy_file throws
  // if its target exists, so each raced install needs a name not yet on the shelf.
  storage::IoStatus rename_new(const fs::path& from, const fs::path& to) const override {
    fs::copy_file(arriving, to);
    return Fs::rename_new(from, to);
  }
};

TEST(ShelfInstall, AConcurrentInstallOfTheSameFileCountsAsThere) {
  testing::Scratch dir;
  ASSERT_TRUE(write_audio(dir / "kick.wav", kWav16, 48000, 1, 100));
  ASSERT_TRUE(write_audio(dir / "snare.wav", kWav16, 48000, 1, 200));
  const std::string sha = sha_of(dir / "kick.wav");
  fs::create_directories(dir / "samples");
  auto raced = std::make_shared<RacedFs>();
  const storage::Storage st(raced);

  raced->arriving = dir / "kick.wav";
  // The planted file has the digest being installed, so losing the race still counts as success.
  EXPECT_EQ(*shelf_install(st, dir / "samples", "kick", dir / "kick.wav", sha),
            (std::pair<std::string, ShelfArrival>{"kick", ShelfArrival::AlreadyThere}));
  // Another file arriving first keeps its place and ours is refused, leaving nothing behind.
  raced->arriving = dir / "snare.wav";
  // The digest is the kick's but the snare lands first. A clash found this late is an error; no
  // suffixed name is tried.
  auto refused = shelf_install(st, dir / "samples", "other", dir / "kick.wav", sha);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("can't copy ")) << refused.error();
  EXPECT_EQ(sha_of(dir / "samples/other.wav"), sha_of(dir / "snare.wav"));
  // The two files are kick.wav from the first race and the snare as other.wav; a temporary left
  // behind would make it three.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "samples")) ++files;
  EXPECT_EQ(files, 2u);
}

TEST(CopyOntoShelf, NeverReplacesAFileThatArrivedFirst) {
  testing::Scratch dir;
  const auto st = fs_storage();
  write_text(dir / "new.wav", "new");
  write_text(dir / "samples/kick.wav", "old");
  EXPECT_FALSE(copy_onto_shelf(st, dir / "samples", "kick", "wav", dir / "new.wav"));
  std::ifstream in(dir / "samples/kick.wav");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  EXPECT_EQ(*copy_onto_shelf(st, dir / "samples", "a/b/kick", "wav", dir / "new.wav"), dir / "samples/a/b/kick.wav");
}

TEST(Migrate, MovesFormerFoldersOnceAndLeavesTakenNamesInPlace) {
  testing::Scratch dir;
  // Rooting the storage in the scratch folder makes migrate look for the former folders below it.
  const auto st = fs_storage(dir.root());
  const UserLibrary library{dir / "library", st};
  const fs::path presets = dir / "Library/Audio/Presets/Dorvek/Dorvek Vesk";
  write_text(presets / "a.veskpatch", "a");
  write_text(presets / "b.veskpatch", "b");
  write_text(presets / "notes.txt", "not a preset");
  write_text(presets / "deeper/c.veskpatch", "not looked into");
  write_text(dir / "data/dorvek-vesk/gestures/g.veskgesture", "g");
  write_text(dir / "data/dorvek-vesk/sequences/s.vesksequence", "s");
  write_text(library.dir(LibraryKind::presets) / "b.veskpatch", "already here");

  const Migration first = migrate(library);
  ASSERT_EQ(first.moved.size(), 3u);
  EXPECT_EQ(first.moved[0], (std::pair{presets / "a.veskpatch", library.dir(LibraryKind::presets) / "a.veskpatch"}));
  EXPECT_EQ(first.moved[1].second, library.dir(LibraryKind::gestures) / "g.veskgesture");
  EXPECT_EQ(first.moved[2].second, library.dir(LibraryKind::sequences) / "s.vesksequence");
  EXPECT_EQ(first.skipped, std::vector<fs::path>{presets / "b.veskpatch"});
  EXPECT_TRUE(first.failed.empty());
  EXPECT_EQ(first.summary(), "moved 3 file(s) into your library \u2014 left 1 where they were (name already taken)");
  EXPECT_TRUE(fs::exists(presets / "deeper/c.veskpatch"));
  EXPECT_TRUE(fs::exists(presets / "notes.txt"));

  // With b gone the former folder holds no preset at its top level, so the second run finds
  // nothing to move or skip and the summary is empty.
  fs::remove(presets / "b.veskpatch");
  const Migration second = migrate(library);
  EXPECT_TRUE(second.moved.empty() && second.skipped.empty() && second.failed.empty());
  EXPECT_FALSE(second.summary());
}

TEST(Migrate, TheShelfItselfAndAMissingFolderMoveNothing) {
  testing::Scratch dir;
  const UserLibrary library{dir / "library", fs_storage(dir.root())};
  write_text(library.dir(LibraryKind::gestures) / "g.veskgesture", "g");
  // The trailing slash makes the path text differ from the shelf's own. Were the two not seen as
  // one folder, g would count as a name already taken and the summary would not be empty.
  EXPECT_FALSE(migrate_from(library, library.dir(LibraryKind::gestures).string() + "/", LibraryKind::gestures).summary());
  EXPECT_FALSE(migrate_from(library, dir / "nowhere", LibraryKind::gestures).summary());
}

TEST(MigrationSummary, JoinsWhatApplies) {
  Migration m;
  // summary() works from the entries alone; none of these paths exists. With nothing skipped, the
  // phrase for taken names is left out.
  m.moved = {{"a", "b"}, {"c", "d"}, {"e", "f"}};
  m.failed = {{"g", "can't remove g: denied"}};
  EXPECT_EQ(m.summary(), "moved 3 file(s) into your library \u2014 1 could not be moved");
}

}  // namespace
}  // namespace vesk::userlib
