// Storage: platform folders, listing, stat, whole-file reads, never-replacing renames, the safe
// document writer, and the lock that excludes threads and processes alike.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "scratch.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/storage.hpp"

using namespace vesk;
using namespace vesk::storage;
namespace vt = vesk::testing;
using vesk::testing::put_file;
using vesk::testing::read_file;
using vesk::testing::Scratch;

namespace {
// Views the text's own memory as bytes without copying, so the result must not outlive the string
// behind it. The string literals passed below live for the whole program.
std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
}  // namespace

TEST(Storage, HomeFolderMovesEveryPlatformFolder) {
  {
    vt::EnvVar home("VESK_HOME", "/tmp/h");
    // The home folder comes from `VESK_HOME`, and the config and data folders are subfolders of
    // it, so one variable is enough to redirect them all.
    const Storage s = Storage::machine();
    EXPECT_EQ(s->platform_dir(PlatformDir::Home), fs::path("/tmp/h"));
    EXPECT_EQ(s->platform_dir(PlatformDir::Config), fs::path("/tmp/h/config"));
    EXPECT_EQ(s->platform_dir(PlatformDir::Data), fs::path("/tmp/h/data"));
    EXPECT_EQ(s->debug(), "Fs { home: Some(\"/tmp/h\") }");
  }
  {
    // An empty value still counts as set and does not fall back to `HOME`. Joining an empty path
    // with "config" gives the relative path "config", with no leading slash.
    vt::EnvVar home("VESK_HOME", "");
    const Storage s = Storage::machine();
    EXPECT_EQ(s->platform_dir(PlatformDir::Home), fs::path(""));
    EXPECT_EQ(s->platform_dir(PlatformDir::Config), fs::path("config"));
    EXPECT_EQ(s->platform_dir(PlatformDir::Data), fs::path("data"));
  }
}

TEST(Storage, WithoutHomeFolderConfigIsData) {
  // `nullopt` stands for a variable that is not set, unlike the empty string in the test above,
  // and this shows as `None` in the debug text.
  vt::EnvVar home("VESK_HOME", std::nullopt);
  vt::EnvVar user("HOME", "/home/someone");
  vt::EnvVar xdg("XDG_DATA_HOME", std::nullopt);
  const Storage s = Storage::machine();
  EXPECT_EQ(s->debug(), "Fs { home: None }");
  EXPECT_EQ(s->platform_dir(PlatformDir::Home), fs::path("/home/someone"));
  EXPECT_EQ(s->platform_dir(PlatformDir::Config), fs::path("/home/someone/.local/share"));
  EXPECT_EQ(s->platform_dir(PlatformDir::Data), s->platform_dir(PlatformDir::Config));
  // `s` is not made again after this change, yet the next checks expect the new folder. The data
  // folder is therefore looked up at each call, not stored when the storage is made.
  vt::EnvVar xdg2("XDG_DATA_HOME", "/data/x");
  EXPECT_EQ(s->platform_dir(PlatformDir::Config), fs::path("/data/x"));
  EXPECT_EQ(s->platform_dir(PlatformDir::Data), fs::path("/data/x"));
}

