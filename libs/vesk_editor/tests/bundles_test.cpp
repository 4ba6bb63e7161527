// A patch's audio moved around from the editor: a copy exported with its samples, a bundle
// collected, the samples installed onto the library's shelf with the patch repointed in one undo
// step; what each answers, and that export and collection leave the document alone.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "samples_fixture.hpp"

namespace vesk::editor::test {
namespace {

// The rig is the first base, so it is ready when these members call `add`. The kick is added
// before the snare, and tests below expect their events in that order. Both nodes are of one kind
// and so share a single slot number.
struct Bundles : SamplerRig, ::testing::Test {
  NodeId kick = add("sampler", "Kick");
  NodeId snare = add("sampler", "Snare");
  uint16_t slot = slot_of("sampler");

  // Loads a file from outside the library by its absolute path.
  void load_outside(NodeId node, const std::string& name, size_t frames) {
    // The file lies in a folder of its own, so the node refers to it by path and not by a shelf
    // name. Installing and collecting have work to do only for such audio.
    const fs::path file = scratch.path / "outside" / (name + ".wav");
    write_wav(file, 48000, 1, std::vector<float>(frames, 0.2f));
    ASSERT_TRUE(e->load_sample(node, file.string()));
  }
};

// Whether `sndfile-info` reads the file as audio; nothing when the tool is missing.
std::optional<bool> sndfile_reads(const fs::path& file) {
  // The tool's absence gives nothing rather than false, so callers can skip the check instead of
  // failing on machines without it.
  if (std::system("command -v sndfile-info >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string command = "sndfile-info '" + file.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char chunk[512];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  const int status = ::pclose(pipe);
  // Both signs are needed: a zero exit status and a sample rate in the text.
  return status == 0 && out.find("Sample Rate") != std::string::npos;
}

TEST_F(Bundles, ExportWritesACopyAndLeavesTheDocumentAlone) {
  const fs::path out = scratch.path / "out";
  // No node holds a sample yet, so the answer is plain, with neither a count nor a warning. The
  // test does not create the `out` folder; the export has to.
  EXPECT_EQ(e->export_patch(out / "song.veskpatch"), Message{"exported song.veskpatch"});
  EXPECT_TRUE(fs::is_regular_file(out / "song.veskpatch"));

  ASSERT_TRUE(e->set_sample(kick, named("kick")));  // on no shelf
  load_outside(snare, "snare", 4800);
  e->take_outbox();
  // A full copy to compare with afterwards. The undo position is kept too, since an export that
  // edited the patch and changed it back would leave the document equal but the history moved.
  const Document before = e->builder.doc();
  const size_t position_before = position();
  // The dialog confirmed the name: the file there is replaced.
  EXPECT_EQ(e->export_patch(out / "song.veskpatch"),
            Message::warn("exported song.veskpatch with 1 sample \u2014 left behind: kick (it is not on the shelf)"));
  EXPECT_EQ(e->builder.doc(), before);
  EXPECT_EQ(position(), position_before);
  // The snare's audio travels in a `samples` folder beside the patch. The kick is known only by a
  // name with nothing on the shelf behind it, so it is left behind and the answer becomes a
  // warning.
  EXPECT_TRUE(fs::is_regular_file(out / "samples" / "snare.wav"));
  if (const auto reads = sndfile_reads(out / "samples" / "snare.wav")) EXPECT_TRUE(*reads);
  else std::cout << "sndfile-info is not installed; the exported sample was not read back\n";

  // The extension decides, and the answer shows the whole path rather than just the file name.
  EXPECT_EQ(e->export_patch(out / "song.txt"), Message::warn(fmt::format("{} is not a .veskpatch path",
                                                                          storage::shown(out / "song.txt"))));
}

// A machine whose renames fail: a patch written through a temporary file never lands.
struct NoRename : storage::Fs {
  using Fs::Fs;
  // Each rename fails with an input/output error, while the other operations stay real. A writer
  // that replaces files through a temporary one gets as far as its last step.
  storage::IoStatus rename(const fs::path&, const fs::path&) const override {
    return dorvek::unexpected(storage::IoError::from_errno(EIO));
  }
};

TEST_F(Bundles, AFailedExportKeepsTheFileThatWasThere) {
  const fs::path path = scratch.path / "song.veskpatch";
  { std::ofstream(path) << "the old song"; }
  // The second editor's home lies apart from the exported file, and only its storage has the
  // failing renames.
  auto failing = editor_on(storage::Storage(std::make_shared<NoRename>(scratch.path / "home")));
  const Message answer = failing->export_patch(path);
  EXPECT_TRUE(answer.warning);
  EXPECT_TRUE(answer.text.starts_with("can't write ")) << answer.text;
  // The old text is still complete, which shows that the export never wrote straight into the
  // target.
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old song");
}

TEST_F(Bundles, CollectWritesABundleOfOneName) {
  load_outside(kick, "kick", 4800);
  // The two files differ in length, 4800 and 9600 frames, so they are different audio and both
  // count.
  load_outside(snare, "snare", 9600);
  const fs::path into = scratch.path / "bundles";
  // The bundle is a folder named after the song, with the audio in `samples` below it.
  EXPECT_EQ(e->collect_samples(into, "song"), Message{"collected 2 samples into song.veskbundle"});
  for (const char* leaf : {"kick.wav", "snare.wav"}) {
    const fs::path file = into / "song.veskbundle" / "samples" / leaf;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    if (const auto reads = sndfile_reads(file)) EXPECT_TRUE(*reads) << file;
  }
  EXPECT_EQ(e->collect_samples(into, "a/b"),
            Message::warn("\"a/b\" is not a usable bundle name \u2014 one plain name, no folders"));
  // The name is refused before anything is written, so not even its first part appears as a
  // folder.
  EXPECT_FALSE(fs::exists(into / "a"));
}

TEST_F(Bundles, InstallNeedsALibraryAndSomethingToInstall) {
  // The audio goes on the shelf first and the node then refers to it by name, so there is nothing
  // left to copy. The answer is plain, and no undo step or event is made.
  shelve("kick", std::vector<float>(4800, 0.3f));
  ASSERT_TRUE(e->set_sample(kick, named("kick")));
  e->take_outbox();
  const size_t before = position();
  EXPECT_EQ(e->install_samples(), Message{"nothing to install \u2014 this patch's audio is already on your shelf"});
  EXPECT_EQ(position(), before);
  EXPECT_TRUE(e->take_outbox().empty());

  auto counting = std::make_shared<WholeRebuilds>();
  // Replaces the editor's sample views with a counter, so the check below can tell whether the
  // refused install asked for a rebuild.
  e->sample_views = counting;
  e->user_library.reset();
  EXPECT_EQ(e->install_samples(), Message::warn("there is no library configured to install into"));
  EXPECT_EQ(counting->cleared, 0u);  // not even renewed
}

TEST_F(Bundles, InstallRepointsThePatchInOneUndoStep) {
  // The shelf already holds other audio under both names: the patch's files go on beside them.
  shelve("kick", std::vector<float>(100, 0.9f));
  shelve("snare", std::vector<float>(100, 0.9f));
  load_outside(kick, "kick", 4800);
  load_outside(snare, "snare", 9600);
  // Copies, because installing rewrites what the nodes hold and the undo is checked against these.
  const SampleRef kick_was = *held(kick);
  const SampleRef snare_was = *held(snare);
  ASSERT_TRUE(kick_was.path);
  e->take_outbox();
  const size_t before = position();

  const Message answer = e->install_samples();
  // A clash of names is not a warning: the shelf's file stays, and the new one goes on under
  // another name.
  EXPECT_FALSE(answer.warning);
  EXPECT_TRUE(answer.text.starts_with("you already had a different kick, which is untouched \u2014 this one went on as "))
      << answer.text;
  EXPECT_EQ(last_label(), "install samples");
  for (const NodeId node : {kick, snare}) {
    ASSERT_NE(held(node), nullptr);
    // After the install the node holds a shelf name without a path, and the file of that name
    // exists. The store has to resolve it as well, or the patch would point at audio the editor
    // cannot find.
    EXPECT_FALSE(held(node)->path);
    EXPECT_TRUE(fs::is_regular_file(shelf() / (held(node)->name + ".wav"))) << held(node)->name;
    const samples::Resolved* found = e->sample_store.resolved(*held(node));
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->found()) << node.text();
  }
  EXPECT_NE(held(kick)->name, "kick");
  // One event for each repointed node, in the order the nodes were added.
  EXPECT_EQ(all_of<EditorEvent::SampleChanged>(e->take_outbox()),
            (std::vector<EditorEvent::SampleChanged>{{kick, slot}, {snare, slot}}));

  // A single undo brings back both references and the old position, so the two repoints form one
  // step.
  e->undo();
  EXPECT_EQ(position(), before);
  EXPECT_EQ(*held(kick), kick_was);
  EXPECT_EQ(*held(snare), snare_was);
}

TEST_F(Bundles, ARefusedRepointRollsBackAndKeepsTheCopies) {
  shelve("kick", std::vector<float>(100, 0.9f));
  shelve("snare", std::vector<float>(100, 0.9f));
  // Adds 1 for each regular file and 0 for other entries, so folders on the shelf do not count.
  const auto shelved = [&] {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(shelf())) n += entry.is_regular_file();
    return n;
  };
  load_outside(kick, "kick", 4800);
  load_outside(snare, "snare", 9600);
  const SampleRef kick_was = *held(kick);
  e->take_outbox();
  const size_t before = position();
  // The index starts at zero, so the first repoint has gone through when the second is refused.
  // That is the case where a rollback has something to take back.
  e->builder.refuse_command_at(1);  // the second repoint
  EXPECT_EQ(e->install_samples(),
            Message::warn("installed, but the patch could not be repointed: refused by a test is not supported"));
  EXPECT_EQ(position(), before);
  EXPECT_EQ(*held(kick), kick_was);
  // No event for the kick either, although its repoint had been applied: listeners must not hear
  // of a change that was rolled back.
  EXPECT_TRUE(all_of<EditorEvent::SampleChanged>(e->take_outbox()).empty());
  // Two files shelved at the start plus two installed copies make 4; the rollback covers the
  // document, not the shelf.
  EXPECT_EQ(shelved(), 4u);  // both copies stay beside the files that were there
}

}  // namespace
}  // namespace vesk::editor::test
