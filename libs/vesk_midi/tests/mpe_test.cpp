#include "vesk_midi/mpe.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"

namespace vesk::midi {
namespace {

using M = dorvek::midi::MidiMessage;
using E = MpeEvent;
using K = ExpressionKind;

std::vector<M> configure(std::uint8_t channel, std::uint8_t parameter, std::uint8_t value) {
  return {M::ControlChange{channel, 101, 0}, M::ControlChange{channel, 100, parameter},
          M::ControlChange{channel, 6, value}};
}

std::string describe(const MpeEvent& e) {
  if (const auto* p = e.get_if<E::Pass>()) return "Pass " + p->message.debug();
  if (const auto* x = e.get_if<E::Expression>())
    return "Expression kind " + std::to_string(int(x->kind)) + " value " + std::to_string(x->value) + " stream " +
           (x->stream ? std::to_string(*x->stream) : "-") + " note " + (x->note ? std::to_string(*x->note) : "-");
  if (const auto* n = e.get_if<E::NoteOn>())
    return "NoteOn " + std::to_string(n->note) + " stream " + (n->stream ? std::to_string(*n->stream) : "-");
  if (e.get_if<E::NoteOff>()) return "NoteOff";
  return "ZoneChanged";
}

struct Step {
  M message;
  MpeEvent expected;
};

// One state taken through a session; each row is a message and the event it must give.
TEST(Mpe, SessionTable) {
  MpeState state;
  const auto pass = [](M m) { return Step{m, E::Pass{m}}; };
  const Step steps[] = {
      // Before any zone: notes have no stream, bend and pressure go to the controller table.
      {M::NoteOn{2, 60, 127}, E::NoteOn{std::nullopt, 1.0f, 60}},
      pass(M::PitchBend{2, 16383}),
      pass(M::ChannelPressure{2, 90}),
      pass(M::ControlChange{2, 74, 10}),
      {M::PolyPressure{2, 60, 127}, E::Expression{std::nullopt, 60, K::Pressure, 1.0f}},
      // Lower zone of 15 asked, 14 given.
      pass(M::ControlChange{0, 101, 0}),
      pass(M::ControlChange{0, 100, 6}),
      {M::ControlChange{0, 6, 15}, E::ZoneChanged{}},
      // The parameter stays selected: a second data entry configures again (lower 3).
      {M::ControlChange{0, 6, 3}, E::ZoneChanged{}},
      {M::NoteOn{2, 60, 127}, E::NoteOn{2, 1.0f, 60}},
      {M::NoteOff{2, 60}, E::NoteOff{60}},
      {M::NoteOff{9, 61}, E::NoteOff{61}},
      // Member bends: with range 48, full scale is 4 octaves less one step.
      {M::PitchBend{1, 16383}, E::Expression{1, std::nullopt, K::Bend, 4.0f * 8191.0f / 8192.0f}},
      {M::PitchBend{1, 0}, E::Expression{1, std::nullopt, K::Bend, -4.0f}},
      {M::PitchBend{1, 8192}, E::Expression{1, std::nullopt, K::Bend, 0.0f}},
      {M::PitchBend{3, 20000}, E::Expression{3, std::nullopt, K::Bend, 4.0f * 8191.0f / 8192.0f}},  // held at 16383
      pass(M::PitchBend{4, 0}),  // past the zone
      pass(M::PitchBend{0, 0}),  // the master
      // Pressure and timbre on members are expression; on the master they pass.
      {M::ChannelPressure{3, 127}, E::Expression{3, std::nullopt, K::Pressure, 1.0f}},
      pass(M::ChannelPressure{0, 127}),
      {M::ControlChange{2, 74, 127}, E::Expression{2, std::nullopt, K::Timbre, 1.0f}},
      pass(M::ControlChange{0, 74, 127}),
      {M::PolyPressure{1, 64, 0}, E::Expression{1, 64, K::Pressure, 0.0f}},
      pass(M::ProgramChange{1, 5}),
      // Bend range on a member: 24, then 120 held at 96.
      pass(M::ControlChange{1, 101, 0}),
      pass(M::ControlChange{1, 100, 0}),
      pass(M::ControlChange{1, 6, 24}),
      {M::PitchBend{1, 16383}, E::Expression{1, std::nullopt, K::Bend, 2.0f * 8191.0f / 8192.0f}},
      pass(M::ControlChange{1, 6, 120}),
      {M::PitchBend{1, 0}, E::Expression{1, std::nullopt, K::Bend, -8.0f}},
      // The same data entry on the master changes nothing.
      pass(M::ControlChange{0, 100, 0}),
      pass(M::ControlChange{0, 6, 24}),
      {M::PitchBend{1, 0}, E::Expression{1, std::nullopt, K::Bend, -8.0f}},
      // A data entry while the high byte is not 0 changes nothing and passes.
      pass(M::ControlChange{0, 101, 1}),
      pass(M::ControlChange{0, 100, 6}),
      pass(M::ControlChange{0, 6, 7}),
      {M::NoteOn{4, 60, 127}, E::NoteOn{std::nullopt, 1.0f, 60}},  // still lower 3
      // A configuration on a channel that is not a master does nothing.
      pass(M::ControlChange{5, 101, 0}),
      pass(M::ControlChange{5, 100, 6}),
      pass(M::ControlChange{5, 6, 2}),
      // The upper zone leaves the lower one alone and resets the bend range to 48.
      pass(M::ControlChange{15, 101, 0}),
      pass(M::ControlChange{15, 100, 6}),
      {M::ControlChange{15, 6, 2}, E::ZoneChanged{}},
      {M::PitchBend{1, 0}, E::Expression{1, std::nullopt, K::Bend, -4.0f}},
      {M::PitchBend{13, 0}, E::Expression{13, std::nullopt, K::Bend, -4.0f}},
      pass(M::PitchBend{15, 0}),
      pass(M::PitchBend{12, 0}),
  };
  int row = 0;
  for (const auto& step : steps) {
    const MpeEvent got = state.apply(step.message);
    EXPECT_EQ(got, step.expected) << "row " << row << ": " << step.message.debug() << " gave " << describe(got)
                                  << ", expected " << describe(step.expected);
    ++row;
  }
  EXPECT_EQ(state.lower, 3);
  EXPECT_EQ(state.upper, 2);
  EXPECT_EQ(state.bend_range, 48.0f);
}

TEST(Mpe, ConfigurationIsHeldAtFourteenOnEitherMaster) {
  for (const std::uint8_t master : {0, 15}) {
    MpeState state;
    std::vector<MpeEvent> got;
    for (const auto& m : configure(master, 6, 15)) got.push_back(state.apply(m));
    EXPECT_TRUE(got.back().get_if<E::ZoneChanged>());
    EXPECT_EQ(master == 0 ? state.lower : state.upper, 14);
    EXPECT_EQ(master == 0 ? state.upper : state.lower, 0);
  }
}

TEST(Mpe, MembersAndStreams) {
  MpeState state;
  for (const auto& m : configure(0, 6, 3)) (void)state.apply(m);
  for (const auto& m : configure(15, 6, 2)) (void)state.apply(m);
  const std::vector<std::uint8_t> members = {1, 2, 3, 13, 14};
  const std::uint8_t streams[16] = {0, 0, 0, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 15, 15};
  for (std::uint8_t ch = 0; ch < 16; ++ch) {
    EXPECT_EQ(state.is_member(ch), std::find(members.begin(), members.end(), ch) != members.end()) << int(ch);
    EXPECT_EQ(state.stream_of(ch), streams[ch]) << int(ch);
  }
  // No zones: every channel is its own stream and none is a member.
  const MpeState plain;
  for (std::uint8_t ch = 0; ch < 16; ++ch) {
    EXPECT_FALSE(plain.is_member(ch));
    EXPECT_EQ(plain.stream_of(ch), ch);
  }
}

TEST(Mpe, ApplyAllocatesNothing) {
  MpeState state;
  const std::vector<M> messages = {
      M::ControlChange{0, 101, 0}, M::ControlChange{0, 100, 6}, M::ControlChange{0, 6, 15},
      M::NoteOn{1, 60, 100},       M::PitchBend{1, 100},        M::ChannelPressure{1, 5},
      M::ControlChange{1, 74, 9},  M::PolyPressure{3, 60, 1},   M::NoteOff{1, 60},
      M::ProgramChange{0, 1},      M::ControlChange{0, 7, 100},
  };
  dorvek::testkit::AllocGuard guard;
  int passed = 0;
  for (const auto& m : messages) passed += state.apply(m).get_if<E::Pass>() != nullptr;
  EXPECT_EQ(passed, 4);
}

}  // namespace
}  // namespace vesk::midi
