// Gestures, sequences and binding sets by name, authored metadata, and preset folder views.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "scratch.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/parts.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_library/prefs.hpp"
#include "vesk_library/presets.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk {
namespace {

namespace vt = vesk::testing;
namespace fs = std::filesystem;
using storage::Fs;
using storage::PlatformDir;
using storage::Storage;

// A machine with no platform folders at all.
using vesk::testing::NoFolders;

// The file system, except that replacing a file by rename always fails.
using vesk::testing::NoRename;

// Counts every touch of the disk or the platform.
struct Tripwire : Fs {
  // Mutable because the overridden calls are const, yet each of them must raise the count.
  mutable std::atomic<int> touches{0};
  // The comma operator counts first and then answers, so a call is counted even when the work
  // behind it fails. This one names no folder, while the overrides below pass on to the real file
  // system.
  std::optional<fs::path> platform_dir(PlatformDir) const override { return ++touches, std::nullopt; }
  storage::IoOr<std::string> read(const fs::path& p) const override { return ++touches, Fs::read(p); }
  storage::IoOr<std::string> read_to_string(const fs::path& p) const override {
    return ++touches, Fs::read_to_string(p);
  }
  storage::IoStatus write(const fs::path& p, std::string_view b) const override { return ++touches, Fs::write(p, b); }
  storage::IoStatus create_dir_all(const fs::path& p) const override { return ++touches, Fs::create_dir_all(p); }
  storage::IoOr<storage::Stat> stat(const fs::path& p) const override { return ++touches, Fs::stat(p); }
  storage::IoOr<std::vector<storage::Listed>> list(const fs::path& p) const override { return ++touches, Fs::list(p); }
  storage::IoOr<std::unique_ptr<WriteSeek>> create(const fs::path& p) const override { return ++touches, Fs::create(p); }
};

// Member order matters here. The scratch folder is built first because everything after it takes a
// path from it, and members are destroyed in reverse, so both variables are put back before the
// folder is removed.
class ShelfDocs : public ::testing::Test {
 protected:
  vt::Scratch t;
  vt::EnvVar prefs_var{"VESK_PREFS", (t / "prefs.toml").string()};
  // Nothing creates this folder up front. Saves and put_file make the folders they need, so a test
  // starts with an empty library.
  vt::EnvVar library_var{"VESK_LIBRARY", (t / "lib").string()};
  Storage s = vt::scratch_storage(t);
  fs::path lib = t / "lib";
};

// A gesture told apart by the key of its one note.
Gesture gesture_keyed(uint8_t key) {
  Gesture g;
  // A different key makes an unequal gesture, so a load that returned the wrong document would
  // show in a comparison.
  g.notes = std::vector<NoteSpec>{NoteSpec{key, std::nullopt, 0, 1}};
  return g;
}

TEST_F(ShelfDocs, GesturesAndSequencesRoundTripAndMissingOnesListWhatIsSaved) {
  EXPECT_EQ(persist::load_gesture(s, "x").error(), "no gesture is saved as \"x\", and nothing else is saved either");
  // "b" is saved before "a" on purpose: the message checked below lists "a, b", so the names come
  // out sorted and not in the order of saving.
  ASSERT_TRUE(persist::save_gesture(s, "b", gesture_keyed(60)));
  auto a = persist::save_gesture(s, "a", gesture_keyed(62));
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, lib / "gestures/a.veskgesture");
  EXPECT_EQ(*persist::load_gesture(s, "a"), gesture_keyed(62));
  EXPECT_EQ(persist::load_gesture(s, "x").error(), "no gesture is saved as \"x\" \u2014 saved gestures: a, b");

