// Patches travelling with their audio: export beside a "samples" folder, bundles, and installs
// onto the samples shelf.

#include <gtest/gtest.h>

#include "bundle_fixture.hpp"
#include "dorvek_serial/text.hpp"
#include "scratch.hpp"
#include "vesk_library/samples/bundle.hpp"

namespace vesk::samples::bundle {
namespace {

using testing::fs_storage;
using testing::kWav16;
using testing::read_file;
using testing::sample_named;
using testing::sample_of;
using testing::sha_of;
using testing::with_samplers;
using testing::write_audio;

// Dereferences the decoded result unchecked, so it suits only files expected to be valid patches.
DecodedPatch read_back(const fs::path& path) { return *decode_patch_meta(read_file(path)); }

// A song folder whose "samples" hold kick and snare; the store has loaded `doc` from it.
struct Song {
  // Declared first because `folder` is built from it, and members are initialised in order of
  // declaration.
  testing::Scratch dir;
  fs::path folder = dir / "song";
  SampleStore store{fs_storage(), 48000};
  Song() {
    // EXPECT, since gtest's ASSERT macros return from the function and can't be used in a
    // constructor. The frame counts, 480 and 960, and the channels, 1 and 2, let tests tell the
    // two files apart.
    EXPECT_TRUE(write_audio(folder / "samples/kick.wav", kWav16, 48000, 1, 480));
    EXPECT_TRUE(write_audio(folder / "samples/snare.wav", kWav16, 48000, 2, 960));
  }
  // Passes the song folder but no library root, so samples can come only from beside the patch.
  void load(const Document& doc) { store.load_document(doc, folder, std::nullopt); }
};

TEST(Export, APatchWithoutSamples) {
  Song song;
  const Document doc = with_samplers({});
  const fs::path path = song.dir / "out/song.veskpatch";
  auto exported = export_patch(doc, History(), PatchMeta{}, song.store, path, true);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(exported->summary(), "exported song.veskpatch");
  // With no samples to point elsewhere, the file is exactly what encode_patch_file gives for the
  // same document.
  EXPECT_EQ(read_file(path), encode_patch_file(doc, History(), PatchMeta{}));

  // The extension is checked even when replacing is allowed; the last argument, false here, only
  // decides whether an existing file is refused.
  EXPECT_EQ(export_patch(doc, History(), PatchMeta{}, song.store, "/x/song.json", false).error(),
            "/x/song.json is not a .veskpatch path");
  EXPECT_EQ(export_patch(doc, History(), PatchMeta{}, song.store, path, true).error(),
            "there is already a file at " + path.string() + " \u2014 pick another name");
  // Without refusing, the file is replaced.
  PatchMeta named;
  // The new title makes the second export differ from the first, so reading it back proves the
  // replacement.
  named.name = "Second";
  ASSERT_TRUE(export_patch(doc, History(), named, song.store, path, false));
  EXPECT_EQ(read_back(path).meta.name, "Second");
}

TEST(Export, CopiesEachFileOnceAndPointsTheWrittenPatchAtIt) {
  Song song;
  SampleRef kick = sample_named("kick");
  kick.path = (song.dir / "nowhere/kick.wav").string();  // missing: found by name instead
  // Two samplers share one reference and "ghost" has no file, which covers copying once and
  // leaving behind in a single export.
  const Document doc = with_samplers({kick, kick, sample_named("snare"), sample_named("ghost")});
  song.load(doc);
  const Document before = doc;

  const fs::path path = song.dir / "out/song.veskpatch";
  auto exported = export_patch(doc, History(), PatchMeta{}, song.store, path, true);
  ASSERT_TRUE(exported) << exported.error();
  // One entry per sampler, not per file: kick is listed twice here though the folder count below
  // finds two files in all.
  EXPECT_EQ(exported->copied, (std::vector<std::string>{"kick", "kick", "snare"}));
  EXPECT_EQ(exported->failed, std::vector<std::string>{"ghost (it is not on the shelf)"});
  EXPECT_EQ(exported->summary(),
            "exported song.veskpatch with 3 samples \u2014 left behind: ghost (it is not on the shelf)");
  // The references are changed in a copy; the caller's document must stay equal to what it was.
  EXPECT_EQ(doc, before);

  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(song.dir / "out/samples")) ++files;
  EXPECT_EQ(files, 2u);
  EXPECT_EQ(sha_of(song.dir / "out/samples/kick.wav"), sha_of(song.folder / "samples/kick.wav"));

