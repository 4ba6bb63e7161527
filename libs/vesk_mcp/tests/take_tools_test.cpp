// The take and capture tools through SharedGrid, over a headless host whose deck has a transport
// the test sets and a clock it advances: the one check of the take body (`arm` needs `node`), the
// replies by action, the locks each tool takes, and that none of them journals or provenances.

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dorvek_serial/json.hpp"
#include "tools_rig.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"

namespace take_tools {

namespace api = vesk::api;
using tools_rig::Out;
using vesk::mcp::AdmissionLock;
using vesk::mcp::SharedGrid;
using Action = api::TakeAction;
using namespace std::chrono_literals;

// The tests drive the take and capture tools through `SharedGrid` and compare three things: the
// reply, the recorder on the deck, and the edit service's history and journal. `Rig` shares one
// deck and one transport between the host and the test, so frames advanced by hand are the time
// the tools see. `take`, `start` and `stop` block until the reply is in. A test that wants a call
// left pending calls the grid itself, and `hold` occupies the admission lock to show which calls
// wait for it.
constexpr float kRate = 48000;
// 24000 frames at 48000 a second are half a second, one beat at 120 beats a minute; the counts
// below rest on this.
constexpr uint64_t kBeat = 24000;

struct Rig : tools_rig::GridRig {
  std::shared_ptr<vesk::GestureDeck> deck = std::make_shared<vesk::GestureDeck>();
  std::shared_ptr<vesk::Transport> transport = std::make_shared<vesk::Transport>();
  vesk::NodeId seq;

  // The base class has built the host by now. The deck gets its rate and transport before the host
  // gets the deck.
  Rig() {
    deck->set_sample_rate(kRate);
    deck->set_transport(transport);
    host->set_gesture_deck(deck);
    seq = add("sequencer", "seq");
  }
  void advance(uint64_t frames) { transport->advance(frames, kRate); }

  // An absent `node` or `quantize` stays absent in the parameters, which the `arm` check depends
  // on. The lambda may hold `p` by reference because `run` returns only after the reply.
  Out<api::TakeReply> take(Action action, std::optional<std::string> node = std::nullopt,
                           std::optional<std::string> quantize = std::nullopt) {
    api::VeskApiTakeParams p;
    p.action = action;
    p.node = std::move(node);
    p.quantize = std::move(quantize);
    return run<api::TakeReply>([&](SharedGrid& g, auto done) { g.take(p, done); });
  }
  Out<std::string> start(std::optional<bool> notes = std::nullopt) {
    api::VeskApiStartCaptureParams p;
    p.notes = notes;
    return run<std::string>([&](SharedGrid& g, auto done) { g.start_capture(p, done); });
  }
  Out<api::CaptureResult> stop(std::optional<std::string> save_as = std::nullopt) {
    api::VeskApiStopCaptureParams p;
    p.save_as = std::move(save_as);
    return run<api::CaptureResult>([&](SharedGrid& g, auto done) { g.stop_capture(p, done); });
  }
  // Blocks until the lock is granted, with no time limit, so ask only for a mode that can be had.
  // The lock stays taken as long as the returned `Held` lives.
  AdmissionLock::Held hold(AdmissionLock::Mode mode) {
    std::promise<AdmissionLock::Held> in;
    grid->grid()->lock().acquire(mode, nullptr, [&](AdmissionLock::Held h) { in.set_value(std::move(h)); }, {});
    return in.get_future().get();
  }
};

// The reply as the agent receives it.
nlohmann::json written(const api::TakeReply& reply) {
  return nlohmann::json::parse(dorvek::serial::to_json_text(reply));
}

TEST(TakeTools, ArmNeedsNodeBeforeAnythingElseAndCurveIgnoresIt) {
  Rig rig;
  {
    // Refused with the write lock held elsewhere: the check needs no lock.
    AdmissionLock::Held held = rig.hold(AdmissionLock::Mode::write);
    // This thread holds the write lock itself, so a call that queued for it would never return;
    // getting an answer at all is half the check.
    auto refused = rig.take(Action::Arm);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "take(action: arm) needs `node`, the block to record into");
    EXPECT_EQ(refused.error().kind, 1);
  }
  EXPECT_FALSE(rig.deck->recorder().armed()) << "nothing armed";

