/*
 * Drives the input layer against an in-memory MIDI system, so ports, failures and raw bytes are
 * scripted by each test. Bytes handed to send_from travel through the opened connection, are
 * decoded and reach the step given to open_port, which in most tests appends to the fixture's got.
 * The lister and identify run against the same kind of fake. Its client_names and connections_on
 * then tell which names were registered and whether a port is still open.
 */
#include "vesk_midi/input.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dorvek_midi/fake.hpp"

namespace vesk::midi {
namespace {

using dorvek::midi::FakeMidiSystem;
using M = MidiMessage;

class OpenPort : public ::testing::Test {
 protected:
  FakeMidiSystem midi;
  std::vector<MidiMessage> got;
  // The step captures this, so a port opened with it must be gone before the fixture is. The tests
  // hold their ports as locals of the body, which are destroyed first.
  input::MessageStep collect() {
    return [this](const MidiMessage& m) { got.push_back(m); };
  }
};

TEST_F(OpenPort, DeliversDecodedMessagesUnderTheProductName) {
  midi.add_input({"20:0", "Keys"});
  auto port = input::open_port({"20:0", "Keys"}, collect(), midi);
  ASSERT_TRUE(port) << port.error();
  EXPECT_EQ(midi.client_names(), std::vector<std::string>{"dorvek-vesk"});
  EXPECT_EQ(midi.connections_on("20:0"), std::vector<std::string>{"Keys"});

  midi.send_from("20:0", {0x90, 60, 100});
  midi.send_from("20:0", {0xF8});              // timing: dropped by the connection
  midi.send_from("20:0", {0xFE});              // active sensing: dropped
  midi.send_from("20:0", {0xF0, 0x7E, 0xF7});  // system exclusive: dropped
  midi.send_from("20:0", {0x40, 0x10});        // no running status: decodes to nothing
  midi.send_from("20:0", {0xB0, 7});           // too short: nothing
  midi.send_from("20:0", {0xE1, 0, 0x40});
  // The low nibble of 0xE1 gives channel 1, and the two data bytes join as 0 + (0x40 << 7) = 8192,
  // the centre of a bend.
  EXPECT_EQ(got, (std::vector<MidiMessage>{M::NoteOn{0, 60, 100}, M::PitchBend{1, 8192}}));

  port.value().reset();  // releasing closes the port
  EXPECT_TRUE(midi.connections_on("20:0").empty());
  midi.send_from("20:0", {0x90, 61, 100});
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(OpenPort, AStepThatThrowsLosesOnlyItsMessage) {
  midi.add_input({"20:0", "Keys"});
  int calls = 0;
  auto port = input::open_port(
      {"20:0", "Keys"},
      [&](const MidiMessage& m) {
        ++calls;
        // The count goes up before the throw and the push comes after it, so two calls with one
        // stored message prove that the connection outlived the exception.
        if (m.get_if<M::NoteOn>()) throw std::runtime_error("step failed");
        got.push_back(m);
      },
      midi);
  ASSERT_TRUE(port);
  midi.send_from("20:0", {0x90, 60, 100});
  midi.send_from("20:0", {0xB0, 1, 2});
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(got, (std::vector<MidiMessage>{M::ControlChange{0, 1, 2}}));
}

TEST_F(OpenPort, FailuresAreTheirTexts) {
  midi.add_input({"20:0", "Keys", "device busy"});
  midi.add_input({"21:0", "Pads", "", true});
  const auto text = [&](const MidiPort& port) {
    auto r = input::open_port(port, collect(), midi);
    return r ? std::string("opened") : r.error();
  };
  EXPECT_EQ(text({"20:0", "Keys"}), "device busy");
  // A port that is listed but vanishes on opening and an id that was never listed give the same
  // text.
  EXPECT_EQ(text({"21:0", "Pads"}), "port disappeared");
  EXPECT_EQ(text({"99:0", "Gone"}), "port disappeared");
  midi.refuse_clients("no sequencer");
  // The same port answered "device busy" above. The client is made before the port is opened, so
  // its refusal is the one reported.
  EXPECT_EQ(text({"20:0", "Keys"}), "no MIDI client: no sequencer");
}

TEST_F(OpenPort, NoStepRunsOnceTheConnectionIsReleased) {
  midi.add_input({"20:0", "Keys"});
  std::atomic<bool> released{false};
  std::atomic<int> late{0};
  auto port = input::open_port(
      {"20:0", "Keys"}, [&](const MidiMessage&) { late += released.load() ? 1 : 0; }, midi);
  ASSERT_TRUE(port);
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop) midi.send_from("20:0", {0xB0, 1, 2});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  port.value().reset();
  // Set only after reset() has returned. A step counted as late therefore began or was still
  // running after the release, which reset() has to rule out by waiting.
  released = true;
  // The sender keeps going for a while after the release, so that a step which could still run has
  // time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  sender.join();
  EXPECT_EQ(late, 0);
}

TEST(PortLister, KeepsOneClientAcrossListings) {
  FakeMidiSystem midi;
  auto lister = input::PortLister::create(midi);
  ASSERT_TRUE(lister);
  EXPECT_TRUE(lister->ports().empty());
  midi.add_input({"20:0", "Keys"});
  midi.add_input({"21:0", std::nullopt});
  EXPECT_EQ(lister->ports(), (std::vector<MidiPort>{{"20:0", "Keys"}, {"21:0", "<unnamed>"}}));
  midi.remove_input("20:0");
  EXPECT_EQ(lister->ports(), (std::vector<MidiPort>{{"21:0", "<unnamed>"}}));
  // Two more listings have run since create, yet one name is recorded: ports() reuses the lister's
  // client.
  EXPECT_EQ(midi.client_names(), std::vector<std::string>{"dorvek-vesk"});

  midi.refuse_clients("no sequencer");
  auto refused = input::PortLister::create(midi);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no MIDI client: no sequencer");
  auto ports = input::input_ports(midi);
  ASSERT_FALSE(ports);
  EXPECT_EQ(ports.error().text(), "no MIDI client: no sequencer");
}

TEST(Identify, UsesTheProductClientName) {
  FakeMidiSystem midi;
  midi.add_input({"20:0", "Keys"});
  auto found = input::identify(
      0.0f, midi, [&](std::chrono::duration<double> time) {
        // This callback takes the place of the real wait, so the test sends its controller moves
        // from inside it. Going from 0 to 127 on controller 74 is what identify reports as "cc74".
        EXPECT_DOUBLE_EQ(time.count(), 0.1);
        midi.send_from("20:0", {0xB0, 74, 0});
        midi.send_from("20:0", {0xB0, 74, 127});
      });
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->source, "cc74");
  for (const auto& name : midi.client_names()) EXPECT_EQ(name, "dorvek-vesk");
}

}  // namespace
}  // namespace vesk::midi
