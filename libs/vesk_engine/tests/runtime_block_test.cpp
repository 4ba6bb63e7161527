// Block processing and the block source: block limits, arpeggiator walks, note routing with detune,
// input feeding, sub-blocks cut at launch lines and score edges, and a busy run without allocating.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "runtime_plan_builder.hpp"
#include "runtime_voice_plan.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/source.hpp"

namespace vesk {
namespace {

using namespace voice_fixture;
using test::PlanBuilder;

// Records the sub-blocks it is handed and the pending launches before each.
class RecordSink final : public BlockSink {
 public:
  // Taken before the sub-block is processed, so a launch that fires at its start is still counted.
  void before(const Plan& plan) noexcept override { pending_before.push_back(plan.pending_launches.size()); }
  void after(const Plan&, size_t offset, size_t frames) noexcept override { blocks.push_back({offset, frames}); }
  std::vector<std::pair<size_t, size_t>> blocks;
  std::vector<size_t> pending_before;
};

// A plan whose master is a constant module, launchable as node 1:0.
Plan constant_plan(uint64_t max_block = 512) {
  PlanBuilder b(max_block);
  const uint32_t out = b.shared();
  const uint32_t n = b.node(std::make_unique<test::doubles::Constant>(0.25f));
  Plan plan = b.build({b.run(n, {}, {out})});
  plan.outputs = {out};
  plan.mute_counts.assign(1, 0);
  // Makes the node reachable by launch commands. The mute count above has one entry, for this
  // plan's single node, and the reserve below gives pending launches room before processing
  // starts.
  plan.mute_targets[NodeId{1, 0}] = MuteTarget{{n}, {}, false};
  plan.pending_launches.reserve(8);
  return plan;
}

TEST(RuntimeBlock, ABlockPastMaxBlockIsFatal) {
  Plan plan = constant_plan(512);
  // The death test runs the call in a child process, so the abort doesn't end the test run.
  EXPECT_DEATH(process_block(plan, 513), "block of 513 exceeds max_block");
}

TEST(RuntimeBlock, ProcessRunsTheStepsAndAdvancesTheTransport) {
  Plan plan = constant_plan();
  process_block(plan, 512);
  const auto [left, right] = master(plan, 512);
  EXPECT_EQ(left[0], 0.25f);
  EXPECT_EQ(right[511], 0.25f);
  EXPECT_EQ(plan.frames(), 512u);
}

// The keys an arpeggiator plays over C and E, range 2, one step at a time.
std::vector<int> arp_walk(uint8_t direction, size_t steps) {
  // Two held keys over two octaves give a cycle of four notes: 60, 64, 72 and 76.
  VoiceConfig c = config(voice_mode::kArp, 1);
  c.range = 2;
  c.direction = direction;
  Plan plan = voice_plan({{1, c}});
  plan.voice_sets[0].held.press(key(60));
  plan.voice_sets[0].held.press(key(64));
  const double ppb = plan.voice_sets[0].config.arp_ppb();
  std::vector<int> keys;
  for (size_t s = 0; s < steps; ++s) {
    // Samples a tenth of the way into each step, clear of the boundary where rounding could pick
    // the neighbouring step. Dividing by ppb turns steps into beats.
    arp_step(plan, 0, (static_cast<double>(s) + 0.1) / ppb, true);
    // Pitch is in octaves relative to key 69, so a pitch of -0.75 gives -9 + 69 = 60. Rounding
    // removes the float error before the cast.
    keys.push_back(static_cast<int>(std::lround(pitch(plan, 0) * 12.0f)) + 69);
  }
  return keys;
}

TEST(RuntimeBlock, ArpeggiatorWalksByDirection) {
  EXPECT_EQ(arp_walk(0, 5), (std::vector<int>{60, 64, 72, 76, 60}));
  EXPECT_EQ(arp_walk(1, 4), (std::vector<int>{76, 72, 64, 60}));
  // Up and down doesn't repeat the end notes, so four notes make a cycle of six steps and twelve
  // steps show two full cycles.
  EXPECT_EQ(arp_walk(2, 12), (std::vector<int>{60, 64, 72, 76, 72, 64, 60, 64, 72, 76, 72, 64}));
}

TEST(RuntimeBlock, ArpeggiatorEqualKeysKeepHeldOrderAndStoppedTransportRestarts) {
  Plan plan = voice_plan({{1, config(voice_mode::kArp, 1)}});
  VoiceSet& set = plan.voice_sets[0];
  // Pressed high key first, yet 60 plays first: the walk goes by pitch, not by press order.
  set.held.press(key(64));
  set.held.press(key(60));
  const double ppb = set.config.arp_ppb();
  arp_step(plan, 0, 0.1 / ppb, true);
  EXPECT_FLOAT_EQ(pitch(plan, 0), key_pitch(60));
  arp_step(plan, 0, 1.1 / ppb, true);
  EXPECT_FLOAT_EQ(pitch(plan, 0), key_pitch(64));
  arp_step(plan, 0, 1.2 / ppb, false);  // stopped: released, position cleared
  EXPECT_FALSE(plan.voices[0].gate);
  EXPECT_EQ(set.arp, ArpPosition{});
  // The beat is now in step 7, but the walk begins at its first note, because it follows the
  // cleared position rather than the step number.
  arp_step(plan, 0, 7.1 / ppb, true);  // plays again from the first note
  EXPECT_FLOAT_EQ(pitch(plan, 0), key_pitch(60));
  EXPECT_TRUE(plan.voices[0].gate);
  arp_step(plan, 0, 7.9 / ppb, true);  // past the duty: the gate closes
  EXPECT_FALSE(plan.voices[0].gate);
}

// Emits the notes it is given in its next block.
class Emitter final : public Node {
 public:
  Emitter() : box_(NoteOutbox::with_capacity(8)) {}
  // Clearing the queue sends each message once; without it the second block would start the note
  // again.
  void process(NodeIo&, const BlockContext&) noexcept override {
    for (const NoteMessage& m : queued) box_.push(m);
    queued.clear();
  }
  NoteOutbox* notes_out() noexcept override { return &box_; }
  std::vector<NoteMessage> queued;