TEST(Storage, ListStatAndReads) {
  Scratch t;
  Storage s = vt::scratch_storage(t);
  put_file(t / "dir/file.txt", "hello");
  // The bytes 0xff and 0xfe can't occur in UTF-8, so this file can be read as bytes but not as
  // text.
  put_file(t / "dir/bad.txt", "\xff\xfe");
  fs::create_directory(t / "dir/sub");
  // A link to a folder tells the two queries apart: `list` describes the link itself, so both
  // flags are false, while `stat` follows it and reports a folder.
  fs::create_symlink(t / "dir/sub", t / "dir/link");

  auto listed = s->list(t / "dir");
  ASSERT_TRUE(listed);
  // Keyed by name because a directory gives its entries in no fixed order. Each pair holds
  // `is_dir`, then `is_file`.
  std::map<std::string, std::pair<bool, bool>> flags;
  for (const auto& l : *listed) {
    EXPECT_EQ(l.path, t / "dir" / l.name);
    flags[l.name] = {l.is_dir, l.is_file};
  }
  const std::map<std::string, std::pair<bool, bool>> want = {
      {"file.txt", {false, true}}, {"bad.txt", {false, true}}, {"sub", {true, false}}, {"link", {false, false}}};
  EXPECT_EQ(flags, want);

  auto link = s->stat(t / "dir/link");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->is_dir);
  auto file = s->stat(t / "dir/file.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->len, 5u);
  EXPECT_TRUE(file->modified.has_value());

  EXPECT_TRUE(s.is_file(t / "dir/file.txt"));
  EXPECT_FALSE(s.is_file(t / "dir/sub"));
  // A missing path gives a plain false here, where `read` and `list` below return an error for
  // one.
  EXPECT_FALSE(s.is_file(t / "dir/missing"));

  EXPECT_TRUE(s->read(t / "dir/bad.txt"));
  auto text = s->read_to_string(t / "dir/bad.txt");
  ASSERT_FALSE(text);
  // The text is compared whole, so the wording of the message is part of what callers get.
  EXPECT_EQ(text.error().message, "stream did not contain valid UTF-8");
  auto missing = s->read(t / "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  EXPECT_FALSE(s->list(t / "nothing"));
}

TEST(Storage, FileOperations) {
  Scratch t;
  Storage s = vt::scratch_storage(t);
  // Makes the missing parents `a` and `a/b` on the way, which the writes below need.
  ASSERT_TRUE(s->create_dir_all(t / "a/b/c"));
  ASSERT_TRUE(s->create_dir_all(t / "a/b/c"));  // an existing folder is fine
  ASSERT_TRUE(s.write(t / "a/x", "one"));
  ASSERT_TRUE(s.write(t / "a/x", "2"));  // truncates
  // Had the second write kept the old length, "2" over "one" would read back as "2ne".
  EXPECT_EQ(read_file(t / "a/x"), "2");
  auto copied = s->copy(t / "a/x", t / "a/y");
  ASSERT_TRUE(copied);
  // `copy` returns the number of bytes copied, here the single byte of "2".
  EXPECT_EQ(*copied, 1u);
  // `a/b` still holds `c`, so `remove_dir` refuses: it takes empty folders only and never deletes
  // contents. The next line removes the empty `c`.
  EXPECT_FALSE(s->remove_dir(t / "a/b"));  // not empty
  ASSERT_TRUE(s->remove_dir(t / "a/b/c"));
  ASSERT_TRUE(s->remove_file(t / "a/y"));
  EXPECT_FALSE(fs::exists(t / "a/y"));

  auto w = s->create(t / "a/w");
  ASSERT_TRUE(w);
  ASSERT_TRUE((*w)->write(bytes("abcdef")));
  // The position counts from the start of the file, so the next write overwrites the "b" of
  // "abcdef" and leaves the rest in place.
  ASSERT_TRUE((*w)->seek(1));
  ASSERT_TRUE((*w)->write(bytes("X")));
  // Releases the writer before the file is opened again, so the read below does not depend on
  // bytes the writer may still hold.
  w->reset();
  auto r = s->open(t / "a/w");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->byte_len(), 6u);
  char buf[8] = {};
  // Asks for 8 bytes of a 6-byte file: the short count is a success, and the string is built from
  // that count, not from a terminator.
  auto n = (*r)->read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "aXcdef");
}

TEST(Storage, RenameReplacesButRenameNewNever) {
  Scratch t;
  Storage s = vt::scratch_storage(t);
  put_file(t / "a", "A");
  put_file(t / "b", "B");
  put_file(t / "c", "C");
  // `b` exists, so the rename is refused with an error that callers can tell from other failures,
  // and both files keep their contents.
  auto refused = s->rename_new(t / "a", t / "b");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().already_exists());
  EXPECT_EQ(read_file(t / "a"), "A");
  EXPECT_EQ(read_file(t / "b"), "B");
  ASSERT_TRUE(s->rename_new(t / "a", t / "d"));
  EXPECT_EQ(read_file(t / "d"), "A");
  // The plain rename does replace its target: "B" is gone and `b` now holds "C".
  ASSERT_TRUE(s->rename(t / "c", t / "b"));
  EXPECT_EQ(read_file(t / "b"), "C");
}

namespace {

// The file system, with every rename failing.
using vesk::testing::NoRename;

// Counts the direct entries of a folder, so a temporary file left beside a document shows up as a
// second one.
size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(Storage, DocumentWriterKeepsTheOldFileOnFailure) {
  Scratch t;
  Storage s = vt::scratch_storage(t);
  fs::create_directory(t / "docs");
  ASSERT_TRUE(s.write_document(t / "docs/a.veskpatch", "first"));
  ASSERT_TRUE(s.write_document(t / "docs/a.veskpatch", "second"));
  EXPECT_EQ(read_file(t / "docs/a.veskpatch"), "second");
  EXPECT_EQ(entries(t / "docs"), 1u);

  // Works on the same scratch folder, but its writer can't complete the final rename. The old text
  // survives only because new text is never written straight to the document's own path.
  const Storage broken(std::make_shared<NoRename>(t.root()));
  auto failed = broken.write_document(t / "docs/a.veskpatch", "third");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "can't write " + (t / "docs/a.veskpatch").string() + ": Permission denied (os error 13)");
  EXPECT_EQ(read_file(t / "docs/a.veskpatch"), "second");
  // The failed attempt must also clean up after itself: one entry means no temporary file stays
  // behind.
  EXPECT_EQ(entries(t / "docs"), 1u);

  // The writer does not make missing folders. The error names the document the caller asked for,
  // not a temporary file.
  auto nowhere = s.write_document(t / "missing/a.veskpatch", "x");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "can't write " + (t / "missing/a.veskpatch").string() +
                                 ": No such file or directory (os error 2)");
}

