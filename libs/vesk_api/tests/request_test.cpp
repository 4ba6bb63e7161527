// Requests as values: one per tool, owning their arguments, and which of them count as changes.
#include <gtest/gtest.h>

#include <set>

#include "fake_service.hpp"

using vesk::api::kToolCount;
using vesk::api::ToolId;
using vesk::api::VeskRequest;
using vesk_api_fake::default_request;

TEST(Requests, OneVariantPerRowInTableOrder) {
  // A request's tool() must be its row number, because code elsewhere in these tests goes from
  // index to ToolId to row by casting.
  for (size_t k = 0; k < kToolCount; ++k) {
    const VeskRequest r = default_request(ToolId(k));
    EXPECT_EQ(size_t(r.tool()), k);
    EXPECT_EQ(r.name(), vesk::api::row(ToolId(k)).name);
  }
  // Fixed name and number for one tool, so a shift of the whole table is noticed even though the
  // loop would follow it.
  EXPECT_EQ(default_request(ToolId::analyze).name(), "analyze");
  EXPECT_EQ(size_t(ToolId::analyze), 45u);
}

TEST(Requests, ExactlyTheFortyTwoChangingToolsMutate) {
  // Grouped for reading; the set sorts the names itself. A tool that starts or stops changing the
  // document needs an edit here and in both counts of 42.
  const std::set<std::string_view> changing = {
      "set_document",  "load_patch",      "insert_patch",    "add_node",
      "remove_node",   "rename_node",     "containerize",    "inline",
      "paste",         "swap_kind",       "set_arity",       "connect",
      "set_modulation_amount",            "disconnect",      "set_param",
      "set_array",     "randomize_array", "set_notes",       "load_sample",
      "warp_sample",   "collect_samples", "install_samples", "import_patch",
      "export_patch",  "set_sequence",    "set_enum",        "set_transport",
      "set_link",      "set_macro",       "launch",          "scene",
      "fire_scene",    "pattern",         "morph",           "apply",
      "undo",          "redo",            "goto",            "replay",
      "load_preset",   "load_subgrid",    "load_sequence"};
  // A set drops repeated names, so this count also fails if one name is listed twice in place of
  // another.
  ASSERT_EQ(changing.size(), 42u);
  size_t mutating = 0;
  for (size_t k = 0; k < kToolCount; ++k) {
    const VeskRequest r = default_request(ToolId(k));
    // Checked in both directions: a listed tool must mutate, and a tool that is not listed must
    // not.
    EXPECT_EQ(r.mutates(), changing.contains(r.name())) << r.name();
    // The answer can be had from a request or from an id alone, and the two must agree for each
    // tool.
    EXPECT_EQ(vesk::api::mutates(ToolId(k)), r.mutates());
    mutating += r.mutates();
  }
  // Catches a name in the set that belongs to no tool. A misspelt entry is never looked up by the
  // loop, so with a matching flag elsewhere the sum would be 41.
  EXPECT_EQ(mutating, 42u);
  // Look-alikes that differ.
  EXPECT_TRUE(vesk::api::mutates(ToolId::export_patch));
  // The name is no guide: export_patch counts as a change while save_patch does not, and
  // install_samples does while install_pack does not.
  EXPECT_FALSE(vesk::api::mutates(ToolId::save_patch));
  EXPECT_TRUE(vesk::api::mutates(ToolId::collect_samples));
  EXPECT_TRUE(vesk::api::mutates(ToolId::install_samples));
  EXPECT_FALSE(vesk::api::mutates(ToolId::install_pack));
  for (ToolId id : {ToolId::load_preset, ToolId::load_subgrid, ToolId::load_sequence})
    EXPECT_TRUE(vesk::api::mutates(id));
  // Sharing the load_ prefix with the tools above decides nothing: load_gesture and load_bindings
  // leave the flag false.
  for (ToolId id : {ToolId::load_gesture, ToolId::load_bindings, ToolId::analyze, ToolId::help})
    EXPECT_FALSE(vesk::api::mutates(id));
}

TEST(Requests, ACopyOwnsItsArguments) {
  VeskRequest original(vesk::api::VeskApiHelpParams{"connect"});
  VeskRequest copy = original;
  // Writes through the pointer into the original after the copy was made. If the two shared their
  // argument, the copy would now read "undo".
  original.get_if<ToolId::help>()->tool = "undo";
  // Must stop the test on null, since the next line dereferences the same lookup.
  ASSERT_NE(copy.get_if<ToolId::help>(), nullptr);
  EXPECT_EQ(copy.get_if<ToolId::help>()->tool, "connect");
  // get_if answers null for a tool other than the one held, so it can be used to ask which tool a
  // request is.
  EXPECT_EQ(copy.get_if<ToolId::connect>(), nullptr);
  // `copy` is not read after this; its argument now belongs to `moved`.
  VeskRequest moved = std::move(copy);
  EXPECT_EQ(moved.get_if<ToolId::help>()->tool, "connect");
}