  // A folder in the name makes the folder.
  const SequenceDoc slow =
      SequenceDoc::make("slow", {SeqLane::notes("bass", NoteLane{4, {NoteEvent{0, 1, 0, std::nullopt, {}}}, Positions::Metrical})});
  auto path = persist::save_sequence(s, "pads/slow", slow);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, lib / "sequences/pads/slow.vesksequence");
  EXPECT_EQ(*persist::load_sequence(s, "pads/slow"), slow);
  // A saved name is the path below the shelf with its sub-folder and without the extension, which
  // is the same text that load_sequence takes.
  EXPECT_EQ(persist::saved_sequences(s), std::vector<std::string>{"pads/slow"});

  // Written straight to disk, since a save would produce a valid document. The check stops at the
  // prefix because what follows is the reader's own account of the problem.
  vt::put_file(lib / "gestures/broken.veskgesture", "{");
  EXPECT_TRUE(persist::load_gesture(s, "broken").error().starts_with(
      (lib / "gestures/broken.veskgesture").string() + " is not a valid gesture: "));
  // Unlike the unclosed brace above, this text is complete, but a list is still not a sequence.
  vt::put_file(lib / "sequences/broken.vesksequence", "[]");
  EXPECT_TRUE(persist::load_sequence(s, "broken").error().starts_with(
      (lib / "sequences/broken.vesksequence").string() + " is not a valid sequence: "));
}

TEST_F(ShelfDocs, BindingSetsByName) {
  // The path is worked out from the name alone, before anything is saved under it.
  EXPECT_EQ(*persist::bindings_path(s, "live-rig"), lib / "bindings/live-rig.veskmap");
  EXPECT_EQ(persist::load_bindings_text(s, "live-rig").error(),
            "no binding set is saved as \"live-rig\", and nothing else is saved either");
  ASSERT_TRUE(persist::kBindings.write(s, "live-rig", "rows = []\n"));
  // The result is a pair whose second half is the stored text, character for character as it was
  // written.
  EXPECT_EQ(persist::load_bindings_text(s, "live-rig")->second, "rows = []\n");
  EXPECT_EQ(persist::saved_bindings(s), std::vector<std::string>{"live-rig"});
  EXPECT_EQ(persist::gesture_dir(s), lib / "gestures");
}

// A plain TEST, because the fixture would point both variables at a scratch folder and so supply
// the library that must be absent here.
TEST(ShelfDocsNoLibrary, SavesSayThereIsNoDataDirectoryAndListsAreEmpty) {
  vt::EnvVar prefs_var{"VESK_PREFS", std::nullopt};
  vt::EnvVar library_var{"VESK_LIBRARY", std::nullopt};
  const Storage none(std::make_shared<NoFolders>());
  EXPECT_EQ(persist::bindings_path(none, "x").error(), "this system has no data directory to save binding sets in");
  EXPECT_EQ(persist::save_gesture(none, "x", Gesture{}).error(),
            "this system has no data directory to save gestures in");
  // Without a library, listing gives an empty result where saving gives an error, so a caller can
  // list without checking for a folder first.
  EXPECT_TRUE(persist::saved_bindings(none).empty());
  EXPECT_TRUE(persist::saved_sequences(none).empty());
  EXPECT_FALSE(persist::gesture_dir(none));
  EXPECT_FALSE(presets::PresetDir::user(none));
}

TEST(ShelfDocsNames, ABackslashIsRefusedBeforeAnyFileAccess) {
  // Held here as well as by the storage, so the count can still be read once the calls are done.
  auto wire = std::make_shared<Tripwire>();
  const Storage s(wire);
  // One backslash in the name itself. The messages quote the name with that backslash escaped, so
  // they show two, which the expected strings below spell as four.
  const std::string bad = "pads\\slow";
  const presets::PresetDir dir("/nowhere/presets", s);
  // Each refusal is paired with a label, so a failure in the loop below tells which call gave the
  // wrong message.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"path", persist::kGestures.path(s, bad).error()},
      {"read", persist::kSequences.read(s, bad).error()},
      {"write", persist::kBindings.write(s, bad, "x").error()},
      {"load_gesture", persist::load_gesture(s, bad).error()},
      {"save_sequence", persist::save_sequence(s, bad, SequenceDoc{}).error()},
      {"preset save", dir.save(bad, Document::create(), PatchMeta{}).error()},
  };
  parts::Library parts({dir});
  EXPECT_EQ(parts.load(bad).error(), LibraryError::bad_name(bad));
  EXPECT_TRUE(parts.save_part(bad, Document::create(), PatchMeta{}).error().message().starts_with("\"pads\\\\slow\""));
  // The comparison ends before the noun for the kind of document, so one prefix serves gestures,
  // sequences, binding sets and presets alike.
  for (const auto& [what, error] : refusals)
    EXPECT_TRUE(error.starts_with("\"pads\\\\slow\" is not a usable ")) << what << ": " << error;
  // This has to come last, as it covers all the calls above: the name must be refused before any
  // counted call, even one that merely looks for the file.
  EXPECT_EQ(wire->touches.load(), 0);
}

