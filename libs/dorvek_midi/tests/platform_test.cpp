// The machine's MIDI service without an ALSA sequencer: every call fails soft with its text (the
// checks with a sequencer and real peers are vesk_midi's platform tests).

#include <gtest/gtest.h>

#include <filesystem>

#include "dorvek_midi/clock.hpp"
#include "dorvek_midi/input.hpp"

namespace dorvek::midi {
namespace {

bool have_sequencer() { return std::filesystem::exists("/dev/snd/seq"); }

TEST(Platform, WithoutASequencerEveryCallFailsSoft) {
  if (have_sequencer()) GTEST_SKIP() << "an ALSA sequencer is present (/dev/snd/seq)";
  ::testing::internal::CaptureStderr();
  auto ports = input_ports("dorvek-test", platform());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the refusal is a value, not a line
  ASSERT_FALSE(ports);
  EXPECT_TRUE(ports.error().text().starts_with("no MIDI client: ")) << ports.error().text();
  EXPECT_GT(ports.error().text().size(), std::string_view("no MIDI client: ").size());

  auto found = identify("dorvek-test", 0.0f, platform(), [](auto) { ADD_FAILURE() << "listened"; });
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), ports.error());

  auto out = device::open_output("dorvek-test", "", platform());
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("no MIDI client: ")) << out.error();
  EXPECT_TRUE(device::output_port_names("dorvek-test", platform()).empty());
}

}  // namespace
}  // namespace dorvek::midi