 private:
  NoteOutbox box_;
};

TEST(RuntimeBlock, EmittedNoteWithDetuneGetsATuningExpressionInTheSameBlock) {
  for (float detune : {0.1f, 0.0f}) {
    Plan plan = voice_plan({{2, config(voice_mode::kPoly)}});
    plan.max_block = 16;
    auto emitter = std::make_unique<Emitter>();
    // The plan takes ownership below, but the node itself doesn't move on the heap, so this
    // pointer stays valid as long as the plan keeps the node.
    Emitter* e = emitter.get();
    plan.nodes.push_back(std::move(emitter));
    plan.node_states.push_back(NodeState::Running);
    plan.head = {Step{step::Run{{0, 0}, {0, 0}, 0}}};
    plan.slot_list = {};
    plan.note_routes = {NoteRoute{0, 1, 0}};
    plan.note_scratch.reserve(8);
    plan.segments.assign(1, {});
    e->queued.push_back(NoteMessage::start(0, 5, 67, 0.9f, detune));
    process_block(plan, 16);
    ASSERT_TRUE(plan.voices[0].sounding);
    // The emitted id 5 stays in the low bits and bit 20 is set on top, giving 1048581. The end
    // message below still carries the plain 5 and has to find this voice.
    EXPECT_EQ(plan.voices[0].note.note_id, (1u << 20) | 5u);
    EXPECT_FLOAT_EQ(plan.voices[0].tuning, detune);
    // The block must empty the outbox, or the start would still be there for the next block to
    // route again.
    EXPECT_EQ(e->notes_out()->len(), 0u);
    e->queued.push_back(NoteMessage::end(0, 5, 67));
    process_block(plan, 16);
    EXPECT_FALSE(plan.voices[0].gate);
  }
}

TEST(RuntimeBlock, OnlyTheFirstInputSlotHearsTheInput) {
  PlanBuilder b(64);
  const uint32_t in0 = b.shared(), in1 = b.shared(), in2 = b.shared();
  Plan plan = b.build({});
  plan.inputs = {in0, in1, in2};
  // Filled with a non-zero value first, so the zeros expected below prove that feed_inputs clears
  // the other input slots rather than leaving them alone.
  plan.pool.fill_slot(in1, 3.0f);
  plan.pool.fill_slot(in2, 3.0f);
  const std::vector<float> l(64, 0.5f), r(64, -0.5f);
  feed_inputs(plan, 64, InputBlock{l, r});
  EXPECT_EQ(test::left(plan, in0, 64), l);
  EXPECT_EQ(test::right(plan, in0, 64), r);
  EXPECT_EQ(test::left(plan, in1, 64), std::vector<float>(64, 0.0f));
  EXPECT_EQ(test::right(plan, in2, 64), std::vector<float>(64, 0.0f));
  Plan none = PlanBuilder(64).build({});
  feed_inputs(none, 64, InputBlock{l, r});  // no input slots: ignored
  EXPECT_DEATH(write_input(plan, 3, l, r), "input 3 of a plan with 3 inputs");
}

TEST(BlockSource, SplitsAtMaxBlockLaunchLinesAndScoreEdges) {
  struct Case {
    size_t frames;
    double beat;       // playhead; NaN: nothing armed
    std::vector<std::pair<size_t, size_t>> blocks;
  };
  const double none = std::nan("");
  // 120 BPM at 48 kHz: 24,000 frames per beat.
  const std::vector<Case> cases = {
      {1024, none, {{0, 512}, {512, 512}}},
      {512, 4.0 - 100.0 / 24000.0, {{0, 100}, {100, 412}}},
      {512, 3.98, {{0, 480}, {480, 32}}},
      {512, 4.0, {{0, 512}}},
      {0, none, {}},
  };
  for (const Case& c : cases) {
    Plan plan = constant_plan();
    // NaN compares unequal to everything, itself included, so the unarmed rows must be found with
    // isnan.
    if (!std::isnan(c.beat)) {
      plan.transport->set_beats(c.beat);
      ASSERT_TRUE(launch(plan, LaunchCommand{launch_kind::kOff, 0, NodeId{1, 0}, 4.0, false}));
    }
    RecordSink sink;
    BlockSource{}.run(plan, c.frames, sink);
    EXPECT_EQ(sink.blocks, c.blocks) << c.frames << " frames at beat " << c.beat;
    if (!std::isnan(c.beat)) {
      EXPECT_TRUE((plan.mute_targets[NodeId{1, 0}].muted));
      EXPECT_EQ(sink.pending_before.back(), 1u);  // fires at the start of the last sub-block
    }
  }
}

TEST(BlockSource, ScoreEdgesOpenSubBlocks) {
  Plan plan = voice_plan({{2, config(voice_mode::kPoly)}});
  plan.max_block = 16;
  plan.segments.assign(1, {});
  // Two edges at frame 6 open one sub-block, not two. The start of 64 comes before the end of 60,
  // so voice 0 is still held and the new note takes voice 1.
  std::vector<ScoreCursor::Edge> edges = {{0, true, key(60)}, {6, true, key(64)}, {6, false, key(60)}};
  ScoreCursor score{edges, {}};
  BlockSource source;
  source.score = &score;
  RecordSink sink;
  source.run(plan, 16, sink);
  EXPECT_EQ(sink.blocks, (std::vector<std::pair<size_t, size_t>>{{0, 6}, {6, 10}}));
  EXPECT_FALSE(plan.voices[0].gate);
  EXPECT_TRUE(plan.voices[1].gate);
}

// Host events at given frames; each applied one is logged with the frame the plan stood at.
class FrameEvents final : public BlockEvents {
 public:
  explicit FrameEvents(std::vector<uint64_t> at) : at_(std::move(at)) {}
  // Only peeks; the position moves in apply_next, which must be called only while this returns a
  // value.
  std::optional<uint64_t> next() noexcept override {
    return next_ < at_.size() ? std::optional<uint64_t>(at_[next_]) : std::nullopt;
  }
  // Logs the plan's own frame beside the requested one, so a late event shows up as a pair that
  // differs.
  void apply_next(Plan& plan) noexcept override { applied.push_back({at_[next_++], plan.frames()}); }
  std::vector<std::pair<uint64_t, uint64_t>> applied;  // (event frame, plan frame when applied)

