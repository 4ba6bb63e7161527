// OSC learning: scores that rise on moves and decay, eviction, ranking, the filter, address checks,
// and the OSC input's two tables end to end (oscsend into the listener where liblo-tools is here).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "dorvek_osc/recv.hpp"
#include "patch_fixture.hpp"
#include "vesk_midi/learn.hpp"
#include "vesk_midi/osc_router.hpp"

namespace vesk::midi {
namespace {

TEST(OscSeen, RepeatsAreNotActivityButAreCounted) {
  OscSeenTable t;
  // The last message comes at 19 * 0.1 = 1.9 s, which is why the age at 2.0 s is 0.1.
  for (int i = 0; i < 20; ++i) t.observe("/surface/x", 0.3f, i * 0.1);
  auto rows = t.ranked(2.0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].activity, 0.0f);
  EXPECT_EQ(rows[0].messages, 20u);
  EXPECT_EQ(rows[0].value, 0.3f);
  EXPECT_NEAR(rows[0].age_seconds, 0.1f, 1e-6);
}

TEST(OscSeen, OneChangeScoresOneAndHalvesIn1500Ms) {
  OscSeenTable t;
  t.observe("/f", 0.1f, 1.0);
  t.observe("/f", 0.2f, 2.0);
  // The first sighting scores nothing and the change at 2.0 scores 1. Activity is 1 - exp(-score /
  // 4), so a score of 1 shows as about 0.221. At 3.5 s one half-life has passed, the score counts
  // as 0.5 and activity is 1 - exp(-0.125), about 0.118.
  EXPECT_NEAR(t.ranked(2.0)[0].activity, 1.0 - std::exp(-0.25), 1e-6);
  EXPECT_NEAR(t.ranked(2.0)[0].activity, 0.221f, 1e-3);
  EXPECT_NEAR(t.ranked(3.5)[0].activity, 1.0 - std::exp(-0.125), 1e-6);
  EXPECT_EQ(t.ranked(3.5)[0].age_seconds, 1.5f);
  EXPECT_EQ(t.ranked(1.0)[0].age_seconds, 0.0f);  // never negative
  t.observe("/f", 0.200001f, 3.5);               // within 1e-5: not a move
  // The stored score is still 1 although 1.5 s have passed: decay is worked out when ranking, and
  // a repeat does not write the decayed 0.5 back.
  EXPECT_NEAR(t.entries()[0].score, 1.0, 1e-12);
}

TEST(OscSeen, ValuelessThenValuedIsAMove) {
  OscSeenTable t;
  t.observe("/b", 1.0f, 0.0);
  // A message without a value clears the stored one and is counted, but scores nothing. The next
  // 1.0 then has no value to match and counts as a move, though it equals the first.
  t.observe("/b", std::nullopt, 0.1);
  EXPECT_EQ(t.entries()[0].value, std::nullopt);
  EXPECT_EQ(t.entries()[0].score, 0.0);
  t.observe("/b", 1.0f, 0.2);
  EXPECT_EQ(t.entries()[0].score, 1.0);
  EXPECT_EQ(t.entries()[0].messages, 3u);
}

TEST(OscSeen, TheSixtyFifthEvictsTheQuietestLongestSilent) {
  OscSeenTable t;
  // Entry 0 is active; the rest are silent, entry 5 the one seen longest ago.
  for (int i = 0; i < 64; ++i) t.observe("/a/" + std::to_string(i), 0.0f, i == 5 ? 0.0 : 1.0 + i * 0.01);
  t.observe("/a/0", 1.0f, 2.0);
  // Entries 1 to 63 all score 0, so the time last seen decides, and entry 5 with 0.0 s is the
  // oldest. The newcomer takes over its slot, with score and message count starting afresh.
  t.observe("/new", 0.5f, 3.0);
  ASSERT_EQ(t.entries().size(), 64u);
  EXPECT_EQ(t.entries()[5].address, "/new");
  EXPECT_EQ(t.entries()[5].score, 0.0);
  EXPECT_EQ(t.entries()[5].messages, 1u);
  EXPECT_EQ(t.entries()[0].address, "/a/0");

  // Each flood address is seen once and scores 0, so the newcomers push out only silent entries.
  // Entry 0 scored 1 at 2.0 s and has decayed to about 0.25 by the end at 5.0 s, which is still
  // above them.
  for (int i = 0; i < 10000; ++i) t.observe("/flood/" + std::to_string(i), float(i), 4.0 + i * 1e-4);
  EXPECT_EQ(t.entries().size(), 64u);
  EXPECT_EQ(t.entries()[0].address, "/a/0");  // the active one stays
}

TEST(OscSeen, RankedByScoreThenLatestThenAddress) {
  OscSeenTable t;
  t.observe("/z", 0.0f, 1.0);
  t.observe("/b", 0.0f, 1.0);
  t.observe("/a", 0.0f, 1.0);
  t.observe("/late", 0.0f, 2.0);
  // Seen last at 0.5 s, earlier than the other addresses, yet it comes first because score
  // outranks recency. The three seen at 1.0 s tie on both and fall back to address order.
  t.observe("/moving", 0.0f, 0.0);
  t.observe("/moving", 1.0f, 0.5);
  std::vector<std::string> order;
  for (const OscSeen& r : t.ranked(2.0)) order.push_back(r.address);
  EXPECT_EQ(order, (std::vector<std::string>{"/moving", "/late", "/a", "/b", "/z"}));
}

TEST(OscSeen, FilterAndAddressChecks) {
  std::vector<OscSeen> rows;
  for (const char* a : {"/1/fader1", "/2/FADER", "/3/knob"}) rows.push_back(OscSeen{a, std::nullopt, 1, 0, 0});
  // The filter text is trimmed and matched without regard to case, anywhere in the address. Text
  // that is blank after trimming keeps every row.
  auto kept = osc_seen_matching(rows, "  Fader ");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].address, "/1/fader1");
  EXPECT_EQ(kept[1].address, "/2/FADER");
  EXPECT_EQ(osc_seen_matching(rows, "   ").size(), 3u);

  EXPECT_EQ(osc_address_error(""), "type an OSC address — it starts with /");
  EXPECT_EQ(osc_address_error("/"), "an OSC address names something after the /");
  // Unlike the filter, the address check does not trim, so a leading space is an error.
  EXPECT_EQ(osc_address_error(" /a"), "an address begins with '/'");
  EXPECT_EQ(osc_address_error("/a b"), "' ' is reserved and cannot appear in an address");
  EXPECT_EQ(osc_address_error("/a/b"), std::nullopt);
}

