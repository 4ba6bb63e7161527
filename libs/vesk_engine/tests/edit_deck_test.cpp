// The gesture deck: queueing with its limits and cancel modes, the messages it sends and how a full
// ring delays them, rebasing after an audio restart, listing and forgetting. The audio side here
// is a fake that pops the ring and plays the runner's part on the shared progress.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"

namespace vesk {
namespace {

constexpr float kRate = 48000;

struct Deck : ::testing::Test {
  GestureDeck deck;
  SpscRing<GestureMsg> ring{64};

  Deck() { deck.set_sample_rate(kRate); }

  QueueRequest request(std::optional<std::string> tag = std::nullopt, CancelMode cancel = {}, float at_s = 0,
                       uint64_t length = 48000) {
    QueueRequest r;
    r.gesture.id = deck.next_id();
    r.gesture.length = length;
    r.params = {"Lead.cutoff", "Lead.res"};
    r.tag = std::move(tag);
    r.cancel = std::move(cancel);
    r.at_s = at_s;
    return r;
  }
  uint64_t queued(std::optional<std::string> tag = std::nullopt) {
    auto r = request(std::move(tag));
    const uint64_t id = r.gesture.id;
    EXPECT_TRUE(deck.queue(std::move(r)));
    return id;
  }
  // The messages the deck sends, drained at `now`.
  std::vector<GestureMsg> sent(uint64_t now = 0) {
    deck.drain(now, ring);
    std::vector<GestureMsg> out;
    while (auto m = ring.pop()) out.push_back(std::move(*m));
    return out;
  }
};

std::vector<GestureMsg::Kind> kinds(const std::vector<GestureMsg>& msgs) {
  std::vector<GestureMsg::Kind> out;
  for (const auto& m : msgs) out.push_back(m.kind);
  return out;
}

using K = GestureMsg::Kind;

TEST_F(Deck, WithoutAClockNothingQueues) {
  for (auto rate : {std::optional<float>{}, std::optional<float>{0.0f}, std::optional<float>{-1.0f},
                    std::optional<float>{std::numeric_limits<float>::quiet_NaN()}}) {
    deck.set_sample_rate(rate);
    EXPECT_FALSE(deck.sample_rate());
    auto r = deck.queue(request());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "no audio is running here, so there is no clock to play a gesture against — render it offline instead "
              "(the `gesture` field of render / analyze / listen)");
  }
  EXPECT_FALSE(deck.has_pending());
  EXPECT_TRUE(deck.list().empty());
}

TEST_F(Deck, SixteenLiveAtMost) {
  std::vector<uint64_t> ids;
  for (int i = 0; i < 16; ++i) ids.push_back(queued());
  EXPECT_EQ(ids.front(), 1u);
  auto refused = deck.queue(request());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), DeckError::live_limit(16, 16));
  EXPECT_EQ(refused.error().text(),
            "16 gestures are already live (limit 16) — cancel one first (cancel_gesture / cancel_gestures_by_tag / "
            "clear_gestures)");
  auto msgs = sent();
  ASSERT_EQ(msgs.size(), 16u);
  // One of them ends on the audio thread: the next queue succeeds without a cancel.
  msgs[3].gesture->progress->finished = true;
  EXPECT_TRUE(deck.queue(request()));
  EXPECT_EQ(deck.list().size(), 16u);

  // Cancelling all while sixteen are live answers every id and sends one clear before the start.
  auto all = deck.queue(request(std::nullopt, CancelMode::all()));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 16u);
  EXPECT_EQ(kinds(sent()), (std::vector<K>{K::Start, K::Clear, K::Start}));
  EXPECT_EQ(deck.list().size(), 1u);
}

TEST_F(Deck, CancelsByIdTagAndClear) {
  const uint64_t a = queued("pad");
  const uint64_t b = queued("lead");
  const uint64_t c = queued("pad");
  (void)sent();
  auto none = deck.queue(request("x", CancelMode::of_tag("nobody")));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(deck.cancel_by_tag("pad"), (std::vector<uint64_t>{a, c}));
  EXPECT_FALSE(deck.cancel(a));  // already gone: sends nothing
  EXPECT_TRUE(deck.cancel(b));
  auto msgs = sent();
  ASSERT_EQ(kinds(msgs), (std::vector<K>{K::Start, K::Cancel, K::Cancel, K::Cancel}));
  EXPECT_EQ(msgs[1].id, a);
  EXPECT_EQ(msgs[2].id, c);
  EXPECT_EQ(msgs[3].id, b);
  EXPECT_EQ(deck.clear(), 1u);
  EXPECT_EQ(deck.clear(), 0u);  // an empty deck still sends its clear
  EXPECT_EQ(kinds(sent()), (std::vector<K>{K::Clear, K::Clear}));
  EXPECT_FALSE(deck.has_pending());
}

TEST_F(Deck, AFullRingDelaysMessagesInOrderKeepingTheirDelay) {
  SpscRing<GestureMsg> small{1};
  ASSERT_TRUE(small.push(GestureMsg::clear()));
  auto r = request(std::nullopt, {}, 0.5f);
  const uint64_t id = r.gesture.id;
  ASSERT_TRUE(deck.queue(std::move(r)));
  deck.cancel(id);
  deck.drain(1000, small);  // full: everything waits
  EXPECT_TRUE(deck.has_pending());
  (void)small.pop();
  deck.drain(2000, small);  // two frames later only the start fits
  auto start = small.pop();
  ASSERT_TRUE(start);
  ASSERT_EQ(start->kind, K::Start);
  EXPECT_EQ(start->gesture->start, 2000 + 24000);  // half a second after it was sent
  EXPECT_TRUE(deck.has_pending());
  deck.drain(3000, small);
  auto cancel = small.pop();
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->kind, K::Cancel);
  EXPECT_FALSE(deck.has_pending());
}

