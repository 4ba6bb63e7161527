// Importing patch files onto the patches and presets shelves, with their audio.

#include <gtest/gtest.h>

#include "bundle_fixture.hpp"
#include "scratch.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/import.hpp"

namespace vesk::patch_import {
namespace {

using testing::fs_storage;
using testing::kWav16;
using testing::read_file;
using testing::sample_named;
using testing::sample_of;
using testing::sha_of;
using testing::with_samplers;
using testing::write_audio;
using testing::write_text;

// The check lets a patch through by returning nullopt; a returned string is the reason for
// refusing it.
std::optional<std::string> accept(const DecodedPatch&) { return std::nullopt; }

// A library in a scratch folder, patch files to import from beside it, and a sample store.
struct Importing {
  // Must stay first: the library's root is built from it.
  testing::Scratch dir;
  userlib::UserLibrary library{dir / "library", fs_storage()};
  samples::SampleStore store{fs_storage(), 48000};

  // Writes a patch file named `name` into the folder `from` (under the scratch folder).
  fs::path patch(const fs::path& from, const std::string& name, const Document& doc, std::string title = {}) {
    // The title goes into the file's bytes, so two patches with equal documents can still differ,
    // which the name-clash tests rely on.
    PatchMeta meta;
    meta.name = std::move(title);
    const fs::path p = dir / from / name;
    write_text(p, encode_patch_file(doc, History(), meta));
    return p;
  }
  Res<ImportedPatch> run(const fs::path& path, ImportInto into = {}) {
    return import_patch(library, store, path, into, accept);
  }
  // Counts through subfolders too. With the error code, a shelf that doesn't exist yet gives the
  // end iterator and so 0 instead of an exception.
  size_t files_on(LibraryKind kind) const {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(library.dir(kind), ec); it != fs::recursive_directory_iterator();
         ++it)
      n += it->is_regular_file();
    return n;
  }
};

TEST(ImportPatch, RefusalsInOrderLeaveTheLibraryAsItWas) {
  Importing t;
  const fs::path kick = t.patch("in", "kick.veskpatch", with_samplers({}));
  write_text(t.dir / "in/broken.veskpatch", "{\"nodes\": ");
  // A backslash is an ordinary character in a POSIX file name, so this file can be read and
  // decoded; only the shelf's naming rule turns it down.
  write_text(t.dir / "in/a\\b.veskpatch", read_file(kick));
  const auto refuse_newer = [](const DecodedPatch&) -> std::optional<std::string> { return "it needs a newer build"; };

  struct Case {
    fs::path path;
    ImportInto into;
    OpenCheck check;
    std::string error;  // the whole text, or its start when it ends with "…"
  };
  const std::string in = (t.dir / "in").string();
  // The files under /x don't exist, yet their errors are about the extension, so that check comes
  // before reading. The upper-case one shows the extension is matched by case. The last two cases
  // use valid patches, so they reach the naming rules.
  const Case cases[] = {
      {kick, {LibraryKind::gestures, ""}, accept, "the gestures shelf does not hold patches"},
      {"/x/kick.json", {}, accept, "/x/kick.json is not a .veskpatch file"},
      {"/x/kick.VESKPATCH", {LibraryKind::presets, ""}, accept, "/x/kick.VESKPATCH is not a .veskpatch file"},
      {t.dir / "in/missing.veskpatch", {}, accept, "can't read " + in + "/missing.veskpatch: …"},
      {t.dir / "in/broken.veskpatch", {}, accept, in + "/broken.veskpatch is not a valid patch: …"},
      {kick, {}, refuse_newer, in + "/kick.veskpatch can't be opened here: it needs a newer build"},
      {t.dir / "in/a\\b.veskpatch", {}, accept, name::shelf_name_error("a\\b", "patch", "my-pluck")},
      {kick, {LibraryKind::patches, "../up"}, accept, name::shelf_name_error("../up", "folder", "basses")},
  };
  for (const Case& c : cases) {
    auto refused = import_patch(t.library, t.store, c.path, c.into, c.check);
    ASSERT_FALSE(refused) << c.error;
    // "…" takes three bytes in UTF-8, so cutting three leaves the fixed start of the message; what
    // follows it comes from the system or the decoder.
    if (c.error.ends_with("…"))
      EXPECT_TRUE(refused.error().starts_with(c.error.substr(0, c.error.size() - 3))) << refused.error();
    else
      EXPECT_EQ(refused.error(), c.error);
  }
  // The table compares with the same function the import uses, so the wording is pinned here once
  // as plain text.
  EXPECT_EQ(name::shelf_name_error("a\\b", "patch", "my-pluck"),
            "\"a\\\\b\" is not a usable patch name \u2014 use a name relative to the shelf, e.g. \"my-pluck\" or "
            "\"folder/my-pluck\": no leading \"/\", no \"..\", no empty folder.");
  // No refusal may create even the library's root folder.
  EXPECT_FALSE(fs::exists(t.library.root));
}

TEST(ImportPatch, FreeNamesTheSameFileAndFolders) {
  Importing t;
  const fs::path kick = t.patch("in", "kick.veskpatch", with_samplers({}), "Kick");

  auto first = t.run(kick);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->summary(), "imported kick into your library");
  EXPECT_EQ(first->path, t.library.dir(LibraryKind::patches) / "kick.veskpatch");
  EXPECT_EQ(read_file(first->path), read_file(kick));  // byte for byte