 private:
  std::vector<uint64_t> at_;
  size_t next_ = 0;
};

TEST(BlockSource, HostEventsCutSubBlocksAndWhatIsLeftIsAppliedAfterTheLast) {
  using Blocks = std::vector<std::pair<size_t, size_t>>;
  using Applied = std::vector<std::pair<uint64_t, uint64_t>>;
  // In the out-of-order row, event 100 surfaces only once event 200 is applied. Its frame has
  // passed, so it is applied at frame 200 too and makes no cut. Event 300 lies past a 256-frame
  // buffer and is applied at 256, after the last sub-block. With no frames, both events are
  // applied and no sub-block is made.
  const struct Case {
    const char* name;
    size_t frames;
    std::vector<uint64_t> events;
    Blocks blocks;
    Applied applied;
  } cases[] = {
      {"one inside", 256, {100}, {{0, 100}, {100, 156}}, {{100, 100}}},
      {"at the start and twice at one frame", 256, {0, 64, 64}, {{0, 64}, {64, 192}}, {{0, 0}, {64, 64}, {64, 64}}},
      {"past the buffer", 256, {300}, {{0, 256}}, {{300, 256}}},
      {"out of order: with the earlier one", 256, {200, 100}, {{0, 200}, {200, 56}}, {{200, 200}, {100, 200}}},
      {"no frames", 0, {0, 5}, {}, {{0, 0}, {5, 0}}},
      {"the block limit still holds", 1024, {600}, {{0, 512}, {512, 88}, {600, 424}}, {{600, 600}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan plan = constant_plan();
    FrameEvents events(c.events);
    BlockSource source;
    source.events = &events;
    RecordSink sink;
    source.run(plan, c.frames, sink);
    EXPECT_EQ(sink.blocks, c.blocks);
    EXPECT_EQ(events.applied, c.applied);
  }

  // A launch line still cuts a sub-block between two events: 100 frames before beat 4.
  Plan plan = constant_plan();
  plan.transport->set_beats(4.0 - 100.0 / 24000.0);
  ASSERT_TRUE(launch(plan, LaunchCommand{launch_kind::kOff, 0, NodeId{1, 0}, 4.0, false}));
  FrameEvents events({50, 300});
  BlockSource source;
  source.events = &events;
  RecordSink sink;
  source.run(plan, 512, sink);
  // The cuts at 50 and 300 come from the events and the one at 100 from the launch line, and the
  // lengths add up to 512.
  EXPECT_EQ(sink.blocks, (Blocks{{0, 50}, {50, 50}, {100, 200}, {300, 212}}));
}

TEST(RuntimeBlock, BusyBlocksAllocateNothing) {
  VoiceConfig c = config(voice_mode::kArp, 4);
  Plan plan = voice_plan({{4, c}, {4, config(voice_mode::kPoly, 4)}});
  plan.max_block = 16;
  plan.segments.assign(1, {});
  plan.mute_counts.assign(1, 0);
  plan.voice_mute_counts.assign(2, 0);
  plan.mute_targets[NodeId{1, 0}] = MuteTarget{{}, {1}, false};
  // Room is made before the guard starts counting, since growing either list during the run would
  // count as an allocation.
  plan.pending_launches.reserve(4);
  plan.pending_params.reserve(4);
  plan.voice_sets[0].held.press(key(60));
  plan.voice_sets[0].held.press(key(67));
  plan.voice_sets[1].config.glide = 0.01f;
  // Created after the setup, whose allocations are allowed; from here on the loop may neither
  // allocate nor free.
  dorvek::testkit::AllocGuard guard;
  for (int i = 0; i < 1000; ++i) {
    if (i % 50 == 0) launch(plan, LaunchCommand{launch_kind::kToggle, 0, NodeId{1, 0}, 1.0, i % 100 == 0});
    if (i % 7 == 0) start_note(plan, key(static_cast<uint8_t>(48 + i % 24)));
    // Ends the note started three blocks earlier: i = 28 starts key 48 + 4 = 52, and i = 31 takes
    // 3 off again and ends the same key.
    if (i % 7 == 3) end_note(plan, static_cast<uint8_t>(48 + (i - 3) % 24), std::nullopt);
    // A hundred values go through a list reserved for four, so the run relies on process_block
    // emptying it between pushes.
    if (i % 10 == 0) plan.pending_params.push_back({0, static_cast<float>(i)});
    process_block(plan, 16);
  }
  EXPECT_EQ(guard.allocations(), 0u);
  EXPECT_EQ(guard.frees(), 0u);
}

}  // namespace
}  // namespace vesk
