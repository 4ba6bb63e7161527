/*
 * Drives the session Engine by hand, with invented host times in microseconds and hand-built
 * messages, so that no socket, thread or real clock takes part. Messages go in through
 * on_discovery, the passing of time through tick and measurement results through on_measured; the
 * tests check the Actions these return (Multicast, Unicast, Measure) and the state left behind.
 * Engines here start at host time 0. Many tests begin from one of two prepared states: founded()
 * gives an engine alone in its own session, joined_via() one that entered a peer's session by a
 * measurement.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "dorvek_link/session.hpp"

namespace dorvek::link {
namespace {

const NodeId kSelf = NodeId::of("mmmmmmmm");
const NodeId kLow = NodeId::of("aaaaaaaa");   // sorts before kSelf
const NodeId kHigh = NodeId::of("zzzzzzzz");  // sorts after kSelf
const NodeId kPeer2 = NodeId::of("bbbbbbbb");
const Endpoint kOwnEp{Ipv4::of(10, 0, 0, 1), 5000};
const SocketAddr kFromA = SocketAddr::of(Ipv4::of(10, 0, 0, 2), 20808);
const SocketAddr kFromB = SocketAddr::of(Ipv4::of(192, 168, 1, 2), 20808);

// A peer's message with defaults that an engine accepts: 120 BPM with both origins at zero, an
// endpoint and a TTL of five seconds. Kind 1 is an alive, 2 a response and 3 a byebye. A sender
// whose from_id equals session is that session's founder.
struct Msg {
  NodeId from_id;
  NodeId session;
  Timeline timeline{500'000, 0, 0};
  std::optional<StartStop> start_stop;
  std::optional<Endpoint> endpoint = Endpoint{Ipv4::of(10, 0, 0, 2), 6000};
  uint8_t kind = 1;
  uint8_t ttl = 5;

  Discovery build() const {
    Discovery d;
    // The Timeline goes in first; the test of messages without one removes the first entry.
    // Start/stop and endpoint are left out when unset.
    d.entries.push_back(timeline);
    d.entries.push_back(Session{session});
    if (start_stop) d.entries.push_back(*start_stop);
    if (endpoint) d.entries.push_back(*endpoint);
    d.node_id = from_id;
    d.kind = kind;
    d.ttl = ttl;
    return d;
  }
};

template <class T>
size_t count(const Actions& a) {
  size_t n = 0;
  for (const Action& x : a) n += std::holds_alternative<T>(x);
  return n;
}

// For calls that must yield exactly one action. The EXPECTs do not stop the test, but a(t) and
// std::get throw on an empty list or another type, so no wrong value is handed back.
template <class T>
T only(const Actions& a) {
  EXPECT_EQ(a.size(), 1u);
  EXPECT_TRUE(!a.empty() && std::holds_alternative<T>(a[0]));
  return std::get<T>(a.at(0));
}

SessionSettings settings() { return SessionSettings{}; }

// An engine that founded its own session at host time 2,000,000.
Engine founded(NodeId id = kSelf) {
  // Session time is host time plus the clock offset. Founding at 2,000,000 sets the offset to
  // -2,000,000, so session time 0 is the moment of founding.
  Engine e(settings(), id, kOwnEp, 0);
  e.tick(2'000'000);
  EXPECT_TRUE(e.joined());
  return e;
}

// An engine that joined `session` (led by `peer`) through a measurement with `offset`.
Engine joined_via(NodeId peer, NodeId session, int64_t offset, Msg base = {}) {
  Engine e(settings(), kSelf, kOwnEp, 0);
  base.from_id = peer;
  base.session = session;
  // The measurement is asked for at 10 and its result is given at 30; 30 is the join time that the
  // remeasuring test counts from.
  const Measure m = only<Measure>(e.on_discovery(kFromA, base.build(), 10));
  EXPECT_EQ(m.session, session);
  e.on_measured(session, offset, 30);
  EXPECT_TRUE(e.joined());
  EXPECT_EQ(e.session(), session);
  return e;
}

TEST(Engine, FoundsAtTheFirstTickAfterTwoSecondsAlone) {
  Engine e(settings(), kSelf, kOwnEp, 0);
  EXPECT_TRUE(e.tick(1'999'999).empty());
  EXPECT_EQ(e.engine_state(), EngineState::Searching);
  const Multicast m = only<Multicast>(e.tick(2'000'005));
  EXPECT_TRUE(e.joined());
  EXPECT_TRUE(e.founder());
  EXPECT_EQ(e.session(), kSelf);
  // The offset comes from the tick that founds, not from the two-second mark: 2,000,005 -
  // 2,000,005 puts session time at 0.
  EXPECT_EQ(e.clock_offset(), -2'000'005);
  EXPECT_EQ(e.timeline(), (Timeline{500'000, 0, 0}));
  EXPECT_EQ(m.message.kind, 1);
  EXPECT_EQ(m.message.ttl, 5);
  const Entries expect = {Timeline{500'000, 0, 0}, Session{kSelf}, kOwnEp};
  EXPECT_EQ(m.message.entries, expect);
  // Never without found_after.
  SessionSettings never = settings();
  never.found_after.reset();
  Engine n(never, kSelf, kOwnEp, 0);
  EXPECT_TRUE(n.tick(100'000'000).empty());
}

TEST(Engine, APeerWithoutEndpointIsNeverMeasured) {
  Engine e(settings(), kSelf, kOwnEp, 0);
  Msg m{kHigh, kHigh};
  m.endpoint.reset();
  EXPECT_TRUE(e.on_discovery(kFromA, m.build(), 10).empty());
  // The peer goes on announcing every 20 ms and never expires, yet it cannot be measured, so it
  // does not keep the node from founding at two seconds.
  for (int64_t t = 20'000; t < 2'000'000; t += 20'000) {
    e.on_discovery(kFromA, m.build(), t);
    EXPECT_TRUE(e.tick(t).empty());
  }
  EXPECT_EQ(count<Multicast>(e.tick(2'000'000)), 1u);
  EXPECT_TRUE(e.founder());
}

TEST(Engine, TempoBoundsOfAcceptedMessages) {
  struct Case {
    int64_t interval;
    bool accepted;
  };
  // The edges lie at 19.5 and 999.5 BPM. 3,076,923 µs is just above 19.5 BPM and is taken,
  // 3,077,000 is just below; 60,031 µs is about 999.48 BPM, while 60,030 is just over 999.5 and is
  // refused.
  const Case cases[] = {{3'077'000, false}, {3'076'923, true}, {60'031, true}, {60'030, false},
                        {0, false},         {-500'000, false}, {500'000, true}};
  for (const Case& c : cases) {
    Engine e(settings(), kSelf, kOwnEp, 0);
    Msg m{kHigh, kHigh, Timeline{c.interval, 0, 0}};
    e.on_discovery(kFromA, m.build(), 10);
    EXPECT_EQ(e.peers().size(), c.accepted ? 1u : 0u) << c.interval;
  }
  // A message without Timeline or Session is ignored too.
  Engine e(settings(), kSelf, kOwnEp, 0);
  Discovery d = Msg{kHigh, kHigh}.build();
  d.entries.erase(d.entries.begin());
  e.on_discovery(kFromA, d, 10);
  EXPECT_TRUE(e.peers().empty());
}

TEST(Engine, PeersExpireByTheirTtlAndAByebyeDropsThemAtOnce) {
  Engine e = founded();
  Msg m{kHigh, kSelf};
  m.ttl = 0;  // kept for one second
  e.on_discovery(kFromA, m.build(), 3'000'000);
  // The end of the TTL is exclusive: heard at 3,000,000 and kept for one second, the peer is there
  // at 3,999,999 and gone at 4,000,000.
  e.tick(3'999'999);
  EXPECT_EQ(e.peers().size(), 1u);
  e.tick(4'000'000);
  EXPECT_TRUE(e.peers().empty());
  e.on_discovery(kFromA, Msg{kHigh, kSelf}.build(), 5'000'000);
  EXPECT_EQ(e.state().peers, 1u);
  // Kind 3 with no entries: a byebye works without the Timeline and Session that other messages
  // need.
  Discovery bye{{}, kHigh, 0, 3, 5};
  EXPECT_TRUE(e.on_discovery(kFromA, bye, 5'000'001).empty());
  EXPECT_EQ(e.state().peers, 0u);
  // Our own messages, come back by multicast loopback, are ignored.
  e.on_discovery(kFromA, Msg{kSelf, kSelf}.build(), 5'000'002);
  EXPECT_TRUE(e.peers().empty());
}

TEST(Engine, EachSourceAddressGivesItsOwnEndpoint) {
  Engine e(settings(), kSelf, kOwnEp, 0);
  Msg m{kHigh, kHigh};
  e.on_discovery(kFromA, m.build(), 10);
  e.on_discovery(kFromB, m.build(), 20);
  ASSERT_EQ(e.peers().at(kHigh).endpoints.size(), 2u);
  m.endpoint = Endpoint{Ipv4::of(10, 0, 0, 2), 7000};
  // Endpoints are keyed by the source address, so the second message from kFromA replaces port
  // 6000 with 7000 and renews the expiry instead of adding a third endpoint.
  e.on_discovery(kFromA, m.build(), 30);
  const auto& eps = e.peers().at(kHigh).endpoints;
  ASSERT_EQ(eps.size(), 2u);
  EXPECT_EQ(eps[0].via, kFromA.ip);
  EXPECT_EQ(eps[0].address.port, 7000);
  EXPECT_EQ(eps[0].expires, 30 + 5'000'000);
  EXPECT_EQ(eps[1].expires, 20 + 5'000'000);
  // The endpoint expires on its own when only the other source goes on announcing.
  e.on_discovery(kFromB, m.build(), 4'000'000);
  // Exactly the expiry of the endpoint heard through kFromA (30 + 5,000,000). The one through
  // kFromB was renewed at 4,000,000 and lasts until 9,000,000.
  e.tick(5'000'030);
  ASSERT_EQ(e.peers().at(kHigh).endpoints.size(), 1u);
  EXPECT_EQ(e.peers().at(kHigh).endpoints[0].via, kFromB.ip);
}

TEST(Engine, PeersAndEndpointsAreCapped) {
  Engine e(settings(), kSelf, kOwnEp, 0);
  for (int i = 0; i < 300; ++i) {
    NodeId id = NodeId::of("p0000000");
    // Writes i into the last three characters, so 137 gives p0000137 and the 300 ids are distinct.
    id.bytes[5] = uint8_t('0' + i / 100);
    id.bytes[6] = uint8_t('0' + i / 10 % 10);
    id.bytes[7] = uint8_t('0' + i % 10);
    e.on_discovery(kFromA, Msg{id, id}.build(), 10);
  }
  EXPECT_EQ(e.peers().size(), Engine::kMaxPeers);
  Engine f(settings(), kSelf, kOwnEp, 0);
  for (uint8_t i = 1; i <= 20; ++i) f.on_discovery(SocketAddr::of(Ipv4::of(10, 0, 1, i), 20808), Msg{kHigh, kHigh}.build(), 10);
  EXPECT_EQ(f.peers().at(kHigh).endpoints.size(), Engine::kMaxEndpoints);
  // A known peer is still heard when the table is full.
  e.on_discovery(kFromA, Msg{NodeId::of("p0000000"), kLow}.build(), 20);
  EXPECT_EQ(e.peers().at(NodeId::of("p0000000")).session, kLow);
}

TEST(Engine, ANewPeersFirstAliveIsAnsweredOnce) {
  Engine e = founded();
  Msg m{kHigh, kSelf, Timeline{500'000, 0, -5}};  // not greater than ours: nothing adopted
  const Actions first = e.on_discovery(kFromA, m.build(), 2'100'000);
  const Unicast u = only<Unicast>(first);
  // The answer goes to the address the message came from, not to the endpoint announced in it.
  EXPECT_EQ(u.to, kFromA);
  EXPECT_EQ(u.message.kind, 2);
  EXPECT_EQ(u.message.node_id, kSelf);
  EXPECT_TRUE(e.on_discovery(kFromA, m.build(), 2'200'000).empty());
  // A response from a new peer is not answered.
  Msg r{kPeer2, kSelf, Timeline{500'000, 0, -5}};
  r.kind = 2;
  EXPECT_TRUE(e.on_discovery(kFromB, r.build(), 2'300'000).empty());
}

TEST(Engine, TimelineMergeOrder) {
  struct Case {
    Timeline theirs;
    bool adopted;
  };
  // Ours after founding: (500,000, 0, 0).
  const Case cases[] = {
      {{600'000, 0, 0}, true},           // same origins, slower tempo wins the tie
      {{400'000, 0, 0}, false},
      {{400'000, 0, 1}, true},           // later time origin
      {{900'000, -1, 1'000'000}, false}, // smaller beat origin never
      {{100'000, 1, -1'000'000}, true},  // larger beat origin always
  };
  for (const Case& c : cases) {
    Engine e = founded();
    e.on_discovery(kFromA, Msg{kHigh, kSelf, c.theirs}.build(), 2'100'000);
    EXPECT_EQ(e.timeline() == c.theirs, c.adopted) << c.theirs.beat_interval;
  }
}

TEST(Engine, AdoptedChangesAreAnnouncedAtMostEvery50ms) {
  Engine e = founded();  // announced at 2,000,000
  e.on_discovery(kFromA, Msg{kHigh, kSelf, Timeline{500'000, 0, -1}}.build(), 2'010'000);  // known from now on
  // First change at 2,100,000: announced at once.
  Actions a1 = e.on_discovery(kFromA, Msg{kHigh, kSelf, Timeline{500'000, 1, 0}}.build(), 2'100'000);
  // 100 ms have passed since the announcement at founding, more than the 50 ms limit.
  EXPECT_EQ(count<Multicast>(a1), 1u);
  // Second change 30 ms later: held back.
  Actions a2 = e.on_discovery(kFromA, Msg{kHigh, kSelf, Timeline{500'000, 2, 0}, StartStop{true, 0, 5}}.build(), 2'130'000);
  EXPECT_TRUE(a2.empty());
  EXPECT_TRUE(e.announce_pending());
  EXPECT_TRUE(e.tick(2'149'999).empty());
  // 50 ms after the announcement at 2,100,000. One message carries both changes held back, the
  // timeline and the start/stop.
  const Multicast m = only<Multicast>(e.tick(2'150'000));
  EXPECT_EQ(m.message.entries.at(0), (Entry{Timeline{500'000, 2, 0}}));
  EXPECT_EQ(m.message.entries.at(2), (Entry{StartStop{true, 0, 5}}));
  EXPECT_FALSE(e.announce_pending());
  // Start/stop is adopted only when later than ours.
  e.on_discovery(kFromA, Msg{kHigh, kSelf, Timeline{500'000, 2, 0}, StartStop{false, 0, 4}}.build(), 2'300'000);
  EXPECT_TRUE(e.start_stop()->playing);
}

TEST(Engine, RegularAnnouncementsWhileJoined) {
  Engine e = founded();
  EXPECT_TRUE(e.tick(2'249'999).empty());
  // The regular announcement is due 250 ms after the last one, here the one sent on founding at
  // 2,000,000.
  EXPECT_EQ(count<Multicast>(e.tick(2'250'000)), 1u);
}

// The node is joined to `own` (clock offset 1,000,000); a peer of `other` is measured with `offset`.
struct MoveCase {
  const char* what;
  NodeId other;
  int64_t offset;
  bool moves;
};

TEST(Engine, MovingToAnotherSessionByItsClock) {
  // What counts is the offset minus our 1,000,000. More than 500,000 ahead moves whatever the id;
  // less than 500,000 either way moves only to the smaller id; exactly 500,000 stays even when the
  // id is smaller. So 1,499,999 with kLow moves and 1,500,000 with kLow does not.
  const MoveCase cases[] = {
      {"500,001 ahead", kHigh, 1'500'001, true},
      {"500,000 ahead", kLow, 1'500'000, false},
      {"499,999 ahead, larger id", kHigh, 1'499'999, false},
      {"499,999 ahead, smaller id", kLow, 1'499'999, true},
      {"499,999 behind, smaller id", kLow, 500'001, true},
      {"500,000 behind, smaller id", kLow, 500'000, false},
      {"600,000 behind", kLow, 400'000, false},
  };
  const NodeId own = NodeId::of("ssssssss");
  for (const MoveCase& c : cases) {
    Engine e = joined_via(own, own, 1'000'000);
    Msg theirs{c.other, c.other, Timeline{400'000, 7, 8}, StartStop{true, 1, 2}};
    theirs.kind = 2;  // a response: no answer of ours among the actions
    const Measure m = only<Measure>(e.on_discovery(kFromB, theirs.build(), 100));
    EXPECT_EQ(m.session, c.other) << c.what;
    Actions a = e.on_measured(c.other, c.offset, 200);
    EXPECT_EQ(e.session() == c.other, c.moves) << c.what;
    if (c.moves) {
      EXPECT_EQ(count<Multicast>(a), 1u) << c.what;
      EXPECT_EQ(e.clock_offset(), c.offset);
      EXPECT_EQ(e.timeline(), (Timeline{400'000, 7, 8}));
      // The session left behind is marked as passed over, so the node does not measure it again
      // and turn back.
      EXPECT_TRUE(e.passed_over().count(own)) << c.what;
      EXPECT_FALSE(e.passed_over().count(c.other)) << c.what;
    } else {
      EXPECT_TRUE(a.empty()) << c.what;
      EXPECT_EQ(e.clock_offset(), 1'000'000);
      EXPECT_TRUE(e.passed_over().count(c.other)) << c.what;
    }
  }
}

TEST(Engine, APassedOverSessionIsNotMeasuredAgainUntilItsPeersExpire) {
  const NodeId own = NodeId::of("ssssssss");
  Engine e = joined_via(own, own, 1'000'000);
  Msg theirs{kLow, kLow};
  ASSERT_EQ(count<Measure>(e.on_discovery(kFromB, theirs.build(), 100)), 1u);
  e.on_measured(kLow, 400'000, 200);  // 600,000 behind
  ASSERT_TRUE(e.passed_over().count(kLow));
  // Both sessions are kept alive for two seconds of messages and ticks; neither path may ask for a
  // measurement of kLow.
  for (int64_t t = 2'000'000; t < 4'000'000; t += 20'000) {
    e.on_discovery(kFromA, Msg{own, own}.build(), t);
    EXPECT_EQ(count<Measure>(e.on_discovery(kFromB, theirs.build(), t)), 0u);
    EXPECT_EQ(count<Measure>(e.tick(t)), 0u);
  }
  // Its peer is silent long enough to expire; heard again, its session is measured again.
  e.on_discovery(kFromA, Msg{own, own}.build(), 8'500'000);
  // kLow's peer was last heard at 3,980,000 and ran out at 8,980,000. The member of our own
  // session was renewed at 8,500,000, so this tick drops just the other peer and, with it, the
  // mark on its session.
  e.tick(9'000'000);
  EXPECT_FALSE(e.passed_over().count(kLow));
  EXPECT_EQ(count<Measure>(e.on_discovery(kFromB, theirs.build(), 9'000'001)), 1u);
}

TEST(Engine, JoiningTakesTheLatestStartStopOfTheMembers) {
  Engine e(settings(), kSelf, kOwnEp, 0);
  const NodeId sess = NodeId::of("ssssssss");
  const Measure m = only<Measure>(e.on_discovery(kFromA, Msg{kLow, sess, {500'000, 0, 0}, StartStop{true, 0, 50}}.build(), 10));
  e.on_discovery(kFromA, Msg{kPeer2, sess, {500'000, 0, 0}, StartStop{false, 0, 90}}.build(), 10);
  e.on_discovery(kFromA, Msg{kHigh, sess, {500'000, 0, 0}, StartStop{true, 0, 70}}.build(), 10);
  // The founder's timeline is taken even though it is not the first member.
  e.on_discovery(kFromA, Msg{sess, sess, {300'000, 1, 2}}.build(), 10);
  EXPECT_EQ(m.session, sess);
  // One measurement is under way since the first message; the other members are recorded but start
  // no second one.
  EXPECT_TRUE(e.tick(20).empty());
  EXPECT_EQ(e.engine_state(), EngineState::Measuring);
  EXPECT_EQ(count<Multicast>(e.on_measured(sess, 123, 30)), 1u);
  EXPECT_EQ(e.timeline(), (Timeline{300'000, 1, 2}));
  // The greatest timestamp wins, 90 over 50 and 70, whatever order the messages came in.
  EXPECT_EQ(e.start_stop(), (StartStop{false, 0, 90}));
  EXPECT_FALSE(e.founder());
  EXPECT_EQ(e.state().peers, 4u);
}

TEST(Engine, TheMeasuredEndpointPrefersLoopbackThenTheLaterExpiry) {
  Engine e(settings(), kSelf, kOwnEp, 0);
  Msg m{kHigh, kHigh};
  m.endpoint = Endpoint{Ipv4::of(10, 0, 0, 9), 1};
  e.on_discovery(kFromA, m.build(), 10);
  m.endpoint = Endpoint{Ipv4::of(127, 0, 0, 1), 2};
  // Each message comes from another source address, so the peer holds three endpoints, told apart
  // by ports 1, 2 and 3.
  e.on_discovery(kFromB, m.build(), 5);  // loopback, though it expires earlier
  m.endpoint = Endpoint{Ipv4::of(10, 0, 0, 9), 3};
  e.on_discovery(SocketAddr::of(Ipv4::of(172, 16, 0, 1), 1), m.build(), 20);
  // The first message started a measurement; once it has failed, the next one chooses.
  e.on_measured(kHigh, std::nullopt, 40);
  EXPECT_EQ(only<Measure>(e.tick(1'000'040)).endpoint.port, 2);
}

TEST(Engine, AMeasurementIsAbandonedAfterFiveSecondsAndRetriedASecondLater) {
  Engine e(settings(), kSelf, kOwnEp, 0);
  Msg m{kHigh, kHigh};
  // The default TTL of 5 would let the peer expire at 5,000,000 and leave nothing to retry.
  m.ttl = 60;
  ASSERT_EQ(count<Measure>(e.on_discovery(kFromA, m.build(), 0)), 1u);
  EXPECT_EQ(e.engine_state(), EngineState::Measuring);
  EXPECT_TRUE(e.tick(5'000'000).empty());
  EXPECT_EQ(e.engine_state(), EngineState::Measuring);
  EXPECT_TRUE(e.tick(5'000'001).empty());  // abandoned: 5,000,001 in flight
  // Back to Searching, and no session of its own is founded although two seconds are long past.
  // The retry counts from the abandonment: 5,000,001 + 1,000,000 = 6,000,001.
  EXPECT_EQ(e.engine_state(), EngineState::Searching);
  EXPECT_FALSE(e.measuring());
  EXPECT_TRUE(e.tick(6'000'000).empty());
  EXPECT_EQ(count<Measure>(e.tick(6'000'001)), 1u);
  // A failed measurement waits the same delay.
  EXPECT_TRUE(e.on_measured(kHigh, std::nullopt, 6'100'000).empty());
  EXPECT_EQ(e.engine_state(), EngineState::Searching);
  EXPECT_TRUE(e.tick(7'099'999).empty());
  EXPECT_EQ(count<Measure>(e.tick(7'100'000)), 1u);
}

TEST(Engine, MembersRemeasureTheirSessionAndFoundersNever) {
  const NodeId own = NodeId::of("ssssssss");
  Engine e = joined_via(own, own, 1'000'000);  // joined at 30
  Msg keep{own, own};
  keep.ttl = 60;
  // A TTL of 60 from 29,000,000 keeps the member until 89,000,000, past both remeasurements.
  e.on_discovery(kFromA, keep.build(), 29'000'000);
  // A measurement is due 30 seconds after the last result: 30 + 30,000,000. count and not only,
  // since a tick may also bring an announcement.
  EXPECT_EQ(count<Measure>(e.tick(30'000'029)), 0u);
  const Actions a = e.tick(30'000'030);
  ASSERT_EQ(count<Measure>(a), 1u);
  e.on_measured(own, 1'000'100, 30'100'000);
  EXPECT_EQ(e.clock_offset(), 1'000'100);
  EXPECT_EQ(count<Measure>(e.tick(60'099'999)), 0u);
  // Counted from the result at 30,100,000, not from the request at 30,000,030.
  EXPECT_EQ(count<Measure>(e.tick(60'100'000)), 1u);

  Engine f = founded();
  f.on_discovery(kFromA, Msg{kHigh, kSelf}.build(), 2'000'000);
  // Nearly 70 seconds with a member present, more than two of the 30-second periods.
  for (int64_t t = 2'000'000; t < 70'000'000; t += 1'000'000) {
    f.on_discovery(kFromA, Msg{kHigh, kSelf}.build(), t);
    EXPECT_EQ(count<Measure>(f.tick(t)), 0u);
  }
}

TEST(Engine, ProposalsKeepTheBeatAndNeedASession) {
  Engine s(settings(), kSelf, kOwnEp, 0);
  // Without a session a proposal changes nothing and sends nothing, and there is no byebye to
  // send.
  EXPECT_TRUE(s.propose_tempo(100, 100, 90).empty());
  EXPECT_EQ(s.timeline(), (Timeline{500'000, 0, 0}));
  EXPECT_TRUE(s.propose_start_stop(true, 100, 100).empty());
  EXPECT_FALSE(s.start_stop());
  EXPECT_FALSE(s.byebye());

  Engine e = founded();  // offset -2,000,000
  const int64_t at = 3'234'567;
  const Timeline before = e.timeline();
  const Multicast m = only<Multicast>(e.propose_tempo(at, at + 10, 97.3));
  const Timeline after = e.timeline();
  EXPECT_EQ(after.beat_interval, beat_interval(97.3));
  // The new origin is the first argument in session time, 3,234,567 - 2,000,000 = 1,234,567; the
  // second argument, 10 later, does not enter into it.
  EXPECT_EQ(after.time_origin, at - 2'000'000);
  EXPECT_EQ(m.message.entries.at(0), Entry{after});
  // The beat at session time t, in millionths of a beat.
  auto beat = [](const Timeline& tl, int64_t t) {
    return double(tl.beat_origin) + double(t - tl.time_origin) * 1e6 / double(tl.beat_interval);
  };
  const int64_t t = at - 2'000'000;
  // Old and new timelines must meet at the moment of the change, or the beat would jump. Origins
  // are whole numbers, hence the margin of half a unit.
  EXPECT_NEAR(beat(before, t), beat(after, t), 0.5);
  // 1,234,567 × 1,000,000 / 500,000 = 2,469,134 millionths of a beat.
  EXPECT_EQ(after.beat_origin, 2'469'134);  // 1.234567 s at 120 BPM
  EXPECT_TRUE(e.propose_tempo(at, at, std::numeric_limits<double>::quiet_NaN()).empty());

  EXPECT_EQ(count<Multicast>(e.propose_start_stop(true, at, at)), 1u);
  // The start carries the beat at its own time. That time is the origin of the new timeline, so
  // the beat is again 2,469,134.
  EXPECT_EQ(e.start_stop(), (StartStop{true, 2'469'134, t}));
  const auto bye = e.byebye();
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->size(), 20u);
  // Byte 8 holds the kind, 3 for a byebye.
  EXPECT_EQ((*bye)[8], 3);
}

}  // namespace
}  // namespace dorvek::link