  // The same bytes under the same name count as already imported: success, but no second file.
  auto again = t.run(kick);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->already);
  EXPECT_EQ(again->summary(), "kick is already in your library");
  EXPECT_EQ(t.files_on(LibraryKind::patches), 1u);

  // The same file name with another title, so the bytes differ and the next free name, kick-2, is
  // used.
  const fs::path other = t.patch("other", "kick.veskpatch", with_samplers({}), "Another kick");
  auto second = t.run(other);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->name, "kick-2");
  EXPECT_EQ(second->asked_name, "kick");
  EXPECT_EQ(second->summary(), "imported kick into your library as kick-2 \u2014 the name was taken");
  EXPECT_EQ(read_file(t.library.dir(LibraryKind::patches) / "kick-2.veskpatch"), read_file(other));
  EXPECT_EQ(read_file(first->path), read_file(kick));  // untouched

  // kick is taken on the patches shelf, but this goes to presets under drums, so it keeps its
  // name. The reported name includes the folder.
  auto in_folder = t.run(kick, {LibraryKind::presets, "drums"});
  ASSERT_TRUE(in_folder) << in_folder.error();
  EXPECT_EQ(in_folder->name, "drums/kick");
  EXPECT_EQ(in_folder->kind, LibraryKind::presets);
  EXPECT_EQ(in_folder->summary(), "imported drums/kick into your library");
  EXPECT_TRUE(fs::is_regular_file(t.library.dir(LibraryKind::presets) / "drums/kick.veskpatch"));
}

TEST(ImportPatch, ANameTakenEveryTimeIsRefused) {
  Importing t;
  const fs::path shelf = t.library.dir(LibraryKind::patches);
  write_text(shelf / "kick.veskpatch", "another");
  // With the plain name this fills 999 names, kick and kick-2 to kick-999. The text "another"
  // matches no real patch, so none of them passes for the same file.
  for (int n = 2; n <= 999; ++n) write_text(shelf / ("kick-" + std::to_string(n) + ".veskpatch"), "another");
  const fs::path kick = t.patch("in", "kick.veskpatch", with_samplers({}));
  EXPECT_EQ(t.run(kick).error(), "\"kick\" is taken 999 times over \u2014 something is wrong");
  EXPECT_EQ(t.files_on(LibraryKind::patches), 999u);
}

