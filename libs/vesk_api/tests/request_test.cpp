// Requests as values: one per tool, owning their arguments, and which of them count as changes.
#include <gtest/gtest.h>

#include <set>

#include "fake_service.hpp"

using vesk::api::kToolCount;
using vesk::api::ToolId;
using vesk::api::VeskRequest;
using vesk_api_fake::default_request;

TEST(Requests, OneVariantPerRowInTableOrder) {
  for (size_t k = 0; k < kToolCount; ++k) {
    const VeskRequest r = default_request(ToolId(k));
    EXPECT_EQ(size_t(r.tool()), k);
    EXPECT_EQ(r.name(), vesk::api::row(ToolId(k)).name);
  }
  EXPECT_EQ(default_request(ToolId::analyze).name(), "analyze");
  EXPECT_EQ(size_t(ToolId::analyze), 45u);
}

TEST(Requests, ExactlyTheFortyTwoChangingToolsMutate) {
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
  ASSERT_EQ(changing.size(), 42u);
  size_t mutating = 0;
  for (size_t k = 0; k < kToolCount; ++k) {
    const VeskRequest r = default_request(ToolId(k));
    EXPECT_EQ(r.mutates(), changing.contains(r.name())) << r.name();
    EXPECT_EQ(vesk::api::mutates(ToolId(k)), r.mutates());
    mutating += r.mutates();
  }
  EXPECT_EQ(mutating, 42u);
  // Look-alikes that differ.
  EXPECT_TRUE(vesk::api::mutates(ToolId::export_patch));
  EXPECT_FALSE(vesk::api::mutates(ToolId::save_patch));
  EXPECT_TRUE(vesk::api::mutates(ToolId::collect_samples));
  EXPECT_TRUE(vesk::api::mutates(ToolId::install_samples));
  EXPECT_FALSE(vesk::api::mutates(ToolId::install_pack));
  for (ToolId id : {ToolId::load_preset, ToolId::load_subgrid, ToolId::load_sequence})
    EXPECT_TRUE(vesk::api::mutates(id));
  for (ToolId id : {ToolId::load_gesture, ToolId::load_bindings, ToolId::analyze, ToolId::help})
    EXPECT_FALSE(vesk::api::mutates(id));
}

TEST(Requests, ACopyOwnsItsArguments) {
  VeskRequest original(vesk::api::VeskApiHelpParams{"connect"});
  VeskRequest copy = original;
  original.get_if<ToolId::help>()->tool = "undo";
  ASSERT_NE(copy.get_if<ToolId::help>(), nullptr);
  EXPECT_EQ(copy.get_if<ToolId::help>()->tool, "connect");
  EXPECT_EQ(copy.get_if<ToolId::connect>(), nullptr);
  VeskRequest moved = std::move(copy);
  EXPECT_EQ(moved.get_if<ToolId::help>()->tool, "connect");
}
