// Live writes to a running plan over hand-built plans: knob values with their one-block ramps,
// cable amounts along chains, array contents for shared and voiced modules, sample swaps, the
// array-edit message, and all four writes under the allocation guard.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "dorvek_testkit/floats.hpp"
#include "runtime_plan_builder.hpp"
#include "vesk_engine/runtime/live.hpp"

namespace vesk {
namespace {

using test::PlanBuilder;

using dorvek::testkit::kNaN;
using dorvek::testkit::kInf;

// Keeps what the runtime hands it: the last array per control and the sample buffer.
class Holder : public Node {
 public:
  void process(NodeIo&, const BlockContext&) noexcept override {}
  void set_array(uint16_t control, std::span<const float> values) noexcept override {
    last_control = control;
    last.assign(values.begin(), values.end());  // tests only: within the reserve below
  }
  // Swapping leaves the previous buffer in the caller's reference, so nothing is released inside
  // this call.
  void set_sample(uint16_t, std::shared_ptr<const SampleBuffer>& buffer) noexcept override { held.swap(buffer); }
  // Reserving up front keeps assign from allocating in the test that runs under the allocation
  // guard.
  Holder() { last.reserve(64); }
  std::vector<float> last;
  uint16_t last_control = 0;
  SampleBufferRef held = SampleBuffer::empty();
};

// The second number of a NodeId is its generation, so the same node index with another generation
// is a different key.
const ParamRef kLiveKnob{NodeId{4, 0}, ControlId{2}};
const ParamRef kSelector{NodeId{4, 0}, ControlId{3}};
const ParamRef kArray{NodeId{5, 0}, ControlId{1}};
const ParamRef kVoicedArray{NodeId{6, 0}, ControlId{1}};
const ParamRef kScore{NodeId{5, 0}, ControlId{9}};
const ParamRef kSample{NodeId{5, 0}, ControlId{4}};
const ParamRef kVoicedSample{NodeId{6, 0}, ControlId{4}};
const Edge kOuter{PortId{1, 0}, PortId{2, 0}};  // into a subgrid
const Edge kInner{PortId{3, 0}, PortId{4, 0}};  // inside it, on to the mix
const Edge kDirect{PortId{5, 0}, PortId{6, 0}};

// A plan with a knob, a selector, two mixed cables (one through a subgrid), a shared and a voiced
// module holding arrays and samples, as the compiler binds them.
struct LivePlan {
  Plan plan;
  uint32_t knob = 0, selector = 0, a = 0, b = 0, out = 0;