TEST_F(ShelfDocs, AFailedSaveKeepsTheOldDocument) {
  // Shares its root with the fixture's storage, so both see the same files and differ only in that
  // this one cannot rename.
  const Storage failing(std::make_shared<NoRename>(t.root()));
  vt::put_file(lib / "gestures/riser.veskgesture", "old");
  EXPECT_TRUE(persist::save_gesture(failing, "riser", Gesture{}).error().starts_with("can't write "));
  EXPECT_EQ(vt::read_file(lib / "gestures/riser.veskgesture"), "old");

  const presets::PresetDir dir(lib / "presets", failing);
  vt::put_file(lib / "presets/pad.veskpatch", "old");
  EXPECT_TRUE(dir.save("pad", Document::create(), PatchMeta{}).error().starts_with("can't write "));
  EXPECT_EQ(vt::read_file(lib / "presets/pad.veskpatch"), "old");
  // The failed saves must also clear up after themselves. The extension is what follows the last
  // dot, so a name such as riser.veskgesture.4321.tmp would be caught.
  for (const auto& e : fs::recursive_directory_iterator(lib)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(ShelfDocs, AuthoredMetaTakesTheCreatorGivenElseThePreference) {
  PatchMeta m = persist::authored_meta(s, "Pad", "A pad.", std::string("Ann"));
  EXPECT_EQ(m.creator, "Ann");
  // Must run before the preference is set below: with neither a given creator nor a preferred one,
  // the field is empty.
  EXPECT_EQ(persist::authored_meta(s, "Pad", "A pad.").creator, "");
  ASSERT_TRUE(prefs::Prefs::update(s, [](prefs::Prefs& p) { p.creator = "Bo"; }));
  m = persist::authored_meta(s, "Pad", "A pad.");
  PatchMeta want;
  want.name = "Pad";
  want.description = "A pad.";
  want.creator = "Bo";
  EXPECT_EQ(m, want);  // no order, tags, macro values, bindings or identifier

  vt::put_file(t / "p.veskpatch", encode_patch_file(Document::create(), History(), want));
  // Metadata comes back as it was encoded, and a file that doesn't exist gives an empty result,
  // not an error.
  EXPECT_EQ(persist::peek_meta(s, t / "p.veskpatch"), want);
  EXPECT_FALSE(persist::peek_meta(s, t / "missing.veskpatch"));
}

TEST_F(ShelfDocs, PresetFolderListsReadsAndSaves) {
  auto dir = presets::PresetDir::user(s);
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->dir, lib / "presets");
  PatchMeta first;
  first.name = "First";
  // The name z-first would sort last of the three, so its first place below can come only from
  // this order value.
  first.order = 1;
  vt::put_file(lib / "presets/z-first.veskpatch", encode_patch_file(Document::create(), History(), first));
  vt::put_file(lib / "presets/basses/Acid Line.veskpatch", encode_patch_file(Document::create(), History(), {}));
  // Listed like the others although it can't be read: four files are put here and three entries
  // are expected, the text file being the one left out.
  vt::put_file(lib / "presets/junk.veskpatch", "not json");
  vt::put_file(lib / "presets/notes.txt", "ignored");

  const auto entries = dir->entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "z-first");  // by order first
  EXPECT_EQ(entries[1].name, "basses/Acid Line");
  EXPECT_EQ(entries[2].name, "junk");
  EXPECT_EQ(dir->meta(entries[0]).name, "First");
  EXPECT_EQ(dir->meta(entries[1]).name, "Acid Line");  // an unnamed preset shows its leaf
  // An unreadable file still gets a name to show, taken from its leaf, while read reports the
  // error.
  EXPECT_EQ(dir->meta(entries[2]).name, "junk");
  EXPECT_EQ(dir->read(entries[1])->meta.name, "Acid Line");
  EXPECT_TRUE(dir->read(entries[2]).error().starts_with((lib / "presets/junk.veskpatch").string() + ": not a patch: "));
  // An entry is just a name and a path, so one can be made by hand for a file that was never
  // there.
  EXPECT_TRUE(dir->read({"gone", lib / "presets/gone.veskpatch"}).error().starts_with("can't read "));

  // A saved preset keeps only the root of its history and lands in its folder.
  auto saved = dir->save("pads/Glass Pad", Document::create(), first);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, lib / "presets/pads/Glass Pad.veskpatch");
  const std::string text = vt::read_file(*saved);
  EXPECT_EQ(text.find("\"history\""), std::string::npos);
  // Byte equality works because encoding the same document, empty history and metadata gives the
  // same text each time.
  EXPECT_EQ(text, encode_patch_file(Document::create(), History(), first));

  userlib::UserLibrary library{lib, s};
  EXPECT_EQ(library.documents(LibraryKind::patches).dir, lib / "patches");
}

