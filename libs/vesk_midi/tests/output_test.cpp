/*
 * Runs the output functions against a fake MIDI system, which is given its ports first and is
 * asked afterwards for the connections, bytes and client names it saw. Ports are opened by part of
 * their name with case ignored, so "écran" finds "ÉCRAN Keys", and a failed open comes back as an
 * error text.
 */
#include "vesk_midi/output.hpp"

#include <gtest/gtest.h>

#include "dorvek_midi/fake.hpp"

namespace vesk::midi {
namespace {

using dorvek::midi::ClockEvent;
using dorvek::midi::FakeMidiSystem;

TEST(Output, OpensAndListsUnderTheProductName) {
  FakeMidiSystem midi;
  midi.add_output({"14:0", "Midi Through:Port-0"});
  midi.add_output({"28:0", "ÉCRAN Keys"});
  EXPECT_EQ(output::output_port_names(midi), (std::vector<std::string>{"Midi Through:Port-0", "ÉCRAN Keys"}));
  auto port = output::open_output("écran", midi);
  ASSERT_TRUE(port) << port.error();
  EXPECT_EQ(midi.connections_on("28:0"), std::vector<std::string>{"ÉCRAN Keys"});
  for (const auto& e : {ClockEvent::start(), ClockEvent::tick()}) ASSERT_TRUE((*port)->send(e.bytes().span()));
  EXPECT_EQ(midi.sent_to("28:0"), (std::vector<std::vector<std::uint8_t>>{{0xFA}, {0xF8}}));
  for (const auto& name : midi.client_names()) EXPECT_EQ(name, "dorvek-vesk");

  auto missing = output::open_output("Drums", midi);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Drums not found");
}

// Listing turns a refused client into an empty list, while opening passes the reason on to the
// caller.
TEST(Output, WithoutAServiceTheListIsEmpty) {
  FakeMidiSystem midi;
  midi.add_output({"14:0", "Bus"});
  midi.refuse_clients("no sequencer");
  EXPECT_TRUE(output::output_port_names(midi).empty());
  auto port = output::open_output("Bus", midi);
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error(), "no MIDI client: no sequencer");
}

}  // namespace
}  // namespace vesk::midi