  const Document written = read_back(path).document;
  const SampleRef& k = sample_of(written, 1);
  EXPECT_EQ(k.name, "kick");
  // The path is dropped, so the written patch finds its audio by name in the folder beside it. The
  // hash, frames, rate and channels are filled in from the file, although the reference given had
  // none of them.
  EXPECT_FALSE(k.path);
  EXPECT_EQ(k.sha256, sha_of(song.folder / "samples/kick.wav"));
  EXPECT_EQ(k.frames, 480u);
  EXPECT_EQ(k.sample_rate, 48000u);
  EXPECT_EQ(k.channels, 1u);
  EXPECT_EQ(sample_of(written, 3).channels, 2u);
  EXPECT_EQ(sample_of(written, 4), sample_named("ghost"));  // kept as it was
}

// Writes through a backend whose renames fail.
struct NoRename : storage::Fs {
  storage::IoStatus rename(const fs::path&, const fs::path&) const override {
    return dorvek::unexpected(IoError::from_errno(EIO));
  }
};

TEST(Export, AFailedWriteKeepsThePatchAlreadyThere) {
  testing::Scratch dir;
  const fs::path path = dir / "song.veskpatch";
  testing::write_text(path, "old");
  SampleStore store(storage::Storage(std::make_shared<NoRename>()), 48000);
  auto refused = export_patch(with_samplers({}), History(), PatchMeta{}, store, path, false);
  ASSERT_FALSE(refused);
  // Compares only the start, because the reason after the colon is the system's own text.
  EXPECT_TRUE(refused.error().starts_with("can't write " + path.string() + ": ")) << refused.error();
  EXPECT_EQ(read_file(path), "old");
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.root())) ++files;
  EXPECT_EQ(files, 1u);  // no temporary left
}

TEST(Export, AStreamedFileIsIdentifiedWhenPlaced) {
  // Past ten minutes at a low engine rate, so the store streams it and never hashes it.
  testing::Scratch dir;
  // 601 * 1000 frames at 1000 Hz last 601 seconds, one past the ten minutes. At 48000 Hz the same
  // length would take 28,848,000 frames.
  ASSERT_TRUE(write_audio(dir / "song/samples/drone.wav", kWav16, 1000, 1, 601 * 1000));
  const Document doc = with_samplers({sample_named("drone")});
  SampleStore store(fs_storage(), 1000);
  store.load_document(doc, dir / "song", std::nullopt);
  // Sets the ground for the rest: the store holds no hash after loading, so the one checked below
  // must have been worked out when the file was resolved or placed.
  ASSERT_FALSE(store.resolved(sample_named("drone"))->found()->sha256);

  const std::string sha = sha_of(dir / "song/samples/drone.wav");
  EXPECT_EQ(resolved_file(store, sample_named("drone"))->second, sha);
  auto exported = export_patch(doc, History(), PatchMeta{}, store, dir / "out/song.veskpatch", true);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(sha_of(dir / "out/samples/drone.wav"), sha);
  EXPECT_EQ(sample_of(read_back(dir / "out/song.veskpatch").document, 1).frames, 601000u);
}

TEST(Collect, MakesASelfContainedBundle) {
  Song song;
  const Document none = with_samplers({});
  // Covers both kinds of slash, the dot names, the empty name and an absolute path. debug_str
  // quotes the name in the message, so a\b shows its backslash escaped.
  for (const char* bad : {"a/b", "..", ".", "", "../x", "a\\b", "/abs"})
    EXPECT_EQ(collect(none, History(), PatchMeta{}, song.store, song.dir.root(), bad).error(),
              dorvek::serial::debug_str(bad) + " is not a usable bundle name \u2014 one plain name, no folders");

  // A document without samples still gets a bundle: a folder named after it, with the patch of the
  // same name inside.
  auto empty = collect(none, History(), PatchMeta{}, song.store, song.dir / "out", "song");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->summary(), "wrote song.veskbundle \u2014 it has no audio to collect");
  EXPECT_EQ(empty->folder, song.dir / "out/song.veskbundle");
  EXPECT_EQ(empty->patch, song.dir / "out/song.veskbundle/song.veskpatch");
  EXPECT_TRUE(fs::is_regular_file(empty->patch));

  const Document doc = with_samplers({sample_named("kick"), sample_named("snare")});
  song.load(doc);
  auto full = collect(doc, History(), PatchMeta{}, song.store, song.dir / "out", "full");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->summary(), "collected 2 samples into full.veskbundle");
  EXPECT_TRUE(fs::is_regular_file(song.dir / "out/full.veskbundle/samples/kick.wav"));
  EXPECT_TRUE(fs::is_regular_file(song.dir / "out/full.veskbundle/samples/snare.wav"));
  EXPECT_EQ(sample_of(read_back(full->patch).document, 2).name, "snare");

  // A bundle already there is refused, never replaced nor added to.
  const std::string before = read_file(full->patch);
  // Collects `none` rather than `doc`: its patch would have different bytes, so the comparison
  // below would notice an overwrite.
  auto again = collect(none, History(), PatchMeta{}, song.store, song.dir / "out", "full");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "there is already a file at " + (song.dir / "out/full.veskbundle").string() +
                               " \u2014 pick another name");
  EXPECT_EQ(read_file(full->patch), before);

  // Built by hand to pin the singular "1 sample" together with the left-behind part.
  Collected one{"/b/one.veskbundle", "/b/one.veskbundle/one.veskpatch", {"kick"}, {"x (it is not on the shelf)"}};
  EXPECT_EQ(one.summary(), "collected 1 sample into one.veskbundle \u2014 left behind: x (it is not on the shelf)");
}