struct Counting : OscSink {
  std::vector<OscFire::Kind> kinds;
  void fire(const OscFire& a) override { kinds.push_back(a.kind); }
};

TEST(OscRouter, UnmatchedMessagesAreLearnedMatchedOnesFire) {
  auto pulse = BindingPulse::create();
  OscRouter router(pulse);
  MidiMap map;
  map.osc = {OscBinding::for_transport("/play", "play")};
  router.replace(OscTable::build(map, testing::test_patch(), testing::test_registry()));
  Counting sink;
  // The last two arguments are separate clocks: 500 is the pulse time that read_at(500) asks about
  // below, and 1.0 is the time in seconds for the seen table.
  router.handle(dorvek::osc::Message{"/play", {1.0f}}, sink, 500, 1.0);
  router.handle(dorvek::osc::Message{"/fader", {0.25f}}, sink, 501, 1.0);
  EXPECT_EQ(sink.kinds, (std::vector<OscFire::Kind>{OscFire::Kind::Play}));
  auto seen = router.ranked(1.0);
  // Only /fader is listed. A message that matches a binding fires and lights its row, but is not
  // offered for learning.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].address, "/fader");
  EXPECT_EQ(pulse->read_at(500).strength(RowInput::Osc, RowAction::Transport, std::nullopt, "/play"), 1.0f);
  router.clear_seen();
  EXPECT_TRUE(router.ranked(1.0).empty());
}

