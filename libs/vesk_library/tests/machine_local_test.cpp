// Machine-local files: the locked read-modify-write, its file names, byte-exact content, writes
// skipped when nothing changed, broken files kept, and failures that leave the old file.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch.hpp"
#include "vesk_library/machine_local.hpp"

using namespace vesk;
using namespace vesk::storage;
namespace ml = vesk::machine_local;
namespace vt = vesk::testing;
using vt::put_file;
using vt::read_file;
using vt::Scratch;

namespace {

// A small record standing for any machine-local file's.
struct Counts {
  uint32_t a = 0;
  uint32_t b = 0;
  // An empty optional leaves its key out of the file, while a and b are written even when 0.
  std::optional<std::string> device;
  bool operator==(const Counts&) const = default;
};

constexpr std::string_view kHeader = "# Test counts.\n#\n# Written by the tests.\n\n";

}  // namespace

template <>
struct dorvek::serial::Serial<Counts> {
  static constexpr auto kDesc = record<Counts>("Counts", "", defaulted("a", &Counts::a), defaulted("b", &Counts::b),
                                               defaulted("device", &Counts::device));
  static Counts read(In in) {
    Counts c;
    // c starts from the member defaults and is filled in place, so a key the file does not have
    // keeps its default.
    read_record_into(in, kDesc, c);
    return c;
  }
  static void write(Writer& w, const Counts& c) { write_record_present(w, kDesc, c); }
};

namespace {

// The file system with the process id 4242 and, on request, failing writes or renames.
struct Pid4242 : Fs {
  using Fs::Fs;
  bool fail_write = false;
  bool fail_rename = false;
  // A fixed id makes the temporary's name predictable: midi.toml is written through
  // midi.toml.4242.tmp.
  uint32_t process_id() const override { return 4242; }
  IoStatus write(const fs::path& p, std::string_view bytes) const override {
    if (fail_write) return dorvek::unexpected(IoError::from_errno(ENOSPC));
    return Fs::write(p, bytes);
  }
  // Fails along with write, so fail_write holds whichever of the two calls the temporary is
  // written through.
  IoOr<std::unique_ptr<WriteSeek>> create(const fs::path& p) const override {
    if (fail_write) return dorvek::unexpected(IoError::from_errno(ENOSPC));
    return Fs::create(p);
  }
  IoStatus rename(const fs::path& from, const fs::path& to) const override {
    if (fail_rename) return dorvek::unexpected(IoError::from_errno(EACCES));
    return Fs::rename(from, to);
  }
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(MachineLocal, ConfigFileLiesInTheConfigFolder) {
  Scratch t;
  EXPECT_EQ(ml::config_file(vt::scratch_storage(t), "midi.toml"), t / "config/dorvek-vesk/midi.toml");
  EXPECT_FALSE(fs::exists(t / "config"));
}

TEST(MachineLocal, FirstChangeMakesFolderLockAndFile) {
  Scratch t;
  const Storage s = vt::scratch_storage(t);
  const fs::path file = t / "config/dorvek-vesk/midi.toml";
  // What the callback returns comes back as the second half of the pair, beside the record as
  // changed. A callback without a result is accepted too, as the later tests use it.
  auto done = ml::update<Counts>(s, file, kHeader, [](Counts& c) {
    c.a = 3;
    c.device = "Keys";
    return 7;
  });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->first.a, 3u);
  EXPECT_EQ(done->second, 7);
  EXPECT_EQ(read_file(file), std::string(kHeader) + "a = 3\nb = 0\ndevice = \"Keys\"\n");
  EXPECT_EQ(names_in(file.parent_path()), (std::vector<std::string>{"midi.toml", "midi.toml.lock"}));
  EXPECT_EQ(ml::read<Counts>(s, file), done->first);
}

TEST(MachineLocal, UnchangedRecordWritesNothing) {
  Scratch t;
  const Storage s = vt::scratch_storage(t);
  const fs::path file = t / "m.toml";
  ASSERT_TRUE((ml::update<Counts>(s, file, kHeader, [](Counts&) {})));
  EXPECT_FALSE(fs::exists(file));  // the defaults stay unwritten

  ASSERT_TRUE((ml::update<Counts>(s, file, kHeader, [](Counts& c) { c.b = 1; })));
  const auto before = fs::last_write_time(file);
  // Setting the time back an hour makes a rewrite visible even where timestamps are coarse. The
  // time is read back on the next line because the file system may round what was set.
  fs::last_write_time(file, before - std::chrono::hours(1));
  const auto aged = fs::last_write_time(file);
  ASSERT_TRUE((ml::update<Counts>(s, file, kHeader, [](Counts& c) { c.b = 1; })));
  EXPECT_EQ(fs::last_write_time(file), aged);
  EXPECT_EQ(names_in(t.root()), (std::vector<std::string>{"m.toml", "m.toml.lock"}));
}

TEST(MachineLocal, BrokenFileReadsAsDefaultsAndIsNeverReplaced) {
  Scratch t;
  const Storage s = vt::scratch_storage(t);
  const fs::path file = t / "m.toml";
  const std::string broken = "a = 5\nb = \"five\"\n";  // one bad value
  put_file(file, broken);
  // a = 5 is valid by itself, but one bad value discards the whole record: the result is all
  // defaults, not a mix.
  EXPECT_EQ(ml::read<Counts>(s, file), Counts{});
  // Here update must not do as read does. Starting from the defaults and writing the result would
  // destroy what the user had in the file.
  auto refused = ml::update<Counts>(s, file, kHeader, [](Counts& c) { c.a = 1; });
  ASSERT_FALSE(refused);
  // Column 5 is where the value starts: b, space, equals sign and space take columns 1 to 4 of the
  // second line.
  EXPECT_EQ(refused.error(), "can't change " + file.string() +
                                 ": it does not parse (invalid type: string \"five\", expected u32 at line 2 column 5) "
                                 "\u2014 fix or remove it");
  EXPECT_EQ(read_file(file), broken);

  put_file(file, "a = [\n");
  refused = ml::update<Counts>(s, file, kHeader, [](Counts& c) { c.a = 1; });
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("it does not parse ("), std::string::npos);
  EXPECT_NE(refused.error().find(" at line "), std::string::npos) << refused.error();
}