// A file system whose writes stop halfway: the first half of the bytes is written, a byte goes to
// `ready`, and the writer waits there for ever (until it is killed).
struct StallingFs : Fs {
  using Fs::Fs;
  // The write end of a pipe, to be set before the first create, which copies it into the file it
  // returns.
  int ready = -1;
  struct Stalling final : WriteSeek {
    std::unique_ptr<WriteSeek> file;
    int ready;
    // Half is rounded down, so 9 bytes would leave 4 in the file. The call never returns, which is
    // why it has no status to give back.
    storage::IoStatus write(std::span<const uint8_t> b) override {
      (void)file->write(b.first(b.size() / 2));
      const char c = 1;
      (void)!::write(ready, &c, 1);
      while (true) ::pause();
    }
    storage::IoStatus flush() override { return file->flush(); }
    storage::IoStatus seek(uint64_t at) override { return file->seek(at); }
    storage::IoStatus sync() override { return file->sync(); }
  };
  storage::IoOr<std::unique_ptr<WriteSeek>> create(const fs::path& p) const override {
    // The real file is opened first, and a failure to open it is passed on unchanged.
    auto file = Fs::create(p);
    if (!file) return file;
    auto stalling = std::make_unique<Stalling>();
    stalling->file = std::move(*file);
    stalling->ready = ready;
    return std::unique_ptr<WriteSeek>(std::move(stalling));
  }
};

TEST_F(ShelfDocs, LeftoversOfAKilledSaveGoWhenTheShelfIsListedOrSavedInto) {
  const fs::path shelf = lib / "presets";
  fs::create_directories(shelf / "pads");
  // Made before the fork so that both processes hold the same pipe.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  PatchMeta meta;
  meta.description = std::string(200000, 'x');  // a save that takes more than one write
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must never run on into the rest of the test. It normally stays inside save until it
  // is killed; if save did return, _exit ends it without destructors, so the parent's scratch
  // folder is not removed.
  if (child == 0) {
    auto stalling = std::make_shared<StallingFs>(t.root());
    stalling->ready = ready[1];
    (void)presets::PresetDir(shelf, Storage(stalling)).save("Pad", Document::create(), meta);
    ::_exit(1);
  }
  pollfd p{ready[0], POLLIN, 0};
  // The byte is sent after the half write, so once it arrives the temporary file exists with part
  // of its content. The wait is limited to ten seconds.
  ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the child never started writing";
  ::kill(child, SIGKILL);
  int status = 0;
  // Reaping matters: a killed child that nobody has waited for still holds its process id and
  // could pass for a live process.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ::close(ready[1]);
  const std::string dead = std::to_string(child);
  // A temporary is named after its target, then the writer's process id, then .tmp. For process
  // 4321 this is Pad.veskpatch.4321.tmp.
  const fs::path leftover = shelf / ("Pad.veskpatch." + dead + ".tmp");
  ASSERT_TRUE(fs::exists(leftover));
  const std::string half = vt::read_file(leftover);
  EXPECT_FALSE(half.empty());

  // Beside it: temporaries of live processes (init; this one) and files of other names stay.
  const std::vector<std::string> kept = {
      "Pad.veskpatch.1.tmp",       "Mine.veskpatch." + std::to_string(::getpid()) + ".tmp",
      "notes.txt." + dead + ".tmp", "Pad.veskpatch.0" + dead + ".tmp",
      ".veskpatch." + dead + ".tmp", "Pad.veskpatch." + dead + ".tmp.bak",
      "Pad.veskpatch.x" + dead + ".tmp"};
  // With process 4321 dead, the near misses are another extension before the id (notes.txt), an id
  // with a leading zero (04321), no stem before .veskpatch, a further ending (.bak) and an id that
  // is not a number (x4321).
  for (const auto& name : kept) vt::put_file(shelf / name, "keep");
  vt::put_file(shelf / "pads" / ("Lead.veskpatch." + dead + ".tmp"), half);

  presets::PresetDir dir(shelf, s);
  // Listing is what does the clearing, so this call has to come before the checks that the
  // leftovers are gone.
  EXPECT_TRUE(dir.entries().empty());  // the killed save never arrived
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_FALSE(fs::exists(shelf / "pads" / ("Lead.veskpatch." + dead + ".tmp")));  // sub-folders too
  for (const auto& name : kept) EXPECT_EQ(vt::read_file(shelf / name), "keep") << name;

  // Saving into a folder clears it as well, on any shelf.
  vt::put_file(leftover, half);
  ASSERT_TRUE(dir.save("Other", Document::create(), {}));
  EXPECT_FALSE(fs::exists(leftover));
  const fs::path gestures = lib / "gestures";
  vt::put_file(gestures / ("riser.veskgesture." + dead + ".tmp"), half);
  // The name saved differs from that of the leftover, so the whole folder is cleared and not just
  // temporaries of the same target.
  ASSERT_TRUE(persist::save_gesture(s, "fall", gesture_keyed(60)));
  EXPECT_FALSE(fs::exists(gestures / ("riser.veskgesture." + dead + ".tmp")));
  // Checked again because the save into this shelf has cleared it a second time.
  for (const auto& name : kept) EXPECT_EQ(vt::read_file(shelf / name), "keep") << name;
}

