// The macro bank and its per-block ramp, voice configuration and scale masks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "dorvek_testkit/alloc_guard.hpp"
#include "dorvek_testkit/floats.hpp"
#include "vesk_node/keyboard.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_node/scale.hpp"
#include "vesk_contract/document.hpp"  // its MacroSlots must live beside ours

namespace vesk {
namespace {

using dorvek::testkit::kNaN;

// Both setters limit values to 0..1 and turn NaN into 0 or clamp each slot separately, so one bad
// value leaves its neighbours alone.
TEST(MacroBank, ClampsAndSharesAcrossThreads) {
  auto bank = std::make_shared<MacroBank>();
  bank->set(0, 1.7f);
  bank->set(1, -0.2f);
  bank->set(2, 0.25f);
  bank->set(3, kNaN);
  EXPECT_EQ(bank->get(0), 1.0f);
  EXPECT_EQ(bank->get(1), 0.0f);
  EXPECT_EQ(bank->get(2), 0.25f);
  EXPECT_EQ(bank->get(3), 0.0f);
  bank->set_values({0.1f, 2, -1, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f});
  EXPECT_EQ(bank->values(), (std::array<float, 8>{0.1f, 1, 0, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}));
  // The lambda copies the shared pointer, so the thread holds its own share of the bank. Joining
  // before the read guarantees that the write is visible.
  std::thread writer([bank] { bank->set(7, 0.125f); });
  writer.join();
  EXPECT_EQ(bank->get(7), 0.125f);
}

// Slots run from 0 to 7, so 8 is the first bad index. The call runs in a child process, and Google
// Test runs suites with this name ending before the others, ahead of the thread started above.
TEST(MacroBankDeathTest, SlotAboveSevenIsFatal) {
  MacroBank bank;
  EXPECT_DEATH(bank.get(8), "fatal: macro slot out of range");
}

TEST(MacroSlots, RampsJoinBetweenBlocks) {
  MacroBank bank;
  bank.set(0, 0.2f);
  macro_bank::MacroSlots slots;
  std::array<float, 16> first;
  {
    // The inner scope ends the guard before the expectations run.
    dorvek::testkit::AllocGuard guard;
    first = slots.next(bank.values());
  }
  EXPECT_EQ(first[0], 0.2f);  // flat on the first block
  EXPECT_EQ(first[8], 0.2f);
  bank.set(0, 0.6f);
  const auto second = slots.next(bank.values());
  EXPECT_EQ(second[0], 0.2f);
  EXPECT_EQ(second[8], 0.6f);
  const auto third = slots.next(bank.values());
  EXPECT_EQ(third[0], 0.6f);
  EXPECT_EQ(third[8], 0.6f);
}

// Counts and choices are rounded before use, so 4.5 voices become 5. The range knob counts from 0
// while the field counts from 1: 2 gives 3, and 9 stops at 4. NaN has no common result: it gives 1
// for voices and duty, 0 for glide and 13 for rate. Switches turn on from 0.5.
TEST(VoiceConfig, DefaultsAndClamps) {
  EXPECT_EQ(VoiceConfig::of(NodeRecord{}), VoiceConfig{});
  struct Case {
    std::string_view knob;
    float value;
    VoiceConfig expect;
  };
  // Starts from the defaults and changes one field, so comparing whole configurations also catches
  // a knob that disturbs another field.
  auto with = [](auto edit) {
    VoiceConfig c;
    edit(c);
    return c;
  };
  const Case cases[] = {
      {"voices", 0, with([](VoiceConfig& c) { c.voices = 1; })},
      {"voices", 40, with([](VoiceConfig& c) { c.voices = 32; })},
      {"voices", 4.5f, with([](VoiceConfig& c) { c.voices = 5; })},
      {"voices", kNaN, with([](VoiceConfig& c) { c.voices = 1; })},
      {"unison", 20, with([](VoiceConfig& c) { c.unison = 16; })},
      {"range", 2, with([](VoiceConfig& c) { c.range = 3; })},
      {"range", 9, with([](VoiceConfig& c) { c.range = 4; })},
      {"range", kNaN, with([](VoiceConfig& c) { c.range = 1; })},
      {"duty", 0.01f, with([](VoiceConfig& c) { c.duty = 0.05f; })},
      {"duty", kNaN, with([](VoiceConfig& c) { c.duty = 1; })},
      {"duty", 3, with([](VoiceConfig& c) { c.duty = 1; })},
      {"glide", 100, with([](VoiceConfig& c) { c.glide = 60; })},
      {"glide", kNaN, with([](VoiceConfig& c) { c.glide = 0; })},
      {"detune", -5, with([](VoiceConfig& c) { c.detune = 0; })},
      {"width", 2, with([](VoiceConfig& c) { c.width = 1; })},
      {"rate", kNaN, with([](VoiceConfig& c) { c.rate = 13; })},
      {"rate", 30, with([](VoiceConfig& c) { c.rate = 17; })},
      {"direction", 9, with([](VoiceConfig& c) { c.direction = 4; })},
      {"mode", 2.5f, with([](VoiceConfig& c) { c.mode = 3; })},
      {"priority", -1, with([](VoiceConfig& c) { c.priority = 0; })},
      {"fingered", 0.5f, with([](VoiceConfig& c) { c.fingered = true; })},
      {"hold", 0.49f, with([](VoiceConfig& c) { c.hold = false; })},
  };
  for (const auto& c : cases) {
    const ParamEntry params[] = {{c.knob, c.value, 1}};
    EXPECT_EQ(VoiceConfig::of(params), c.expect) << c.knob << " " << c.value;
  }
  // The first entry with a name counts.
  const ParamEntry twice[] = {{"voices", 4, 3}, {"voices", 12, 9}};
  EXPECT_EQ(VoiceConfig::of(twice).voices, 4);
}

// Pairs hold a control number and a knob value. Voices come back clamped, 32 rather than 40, and
// range is turned back from 3 to the knob's 2. Knobs the node lacks are left out, and the order is
// part of the check: it follows neither the parameters nor the control numbers.
TEST(VoiceConfig, ParamsOnReportsWhatTheNodeHas) {
  const ParamEntry params[] = {{"range", 2, 11}, {"mode", 3, 1}, {"hold", 1, 13}, {"voices", 40, 3}};
  const VoiceConfig c = VoiceConfig::of(params);
  EXPECT_EQ(c.range, 3);
  const auto out = VoiceConfig::params_on(c, params);
  const std::vector<std::pair<uint16_t, float>> expect = {{1, 3}, {3, 32}, {13, 1}, {11, 2}};
  EXPECT_EQ(out, expect);
}

// The result is pulses per beat, the reciprocal of the division's length: a 1/16 is 0.25 beats,
// giving 4. The rate is rounded here too, so 7.4 selects entry 7 and 7.5 entry 8, of 0.75 beats.
TEST(VoiceConfig, ArpDivision) {
  VoiceConfig c;
  EXPECT_EQ(c.arp_ppb(), 4.0f);  // "1/16"
  c.rate = 7.4f;
  EXPECT_EQ(c.arp_ppb(), 1.0f);
  c.rate = 7.5f;
  EXPECT_FLOAT_EQ(c.arp_ppb(), 4.0f / 3.0f);
  c.rate = 0;
  EXPECT_FLOAT_EQ(c.arp_ppb(), 1.0f / 6.0f);
}

// Entry i sets bit i when it is at least 0.5, and entries past the twelfth are ignored.
TEST(Scale, MasksAndPitchClasses) {
  const std::vector<float> all(14, 1.0f);
  EXPECT_EQ(scale::mask_of(all), 0xFFF);
  EXPECT_EQ(scale::mask_of({}), 0);
  const float some[] = {1, 0, 0.5f, 0.49f};
  EXPECT_EQ(scale::mask_of(some), 0b0101);
  // Bit 0 stands for A, so C is bit 3. Notes wrap into 0..11 first: -9 + 12 = 3 and 15 - 12 = 3
  // match, while -3 becomes 9 and does not. The C++ remainder of a negative number is not
  // positive, so it cannot serve as a bit index unadjusted.
  const uint16_t c_only = 1 << 3;
  EXPECT_TRUE(scale::allows(c_only, -9));
  EXPECT_TRUE(scale::allows(c_only, 15));
  EXPECT_TRUE(scale::allows(c_only, 3));
  EXPECT_FALSE(scale::allows(c_only, 4));
  EXPECT_FALSE(scale::allows(c_only, -3));
}

}  // namespace
}  // namespace vesk
