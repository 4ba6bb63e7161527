// The plug-in state: the payload's form, the host's streams, and loads that fail changing nothing.

#include <gtest/gtest.h>

#include <string>

#include "dorvek_serial/json.hpp"
#include "plugin_rig.hpp"
#include "vesk_clap/state.hpp"

namespace vesk::clap {
namespace {

using testing::patch;
using testing::PluginRig;

std::string document_json(const Document& doc) { return dorvek::serial::to_json_text(doc); }

// `bytes` holds whatever the stream received, even when `ok` is false, so check `ok` before
// trusting the payload.
struct Saved {
  bool ok;
  std::string bytes;
};
// The stream is taken by value, so each save writes to its own copy and the collected bytes are
// returned with the answer. A test that needs the stream afterwards, for its call count, has to
// call the extension itself.
Saved save(const PluginRig& rig, minihost::WriteStream stream = minihost::WriteStream()) {
  const bool ok = rig.ext<abi::PluginState>("clap.state").save(rig.plugin, stream.stream());
  return {ok, stream.bytes};
}
// `fail` makes the stream report a read error, so a well-formed payload can still be refused.
bool load(const PluginRig& rig, std::string bytes, bool fail = false) {
  minihost::ReadStream stream(std::move(bytes), 5, fail);
  return rig.ext<abi::PluginState>("clap.state").load(rig.plugin, stream.stream());
}

TEST(PluginState, ASaveIsCompactJsonWithItsKeysInOrderAndThePatchIdOnlyWhenThereIsOne) {
  PluginRig rig;
  MacroBank& bank = *shared_of(rig.plugin)->host_bank;
  bank.set(0, 0.1f);
  bank.set(7, 1.0f);
  const std::string doc = document_json(rig.core().editor.builder.doc());
  // Floats are written in their short form: 0.1f gives 0.1 rather than the digits of its double
  // value, and whole numbers keep a decimal, as in 0.0 and 1.0. The comparison is on exact text,
  // so a change of number format breaks it.
  const std::string macros = R"("macro_values":[0.1,0.0,0.0,0.0,0.0,0.0,0.0,1.0])";
  // The first expected text has no "patch_id" key, which holds only while the fresh document has
  // no id.
  ASSERT_FALSE(rig.core().editor.document_meta.patch_id);
  EXPECT_EQ(save(rig).bytes, R"({"document":)" + doc + "," + macros + "}");

  rig.core().editor.set_document_patch_id("p-42");
  const Saved saved = save(rig);
  ASSERT_TRUE(saved.ok);
  EXPECT_EQ(saved.bytes, R"({"document":)" + doc + "," + macros + R"(,"patch_id":"p-42"})");
  EXPECT_EQ(saved.bytes.find('\n'), std::string::npos);

  // A stream taking 3 bytes a call gets every byte; one that takes none or fails fails the save.
  const Saved trickle = save(rig, minihost::WriteStream(3));
  EXPECT_TRUE(trickle.ok);
  EXPECT_EQ(trickle.bytes, saved.bytes);
  for (int64_t answer : {0, -1}) {
    minihost::WriteStream refusing(UINT64_MAX, answer);
    EXPECT_FALSE(rig.ext<abi::PluginState>("clap.state").save(rig.plugin, refusing.stream())) << answer;
    // One call means the save gives up at the first refusal, whether the stream answered 0 or -1,
    // and does not retry.
    EXPECT_EQ(refusing.calls, 1);
  }
  // One message for each of the two refusing streams; the trickling save logged nothing.
  EXPECT_EQ(rig.host.errors, std::vector<std::string>(2, state::kStreamRefused));
}

TEST(PluginState, ALoadThatFailsLeavesDocumentMacrosAndPatchIdAsTheyWere) {
  PluginRig rig;
  // The id and macro 1 are moved off their starting values, so a load that reset or replaced them
  // would show.
  rig.core().editor.set_document_patch_id("kept");
  shared_of(rig.plugin)->host_bank->set(1, 0.5f);
  const std::string before = document_json(rig.core().editor.builder.doc());
  const std::string other = document_json(patch("lag_delay"));
  Document unknown = patch();
  // Renaming the kinds keeps the JSON readable, so this document passes decoding and is refused at
  // validation, with a different message.
  for (auto& [id, node] : unknown.nodes) node.kind = "no_such_kind";
  // All ones, while the bank holds 0.5 in slot 1: macros applied before the failure was noticed
  // would be caught.
  const std::string eight = R"("macro_values":[1,1,1,1,1,1,1,1])";

  const struct {
    const char* name;
    std::string bytes;
    bool read_error = false;
    // Empty when the message text is not checked, as for the read error; exactly one message is
    // still required.
    std::optional<std::string> logged;
  } cases[] = {
      {"seven values", R"({"document":)" + other + R"(,"macro_values":[1,1,1,1,1,1,1]})", false, "invalid state payload"},
      {"a second object", R"({"document":)" + other + "," + eight + "} {}", false, "invalid state payload"},
      {"trailing text", R"({"document":)" + other + "," + eight + "} x", false, "invalid state payload"},
      {"a repeated key", R"({"document":)" + other + "," + eight + "," + eight + "}", false, "invalid state payload"},
      {"no document", "{" + eight + "}", false, "invalid state payload"},
      {"no macros", R"({"document":)" + other + "}", false, "invalid state payload"},
      {"a value not a number", R"({"document":)" + other + R"(,"macro_values":[1,1,1,1,1,1,1,"1"]})", false,
       "invalid state payload"},
      {"not JSON", "\x01\x02", false, "invalid state payload"},
      {"empty", "", false, "invalid state payload"},
      {"a document that does not read", R"({"document":{"nodes":7},)" + eight + "}", false, "invalid state payload"},
      {"a document that does not validate", R"({"document":)" + document_json(unknown) + "," + eight + "}", false,
       "document failed to validate"},
      {"a read error", R"({"document":)" + other + "," + eight + "}", true, std::nullopt},
  };
  // One rig runs through all the cases, so a change that slips in during one load also fails the
  // cases after it. Only the error list is cleared between them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig.host.errors.clear();
    EXPECT_FALSE(load(rig, c.bytes, c.read_error));
    EXPECT_EQ(document_json(rig.core().editor.builder.doc()), before);
    EXPECT_EQ(shared_of(rig.plugin)->host_bank->get(1), 0.5f);
    EXPECT_EQ(rig.core().editor.document_meta.patch_id, "kept");
    ASSERT_EQ(rig.host.errors.size(), 1u);
    if (c.logged) {
      EXPECT_EQ(rig.host.errors[0], *c.logged);
    }
  }
  // Rescans were not cleared in the loop, so this covers the whole table: no refused load told the
  // host that values changed.
  EXPECT_TRUE(rig.host.rescans.empty());
}

TEST(PluginState, ALoadInstallsTheDocumentClampsTheMacrosAndAsksForARescanOnlyOnChange) {
  PluginRig rig;
  const std::string doc = document_json(patch("lag_delay"));
  // The keys come in another order than a save writes them, and the unknown "extra" with its
  // nested values is skipped, so neither makes a load fail.
  const std::string payload =
      R"({"extra":[1,{"x":2}],"macro_values":[1.7,0,0,0,0,0,0,0.25],"patch_id":"p-1","document":)" + doc + "}";
  ASSERT_TRUE(load(rig, payload));
  // 1.7 is clamped to 1.0 and 0.25 passes unchanged; the editor's bank then has to match the
  // host's.
  EXPECT_EQ(shared_of(rig.plugin)->host_bank->values(), (std::array<float, 8>{1.0f, 0, 0, 0, 0, 0, 0, 0.25f}));
  EXPECT_EQ(rig.core().editor.macros->values(), shared_of(rig.plugin)->host_bank->values());
  EXPECT_EQ(rig.host.rescans, std::vector<uint32_t>{abi::kParamRescanValues});
  EXPECT_EQ(rig.core().editor.document_meta.patch_id, "p-1");
  // The id came with the payload, so it does not count as one minted here.
  EXPECT_FALSE(rig.core().editor.patch_id_minted);
  EXPECT_EQ(rig.core().editor.builder.doc().nodes.size(), patch("lag_delay").nodes.size());

  // The same values again ask for no rescan; a payload without "patch_id" clears it.
  ASSERT_TRUE(load(rig, R"({"document":)" + doc + R"(,"macro_values":[1,0,0,0,0,0,0,0.25]})"));
  // The second payload gives 1 where the first gave 1.7. The bank already holds the clamped 1.0,
  // so nothing differs and the count stays at one.
  EXPECT_EQ(rig.host.rescans.size(), 1u);
  EXPECT_FALSE(rig.core().editor.document_meta.patch_id);
  EXPECT_TRUE(rig.host.errors.empty());
}

TEST(PluginState, WhatOneInstanceSavesASecondLoadsAlike) {
  PluginRig first(PluginVariant::Effect);
  ASSERT_FALSE(first.main().install_document(patch("lag_delay")));
  // Eight different values, so a swapped or shifted slot would show after the round trip.
  first.main().set_macros_from_document({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
  first.core().editor.set_document_patch_id("shared-id");
  const Saved saved = save(first);
  ASSERT_TRUE(saved.ok);

  PluginRig second;
  // The second instance is active when it loads, so the state is replaced on a running plug-in
  // rather than an idle one.
  ASSERT_TRUE(second.plugin->activate(second.plugin, 48000.0, 1, 256));
  // Its own patch edited and saved first, so its saved point lies past where the loaded history starts.
  (void)second.core().editor.builder.add_node_at(kRootId, "gain", Pos{1, 1});
  (void)second.core().editor.builder.add_node_at(kRootId, "gain", Pos{4, 1});
  second.core().editor.mark_saved();
  ASSERT_TRUE(load(second, saved.bytes));
  EXPECT_EQ(document_json(second.core().editor.builder.doc()), document_json(first.core().editor.builder.doc()));
  EXPECT_EQ(shared_of(second.plugin)->host_bank->values(), shared_of(first.plugin)->host_bank->values());
  EXPECT_EQ(second.core().editor.document_meta.patch_id, "shared-id");
  EXPECT_FALSE(second.core().editor.has_unsaved_work());  // the host holds what was loaded
  // Saving again must give the same bytes, so document, macros and id all survive a load without
  // drifting in text.
  EXPECT_EQ(save(second).bytes, saved.bytes);
}

TEST(PluginState, TheEncoderRefusesAValueJsonCannotHold) {
  const Document doc = patch();
  std::array<float, 8> macros{};
  // JSON has no form for NaN, so the encoder returns an error instead of a payload that could not
  // be read back.
  macros[3] = std::numeric_limits<float>::quiet_NaN();
  auto refused = state::encode(doc, macros, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "state serialization failed");
  // The same document with zeroed macros does encode, which leaves the NaN as the cause of the
  // refusal above. The result is dereferenced unchecked, so this line relies on that success.
  auto decoded = state::decode(*state::encode(doc, {}, "id"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->patch_id, "id");
  EXPECT_EQ(document_json(decoded->document), document_json(doc));
}

}  // namespace
}  // namespace vesk::clap
