// The MIDI inputs as the agent sees them, on dorvek_midi's in-memory MIDI service: the port list,
// the listening time, and identification while a controller moves (the "listening" is the test
// sending messages from the fake ports).

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "dorvek_midi/fake.hpp"
#include "vesk_agent/midi_inputs.hpp"

namespace vesk::agent {
namespace {

using dorvek::midi::FakeMidiSystem;

TEST(MidiInputs, DevicesAreThePortsInOrderAndNoPortsIsAnEmptyList) {
  FakeMidiSystem none;
  auto empty = midi_devices(none);
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->empty());

  FakeMidiSystem two;
  two.add_input({.id = "24:0", .name = "MPK mini:MPK mini MIDI 1"});
  // A port that reports no name stays in the list at its place, so positions still match the port
  // order; only its shown name is replaced.
  two.add_input({.id = "28:0", .name = std::nullopt});
  auto listed = midi_devices(two);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].name, "MPK mini:MPK mini MIDI 1");
  EXPECT_EQ((*listed)[0].id, "24:0");
  EXPECT_EQ((*listed)[1].name, "<unnamed>");
  EXPECT_EQ(two.client_names(), std::vector<std::string>{"dorvek-vesk"});

  FakeMidiSystem refusing;
  refusing.refuse_clients("ALSA lib seq: no such device");
  EXPECT_EQ(midi_devices(refusing).error().message, "no MIDI client: ALSA lib seq: no such device");
}

TEST(MidiInputs, TheListeningTimeIsFiveSecondsUnlessGivenAndHeldToItsRange) {
  // Requests are clamped to 0.1 to 60 seconds: 600 becomes 60, while 0 and -3 both become 0.1. NaN
  // also lands on the lower bound, and only an absent value gives the default.
  const std::vector<std::pair<std::optional<float>, float>> cases = {
      {std::nullopt, 5.0f}, {0.0f, 0.1f}, {600.0f, 60.0f}, {2.5f, 2.5f}, {-3.0f, 0.1f}, {std::nanf(""), 0.1f}};
  for (const auto& [asked, held] : cases) {
    EXPECT_FLOAT_EQ(identify_seconds(asked), held) << (asked ? *asked : -1.0f);
  }
}

TEST(MidiInputs, IdentifyReportsTheWidestTravelOrSaysNothingMoved) {
  FakeMidiSystem system;
  system.add_input({.id = "24:0", .name = "Keys"});
  system.add_input({.id = "28:0", .name = "Pads"});
  std::vector<double> slept;

  auto quiet = identify_cc(5.0f, system, [&](std::chrono::duration<double> t) { slept.push_back(t.count()); });
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().message,
            "nothing moved in 5.0 s \u2014 turn the knob (or move the wheel) while the call is listening, then try "
            "again");
  auto brief = identify_cc(0.0f, system, [&](std::chrono::duration<double> t) { slept.push_back(t.count()); });
  EXPECT_EQ(brief.error().message.rfind("nothing moved in 0.1 s", 0), 0u) << brief.error().message;
  // One entry per call shows that each listen waits once, for the clamped time. The comparison is
  // exact, and 0.1f widened to double differs from the double 0.1, hence the cast.
  EXPECT_EQ(slept, (std::vector<double>{5.0, static_cast<double>(0.1f)}));

  // A wheel swept on the keys travels further than a pad tapped on the other port.
  auto heard = identify_cc(2.0f, system, [&](std::chrono::duration<double>) {
    // The pad moves from 60 to 70, a span of 10/127 or about 0.08. The wheel goes from 0 to 16383,
    // its full 14-bit range, so its span is 1.0 and it wins.
    system.send_from("28:0", {0xB0, 20, 60});
    system.send_from("28:0", {0xB0, 20, 70});
    system.send_from("24:0", {0xE0, 0x00, 0x00});
    system.send_from("24:0", {0xE0, 0x7F, 0x7F});
    system.send_from("24:0", {0xE0, 0x00, 0x40});
  });
  ASSERT_TRUE(heard) << heard.error().message;
  EXPECT_EQ(heard->device, "Keys");
  EXPECT_EQ(heard->cc, 128u);
  EXPECT_EQ(heard->source, "pitch_bend");
  EXPECT_FLOAT_EQ(heard->span, 1.0f);
  // Value is the last position, not the peak: pitch bend sends the low seven bits first, so 0x00,
  // 0x40 is 0x40 << 7 = 8192 of 16383.
  EXPECT_NEAR(heard->value, 8192.0f / 16383.0f, 1e-6);
  // Counts the winning source's messages alone: three of the five sent.
  EXPECT_EQ(heard->events, 3u);
}

TEST(MidiInputs, IdentifyWithNoInputToOpenFails) {
  FakeMidiSystem none;
  auto heard = identify_cc(1.0f, none, [](std::chrono::duration<double>) {});
  EXPECT_EQ(heard.error().message, "no MIDI input device could be opened");
  FakeMidiSystem gone;
  // The port is listed but cannot be opened, so the error adds its name and the reason, unlike the
  // case with no ports at all.
  gone.add_input({.id = "24:0", .name = "Keys", .vanishes = true});
  EXPECT_EQ(identify_cc(1.0f, gone, [](std::chrono::duration<double>) {}).error().message,
            "no MIDI input device could be opened (Keys: port disappeared)");
}

}  // namespace
}  // namespace vesk::agent
