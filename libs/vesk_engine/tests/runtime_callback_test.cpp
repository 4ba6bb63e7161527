// Retiring and the callback core: replacements installed in turn and handed back, a full outbound
// ring leaving replacements waiting, plans taking over the clock, value rings drained into the
// running plan, and busy callbacks with a plan hand-over that neither allocate nor free.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "dorvek_testkit/alloc_guard.hpp"
#include "runtime_plan_builder.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/retire.hpp"

namespace vesk {
namespace {

TEST(Retiring, RelayInstallsInTurnAndTakesNothingItCannotHandBack) {
  SpscRing<std::unique_ptr<int>> in(4), out(2);
  Retiring<std::unique_ptr<int>> audio(in, out);
  Retired<std::unique_ptr<int>> control(out);
  auto installed = std::make_unique<int>(0);
  EXPECT_EQ(audio.relay(installed), 0u);
  EXPECT_EQ(*installed, 0);

  in.push(std::make_unique<int>(1));
  in.push(std::make_unique<int>(2));
  int inherited = 0;
  EXPECT_EQ(audio.relay(installed, [&](auto& next, auto& old) noexcept { inherited += *old * 10 + *next; }), 2u);
  EXPECT_EQ(*installed, 2);
  EXPECT_EQ(inherited, 1 + 12);  // 0 → 1, then 1 → 2
  EXPECT_EQ(*out.pop().value(), 0);
  EXPECT_EQ(*out.pop().value(), 1);

  // Outbound full: the replacement waits until the other side drains.
  out.push(std::make_unique<int>(7));
  out.push(std::make_unique<int>(8));
  in.push(std::make_unique<int>(3));
  EXPECT_EQ(audio.relay(installed), 0u);
  EXPECT_EQ(*installed, 2);
  EXPECT_EQ(in.size(), 1u);
  EXPECT_EQ(control.drain(), 2u);
  EXPECT_EQ(control.drain(), 0u);
  EXPECT_EQ(audio.relay(installed), 1u);
  EXPECT_EQ(*installed, 3);
}

TEST(SpscRing, HoldsExactlyItsCapacity) {
  SpscRing<int> ring(3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ring.push(i));
  int extra = 9;
  EXPECT_FALSE(ring.push(extra));
  EXPECT_EQ(extra, 9);
  EXPECT_EQ(ring.pop(), 0);
  EXPECT_TRUE(ring.push(extra));
  EXPECT_EQ(ring.size(), 3u);
}

// Runs across the wrap: a fill takes what there is room for, a drain hands entries over in order and
// leaves the slots it emptied reset (what they held is moved out and freed by the taker).
TEST(SpscRing, FillsAndDrainsRunsAcrossTheWrap) {
  SpscRing<std::unique_ptr<int>> ring(5);
  int next = 0;
  auto make = [&](std::unique_ptr<int>& slot) noexcept { slot = std::make_unique<int>(next++); };
  EXPECT_EQ(ring.fill(3, make), 3u);
  EXPECT_EQ(ring.skip(2), 2u);  // 0 and 1 dropped
  EXPECT_EQ(ring.fill(9, make), 4u);  // room for 4: 3..6, wrapping past the end
  EXPECT_TRUE(ring.full());
  std::vector<int> got;
  auto take = [&](std::unique_ptr<int>& slot) noexcept { got.push_back(*std::exchange(slot, nullptr)); };
  EXPECT_EQ(ring.drain(3, take), 3u);
  EXPECT_EQ(ring.drain(9, take), 2u);
  EXPECT_EQ(ring.drain(9, take), 0u);
  EXPECT_EQ(got, (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.fill(5, make), 5u);
  EXPECT_EQ(ring.skip(9), 5u);
  EXPECT_EQ(ring.front(), nullptr);
}

class MasterSink final : public BlockSink {
 public:
  void after(const Plan& plan, size_t, size_t frames) noexcept override {
    last = master(plan, frames).first[frames - 1];
    blocks++;
  }
  float last = 0;
  int blocks = 0;
};

// A plan whose master is one constant module; launchable as node 1:0, with knob 1:0/0 on the slot.
std::unique_ptr<Plan> constant_plan(float value) {
  test::PlanBuilder b(512);
  const uint32_t out = b.shared();
  const uint32_t n = b.node(std::make_unique<test::doubles::Constant>(value));
  auto plan = std::make_unique<Plan>(b.build({b.run(n, {}, {out})}));
  plan->outputs = {out};
  plan->mute_counts.assign(1, 0);
  plan->mute_targets[NodeId{1, 0}] = MuteTarget{{n}, {}, false};
  plan->pending_launches.reserve(8);
  plan->mute_replay.reserve(1);
  return plan;
}

TEST(CallbackCore, ANewPlanTakesOverTheClockAndWaitsWhileTheRetiredRingIsFull) {
  CallbackRings rings;
  CallbackCore core(rings, constant_plan(0.25f));
  MasterSink sink;
  core.render(1024, nullptr, sink);
  EXPECT_EQ(sink.blocks, 2);  // the device limit of 512
  const auto clock = core.plan().transport;

  for (size_t i = 0; i < CallbackRings::kPlans; ++i) rings.retired_plans.push(std::make_unique<Plan>());
  rings.new_plans.push(constant_plan(0.5f));
  core.render(64, nullptr, sink);
  EXPECT_EQ(sink.last, 0.25f);  // still the old plan
  EXPECT_EQ(drain_returns(rings), CallbackRings::kPlans);
  core.render(64, nullptr, sink);
  EXPECT_EQ(sink.last, 0.5f);
  EXPECT_EQ(core.plan().transport, clock);
  EXPECT_EQ(core.plan().frames(), 1024u + 128u);
  EXPECT_EQ(drain_returns(rings), 1u);
}

TEST(CallbackCore, ValueRingsReachTheRunningPlan) {
  CallbackRings rings;
  CallbackCore core(rings, constant_plan(0.25f));
  MasterSink sink;
  rings.launches.push(LaunchCommand{launch_kind::kOff, 0, NodeId{1, 0}, 0, false});
  NoteCommand all_off;
  all_off.kind = NoteCommand::Kind::AllOff;
  rings.notes.push(all_off);
  SampleSwap swap{ParamRef{NodeId{5, 0}, ControlId{1}}, SampleBuffer::empty()};
  rings.samples.push(std::move(swap));
  core.render(64, nullptr, sink);
  EXPECT_TRUE((core.plan().mute_targets[NodeId{1, 0}].muted));
  EXPECT_TRUE(rings.launches.empty() && rings.notes.empty() && rings.samples.empty());
  // An unknown control hands the offered buffer straight back.
  EXPECT_EQ(rings.sample_returns.size(), 1u);
  EXPECT_EQ(drain_returns(rings), 1u);
}

// A host with rings of its own drains first, does its work, then runs: the drain installs plans
// and values without rendering, the run renders without draining.
TEST(CallbackCore, DrainTakesTheRingsAndRunOnlyRenders) {
  CallbackRings rings;
  CallbackCore core(rings, constant_plan(0.25f));
  MasterSink sink;
  rings.new_plans.push(constant_plan(0.5f));
  rings.launches.push(LaunchCommand{launch_kind::kOff, 0, NodeId{1, 0}, 0, false});
  core.drain();
  EXPECT_TRUE(rings.new_plans.empty() && rings.launches.empty());
  EXPECT_EQ(sink.blocks, 0);
  EXPECT_EQ(core.plan().frames(), 0u);
  EXPECT_EQ(core.plan().pending_launches.size(), 1u);  // armed, fired by the first block
  rings.launches.push(LaunchCommand{launch_kind::kOn, 0, NodeId{1, 0}, 0, false});
  core.run(600, nullptr, sink);
  EXPECT_EQ(sink.blocks, 2);  // 512 and 88
  EXPECT_EQ(core.plan().frames(), 600u);
  EXPECT_TRUE((core.plan().mute_targets[NodeId{1, 0}].muted));
  EXPECT_EQ(rings.launches.size(), 1u);  // left for the next drain
  EXPECT_EQ(drain_returns(rings), 1u);
}

TEST(CallbackCore, BusyCallbacksWithAPlanHandOverNeitherAllocateNorFree) {
  CallbackRings rings;
  CallbackCore core(rings, constant_plan(0.25f), telemetry::LoadTap::create().first);
  auto next = constant_plan(0.5f);
  const Plan* incoming = next.get();
  MasterSink sink;
  bool was_muted = false;
  dorvek::testkit::AllocGuard guard;
  for (int i = 0; i < 1000; ++i) {
    if (i == 500) {
      was_muted = core.plan().mute_targets.find(NodeId{1, 0})->second.muted;
      rings.new_plans.push(next);
    }
    if (i < 400 && i % 20 == 0) rings.launches.push(LaunchCommand{launch_kind::kToggle, 0, NodeId{1, 0}, 1.0, false});
    rings.params.push(ParamWrite{ParamRef{NodeId{9, 0}, ControlId{0}}, static_cast<float>(i)});
    core.render(700, nullptr, sink);
  }
  EXPECT_EQ(guard.allocations(), 0u);
  EXPECT_EQ(guard.frees(), 0u);
  guard.release();
  // The new plan runs, keeping the running plan's live mute.
  EXPECT_EQ(&core.plan(), incoming);
  EXPECT_EQ(core.plan().mute_targets.find(NodeId{1, 0})->second.muted, was_muted);
  EXPECT_EQ(sink.last, was_muted ? 0.0f : 0.5f);
  EXPECT_EQ(drain_returns(rings), 1u);
}

}  // namespace
}  // namespace vesk
