// The activity lights: lanes and sources, the fade, OSC stamps by address across a rebuild.

#include <gtest/gtest.h>

#include <thread>

#include "patch_fixture.hpp"
#include "vesk_midi/pulse.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::midi {
namespace {

constexpr std::uint64_t kSecond = 1'000'000;

TEST(Pulse, ClockNeverGivesZeroAndDarkBeforeAnything) {
  EXPECT_GT(pulse_clock(), 0u);
  auto pulse = BindingPulse::create();
  const PulseFrame f = pulse->read();
  EXPECT_EQ(f.strength(RowInput::Midi, RowAction::Knob, 7, ""), 0.0f);
  EXPECT_EQ(f.strength(RowInput::Osc, RowAction::Knob, std::nullopt, "/a"), 0.0f);
}

TEST(Pulse, FadesOverHalfASecond) {
  const std::uint64_t t = 10 * kSecond;
  EXPECT_FLOAT_EQ(pulse_strength(t, t), 1.0f);
  EXPECT_NEAR(pulse_strength(t, t + kSecond / 5), 0.36f, 1e-6);
  EXPECT_NEAR(pulse_strength(t, t + kSecond / 4), 0.25f, 1e-6);
  EXPECT_EQ(pulse_strength(t, t + kSecond / 2), 0.0f);
  EXPECT_EQ(pulse_strength(0, t), 0.0f);
  EXPECT_FLOAT_EQ(pulse_strength(t + 5, t), 1.0f);  // a stamp a hair ahead of the read
}

// What the MIDI callback does with one message on a source: every knob target of the source
// stamps the knob lane; button-like entries stamp their lane only when they fire.
void midi_message(CcTable& table, BindingPulse& pulse, std::uint16_t source, float x, std::uint64_t now) {
  for (const CcTarget& k : table.targets)
    if (k.cc == source) pulse.stamp_midi(PulseLane::Knob, source, now);
  for (CcLaunch& l : table.launches)
    if (l.cc == source && press(l.held, x)) pulse.stamp_midi(PulseLane::Launch, source, now);
}

TEST(Pulse, KnobLightsOnEveryMessageLaunchOnlyOnAPress) {
  MidiMap map;
  map.mapping = {CcMapping{std::nullopt, std::nullopt, 7, "2:0", "cutoff", 1, false},
                 CcMapping{std::nullopt, std::nullopt, 7, "2:0", "level", 1, false}};
  LaunchMapping launch;
  launch.cc = 7;
  launch.node = "Lead";
  map.launch = {launch};
  CcTable table = CcTable::build(map, std::nullopt, testing::test_patch(), testing::test_registry());
  ASSERT_TRUE(table.errors.empty());
  auto pulse = BindingPulse::create();
  const std::uint64_t t = 100 * kSecond;

  midi_message(table, *pulse, 7, 0.2f, t);  // a turn below the press line
  PulseFrame f = pulse->read_at(t);
  EXPECT_EQ(f.strength(RowInput::Midi, RowAction::Knob, 7, ""), 1.0f);  // both knob rows share slot 7
  EXPECT_EQ(f.strength(RowInput::Midi, RowAction::Launch, 7, ""), 0.0f);
  EXPECT_EQ(f.strength(RowInput::Midi, RowAction::Knob, 8, ""), 0.0f);

  midi_message(table, *pulse, 7, 1.0f, t + kSecond);  // a press: slot 137
  f = pulse->read_at(t + kSecond);
  EXPECT_EQ(f.strength(RowInput::Midi, RowAction::Launch, 7, ""), 1.0f);
  EXPECT_EQ(f.strength(RowInput::Midi, RowAction::Scene, 7, ""), 1.0f);   // scenes share the launch lane
  EXPECT_EQ(f.strength(RowInput::Midi, RowAction::Take, 7, ""), 0.0f);
  EXPECT_EQ(f.strength(RowInput::Midi, RowAction::Knob, std::nullopt, ""), 0.0f);
  EXPECT_EQ(f.strength(RowInput::Midi, RowAction::Knob, 130, ""), 0.0f);

  midi_message(table, *pulse, 7, 1.0f, t + 2 * kSecond);  // still held: no second launch stamp
  f = pulse->read_at(t + 2 * kSecond);
  EXPECT_EQ(f.strength(RowInput::Midi, RowAction::Launch, 7, ""), 0.0f);
  EXPECT_EQ(f.strength(RowInput::Midi, RowAction::Knob, 7, ""), 1.0f);
}

TEST(Pulse, OscRowsFindTheirStampsByAddressAcrossRebuilds) {
  auto pulse = BindingPulse::create();
  auto first = std::make_shared<OscHits>(std::vector<std::string>{"/a", "/b"});
  pulse->adopt_osc(first);
  const std::uint64_t t = 50 * kSecond;
  first->stamp(1, t);
  PulseFrame before = pulse->read_at(t);
  EXPECT_EQ(before.strength(RowInput::Osc, RowAction::Knob, std::nullopt, "/b"), 1.0f);
  EXPECT_EQ(before.strength(RowInput::Osc, RowAction::Knob, std::nullopt, "/a"), 0.0f);

  // Rebuilt with the order changed: each address keeps to its own stamp, all starting at zero.
  auto second = std::make_shared<OscHits>(std::vector<std::string>{"/b", "/c", "/a"});
  pulse->adopt_osc(second);
  first.reset();
  second->stamp(2, t);
  PulseFrame after = pulse->read_at(t);
  EXPECT_EQ(after.strength(RowInput::Osc, RowAction::Knob, std::nullopt, "/a"), 1.0f);
  EXPECT_EQ(after.strength(RowInput::Osc, RowAction::Knob, std::nullopt, "/b"), 0.0f);
  EXPECT_EQ(after.strength(RowInput::Osc, RowAction::Knob, std::nullopt, "/gone"), 0.0f);
  // The frame taken before the swap still reads the old stamps.
  EXPECT_EQ(before.strength(RowInput::Osc, RowAction::Knob, std::nullopt, "/b"), 1.0f);
}

TEST(Pulse, WritersAndAPainterRunTogether) {
  auto pulse = BindingPulse::create();
  std::atomic<bool> stop{false};
  pulse->stamp_midi(PulseLane::Take, 64, pulse_clock());
  std::thread writer([&] {
    while (!stop.load()) pulse->stamp_midi(PulseLane::Take, 64, pulse_clock());
  });
  float seen = 0;
  for (int i = 0; i < 1000; ++i) {
    pulse->adopt_osc(std::make_shared<OscHits>(std::vector<std::string>{"/x"}));
    seen = std::max(seen, pulse->read().strength(RowInput::Midi, RowAction::Take, 64, ""));
  }
  stop = true;
  writer.join();
  EXPECT_GT(seen, 0.0f);
  EXPECT_LE(seen, 1.0f);
}

}  // namespace
}  // namespace vesk::midi
