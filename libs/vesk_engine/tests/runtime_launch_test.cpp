// Launches and mutes: replacing armed commands, counted mutes across targets, toggles from the
// top, the loop wrap, and the interface's list of armed launches.

#include <gtest/gtest.h>

#include <memory>

#include "runtime_plan_builder.hpp"
#include "runtime_voice_plan.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/launch.hpp"

namespace vesk {
namespace {

using voice_fixture::ResetCounter;

// These identify mute targets and are separate from node indices: kA and kB are keys of
// plan.mute_targets, while the modules they silence are nodes 0 and 1 of the built plan.
const NodeId kA{1, 0}, kB{2, 0};

// Two targets over one module (node 0); target B also covers node 1.
Plan two_targets() {
  // Node 0 is listed by both targets, so its mute count can reach 2, while node 1 can only reach 1
  // through kB.
  test::PlanBuilder b(512);
  const uint32_t n0 = b.node(std::make_unique<ResetCounter>());
  const uint32_t n1 = b.node(std::make_unique<ResetCounter>());
  Plan plan = b.build({});
  // There is one counter per node, in node order. Starting at zero matches the targets, which both
  // start unmuted.
  plan.mute_counts.assign(2, 0);
  plan.mute_targets[kA] = MuteTarget{{n0}, {}, false};
  plan.mute_targets[kB] = MuteTarget{{n0, n1}, {}, false};
  // The capacity of this list is the limit on armed commands: a full list refuses instead of
  // growing. The replacement test relies on it.
  plan.pending_launches.reserve(4);
  return plan;
}

// The downcast holds only because two_targets puts a ResetCounter at both node indices.
int node_resets(const Plan& plan, size_t n) { return static_cast<const ResetCounter&>(*plan.nodes[n]).resets; }

// The count of node 0 goes 1 (kA muted), 2 (kB muted), 1 (kA unmuted), 0 (kB unmuted). Only the
// step to 0 starts a fade-in.
TEST(RuntimeLaunch, ModulesUnderTwoMutedTargetsStaySilentUntilBothUnmute) {
  Plan plan = two_targets();
  EXPECT_TRUE(apply_mute(plan, kA, true, false));
  EXPECT_EQ(plan.node_states[0], NodeState::FadingOut);
  // One rendered block finishes the fade, so the state moves from FadingOut to Silenced here and
  // not in apply_mute.
  process_block(plan, 16);
  EXPECT_EQ(plan.node_states[0], NodeState::Silenced);
  EXPECT_TRUE(apply_mute(plan, kB, true, false));
  EXPECT_EQ(plan.node_states[0], NodeState::Silenced);  // already silent: no new fade
  EXPECT_EQ(plan.node_states[1], NodeState::FadingOut);
  apply_mute(plan, kA, false, false);
  EXPECT_EQ(plan.mute_counts[0], 1);
  EXPECT_EQ(plan.node_states[0], NodeState::Silenced);
  apply_mute(plan, kB, false, false);
  EXPECT_EQ(plan.node_states[0], NodeState::FadingIn);
  // No target is bound to this identity, so the call reports false.
  EXPECT_FALSE(apply_mute(plan, NodeId{9, 0}, true, false));
  // Seeding goes straight to Silenced without a fade, even though node 0 was just fading in.
  EXPECT_TRUE(seed_muted(plan, kA, true));
  EXPECT_EQ(plan.node_states[0], NodeState::Silenced);
}

TEST(RuntimeLaunch, ToggleFromTopRestartsOnlyAMutedTarget) {
  Plan plan = two_targets();
  fire(plan, LaunchCommand{launch_kind::kToggle, 0, kA, 0, true});  // audible: only fades out
  EXPECT_EQ(node_resets(plan, 0), 0);
  EXPECT_TRUE(plan.mute_targets[kA].muted);
  // No block runs between the two toggles, so the restart depends on the target's muted flag and
  // does not wait for the fade-out to finish.
  fire(plan, LaunchCommand{launch_kind::kToggle, 0, kA, 0, true});  // muted: restarts and fades in
  EXPECT_EQ(node_resets(plan, 0), 1);
  EXPECT_FALSE(plan.mute_targets[kA].muted);
  EXPECT_EQ(plan.node_states[0], NodeState::FadingIn);
}

TEST(RuntimeLaunch, ArmedCommandsReplaceTheirNodesOwnClass) {
  Plan plan = two_targets();
  EXPECT_TRUE(launch(plan, LaunchCommand{launch_kind::kOff, 0, kA, 4.0, false}));
  // A second kOff for the same node takes the place of the first, so one entry remains, with the
  // newer period of 1.0.
  EXPECT_TRUE(launch(plan, LaunchCommand{launch_kind::kOff, 0, kA, 1.0, false}));
  ASSERT_EQ(plan.pending_launches.size(), 1u);
  EXPECT_EQ(plan.pending_launches[0].period, 1.0);
  // A pattern command belongs to another class than a mute, so it is added beside the armed kOff.
  EXPECT_TRUE(launch(plan, LaunchCommand{launch_kind::kPattern, 2, kA, 4.0, false}));
  EXPECT_EQ(plan.pending_launches.size(), 2u);
  EXPECT_FALSE(launch(plan, LaunchCommand{launch_kind::kOff, 0, NodeId{9, 0}, 4.0, false}));
  // A full list drops a quantised command and fires an immediate one.
  launch(plan, LaunchCommand{launch_kind::kOff, 0, kB, 4.0, false});
  // This is the fourth entry: a mute and a pattern for each of kA and kB. The loop below pads the
  // list in case reserve gave more room than the four asked for.
  launch(plan, LaunchCommand{launch_kind::kPattern, 1, kB, 4.0, false});
  while (plan.pending_launches.size() < plan.pending_launches.capacity()) plan.pending_launches.push_back({});
  EXPECT_FALSE(launch(plan, LaunchCommand{launch_kind::kOn, 0, NodeId{3, 0}, 4.0, false}));
  // Registering the target first leaves the full list as the reason why the next quantised launch
  // is refused.
  plan.mute_targets[NodeId{3, 0}] = MuteTarget{{1}, {}, false};
  EXPECT_FALSE(launch(plan, LaunchCommand{launch_kind::kOff, 0, NodeId{3, 0}, 4.0, false}));
  // A period of 0 means fire now, which needs no room in the list.
  EXPECT_TRUE(launch(plan, LaunchCommand{launch_kind::kOff, 0, NodeId{3, 0}, 0.0, false}));
  EXPECT_TRUE((plan.mute_targets[NodeId{3, 0}].muted));
  EXPECT_FALSE(launch_in(plan, kA, launch_kind::kOff, 0, false, -1, 0));
}

TEST(RuntimeLaunch, ALaunchArmedBeforeTheLoopEndFiresAfterTheWrap) {
  Plan plan = two_targets();
  Transport& t = *plan.transport;
  // The loop ends at beat 8, the very line an 8-beat period waits for from beat 7, so the playhead
  // wraps instead of passing it.
  t.set_loop(Transport::LoopRange{0, 8});
  t.set_beats(7.0);
  ASSERT_TRUE(launch(plan, LaunchCommand{launch_kind::kOff, 0, kA, 8.0, false}));
  t.set_beats(7.99);
  process_block(plan, 200);  // ends a frame short of the line
  EXPECT_FALSE(plan.mute_targets[kA].muted);
  // The assertion below makes sure this move counts as a loop wrap and not as a jump, since the
  // armed launch is expected to fire on the wrap.
  t.set_beats(0.0);
  ASSERT_EQ(t.moved(), Transport::Move::LoopWrap);
  process_block(plan, 16);
  EXPECT_TRUE(plan.mute_targets[kA].muted);
}

TEST(PendingLaunches, SettleReturnsDueEntriesAndDropsJumpedBackOnes) {
  Transport t;
  t.set_beats(6.0);
  PendingLaunches pending;
  // The bar count says how many bar lines ahead the launch lands. From beat 6 the first line is 8
  // and the second is 12, so bars(2) does not mean the next multiple of 8.
  ASSERT_TRUE(pending.arm_mute(kA, true, LaunchQuantize::bars(1), t));
  ASSERT_TRUE(pending.arm_mute(kB, false, LaunchQuantize::bars(2), t));
  EXPECT_EQ(pending.entries()[0].due, 8.0);
  EXPECT_EQ(pending.entries()[1].due, 12.0);
  EXPECT_EQ(pending.targets(), (std::map<NodeId, bool>{{kA, true}, {kB, false}}));
  // The comparison includes the due beat itself: the entry due at 8.0 is returned and removed, and
  // the one due at 12.0 stays.
  const auto due = pending.settle(8.0);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].node, kA);
  EXPECT_EQ(pending.entries().size(), 1u);
  EXPECT_TRUE(pending.settle(2.0).empty());  // jumped from 9 back to 2: dropped unseen
  EXPECT_TRUE(pending.entries().empty());