TEST(ImportPatch, AudioOnTheShelfKeepsTheFileAsItWas) {
  Importing t;
  ASSERT_TRUE(write_audio(t.library.dir(LibraryKind::samples) / "drums/kick.wav", kWav16, 48000, 1, 480));
  const fs::path song = t.patch("in", "song.veskpatch", with_samplers({sample_named("drums/kick")}));
  auto imported = t.run(song);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->summary(), "imported song into your library");
  // The reference already resolves on the shelf, so nothing is repointed and the file goes over
  // byte for byte instead of being encoded again.
  EXPECT_EQ(read_file(imported->path), read_file(song));
}

TEST(ImportPatch, AudioBesideThePatchGoesOntoTheShelf) {
  Importing t;
  const fs::path shelf = t.library.dir(LibraryKind::samples);
  // 999 frames against the 480 beside the patch, so the two snares have different hashes.
  ASSERT_TRUE(write_audio(shelf / "snare.wav", kWav16, 48000, 1, 999));  // a different snare
  ASSERT_TRUE(write_audio(t.dir / "in/samples/snare.wav", kWav16, 48000, 1, 480));
  ASSERT_TRUE(write_audio(t.dir / "in/samples/hat.wav", kWav16, 48000, 2, 100));
  // One sampler for each outcome: a name clash, a plain install and a missing file. The missing
  // one doesn't fail the import, it is only reported.
  const fs::path song = t.patch(
      "in", "song.veskpatch", with_samplers({sample_named("snare"), sample_named("hat"), sample_named("ghost")}));
  const std::string moved = "snare-" + sha_of(t.dir / "in/samples/snare.wav").substr(0, 8);

  auto imported = t.run(song);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->summary(),
            "imported song into your library; installed hat; you already had a different snare, which is untouched "
            "\u2014 this one went on as " + moved + "; could not install: ghost (it is not on the shelf)");
  EXPECT_EQ(sha_of(shelf / (moved + ".wav")), sha_of(t.dir / "in/samples/snare.wav"));
  EXPECT_EQ(sha_of(shelf / "hat.wav"), sha_of(t.dir / "in/samples/hat.wav"));

  // Read back from the shelf, because this import had to write a changed patch: its first sampler
  // must follow the renamed snare.
  const Document written = decode_patch_meta(read_file(imported->path))->document;
  // Compares the whole reference, so apart from the name it must be as empty as a fresh one.
  EXPECT_EQ(sample_of(written, 1), sample_named(moved));
  EXPECT_EQ(sample_of(written, 2), sample_named("hat"));
  EXPECT_EQ(sample_of(written, 3), sample_named("ghost"));
  // The source is left as it was.
  EXPECT_EQ(sample_of(decode_patch_meta(read_file(song))->document, 1), sample_named("snare"));
}

TEST(ImportPatch, TheCheckSeesTheDecodedPatch) {
  Importing t;
  const fs::path song = t.patch("in", "song.veskpatch", with_samplers({sample_named("kick")}), "Song");
  std::string seen;
  auto imported = import_patch(t.library, t.store, song, {}, [&](const DecodedPatch& p) -> std::optional<std::string> {
    // Two nodes for one sampler, because a document from Document::create already has one.
    seen = p.meta.name + " " + std::to_string(p.document.nodes.size());
    return std::nullopt;
  });
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(seen, "Song 2");
}

TEST(CreateDocument, NeverReplacesAFileThatIsThere) {
  testing::Scratch dir;
  const auto st = fs_storage();
  write_text(dir / "kick.veskpatch", "first");
  auto refused = st.create_document(dir / "kick.veskpatch", "second");
  ASSERT_FALSE(refused);
  // The error has its own test for this case, so a caller can tell a taken name from other
  // failures and try another.
  EXPECT_TRUE(refused.error().already_exists());
  EXPECT_EQ(read_file(dir / "kick.veskpatch"), "first");
  // A free name in the same folder still works, and the count below must find just the two
  // documents.
  ASSERT_TRUE(st.create_document(dir / "snare.veskpatch", "new"));
  EXPECT_EQ(read_file(dir / "snare.veskpatch"), "new");
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.root())) ++files;
  EXPECT_EQ(files, 2u);  // no temporary left
}

}  // namespace
}  // namespace vesk::patch_import