TEST(Storage, Sidecar) {
  // The suffix is added after the whole file name and does not replace the extension, so
  // `prefs.toml` and a `prefs.json` would get different lock files.
  EXPECT_EQ(sidecar("/x/prefs.toml", "lock"), fs::path("/x/prefs.toml.lock"));
  EXPECT_EQ(sidecar("/x/midi.toml", "4242.tmp"), fs::path("/x/midi.toml.4242.tmp"));
  EXPECT_EQ(sidecar("", "lock"), fs::path(".lock"));
}

namespace {

// True when `fd` becomes readable within `ms` milliseconds.
bool readable_within(int fd, int ms) {
  // `poll` returns the number of ready descriptors, 0 on a timeout and -1 on an error, so both of
  // the latter count as not readable.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

}  // namespace

TEST(Storage, LockNeedsItsFolder) {
  Scratch t;
  // The lock file itself may be new, but its folder must exist already.
  EXPECT_FALSE(vt::scratch_storage(t)->lock(t / "no/such/folder.lock"));
}

TEST(Storage, SecondLockInOneProcessWaits) {
  Scratch t;
  Storage s = vt::scratch_storage(t);
  const fs::path path = t / "f.lock";
  // Kept in an `optional` so that `reset` can release the lock in the middle of the test.
  std::optional<Held> first(s->lock(path).value());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The byte is written only after `lock` returns, so a silent pipe means the thread is still
  // waiting for the lock.
  std::thread second([&] {
    auto held = s->lock(path);
    EXPECT_TRUE(held);
    const char c = 1;
    EXPECT_EQ(::write(ready[1], &c, 1), 1);
  });
  EXPECT_FALSE(readable_within(ready[0], 100));  // still waiting
  first.reset();
  // The long limit costs no time when all is well, since `poll` returns as soon as the byte
  // arrives. It only keeps a slow machine from failing the test.
  EXPECT_TRUE(readable_within(ready[0], 10000));
  // The thread must end before the pipe is closed, and destroying a thread that was not joined
  // would end the whole program.
  second.join();
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(Storage, SecondLockInAnotherProcessWaits) {
  Scratch t;
  Storage s = vt::scratch_storage(t);
  const fs::path path = t / "f.lock";
  // Fork before locking: a child would otherwise share the parent's open lock file.
  int go[2], ready[2];
  // `go` carries the parent's signal to the child and `ready` carries the child's answer back.
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c = 0;
    // Waits until the parent holds the lock; otherwise the child could take it first and the test
    // would prove nothing. The child leaves through `_exit`, which skips the destructors and exit
    // handlers it inherited from the parent.
    if (::read(go[0], &c, 1) != 1) ::_exit(1);
    auto held = s->lock(path);
    // Sends the outcome as a value, so a lock that failed (0) can be told from one that was
    // granted late (1).
    c = held ? 1 : 0;
    (void)!::write(ready[1], &c, 1);
    ::_exit(0);
  }
  std::optional<Held> first(s->lock(path).value());
  const char c1 = 1;
  // Sent only once the lock is held, which fixes the order of the two processes.
  ASSERT_EQ(::write(go[1], &c1, 1), 1);
  EXPECT_FALSE(readable_within(ready[0], 100));  // the child is still waiting
  first.reset();
  ASSERT_TRUE(readable_within(ready[0], 10000));
  char c = 0;
  EXPECT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

TEST(LibraryKind, FoldersExtensionsAndWrittenForm) {
  EXPECT_EQ(shelf_folder_name(LibraryKind::bindings), "bindings");
  EXPECT_EQ(extensions(LibraryKind::presets)[0], "veskpatch");
  EXPECT_EQ(extensions(LibraryKind::bindings)[0], "veskmap");
  // The extension list is in lower case only, and "WAV" is not in it. The listing test in the user
  // library depends on this.
  const auto samples = extensions(LibraryKind::samples);
  EXPECT_NE(std::find(samples.begin(), samples.end(), "wav"), samples.end());
  EXPECT_EQ(std::find(samples.begin(), samples.end(), "WAV"), samples.end());
  int documents = 0;
  // `is_document` adds 1 for each kind that is a document. The total guards against a new kind
  // being counted as one by accident.
  for (auto k : kLibraryKinds) documents += is_document(k);
  EXPECT_EQ(documents, 2);
  EXPECT_TRUE(is_document(LibraryKind::presets));

  namespace serial = dorvek::serial;
  EXPECT_EQ(serial::to_json_text(LibraryKind::sequences), "\"sequences\"");
  EXPECT_EQ(*serial::from_json_text<LibraryKind>("\"presets\""), LibraryKind::presets);
  // Reading is case-sensitive: "Presets" is refused although "presets" is accepted, and the error
  // lists the accepted spellings.
  auto refused = serial::from_json_text<LibraryKind>("\"Presets\"");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "unknown variant `Presets`, expected one of `patches`, `presets`, `gestures`, `sequences`, "
            "`bindings`, `samples`");
}
