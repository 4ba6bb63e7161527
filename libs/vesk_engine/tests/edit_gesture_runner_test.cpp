// Gesture playback: the runner's sub-block cuts, lane writes once per control step, restores and
// holds, repetitions, notes, dangling lanes, the callback's gesture step, and real-time safety.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "runtime_plan_builder.hpp"
#include "runtime_voice_plan.hpp"
#include "vesk_engine/edit/gesture_builder.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/gesture_runner.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_engine/runtime/source.hpp"

namespace vesk {
namespace {

// The plans here bind kKnob to a slot. kGone is left unbound, so a lane aimed at it finds no
// target until a test adds one.
const ParamRef kKnob{NodeId{4, 0}, ControlId{2}};
const ParamRef kGone{NodeId{9, 0}, ControlId{1}};

// A plan with one continuous knob; its writes are read back from the pending ramps.
struct KnobPlan {
  Plan plan;
  uint32_t slot = 0;
  KnobPlan() {
    test::PlanBuilder b(512);
    slot = b.shared();
    plan = b.build({});
    plan.params[kKnob] = {slot, false};
    // Reserved ahead, so that a write does not have to grow the list in the tests that forbid
    // allocation.
    plan.pending_params.reserve(4);
  }
  // The value written since the last call, if any.
  std::optional<float> take() {
    // The loop runs to the end without a break, so the latest ramp on the slot wins. Settling
    // afterwards clears what is pending, and the next call sees only newer writes.
    std::optional<float> out;
    for (const ParamRamp& r : plan.pending_params)
      if (r.slot == slot) out = r.target;
    settle_ramps(plan);
    return out;
  }
};

// The current value is what a gesture without hold writes back when it ends or is cancelled.
LaneTarget knob(float current, Taper taper = Taper::Linear, float min = 0, float max = 1) {
  LaneTarget t;
  t.write = kKnob;
  t.taper = taper;
  t.min = min;
  t.max = max;
  t.current = current;
  return t;
}

// Building consumes the builder, so callers move it in. Every gesture made here has id 1, and
// tests that need to tell several apart set the id afterwards.
std::unique_ptr<CompiledGesture> built(GestureBuilder b, int64_t start = 0) {
  auto g = std::make_unique<CompiledGesture>(*std::move(b).build(1));
  g->start = start;
  return g;
}

// The default current value of 0.3 is neither end of the usual 0 to 1 ramp, which makes a restore
// easy to tell from the ramp's last value.
std::unique_ptr<CompiledGesture> ramp(float from, float to, float dur_s, bool hold = false,
                                      LoopMode mode = LoopMode::once(), float current = 0.3f) {
  GestureBuilder b(mode, 48000, hold);
  EXPECT_TRUE(b.ramp(knob(current), from, to, 0, dur_s, Curve::Lin));
  return built(std::move(b));
}

// One write of the knob: the frame it was written for (the sub-block's last) and the value.
struct Write {
  uint64_t last = 0;
  float value = 0;
};

// Runs the runner the way the block source does over `blocks` host buffers, from frame `frame`,
// collecting the knob's writes when asked.
void run(GestureRunner& runner, KnobPlan& k, uint64_t& frame, size_t blocks, uint64_t block,
         std::vector<Write>* writes) {
  for (size_t i = 0; i < blocks; ++i) {
    uint64_t done = 0;
    while (done < block) {
      // The runner may shorten the rest of the buffer but must return at least one frame, as a
      // zero would keep this loop from moving on.
      const uint64_t len = runner.next_split(frame, block - done);
      EXPECT_GE(len, 1u);
      runner.apply(frame, len, k.plan);
      // Taken after each sub-block even when nobody collects the values, so pending ramps do not
      // pile up.
      const auto v = k.take();
      if (v && writes) writes->push_back({frame + len - 1, *v});
      frame += len;
      done += len;
    }
  }
}
// The frame counter belongs to the caller, so a second call goes on where the first stopped.
std::vector<Write> play(GestureRunner& runner, KnobPlan& k, uint64_t& frame, size_t blocks, uint64_t block = 512) {
  std::vector<Write> writes;
  run(runner, k, frame, blocks, block, &writes);
  return writes;
}

// A control step is a thousandth of the sample rate in whole frames, but never less than one:
// 44100 gives 44, and 100 gives 1 instead of 0.
TEST(GestureRunner, ControlFramesAndSplitBasics) {
  EXPECT_EQ(control_frames(48000), 48u);
  EXPECT_EQ(control_frames(44100), 44u);
  EXPECT_EQ(control_frames(100), 1u);
  EXPECT_EQ(frames_from_seconds(0.5, 44100), 22050u);
  // Negative times clamp to zero and huge ones to the largest count, since converting an
  // out-of-range double to an integer is undefined.
  EXPECT_EQ(frames_from_seconds(-1, 48000), 0u);
  EXPECT_EQ(frames_from_seconds(1e30, 48000), UINT64_MAX);

  GestureRunner runner(48000);
  EXPECT_EQ(runner.next_split(0, 512), 512u);  // no gestures
  EXPECT_EQ(runner.queue(ramp(0, 1, 1)), nullptr);
  EXPECT_EQ(runner.next_split(0, 1), 1u);
}

// The ramp covers frames 0 to 48000 with both ends included, so its exact end value must land on
// frame 48000 with or without hold.
TEST(GestureRunner, ARampWritesOncePerControlStepAndLandsOnItsEnd) {
  for (const bool hold : {false, true}) {
    KnobPlan k;
    GestureRunner runner(48000);
    ASSERT_EQ(runner.queue(ramp(0, 1, 1, hold)), nullptr);
    uint64_t frame = 0;
    const auto writes = play(runner, k, frame, 100);  // 51,200 frames
    // Without hold, the last write is the restore and not part of the ramp.
    const size_t ramp_writes = hold ? writes.size() : writes.size() - 1;
    EXPECT_GE(ramp_writes, 999u);
    EXPECT_LE(ramp_writes, 1040u);  // host-buffer edges add a few
    for (size_t i = 1; i + 1 < ramp_writes; ++i) {
      EXPECT_LE(writes[i].last - writes[i - 1].last, 48u);
      // The value belongs to the sub-block's last frame, not to its first: a write ending on frame
      // 24000 carries 0.5.
      EXPECT_NEAR(writes[i].value, static_cast<float>(writes[i].last) / 48000.0f, 1e-6f);
    }
    const Write end = writes[ramp_writes - 1];
    EXPECT_EQ(end.last, 48000u);
    EXPECT_EQ(end.value, 1.0f);
    if (!hold) {
      EXPECT_EQ(writes.back().value, 0.3f);  // the document value, right after
    }
    // An ended gesture stays in the runner until it is taken out, so its state can still be read
    // here.
    EXPECT_TRUE(runner.gestures()[0]->ended);
    EXPECT_TRUE(runner.gestures()[0]->progress->finished);
    EXPECT_NE(runner.take_finished(), nullptr);
    EXPECT_EQ(runner.size(), 0u);
  }
}

TEST(GestureRunner, ASteppedLaneOnlyJumpsAtItsBreakpoints) {
  KnobPlan k;
  GestureRunner runner(48000);
  // Held at the end, because a restore to the current value 0 would break the expected 2 after the
  // last breakpoint.
  GestureBuilder b(LoopMode::once(), 48000, true);
  const std::vector<GestureBuilder::Breakpoint> bps = {{0, 1, {}}, {0.01f, 5, {}}, {0.02f, 2, {}}};
  ASSERT_TRUE(b.points(knob(0, Taper::Stepped, 0, 8), bps, Curve::Lin));
  runner.queue(built(std::move(b)));
  uint64_t frame = 0;
  for (const Write& w : play(runner, k, frame, 2)) {
    // The breakpoints at 0.01 and 0.02 seconds fall on frames 480 and 960, and the new level
    // already applies on that very frame.
    const float want = w.last < 480 ? 1.0f : w.last < 960 ? 5.0f : 2.0f;
    EXPECT_EQ(w.value, want) << w.last;
  }
}

// Plays the same gesture through two fresh runners. The levels look random but must come out the
// same each time.
TEST(GestureRunner, SampleAndHoldRepeatsAndHoldsPerCycle) {
  std::vector<std::vector<Write>> runs;
  for (int run = 0; run < 2; ++run) {
    KnobPlan k;
    GestureRunner runner(48000);
    GestureBuilder b(LoopMode::once(), 48000, false);
    ASSERT_TRUE(b.lfo(knob(0.5f), LfoShape::Sh, std::nullopt, 100, 0.5f, 0, 0, 0.1f));
    runner.queue(built(std::move(b)));
    uint64_t frame = 0;
    // 8 blocks are 4096 frames, which ends before the gesture's 4800, so no restore gets among the
    // writes. Cycles turn at 480, 960 and so on up to 3840, eight times in all.
    runs.push_back(play(runner, k, frame, 8));
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  size_t changes = 0;
  for (size_t i = 0; i < runs[0].size(); ++i) {
    EXPECT_EQ(runs[0][i].value, runs[1][i].value);
    if (i > 0 && runs[0][i].value != runs[0][i - 1].value) ++changes;
  }
  EXPECT_GE(changes, 5u);   // a new level every 480 frames …
  EXPECT_LE(changes, 11u);  // … and never inside a cycle
}

// Rates far beyond audio still play levels in the knob's range: the cycle count outgrows 64 bits.
TEST(GestureRunner, AnLfoFasterThanTheCycleCounterStaysInRange) {
  for (const LfoShape shape : {LfoShape::Sh, LfoShape::Sine}) {
    KnobPlan k;
    GestureRunner runner(48000);
    GestureBuilder b(LoopMode::once(), 48000, false);
    ASSERT_TRUE(b.lfo(knob(0.5f), shape, std::nullopt, 1e30f, 0.5f, 0, 0, 0.1f));
    runner.queue(built(std::move(b)));
    uint64_t frame = 0;
    const std::vector<Write> writes = play(runner, k, frame, 2);
    // With no writes the range checks below would pass without testing anything.
    ASSERT_FALSE(writes.empty());
    for (const Write& w : writes) {
      EXPECT_GE(w.value, 0.0f) << w.last;
      EXPECT_LE(w.value, 1.0f) << w.last;
    }
  }
}

// Notes are applied where a sub-block opens, so the cut decides when a note sounds. A start inside
// a block ends the sub-block on the start frame, and the note enters with the next one.
TEST(GestureRunner, AStartInsideABlockCutsTheSubBlockOnIt) {
  Plan plan = voice_fixture::voice_plan({{}});
  GestureRunner runner(48000);
  GestureBuilder b(LoopMode::once(), 48000, false);
  // A note-on at the gesture's frame 0 and its release at frame 1000, both with note id 7 on key
  // 60.
  ASSERT_TRUE(b.notes({{true, 1, 7, 0, {}, 60}, {false, 0, 7, 1000, {}, 60}}));
  runner.queue(built(std::move(b), 100));
  EXPECT_EQ(runner.next_split(0, 512), 101u);  // the sub-block ends on frame 100
  runner.apply(0, 101, plan);
  EXPECT_TRUE(plan.voice_sets[0].held.empty());  // frame 0's note sounds from 101
  runner.apply(101, 10, plan);
  ASSERT_EQ(plan.voice_sets[0].held.size(), 1u);
  EXPECT_EQ(plan.voice_sets[0].held.notes()[0].note_id, 7u);

  // Starting on a sub-block's first frame, the note sounds at once.
  Plan other = voice_fixture::voice_plan({{}});
  GestureRunner at_once(48000);
  GestureBuilder c(LoopMode::once(), 48000, false);
  ASSERT_TRUE(c.notes({{true, 1, 7, 0, {}, 60}, {false, 0, 7, 1000, {}, 60}}));
  at_once.queue(built(std::move(c), 100));
  at_once.apply(100, 10, other);
  EXPECT_EQ(other.voice_sets[0].held.size(), 1u);
}

// A pass takes 241 frames: 0.005 seconds are 240, and both ends count. In 1280 frames the endless
// mode gets through five passes and into the sixth.
TEST(GestureRunner, RepetitionsCountLoopsAndEnd) {
  struct Case {
    LoopMode mode;
    std::vector<uint32_t> loops;  // read along the way
    bool ends;
  };
  const Case cases[] = {{LoopMode::once(), {0}, true},
                        {LoopMode::passes(3), {0, 1, 2}, true},
                        {LoopMode::forever(), {0, 1, 2, 3, 4, 5}, false}};
  for (const Case& c : cases) {
    KnobPlan k;
    GestureRunner runner(48000);
    runner.queue(ramp(0, 1, 0.005f, false, c.mode));  // 241 frames a pass
    std::vector<uint32_t> seen;
    std::vector<Write> writes;
    uint64_t frame = 0;
    for (int block = 0; block < 20; ++block) {  // 1,280 frames
      run(runner, k, frame, 1, 64, &writes);
      // Read every 64 frames, well within a pass of 241, so no loop count can slip by unseen.
      const uint32_t loops = runner.gestures()[0]->progress->loops;
      if (seen.empty() || seen.back() != loops) seen.push_back(loops);
    }
    EXPECT_EQ(seen, c.loops) << c.mode.name();
    EXPECT_EQ(runner.gestures()[0]->ended, c.ends) << c.mode.name();
    if (c.ends) {
      // Restored in the sub-block that opens on the first frame past the last pass.
      EXPECT_EQ(writes.back().value, 0.3f);
      // The division is whole: one pass ends after frame 240, 241 / 64 is 3, and the sub-block
      // opening on 241 runs to the end of that buffer, frame 255. Three passes give 723 / 64 = 11
      // and frame 767.
      EXPECT_EQ(writes.back().last, (c.loops.size() * 241 / 64 + 1) * 64 - 1);
    } else {
      // An endless gesture only stops when told to, and a cancel restores the knob just as a
      // natural end does.
      runner.cancel(1, k.plan);
      EXPECT_TRUE(runner.gestures()[0]->progress->finished);
      EXPECT_EQ(k.take(), 0.3f);
    }
  }
}

// Releases go by key alone, so the runner counts per gesture how often each key is sounding. The
// gestures are put together by hand here to leave out the note-off.
TEST(GestureRunner, HeldNotesAreReleasedByKeyAtABoundaryAndAtTheEnd) {
  Plan plan = voice_fixture::voice_plan({{.voices = 4}});
  GestureRunner runner(48000);
  // Two gestures each hold key 60 with no note-off of their own.
  for (uint32_t id : {1u, 2u}) {
    auto g = std::make_unique<CompiledGesture>();
    g->id = id;
    g->notes = {{true, 1, id, 0, {}, 60}};
    g->length = 10;
    g->loop_mode = LoopMode::forever();
    runner.queue(std::move(g));
  }
  runner.apply(0, 5, plan);
  EXPECT_FALSE(plan.voice_sets[0].held.empty());
  EXPECT_EQ(runner.gestures()[0]->sounding[60], 1);
  // Frame 10 is the first of the second pass, as the length is 10. Without the release at this
  // boundary the count would climb to 2.
  runner.apply(10, 5, plan);  // the next repetition: released by key, then struck again
  EXPECT_EQ(runner.gestures()[0]->sounding[60], 1);
  EXPECT_EQ(runner.gestures()[0]->iteration, 1u);
  runner.cancel(1, plan);  // one key-only note-off cuts the other gesture's note too
  EXPECT_TRUE(plan.voice_sets[0].held.empty());
  EXPECT_EQ(runner.gestures()[0]->sounding[60], 0);
}

// The second lane aims at a knob the plan lacks. The runner goes on trying it and flags it, while
// the first lane plays on.
TEST(GestureRunner, ARemovedTargetSetsTheDanglingBitUntilAWriteSucceeds) {
  KnobPlan k;
  GestureRunner runner(48000);
  GestureBuilder b(LoopMode::once(), 48000, false);
  ASSERT_TRUE(b.ramp(knob(0), 0.0f, 1, 0, 1, Curve::Lin));
  LaneTarget gone = knob(0);
  gone.write = kGone;
  ASSERT_TRUE(b.ramp(gone, 0.0f, 1, 0, 1, Curve::Lin));
  runner.queue(built(std::move(b)));
  uint64_t frame = 0;
  play(runner, k, frame, 1);
  // One bit for each lane by its index, so lane 1 shows as binary 10.
  EXPECT_EQ(runner.gestures()[0]->progress->dangling, 0b10u);
  EXPECT_GT(runner.gestures()[0]->lanes[1].missed, 1u);
  // Binding the missing knob to a slot lets the lane's next write succeed, which clears the bit.
  k.plan.params[kGone] = {k.slot, false};
  play(runner, k, frame, 1);
  EXPECT_EQ(runner.gestures()[0]->progress->dangling, 0u);
}

// A runner holds sixteen gestures. One more is neither dropped nor freed: the caller gets it back,
// with its progress marked so that whoever watches it does not wait.
TEST(GestureRunner, TheSeventeenthIsHandedBackMarkedFinished) {
  GestureRunner runner(48000);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(runner.queue(ramp(0, 1, 1)), nullptr);
  auto back = runner.queue(ramp(0, 1, 1));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->progress->finished);
}

TEST(GestureRunner, AFarRebasedStartFindsItsRepetitionArithmetically) {
  KnobPlan k;
  GestureRunner runner(48000);
  // 0.00002 seconds is 0.96 of a frame and rounds to 1, and with both ends counted a pass is 2
  // frames long.
  auto g = ramp(0, 1, 0.00002f, false, LoopMode::forever());  // 2 frames a pass
  ASSERT_EQ(g->length, 2u);
  g->start = -4'000'000'000;
  runner.queue(std::move(g));
  uint64_t frame = 0;
  play(runner, k, frame, 1);
  // The last frame played is 511, so 4,000,000,511 frames have passed since the start, and half of
  // that rounded down is the pass. Stepping through two billion passes would stall the callback.
  EXPECT_EQ(runner.gestures()[0]->iteration, 2'000'000'000u + 255);
  EXPECT_EQ(runner.gestures()[0]->progress->elapsed(), 4'000'000'512u);
}

// Commands run in the order they were sent. The cancel ends gesture 3, and the start behind it can
// then take that place within the same step, though the runner was full.
TEST(GestureStep, ACancelThenAStartInOneCallbackFindsRoom) {
  KnobPlan k;
  GestureRunner runner(48000);
  GestureRings rings;
  for (uint64_t id = 1; id <= 16; ++id) {
    auto g = ramp(0, 1, 1);
    g->id = id;
    ASSERT_TRUE(rings.commands.push(GestureMsg::start(std::move(g))));
  }
  gesture_step(runner, rings, k.plan);
  EXPECT_EQ(runner.size(), 16u);
  auto late = ramp(0, 1, 1);
  late->id = 17;
  // Kept before the move, because late is empty afterwards.
  const auto progress = late->progress;
  ASSERT_TRUE(rings.commands.push(GestureMsg::cancel(3)));
  ASSERT_TRUE(rings.commands.push(GestureMsg::start(std::move(late))));
  gesture_step(runner, rings, k.plan);
  EXPECT_EQ(runner.size(), 16u);
  EXPECT_FALSE(progress->finished);
  EXPECT_EQ(rings.finished.size(), 1u);  // the cancelled one, on its way to be freed
  EXPECT_EQ(drain_finished(rings), 1u);

  // Still full with nothing ended: the start comes back marked finished.
  auto refused = ramp(0, 1, 1);
  const auto refused_progress = refused->progress;
  ASSERT_TRUE(rings.commands.push(GestureMsg::start(std::move(refused))));
  gesture_step(runner, rings, k.plan);
  EXPECT_TRUE(refused_progress->finished);
  EXPECT_EQ(rings.finished.size(), 1u);

  ASSERT_TRUE(rings.commands.push(GestureMsg::clear()));
  gesture_step(runner, rings, k.plan);
  gesture_step(runner, rings, k.plan);  // the ended ones leave on the next step
  EXPECT_EQ(runner.size(), 0u);
  // The refused start plus the sixteen that were cleared.
  EXPECT_EQ(drain_finished(rings), 17u);
}

// A start may have to be handed back, or need an ended gesture moved out, and both take room on
// the way back. With none left, the command stays in its ring, as freeing the gesture in the
// callback is not allowed.
TEST(GestureStep, AStartWaitsWhileTheWayBackIsFull) {
  KnobPlan k;
  GestureRunner runner(48000);
  GestureRings rings;
  for (uint64_t id = 1; id <= 16; ++id) {
    auto g = ramp(0, 1, 1);
    g->id = id;
    ASSERT_EQ(runner.queue(std::move(g)), nullptr);
  }
  // The deck has not collected what came back: the way back is full.
  while (!rings.finished.full()) ASSERT_TRUE(rings.finished.push(ramp(0, 1, 1)));
  auto late = ramp(0, 1, 1);
  const auto progress = late->progress;
  ASSERT_TRUE(rings.commands.push(GestureMsg::start(std::move(late))));
  ASSERT_TRUE(rings.commands.push(GestureMsg::cancel(3)));
  {
    dorvek::testkit::AllocGuard guard;  // fails on a free as on an allocation
    gesture_step(runner, rings, k.plan);
  }
  EXPECT_EQ(rings.commands.size(), 2u);  // the start, and the cancel behind it, wait
  EXPECT_FALSE(progress->finished);

  // Collecting everything makes room, so the next step can deal with the waiting commands.
  EXPECT_EQ(drain_finished(rings), rings.finished.capacity());
  gesture_step(runner, rings, k.plan);
  EXPECT_TRUE(rings.commands.empty());
  EXPECT_TRUE(progress->finished);  // still sixteen held, none ended: handed back
  // Only the refused start is there. The gesture cancelled in this step has ended but leaves on a
  // later one.
  EXPECT_EQ(rings.finished.size(), 1u);
  EXPECT_TRUE(runner.gestures()[2]->ended);  // the cancel ran after it
}

// Everything that allocates happens before the guard: 400 gestures with 32 lanes each are built
// and the list for finished ones is reserved. Under the guard they only change hands.
TEST(GestureRunner, BusyBlocksAllocateNothing) {
  KnobPlan k;
  GestureRunner runner(48000);
  std::vector<std::unique_ptr<CompiledGesture>> spare, done;
  for (int i = 0; i < 400; ++i) {
    // Every fourth gesture loops forever and leaves only through a cancel or a release of all,
    // while the others end after three passes.
    GestureBuilder b(i % 4 ? LoopMode::passes(3) : LoopMode::forever(), 48000, false);
    for (int lane = 0; lane < 32; ++lane) {
      const bool made = lane % 2 ? bool(b.lfo(knob(0.5f), LfoShape::Sine, std::nullopt, 3, 0.2f, 0, 0, 0.05f))
                                 : bool(b.ramp(knob(0.5f), 0.0f, 1, 0.001f * lane, 0.03f, Curve::Exp));
      ASSERT_TRUE(made);
    }
    ASSERT_TRUE(b.notes({{true, 1, 1, 10, {}, 60}, {false, 0, 1, 900, {}, 60}}));
    spare.push_back(built(std::move(b)));
  }
  done.reserve(spare.size());
  size_t next = 0;
  uint64_t frame = 0;
  {
    dorvek::testkit::AllocGuard guard;
    for (int block = 0; block < 1000; ++block) {
      while (!runner.full() && next < spare.size()) {
        // Rebased to the present frame, so a gesture begins when it is queued however late that
        // is.
        spare[next]->start = static_cast<int64_t>(frame);
        EXPECT_EQ(runner.queue(std::move(spare[next++])), nullptr);
      }
      if (block % 50 == 7) runner.cancel(runner.gestures()[0]->id, k.plan);
      if (block % 300 == 299) runner.release_all(k.plan);
      while (auto g = runner.take_finished()) done.push_back(std::move(g));
      // No list is passed for the writes, since growing one would trip the guard.
      run(runner, k, frame, 1, 512, nullptr);
    }
  }
  // More gestures went in than the runner can hold at once, which shows that places were freed and
  // used again.
  EXPECT_GT(next, 16u);
}

// ---- In the block source and the callback core ----

// A plan whose master is one constant module, with the knob on its own slot.
struct SourcePlan {
  std::unique_ptr<Plan> plan;
  uint32_t slot = 0;
  SourcePlan() {
    test::PlanBuilder b(512);
    const uint32_t out = b.shared();
    slot = b.shared();
    const uint32_t n = b.node(std::make_unique<test::doubles::Constant>(0.5f));
    plan = std::make_unique<Plan>(b.build({b.run(n, {}, {out})}));
    plan->outputs = {out};
    plan->params[kKnob] = {slot, false};
    plan->pending_params.reserve(1);
  }
  // Reads the first sample in the knob's slot, that is, the value left there by the sub-block
  // rendered last.
  float knob() { return test::left(*plan, slot, 1)[0]; }
};

class Blocks final : public BlockSink {
 public:
  void after(const Plan&, size_t offset, size_t frames) noexcept override {
    // Recording grows a vector, so the test that forbids allocation turns it off.
    if (record) blocks.emplace_back(offset, frames);
  }
  std::vector<std::pair<size_t, size_t>> blocks;
  bool record = true;
};

// The gesture fills frames 100 to 148. The first cut ends on its first frame, the second 48 frames
// later on its last, and the third sub-block opens on 149 with the restore.
TEST(GestureSource, SubBlocksAreCutAtGestureEventsAndLanesReachTheKnob) {
  SourcePlan p;
  GestureRunner runner(48000);
  GestureBuilder b(LoopMode::once(), 48000, false);
  ASSERT_TRUE(b.ramp(knob(0.3f), 0.0f, 1, 0, 0.001f, Curve::Lin));  // frames 0..48 of the gesture
  runner.queue(built(std::move(b), 100));
  BlockSource source;
  source.gestures = &runner;
  Blocks sink;
  source.run(*p.plan, 512, sink);
  // To the start frame, then one control step up to the ramp's last frame, then the restore.
  EXPECT_EQ(sink.blocks, (std::vector<std::pair<size_t, size_t>>{{0, 101}, {101, 48}, {149, 363}}));
  EXPECT_EQ(p.knob(), 0.3f);
  EXPECT_TRUE(runner.gestures()[0]->ended);

  Plan none = test::PlanBuilder(512).build({});
  GestureRunner empty(48000);
  source.gestures = &empty;
  sink.blocks.clear();
  // With no gesture to cut for, the source still splits 1024 frames at the plan's block size of
  // 512.
  source.run(none, 1024, sink);
  EXPECT_EQ(sink.blocks, (std::vector<std::pair<size_t, size_t>>{{0, 512}, {512, 512}}));
}

TEST(GestureSource, TheCallbackCoreStartsCancelsAndReturnsGestures) {
  CallbackRings rings;
  SourcePlan p;
  // The core takes over the plan in the next line, so this pointer is kept to read the slots
  // later. It is good only while the core holds that plan.
  Plan* plan = p.plan.get();
  CallbackCore core(rings, std::move(p.plan));
  EXPECT_EQ(core.gestures().control(), 48u);
  Blocks sink;
  auto g = ramp(0, 1, 1, false, LoopMode::forever());
  g->id = 4;
  g->start = 0;
  ASSERT_TRUE(rings.gestures.commands.push(GestureMsg::start(std::move(g))));
  core.render(512, nullptr, sink);
  EXPECT_EQ(core.gestures().size(), 1u);
  EXPECT_EQ(sink.blocks.front(), (std::pair<size_t, size_t>{0, 1}));  // the lane's first frame
  // The last sub-block ends on frame 511, and a one-second ramp has reached 511 / 48000 there.
  EXPECT_NEAR(test::left(*plan, p.slot, 1)[0], 511.0f / 48000.0f, 1e-6f);
  ASSERT_TRUE(rings.gestures.commands.push(GestureMsg::cancel(4)));
  core.render(64, nullptr, sink);
  core.render(64, nullptr, sink);  // the ended gesture leaves on the next callback
  EXPECT_EQ(core.gestures().size(), 0u);
  EXPECT_EQ(test::left(*plan, p.slot, 1)[0], 0.3f);
  EXPECT_EQ(drain_returns(rings), 1u);
}

// Sixty starts, one per callback, meet sixteen places, with cancels and a clear in between. The
// callback must neither allocate nor free, and each gesture must come back in the end, played or
// refused.
TEST(GestureSource, BusyCallbacksWithGesturesAllocateNothing) {
  CallbackRings rings;
  SourcePlan p;
  CallbackCore core(rings, std::move(p.plan));
  std::vector<std::unique_ptr<CompiledGesture>> made;
  for (uint64_t i = 0; i < 60; ++i) {
    auto g = ramp(0, 1, 0.02f + 0.001f * static_cast<float>(i), false,
                  i % 3 ? LoopMode::passes(2) : LoopMode::forever());
    g->id = i;
    // Callback i begins at frame 700 * i, so apart from the first, which starts at 0, each gesture
    // arrives before its start frame.
    g->start = static_cast<int64_t>(i * 1000);
    made.push_back(std::move(g));
  }
  Blocks sink;
  sink.record = false;
  dorvek::testkit::AllocGuard guard;
  for (int i = 0; i < 1000; ++i) {
    if (i < 60) {
      ASSERT_TRUE(rings.gestures.commands.push(GestureMsg::start(std::move(made[i]))));
    }
    if (i % 10 == 5) {
      // Callbacks 5, 15, 25 and so on cancel ids 0, 1, 2 and up. From callback 605 on the ids pass
      // 59 and match no gesture, which has to be harmless as well.
      ASSERT_TRUE(rings.gestures.commands.push(GestureMsg::cancel(static_cast<uint64_t>(i / 10))));
    }
    if (i == 900) {
      // Ends the endless gestures that are left, with a hundred callbacks to go in which they can
      // move out.
      ASSERT_TRUE(rings.gestures.commands.push(GestureMsg::clear()));
    }
    core.render(700, nullptr, sink);
  }
  EXPECT_EQ(guard.allocations(), 0u);
  EXPECT_EQ(guard.frees(), 0u);
  // Released before the drain, because collecting the returned gestures frees them.
  guard.release();
  EXPECT_EQ(core.gestures().size(), 0u);
  // Nothing was collected during the loop, so the way back held all sixty at once.
  EXPECT_EQ(drain_returns(rings), 60u);
}

}  // namespace
}  // namespace vesk