TEST(OscRouter, APulseGivenLaterTakesTheTableInForceAndKeepsItsFirst) {
  OscRouter router;
  MidiMap map;
  map.osc = {OscBinding::for_transport("/play", "play")};
  // The table goes in before any pulse exists, so set_pulse has to connect the rows already in
  // force, not just those of later tables.
  router.replace(OscTable::build(map, testing::test_patch(), testing::test_registry()));
  auto pulse = BindingPulse::create();
  router.set_pulse(pulse);
  router.set_pulse(BindingPulse::create());  // ignored: the router keeps its first pulse
  Counting sink;
  // The result tells whether a binding matched. A message without arguments still matches /play.
  EXPECT_TRUE(router.handle(dorvek::osc::Message{"/play", {}}, sink, 700, 0.0));
  EXPECT_FALSE(router.handle(dorvek::osc::Message{"/stop", {}}, sink, 701, 0.0));
  EXPECT_EQ(pulse->read_at(700).strength(RowInput::Osc, RowAction::Transport, std::nullopt, "/play"), 1.0f);
  // A rebuilt table's hits reach the pulse given later.
  map.osc = {OscBinding::for_transport("/go", "play")};
  router.replace(OscTable::build(map, testing::test_patch(), testing::test_registry()));
  EXPECT_TRUE(router.handle(dorvek::osc::Message{"/go", {}}, sink, 800, 0.0));
  EXPECT_EQ(pulse->read_at(800).strength(RowInput::Osc, RowAction::Transport, std::nullopt, "/go"), 1.0f);
}

#ifndef NDEBUG
// The sink is called while handle holds the table's lock, so a sink must not call back into
// replace. The check that stops the process is expected in debug builds only, hence the NDEBUG
// guard.
TEST(OscRouterDeathTest, ASinkThatTakesTheTableLockStops) {
  struct Reentrant : OscSink {
    OscRouter* router = nullptr;
    void fire(const OscFire&) override { router->replace(OscTable{}); }
  };
  // The statement runs in a child process that is expected to die, so the router and sink are
  // built inside it and the parent's state stays untouched.
  EXPECT_DEATH(
      {
        OscRouter router;
        MidiMap map;
        map.osc = {OscBinding::for_transport("/play", "play")};
        router.replace(OscTable::build(map, testing::test_patch(), testing::test_registry()));
        Reentrant sink;
        sink.router = &router;
        router.handle(dorvek::osc::Message{"/play", {}}, sink, 1, 0.0);
      },
      "OSC sink took the OSC table's lock");
}
#endif

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0;;) {
    const std::size_t colon = dirs.find(':', start);
    // On the last entry colon is npos, and the huge count that results is cut by substr at the end
    // of the string. With "/usr/bin:/bin" the colon is at 8, so the first round takes 8 characters
    // and the second starts at 9 and takes "/bin".
    const std::string dir = dirs.substr(start, colon - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

TEST(OscOutside, OscsendPressesFireOnePlayAndLightTheRow) {
  using namespace std::chrono_literals;
  if (!on_path("oscsend")) GTEST_SKIP() << "oscsend not found (install liblo-tools): the outside check is skipped";
  // Port 0 lets the system pick a free port, so parallel runs do not collide. The number chosen is
  // read back below for the command line.
  auto bound = dorvek::osc::Listener::bind("127.0.0.1", 0);
  ASSERT_TRUE(bound.has_value()) << bound.error().message();
  dorvek::osc::Listener& listener = *bound;
  auto pulse = BindingPulse::create();
  OscRouter router(pulse);
  MidiMap map;
  map.osc = {OscBinding::for_transport("/vesk/play", "play")};
  router.replace(OscTable::build(map, testing::test_patch(), testing::test_registry()));
  Counting sink;
  const std::string send = "oscsend 127.0.0.1 " + std::to_string(listener.local_address().port) + " /vesk/play f 1";
  // Both sends carry 1 with no 0 in between, and only the first is expected to fire. The socket is
  // bound before oscsend starts, so the datagram waits there until recv_timeout picks it up.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(std::system((send + " >/dev/null 2>&1").c_str()), 0);
    auto in = listener.recv_timeout(5s);
    ASSERT_TRUE(in.has_value());
    // A packet may be a bundle, so each message in it is handled. The real pulse clock is used
    // here because read() below looks at the present moment; the strength has begun to fade by
    // then, so it is only compared with 0.
    for (const auto& m : in->packet.messages()) router.handle(*m.message, sink, pulse_clock(), 0.0);
  }
  EXPECT_EQ(sink.kinds, (std::vector<OscFire::Kind>{OscFire::Kind::Play}));
  EXPECT_GT(pulse->read().strength(RowInput::Osc, RowAction::Transport, std::nullopt, "/vesk/play"), 0.0f);
}

}  // namespace
}  // namespace vesk::midi
