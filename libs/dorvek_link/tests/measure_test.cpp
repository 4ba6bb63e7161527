#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "dorvek_link/clock.hpp"
#include "dorvek_link/measure.hpp"
#include "dorvek_testkit/alloc_guard.hpp"

namespace dorvek::link {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

const NodeId kSess = NodeId::of("sessionA");

Bytes pong_of(Entries entries) { return Measurement{std::move(entries), 2}.encode(); }

TEST(HostClockTest, MicrosTruncateTowardZeroAroundTheOrigin) {
  const HostClock clock;
  const auto o = clock.origin();
  EXPECT_EQ(clock.micros(o), 0);
  EXPECT_EQ(clock.instant(0), o);
  EXPECT_EQ(clock.micros(o + 1500ns), 1);
  EXPECT_EQ(clock.micros(o - 1500ns), -1);
  EXPECT_EQ(clock.micros(o + 2s), 2'000'000);
  EXPECT_EQ(clock.instant(-250), o - 250us);
  EXPECT_EQ(clock.micros(clock.instant(123'456)), 123'456);
  // Out of range: before the clock's first instant gives the origin; after its last, the last.
  EXPECT_EQ(clock.instant(std::numeric_limits<int64_t>::min()), o);
  EXPECT_EQ(clock.instant(std::numeric_limits<int64_t>::max()), HostClock::Instant::max());
  // Copies share the origin.
  const HostClock copy = clock;
  EXPECT_EQ(copy.origin(), o);
}

TEST(HostClockTest, NowAndMicrosAllocateNothing) {
  const HostClock clock;
  int64_t sum = 0;
  dorvek::testkit::AllocGuard guard;
  for (int i = 0; i < 100; ++i) sum += clock.now() + clock.micros(std::chrono::steady_clock::now());
  EXPECT_GE(sum, 0);
}

TEST(Measure, PongCarriesSessionAndTimeThenThePingsEntries) {
  const Raw raw{key_of("xtra"), {9, 8, 7}};
  const Bytes ping = Measurement{{HostTime{42}, PreviousSessionTime{-7}, raw}, 1}.encode();
  auto p = measure::pong(ping, kSess, 1000);
  ASSERT_TRUE(p);
  auto m = Measurement::decode(*p);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, 2);
  const Entries expect = {Session{kSess}, SessionTime{1000}, HostTime{42}, PreviousSessionTime{-7}, raw};
  EXPECT_EQ(m->entries, expect);
  // The raw entry travels byte for byte.
  Bytes raw_bytes;
  encode_payload({raw}, raw_bytes);
  EXPECT_TRUE(std::search(p->begin(), p->end(), raw_bytes.begin(), raw_bytes.end()) != p->end());
}

TEST(Measure, OnlyPingsAreAnswered) {
  const Bytes ping = measure::ping(5);
  ASSERT_EQ(ping.size(), 25u);
  Bytes long_ping = Measurement{{HostTime{5}, Raw{key_of("pad_"), Bytes(480, 0)}}, 1}.encode();
  ASSERT_EQ(long_ping.size(), 513u);
  Bytes discovery_tag = ping;
  std::memcpy(discovery_tag.data(), "_asdp_v", 7);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case refused[] = {
      {"a pong", pong_of({Session{kSess}, SessionTime{1}, HostTime{5}})},
      {"8 bytes", Bytes(ping.begin(), ping.begin() + 8)},
      {"513 bytes", long_ping},
      {"discovery tag", discovery_tag},
      {"cut payload", Bytes(ping.begin(), ping.end() - 1)},
  };
  for (const Case& c : refused) EXPECT_FALSE(measure::pong(c.bytes, kSess, 0)) << c.what;
  EXPECT_TRUE(measure::pong(ping, kSess, 0));
  Bytes bare(ping.begin(), ping.begin() + 9);  // a ping without entries is still a ping
  EXPECT_TRUE(measure::pong(bare, kSess, 0));
}

TEST(Measure, SampleRules) {
  const Bytes good = pong_of({Session{kSess}, SessionTime{100}, HostTime{3}});
  EXPECT_EQ(measure::sample(good, kSess, 3, 6), 96);  // midpoint 4.5 toward zero
  const Bytes at0 = pong_of({Session{kSess}, SessionTime{100}, HostTime{0}});
  EXPECT_EQ(measure::sample(at0, kSess, 0, 50'000), 100 - 25'000);
  EXPECT_FALSE(measure::sample(at0, kSess, 0, 50'001));
  EXPECT_FALSE(measure::sample(at0, kSess, 0, -1));
  // The first Session counts, even when a later one matches.
  EXPECT_FALSE(measure::sample(pong_of({Session{NodeId::of("sessionB")}, Session{kSess}, SessionTime{1}, HostTime{3}}),
                               kSess, 3, 6));
  EXPECT_FALSE(measure::sample(pong_of({Session{kSess}, HostTime{3}}), kSess, 3, 6));  // no SessionTime
  // A forged pong that answers no ping of ours (no HostTime, or another one) gives no sample.
  EXPECT_FALSE(measure::sample(pong_of({Session{kSess}, SessionTime{100}}), kSess, 3, 6));
  EXPECT_FALSE(measure::sample(pong_of({Session{kSess}, SessionTime{100}, HostTime{2}}), kSess, 3, 6));
  // A ping is not a pong.
  EXPECT_FALSE(measure::sample(Measurement{{Session{kSess}, SessionTime{100}, HostTime{3}}, 1}.encode(), kSess, 3, 6));
}

TEST(Measure, MedianNeedsFiveSamples) {
  EXPECT_FALSE(measure::median({1, 2, 3, 4}));
  EXPECT_EQ(measure::median({50, 10, 40, 20, 30}), 30);
  EXPECT_EQ(measure::median({8, -5, 4, -3, 0, -1}), 0);  // (-1 + 0) / 2 toward zero
  EXPECT_EQ(measure::median({-3, -2, -2, -1, 7, 9}), -1);  // (-2 + -1) / 2 toward zero
}

// A responder in memory: each ping is answered by the queued script, built from the ping's time.
class ScriptedLine : public measure::PingLine {
 public:
  // For a ping sent at `sent`, the datagrams that come back, in order.
  std::function<std::vector<Bytes>(int64_t sent)> script;
  int pings = 0;

  bool send(std::span<const uint8_t> d) override {
    auto m = Measurement::decode(d);
    EXPECT_TRUE(m && m->kind == 1);
    const int64_t sent = first<HostTime>(m->entries)->micros;
    ++pings;
    for (Bytes& b : script(sent)) queue_.push_back(std::move(b));
    return true;
  }
  std::optional<size_t> receive(std::span<uint8_t> buffer, int64_t) override {
    if (queue_.empty()) return std::nullopt;
    Bytes b = std::move(queue_.front());
    queue_.pop_front();
    std::memcpy(buffer.data(), b.data(), std::min(b.size(), buffer.size()));
    return b.size();
  }

 private:
  std::deque<Bytes> queue_;
};

constexpr int64_t kAhead = 7'000'000;

Bytes answer(int64_t sent) { return pong_of({Session{kSess}, SessionTime{sent + kAhead}, HostTime{sent}}); }

TEST(Measure, BurstTakesTheMedianOfMatchingPongs) {
  const HostClock clock;
  std::atomic<bool> stop{false};
  ScriptedLine line;
  line.script = [](int64_t sent) { return std::vector<Bytes>{answer(sent)}; };
  auto offset = measure::burst(line, kSess, clock, stop);
  EXPECT_EQ(line.pings, 20);
  ASSERT_TRUE(offset);
  // The answer is immediate: the offset is the session's lead, less half a round trip of a few µs.
  EXPECT_LE(*offset, kAhead);
  EXPECT_GT(*offset, kAhead - 1000);
}

TEST(Measure, AStalePongDoesNotEndTheAttempt) {
  const HostClock clock;
  std::atomic<bool> stop{false};
  ScriptedLine line;
  // Every answer is preceded by the answer to an earlier ping and by a pong of another session.
  line.script = [](int64_t sent) {
    return std::vector<Bytes>{pong_of({Session{kSess}, SessionTime{0}, HostTime{sent - 1000}}), answer(sent)};
  };
  auto offset = measure::burst(line, kSess, clock, stop);
  EXPECT_EQ(line.pings, 20);
  ASSERT_TRUE(offset);
  EXPECT_GT(*offset, kAhead - 1000);
}

TEST(Measure, ForgedAndOversizedDatagramsGiveNoSamples) {
  const HostClock clock;
  std::atomic<bool> stop{false};
  ScriptedLine line;
  // A pong without HostTime from a stranger, and an answer that came longer than 512 bytes.
  line.script = [](int64_t sent) {
    Bytes big = pong_of({Session{kSess}, SessionTime{sent}, HostTime{sent}, Raw{key_of("pad_"), Bytes(600, 0)}});
    return std::vector<Bytes>{big, pong_of({Session{kSess}, SessionTime{sent + 5}})};
  };
  EXPECT_FALSE(measure::burst(line, kSess, clock, stop));
  EXPECT_EQ(line.pings, 20);
}

TEST(Measure, AStreamOfStalePongsCannotHoldTheBurst) {
  const HostClock clock;
  std::atomic<bool> stop{false};
  // Far more stale pongs than an attempt's 50 ms would read: the attempt's deadline still ends it.
  class Flood : public measure::PingLine {
   public:
    int pings = 0;
    bool send(std::span<const uint8_t>) override { return ++pings, true; }
    std::optional<size_t> receive(std::span<uint8_t> buffer, int64_t) override {
      std::this_thread::sleep_for(1ms);
      const Bytes b = pong_of({Session{kSess}, SessionTime{0}, HostTime{-1}});
      std::memcpy(buffer.data(), b.data(), b.size());
      return b.size();
    }
  } flood;
  EXPECT_FALSE(measure::burst(flood, kSess, clock, stop));
  EXPECT_EQ(flood.pings, 20);
}

TEST(Measure, StopEndsTheBurst) {
  const HostClock clock;
  std::atomic<bool> stop{false};
  ScriptedLine line;
  line.script = [&](int64_t sent) {
    if (line.pings == 6) stop = true;
    return std::vector<Bytes>{answer(sent)};
  };
  auto offset = measure::burst(line, kSess, clock, stop);
  EXPECT_EQ(line.pings, 6);
  EXPECT_TRUE(offset);  // six samples were taken before the stop
}

}  // namespace
}  // namespace dorvek::link
