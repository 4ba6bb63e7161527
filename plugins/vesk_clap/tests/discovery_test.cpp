// Preset discovery through the mini host's indexer and receiver: the entry's factory, the
// provider's locations, and each file's metadata.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_rig.hpp"
#include "minihost.hpp"
#include "vesk_clap/discovery.hpp"
#include "vesk_clap/entry.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_shipped/shipped.hpp"

// The in-process tests reach the entry by this C symbol, linked into the test binary; only the
// last test goes through a library opened from a path.
extern "C" const vesk::clap::abi::Entry clap_entry;

namespace vesk::clap {
namespace {

namespace fs = std::filesystem;
using testing::ScratchHome;

// The missing parent folders are made first, because the stream creates only the file. Binary mode
// keeps the bytes as given, and the stream closes on return, so the file can be read at once.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A file that cannot be opened reads as an empty string, since the iterator over a closed stream
// already equals the end iterator.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The factory of the in-process entry, inited for the test's length.
struct Entry {
  // EXPECT and not ASSERT: a fatal assertion returns from its function, which a constructor does
  // not allow.
  Entry() { EXPECT_TRUE(clap_entry.init("")); }
  ~Entry() { clap_entry.deinit(); }
  const abi::PresetDiscoveryFactory* factory() const {
    return static_cast<const abi::PresetDiscoveryFactory*>(clap_entry.get_factory("clap.preset-discovery-factory/2"));
  }
};

// A provider over an indexer, initialised in a scratch home.
struct ProviderRig {
  // The provider is only created here. Initialisation is left to the test, which may first make
  // the indexer refuse or change the environment.
  ProviderRig() {
    provider = minihost::create_provider(entry.factory(), indexer, "com.dorvek.vesk.presets");
    EXPECT_NE(provider, nullptr);
  }
  // Runs before the members are torn down, so the provider goes while its indexer is alive and the
  // entry is still inited.
  ~ProviderRig() {
    if (provider) provider->destroy(provider);
  }
  bool init() { return provider->init(provider); }
  // Asks the library itself for the folder, so the tests compare the provider's answer with the
  // library's and not with a path spelled out here.
  fs::path presets() const {
    return userlib::UserLibrary::open(storage::Storage::machine())->dir(LibraryKind::presets);
  }
  // What the provider tells a fresh receiver of the file; the call's answer.
  bool metadata(const std::optional<fs::path>& file, minihost::Receiver& receiver,
                uint32_t kind = abi::kPresetLocationFile) const {
    // An absent `file` becomes a null location, which is how the cases without a path reach the
    // provider.
    return provider->get_metadata(provider, kind, file ? file->c_str() : nullptr, receiver.record());
  }

