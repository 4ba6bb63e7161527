/*
 * Runs identification, which listens on the input ports together and reports the source that moved
 * over the widest range, against a fake MIDI system. The sleep callback handed to it replaces real
 * waiting: it records the time asked for and then plays the user's part, so messages arrive
 * exactly while the connections are open. Ports and the user's actions must therefore be set up
 * before the run. Listing the input ports is checked separately at the end.
 */
#include "dorvek_midi/input.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "dorvek_midi/fake.hpp"

namespace dorvek::midi {
namespace {

class Identify : public ::testing::Test {
 protected:
  FakeMidiSystem midi;
  // One entry in seconds for each sleep, kept across runs. Still empty after a run means that
  // identification gave up before it listened.
  std::vector<double> slept;
  std::function<void()> during;  // what the "user" does while identification listens

  Result<std::optional<Identified>, MidiError> run(float seconds = 5.0f) {
    return identify("maker", seconds, midi, [this](std::chrono::duration<double> time) {
      slept.push_back(time.count());
      if (during) during();
    });
  }
  // Sends control changes on the first channel, both ends included. A step as wide as the range
  // sends just the ends: 0 to 127 by 127 is two messages.
  void sweep(std::string_view port, std::uint8_t controller, int from, int to, int step = 1) {
    for (int v = from; v <= to; v += step)
      midi.send_from(port, {0xB0, controller, static_cast<std::uint8_t>(v)});
  }
};

TEST_F(Identify, NoPortsFailsWithTheBareText) {
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "no MIDI input device could be opened");
  EXPECT_TRUE(slept.empty());
}

TEST_F(Identify, FailureLinesNameEachPortThatDidNotOpen) {
  // The flag at the end makes this port vanish when it is opened, while the next one refuses with
  // a text of its own. The error lists both in port order.
  midi.add_input({"1:0", "A", "", true});
  midi.add_input({"2:0", "B", "device busy"});
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "no MIDI input device could be opened (A: port disappeared; B: device busy)");
}

TEST_F(Identify, FailedPortsDoNotStopTheOthers) {
  midi.add_input({"1:0", "A", "", true});
  midi.add_input({"2:0", "Keys"});
  during = [&] { sweep("2:0", 1, 0, 127, 127); };
  auto result = run();
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->device, "Keys");
}

TEST_F(Identify, NoClientFailsAtOnce) {
  midi.refuse_clients("sequencer gone");
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "no MIDI client: sequencer gone");
}

TEST_F(Identify, ListeningTimeIsHeldToATenthOfASecondAndAMinute) {
  midi.add_input({"1:0", "Keys"});
  // NaN compares false with every number, so an ordinary clamp would let it through; it has to end
  // at the lower limit. Infinity ends at the upper one.
  const std::pair<float, double> cases[] = {{0.0f, 0.1}, {-3.0f, 0.1}, {1000.0f, 60.0}, {2.5f, 2.5},
                                            {std::numeric_limits<float>::quiet_NaN(), 0.1},
                                            {std::numeric_limits<float>::infinity(), 60.0}};
  for (const auto& [asked, listened] : cases) {
    // Runs append to the same vector, so without this the size check would fail from the second
    // case on.
    slept.clear();
    auto result = run(asked);
    ASSERT_TRUE(result);
    ASSERT_EQ(slept.size(), 1u);
    EXPECT_NEAR(slept[0], listened, 1e-6) << asked;
  }
}

TEST_F(Identify, TheWidestSweepWins) {
  midi.add_input({"1:0", "Keys"});
  midi.add_input({"2:0", "Faders"});
  during = [&] {
    // Controller 20 covers only 10 of 127 steps, and repeating the sweep does not widen that.
    sweep("1:0", 20, 10, 20);  // more messages, smaller span
    for (int i = 0; i < 5; ++i) sweep("1:0", 20, 10, 20);
    sweep("2:0", 7, 0, 127, 1);
    midi.send_from("2:0", {0xB0, 7, 64});  // the knob comes to rest halfway
  };
  auto result = run();
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_TRUE(result->has_value());
  // The sweep's 128 messages and the final 64 make 129 events. The value before the count is the
  // last one received, 64 / 127, not the highest.
  EXPECT_EQ(**result, (Identified{"Faders", 7, "cc7", 1.0f, 64.0f / 127.0f, 129}));
}

