// Preset load: the extension's two ids, the refusals that change nothing, and loads from a file or
// by a compiled-in preset's key, inactive and active.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "dorvek_serial/json.hpp"
#include "processor_rig.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_shipped/presets.hpp"

namespace vesk::clap {
namespace {

namespace fs = std::filesystem;
using testing::patch;
using testing::PluginRig;

// Drives the plugin's preset-load extension as a host would, then compares the editor's document
// and metadata, the macro bank and the host's error log with what the load should have left. File
// presets are written under the rig's home directory first, while compiled-in ones are named by
// key. The refusal test records one baseline and runs its whole table on the same instance, so a
// case that changed something would be caught at once. The last test also runs a process call,
// since a plan reaches the audio side through that call.
std::string document_json(const Document& doc) { return dorvek::serial::to_json_text(doc); }

// An output stream does not create folders, so the parent is made first. Binary mode keeps the
// encoded payload byte for byte.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A patch that validates and the compiler refuses: one keyboard's voices feed another keyboard.
Document uncompilable() {
  GraphBuilder g(nodes::shared_registry());
  const NodeId a = *g.add("keyboard");
  const NodeId b = *g.add("keyboard");
  const NodeId osc = *g.add("sine_osc");
  const NodeId out = *g.add("audio_out");
  Document& doc = g.doc_mut();
  testing::wire(doc, a, "pitch", osc, "pitch");
  // This cable makes the document uncompilable: the oscillator is pitched by keyboard a and drives
  // a control of keyboard b. It is wired like the others, so validation accepts it and the refusal
  // comes from the compiler.
  testing::wire(doc, osc, "out", b, "glide");
  testing::wire(doc, osc, "out", out, "in");
  // Moving the builder out ends the use of `doc`, which refers into it, so all wiring has to come
  // before this line.
  return std::move(g).into_document();
}

// Starts from the rig's ordinary patch and changes nothing but the oscillator's kind. Node ids and
// cables stay intact, which leaves the kind as the reason for the refusal.
Document unknown_kind() {
  Document doc = patch();
  for (auto& [id, node] : doc.nodes)
    if (node.kind == "sine_osc") node.kind = "no_such_kind";
  return doc;
}

// `location` and `key` may be null: file loads pass no key, and compiled-in loads pass no
// location. The result is the bool the host would see; the message goes to the host's error log.
bool load(const PluginRig& rig, uint32_t kind, const char* location, const char* key) {
  return rig.ext<abi::PluginPresetLoad>("clap.preset-load/2").from_location(rig.plugin, kind, location, key);
}

TEST(PresetLoad, BothIdsAnswerTheSameExtension) {
  PluginRig rig;
  const void* current = rig.plugin->get_extension(rig.plugin, "clap.preset-load/2");
  ASSERT_NE(current, nullptr);
  // Compares addresses, so both ids must answer with the same table and not with two equal ones.
  // The id without a version suffix, next, must get null, which rules out a lookup by prefix.
  EXPECT_EQ(rig.plugin->get_extension(rig.plugin, "clap.preset-load.draft/2"), current);
  EXPECT_EQ(rig.plugin->get_extension(rig.plugin, "clap.preset-load"), nullptr);
}

TEST(PresetLoad, ARefusedLoadLeavesDocumentMacrosAndMetadataAsTheyWere) {
  PluginRig rig;
  ASSERT_TRUE(rig.initialised);
  const fs::path dir = rig.home.dir / "presets-here";
  PatchMeta named;
  named.name = "Refused";
  write_file(dir / "prose.veskpatch", "a letter, not a patch");
  write_file(dir / "unknown.veskpatch", encode_patch_file(unknown_kind(), History(), named));
  write_file(dir / "uncompilable.veskpatch", encode_patch_file(uncompilable(), History(), named));
  // The byte 0xff cannot occur in UTF-8. No such file is written, and the expected message speaks
  // of the encoding and not of reading, so the path text has to be checked before the file is
  // opened. These strings are named variables because the table below keeps pointers into them.
  const std::string not_utf8 = (dir / "\xff.veskpatch").string();
  const std::string missing = (dir / "missing.veskpatch").string();
  const std::string prose = (dir / "prose.veskpatch").string();
  const std::string unknown = (dir / "unknown.veskpatch").string();
  const std::string refused = (dir / "uncompilable.veskpatch").string();

  // What stands before: a patch, macro values and metadata of its own.
  ASSERT_FALSE(rig.main().install_document(patch("lag_delay")));
  // Eight different values, so a single slot overwritten or shifted by a refused load would show.
  rig.main().set_macros_from_document({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
  PatchMeta before;
  before.name = "Before";
  before.patch_id = "p-before";
  rig.core().editor.set_document_meta(before);
  // The document is kept as text because the builder's own copy is what a load would change.
  const std::string doc = document_json(rig.core().editor.builder.doc());
  const std::array<float, 8> macros = shared_of(rig.plugin)->host_bank->values();

  const struct {
    const char* name;
    uint32_t kind;
    const char* location;
    const char* key;
    const char* error;
  } cases[] = {
      {"a path that is not UTF-8", abi::kPresetLocationFile, not_utf8.c_str(), nullptr, "preset path is not UTF-8"},
      {"a missing file", abi::kPresetLocationFile, missing.c_str(), nullptr, "could not read the preset file"},
      {"a file location without a path", abi::kPresetLocationFile, nullptr, nullptr, "could not read the preset file"},
      {"not a patch", abi::kPresetLocationFile, prose.c_str(), nullptr, "not a valid .veskpatch payload"},
      {"no key", abi::kPresetLocationPlugin, nullptr, nullptr, "internal presets need a load key"},
      {"a key that is not UTF-8", abi::kPresetLocationPlugin, nullptr, "\xff", "internal presets need a load key"},
      {"an unknown key", abi::kPresetLocationPlugin, nullptr, "no-such-preset", "unknown factory preset load key"},
      {"a document of an unknown kind", abi::kPresetLocationFile, unknown.c_str(), nullptr,
       "document failed to validate"},
      {"a document the compiler refuses", abi::kPresetLocationFile, refused.c_str(), nullptr,
       "document failed to compile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so the comparison with a one-element list proves exactly one message
    // per refusal.
    rig.host.errors.clear();
    EXPECT_FALSE(load(rig, c.kind, c.location, c.key));
    EXPECT_EQ(rig.host.errors, std::vector<std::string>{c.error});
    EXPECT_EQ(document_json(rig.core().editor.builder.doc()), doc);
    EXPECT_EQ(shared_of(rig.plugin)->host_bank->values(), macros);
    EXPECT_EQ(rig.core().editor.document_meta, before);
  }
}

TEST(PresetLoad, AFileLoadsItsDocumentMacrosAndMetadataWithItsPatchIdScopingTheBindings) {
  PluginRig rig;
  const fs::path file = rig.home.dir / "presets-here" / "lead.veskpatch";
  PatchMeta meta;
  meta.name = "Lead";
  meta.patch_id = "p-lead";
  // Slot 1 lies above the range on purpose. The metadata must keep 1.7 as written in the file,
  // while the host's bank and the editor's bank both come out at 1.0.
  meta.macro_values = std::array<float, 8>{0.5f, 1.7f, 0, 0, 0, 0, 0, 0.25f};
  write_file(file, encode_patch_file(patch("lag_delay"), History(), meta));
  // Clears whatever setting up the instance reported, so the count of one below belongs to this
  // load.
  rig.host.rescans.clear();
  // The streamed operand is evaluated only when the assertion fails, so `front()` is not called on
  // the empty log of a successful load.
  ASSERT_TRUE(load(rig, abi::kPresetLocationFile, file.c_str(), nullptr)) << rig.host.errors.front();
  EXPECT_TRUE(rig.host.errors.empty());
  const editor::Editor& ed = rig.core().editor;
  EXPECT_TRUE(ed.builder.doc().first_of_kind_in(kRootId, "lag_delay"));
  EXPECT_EQ(ed.document_meta, meta);
  EXPECT_EQ(ed.bindings.scope().patch, std::optional<std::string>("p-lead"));
  EXPECT_EQ(shared_of(rig.plugin)->host_bank->values(), (std::array<float, 8>{0.5f, 1.0f, 0, 0, 0, 0, 0, 0.25f}));
  EXPECT_FLOAT_EQ(ed.macros->get(1), 1.0f);
  EXPECT_EQ(rig.host.rescans.size(), 1u);

  // A file without macro values sets eight zeros.
  const fs::path plain = rig.home.dir / "presets-here" / "plain.veskpatch";
  write_file(plain, encode_patch_file(patch(), History(), PatchMeta{}));
  ASSERT_TRUE(load(rig, abi::kPresetLocationFile, plain.c_str(), nullptr));
  // The first load left 0.5, 1.0 and 0.25 in the bank, so zeros here mean the values were reset
  // and not merely left alone. The patch id "p-lead" must be gone in the same way.
  EXPECT_EQ(shared_of(rig.plugin)->host_bank->values(), (std::array<float, 8>{}));
  EXPECT_FALSE(rig.core().editor.document_meta.patch_id);
}

TEST(PresetLoad, ACompiledInPresetLoadsByItsKeyWithNoFileOnDisk) {
  PluginRig rig;
  const std::optional<presets::ShippedPatch> init = presets::shipped_document(LibraryKind::presets, "init");
  ASSERT_TRUE(init);
  // Nothing of the library on disk to read from.
  std::error_code ignored;
  // The overload taking an error code does not throw if the removal fails.
  fs::remove_all(rig.home.dir, ignored);
  // Installs a document with a delay node, whose absence afterwards shows that the preset replaced
  // it.
  ASSERT_FALSE(rig.main().install_document(patch("lag_delay")));
  ASSERT_TRUE(load(rig, abi::kPresetLocationPlugin, nullptr, "init")) << rig.host.errors.front();
  const editor::Editor& ed = rig.core().editor;
  EXPECT_EQ(ed.document_meta, init->meta);
  EXPECT_EQ(ed.builder.doc().nodes.size(), init->document.nodes.size());
  EXPECT_FALSE(ed.builder.doc().first_of_kind_in(kRootId, "lag_delay"));
  // Holds whether or not the preset carries macro values: without them the bank must be all zeros.
  EXPECT_EQ(shared_of(rig.plugin)->host_bank->values(), init->meta.macro_values.value_or(std::array<float, 8>{}));
}

TEST(PresetLoad, WhileActiveTheNewPlanReachesTheAudioSide) {
  testing::ActiveRig rig(PluginVariant::Instrument, 256, patch());
  ASSERT_TRUE(rig.active);
  const fs::path file = rig.home.dir / "presets-here" / "delay.veskpatch";
  write_file(file, encode_patch_file(patch("lag_delay"), History(), PatchMeta{}));
  ASSERT_TRUE(load(rig, abi::kPresetLocationFile, file.c_str(), nullptr)) << rig.host.errors.front();
  const std::optional<NodeId> delay = rig.core().editor.builder.doc().first_of_kind_in(kRootId, "lag_delay");
  ASSERT_TRUE(delay);
  minihost::Audio audio(256);
  minihost::Events events;
  // One process call is needed because the load just queues the new plan, and the processor adopts
  // it inside the call.
  rig.run(audio, events);
  bool playing = false;
  // Plan identities carry the document's node ids, so finding the delay's id ties the running plan
  // to the loaded file.
  for (const NodeIdentity& id : rig.plan().identities) playing = playing || id.id == *delay;
  EXPECT_TRUE(playing);
}

}  // namespace
}  // namespace vesk::clap
