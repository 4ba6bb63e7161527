/*
 * Writes patch files into a temporary folder and reads them back, through the real disk or through
 * a wrapper whose rename can be made to fail. A write goes to a temporary beside the target and is
 * renamed over it, so the tests check that the target is either the new file whole or the old one
 * untouched, with no temporary left. The error tests pin the text callers get, which names the
 * path and the cause.
 */
#include "vesk_library/patch_file.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace {

using namespace vesk;

// The disk, with a rename or a sync that fails.
class FailingFiles final : public Files {
 public:
  // Off at first, so a test can write a good file through the same object before it turns the
  // failure on.
  bool fail_rename = false;
  DiskFiles disk;
  dorvek::Result<std::string, IoError> read(const std::filesystem::path& p) override { return disk.read(p); }
  IoResult write(const std::filesystem::path& p, std::string_view b) override { return disk.write(p, b); }
  IoResult create_dir_all(const std::filesystem::path& p) override { return disk.create_dir_all(p); }
  IoResult remove_file(const std::filesystem::path& p) override { return disk.remove_file(p); }
  IoResult rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // EXDEV is what a rename across file systems reports. Nothing reaches the disk here, so the
    // temporary is still there for the writer to remove.
    if (fail_rename) return dorvek::unexpected(IoError::from_errno(EXDEV));
    return disk.rename(from, to);
  }
  dorvek::Result<std::unique_ptr<WriteSeek>, IoError> create(const std::filesystem::path& p) override {
    return disk.create(p);
  }
};

// Each call builds a new document with one node under the root. The tests compare results of
// separate calls, so two calls must give equal documents that encode to the same bytes.
Document with_block() {
  Document d = Document::create();
  const NodeId id = d.alloc_node_id();
  NodeRecord r;
  r.kind = "sine_osc";
  r.owner = kRootId;
  d.insert_node(id, r);
  return d;
}

TEST(PatchFileOnDisk, WritesThroughATemporaryAndReadsBack) {
  TempDir dir;
  DiskFiles files;
  const auto path = dir.path / "a.veskpatch";
  PatchMeta meta;
  meta.name = "A";
  ASSERT_TRUE(write_patch_file(files, path, with_block(), History(), meta));
  EXPECT_FALSE(std::filesystem::exists(temporary_beside(path)));
  EXPECT_EQ(slurp(path), encode_patch_file(with_block(), History(), meta));
  auto back = read_patch_file(files, path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->document, with_block());
  EXPECT_EQ(back->meta.name, "A");
}

TEST(PatchFileOnDisk, AFailedWriteKeepsTheOldFileWholeAndRemovesTheTemporary) {
  TempDir dir;
  FailingFiles files;
  const auto path = dir.path / "keep.veskpatch";
  ASSERT_TRUE(write_patch_file(files, path, Document::create(), History(), PatchMeta{}));
  const std::string before = slurp(path);
  // From here the new contents can still be written to the temporary, and only the last step,
  // putting it in place, fails.
  files.fail_rename = true;
  auto failed = write_patch_file(files, path, with_block(), History(), PatchMeta{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "can't write " + path.string() + ": " + IoError::from_errno(EXDEV).message);
  EXPECT_EQ(slurp(path), before);
  EXPECT_FALSE(std::filesystem::exists(temporary_beside(path)));

  // The parent folder doesn't exist and the writer doesn't create it. The error names the target
  // asked for, not the temporary.
  auto no_folder = write_patch_file(files, dir.path / "missing" / "x.veskpatch", with_block(), History(), PatchMeta{});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "can't write " + (dir.path / "missing" / "x.veskpatch").string() +
                                   ": No such file or directory (os error 2)");
}

TEST(PatchFileOnDisk, APatchThatDoesNotDecodeNamesTheFileAndTheReadersError) {
  TempDir dir;
  DiskFiles files;
  const auto path = dir.path / "broken.veskpatch";
  std::string text = encode_patch_file(with_block(), History(), PatchMeta{});
  const size_t kind = text.find("\"kind\"");
  ASSERT_NE(kind, std::string::npos);
  // Both keys are six characters with their quotes, so nothing after them moves and the syntax
  // stays valid: the error has to come from the absent field.
  text.replace(kind, 6, "\"kynd\"");
  ASSERT_TRUE(files.write(path, text));
  auto read = read_patch_file(files, path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), path.string() + ": not a patch: missing field `kind` at line 15 column 7");
  EXPECT_EQ(slurp(path), text);  // nothing on disk changes

  // A failed ASSERT returns from the lambda only, so the missing-file check after it still runs.
  auto syntax = [&] {
    ASSERT_TRUE(files.write(path, "{\n  \"name\": \"x\",\n  oops\n}"));
    auto r = read_patch_file(files, path);
    ASSERT_FALSE(r);
    // `rfind` with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(r.error().rfind(path.string() + ": not a patch: ", 0), 0u);
    EXPECT_NE(r.error().find(" at line 3 column "), std::string::npos) << r.error();
  };
  syntax();
  auto missing = read_patch_file(files, dir.path / "none.veskpatch");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "can't read " + (dir.path / "none.veskpatch").string() + ": No such file or directory (os error 2)");
}

}  // namespace
