// One seed, one pattern: the agent's `randomize_array` and the editor's `randomize_node` roll the
// same steps into the same patch, whichever road the roll takes.

#include <gtest/gtest.h>

#include <vector>

#include "agent_rig.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::agent {
namespace {

using testing::AgentRig;

TEST(RandomizeRoads, TheSameSeedStoresTheSameLanesThroughTheAgentAndTheEditor) {
  AgentRig rig;
  const NodeId seq = rig.add("sequencer", "seq 1");
  const NodeId steps = rig.add("step_seq", "seq 2");
  std::vector<float> ramp(16);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 8;
  ASSERT_TRUE(rig.service->set_array(steps.text(), "steps", ramp));
  ASSERT_TRUE(rig.service->set_param(steps.text(), "steps", 6));

  // The editor over the patch as it stands before the agent rolls.
  auto builder = GraphBuilder::from_document(rig.reg, rig.doc());
  ASSERT_TRUE(builder.has_value());
  editor::Editor human(std::move(*builder), rig.reg, rig.storage);

  for (const auto& [node, full_range, seed] :
       {std::tuple{seq, false, uint64_t{42}}, std::tuple{seq, true, uint64_t{7}}, std::tuple{steps, false, uint64_t{42}}}) {
    auto agent = rig.service->randomize_array(node.text(), std::nullopt, full_range, seed);
    ASSERT_TRUE(agent) << agent.error().message;
    editor::randomize::Stream dice{seed};
    const std::vector<std::string> names = human.randomize_node(node, std::nullopt, full_range, dice);
    ASSERT_EQ(names.size(), agent->size());
    for (size_t i = 0; i < names.size(); ++i) {
      const api::ArrayView& row = (*agent)[i];
      EXPECT_EQ(names[i], row.name);
      const std::vector<float>* stored = human.builder.doc().node(node)->array(ControlId{row.control});
      ASSERT_NE(stored, nullptr) << row.name;
      EXPECT_EQ(*stored, row.values) << row.name;
      EXPECT_EQ(*rig.doc().node(node)->array(ControlId{row.control}), row.values) << row.name;
    }
  }
}

}  // namespace
}  // namespace vesk::agent