  explicit LivePlan(uint32_t voices = 3) {
    // Blocks are at most 8 frames long, which is why the tests compare whole slots over 8 frames.
    PlanBuilder builder(8);
    knob = builder.shared();
    selector = builder.shared();
    a = builder.shared();
    b = builder.shared();
    out = builder.shared();
    const uint32_t shared_node = builder.node(std::make_unique<Holder>());
    // The maker runs once per voice, so the default three voices get three separate Holders.
    builder.voice_node([] { return std::make_unique<Holder>(); });
    // Nothing was bound before this mix, so its sources take gain indices 0 (slot a) and 1 (slot
    // b), which the cable tables below refer to.
    const Step mix = builder.mix({{a, 1.0f}, {b, 1.0f}}, out);
    plan = builder.build({mix}, voices);

    // The flag tells how a write lands: false ramps over a block, true steps at once.
    plan.params[kLiveKnob] = {knob, false};
    plan.params[kSelector] = {selector, true};
    // Repeated writes to a knob share one pending entry, so one place per knob is enough and
    // set_param need not grow the list.
    plan.pending_params.reserve(plan.params.size());

    // Gain 0 comes through the subgrid (both cables), gain 1 straight from its cable.
    plan.edges = {{kOuter, 0}, {kInner, 1}, {kDirect, 2}};
    // These are indexed by the numbers in plan.edges: 0.5 for kOuter, 2.0 for kInner and 1.0 for
    // kDirect.
    plan.edge_amounts = {0.5f, 2.0f, 1.0f};
    // A chain lists the amounts that are multiplied into one gain. Chain 0 gives 0.5 × 2.0 = 1.0,
    // the value stored in gains[0] below.
    plan.chains = {{0, 1}, {2}};
    plan.gain_chains = {0, 1, Plan::kNoChain};
    // This is the reverse lookup, from a cable to the gains to recompute: both cables of the
    // subgrid path lead to gain 0. It must agree with chains and gain_chains.
    plan.edge_gains = {{0}, {0}, {1}};
    plan.gains[0] = 1.0f;

    ArrayBinding arr;
    arr.values = {0, 0, 0, 0};
    arr.values.reserve(4);
    arr.capacity = 4;
    arr.node = shared_node;
    plan.arrays[kArray] = arr;
    ArrayBinding voiced = arr;
    // For a voiced binding the index counts within one voice's block of modules, not within
    // plan.nodes.
    voiced.node = 0;
    voiced.voiced = true;
    plan.arrays[kVoicedArray] = voiced;
    ArrayBinding score;
    score.capacity = 96;
    // Note arrays do not take plain value writes. With room for 96 values, the kind and not the
    // length is why set_array refuses this one.
    score.notes_kind = true;
    plan.arrays[kScore] = score;

    plan.samples[kSample] = {SampleBuffer::empty(), shared_node, false};
    plan.samples[kVoicedSample] = {SampleBuffer::empty(), 0, true};
  }
  Holder& shared_holder() { return static_cast<Holder&>(*plan.nodes[0]); }
  // Indexing by voice alone works because each voice has a single module; with more, the index
  // would need the stride nodes_per_voice.
  Holder& voice_holder(size_t v) { return static_cast<Holder&>(*plan.voice_nodes[v]); }
};

TEST(RuntimeLive, AContinuousKnobRampsOnceToItsLastValueOverOneBlock) {
  LivePlan lp;
  Plan& plan = lp.plan;
  EXPECT_TRUE(set_param(plan, kLiveKnob, 1.0f));
  EXPECT_TRUE(set_param(plan, kLiveKnob, 2.0f));
  // The second write replaced the target of the pending entry instead of adding another, so the
  // ramp runs from 0 to 2.
  ASSERT_EQ(plan.pending_params.size(), 1u);

  start_ramps(plan, 4);
  // Four frames from 0 to 2 make steps of 0.5, and the last frame of the block lands exactly on
  // the target. Frames past the block already hold 2.
  EXPECT_EQ(test::left(plan, lp.knob, 8), (std::vector<float>{0.5f, 1, 1.5f, 2, 2, 2, 2, 2}));
  EXPECT_EQ(test::right(plan, lp.knob, 4), (std::vector<float>{0.5f, 1, 1.5f, 2}));
  settle_ramps(plan);
  EXPECT_TRUE(plan.pending_params.empty());
  start_ramps(plan, 4);  // the next block holds
  EXPECT_EQ(test::left(plan, lp.knob, 8), std::vector<float>(8, 2.0f));

  // The current value again: nothing is written.
  plan.pool.channels(lp.knob, 1).left[0] = 7.0f;
  // The 7 planted in the buffer serves as a marker: a write of the unchanged value 2 would
  // overwrite it.
  EXPECT_TRUE(set_param(plan, kLiveKnob, 2.0f));
  start_ramps(plan, 4);
  EXPECT_EQ(test::left(plan, lp.knob, 1)[0], 7.0f);
}

TEST(RuntimeLive, ASteppedKnobJumpsAtOnce) {
  LivePlan lp;
  // A stepped write fills the whole slot in both channels straight away and leaves nothing pending
  // for start_ramps.
  EXPECT_TRUE(set_param(lp.plan, kSelector, 3.0f));
  EXPECT_TRUE(lp.plan.pending_params.empty());
  EXPECT_EQ(test::left(lp.plan, lp.selector, 8), std::vector<float>(8, 3.0f));
  EXPECT_EQ(test::right(lp.plan, lp.selector, 8), std::vector<float>(8, 3.0f));
}

TEST(RuntimeLive, KnobWritesThePlanCannotTakeAreRefused) {
  LivePlan lp;
  for (float bad : {kNaN, kInf, -kInf}) EXPECT_FALSE(set_param(lp.plan, kLiveKnob, bad));
  EXPECT_FALSE(set_param(lp.plan, kSelector, kNaN));
  EXPECT_FALSE(set_param(lp.plan, ParamRef{NodeId{4, 1}, ControlId{2}}, 1.0f));  // another generation
  EXPECT_TRUE(lp.plan.pending_params.empty());
  EXPECT_EQ(test::left(lp.plan, lp.selector, 8), std::vector<float>(8, 0.0f));
  EXPECT_TRUE(knows_param(lp.plan, kLiveKnob));
  // The key exists in the plan, but as an array, so it does not count as a knob.
  EXPECT_FALSE(knows_param(lp.plan, kArray));
  EXPECT_FALSE(knows_param(Plan{}, kLiveKnob));
}

TEST(RuntimeLive, ACableChainGainsTheProductOfItsAmounts) {
  LivePlan lp;
  Plan& plan = lp.plan;
  EXPECT_TRUE(set_edge_amount(plan, kOuter, 0.25f));
  EXPECT_EQ(plan.gains[0], 0.25f * 2.0f);
  // The outer amount of 0.25 from the previous write is kept, so the product is 0.75 and not 0.5 ×
  // 3.0.
  EXPECT_TRUE(set_edge_amount(plan, kInner, 3.0f));
  EXPECT_EQ(plan.gains[0], 0.25f * 3.0f);
  EXPECT_TRUE(set_edge_amount(plan, kDirect, -1.5f));
  EXPECT_EQ(plan.gains[1], -1.5f);

  // Both lists are copied because a refused write must leave the amounts as well as the gains
  // alone. A NaN stored as an amount would spoil later products of its chain.
  const std::vector<float> before = plan.gains;
  const std::vector<float> amounts = plan.edge_amounts;
  for (float bad : {kNaN, kInf}) EXPECT_FALSE(set_edge_amount(plan, kOuter, bad));
  EXPECT_FALSE(set_edge_amount(plan, Edge{PortId{9, 0}, PortId{2, 0}}, 0.5f));
  EXPECT_EQ(plan.gains, before);
  EXPECT_EQ(plan.edge_amounts, amounts);

  // The next mix reads the new gains.
  test::fill(plan, lp.a, std::vector<float>(4, 1.0f));
  test::fill(plan, lp.b, std::vector<float>(4, 2.0f));
  Executor ex;
  StepContext ctx = plan.shared_context();
  // Each output frame is 1 × 0.75 + 2 × -1.5 = -2.25, which shows that the mix reads the gains
  // when it runs.
  ex.run(plan.view(4), plan.head, ctx);
  EXPECT_EQ(test::left(plan, lp.out, 4), std::vector<float>(4, 0.75f - 3.0f));
}

TEST(RuntimeLive, ArraysAreTakenUpToTheirCapacity) {
  LivePlan lp;
  Plan& plan = lp.plan;
  const std::vector<float> four{1, 2, 3, 4}, five{1, 2, 3, 4, 5};
  EXPECT_TRUE(set_array(plan, kArray, four));
  EXPECT_EQ(lp.shared_holder().last, four);
  EXPECT_EQ(lp.shared_holder().last_control, 1);
  EXPECT_EQ(plan.arrays[kArray].values, four);

  // Three reasons to refuse follow: five values for a capacity of four, an array of notes, and a
  // control with no binding. The stored values stay as they were.
  EXPECT_FALSE(set_array(plan, kArray, five));
  EXPECT_FALSE(set_array(plan, kScore, four));
  EXPECT_FALSE(set_array(plan, ParamRef{NodeId{5, 0}, ControlId{7}}, four));
  EXPECT_EQ(plan.arrays[kArray].values, four);

  EXPECT_TRUE(set_array(plan, kArray, std::vector<float>{9}));  // shorter is fine
  EXPECT_EQ(lp.shared_holder().last, std::vector<float>{9});

  // One write to a voiced binding reaches the module of each of the three voices.
  EXPECT_TRUE(set_array(plan, kVoicedArray, four));
  for (size_t v = 0; v < 3; ++v) EXPECT_EQ(lp.voice_holder(v).last, four) << v;
}

TEST(RuntimeLive, ASampleSwapHandsBackTheBufferToRelease) {
  LivePlan lp;
  Plan& plan = lp.plan;
  const SampleBufferRef first = SampleBuffer::make({0.1f, 0.2f}, {}, 48000);
  const SampleBufferRef second = SampleBuffer::make({0.3f}, {}, 48000);

  // A refused swap returns the offered buffer itself, so the caller still gets back the one to
  // release.
  EXPECT_EQ(set_sample(plan, ParamRef{NodeId{5, 0}, ControlId{8}}, first), first);  // unbound

  EXPECT_EQ(set_sample(plan, kSample, first), SampleBuffer::empty());
  EXPECT_EQ(lp.shared_holder().held, first);
  EXPECT_EQ(set_sample(plan, kSample, second), first);
  EXPECT_EQ(lp.shared_holder().held, second);
  EXPECT_EQ(plan.samples[kSample].buffer, second);

  // The second swap on kSample already dropped its references to the first buffer, so the count
  // below covers only this voiced binding.
  EXPECT_EQ(set_sample(plan, kVoicedSample, first), SampleBuffer::empty());
  for (size_t v = 0; v < 3; ++v) EXPECT_EQ(lp.voice_holder(v).held, first) << v;
  EXPECT_EQ(first.use_count(), 1 + 1 + 3);  // ours, the binding's, the voices'
}

TEST(RuntimeLive, AnArrayEditCarriesAtMostSixtyFourValues) {
  const ParamRef key{NodeId{1, 0}, ControlId{1}};
  std::vector<float> values(64);
  // Adding a half makes each value distinct and fractional, so a lost, reordered or truncated
  // entry would show.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) + 0.5f;
  const auto full = ArrayEdit::make(key, values);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(std::vector<float>(full->values().begin(), full->values().end()), values);
  EXPECT_EQ(full->key, key);
  values.push_back(1);
  EXPECT_FALSE(ArrayEdit::make(key, values).has_value());

  const auto short_edit = ArrayEdit::make(key, std::vector<float>{1, 2});
  EXPECT_EQ(short_edit->values().size(), 2u);
  // The places after the given values are filled with zeros.
  EXPECT_EQ(short_edit->data[2], 0.0f);
  ArrayEdit broken = *short_edit;
  // Setting the length by hand bypasses the check in make. values() must then stop the process
  // instead of returning a span past the 64 stored values.
  broken.len = 65;
  EXPECT_DEATH((void)broken.values(), "at most 64 values");
}

TEST(RuntimeLive, ABindingStartsFromTheStoredValuesOrTheDefaults) {
  static constexpr float kDefaults[] = {0.25f, 0.5f};
  ArraySpec steps;
  steps.control = 3;
  steps.max_len = 16;
  steps.default_values = kDefaults;
  NodeRecord record;
  // The record has no arrays yet, so the defaults are used. Storage for max_len is reserved
  // although only two values are present, which leaves room for longer live writes.
  const ArrayBinding fresh = ArrayBinding::for_manifest(7, true, steps, record);
  EXPECT_EQ(fresh.values, (std::vector<float>{0.25f, 0.5f}));
  EXPECT_GE(fresh.values.capacity(), 16u);
  EXPECT_EQ(fresh.capacity, 16u);
  EXPECT_EQ(fresh.node, 7u);
  EXPECT_TRUE(fresh.voiced);
  EXPECT_FALSE(fresh.notes_kind);

  // The stored entry is matched by its control number, 3, and wins over the defaults.
  record.arrays.push_back({ControlId{3}, "steps", {1, 2, 3}});
  EXPECT_EQ(ArrayBinding::for_manifest(0, false, steps, record).values, (std::vector<float>{1, 2, 3}));

  ArraySpec notes = steps;
  notes.kind = ArrayKind::Notes;
  notes.max_len = 96;
  // The record still holds values for control 3, but a notes binding takes neither those nor the
  // defaults and reserves no float storage. Only the capacity of 96 is carried over.
  const ArrayBinding score = ArrayBinding::for_manifest(0, false, notes, record);
  EXPECT_TRUE(score.notes_kind);
  EXPECT_TRUE(score.values.empty());
  EXPECT_EQ(score.values.capacity(), 0u);
  EXPECT_EQ(score.capacity, 96u);
}

TEST(RuntimeLive, EveryWriteRunsWithoutAllocating) {
  LivePlan lp;
  Plan& plan = lp.plan;
  // The buffers are made before the guard starts and stay owned here, so no swap inside the loop
  // drops a last reference.
  const SampleBufferRef buffers[] = {SampleBuffer::make({0.1f}, {}, 48000), SampleBuffer::make({0.2f}, {}, 48000)};
  std::vector<SampleBufferRef> returned(64);
  const std::vector<float> values{1, 2, 3, 4};
  {
    dorvek::testkit::AllocGuard guard;
    for (int i = 0; i < 64; ++i) {
      const float x = static_cast<float>(i) * 0.125f;
      set_param(plan, kLiveKnob, x);
      set_param(plan, kSelector, x);
      set_edge_amount(plan, kInner, x);
      // Lengths run from 0 to 4, so empty and full arrays are both written.
      set_array(plan, kArray, std::span(values).first(static_cast<size_t>(i % 5)));
      set_array(plan, kVoicedArray, values);
      returned[static_cast<size_t>(i)] = set_sample(plan, i % 2 ? kSample : kVoicedSample, buffers[i % 2]);
      start_ramps(plan, 8);
      settle_ramps(plan);
    }
  }
  // This is read after settle_ramps, so frame 0 already holds the target 7.875 and not the first
  // step of the last ramp.
  EXPECT_EQ(test::left(plan, lp.knob, 1)[0], 63 * 0.125f);
}

}  // namespace
}  // namespace vesk