TEST_F(Deck, DelayOfStartTimes) {
  const struct {
    float at_s;
    int64_t start;
  } cases[] = {
      {0.5f, 1024000}, {-1.0f, 1000000}, {std::numeric_limits<float>::quiet_NaN(), 1000000}, {0.00001f, 1000000},
      {0.0000105f, 1000001},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(deck.queue(request(std::nullopt, {}, c.at_s)));
    auto msgs = sent(1000000);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].gesture->start, c.start) << c.at_s;
  }
  // A start beyond the signed frame range is capped there, also once the clock has run.
  for (const uint64_t now : {uint64_t{0}, uint64_t{1000000}}) {
    ASSERT_TRUE(deck.queue(request(std::nullopt, {}, std::numeric_limits<float>::infinity())));
    EXPECT_EQ(sent(now)[0].gesture->start, INT64_MAX) << now;
  }
}

TEST_F(Deck, RebaseResendsLiveGesturesWhereTheyWere) {
  // A 4-second gesture that has played 3 seconds, and one that finished.
  const uint64_t playing = queued();
  auto r = request(std::nullopt, {}, 0, 4 * 48000);
  const uint64_t long_id = r.gesture.id;
  ASSERT_TRUE(deck.queue(std::move(r)));
  auto msgs = sent(100);
  msgs[0].gesture->progress->finished = true;
  msgs[1].gesture->progress->elapsed_frames = 3 * 48000;
  ASSERT_TRUE(deck.queue(request()));  // waits in the deck: discarded by the rebase, then re-sent
  deck.rebase();
  msgs = sent(1000000);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].gesture->id, long_id);
  EXPECT_EQ(msgs[0].gesture->start, 1000000 - 3 * 48000);
  EXPECT_EQ(msgs[0].gesture->length, 4u * 48000);
  EXPECT_EQ(msgs[1].gesture->start, 1000000);
  EXPECT_NE(msgs[0].gesture->id, playing);
}

TEST_F(Deck, ListGetAndForget) {
  auto r = request("pad", {}, 0.25f);
  r.gesture.loop_mode = LoopMode::passes(3);
  r.gesture.lanes.resize(2);
  r.description.units = TimeUnits::Beats;
  const uint64_t id = r.gesture.id;
  ASSERT_TRUE(deck.queue(std::move(r)));
  auto msgs = sent();
  auto live = deck.list();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_FALSE(live[0].started);
  auto& progress = *msgs[0].gesture->progress;
  progress.elapsed_frames = 60000;
  progress.loops = 1;
  progress.dangling = 0b10;
  live = deck.list();
  EXPECT_EQ(live[0].id, id);
  EXPECT_EQ(live[0].params, (std::vector<std::string>{"Lead.cutoff", "Lead.res"}));
  EXPECT_EQ(live[0].dangling, (std::vector<std::string>{"Lead.res"}));
  EXPECT_EQ(live[0].tag, "pad");
  EXPECT_EQ(live[0].loop_mode, LoopMode::passes(3));
  EXPECT_EQ(live[0].lanes, 2u);
  EXPECT_EQ(live[0].length, 48000u);
  EXPECT_EQ(live[0].elapsed, 60000u);
  EXPECT_EQ(live[0].loops, 1u);
  EXPECT_EQ(live[0].at_s, 0.25f);
  EXPECT_EQ(live[0].sample_rate, kRate);
  EXPECT_TRUE(live[0].started);
  ASSERT_TRUE(deck.get(id));
  EXPECT_EQ(deck.get(id)->units, TimeUnits::Beats);
  EXPECT_FALSE(deck.get(id + 1));

  CaptureRequest capture;
  capture.sample_rate = kRate;
  ASSERT_TRUE(deck.recorder().start(capture));
  TransportSnapshot t;
  t.playing = true;
  deck.rolling().note(t, 60, true, 0, 1);
  ASSERT_TRUE(deck.queue(request()));
  deck.forget();
  EXPECT_TRUE(deck.list().empty());
  EXPECT_FALSE(deck.has_pending());
  EXPECT_FALSE(deck.recorder().is_recording());
  EXPECT_TRUE(deck.rolling().edges().empty());
}

TEST_F(Deck, TransportSnapshotNeedsARateAndATransport) {
  EXPECT_FALSE(deck.transport_at());
  auto transport = std::make_shared<Transport>();
  transport->set_beats(5);
  deck.set_transport(transport);
  EXPECT_EQ(deck.transport(), transport);
  const auto t = deck.transport_at();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->beats, 5.0);
  EXPECT_EQ(t->sample_rate, kRate);
  deck.set_sample_rate(std::nullopt);
  EXPECT_FALSE(deck.transport_at());
  deck.set_sample_rate(kRate);
  deck.set_transport(nullptr);
  EXPECT_FALSE(deck.transport_at());
}

}  // namespace
}  // namespace vesk
