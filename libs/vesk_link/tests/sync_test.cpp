// The tempo-sync adapter against a scripted node: the cycle's reconciliation of tempo and
// start/stop, the published timeline, the status lines and the agent's view, switching on and off
// with the settings writes, and the failures that leave it off.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "dorvek_link/wire.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_link/sync.hpp"

namespace vesk::link {
namespace {

using namespace std::chrono_literals;
using dorvek::link::EngineState;
using dorvek::link::HostClock;
using dorvek::link::SessionState;
using dorvek::link::StartStop;

// Polls every 2 ms on the calling thread, for results that another thread brings about. The
// generous limit costs time only when the condition fails to come true.
template <class F>
bool soon(F&& done, std::chrono::milliseconds limit = 20000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  // One more look after the deadline, so a condition that came true during the last sleep still
  // counts.
  return done();
}

// Sets the beat interval alone; state, membership, peers and start/stop keep their defaults, which
// the adapter reports as searching.
SessionState searching(double bpm = 120.0) {
  SessionState s;
  s.timeline.beat_interval = dorvek::link::beat_interval(bpm);
  return s;
}

// Sets both the engine state and the joined flag. With `playing` left empty the session has no
// start/stop record, which the view shows differently from a session that is stopped.
SessionState joined(double bpm = 120.0, uint64_t peers = 0, std::optional<bool> playing = std::nullopt) {
  SessionState s = searching(bpm);
  s.state = EngineState::Joined;
  s.joined = true;
  s.peers = peers;
  if (playing) s.start_stop = StartStop{*playing, 0, 0};
  return s;
}

// A node whose state the test sets; it records what it was asked to propose.
class ScriptedNode {
 public:
  // Guarded by a mutex because in the LinkSync tests the adapter's thread reads the state and adds
  // proposals while the test sets and takes them.
  explicit ScriptedNode(HostClock clock) : clock_(clock) {}
  void set(SessionState s) {
    std::lock_guard lock(mu_);
    state_ = std::move(s);
  }
  SessionState state() const {
    std::lock_guard lock(mu_);
    return state_;
  }
  void propose(std::string what) {
    std::lock_guard lock(mu_);
    proposals_.push_back(std::move(what));
  }
  // Empties the list as it returns it, so a caller sees what was proposed since the last take.
  // This is how a test shows that a change was proposed once and not repeated.
  std::vector<std::string> take() {
    std::lock_guard lock(mu_);
    return std::exchange(proposals_, {});
  }
  const HostClock& clock() const { return clock_; }
  // Counts the NodeOf objects alive on this script: 1 while the adapter holds its node, 0 once it
  // has dropped it. Atomic, since the test reads it while the adapter may be creating or
  // destroying the node.
  std::atomic<int> alive{0};

 private:
  HostClock clock_;
  mutable std::mutex mu_;
  SessionState state_ = searching();
  std::vector<std::string> proposals_;
};

// The adapter's view of a scripted node (the test keeps the script).
class NodeOf final : public LinkNode {
 public:
  // Shares ownership of the script, so the count and the proposals can still be read after the
  // adapter has destroyed the node.
  explicit NodeOf(std::shared_ptr<ScriptedNode> s) : s_(std::move(s)) { ++s_->alive; }
  ~NodeOf() override { --s_->alive; }
  SessionState state() const override { return s_->state(); }
  // Drops the time argument and records the tempo with the six decimals of std::to_string: 100
  // becomes "tempo 100.000000".
  void propose_tempo(int64_t, double bpm) override { s_->propose("tempo " + std::to_string(bpm)); }
  void propose_start_stop(bool playing, int64_t) override { s_->propose(playing ? "start" : "stop"); }
  const HostClock& clock() const override { return s_->clock(); }