  // The text names no block, yet the call succeeds, so `node` is not even looked up for a curve.
  auto curve = rig.take(Action::Curve, "not a block at all");
  ASSERT_TRUE(curve) << curve.error().message;
  ASSERT_EQ(curve->variant(), api::TakeReply::Variant::Done);
  const nlohmann::json text = written(*curve);
  ASSERT_TRUE(text.is_string()) << "a bare string, not an object";
  EXPECT_TRUE(text.get<std::string>().starts_with("armed: a new curve block records on the next grid line"))
      << text;
  ASSERT_TRUE(rig.deck->recorder().armed());
  EXPECT_FALSE(rig.deck->recorder().armed()->into) << "a curve take has no block";
}

TEST(TakeTools, GetShowsTheCountInAndStopLandsOneEntryWithoutJournalOrProvenance) {
  Rig rig;
  // One beat into a bar of four leaves three until the next bar line, the count `get` must show.
  rig.advance(kBeat);
  auto armed = rig.take(Action::Arm, rig.seq.text(), "bar");
  ASSERT_TRUE(armed) << armed.error().message;

  auto got = rig.take(Action::Get);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->variant(), api::TakeReply::Variant::Arm);
  const nlohmann::json view = written(*got);
  EXPECT_EQ(view["quantize"], "bar");
  EXPECT_EQ(view["running"]["phase"], "count_in");
  EXPECT_EQ(view["running"]["beats_until_start"], 3);
  EXPECT_EQ(view["running"]["destination"], "seq");
  EXPECT_FALSE(view["running"].contains("bar"));

  // 24000 + 72000 = 96000 frames, exactly the bar line, so the first note falls on the start of
  // the take. Each note then sounds for 12000 frames and rests for 12000.
  rig.advance(3 * kBeat);
  for (int i = 0; i < 4; ++i) {
    rig.deck->recorder().note_on_stream(rig.transport->frames(), 60, true, 0, 0.8f);
    rig.advance(kBeat / 2);
    rig.deck->recorder().note_on_stream(rig.transport->frames(), 60, false, 0, 0.0f);
    rig.advance(kBeat / 2);
  }
  // Read after the playing and before the stop, so the difference of one is the landing alone:
  // four notes make one history entry.
  const size_t before = rig.position();
  auto landed = rig.take(Action::Stop, "ignored");
  ASSERT_TRUE(landed) << landed.error().message;
  ASSERT_EQ(landed->variant(), api::TakeReply::Variant::Landed);
  EXPECT_EQ(written(*landed)["target"], "seq");
  EXPECT_EQ(rig.position(), before + 1);
  EXPECT_FALSE(rig.entry()->provenance) << "no current request";
  EXPECT_TRUE(rig.service().journal.entries.empty());

  // The first stop ended the take, so a second finds nothing armed. This refusal has kind 2, where
  // the missing `node` had kind 1.
  auto again = rig.take(Action::Stop);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "nothing is armed \u2014 arm a sequencer (`take` with action `arm`), play, then stop");
  EXPECT_EQ(again.error().kind, 2);
}

TEST(TakeTools, TakeWaitsForReadersWhileTheCapturesShareTheReadLock) {
  Rig rig;
  // Optional, so that the test can give the lock back in the middle by `reset`.
  std::optional<AdmissionLock::Held> reading = rig.hold(AdmissionLock::Mode::read);
  EXPECT_EQ(*rig.start(false),
            "recording every knob and cable depth that moves and no notes \u2014 perform now, then call stop_capture");
  auto captured = rig.stop();
  ASSERT_TRUE(captured) << captured.error().message;
  EXPECT_EQ(captured->warnings.back(),
            "nothing was performed while the capture was running \u2014 no knob moved and no note was played");

  // `rig.take` would block for good here, as this thread holds the read lock, so the call goes to
  // the grid directly and answers through a promise.
  std::promise<Out<api::TakeReply>> answer;
  api::VeskApiTakeParams p;
  p.action = Action::Get;
  rig.grid->take(p, [&](Out<api::TakeReply> r) { answer.set_value(std::move(r)); });
  auto future = answer.get_future();
  EXPECT_EQ(future.wait_for(50ms), std::future_status::timeout) << "take waits for the write lock";
  // Dropping the read lock lets the queued `take` in, and `get` below then returns.
  reading.reset();
  ASSERT_TRUE(future.get());
  EXPECT_TRUE(rig.service().journal.entries.empty());
}

}  // namespace take_tools
