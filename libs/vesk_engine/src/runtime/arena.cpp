/*
 * Hands out per-voice slots, checks the slot references that steps bind, and lays out the sealed
 * pool. alloc_voice grows the count kept for a voice set; the binding methods compare references
 * with those counts and with the shared slot count, and return a small record or the first error
 * met. A failed allocation sets a flag that later bindings naming slots report. seal turns the
 * counts into one base per voice.
 */
#include "vesk_engine/runtime/arena.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vesk_engine/runtime/slot_ref.hpp"

namespace vesk {

// The meaning of a, b and c depends on the kind. A range starting at 4 with 3 entries over a list
// of 5 reads "binding range 4..7 reaches past 5"; for a voice-relative slot, a is the index within
// its set, not the whole reference.
std::string ArenaError::message() const {
  switch (kind) {
    case Kind::OutsideArena:
      return fmt::format("{} {} is outside the arena (limit {})", voice ? "voice-relative slot" : "slot", a, b);
    case Kind::MixedVoiceSets: return fmt::format("one step binds per-voice slots of voice sets {} and {}", a, b);
    case Kind::Full: return "more voice sets or per-voice slots than fit";
    case Kind::RangePastEnd: return fmt::format("binding range {}..{} reaches past {}", a, a + b, c);
    case Kind::DoubleOutput: return fmt::format("two outputs bound to slot {}", a);
    case Kind::InputIsOutput: return fmt::format("slot {} is bound as both an input and an output", a);
    case Kind::WritesSilence: return "a step writes the shared silence slot";
    case Kind::TooManyOutputs: return fmt::format("{} outputs exceeds the 32-bit take mask", a);
    case Kind::SealMismatch: return fmt::format("plan sealed for {} slots, pool has {}", a, b);
  }
  return {};
}

namespace {

using dorvek::unexpected;

bool past_end(std::span<const uint32_t> list, uint32_t start, uint32_t count) {
  // Widening first keeps the sum from wrapping: a start of 4294967295 with a count of 2 would come
  // to 1 in 32 bits and pass.
  return uint64_t{start} + count > list.size();
}

// The first voice-relative reference fixes the set; a later one of another set is refused.
struct SetCheck {
  std::optional<uint32_t> first;
  std::optional<ArenaError> error;

