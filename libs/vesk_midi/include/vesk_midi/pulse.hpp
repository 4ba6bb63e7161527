#pragma once
// The binding activity lights: every binding that acts stamps the time into one shared
// `BindingPulse`, and the Bindings panel reads a `PulseFrame` once per paint and asks it, row by
// row, how bright the row's light is (full at the stamp, fading to dark within half a second).
//
// Stamps are microseconds on the pulse clock (`pulse_clock`, never 0; 0 means never), each one
// 64-bit atomic word written with a plain store and no lock by the MIDI callback and the OSC
// thread. MIDI stamps sit in four lanes of 130 sources: knobs (slot = source), launches (130 +),
// randomizers (260 +) and takes (390 +); a knob lane stamps on every message it applies, the others
// only when the entry fires. OSC stamps belong to the OSC table's `OscHits`, one per bound address;
// the pulse holds the current one behind a mutex taken only to swap or copy the reference, so a
// paint never blocks the OSC thread. A frame keeps the `OscHits` it read alive across a rebuild.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::midi {

using PulseStamp = std::atomic<std::uint64_t>;
static_assert(PulseStamp::is_always_lock_free, "activity stamps are written from input threads without a lock");

// Microseconds since a process-wide epoch fixed at the first call, plus 1.
std::uint64_t pulse_clock() noexcept;

// The bound OSC addresses, in order of first appearance among the resolved rows, with one stamp each.
class OscHits {
 public:
  explicit OscHits(std::vector<std::string> addresses = {});
  OscHits(const OscHits&) = delete;
  OscHits& operator=(const OscHits&) = delete;

  const std::vector<std::string>& addresses() const { return addresses_; }
  // Address i was matched at `now` (i in range). No lock, no allocation.
  void stamp(std::size_t i, std::uint64_t now) noexcept { stamps_[i].store(now, std::memory_order_relaxed); }
  std::uint64_t stamp_of(std::size_t i) const noexcept { return stamps_[i].load(std::memory_order_relaxed); }
  // The stamp of an address by exact text; nothing when it is not bound.
  std::optional<std::uint64_t> stamp_of(std::string_view address) const;

 private:
  std::vector<std::string> addresses_;
  std::unique_ptr<PulseStamp[]> stamps_;
};

// Where a panel row's light comes from.
enum class RowInput : std::uint8_t { Midi, Osc };
// What a panel row does, in the panel's order.
enum class RowAction : std::uint8_t { Knob, Macro, Launch, Scene, Randomize, Transport, Take };

// The MIDI lanes.
enum class PulseLane : std::uint8_t { Knob = 0, Launch = 1, Randomize = 2, Take = 3 };
inline constexpr std::size_t kPulseSources = 130;
inline constexpr std::size_t kPulseSlots = 4 * kPulseSources;

class PulseFrame;

class BindingPulse : public std::enable_shared_from_this<BindingPulse> {
 public:
  // All MIDI stamps zero, an empty `OscHits`.
  static std::shared_ptr<BindingPulse> create();

  // A MIDI entry acted now: source 0..129 (others are ignored). No lock, no allocation.
  void stamp_midi(PulseLane lane, std::uint16_t source, std::uint64_t now) noexcept {
    if (source < kPulseSources)
      midi_[std::size_t(lane) * kPulseSources + source].store(now, std::memory_order_relaxed);
  }
  // Replaces the current `OscHits` (after each rebuild of the OSC table).
  void adopt_osc(std::shared_ptr<const OscHits> hits);
  // The stamps as of now, for one paint (the pulse must be held by a shared pointer); `read_at`
  // reads them as of a given pulse time.
  PulseFrame read() const;
  PulseFrame read_at(std::uint64_t now) const;

  BindingPulse();

 private:
  friend class PulseFrame;
  std::array<PulseStamp, kPulseSlots> midi_{};
  mutable std::mutex mutex_;
  std::shared_ptr<const OscHits> osc_;
};

class PulseFrame {
 public:
  PulseFrame(std::shared_ptr<const BindingPulse> pulse, std::shared_ptr<const OscHits> osc, std::uint64_t now)
      : pulse_(std::move(pulse)), osc_(std::move(osc)), now_(now) {}

  // The brightness of one row's light in [0, 1]: (1 − 2 × age)² for a stamp younger than half a
  // second, else 0. MIDI rows find their stamp by lane (from the action) and source, OSC rows by
  // address; a row without a stamp is dark.
  float strength(RowInput input, RowAction action, std::optional<std::uint16_t> source,
                 std::string_view address) const;
  std::uint64_t now() const { return now_; }

 private:
  std::shared_ptr<const BindingPulse> pulse_;
  std::shared_ptr<const OscHits> osc_;
  std::uint64_t now_;
};

// The light of a stamp at `now`.
float pulse_strength(std::uint64_t stamp, std::uint64_t now) noexcept;

}  // namespace vesk::midi