TEST(Requests, LabelsNameTheToolAndWhatItTouched) {
  using namespace vesk::api;
  // Labels are for reading and differ from the encoding. 0.1f shows as 0.1, not
  // 0.10000000149011612, and 1.0f as 1. Optionals print as None or Some(...), and node lists are
  // quoted and escaped. Other text goes in unchanged, so " my patch " gives two spaces after
  // load_patch. Connect leaves out its amount, set_enum is labelled set_param, and load_preset is
  // written "load preset".
  const std::pair<VeskRequest, std::string_view> cases[] = {
      {VeskApiConnectParams{.from_node = "3:0", .from_port = "out", .to_node = "4:0", .to_port = "in", .amount = 0.5f},
       "connect 3:0.out -> 4:0.in"},
      {VeskApiDisconnectParams{.from_node = "3:0", .from_port = "out", .to_node = "4:0", .to_port = "in"},
       "disconnect 3:0.out -> 4:0.in"},
      {VeskApiSetModulationAmountParams{.from_node = "3:0", .from_port = "out", .to_node = "4:0", .to_port = "in", .amount = 0.1f},
       "set_modulation_amount 3:0.out -> 4:0.in = 0.1"},
      {VeskApiSetParamParams{.node = "7:0", .control = "cutoff", .value = 0.25f}, "set_param 7:0.cutoff = 0.25"},
      {VeskApiSetParamParams{.node = "7:0", .control = "cutoff", .value = 1.0f}, "set_param 7:0.cutoff = 1"},
      {VeskApiSetParamParams{.node = "7:0", .control = "cutoff", .value = -2.5f}, "set_param 7:0.cutoff = -2.5"},
      {VeskApiSetEnumParams{.node = "7:0", .control = "shape", .label = "saw"}, "set_param 7:0.shape = saw"},
      {VeskApiRandomizeArrayParams{.node = "7:0"}, "randomize_array 7:0.None"},
      {VeskApiRandomizeArrayParams{.node = "7:0", .array = "steps"}, "randomize_array 7:0.Some(\"steps\")"},
      {VeskApiReplayParams{}, "replay None"},
      {VeskApiReplayParams{.from_seq = 12}, "replay Some(12)"},
      {VeskApiContainerizeParams{.nodes = {"3:0", "4:0"}}, "containerize [\"3:0\", \"4:0\"]"},
      {VeskApiContainerizeParams{}, "containerize []"},
      {VeskApiContainerizeParams{.nodes = {"a\"b\\c\n"}}, "containerize [\"a\\\"b\\\\c\\n\"]"},
      {VeskApiSetArityParams{.node = "7:0", .n = 4}, "set_arity 7:0 4"},
      {VeskApiGotoParams{.id = 12}, "goto 12"},
      {VeskApiLoadPresetParams{.name = "Glass Pad"}, "load preset Glass Pad"},
      {VeskApiLoadPatchParams{.path = " my patch "}, "load_patch  my patch "},
      {VeskApiInsertPatchParams{.name = "fdn"}, "insert_patch fdn"},
      {VeskApiAddNodeParams{.kind = "svf", .x = 3}, "add_node svf"},
      {VeskApiRemoveNodeParams{.node = "2:1"}, "remove_node 2:1"},
      {VeskApiRenameNodeParams{.node = "2:1", .name = "lead"}, "rename_node 2:1 -> lead"},
      {VeskApiInlineParams{.subgrid = "5:0"}, "inline 5:0"},
      {VeskApiSwapKindParams{.node = "2:1", .kind = "ladder"}, "swap_kind 2:1 -> ladder"},
      {VeskApiSetArrayParams{.node = "7:0", .array = "steps", .values = {1}}, "set_array 7:0.steps"},
      {VeskApiSetNotesParams{.node = "7:0", .array = "notes"}, "set_notes 7:0.notes"},
      {VeskApiLoadSampleParams{.node = "9:0", .name = "kick"}, "load_sample 9:0"},
      {VeskApiWarpSampleParams{.node = "9:0"}, "warp_sample 9:0"},
      {VeskApiImportPatchParams{.path = "/tmp/a.veskpatch"}, "import_patch /tmp/a.veskpatch"},
      {VeskApiExportPatchParams{.path = "out"}, "export_patch out"},
      {VeskApiSetSequenceParams{.node = "7:0", .array = "cutoff"}, "set_sequence 7:0.cutoff"},
      {VeskApiLoadSubgridParams{.name = "bass"}, "load_subgrid bass"},
      {VeskApiLoadSequenceParams{.name = "arp", .node = "7:0"}, "load_sequence arp"},
      {VeskApiAnalyzeParams{.seconds = 1}, "analyze"},
      {VeskApiPasteParams{.patch = "{}"}, "paste"},
      {VeskApiSetTransportParams{.bpm = 120}, "set_transport"},
  };
  for (const auto& [request, label] : cases) EXPECT_EQ(request.label(), label) << request.name();

  // The 63 others are their names.
  size_t plain = 0;
  // Guards the table above against going stale: giving a plain tool a label of its own lowers the
  // count to 62 and calls for a new row there.
  for (size_t k = 0; k < kToolCount; ++k) {
    const VeskRequest r = vesk_api_fake::default_request(ToolId(k));
    // Default records are enough here, because a label that adds anything, even just a space,
    // already differs from the name.
    if (r.label() == r.name()) ++plain;
  }
  EXPECT_EQ(plain, 63u);
}