  // Inside a loop, the entries the wrap fired come back instead of being dropped.
  t.set_beats(7.0);
  pending.arm(kA, launch_kind::kPattern, 3, false, LaunchQuantize::bars(2), false, t);
  EXPECT_EQ(pending.pattern_targets(), (std::map<NodeId, uint32_t>{{kA, 3}}));
  // Position 0.5 lies before the due beat. Passing the loop range is what makes the backward move
  // a wrap, so the entry is returned; the earlier move back to 2.0 had no range and dropped its
  // entry.
  EXPECT_EQ(pending.settle(0.5, Transport::LoopRange{0, 8}).size(), 1u);
  // No interval: no command, nothing armed.
  EXPECT_FALSE(pending.arm_mute(kA, true, LaunchQuantize::grid("1/5", 1), t));
  EXPECT_TRUE(pending.entries().empty());
}

TEST(PendingLaunches, SecondsToFrames) {
  EXPECT_EQ(seconds_to_frames(0.5, 44100), 22050u);
  EXPECT_EQ(seconds_to_frames(-1, 44100), std::nullopt);
  EXPECT_EQ(seconds_to_frames(1, 0), std::nullopt);
  // The product, 4.8e34 frames, exceeds even a 64-bit count, so there is no result instead of an
  // overflowed one.
  EXPECT_EQ(seconds_to_frames(1e30, 48000), std::nullopt);
}

TEST(LaunchSender, QueuesBehindAFullRingAndKeepsOrder) {
  SpscRing<LaunchCommand> ring(2);
  LaunchSender sender(ring);
  // The ring holds two commands, so patterns 0 and 1 go into it and 2 and 3 wait in the sender.
  for (uint32_t p = 0; p < 4; ++p) sender.send(LaunchCommand{launch_kind::kPattern, p, kA, 0, false});
  EXPECT_EQ(sender.queued(), 2u);
  EXPECT_EQ(ring.pop()->pattern, 0u);
  // The pop freed one place. Sending must first move pattern 2 into it and put 9 behind 3; popping
  // 2 below without a flush shows that it did.
  sender.send(LaunchCommand{launch_kind::kPattern, 9, kA, 0, false});
  EXPECT_EQ(ring.pop()->pattern, 1u);
  EXPECT_EQ(ring.pop()->pattern, 2u);
  sender.flush();
  EXPECT_EQ(ring.pop()->pattern, 3u);
  EXPECT_EQ(ring.pop()->pattern, 9u);
  EXPECT_FALSE(ring.pop());
}

}  // namespace
}  // namespace vesk