 private:
  std::shared_ptr<ScriptedNode> s_;
};

class RecordingWriter final : public SettingsWriter {
 public:
  void write_enabled(bool enabled) override { add(std::string("enabled = ") + (enabled ? "true" : "false")); }
  void write_offset_ms(double ms) override { add("offset_ms = " + std::to_string(ms)); }
  // Returns a copy and keeps the list, unlike ScriptedNode::take, so the tests compare every write
  // since the rig was made.
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  void add(std::string s) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(s));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

// One adapter cycle at a time, on the test's thread.
struct CycleRig {
  // Members are initialised in this order and the later ones are built from the earlier: shared
  // from timing and transport, node from script, cycle from shared and node. Reordering them would
  // use members before they exist.
  std::shared_ptr<LinkTiming> timing = std::make_shared<LinkTiming>(4.0, 0.0);
  std::shared_ptr<Transport> transport = std::make_shared<Transport>();
  SyncShared shared{timing, transport};
  std::shared_ptr<ScriptedNode> script = std::make_shared<ScriptedNode>(timing->clock);
  NodeOf node{script};
  SyncCycle cycle{shared, node};

  // Runs exactly one cycle against the given state and returns that cycle's proposals. A proposal
  // doesn't alter the script, so a test plays the session's answer itself by passing the new state
  // to the next call.
  std::vector<std::string> run(SessionState s) {
    script->set(std::move(s));
    cycle.run();
    return script->take();
  }
};

using Proposals = std::vector<std::string>;

// The steps lie on either side of the adapter's threshold: 0.005 BPM stays local, while 0.02 BPM
// is proposed when the transport moved and applied when the session moved.
TEST(SyncCycle, SmallTempoDifferencesStayAndLargerOnesTravel) {
  CycleRig rig;
  EXPECT_EQ(rig.run(joined()), Proposals{});
  rig.transport->set_bpm(120.005f);
  EXPECT_EQ(rig.run(joined()), Proposals{});  // neither proposed nor undone
  // Exact equality shows that the cycle did not write the session's 120 back over the small local
  // change.
  EXPECT_EQ(rig.transport->bpm(), 120.005f);
  EXPECT_EQ(rig.run(joined()), Proposals{});
  rig.transport->set_bpm(120.025f);  // 0.02 from the last
  // The expected text goes through the same float: 120.025f widens to about 120.0250015 and prints
  // as "120.025002", so a literal "120.025000" would not match.
  EXPECT_EQ(rig.run(joined()), Proposals{"tempo " + std::to_string(double(120.025f))});
  EXPECT_EQ(rig.transport->bpm(), 120.025f);

  CycleRig session;
  EXPECT_EQ(session.run(joined()), Proposals{});
  EXPECT_EQ(session.run(joined(120.02)), Proposals{});  // the session moved: applied
  // Compared with a tolerance because the tempo has passed through a beat interval and the
  // transport's float.
  EXPECT_NEAR(session.transport->bpm(), 120.02, 0.0005);
  EXPECT_EQ(session.run(joined(120.02)), Proposals{});
}

TEST(SyncCycle, JoiningAdoptsTheSessionAndOnlyLaterChangesArePropos) {
  CycleRig rig;
  rig.transport->set_playing(false);
  EXPECT_EQ(rig.run(searching()), Proposals{});
  // A change made before joining must not count as a user's change later: the first joined cycle
  // replaces 97 with the session's 120 and proposes nothing.
  rig.transport->set_bpm(97.0f);  // while searching: kept, not proposed
  EXPECT_EQ(rig.run(searching()), Proposals{});
  EXPECT_EQ(rig.transport->bpm(), 97.0f);
  // The session plays: the stopped transport starts in the first joined cycle, nothing proposed.
  EXPECT_EQ(rig.run(joined(120.0, 1, true)), Proposals{});
  EXPECT_TRUE(rig.transport->playing());
  EXPECT_EQ(rig.transport->bpm(), 120.0f);
  EXPECT_EQ(rig.run(joined(120.0, 1, true)), Proposals{});
  // The user stops: proposed once.
  rig.transport->set_playing(false);
  // The script still says playing here, yet the transport must stay stopped: the local change wins
  // over a session state that has not moved. The next cycle brings the session's agreement and
  // must not propose again.
  EXPECT_EQ(rig.run(joined(120.0, 1, true)), Proposals{"stop"});
  EXPECT_EQ(rig.run(joined(120.0, 1, false)), Proposals{});
  EXPECT_FALSE(rig.transport->playing());
  // Another member starts: adopted.
  EXPECT_EQ(rig.run(joined(120.0, 1, true)), Proposals{});
  EXPECT_TRUE(rig.transport->playing());
  // Tempo and start/stop of the user in one cycle: both, tempo first.
  rig.transport->set_bpm(100.0f);
  rig.transport->set_playing(false);
  // The vector comparison fixes the order as well as the content.
  EXPECT_EQ(rig.run(joined(120.0, 1, true)), (Proposals{"tempo 100.000000", "stop"}));
}

// No searching cycle comes first, so the adapter has no earlier view of the transport. Its
// differences from the session must still be settled in the session's favour, not proposed as the
// user's.
TEST(SyncCycle, JoiningWhileTheFirstCycleRunsAdoptsToo) {
  CycleRig rig;
  rig.transport->set_playing(false);
  EXPECT_EQ(rig.run(joined(90.0, 2, true)), Proposals{});
  EXPECT_TRUE(rig.transport->playing());
  EXPECT_NEAR(rig.transport->bpm(), 90.0, 0.001);
}

TEST(SyncCycle, PublishesTheTimelineOnTheApplicationsClock) {
  auto timing = std::make_shared<LinkTiming>(4.0, 0.0);
  SyncShared shared(timing, std::make_shared<Transport>());
  // The node's clock started 2 s after the application's.
  auto script = std::make_shared<ScriptedNode>(HostClock(timing->clock.origin() + 2s));
  NodeOf node(script);
  SyncCycle cycle(shared, node);
  SessionState s = joined(120.0, 3);
  // Beats are held in millionths here: 8,500,000 is published as beat 8.5.
  s.timeline.beat_origin = 8'500'000;
  s.timeline.time_origin = 5'000'000;  // session time
  s.clock_offset = 1'000'000;
  script->set(s);
  cycle.run();
  auto read = timing->read_timeline();
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->valid);
  EXPECT_DOUBLE_EQ(read->bpm, 120.0);
  EXPECT_DOUBLE_EQ(read->beat_origin, 8.5);
  // Session time 5,000,000 less the clock offset of 1,000,000 is 4,000,000 on the node's clock.
  // That clock started 2,000,000 µs after the application's, so the same instant there is
  // 6,000,000.
  EXPECT_EQ(read->time_origin, 6'000'000);
  EXPECT_EQ(shared.status().line(), "Link: 3 peers · 120.0 BPM");
  script->set(searching());
  cycle.run();
  // Leaving the session publishes an invalid timeline, which is what makes the phase lock stand
  // down instead of following the old one.
  EXPECT_FALSE(timing->read_timeline()->valid);
  EXPECT_EQ(shared.status().line(), "Link: searching for a session");
}

TEST(LinkStatus, LinesForEveryState) {
  struct Case {
    LinkStatus status;
    const char* line;
  };
  auto joined_with = [](uint64_t peers) {
    LinkStatus s;
    s.running = true;
    s.state = "joined";
    s.peers = peers;
    s.tempo_bpm = 120.0;
    return s;
  };
  // Also marked running, so the case shows that a failure outranks the other lines.
  LinkStatus failed;
  failed.running = true;
  failed.failure = "no interface would join 224.76.78.75";
  LinkStatus searching_status;
  searching_status.running = true;
  searching_status.state = "searching";
  const Case cases[] = {
      {failed, "Link failed: no interface would join 224.76.78.75"},
      {joined_with(0), "Link: no other peers · 120.0 BPM"},
      {joined_with(1), "Link: 1 peer · 120.0 BPM"},
      {joined_with(3), "Link: 3 peers · 120.0 BPM"},
      {searching_status, "Link: searching for a session"},
      {LinkStatus{}, "Link off"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status.line(), c.line);
}

TEST(LinkStatus, CompensationLine) {
  LinkStatus s;
  EXPECT_EQ(s.compensation_line(), "output not measured yet");
  s.output_latency_ms = 11.61;
  EXPECT_EQ(s.compensation_line(), "output 11.6 ms");
  s.patch_latency_ms = 2.5;
  // The line drops the sign and does not go below 0.1: -0.02 reads "within 0.1 ms", where plain
  // rounding would give 0.0, and -1.26 reads "within 1.3 ms".
  s.lock_error_ms = -0.02;
  EXPECT_EQ(s.compensation_line(), "output 11.6 ms + patch 2.5 ms · in phase within 0.1 ms");
  s.lock_error_ms = -1.26;
  EXPECT_EQ(s.compensation_line(), "output 11.6 ms + patch 2.5 ms · in phase within 1.3 ms");
}

TEST(LinkStatus, TheViewShowsTempoOnlyWhileJoinedAndPlayingOnceUsed) {
  CycleRig rig;
  rig.run(searching(133.0));
  api::LinkView v = rig.shared.status().view();
  EXPECT_TRUE(v.enabled);
  EXPECT_EQ(v.state, "searching");
  EXPECT_FALSE(v.tempo_bpm);
  EXPECT_FALSE(v.playing);
  rig.run(joined(133.0, 1));
  v = rig.shared.status().view();
  EXPECT_EQ(v.state, "joined");
  ASSERT_TRUE(v.tempo_bpm);
  EXPECT_NEAR(*v.tempo_bpm, 133.0, 0.001);
  // Joined, but the session has no start/stop record yet, so the field is empty. After a state
  // with a stopped record it holds false, and callers must keep the two apart.
  EXPECT_FALSE(v.playing);
  EXPECT_EQ(uint64_t(v.peers), 1u);
  rig.run(joined(133.0, 1, false));
  EXPECT_EQ(rig.shared.status().view().playing, false);
}

// ---- LinkSync with its thread ----

struct SyncRig {
  std::shared_ptr<LinkTiming> timing = std::make_shared<LinkTiming>(4.0, 0.0);
  std::shared_ptr<Transport> transport = std::make_shared<Transport>();
  std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>();
  std::shared_ptr<ScriptedNode> script = std::make_shared<ScriptedNode>(timing->clock);
  // Declared last, so it is destroyed first, while the rig still holds the timing, transport,
  // writer and script.
  std::shared_ptr<LinkSync> sync;

  // A scripted node unless `join` says otherwise; cycles of 1 ms.
  explicit SyncRig(NodeFactory join = {}, ThreadStarter start_thread = {}, bool enabled = false) {
    LinkSync::Options options;
    // The lambda captures the script pointer by value and so does not depend on the rig's address
    // or lifetime. Its stated return type lets both branches of the conditional become a
    // NodeFactory.
    options.join = join ? std::move(join) : [s = script](const dorvek::link::SessionSettings&) -> NodeResult {
      return std::unique_ptr<LinkNode>(std::make_unique<NodeOf>(s));
    };
    options.start_thread = std::move(start_thread);
    options.cycle_us = 1'000;
    sync = LinkSync::create(writer, transport, timing, enabled, std::move(options));
  }
};

TEST(LinkSync, SwitchingOnWritesOnceAndSwitchingOffWaitsForTheThread) {
  SyncRig rig;
  EXPECT_EQ(rig.sync->view().state, "off");
  EXPECT_FALSE(rig.sync->view().enabled);
  // Set before switching on, so the first cycle already finds a joined session.
  rig.script->set(joined(120.0, 2));
  api::LinkView v = rig.sync->set_enabled(true);
  EXPECT_TRUE(v.enabled);
  EXPECT_EQ(rig.writer->calls(), std::vector<std::string>{"enabled = true"});
  ASSERT_TRUE(soon([&] { return rig.sync->status().line() == "Link: 2 peers · 120.0 BPM"; }))
      << rig.sync->status().line();
  EXPECT_TRUE(rig.timing->read_timeline()->valid);
  rig.sync->set_enabled(true);  // on again: nothing
  EXPECT_EQ(rig.writer->calls().size(), 1u);
  EXPECT_EQ(rig.script->alive.load(), 1);

  v = rig.sync->set_enabled(false);
  // Checked without polling: set_enabled(false) may return only after the thread has finished.
  // Returning earlier would make this line fail now and then.
  EXPECT_EQ(rig.script->alive.load(), 0);  // the thread ended and dropped its node
  EXPECT_FALSE(v.enabled);
  EXPECT_EQ(v.state, "off");
  EXPECT_FALSE(v.failure);
  EXPECT_EQ(uint64_t(v.peers), 0u);
  EXPECT_FALSE(rig.timing->read_timeline()->valid);
  EXPECT_EQ(rig.sync->status().line(), "Link off");
  rig.sync->set_enabled(false);
  EXPECT_EQ(rig.writer->calls(), (std::vector<std::string>{"enabled = true", "enabled = false"}));
}

TEST(LinkSync, CreatedEnabledStartsWithoutWritingAndDroppingStopsTheThread) {
  // Made outside the block so that its count outlives the rig; the rig's own script is not used in
  // this test.
  auto script = std::make_shared<ScriptedNode>(HostClock{});
  auto writer = std::make_shared<RecordingWriter>();
  {
    // These expectations run inside the factory, when the adapter calls it, and so check the
    // settings handed to the join itself.
    SyncRig rig([script](const dorvek::link::SessionSettings& settings) -> NodeResult {
      EXPECT_EQ(settings.tempo, 120.0);
      EXPECT_EQ(settings.found_after, 2'000'000);
      EXPECT_EQ(settings.announce_period, 250'000);
      EXPECT_EQ(settings.remeasure_period, 30'000'000);
      EXPECT_EQ(settings.retry_delay, 1'000'000);
      EXPECT_EQ(settings.ttl, 5);
      return std::unique_ptr<LinkNode>(std::make_unique<NodeOf>(script));
    }, {}, true);
    EXPECT_TRUE(soon([&] { return script->alive.load() == 1; }));
    EXPECT_TRUE(rig.sync->view().enabled);
    // The enabled state came in through create, so writing it back would be a needless settings
    // change.
    EXPECT_TRUE(rig.writer->calls().empty());
  }
  // Read directly after the rig is gone: destroying the adapter must itself wait for the thread,
  // or the node could still be alive here.
  EXPECT_EQ(script->alive.load(), 0);
}

TEST(LinkSync, AFailedJoinOrThreadLeavesItOffWithTheReason) {
  SyncRig refused([](const dorvek::link::SessionSettings&) -> NodeResult {
    return dorvek::unexpected(dorvek::link::LinkError{"no interface would join 224.76.78.75"});
  });
  refused.sync->set_enabled(true);
  ASSERT_TRUE(soon([&] { return refused.sync->status().failure.has_value(); }));
  EXPECT_EQ(refused.sync->status().line(), "Link failed: no interface would join 224.76.78.75");
  api::LinkView v = refused.sync->view();
  // `enabled` carries what the user chose and `state` what is running, so after a failure the view
  // says enabled and off at once.
  EXPECT_TRUE(v.enabled);
  EXPECT_EQ(v.state, "off");
  EXPECT_EQ(v.failure, "no interface would join 224.76.78.75");

  SyncRig no_thread({}, [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  // A thread that can't start is reported in the returned view, so no polling is needed. The
  // starter's exception must be caught inside set_enabled and become the failure text.
  v = no_thread.sync->set_enabled(true);
  EXPECT_TRUE(v.enabled);
  EXPECT_EQ(v.state, "off");
  // The part after the colon is the system's own message for the error code, so this wording
  // depends on the platform's C++ library.
  EXPECT_EQ(v.failure, "could not start the tempo-sync thread: Resource temporarily unavailable");
  // Off and on again tries again.
  no_thread.sync->set_enabled(false);
  EXPECT_EQ(no_thread.sync->view().failure, std::nullopt);
}

TEST(LinkSync, TheOffsetIsClampedRoundedAndWritten) {
  struct Case {
    double ms;
    int64_t us;
    const char* written;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The value is limited to ±200 ms and rounded to whole microseconds, and the rounded value is
  // what gets written: 12.3456 ms is 12,345.6 µs, stored as 12,346 and written as 12.346. Infinity
  // and NaN become 0, not the limit, and -0.0004 must not be written as a negative zero.
  const Case cases[] = {{250.0, 200'000, "offset_ms = 200.000000"},  {-250.0, -200'000, "offset_ms = -200.000000"},
                        {12.3456, 12'346, "offset_ms = 12.346000"}, {-0.0004, 0, "offset_ms = 0.000000"},
                        {inf, 0, "offset_ms = 0.000000"},           {std::nan(""), 0, "offset_ms = 0.000000"}};
  SyncRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    // A value that no case expects, so the cases ending in 0 show that the call really stored it.
    rig.timing->offset_us = 77;
    const api::LinkView v = rig.sync->set_offset_ms(c.ms);
    EXPECT_EQ(rig.timing->offset_us.load(), c.us);
    EXPECT_EQ(rig.writer->calls().back(), c.written);
    EXPECT_EQ(v.offset_ms, double(c.us) / 1000.0);
  }
  // The shell's settings are taken the same way.
  for (const Case& c : cases) EXPECT_EQ(LinkTiming(4.0, c.ms).offset_us.load(), c.us) << c.ms;
}

TEST(LinkSync, TheQuantumDefaultsToFourBeats) {
  const double inf = std::numeric_limits<double>::infinity();
  // Zero, negative and non-finite values all fall back to 4; a positive fraction such as 0.5 is
  // kept.
  for (double q : {0.0, -1.0, std::nan(""), inf, -inf}) EXPECT_EQ(LinkTiming(q, 0.0).quantum, 4.0) << q;
  EXPECT_EQ(LinkTiming(3.0, 0.0).quantum, 3.0);
  EXPECT_EQ(LinkTiming(0.5, 0.0).quantum, 0.5);
  SyncRig rig;
  EXPECT_EQ(rig.sync->view().quantum, 4.0);
}

TEST(LinkSync, TheStatusCarriesTheAudioThreadsFigures) {
  // The adapter is never switched on here, so the figures must come straight from the shared
  // timing record rather than from a cycle.
  SyncRig rig;
  rig.timing->output_latency_us = 11'610;
  rig.timing->patch_latency_us = 2'500;
  rig.timing->lock_error_us = -20;
  rig.timing->offset_us = 4'000;
  const LinkStatus s = rig.sync->status();
  EXPECT_EQ(s.output_latency_ms, 11.61);
  EXPECT_EQ(s.patch_latency_ms, 2.5);
  EXPECT_EQ(s.lock_error_ms, -0.02);
  EXPECT_EQ(s.offset_ms, 4.0);
  EXPECT_EQ(s.compensation_line(), "output 11.6 ms + patch 2.5 ms · in phase within 0.1 ms");
  const api::LinkView v = rig.sync->view();
  EXPECT_EQ(v.output_latency_ms, 11.61);
  EXPECT_EQ(v.lock_error_ms, -0.02);
}

TEST(LinkSync, AReplacedTransportIsFollowedAndTheOldOneLetGo) {
  SyncRig rig;
  rig.script->set(joined(140.0, 1, true));
  rig.sync->set_enabled(true);
  ASSERT_TRUE(soon([&] { return std::abs(rig.transport->bpm() - 140.0f) < 0.001f; }));
  // A weak pointer, so that watching the first transport doesn't keep it alive.
  std::weak_ptr<Transport> old = rig.transport;
  // A swap about every 300 µs against cycles of 1 ms lets several fall between two cycles, and
  // some land while a cycle is running.
  for (int i = 0; i < 50; ++i) {
    auto next = std::make_shared<Transport>();
    // Stopped while the session plays, so a swap mistaken for a user's action would show up as a
    // proposed "stop".
    next->set_playing(false);
    rig.sync->set_transport(next);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  auto last = std::make_shared<Transport>();
  last->set_playing(false);
  rig.sync->set_transport(last);
  // Gives up the rig's own reference; without this the first transport could not expire, even with
  // the adapter finished with it.
  rig.transport.reset();
  EXPECT_TRUE(soon([&] { return std::abs(last->bpm() - 140.0f) < 0.001f && last->playing(); }));
  EXPECT_TRUE(soon([&] { return old.expired(); }));
  // Nothing has been taken before, so this covers the whole test, from the first join through
  // every swap.
  EXPECT_EQ(rig.script->take(), Proposals{});  // a new transport's defaults are not the user's
  rig.sync->set_enabled(false);
}

}  // namespace
}  // namespace vesk::link
