/*
 * Pins down the clock arithmetic, the wire bytes of clock events, the follower's state, port name
 * matching and the opening of an output port. The pure functions run through tables of values. The
 * follower is fed events one after another, so what a test expects depends on the events applied
 * before it. The output tests first add ports to a fake MIDI system, then call the device
 * functions and read back from the same fake which connections, bytes and client names it
 * recorded.
 */
#include "dorvek_midi/clock.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dorvek_midi/fake.hpp"
#include "dorvek_testkit/alloc_guard.hpp"

namespace dorvek::midi {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const ClockEvent& event) {
  // The named local keeps the bytes alive while they are copied, so the returned vector depends on
  // neither it nor the event.
  const auto b = event.bytes();
  return {b.span().begin(), b.span().end()};
}

TEST(Clock, Sixteenths) {
  // Six clocks make one sixteenth, rounded down and held to 0 … 16383, the range of a 14-bit song
  // position. 98'303 / 6 gives 16383 unaided; 98'304 / 6 would be 16384 and is held back. The
  // INT64 ends must not overflow on the way.
  const std::pair<std::int64_t, std::uint16_t> cases[] = {
      {-5, 0}, {0, 0}, {5, 0}, {6, 1}, {11, 1}, {12, 2}, {98'303, 16383}, {98'304, 16383}, {10'000'000, 16383},
      {INT64_MIN, 0}, {INT64_MAX, 16383},
  };
  for (const auto& [clocks, expected] : cases) EXPECT_EQ(sixteenths(clocks), expected) << clocks;
}

TEST(Clock, Pace) {
  // The wait is the remaining time less 1.5 ms, capped at 1 ms, and there is none once 1.5 ms or
  // less remains. So 2400us gives 900us, while 2500us reaches the cap exactly and 10s stays at it.
  const std::pair<std::chrono::nanoseconds, std::optional<std::chrono::nanoseconds>> cases[] = {
      {0ns, std::nullopt},   {-3ms, std::nullopt}, {1500us, std::nullopt},
      {1600us, 100us},       {1501us, 1us},        {2500us, 1ms},
      {2400us, 900us},       {10s, 1ms},
  };
  for (const auto& [remaining, expected] : cases) EXPECT_EQ(pace(remaining), expected) << remaining.count();
}

TEST(Clock, EventBytes) {
  EXPECT_EQ(bytes_of(ClockEvent::tick()), Bytes({0xF8}));
  EXPECT_EQ(bytes_of(ClockEvent::start()), Bytes({0xFA}));
  EXPECT_EQ(bytes_of(ClockEvent::resume()), Bytes({0xFB}));
  EXPECT_EQ(bytes_of(ClockEvent::stop()), Bytes({0xFC}));
  // The low seven bits go first: 300 = 2 × 128 + 44, hence 0x2C and then 0x02.
  EXPECT_EQ(bytes_of(ClockEvent::song_position(300)), Bytes({0xF2, 0x2C, 0x02}));
  EXPECT_EQ(bytes_of(ClockEvent::song_position(16383)), Bytes({0xF2, 127, 127}));
  EXPECT_EQ(bytes_of(ClockEvent::song_position(0)), Bytes({0xF2, 0, 0}));
  // Past 14 bits each byte still stays a data byte.
  EXPECT_EQ(bytes_of(ClockEvent::song_position(16384)), Bytes({0xF2, 0, 0}));
}

TEST(Clock, FollowerTracksTheSongPosition) {
  Follower follower;
  EXPECT_EQ(follower.clocks(), 0);
  EXPECT_FALSE(follower.running());
  follower.apply(ClockEvent::start());
  // Thirteen is deliberately not a multiple of six: 13 / 6 rounds down to position 2.
  for (int i = 0; i < 13; ++i) follower.apply(ClockEvent::tick());
  EXPECT_EQ(follower.clocks(), 13);
  EXPECT_EQ(follower.position(), 2);
  EXPECT_TRUE(follower.running());

  follower.apply(ClockEvent::stop());
  EXPECT_FALSE(follower.running());
  // A song position replaces the clock count instead of adding to it: 8 sixteenths × 6 = 48
  // clocks, whatever the 13 ticks had reached. Resume then runs on from there, where start would
  // go back to 0.
  follower.apply(ClockEvent::song_position(8));
  follower.apply(ClockEvent::resume());
  EXPECT_EQ(follower.clocks(), 48);
  EXPECT_TRUE(follower.running());

  follower.apply(ClockEvent::start());  // start goes back to the song's beginning
  EXPECT_EQ(follower.clocks(), 0);
}

TEST(Clock, RealTimePiecesAllocateNothing) {
  Follower follower;
  // Created after the follower, so the follower's construction lies outside the guarded stretch,
  // which lasts to the end of the test.
  testkit::AllocGuard guard;
  for (const auto& event : {ClockEvent::start(), ClockEvent::tick(), ClockEvent::song_position(9)}) {
    follower.apply(event);
    EXPECT_GT(event.bytes().size, 0);
  }
  EXPECT_EQ(pace(std::chrono::milliseconds(3)), std::chrono::nanoseconds(1ms));
  // The song position came last and overrides the start and the tick: 9 × 6 = 54 clocks, which is
  // sixteenth 9 again.
  EXPECT_EQ(sixteenths(follower.clocks()), 9);
}