  // The order of the members matters: the home sets the environment before the entry is inited,
  // and is removed after the entry's deinit.
  ScratchHome home;
  Entry entry;
  minihost::Indexer indexer;
  const abi::PresetProvider* provider = nullptr;
};

TEST(PresetDiscovery, TheEntryAnswersBothFactoryIdsWithOneFactoryOfOneProvider) {
  ScratchHome home;
  Entry entry;
  const void* current = clap_entry.get_factory("clap.preset-discovery-factory/2");
  ASSERT_NE(current, nullptr);
  // The older draft id must give the very same pointer, so that a host asking for either one ends
  // at the same factory.
  EXPECT_EQ(clap_entry.get_factory("clap.preset-discovery-factory/draft-2"), current);
  EXPECT_NE(current, clap_entry.get_factory("clap.plugin-factory"));
  const auto* f = static_cast<const abi::PresetDiscoveryFactory*>(current);
  ASSERT_EQ(f->count(f), 1u);
  // With a count of one, index 1 is the first out of range and gives null.
  EXPECT_EQ(f->get_descriptor(f, 1), nullptr);
  const abi::PresetProviderDescriptor& d = *f->get_descriptor(f, 0);
  // The three parts are folded into one number: version 1.2.2 gives 100 + 20 + 2 = 122.
  EXPECT_EQ(d.clap_version.major * 100 + d.clap_version.minor * 10 + d.clap_version.revision, 122u);
  EXPECT_STREQ(d.id, "com.dorvek.vesk.presets");
  EXPECT_STREQ(d.name, "Dorvek Vesk Presets");
  const auto* plugins = static_cast<const abi::PluginFactory*>(clap_entry.get_factory("clap.plugin-factory"));
  // Compared with the plug-in's own descriptor and not with a literal, so the two vendors cannot
  // drift apart.
  EXPECT_STREQ(d.vendor, plugins->get_plugin_descriptor(plugins, 0)->vendor);

  minihost::Indexer indexer;
  // Near misses and nothing at all: the plug-in's id, the right id with a trailing space, an empty
  // one and null. The cast gives the null the type of the others, without which the list's element
  // type could not be deduced.
  for (const char* other : {"com.dorvek.vesk", "com.dorvek.vesk.presets ", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(minihost::create_provider(f, indexer, other), nullptr) << (other ? other : "null");
  const abi::PresetProvider* p = minihost::create_provider(f, indexer, "com.dorvek.vesk.presets");
  ASSERT_NE(p, nullptr);
  // The provider points at the descriptor the factory hands out, by address, not at a copy of its
  // own.
  EXPECT_EQ(p->desc, &d);
  EXPECT_EQ(p->get_extension(p, "anything"), nullptr);
  // This provider was never initialised, so destroy has to work without a preceding init.
  p->destroy(p);
}

TEST(PresetDiscovery, InitialisingDeclaresTheFileTypeAndTheFurnishedPresetsFolder) {
  ProviderRig rig;
  ASSERT_TRUE(rig.init());
  ASSERT_EQ(rig.indexer.filetypes.size(), 1u);
  EXPECT_EQ(rig.indexer.filetypes[0].name, "Dorvek Vesk patch");
  EXPECT_EQ(rig.indexer.filetypes[0].description, "A Dorvek Vesk patch document with macro values");
  EXPECT_EQ(rig.indexer.filetypes[0].extension, "veskpatch");
  ASSERT_EQ(rig.indexer.locations.size(), 1u);
  const minihost::Indexer::Location& at = rig.indexer.locations[0];
  // The folder as a whole is flagged as user content although the factory presets lie in it too;
  // each preset's own flags come with its metadata.
  EXPECT_EQ(at.flags, abi::kPresetIsUserContent);
  EXPECT_EQ(at.name, "Presets");
  EXPECT_EQ(at.kind, abi::kPresetLocationFile);
  ASSERT_TRUE(at.location);
  EXPECT_EQ(fs::path(*at.location), rig.presets());
  // ScratchHome unsets the library's own variable, so the folder has to follow from VESK_HOME and
  // the machine's real library stays untouched.
  EXPECT_TRUE(at.location->starts_with(rig.home.dir.string()));
  // The factory content is on the shelf.
  EXPECT_FALSE(userlib::UserLibrary::open(storage::Storage::machine())->find_by_leaf(LibraryKind::presets, "init").empty());
}

TEST(PresetDiscovery, ALibraryWithoutAPresetsFolderDeclaresTheTypeButNoLocation) {
  ProviderRig rig;
  // The library's root lies under a file: nothing can be made there.
  write_file(rig.home.dir / "a-file", "not a folder");
  // Set after the provider was created, so the case rests on init looking the library up. Declared
  // after the rig, it is undone before the rig restores its own variables.
  dorvek::testkit::EnvVar library("VESK_LIBRARY", (rig.home.dir / "a-file" / "library").string());
  // A missing folder is no failure: the host still learns the file type, only without a place to
  // search.
  EXPECT_TRUE(rig.init());
  EXPECT_EQ(rig.indexer.filetypes.size(), 1u);
  EXPECT_TRUE(rig.indexer.locations.empty());
}

TEST(PresetDiscovery, AHostRefusingTheFileTypeFailsTheInitialisation) {
  ProviderRig rig;
  rig.indexer.refuse_filetype = true;
  EXPECT_FALSE(rig.init());
  // The file type is declared first, and its refusal ends the work before a location is told.
  EXPECT_TRUE(rig.indexer.locations.empty());
  // The provider's init answers only true or false, so the reason is read from the function that
  // gives it, called directly on the same refusing indexer.
  auto declared = discovery::declare_locations(*rig.indexer.record(), storage::Storage::machine());
  ASSERT_FALSE(declared);
  EXPECT_EQ(declared.error(), "host refused the .veskpatch file type");
}

// A patch file: a sine into the output (without the output with `no_output`) with that metadata.
std::string patch_text(const PatchMeta& meta, bool no_output = false) {
  Document doc = testing::patch();
  if (no_output) {
    for (auto it = doc.nodes.begin(); it != doc.nodes.end(); ++it) {
      if (it->second.kind == "audio_out") {
        // Erasing invalidates the iterator, so the loop must end here and not step on; patch() has
        // a single output block.
        doc.nodes.erase(it);
        break;
      }
    }
    // The one cable ran into the block just erased, and must not be left pointing at a port that
    // is gone.
    doc.edges.clear();
  }
  return encode_patch_file(doc, History(), meta);
}

// An empty string leaves that field as good as unset, so a case can fill only the fields it is
// about.
PatchMeta described(std::string name, std::string description, std::string creator) {
  PatchMeta meta;
  meta.name = std::move(name);
  meta.description = std::move(description);
  meta.creator = std::move(creator);
  return meta;
}

TEST(PresetDiscovery, EachFilesMetadata) {
  ProviderRig rig;
  ASSERT_TRUE(rig.init());
  const fs::path shelf = rig.presets();
  // The furnished "init" preset, untouched, and a copy of it one byte longer under another folder.
  const std::vector<userlib::ListedDoc> init =
      userlib::UserLibrary::open(storage::Storage::machine())->find_by_leaf(LibraryKind::presets, "init");
  // Counted before the copy under "mine" is written, which would have the same leaf name.
  ASSERT_EQ(init.size(), 1u);
  // The file on the shelf has to equal the shipped text byte for byte; the factory flag expected
  // below depends on it.
  ASSERT_EQ(read_file(init[0].path), *shipped::json(LibraryKind::presets, "init"));
  const std::optional<PatchMeta> init_meta = PatchMeta::peek(read_file(init[0].path));
  const uint32_t factory = abi::kPresetIsFactoryContent, user = abi::kPresetIsUserContent;
  ASSERT_TRUE(init_meta);
  // The trailing space leaves the patch readable with the same metadata, but the bytes differ from
  // the shipped text, so the flag alone turns from factory to user.
  write_file(shelf / "mine" / "init.veskpatch", read_file(init[0].path) + " ");
  // With no name inside, the name comes from the path: bass/warm.veskpatch under the shelf gives
  // "bass/warm", while far-away.veskpatch outside it gives only its stem.
  write_file(shelf / "bass" / "warm.veskpatch", patch_text(PatchMeta{}));
  write_file(shelf / "lead.veskpatch", patch_text(described("Bright Lead", "a lead that cuts", "ada")));
  write_file(shelf / "no-output.veskpatch", patch_text(described("Quiet", "", ""), true));
  write_file(shelf / "prose.veskpatch", "a letter, not a patch");
  write_file(rig.home.dir / "elsewhere" / "far-away.veskpatch", patch_text(PatchMeta{}));

  const std::string init_name = init_meta->name.empty() ? "init" : init_meta->name;
  // Were the description or the creator empty, the comparison could not tell a value carried over
  // from one left out.
  ASSERT_FALSE(init_meta->description.empty());
  ASSERT_FALSE(init_meta->creator.empty());
  const minihost::Receiver::Preset shipped_init{
      init_name, {}, {}, factory, init_meta->description, {init_meta->creator}};
  minihost::Receiver::Preset edited_init = shipped_init;
  edited_init.flags = user;
  const struct {
    const char* name;
    std::optional<fs::path> file;
    // Empty when the provider should tell the receiver nothing about the file.
    std::optional<minihost::Receiver::Preset> told;
    uint32_t kind = abi::kPresetLocationFile;
  } cases[] = {
      {"an unchanged factory preset", init[0].path, shipped_init},
      {"the same one byte changed", shelf / "mine" / "init.veskpatch", edited_init},
      {"an unnamed preset in a folder", shelf / "bass" / "warm.veskpatch",
       minihost::Receiver::Preset{"bass/warm", {}, {}, user, {}, {}}},
      {"a described preset", shelf / "lead.veskpatch",
       minihost::Receiver::Preset{"Bright Lead", {}, {}, user, "a lead that cuts", {"ada"}}},
      {"a file outside the shelf, named by its stem", rig.home.dir / "elsewhere" / "far-away.veskpatch",
       minihost::Receiver::Preset{"far-away", {}, {}, user, {}, {}}},
      {"no output on the top grid", shelf / "no-output.veskpatch", std::nullopt},
      {"not a patch", shelf / "prose.veskpatch", std::nullopt},
      {"no such file", shelf / "gone.veskpatch", std::nullopt},
      {"a path that is not UTF-8", shelf / "\xff\xfe.veskpatch", std::nullopt},
      {"the plug-in's own location", std::nullopt, std::nullopt, abi::kPresetLocationPlugin},
      {"a file location without a path", std::nullopt, std::nullopt},
  };
  // Each preset is offered to both plug-ins, the instrument's id before the effect's; the order is
  // compared too.
  const std::vector<std::pair<std::string, std::string>> ids = {{"clap", "com.dorvek.vesk"},
                                                                {"clap", "com.dorvek.vesk.fx"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    minihost::Receiver receiver;
    // A file that is passed over is not an error: the call answers true and reports nothing, so a
    // host can go on through the folder.
    EXPECT_TRUE(rig.metadata(c.file, receiver, c.kind));
    EXPECT_TRUE(receiver.errors.empty());
    if (!c.told) {
      EXPECT_TRUE(receiver.presets.empty());
      continue;
    }
    ASSERT_EQ(receiver.presets.size(), 1u);
    const minihost::Receiver::Preset& p = receiver.presets[0];
    EXPECT_EQ(p.name, c.told->name);
    EXPECT_FALSE(p.load_key);
    EXPECT_EQ(p.plugin_ids, ids);
    EXPECT_EQ(p.flags, c.told->flags);
    EXPECT_EQ(p.description, c.told->description);
    EXPECT_EQ(p.creators, c.told->creators);
  }
}

TEST(PresetDiscovery, MetadataTheHostRefusesOrCannotBeHandedFails) {
  ProviderRig rig;
  ASSERT_TRUE(rig.init());
  const fs::path shelf = rig.presets();
  write_file(shelf / "plain.veskpatch", patch_text(PatchMeta{}));
  // The length is given because a plain literal would end at the NUL and leave "two": 3 + 1 + 5 =
  // 9 bytes.
  write_file(shelf / "nul.veskpatch", patch_text(described(std::string("two\0parts", 9), "", "")));
  // A description or creator holding a NUL is left out; the preset is still told.
  write_file(shelf / "odd.veskpatch",
             patch_text(described("Odd", std::string("a\0b", 3), std::string("c\0d", 3))));
  const struct {
    const char* name;
    fs::path file;
    // Sets up the receiver before the call, to refuse or to lack a callback.
    std::function<void(minihost::Receiver&)> host;
    // Null where the call should succeed.
    const char* error;
  } cases[] = {
      {"a refused preset", shelf / "plain.veskpatch", [](minihost::Receiver& r) { r.refuse_begin = true; },
       "host refused preset metadata"},
      {"a receiver without begin", shelf / "plain.veskpatch", [](minihost::Receiver& r) { r.offers_begin = false; },
       "host refused preset metadata"},
      {"a name with a NUL", shelf / "nul.veskpatch", [](minihost::Receiver&) {}, "preset name contains a NUL byte"},
      {"a description and creator with a NUL", shelf / "odd.veskpatch", [](minihost::Receiver&) {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    minihost::Receiver receiver;
    c.host(receiver);
    // The answer and the reported error must agree: false with exactly one error, or true with
    // none.
    EXPECT_EQ(rig.metadata(c.file, receiver), c.error == nullptr);
    if (!c.error) {
      EXPECT_TRUE(receiver.errors.empty());
      ASSERT_EQ(receiver.presets.size(), 1u);
      // Only the two fields with a NUL are dropped, each by itself, and the name "Odd" is still
      // told.
      EXPECT_FALSE(receiver.presets[0].description);
      EXPECT_TRUE(receiver.presets[0].creators.empty());
      continue;
    }
    EXPECT_EQ(receiver.errors, std::vector<std::string>{c.error});
    EXPECT_TRUE(receiver.presets.empty());
  }
}

// The library as a host loads it: the provider lists every factory preset as factory content.
TEST(PresetDiscovery, TheBuiltLibraryListsTheFactoryPresets) {
  // Declared before the library, so the library is opened under the scratch home and let go before
  // that home is deleted.
  ScratchHome home;
  std::string error;
  auto library = minihost::Library::open(VESK_CLAP_PATH, &error);
  ASSERT_TRUE(library) << error;
  const abi::PresetDiscoveryFactory* f = library->presets();
  ASSERT_NE(f, nullptr);
  minihost::Indexer indexer;
  const abi::PresetProvider* p = minihost::create_provider(f, indexer, "com.dorvek.vesk.presets");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->init(p));
  ASSERT_EQ(indexer.locations.size(), 1u);
  // One receiver gathers the presets of all the files, so the checks after the loop see them
  // together.
  minihost::Receiver receiver;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(*indexer.locations[0].location)) {
    if (entry.path().extension() != ".veskpatch") continue;
    ++files;
    EXPECT_TRUE(p->get_metadata(p, abi::kPresetLocationFile, entry.path().c_str(), receiver.record()))
        << entry.path();
  }
  // The provider's code belongs to the loaded library, so it is destroyed while `library` is still
  // held.
  p->destroy(p);
  // The fresh home's shelf holds the shipped presets and nothing else, so the counts match.
  EXPECT_EQ(files, shipped::docs(LibraryKind::presets).size());
  EXPECT_TRUE(receiver.errors.empty());
  // Not compared with the number of files: a file without an output on its top grid is passed over
  // and yields no preset.
  EXPECT_GT(receiver.presets.size(), 0u);
  for (const minihost::Receiver::Preset& preset : receiver.presets) {
    EXPECT_EQ(preset.flags, std::optional<uint32_t>(abi::kPresetIsFactoryContent)) << preset.name;
    EXPECT_FALSE(preset.name.empty());
  }
}

}  // namespace
}  // namespace vesk::clap