  void see(uint32_t ref) {
    // Shared references carry no set, so a step may combine them with the slots of one set.
    if (error || !slot_ref::is_voice(ref)) return;
    const uint32_t set = slot_ref::voice_set(ref);
    if (!first) first = set;
    else if (*first != set) error = ArenaError::mixed(*first, set);
  }
};

}  // namespace

uint32_t Arena::alloc_voice(uint32_t set) {
  // The flag stays set, and the 0 returned does not by itself tell a failure: callers learn of it
  // from the flag.
  if (full) return 0;
  if (set > slot_ref::kMaxSet) {
    full = true;
    return 0;
  }
  // Sets skipped on the way get a count of 0: a first call for set 2 leaves counts 0, 0, 0, then
  // hands out index 0 of set 2.
  if (set_slots.size() <= set) set_slots.resize(size_t{set} + 1, 0);
  uint32_t& count = set_slots[set];
  if (count >= slot_ref::kSetCapacity) {
    full = true;
    return 0;
  }
  return slot_ref::voice(set, count++);
}

std::optional<ArenaError> Arena::outside(uint32_t ref, std::span<const uint32_t> set_slots, uint32_t shared) {
  if (!slot_ref::is_voice(ref)) {
    if (ref < shared) return std::nullopt;
    return ArenaError::outside(false, ref, shared);
  }
  const uint32_t set = slot_ref::voice_set(ref);
  const uint32_t index = slot_ref::index(ref);
  // A set past the counts has limit 0, so every index in it is refused.
  const uint32_t limit = set < set_slots.size() ? set_slots[set] : 0;
  if (index < limit) return std::nullopt;
  return ArenaError::outside(true, index, limit);
}

dorvek::Result<MixBinding, ArenaError> Arena::mix(std::span<const uint32_t> list, uint32_t start, uint32_t count,
                                                  uint32_t destination, std::optional<uint32_t> scale) const {
  if (past_end(list, start, count)) return unexpected(ArenaError::range(start, count, list.size()));
  if (full) return unexpected(ArenaError::full());
  if (auto e = outside(destination)) return unexpected(*e);
  if (destination == slot_ref::kSilence) return unexpected(ArenaError::writes_silence());
  const auto sources = list.subspan(start, count);
  for (uint32_t s : sources) {
    if (auto e = outside(s)) return unexpected(*e);
    // The executor's sum sees a partial result when its destination is also a source, so such a
    // binding is refused.
    if (s == destination) return unexpected(ArenaError::input_is_output(destination));
  }
  if (scale) {
    if (auto e = outside(*scale)) return unexpected(*e);
    if (*scale == destination) return unexpected(ArenaError::input_is_output(destination));
  }
  SetCheck sets;
  for (uint32_t s : sources) sets.see(s);
  sets.see(destination);
  if (scale) sets.see(*scale);
  if (sets.error) return unexpected(*sets.error);
  // The scale is checked above but not recorded, so the caller has to keep it.
  return MixBinding{start, count, destination};
}

dorvek::Result<NodeBinding, ArenaError> Arena::bind(std::span<const uint32_t> list, uint32_t inputs_start,
                                                    uint32_t inputs_count, uint32_t outputs_start,
                                                    uint32_t outputs_count) const {
  if (past_end(list, inputs_start, inputs_count))
    return unexpected(ArenaError::range(inputs_start, inputs_count, list.size()));
  if (past_end(list, outputs_start, outputs_count))
    return unexpected(ArenaError::range(outputs_start, outputs_count, list.size()));
  if (outputs_count > kMaxOutputs) return unexpected(ArenaError::too_many_outputs(outputs_count));
  const auto inputs = list.subspan(inputs_start, inputs_count);
  const auto outputs = list.subspan(outputs_start, outputs_count);
  // A step with neither inputs nor outputs names no slot, so it still binds in a full arena.
  if (full) {
    if (!inputs.empty() || !outputs.empty()) return unexpected(ArenaError::full());
  } else {
    for (uint32_t r : inputs)
      if (auto e = outside(r)) return unexpected(*e);
    for (uint32_t r : outputs)
      if (auto e = outside(r)) return unexpected(*e);
  }
  SetCheck sets;
  for (uint32_t r : inputs) sets.see(r);
  for (uint32_t r : outputs) sets.see(r);
  if (sets.error) return unexpected(*sets.error);
  for (size_t i = 0; i < outputs.size(); ++i) {
    const uint32_t r = outputs[i];
    if (r == slot_ref::kSilence) return unexpected(ArenaError::writes_silence());
    // The search covers the earlier outputs, so the second of a pair is the one refused; repeated
    // inputs are allowed.
    if (std::find(outputs.begin(), outputs.begin() + static_cast<std::ptrdiff_t>(i), r) !=
        outputs.begin() + static_cast<std::ptrdiff_t>(i))
      return unexpected(ArenaError::double_output(r));
    if (std::find(inputs.begin(), inputs.end(), r) != inputs.end())
      return unexpected(ArenaError::input_is_output(r));
  }
  return NodeBinding{inputs_start, inputs_count, outputs_start, outputs_count};
}

dorvek::Result<RegisterPair, ArenaError> Arena::delay(uint32_t read, uint32_t written) const {
  if (full) return unexpected(ArenaError::full());
  if (auto e = outside(read)) return unexpected(*e);
  if (auto e = outside(written)) return unexpected(*e);
  if (written == slot_ref::kSilence) return unexpected(ArenaError::writes_silence());
  if (read == written) return unexpected(ArenaError::input_is_output(read));
  // Two per-voice slots must belong to one set, while a shared slot may pair with a slot of any
  // set.
  if (slot_ref::is_voice(read) && slot_ref::is_voice(written) &&
      slot_ref::voice_set(read) != slot_ref::voice_set(written))
    return unexpected(ArenaError::mixed(slot_ref::voice_set(read), slot_ref::voice_set(written)));
  return RegisterPair{read, written};
}

dorvek::Result<std::vector<uint32_t>, ArenaError> Arena::table(std::span<const uint32_t> refs,
                                                               uint32_t voice_base) const {
  if (full && !refs.empty()) return unexpected(ArenaError::full());
  std::vector<uint32_t> out;
  out.reserve(refs.size());
  for (uint32_t r : refs) {
    if (auto e = outside(r)) return unexpected(*e);
    out.push_back(slot_ref::resolve(r, voice_base));
  }
  return out;
}

SealedLayout Arena::seal(std::span<const uint32_t> voices, uint64_t slot_frames) const {
  SealedLayout layout;
  layout.slot_frames = slot_frames;
  const uint32_t largest = set_slots.empty() ? 0 : *std::max_element(set_slots.begin(), set_slots.end());
  size_t total = 0;
  for (uint32_t v : voices) total += v;
  layout.voice_bases.reserve(total);
  uint32_t next = shared;
  for (size_t set = 0; set < voices.size(); ++set) {
    const uint32_t per_voice = set < set_slots.size() ? set_slots[set] : 0;
    for (uint32_t v = 0; v < voices[set]; ++v) {
      layout.voice_bases.push_back(next);
      next += per_voice;
    }
  }
  // The pool is stretched so that the largest set's slots fit on the last voice's base too. With
  // 10 shared slots, sets of 3 and 2 slots and 2 and 1 voices, the bases are 10, 13 and 16 and
  // next ends at 18, but 16 + 3 gives 19 slots.
  const uint32_t last = layout.voice_bases.empty() ? 0 : layout.voice_bases.back();
  layout.slots = std::max(next, last + largest);
  return layout;
}

}  // namespace vesk
