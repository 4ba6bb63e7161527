// The deck in front of the real runner: messages drained into the command ring, the callback's
// gesture step, playback on a plan, finished gestures coming back to be freed.

#include <gtest/gtest.h>

#include <limits>

#include "runtime_plan_builder.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/gesture_runner.hpp"

namespace vesk {
namespace {

constexpr float kRunnerRate = 48000;

struct DeckRunner : ::testing::Test {
  test::PlanBuilder builder;
  Plan plan = builder.build({});
  GestureDeck deck;
  GestureRunner runner{kRunnerRate};
  GestureRings rings;

  DeckRunner() { deck.set_sample_rate(kRunnerRate); }

  uint64_t queue(uint64_t length, float at_s = 0) {
    QueueRequest r;
    r.gesture.id = deck.next_id();
    r.gesture.length = length;
    r.params = {};
    r.at_s = at_s;
    const uint64_t id = r.gesture.id;
    EXPECT_TRUE(deck.queue(std::move(r)));
    return id;
  }
  // One audio callback of `frames`, as the shell and the device drive it: the deck drained at the
  // transport's frame count, the gesture step, playback cut where the runner asks, then the frames
  // returned.
  void callback(uint64_t frames = 512) {
    if (deck.has_pending()) deck.drain(plan.frames(), rings.commands);
    gesture_step(runner, rings, plan);
    for (uint64_t done = 0; done < frames;) {
      const uint64_t len = runner.next_split(plan.frames(), frames - done);
      runner.apply(plan.frames(), len, plan);
      plan.transport->advance(len, kRunnerRate);
      done += len;
    }
    drain_finished(rings);
  }
  std::optional<LiveGesture> live(uint64_t id) {
    for (auto& g : deck.list()) {
      if (g.id == id) return std::move(g);
    }
    return std::nullopt;
  }
};

TEST_F(DeckRunner, ACancelAndANewGestureInOneCallbackWithSixteenLive) {
  std::vector<uint64_t> ids;
  for (int i = 0; i < 16; ++i) ids.push_back(queue(48000 * 10));
  callback();
  EXPECT_EQ(runner.size(), 16u);

  ASSERT_TRUE(deck.cancel(ids[5]));
  const uint64_t fresh = queue(2048);
  callback();  // the cancel and the start arrive together
  ASSERT_TRUE(live(fresh));
  EXPECT_TRUE(live(fresh)->started);  // it plays
  EXPECT_FALSE(live(ids[5]));
  EXPECT_EQ(deck.list().size(), 16u);

  // It ends by itself and leaves the deck; nothing stays live for ever.
  for (int i = 0; i < 8; ++i) callback();
  EXPECT_FALSE(live(fresh));
  EXPECT_EQ(deck.clear(), 15u);
  callback();
  callback();
  EXPECT_TRUE(deck.list().empty());
  EXPECT_EQ(runner.size(), 0u);
}

TEST_F(DeckRunner, AStartThatWaitedForRoomInTheRingStartsItsDelayAfterSending) {
  // The command ring filled by clears the audio side has not taken yet.
  for (size_t i = 0; i < GestureRings::kCommands; ++i) ASSERT_TRUE(rings.commands.push(GestureMsg::clear()));
  const uint64_t id = queue(48000, 0.5f);
  deck.drain(plan.frames(), rings.commands);  // stays in the deck
  plan.transport->advance(2, kRunnerRate);          // two frames later
  gesture_step(runner, rings, plan);          // the ring empties
  const uint64_t sent_at = plan.frames();
  deck.drain(sent_at, rings.commands);
  gesture_step(runner, rings, plan);
  ASSERT_EQ(runner.size(), 1u);
  EXPECT_EQ(runner.gestures()[0]->id, id);
  EXPECT_EQ(runner.gestures()[0]->start, static_cast<int64_t>(sent_at + 24000));
}

TEST_F(DeckRunner, RebaseContinuesWithTheLastSecond) {
  const uint64_t long_id = queue(4 * 48000);
  const uint64_t short_id = queue(512);
  while (!live(long_id) || live(long_id)->elapsed < 3 * 48000) callback(480);
  EXPECT_FALSE(live(short_id));  // finished: not sent again
  const uint64_t played = live(long_id)->elapsed;

  // Audio restarts: a new runner on a new clock.
  GestureRunner fresh{kRunnerRate};
  GestureRings fresh_rings;
  test::PlanBuilder b;
  Plan restarted = b.build({});
  restarted.transport->advance(100000, kRunnerRate);
  deck.rebase();
  deck.drain(restarted.frames(), fresh_rings.commands);
  gesture_step(fresh, fresh_rings, restarted);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh.gestures()[0]->id, long_id);
  EXPECT_EQ(fresh.gestures()[0]->start, static_cast<int64_t>(100000 - played));
  // What is left of the repetition plays, then it ends.
  uint64_t frames = 0;
  while (live(long_id)) {
    const uint64_t len = fresh.next_split(restarted.frames(), 480);
    fresh.apply(restarted.frames(), len, restarted);
    restarted.transport->advance(len, kRunnerRate);
    frames += len;
    gesture_step(fresh, fresh_rings, restarted);
    ASSERT_LT(frames, 2u * 48000);
  }
  EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(4 * 48000 - played), 480);
  drain_finished(fresh_rings);
}

TEST_F(DeckRunner, AStartBeyondTheFrameRangeWaits) {
  callback();  // the clock is past 0
  for (const float at_s : {std::numeric_limits<float>::infinity(), 1e30f}) {
    const uint64_t id = queue(2048, at_s);
    callback();
    callback();
    ASSERT_TRUE(live(id)) << at_s;
    EXPECT_FALSE(live(id)->started) << at_s;
    EXPECT_EQ(runner.size(), 1u) << at_s;
    ASSERT_TRUE(deck.cancel(id));
    callback();
    callback();
  }
}

}  // namespace
}  // namespace vesk