TEST_F(Identify, EqualSpansGoToTheSourceWithMoreValues) {
  midi.add_input({"1:0", "Keys"});
  during = [&] {
    midi.send_from("1:0", {0xE0, 0x00, 0x00});  // pitch bend 0 … 16383: span 1
    midi.send_from("1:0", {0xE0, 0x7F, 0x7F});
    midi.send_from("1:0", {0xD0, 0});  // pressure 0 … 127: span 1, one value more
    midi.send_from("1:0", {0xD0, 64});
    midi.send_from("1:0", {0xD0, 127});
  };
  auto result = run();
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->has_value());
  // Pitch bend came first with two values, but aftertouch has three, and the count settles equal
  // spans. Aftertouch is source 129, just above the controller numbers.
  EXPECT_EQ((*result)->cc, 129);
  EXPECT_EQ((*result)->source, "aftertouch");
  EXPECT_EQ((*result)->events, 3u);
  EXPECT_EQ((*result)->span, 1.0f);
}

TEST_F(Identify, NotesAloneIdentifyNothing) {
  midi.add_input({"1:0", "Keys"});
  during = [&] {
    midi.send_from("1:0", {0x90, 60, 100});
    midi.send_from("1:0", {0x80, 60, 0});
    midi.send_from("1:0", {0xA0, 60, 30});  // polyphonic pressure is not a source
    midi.send_from("1:0", {0xC0, 3});
    midi.send_from("1:0", {0xF8});
  };
  auto result = run();
  ASSERT_TRUE(result);
  // Hearing no usable source is a success without a value; the error side is for a missing client
  // or no port that opens.
  EXPECT_FALSE(result->has_value());
}

TEST_F(Identify, EverythingClosesAfterwards) {
  midi.add_input({"1:0", "Keys"});
  // Checked from inside the sleep, since that is the only moment when the connection should exist.
  during = [&] { EXPECT_EQ(midi.connections_on("1:0"), std::vector<std::string>{"Keys"}); };
  ASSERT_TRUE(run());
  EXPECT_TRUE(midi.connections_on("1:0").empty());
  // A message after the end reaches nothing.
  midi.send_from("1:0", {0xB0, 1, 1});
}

TEST_F(Identify, StepsOnSeveralReceivingThreadsShareTheTable) {
  midi.add_input({"1:0", "Keys"});
  midi.add_input({"2:0", "Pads"});
  during = [&] {
    // Each port's messages arrive on a thread of its own, as the service delivers them.
    std::thread keys([&] {
      for (int i = 0; i < 2000; ++i) midi.send_from("1:0", {0xB0, 1, static_cast<std::uint8_t>(i % 64)});
    });
    std::thread pads([&] {
      for (int i = 0; i < 3000; ++i) midi.send_from("2:0", {0xD0, static_cast<std::uint8_t>(i % 128)});
    });
    // Both threads must finish before the sleep returns, because listening ends then and later
    // messages would go uncounted. Destroying a thread that is still joinable would also end the
    // program.
    keys.join();
    pads.join();
  };
  auto result = run();
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->has_value());
  // Pads covers 0 … 127 and Keys only 0 … 63, so Pads wins. Its last value is 2999 % 128 = 55, and
  // an update lost between the threads would show as a count below 3000.
  EXPECT_EQ(**result, (Identified{"Pads", 129, "aftertouch", 1.0f, (2999 % 128) / 127.0f, 3000}));
}

TEST(InputPorts, ListsInOrderWithUnreadableNamesMarked) {
  FakeMidiSystem midi;
  midi.add_input({"5:0", "Keys"});
  midi.add_input({"3:0", std::nullopt});
  auto ports = input_ports("maker", midi);
  ASSERT_TRUE(ports);
  // The order is that of adding, not of the ids, and an unreadable name gets a placeholder here,
  // whereas the output listing leaves such a port out.
  EXPECT_EQ(*ports, (std::vector<MidiPort>{{"5:0", "Keys"}, {"3:0", "<unnamed>"}}));
  midi.refuse_clients("no sequencer");
  auto refused = input_ports("maker", midi);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "no MIDI client: no sequencer");
}

}  // namespace
}  // namespace dorvek::midi