PatchMeta named(std::string name) {
  PatchMeta m;
  m.name = std::move(name);
  return m;
}

TEST_F(ShelfDocs, ThePartStoreReadsPatchesBeforePresetsAndSavesWithoutMacros) {
  userlib::UserLibrary library{lib, s};
  parts::Library parts = library.parts();
  // The order of the folders is the order of the search, so patches must come first for a patch to
  // hide a preset of the same name.
  ASSERT_EQ(parts.dirs().size(), 2u);
  EXPECT_EQ(parts.dirs()[0].dir, lib / "patches");
  EXPECT_EQ(parts.dirs()[1].dir, lib / "presets");

  // The preset is put in place and loaded while patches has no such name, which shows the fall
  // back to the second folder before the patch below hides it.
  vt::put_file(lib / "presets/fx/Verb.veskpatch", encode_patch_file(Document::create(), History(), named("preset")));
  EXPECT_EQ(parts.load("fx/Verb")->meta.name, "preset");
  vt::put_file(lib / "patches/fx/Verb.veskpatch", encode_patch_file(Document::create(), History(), {}));
  EXPECT_EQ(parts.load("fx/Verb")->meta.name, "Verb");  // the patches shelf wins; named by its leaf

  EXPECT_EQ(parts.load("Nope").error().message(), "no document called \"Nope\" on the shelves");
  vt::put_file(lib / "patches/Broken.veskpatch", "{");
  const auto broken = parts.load("Broken").error();
  // A file that is found but can't be parsed has its own kind of error, apart from the message for
  // a name on neither shelf.
  EXPECT_EQ(broken.kind, LibraryError::Kind::Unreadable);
  EXPECT_TRUE(broken.message().starts_with("subgrid definition doesn't read: " +
                                           (lib / "patches/Broken.veskpatch").string() + ": not a patch: "));

  PatchMeta with_macros = named("Room");
  with_macros.macro_values = std::array<float, 8>{0.5f, 0, 0, 0, 0, 0, 0, 1};
  auto saved = parts.save_part("rooms/Room", Document::create(), with_macros);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(*saved, lib / "patches/rooms/Room.veskpatch");
  const auto back = parts.load("rooms/Room");
  ASSERT_TRUE(back);
  // The macro values are dropped altogether, not reset to defaults, while the name given in the
  // same metadata is kept.
  EXPECT_FALSE(back->meta.macro_values);
  EXPECT_EQ(back->meta.name, "Room");
  // One live entry means the saved part carries just the root of its history.
  EXPECT_EQ(back->history.tree().live_count(), 1u);
}

}  // namespace
}  // namespace vesk
