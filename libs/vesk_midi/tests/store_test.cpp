// The mapping file store: where the file is, loads that never fail, one locked read-modify-write
// per change (nothing written when nothing changed, rows of other processes kept), and failures
// that leave the old file as it was.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "scratch.hpp"
#include "tomllib.hpp"
#include "vesk_midi/store.hpp"

// A namespace of the file's own: the tests compile as one unit, beside files with helpers of these names.
namespace vesk::midi::store_tests {
namespace {

namespace fs = std::filesystem;
using testing::Scratch;
using testing::slurp;

// Runs store::load and store::update against real files in a scratch folder. Each test points the
// path variable at a file, or unsets it, and then compares the returned map, the bytes on disk and
// what a fresh load gives. An update returns the resulting map paired with the callback's result,
// or an error text. It starts from the rows on disk and writes only if the merged map differs from
// them. The variable belongs to the whole process, so its holder must stay alive for as long as a
// test uses the path.
const std::string P = "4be0a6d2-91c3-4f58-a7e1-30d9c5b2f864";

// Sets (or, with nothing, unsets) the mapping file's variable until destroyed.
struct PathVariable : testing::EnvVar {
  explicit PathVariable(std::optional<std::string> value) : testing::EnvVar(store::kPathVariable, std::move(value)) {}
};

// A machine that names none of its folders.
struct NoFolders : storage::Fs {
  std::optional<fs::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

// The scratch root serves as the home folder, so the default config path also falls inside the
// folder that is removed afterwards.
storage::Storage on(const Scratch& t) { return storage::Storage(std::make_shared<storage::Fs>(t.root())); }

CcMapping knob(std::uint16_t cc, std::string control, std::optional<std::string> patch = std::nullopt) {
  return CcMapping{std::nullopt, std::move(patch), cc, "3:0", std::move(control), 1.0f, false};
}

TEST(Store, TheFileLiesInTheConfigFolderOrWhereTheVariableSays) {
  Scratch t;
  const storage::Storage s = on(t);
  {
    // The inner block ends this override before the next one begins.
    PathVariable unset(std::nullopt);
    EXPECT_EQ(store::config_path(s), t / "config/dorvek-vesk/midi.toml");
    EXPECT_FALSE(store::config_path(storage::Storage(std::make_shared<NoFolders>())));
  }
  const fs::path elsewhere = t / "elsewhere/my midi.toml";
  PathVariable set(elsewhere.string());
  EXPECT_EQ(store::config_path(s), elsewhere);
  // The folder "elsewhere" does not exist yet, so this update also has to create the parent of the
  // file.
  auto done = store::update(s, BindingScope::all(), [](MidiMap& m) { return m.set(knob(1, "cutoff")); });
  ASSERT_TRUE(done) << done.error();
  // The second half of the pair is what set returned: empty, since no earlier row was replaced.
  EXPECT_FALSE(done->second);
  EXPECT_EQ(store::load(s), done->first);
  EXPECT_EQ(slurp(elsewhere), write_map(done->first));
  EXPECT_FALSE(fs::exists(t / "config"));
  // With the variable set, a machine that names no folders still finds the file.
  EXPECT_EQ(store::load(storage::Storage(std::make_shared<NoFolders>())), done->first);
  testing::expect_tomllib_agrees(elsewhere);

  PathVariable empty("");
  EXPECT_EQ(store::config_path(s), fs::path());
  EXPECT_EQ(store::load(s), MidiMap{});
}

TEST(Store, WithoutAPathNothingRuns) {
  PathVariable unset(std::nullopt);
  const storage::Storage s(std::make_shared<NoFolders>());
  EXPECT_EQ(store::load(s), MidiMap{});
  bool ran = false;
  // The path is resolved before the callback runs, so a caller's side effects don't happen for an
  // edit that could not be stored.
  auto r = store::update(s, BindingScope::all(), [&](MidiMap&) { ran = true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no platform config directory");
  EXPECT_FALSE(ran);
}

TEST(Store, MissingEmptyAndBrokenFilesLoadEmpty) {
  Scratch t;
  const fs::path file = t / "midi.toml";
  PathVariable set(file.string());
  const storage::Storage s = on(t);
  EXPECT_EQ(store::load(s), MidiMap{});
  // A load can't tell a broken file from a missing one: a table header left open, a negative cc
  // and bytes that aren't UTF-8 all give an empty map.
  for (std::string_view text : {"", "[[mapping]\n", "[[take]]\ncc = -1\n", "\xff\xfe"}) {
    testing::put(file, text);
    EXPECT_EQ(store::load(s), MidiMap{}) << text;
  }

  // A broken file is never replaced by an edit that starts from nothing.
  const std::string broken = "[[take]]\ncc = 64\n\n[[take]]\ncc = 70000\n";
  testing::put(file, broken);
  bool ran = false;
  auto r = store::update(s, BindingScope::all(), [&](MidiMap& m) {
    ran = true;
    m.set_take({std::nullopt, std::nullopt, 1});
  });
  ASSERT_FALSE(r);
  // The first take row is valid, but one bad row makes update refuse the whole file. 70000 exceeds
  // the u16 maximum of 65535, and the position given is that of its first digit.
  EXPECT_EQ(r.error(), "can't change " + file.string() +
                           ": it does not parse (invalid value: integer `70000`, expected u16 at line 5 column 6) \u2014 fix or remove it");
  EXPECT_FALSE(ran);
  EXPECT_EQ(slurp(file), broken);
}

TEST(Store, LoadKeepsFileOrderAndAnEditThatChangesNothingWritesNothing) {
  Scratch t;
  const fs::path file = t / "midi.toml";
  PathVariable set(file.string());
  const storage::Storage s = on(t);
  // Hand-ordered: load keeps it, a scoped edit that finds nothing still writes the merged order.
  testing::put(file, "[[mapping]]\ncc = 9\nnode = \"3:0\"\ncontrol = \"b\"\npatch = \"" + P +
                         "\"\n\n[[mapping]]\ncc = 1\nnode = \"3:0\"\ncontrol = \"a\"\n"
                         "\n[[launch]]\ncc = 5\npatch = \"" + P + "\"\n\n[[launch]]\ncc = 6\n");
  const MidiMap loaded = store::load(s);
  ASSERT_EQ(loaded.mapping.size(), 2u);
  EXPECT_EQ(loaded.mapping[0].cc, 9);
  // No row has cc 42, but the merge puts the patchless rows ahead of P's: mapping 9, 1 becomes 1,
  // 9 and launch 5, 6 becomes 6, 5. That difference alone causes a write.
  auto r = store::update(s, BindingScope::of_patch(P), [](MidiMap& m) { return m.remove(std::nullopt, 42); });
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->second);
  EXPECT_EQ(r->first.mapping[0].cc, 1);
  EXPECT_EQ(r->first.launch[0].cc, 6);
  EXPECT_EQ(slurp(file), write_map(r->first));

  // Now in merged order: the same edit reads, finds nothing, and leaves the file alone.
  const auto aged = fs::last_write_time(file) - std::chrono::hours(1);
  // Setting the time an hour back exposes a rewrite even if the bytes were identical, because
  // writing would move the time to now.
  fs::last_write_time(file, aged);
  const std::string text = slurp(file);
  auto again = store::update(s, BindingScope::of_patch(P), [](MidiMap& m) { return m.remove(std::nullopt, 42); });
  ASSERT_TRUE(again);
  EXPECT_EQ(again->first, r->first);
  EXPECT_EQ(fs::last_write_time(file), aged);
  EXPECT_EQ(slurp(file), text);
  testing::expect_tomllib_agrees(file);
}

TEST(Store, UpdateStartsFromTheRowsOnDisk) {
  Scratch t;
  const fs::path file = t / "midi.toml";
  PathVariable set(file.string());
  const storage::Storage s = on(t);
  const MidiMap mine = store::load(s);  // empty
  MidiMap theirs;
  theirs.take.push_back({"nano", std::nullopt, 64});
  testing::put(file, write_map(theirs));  // another process wrote since
  // The map loaded earlier is not passed in. The take row written since then can only survive if
  // update reads the file again.
  auto r = store::update(s, BindingScope::of_patch(P), [](MidiMap& m) { return m.set(knob(1, "cutoff")); });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.take, theirs.take);
  ASSERT_EQ(r->first.mapping.size(), 1u);
  EXPECT_EQ(r->first.mapping[0].patch, P);
  EXPECT_EQ(store::load(s), r->first);
  EXPECT_EQ(mine, MidiMap{});
}

TEST(Store, TwoProcessesAddingRowsKeepEveryRow) {
  Scratch t;
  const fs::path file = t / "midi.toml";
  PathVariable set(file.string());
  const storage::Storage s = on(t);
  constexpr int kEach = 25;
  // Reports failure through its result, because an expectation that fails in the forked child
  // would not reach the parent's test run.
  auto add_rows = [&](std::uint16_t first) {
    for (int i = 0; i < kEach; ++i) {
      auto r = store::update(s, BindingScope::of_patch(P), [&](MidiMap& m) {
        return m.set(knob(static_cast<std::uint16_t>(first + i), "c"));
      });
      if (!r) return false;
    }
    return true;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips destructors and the rest of the test. A normal return in the child would run
  // Scratch's destructor and delete the folder while the parent is still writing to it.
  if (child == 0) ::_exit(add_rows(1000) ? 0 : 1);
  // Not fatal on purpose: the child must still be waited for below before the scratch folder goes
  // away.
  EXPECT_TRUE(add_rows(2000));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const MidiMap m = store::load(s);
  // If one process could write between the other's read and write, that row would be lost and the
  // count would fall below 50.
  ASSERT_EQ(m.mapping.size(), 2u * kEach);
  for (int i = 0; i < kEach; ++i) {
    // Mapping rows are ordered by cc, so however the processes interleave, 1000 to 1024 fill the
    // first 25 places and 2000 to 2024 the rest.
    EXPECT_EQ(m.mapping[i].cc, 1000 + i);
    EXPECT_EQ(m.mapping[kEach + i].cc, 2000 + i);
  }
  testing::expect_tomllib_agrees(file);
}

TEST(Store, AFailedWriteLeavesTheFileAndTheCallersRows) {
  Scratch t;
  const fs::path file = t / "midi.toml";
  PathVariable set(file.string());
  ASSERT_TRUE(store::update(on(t), BindingScope::all(), [](MidiMap& m) { m.set(knob(1, "a")); }));
  const std::string old = slurp(file);
  const MidiMap mine = store::load(on(t));

  // With 0 creations allowed the first new file already fails, while reading the existing one
  // still works, so the error arises at the write.
  const storage::Storage failing(std::make_shared<testing::FailingCreates>(t.root(), 0));
  auto r = store::update(failing, BindingScope::all(), [](MidiMap& m) { m.set(knob(2, "b")); });
  ASSERT_FALSE(r);
  // The dot after the full path shows that the failed file was not midi.toml itself but one whose
  // name extends it.
  EXPECT_TRUE(r.error().starts_with("can't write " + file.string() + ".")) << r.error();
  EXPECT_NE(r.error().find("Read-only file system"), std::string::npos) << r.error();
  EXPECT_EQ(slurp(file), old);
  EXPECT_EQ(mine, store::load(on(t)));

  // A folder that cannot be made (a file stands where it belongs).
  testing::put(t / "blocked", "x");
  // Takes over from the earlier override, which is still alive, until the test ends.
  PathVariable blocked((t / "blocked/midi.toml").string());
  r = store::update(on(t), BindingScope::all(), [](MidiMap& m) { m.set(knob(2, "b")); });
  ASSERT_FALSE(r);
  // The message names the folder and not the mapping file, since the attempt stops before any file
  // is written.
  EXPECT_TRUE(r.error().starts_with("can't create " + (t / "blocked").string() + ": ")) << r.error();
  EXPECT_EQ(slurp(t / "blocked"), "x");
}

}  // namespace
}  // namespace vesk::midi::store_tests
