/*
 * Stores macro values as atomic bit patterns, clamped to 0..1 on write, and turns successive
 * readings into ramps with a start and an end per slot. Accesses are relaxed, so nothing orders
 * one slot against another. MacroSlots keeps its last ramp, whose ends become the next starts.
 */
#include "vesk_node/macro_bank.hpp"

#include <bit>
#include <cmath>

#include "dorvek_serial/fatal.hpp"

namespace vesk {

namespace {

uint32_t clamped_bits(float v) {
  // Not-a-number is tested first because it would fail both comparisons and be kept.
  const float c = std::isnan(v) ? 0.0f : (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v));
  return std::bit_cast<uint32_t>(c);
}

void check_slot(size_t slot) noexcept {
  DORVEK_ASSERT(slot < MacroBank::kSlots, "macro slot out of range: the bank has slots 0 to 7");
}

}  // namespace

MacroBank::MacroBank() {
  for (auto& b : bits_) b.store(std::bit_cast<uint32_t>(0.0f), std::memory_order_relaxed);
}

float MacroBank::get(size_t slot) const noexcept {
  check_slot(slot);
  return std::bit_cast<float>(bits_[slot].load(std::memory_order_relaxed));
}

void MacroBank::set(size_t slot, float value) noexcept {
  check_slot(slot);
  bits_[slot].store(clamped_bits(value), std::memory_order_relaxed);
}

// Slots are loaded one at a time, so a concurrent set_values can be seen half applied.
std::array<float, MacroBank::kSlots> MacroBank::values() const noexcept {
  std::array<float, kSlots> out{};
  for (size_t i = 0; i < kSlots; ++i) out[i] = get(i);
  return out;
}

void MacroBank::set_values(const std::array<float, kSlots>& values) noexcept {
  for (size_t i = 0; i < kSlots; ++i) set(i, values[i]);
}

namespace macro_bank {

std::array<float, 16> macro_ramp(const std::optional<std::array<float, 16>>& previous,
                                 const std::array<float, MacroBank::kSlots>& current) noexcept {
  std::array<float, 16> out{};
  for (size_t i = 0; i < MacroBank::kSlots; ++i) {
    // The first ramp is flat; later, a previous end of 0.2 and a current 0.6 give 0.2 to 0.6.
    out[i] = previous ? (*previous)[i + MacroBank::kSlots] : current[i];
    out[i + MacroBank::kSlots] = current[i];
  }
  return out;
}

std::array<float, 16> MacroSlots::next(const std::array<float, MacroBank::kSlots>& current) noexcept {
  const auto ramp = macro_ramp(previous, current);
  previous = ramp;
  return ramp;
}

}  // namespace macro_bank

}  // namespace vesk