TEST(Install, AudioAlreadyOnTheShelfIsLeftAlone) {
  testing::Scratch dir;
  const fs::path root = dir / "library";
  ASSERT_TRUE(write_audio(root / "samples/drums/kick.wav", kWav16, 48000, 1, 480));
  const Document doc = with_samplers({sample_named("drums/kick")});
  SampleStore store(fs_storage(), 48000);
  // Here the library root is given and the patch folder is not, so the name resolves to the very
  // file on the shelf and there is nothing to copy or repoint.
  store.load_document(doc, std::nullopt, root);
  const Installed installed = install(doc, store, root / "samples");
  EXPECT_TRUE(installed.empty());
  EXPECT_TRUE(installed.repoints.empty());
  EXPECT_EQ(installed.summary(), "nothing to install \u2014 this patch's audio is already on your shelf");
}

TEST(Install, ADifferentFileUnderTheNameGoesOnUnderItsIdentity) {
  Song song;
  const fs::path shelf = song.dir / "library/samples";
  // 999 frames against the song's 480: the same name with different content.
  ASSERT_TRUE(write_audio(shelf / "kick.wav", kWav16, 48000, 1, 999));   // another kick
  // A byte copy has the same hash, which is what makes snare count as already there and not as a
  // clash.
  ASSERT_TRUE(fs::copy_file(song.folder / "samples/snare.wav", shelf / "snare.wav"));  // the same snare
  ASSERT_TRUE(write_audio(song.folder / "samples/hat.wav", kWav16, 48000, 1, 100));
  const std::string shelf_kick = sha_of(shelf / "kick.wav");
  // kick is used by samplers 1 and 4, so one clash has to repoint two references.
  const Document doc =
      with_samplers({sample_named("kick"), sample_named("snare"), sample_named("hat"), sample_named("kick")});
  song.load(doc);

  const Installed installed = install(doc, song.store, shelf);
  // The clashing file keeps its name and gains a dash and the first 8 characters of its hash.
  const std::string moved = "kick-" + sha_of(song.folder / "samples/kick.wav").substr(0, 8);
  EXPECT_EQ(installed.installed, std::vector<std::string>{"hat"});
  EXPECT_EQ(installed.already, std::vector<std::string>{"snare"});
  // One entry for the file, though two samplers use it.
  EXPECT_EQ(installed.name_taken, (std::vector<std::pair<std::string, std::string>>{{"kick", moved}}));
  EXPECT_EQ(installed.summary(), "installed hat; you already had a different kick, which is untouched \u2014 this one "
                                 "went on as " + moved + "; already had snare");
  EXPECT_EQ(sha_of(shelf / "kick.wav"), shelf_kick);  // untouched
  EXPECT_EQ(sha_of(shelf / (moved + ".wav")), sha_of(song.folder / "samples/kick.wav"));

  // Both kick samplers follow the copy; as commands, in order.
  SampleRef to = sample_named(moved);
  // Only the kicks need a new reference; hat and snare are on the shelf under the names the patch
  // already uses.
  ASSERT_EQ(installed.repoints.size(), 2u);
  EXPECT_EQ(installed.repoints[0], (Repoint{ParamRef{NodeId{1, 0}, testing::kSampleControl}, to}));
  // Index 1 is sampler 4, showing that commands() keeps the order of the repoints.
  EXPECT_EQ(installed.commands()[1], (cmd::SetSample{ParamRef{NodeId{4, 0}, testing::kSampleControl}, to}));
  Document applied = doc;
  // Applies the repoints to a copy of the document, the way a caller without commands would.
  for (const Repoint& r : installed.repoints) repoint_reference(applied, r.control.node, r.control.control, r.reference);
  EXPECT_EQ(sample_of(applied, 4), to);
  repoint_reference(applied, NodeId{9, 0}, testing::kSampleControl, to);  // no such node: nothing
  EXPECT_EQ(applied.nodes.size(), doc.nodes.size());
}

TEST(Install, FailuresAloneStandWithoutASeparator) {
  testing::Scratch dir;
  const Document doc = with_samplers({sample_named("kick"), sample_named("snare")});
  SampleStore store(fs_storage(), 48000);
  // The folder holds no samples, so both names are known to the store but unresolved.
  store.load_document(doc, dir.root(), std::nullopt);
  const Installed installed = install(doc, store, dir / "samples");
  // With nothing installed before it, the failure part must open the sentence without a leading ";
  // ".
  EXPECT_EQ(installed.summary(),
            "could not install: kick (it is not on the shelf), snare (it is not on the shelf)");
  EXPECT_TRUE(installed.repoints.empty());
  // Never loaded into the store: not on the shelf either.
  EXPECT_EQ(resolved_file(SampleStore(fs_storage(), 48000), sample_named("kick")).error(), SampleFailure::NotOnShelf);
}

}  // namespace
}  // namespace vesk::samples::bundle
