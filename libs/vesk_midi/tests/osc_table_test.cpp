// The OSC table: resolving rows, one registered address for several rows, firing knobs, macros,
// the transport, launches, randomise and take, refusals, the activity stamps, and allocation.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dorvek_testkit/alloc_guard.hpp"
#include "patch_fixture.hpp"
#include "vesk_midi/osc_table.hpp"

namespace vesk::midi {
namespace {

using dorvek::osc::Message;
using dorvek::osc::Value;
using testing::test_patch;
using testing::test_registry;

// Records what fired, as short texts.
struct Recorder : OscSink {
  std::vector<std::string> fired;
  // Numbers go through std::to_string, which prints six decimals, so 0.5 is expected as
  // "0.500000". Controls appear by their number and macros by their slot counted from 0.
  void fire(const OscFire& a) override {
    using K = OscFire::Kind;
    switch (a.kind) {
      case K::Knob: fired.push_back("knob " + a.node.text() + "." + std::to_string(a.control.value) + "=" +
                                    std::to_string(a.value)); break;
      case K::Macro: fired.push_back("macro " + std::to_string(a.slot) + "=" + std::to_string(a.value)); break;
      case K::Play: fired.push_back("play"); break;
      case K::Stop: fired.push_back("stop"); break;
      case K::Toggle: fired.push_back("toggle"); break;
      case K::Tempo: fired.push_back("tempo " + std::to_string(a.value)); break;
      // The launch is reached through a pointer and turned into text at once, so the recorder
      // never holds on to it after the call.
      case K::Launch: fired.push_back("launch " + a.launch->node.text() + " p" + std::to_string(a.launch->state.pattern)); break;
      case K::Randomize: fired.push_back("randomize " + a.node.text() + (a.full_range ? " full" : "")); break;
      case K::Take: fired.push_back("take"); break;
    }
  }
};

Message msg(std::string address, std::vector<Value> args = {}) { return Message{std::move(address), std::move(args)}; }

OscBinding with_range(OscBinding row, float lo, float hi) {
  row.range = std::array<float, 2>{lo, hi};
  return row;
}

// The map ends with this function while the tests go on dispatching into the table, so the table
// must not depend on the rows it was built from.
OscTable table_of(std::vector<OscBinding> rows) {
  MidiMap map;
  map.osc = std::move(rows);
  return OscTable::build(map, test_patch(), test_registry());
}

TEST(OscTable, TwoRowsOnOneAddressShareItAndFireInRowOrder) {
  OscBinding macro;
  macro.address = "/fader";
  macro.macro = 2;
  OscTable t = table_of({OscBinding::knob("/fader", "2:0", "level"), macro, OscBinding::knob("/other", "2:0", "cutoff")});
  ASSERT_TRUE(t.errors.empty()) << t.errors[0];
  ASSERT_EQ(t.space.size(), 2u);
  // The shared entry lists indices into the targets in row order, and that order decides which row
  // fires first.
  EXPECT_EQ(t.space.entries()[0].value.targets, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(t.hits->addresses(), (std::vector<std::string>{"/fader", "/other"}));
  Recorder r;
  EXPECT_TRUE(t.dispatch(msg("/fader", {0.5f}), r, 42));
  // The same 0.5 is scaled for each row separately: the knob runs from 0 to 10 and gets 5, while
  // the macro keeps 0.5.
  EXPECT_EQ(r.fired, (std::vector<std::string>{"knob 2:0.4=5.000000", "macro 2=0.500000"}));
  // Stamps belong to addresses, not rows. The time passed to dispatch lands on the address that
  // was hit, and the untouched one still reads 0.
  EXPECT_EQ(t.hits->stamp_of(0), 42u);
  EXPECT_EQ(t.hits->stamp_of(1), 0u);
  // A pattern reaches both addresses; nothing matches a stranger.
  r.fired.clear();
  EXPECT_TRUE(t.dispatch(msg("/{fader,other}", {1.0f}), r, 43));
  // Two rows on /fader and one on /other make three.
  EXPECT_EQ(r.fired.size(), 3u);
  EXPECT_FALSE(t.dispatch(msg("/nobody", {1.0f}), r, 44));
}

TEST(OscTable, KnobAndMacroRanges) {
  struct Case {
    OscBinding row;
    Value value;
    const char* want;
  };
  // An inverted macro takes 1 minus the value, so 0.25 arrives as 0.75.
  OscBinding inv_macro;
  inv_macro.address = "/m";
  inv_macro.macro = 0;
  inv_macro.invert = true;
  // The range maps the incoming value to 0 to 1 before the knob's own range applies. 63.5 of 127
  // is one half and gives 5, and 200 is held at the top and gives 10. In the reversed range 1 to
  // 0, 0.25 becomes 0.75 and gives 7.5. Integers, booleans and doubles are accepted as well as
  // floats.
  const Case cases[] = {
      {with_range(OscBinding::knob("/k", "2:0", "level"), 0, 127), 63.5f, "knob 2:0.4=5.000000"},
      {with_range(OscBinding::knob("/k", "2:0", "level"), 0, 127), std::int32_t{200}, "knob 2:0.4=10.000000"},
      {with_range(OscBinding::knob("/k", "2:0", "level"), 1, 0), 0.25f, "knob 2:0.4=7.500000"},
      {OscBinding::knob("/k", "2:0", "steps"), 0.5f, "knob 2:0.1=2.000000"},
      {OscBinding::knob("/k", "2:0", "level"), true, "knob 2:0.4=10.000000"},
      {OscBinding::knob("/k", "2:0", "level"), 0.5, "knob 2:0.4=5.000000"},
      {inv_macro, 0.25f, "macro 0=0.750000"},
  };
  for (const Case& c : cases) {
    // A new table for each case keeps anything remembered from the message before out of the next
    // result.
    OscTable t = table_of({c.row});
    ASSERT_TRUE(t.errors.empty()) << t.errors[0];
    Recorder r;
    t.dispatch(msg(c.row.address, {std::string("label"), c.value}), r, 1);  // a string first is passed over
    ASSERT_EQ(r.fired.size(), 1u) << c.want;
    EXPECT_EQ(r.fired[0], c.want);
  }
}

// A NaN would pass through scaling and clamping into the patch, so rows that carry a value have to
// drop such messages altogether.
TEST(OscTable, NonFiniteValuesMoveNothing) {
  OscBinding tempo = OscBinding::for_transport("/t", "tempo");
  OscBinding macro;
  macro.address = "/m";
  macro.macro = 1;
  OscTable t = table_of({OscBinding::knob("/k", "2:0", "level"), macro, tempo, OscBinding::for_transport("/p", "play")});
  Recorder r;
  for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()})
    for (const char* a : {"/k", "/m", "/t"}) t.dispatch(msg(a, {v}), r, 1);
  // A NaN counts as a value that is no press. It must not be taken for a message without a value
  // either, because that would fire.
  t.dispatch(msg("/p", {std::numeric_limits<float>::quiet_NaN()}), r, 1);  // not a press
  EXPECT_TRUE(r.fired.empty()) << r.fired[0];
}

TEST(OscTable, PressesFireOnTheEdgeAndWithoutAValueEveryTime) {
  OscTable t = table_of({OscBinding::for_transport("/play", "play")});
  Recorder r;
  // A press is the step from below 0.5 to 0.5 or more. The first 1.0 fires, the repeated 1.0 is
  // still held, 0.49 releases, 0.5 fires again and 0.0 releases, which makes two.
  for (float v : {1.0f, 1.0f, 0.49f, 0.5f, 0.0f}) t.dispatch(msg("/play", {v}), r, 1);
  EXPECT_EQ(r.fired, (std::vector<std::string>{"play", "play"}));
  r.fired.clear();
  t.dispatch(msg("/play"), r, 1);
  // A lone string is no value, so this message fires like the empty one before it.
  t.dispatch(msg("/play", {std::string("go")}), r, 1);
  EXPECT_EQ(r.fired, (std::vector<std::string>{"play", "play"}));
  // False releases and true presses, which adds one to the two already recorded.
  t.dispatch(msg("/play", {false}), r, 1);
  t.dispatch(msg("/play", {true}), r, 1);
  EXPECT_EQ(r.fired.size(), 3u);

  OscTable tempo = table_of({OscBinding::for_transport("/bpm", "tempo")});
  r.fired.clear();
  tempo.dispatch(msg("/bpm", {std::int32_t{128}}), r, 1);
  // Tempo needs a number and is not a press, so the empty message changes nothing. The 128 before
  // it goes through unscaled.
  tempo.dispatch(msg("/bpm"), r, 1);
  EXPECT_EQ(r.fired, (std::vector<std::string>{"tempo 128.000000"}));
}

TEST(OscTable, LaunchRandomizeAndTakeRows) {
  OscBinding launch;
  launch.address = "/bass";
  launch.launch = "Bass";
  launch.pattern = "B";
  OscBinding rnd;
  rnd.address = "/roll";
  rnd.randomize = "Seq";
  rnd.full_range = true;
  OscBinding take;
  take.address = "/take";
  take.take = true;
  OscTable t = table_of({launch, rnd, take});
  ASSERT_TRUE(t.errors.empty()) << t.errors[0];
  // "Bass" resolves to two launches, so a single press on its row fires twice, once for each.
  ASSERT_EQ(t.targets[0].launches.size(), 2u);
  // The row names no grid, and the launch then waits for the next bar.
  EXPECT_EQ(t.targets[0].launches[0].quantize, LaunchQuantize::bars(1));
  Recorder r;
  for (const char* a : {"/bass", "/roll", "/take"}) t.dispatch(msg(a, {1.0f}), r, 1);
  EXPECT_EQ(r.fired, (std::vector<std::string>{"launch 3:0 p1", "launch 5:0 p0", "randomize 3:0 full", "take"}));
}

TEST(OscTable, RefusedRows) {
  // Each row starts as a bare address and the edit sets just what makes it wrong, so the refusal
  // can be traced to those fields.
  auto row = [](auto edit) {
    OscBinding b;
    b.address = "/x";
    edit(b);
    return b;
  };
  const std::pair<OscBinding, std::string> cases[] = {
      {OscBinding::for_transport("/x", "Play"),
       "/x -> transport Play: \"Play\" is not a transport target (play, stop, toggle, tempo)"},
      {row([](OscBinding& b) { b.macro = 0; b.take = true; }),
       "/x -> Macro 1: a row names exactly one target — node+control, macro, transport, launch, randomize, or take"},
      {row([](OscBinding&) {}),
       "/x -> nothing: a row names exactly one target — node+control, macro, transport, launch, randomize, or take"},
      {with_range(OscBinding::knob("/x", "2:0", "level"), 0.5f, 0.5f), "/x -> 2:0.level: range [0.5, 0.5] has no width"},
      {with_range(OscBinding::knob("/x", "2:0", "level"), 0, std::numeric_limits<float>::infinity()),
       "/x -> 2:0.level: range [0, inf] has no width"},
      {row([](OscBinding& b) { b.macro = 8; }),
       "/x -> Macro 9: macro slots are 0-7 (slot 0 is \"Macro 1\", the same as set_macro); midi.toml counts them "
       "`macro = 1`\u2026`8`"},
      {row([](OscBinding& b) { b.control = "level"; }), "/x -> nothing: a knob row needs both node and control"},
      {row([](OscBinding& b) {
         b.transport = "tempo";
         b.invert = true;
       }),
       "/x -> transport tempo: tempo is natural units — the float is the BPM, so range and invert do not apply"},
      {row([](OscBinding& b) {
         b.take = true;
         b.range = std::array<float, 2>{0, 2};
       }),
       "/x -> take: a take row fires on a press — range and invert do not apply"},
      {OscBinding::knob("/x", "2:0", "mode"),
       "/x -> 2:0.mode: Ladder's \"mode\" is a setting, not a performance control — it changes what gets "
       "compiled, so no controller can move it"},
      {OscBinding::knob("/x*", "2:0", "level"), "/x* -> 2:0.level: '*' is reserved and cannot appear in an address"},
      {row([](OscBinding& b) {
         b.launch = "Lead";
         b.quantize = "soon";
       }),
       "/x -> launch Lead: \"soon\" is not a grid"},
  };
  MidiMap map;
  for (const auto& [r, want] : cases) {
    // The reason for a single row is checked word for word here, and the same rows are collected
    // to see how a build copes with them.
    EXPECT_EQ(osc_dangles(r, test_patch(), test_registry()), want);
    map.osc.push_back(r);
  }
  map.osc.push_back(with_range(OscBinding::knob("/ok", "2:0", "level"), 1, 0));  // reversed is fine
  OscTable t = OscTable::build(map, test_patch(), test_registry());
  // Each refused row leaves one error and no target. The good row at the end still works, so bad
  // rows do not stop the build or claim an address.
  EXPECT_EQ(t.errors.size(), std::size(cases));
  EXPECT_EQ(t.targets.size(), 1u);
  EXPECT_EQ(t.hits->addresses(), (std::vector<std::string>{"/ok"}));
  EXPECT_EQ(macro_slot_rule(),
            "macro slots are 0-7 (slot 0 is \"Macro 1\", the same as set_macro); midi.toml counts them `macro = 1`…`8`");
  EXPECT_TRUE(OscTransport::parse("toggle"));
}

TEST(OscTable, AValuelessMessageStampsItsAddress) {
  OscTable t = table_of({OscBinding::knob("/k", "2:0", "level")});
  auto pulse = BindingPulse::create();
  // The pulse takes over the table's stamps before the message arrives, so the dispatch below
  // becomes visible through it.
  pulse->adopt_osc(t.hits);
  Recorder r;
  t.dispatch(msg("/k"), r, 1000);
  EXPECT_TRUE(r.fired.empty());
  // Nothing fired, yet the address was heard. Read at the very time of the stamp, the strength is
  // at its full 1.
  EXPECT_EQ(pulse->read_at(1000).strength(RowInput::Osc, RowAction::Knob, std::nullopt, "/k"), 1.0f);
}

TEST(OscTable, PlainAddressesAllocateNothing) {
  MidiMap map;
  for (int i = 0; i < 20; ++i) map.osc.push_back(OscBinding::knob("/k/" + std::to_string(i), "2:0", "level"));
  map.osc.push_back(OscBinding::for_transport("/play", "play"));
  OscTable t = OscTable::build(map, test_patch(), test_registry());
  // Messages are built before the guard starts, since their strings and argument lists may
  // allocate and would be counted against dispatch.
  const Message knob = msg("/k/7", {std::string("x"), 0.25f});
  const Message play = msg("/play", {1.0f});
  Recorder r;
  r.fired.reserve(8);
  // A plain counter stands in for the recorder, whose texts would allocate by themselves.
  struct Counter : OscSink {
    int n = 0;
    void fire(const OscFire&) override { ++n; }
  } counter;
  dorvek::testkit::AllocGuard guard;
  for (int i = 0; i < 100; ++i) {
    // Times start at 1 because 0 is what an address that was never hit reads.
    t.dispatch(knob, counter, std::uint64_t(i) + 1);
    t.dispatch(play, counter, std::uint64_t(i) + 1);
  }
  EXPECT_EQ(guard.allocations(), 0u);
  // The knob fires 100 times, but the play message stays at 1.0 and is a press just once, which
  // gives 101.
  EXPECT_EQ(counter.n, 101);
}

}  // namespace
}  // namespace vesk::midi