TEST(NameMatches, LowerCasesBothSidesFully) {
  EXPECT_TRUE(name_matches("Studio KEYS 49", "keys"));
  EXPECT_TRUE(name_matches("anything", ""));
  EXPECT_TRUE(name_matches("", ""));
  EXPECT_FALSE(name_matches("", "a"));
  // Matching goes one way: the wanted text must lie inside the port name, not the name inside the
  // wanted text.
  EXPECT_FALSE(name_matches("Keys", "Keys 49"));
  EXPECT_TRUE(name_matches("ÉCRAN Keys", "écran"));   // beyond ASCII
  EXPECT_TRUE(name_matches("écran keys", "ÉCRAN"));
  EXPECT_TRUE(name_matches("ΣΟΦΙΑ Pad", "σοφια"));    // Greek, with a final sigma
  EXPECT_FALSE(name_matches("ECRAN Keys", "écran"));  // an accent is not case
}

TEST(Pick, ExactNamesWinOverPartialOnes) {
  const std::vector<std::string> two = {"Synth Bus", "Bus"};
  // "BUS" also lies inside "Synth Bus", which stands first, so a partial search alone would pick
  // the wrong port.
  EXPECT_EQ(pick(two, "BUS"), "Bus");
  EXPECT_EQ(pick(two, "synth"), "Synth Bus");
  const std::vector<std::string> one = {"Synth Bus"};
  EXPECT_EQ(pick(one, "bus"), "Synth Bus");
  EXPECT_EQ(pick(one, "drum"), std::nullopt);
  EXPECT_EQ(pick(one, ""), "Synth Bus");
  const std::vector<std::string> twins = {"Port A", "Twin", "Twin"};
  EXPECT_EQ(pick(twins, "twin"), "Twin");
  // Only ASCII letters ignore case in the exact rule; the partial rule then lower-cases fully.
  const std::vector<std::string> accents = {"ÉCRAN Keys 2", "ÉCRAN Keys"};
  // The capital and small accented letters differ under the ASCII-only rule, so neither name is
  // exact and the partial rule takes the first that contains the text. In the next check the
  // accented letter is the same and only ASCII case differs, so the second name wins as exact.
  EXPECT_EQ(pick(accents, "écran keys"), "ÉCRAN Keys 2");
  EXPECT_EQ(pick(accents, "ÉCRAN KEYS"), "ÉCRAN Keys");
  EXPECT_EQ(pick({}, ""), std::nullopt);
}

class OpenOutput : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so ports, connections and refusals never carry
  // over.
  FakeMidiSystem midi;
};

TEST_F(OpenOutput, PicksByNameAndConnectsUnderTheChosenName) {
  midi.add_output({"1:0", "Synth Bus"});
  midi.add_output({"2:0", "Bus"});
  auto port = device::open_output("maker", "BUS", midi);
  ASSERT_TRUE(port) << port.error();
  // The connection bears the port's own spelling, "Bus", not the "BUS" that was asked for.
  EXPECT_EQ(midi.connections_on("2:0"), std::vector<std::string>{"Bus"});
  ASSERT_TRUE((*port)->send(ClockEvent::song_position(300).bytes().span()));
  EXPECT_EQ(midi.sent_to("2:0"), std::vector<Bytes>{Bytes({0xF2, 0x2C, 0x02})});
  // Destroying the port object is what closes the connection; the fake still reports the client
  // name afterwards.
  port.value().reset();
  EXPECT_TRUE(midi.connections_on("2:0").empty());
  EXPECT_EQ(midi.client_names(), std::vector<std::string>{"maker"});
}

TEST_F(OpenOutput, EmptyWantedNameOpensTheFirstPort) {
  midi.add_output({"1:0", "First"});
  midi.add_output({"2:0", "Second"});
  auto port = device::open_output("maker", "", midi);
  ASSERT_TRUE(port) << port.error();
  EXPECT_EQ(midi.connections_on("1:0").size(), 1u);
}

TEST_F(OpenOutput, FailuresAreTheirTexts) {
  midi.add_output({"1:0", "Synth Bus", "port is busy"});
  auto missing = device::open_output("maker", "Drums", midi);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Drums not found");
  auto refused = device::open_output("maker", "synth", midi);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not open Synth Bus: port is busy");
  // Must come last: from here on no client can be made, so the same wanted name now fails before
  // its port is even tried.
  midi.refuse_clients("no sequencer");
  auto no_client = device::open_output("maker", "synth", midi);
  ASSERT_FALSE(no_client);
  EXPECT_EQ(no_client.error(), "no MIDI client: no sequencer");
  // The listing has no error to return; a refused client gives an empty list.
  EXPECT_TRUE(device::output_port_names("maker", midi).empty());
}

TEST_F(OpenOutput, UnreadableNamesCountAsEmptyAndAreNotListed) {
  midi.add_output({"1:0", std::nullopt});
  midi.add_output({"2:0", "Bus"});
  // Two ports give one listed name, so an index into this list is not an index into the system's
  // ports.
  EXPECT_EQ(device::output_port_names("maker", midi), std::vector<std::string>{"Bus"});
  // An empty wanted name matches the unreadable first port, by its empty name.
  auto port = device::open_output("maker", "", midi);
  ASSERT_TRUE(port) << port.error();
  EXPECT_EQ(midi.connections_on("1:0"), std::vector<std::string>{""});
}

}  // namespace
}  // namespace dorvek::midi