TEST(MachineLocal, FailedWritesLeaveTheOldFile) {
  Scratch t;
  auto fs4242 = std::make_shared<Pid4242>(t.root());
  const Storage s(fs4242);
  const fs::path file = t / "midi.toml";
  ASSERT_TRUE((ml::update<Counts>(s, file, kHeader, [](Counts& c) { c.a = 1; })));
  const std::string old = read_file(file);

  // The temporary is complete when its rename is refused, so it has to be removed again; the
  // listing below shows just the file and its lock.
  fs4242->fail_rename = true;
  auto r = ml::update<Counts>(s, file, kHeader, [](Counts& c) { c.a = 2; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "can't replace " + file.string() + ": Permission denied (os error 13)");
  EXPECT_EQ(read_file(file), old);
  EXPECT_EQ(names_in(t.root()), (std::vector<std::string>{"midi.toml", "midi.toml.lock"}));

  fs4242->fail_rename = false;
  fs4242->fail_write = true;
  r = ml::update<Counts>(s, file, kHeader, [](Counts& c) { c.a = 2; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "can't write " + (t / "midi.toml.4242.tmp").string() +
                           ": No space left on device (os error 28)");
  EXPECT_EQ(read_file(file), old);
}

TEST(MachineLocal, LockAndWriteErrors) {
  Scratch t;
  const Storage s = vt::scratch_storage(t);
  put_file(t / "plain", "x");
  // "plain" is a file, so the folder that would hold both the lock and the record cannot be made,
  // and that is the error reported.
  auto r = ml::update<Counts>(s, t / "plain/sub/m.toml", kHeader, [](Counts& c) { c.a = 1; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("can't create " + (t / "plain/sub").string() + ": ", 0), 0u) << r.error();

  ASSERT_TRUE(ml::write<Counts>(s, t / "whole.toml", kHeader, Counts{1, 2, std::nullopt}));
  EXPECT_EQ(read_file(t / "whole.toml"), std::string(kHeader) + "a = 1\nb = 2\n");
}

// The file system noting whether each temporary was synced before it was renamed.
struct SyncWatch : Fs {
  using Fs::Fs;
  mutable std::vector<std::pair<fs::path, bool>> renamed;  // temporary, synced first
  // Shared by the watcher and the open file, so the flag can still be read at the rename, when the
  // file object may be gone. Mutable because create, write and rename are const.
  mutable std::shared_ptr<bool> synced;
  struct Watched final : WriteSeek {
    std::unique_ptr<WriteSeek> file;
    std::shared_ptr<bool> synced;
    // Each write clears the flag, so just a sync after the last write counts. The comma expression
    // sets the flag first and returns the status of the write.
    IoStatus write(std::span<const uint8_t> b) override { return *synced = false, file->write(b); }
    IoStatus flush() override { return file->flush(); }
    IoStatus seek(uint64_t at) override { return file->seek(at); }
    IoStatus sync() override { return *synced = true, file->sync(); }
  };
  IoOr<std::unique_ptr<WriteSeek>> create(const fs::path& p) const override {
    auto file = Fs::create(p);
    if (!file) return file;
    auto w = std::make_unique<Watched>();
    w->file = std::move(*file);
    // A fresh flag for each file, so a sync of an earlier temporary cannot stand in for this one.
    w->synced = synced = std::make_shared<bool>(false);
    return std::unique_ptr<WriteSeek>(std::move(w));
  }
  IoStatus write(const fs::path& p, std::string_view bytes) const override {
    synced = std::make_shared<bool>(false);  // a plain write is never synced
    return Fs::write(p, bytes);
  }
  IoStatus rename(const fs::path& from, const fs::path& to) const override {
    renamed.emplace_back(from, synced && *synced);
    return Fs::rename(from, to);
  }
};

TEST(MachineLocal, TheTemporaryIsSyncedBeforeItsRenameAndCrashedOnesGo) {
  Scratch t;
  auto watch = std::make_shared<SyncWatch>(t.root());
  const Storage s(watch);
  const fs::path file = t / "prefs.toml";
  const std::string dead = std::to_string(vt::dead_pid());
  put_file(t / ("prefs.toml." + dead + ".tmp"), "a = 9\n");  // a writer killed mid-write
  put_file(t / ("config.toml." + dead + ".tmp"), "x");        // another file's: not this change's
  put_file(t / "prefs.toml.1.tmp", "x");                      // a live process's
  // The process id in a temporary's name tells whether its writer is still running. The dead
  // writer's prefs.toml temporary goes; the one of process 1 stays, and so does config.toml's.
  ASSERT_TRUE((ml::update<Counts>(s, file, kHeader, [](Counts& c) { c.a = 1; })));
  ASSERT_TRUE(ml::write<Counts>(s, file, kHeader, Counts{2, 2, std::nullopt}));
  ASSERT_EQ(watch->renamed.size(), 2u);
  for (const auto& [from, synced] : watch->renamed) EXPECT_TRUE(synced) << from;
  EXPECT_EQ(names_in(t.root()), (std::vector<std::string>{"config.toml." + dead + ".tmp", "prefs.toml",
                                                          "prefs.toml.1.tmp", "prefs.toml.lock"}));
}

// Without a lock around read, change and write, updates get lost: both read a = 5, b = 5, the
// child writes a = 6, b = 5, then the parent writes a = 5, b = 6 and the child's step is gone.
// With 40 rounds each, both counts must end at exactly 40.
TEST(MachineLocal, TwoProcessesChangingDifferentKeysKeepBoth) {
  Scratch t;
  const Storage s = vt::scratch_storage(t);
  const fs::path file = t / "shared.toml";
  constexpr uint32_t kRounds = 40;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit on both paths, so it does not return into the test runner or
    // run the destructors of this scope while the parent is still using the folder.
    for (uint32_t i = 0; i < kRounds; ++i)
      if (!ml::update<Counts>(s, file, kHeader, [](Counts& c) { ++c.a; })) ::_exit(1);
    ::_exit(0);
  }
  for (uint32_t i = 0; i < kRounds; ++i)
    ASSERT_TRUE((ml::update<Counts>(s, file, kHeader, [](Counts& c) { ++c.b; })));
  int status = 0;
  // The child has to be finished before the final read, and a failed update in it shows as exit
  // status 1.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Counts end = ml::read<Counts>(s, file);
  EXPECT_EQ(end.a, kRounds);
  EXPECT_EQ(end.b, kRounds);
}
