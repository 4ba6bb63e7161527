/*
 * Checks that raw bytes decode to the right channel message or to nothing, without allocating, and
 * that source numbers get their names. A table fixes exact results for chosen messages, and a loop
 * over all 256 status bytes covers short and empty input. The tests share no state and can run in
 * any order.
 */
#include "dorvek_midi/message.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"

namespace dorvek::midi {
namespace {

using M = MidiMessage;

// An empty expected value means that the bytes must decode to nothing.
struct DecodeCase {
  std::vector<std::uint8_t> bytes;
  std::optional<MidiMessage> expected;
};

TEST(Decode, TableOfMessages) {
  // The status byte's low four bits are the channel, and bytes beyond those a message needs are
  // ignored. Pitch bend sends its low seven bits first, so 0x00, 0x40 is 64 × 128 = 8192, the
  // middle of the range.
  const DecodeCase cases[] = {
      {{0x90, 0x3C, 0x00}, M::NoteOff{0, 60}},  // velocity 0 is a release
      {{0x90, 0x3C, 0x40}, M::NoteOn{0, 60, 64}},
      {{0x80, 0x3C}, M::NoteOff{0, 60}},  // the release velocity is not needed
      {{0x80, 0x3C, 0x7F, 0x55}, M::NoteOff{0, 60}},
      {{0x9F, 0xBC, 0xC0}, M::NoteOn{15, 60, 64}},  // data bytes lose their top bit
      {{0x9F, 0xBC, 0x80}, M::NoteOff{15, 60}},     // 0x80 is velocity 0 once its top bit goes
      {{0x90, 0x3C}, std::nullopt},
      {{0xA3, 0x40, 0x11}, M::PolyPressure{3, 64, 17}},
      {{0xA3, 0x40}, std::nullopt},
      {{0xB0, 0x07, 0x64}, M::ControlChange{0, 7, 100}},
      {{0xB0, 0x07}, std::nullopt},
      {{0xC5, 0x0A}, M::ProgramChange{5, 10}},
      {{0xD0, 0x40}, M::ChannelPressure{0, 64}},
      {{0xE0, 0x00, 0x40}, M::PitchBend{0, 8192}},
      {{0xE0, 0x7F, 0x7F}, M::PitchBend{0, 16383}},
      {{0xE2, 0x01, 0x00}, M::PitchBend{2, 1}},
      {{0xE0, 0x00}, std::nullopt},
      {{0xF8}, std::nullopt},
      {{0xFE}, std::nullopt},
      {{0xF2, 0x10, 0x00}, std::nullopt},
      {{0xF0, 0x7E, 0x7F, 0xF7}, std::nullopt},
      {{0x40, 0x3C, 0x40}, std::nullopt},  // running status is not kept
      {{}, std::nullopt},
      {{0xC5}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = MidiMessage::decode(c.bytes);
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    // Has to stop the test on a mismatch: the comparison below dereferences the expected value
    // whenever something was decoded.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? got->debug() : "none");
    if (got) {
      EXPECT_EQ(*got, *c.expected) << got->debug() << " vs " << c.expected->debug();
    }
  }
}

TEST(Decode, EveryStatusByteAndLengthIsSafe) {
  // Two and three bytes after every status byte: a channel message keeps its channel, nothing
  // outside 0x80 … 0xEF decodes.
  for (int status = 0; status < 256; ++status) {
    for (std::size_t size = 0; size <= 3; ++size) {
      const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(status), 0xFF, 0xFF};
      const auto got = MidiMessage::decode(std::span<const std::uint8_t>(bytes, size));
      // The size counts the status byte, so 2 means one data byte: enough for a program change,
      // too few for a control change. That is why an empty result is also accepted in the other
      // branch.
      if (status < 0x80 || status >= 0xF0 || size < 2) {
        EXPECT_FALSE(got) << status << " " << size;
      } else if (got) {
        EXPECT_EQ(got->channel(), status & 0x0F);
      }
    }
  }
}

TEST(Decode, AllocatesNothing) {
  // The input is a plain array made before the guard, leaving only the decoding under it.
  const std::uint8_t bytes[] = {0xE3, 0x12, 0x34};
  testkit::AllocGuard guard;
  const auto got = MidiMessage::decode(bytes);
  EXPECT_TRUE(got.has_value());
}

TEST(SourceName, NamesTheTwoSpecialSourcesAndNumbersTheRest) {
  EXPECT_EQ(source_name(0), "cc0");
  EXPECT_EQ(source_name(7), "cc7");
  EXPECT_EQ(source_name(127), "cc127");
  EXPECT_EQ(source_name(128), "pitch_bend");
  EXPECT_EQ(source_name(129), "aftertouch");
  // Only 128 and 129 have names of their own; numbers above them fall back to the controller form
  // instead of failing.
  EXPECT_EQ(source_name(130), "cc130");
  EXPECT_EQ(source_name(65535), "cc65535");
}

}  // namespace
}  // namespace dorvek::midi
