#pragma once
// The eight macro slots ("Macro 1" … "Macro 8") shared by the interface, the controllers, the
// gesture player and the audio thread, and the per-block ramp the audio thread builds from them.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vesk {

// Eight values in 0..1, one atomic word each (relaxed): any thread reads or writes a slot without
// a lock. Shared by reference counting (`std::make_shared<MacroBank>()`).
class MacroBank {
 public:
  static constexpr size_t kSlots = 8;

  MacroBank();

  // Slot 0..7 (fatal above 7).
  // audio thread: no lock, no allocation
  float get(size_t slot) const noexcept;
  // Stores the value clamped to 0..1 (not-a-number stores 0).
  // any thread: no lock, no allocation
  void set(size_t slot, float value) noexcept;
  // audio thread: no lock, no allocation
  std::array<float, kSlots> values() const noexcept;
  // Stores each value clamped, slot by slot (no two slots are updated together).
  void set_values(const std::array<float, kSlots>& values) noexcept;

 private:
  std::array<std::atomic<uint32_t>, kSlots> bits_;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

namespace macro_bank {

// The macro ramp handed to the previous block: eight start values, then eight end values. (Not the
// document's `vesk::MacroSlots`, which says which knob each slot drives.)
struct MacroSlots {
  std::optional<std::array<float, 16>> previous;

  // The next block's ramp: from the previous ramp's end values (or the current values before the
  // first block) to the current values. The result is kept as the new previous ramp.
  // audio thread: no lock, no allocation
  std::array<float, 16> next(const std::array<float, MacroBank::kSlots>& current) noexcept;
};

// The ramp from a previous ramp (or none) to the current values, without keeping it.
// audio thread: no lock, no allocation
std::array<float, 16> macro_ramp(const std::optional<std::array<float, 16>>& previous,
                                 const std::array<float, MacroBank::kSlots>& current) noexcept;

}  // namespace macro_bank
}  // namespace vesk
