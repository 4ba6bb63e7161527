// The compiler's slot allocator: allocation, every binding check with its exact message, sealing.

#include <gtest/gtest.h>

#include <vector>

#include "vesk_engine/runtime/arena.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"

namespace vesk {
namespace {

using slot_ref::voice;

// Works with any result type that offers has_value() and error().message(). An unexpected success
// is reported here and comes back as "(accepted)", so the caller's comparison fails with readable
// text instead of error() being read from a result that holds a value. EXPECT is needed because
// gtest's ASSERT macros return without a value.
std::string error_of(const auto& result) {
  EXPECT_FALSE(result.has_value());
  return result.has_value() ? std::string("(accepted)") : result.error().message();
}

TEST(RuntimeArena, SharedSlotsStartAfterSilenceAndVoiceSlotsCountPerSet) {
  Arena a;
  EXPECT_EQ(a.shared++, 2u);
  EXPECT_EQ(a.alloc_voice(1), voice(1, 0));
  EXPECT_EQ(a.alloc_voice(1), voice(1, 1));
  EXPECT_EQ(a.alloc_voice(0), voice(0, 0));
  // Indexed by set number, not by order of first use: set 0 holds one slot and set 1 two, although
  // set 1 was asked for first.
  EXPECT_EQ(a.set_slots, (std::vector<uint32_t>{1, 2}));
  EXPECT_FALSE(a.full);
}

TEST(RuntimeArena, OverflowMarksFullAndRefusesEveryBindingThatBindsSomething) {
  Arena a;
  EXPECT_EQ(a.alloc_voice(4096), 0u);
  EXPECT_TRUE(a.full);
  EXPECT_EQ(a.alloc_voice(0), 0u);  // sticky
  // Slot 2 is itself out of range here, since a fresh arena's shared count is 2. Getting the
  // capacity message shows that fullness is tested before the slot limits. A bind with both counts
  // at zero touches no slot and still passes, while mix with no sources is refused because it has
  // a destination.
  const std::vector<uint32_t> list{2};
  EXPECT_EQ(error_of(a.bind(list, 0, 0, 0, 1)), "more voice sets or per-voice slots than fit");
  EXPECT_TRUE(a.bind(list, 0, 0, 0, 0).has_value());
  EXPECT_EQ(error_of(a.mix(list, 0, 0, 2, std::nullopt)), "more voice sets or per-voice slots than fit");
  EXPECT_EQ(error_of(a.delay(1, 2)), "more voice sets or per-voice slots than fit");

  Arena b;
  b.set_slots = {slot_ref::kSetCapacity};  // one set already holding the most it can
  EXPECT_EQ(b.alloc_voice(0), 0u);
  EXPECT_TRUE(b.full);
}

TEST(RuntimeArena, BindChecksInOrder) {
  Arena a;
  a.shared = 6;
  a.alloc_voice(0);
  a.alloc_voice(1);
  const uint32_t v0 = voice(0, 0), v1 = voice(1, 0);
  std::vector<uint32_t> many(33);
  for (uint32_t i = 0; i < 33; ++i) many[i] = 2;

  struct Case {
    std::vector<uint32_t> list;
    uint32_t in_start, in_count, out_start, out_count;
    const char* message;  // nullptr: accepted
  };
  // A row may break several rules, and the message shows which check wins: 33 copies of slot 2 are
  // duplicates too, yet the mask limit is reported. Ranges are start to start plus count, so start
  // 1 with count 2 ends at 3, past a list of two.
  const Case cases[] = {
      {{2, 3}, 1, 2, 0, 1, "binding range 1..3 reaches past 2"},
      {{2, 3}, 0, 1, 1, 2, "binding range 1..3 reaches past 2"},
      {many, 0, 0, 0, 33, "33 outputs exceeds the 32-bit take mask"},
      {many, 0, 0, 1, 32, "two outputs bound to slot 2"},  // 32 is allowed past the mask check
      {{6, 3}, 0, 1, 1, 1, "slot 6 is outside the arena (limit 6)"},
      {{2, voice(3, 5)}, 0, 1, 1, 1, "voice-relative slot 5 is outside the arena (limit 0)"},
      {{2, voice(1, 1)}, 0, 1, 1, 1, "voice-relative slot 1 is outside the arena (limit 1)"},
      {{v1, 3, v0}, 0, 2, 2, 1, "one step binds per-voice slots of voice sets 1 and 0"},
      {{2, 0}, 0, 1, 1, 1, "a step writes the shared silence slot"},
      {{2, 3, 3}, 0, 1, 1, 2, "two outputs bound to slot 3"},
      {{2, 3, 2}, 0, 2, 2, 1, "slot 2 is bound as both an input and an output"},
      {{2, v0, 3, 4}, 0, 2, 2, 2, nullptr},
      {{2, 3}, 0, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    const auto r = a.bind(c.list, c.in_start, c.in_count, c.out_start, c.out_count);
    if (c.message) EXPECT_EQ(error_of(r), c.message);
    else ASSERT_TRUE(r.has_value()) << r.error().message();
  }
  const auto ok = a.bind(std::vector<uint32_t>{2, v0, 3, 4}, 0, 2, 2, 2);
  // The binding keeps positions in the list, not slot numbers: inputs at 0, two long, and outputs
  // at 2, two long.
  EXPECT_EQ(*ok, (NodeBinding{0, 2, 2, 2}));
}

TEST(RuntimeArena, MixChecksInOrder) {
  Arena a;
  a.shared = 5;
  a.alloc_voice(0);
  a.alloc_voice(1);
  a.alloc_voice(2);
  struct Case {
    std::vector<uint32_t> sources;
    uint32_t destination;
    std::optional<uint32_t> scale;
    const char* message;
  };
  // The scale slot counts as an input, so it may not equal the destination and must agree with its
  // voice set. Reading a per-voice source into a shared destination is accepted, and so is an
  // empty source list.
  const Case cases[] = {
      {{2}, 9, std::nullopt, "slot 9 is outside the arena (limit 5)"},
      {{2}, 0, std::nullopt, "a step writes the shared silence slot"},
      {{2, 7}, 3, std::nullopt, "slot 7 is outside the arena (limit 5)"},
      {{2, 3}, 3, std::nullopt, "slot 3 is bound as both an input and an output"},
      {{2}, 3, 8, "slot 8 is outside the arena (limit 5)"},
      {{2}, 3, 3, "slot 3 is bound as both an input and an output"},
      {{voice(1, 0), 2}, voice(2, 0), std::nullopt, "one step binds per-voice slots of voice sets 1 and 2"},
      {{2}, voice(1, 0), voice(0, 0), "one step binds per-voice slots of voice sets 1 and 0"},
      {{voice(1, 0), 2}, 3, 4, nullptr},
      {{}, 3, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    const auto r = a.mix(c.sources, 0, static_cast<uint32_t>(c.sources.size()), c.destination, c.scale);
    if (c.message) EXPECT_EQ(error_of(r), c.message);
    else ASSERT_TRUE(r.has_value()) << r.error().message();
  }
  EXPECT_EQ(error_of(a.mix(std::vector<uint32_t>{2}, 1, 1, 3, std::nullopt)), "binding range 1..2 reaches past 1");
  // Only the entry at position 1, slot 2, is a source. Slot 3 also stands in the list, but outside
  // the range, so it doesn't clash with destination 3.
  EXPECT_EQ(*a.mix(std::vector<uint32_t>{4, 2, 3}, 1, 1, 3, std::nullopt), (MixBinding{1, 1, 3}));
}

TEST(RuntimeArena, RegisterPairs) {
  Arena a;
  a.shared = 4;
  a.alloc_voice(0);
  a.alloc_voice(1);
  EXPECT_EQ(error_of(a.delay(4, 2)), "slot 4 is outside the arena (limit 4)");
  EXPECT_EQ(error_of(a.delay(2, 5)), "slot 5 is outside the arena (limit 4)");
  // The first argument is the slot read and the second the slot written, so silence is refused as
  // the second.
  EXPECT_EQ(error_of(a.delay(2, 0)), "a step writes the shared silence slot");
  EXPECT_EQ(error_of(a.delay(3, 3)), "slot 3 is bound as both an input and an output");
  EXPECT_EQ(error_of(a.delay(voice(0, 0), voice(1, 0))), "one step binds per-voice slots of voice sets 0 and 1");
  EXPECT_EQ(*a.delay(2, voice(1, 0)), (RegisterPair{2, voice(1, 0)}));
}

TEST(RuntimeArena, TableResolvesVoiceReferencesWithTheBase) {
  Arena a;
  a.shared = 4;
  a.alloc_voice(0);
  a.alloc_voice(0);
  // Shared slots pass unchanged, silence included, and voice slot 1 becomes 20 + 1 = 21.
  EXPECT_EQ(*a.table(std::vector<uint32_t>{0, 3, voice(0, 1)}, 20), (std::vector<uint32_t>{0, 3, 21}));
  EXPECT_EQ(error_of(a.table(std::vector<uint32_t>{2, voice(0, 2)}, 20)),
            "voice-relative slot 2 is outside the arena (limit 2)");
}

TEST(RuntimeArena, SealLaysVoicesOutAfterTheSharedSlots) {
  Arena a;
  a.shared = 10;
  for (int i = 0; i < 4; ++i) a.alloc_voice(0);
  const SealedLayout l = a.seal(std::vector<uint32_t>{3}, 512);
  // Three voices of four slots follow the ten shared ones: bases 10, 14 and 18, and 18 + 4 = 22
  // slots in total.
  EXPECT_EQ(l.voice_bases, (std::vector<uint32_t>{10, 14, 18}));
  EXPECT_EQ(l.slots, 22u);
  EXPECT_EQ(l.slot_frames, 512u);

  // Without voices the pool still holds the largest per-voice block.
  Arena b;
  for (int i = 0; i < 7; ++i) b.alloc_voice(1);
  EXPECT_EQ(b.seal({}, 64).slots, 7u);
  // Set 0 owns no slots, so its two voices share base 2, right after the shared slots. The pool of
  // 9 still leaves room for set 1's block of seven from that base: 2 + 7.
  EXPECT_EQ(b.seal(std::vector<uint32_t>{2, 0}, 64).voice_bases, (std::vector<uint32_t>{2, 2}));
  EXPECT_EQ(b.seal(std::vector<uint32_t>{2, 0}, 64).slots, 9u);
}

}  // namespace
}  // namespace vesk
