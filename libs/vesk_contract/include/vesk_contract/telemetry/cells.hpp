#pragma once
// Single-value telemetry cells: the lock-free meeting points where the audio thread leaves a value
// and the interface thread picks it up. One writer and one reader per cell; each access is one
// whole-word atomic load or store, relaxed, so a reader may see one value from this block and
// another from the previous one.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vesk::telemetry {

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);

// One 32-bit float held as its bit pattern; a new cell holds 0.0.
class ScalarCell {
 public:
  // audio thread: no lock, no allocation
  void set(float v) noexcept { bits_.store(std::bit_cast<uint32_t>(v), std::memory_order_relaxed); }
  float get() const noexcept { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }

 private:
  std::atomic<uint32_t> bits_{0};
};

// A small state number, 0 to 3, whose meaning the probe registry assigns. Writing stores the byte
// unchanged; reading clamps it (7 reads as 3).
class StatusCell {
 public:
  // no lock, no allocation
  void set(uint8_t v) noexcept { v_.store(v, std::memory_order_relaxed); }
  uint8_t get() const noexcept { return std::min<uint8_t>(v_.load(std::memory_order_relaxed), 3); }

 private:
  std::atomic<uint8_t> v_{0};
};

// A flag; non-zero is enabled.
class ProbeGate {
 public:
  explicit ProbeGate(bool enabled = false) noexcept : v_(enabled ? 1 : 0) {}
  // audio thread: no lock, no allocation
  void set_enabled(bool on) noexcept { v_.store(on ? 1 : 0, std::memory_order_relaxed); }
  bool is_enabled() const noexcept { return v_.load(std::memory_order_relaxed) != 0; }

 private:
  std::atomic<uint8_t> v_;
};

// One voice slot of a polyphonic probe, as measured in the last block.
struct VoiceCells {
  ScalarCell peak;  // largest magnitude over both channels of the voice
  ScalarCell last;  // last sample of its first channel
  ProbeGate live;   // whether the voice was measured
};

inline constexpr size_t kProbeVoices = 32;

// The shared cells of one probe subscription, held by reference count by the registry, the audio
// thread's binding and the interface's handle. Made once per subscription, off the audio thread.
struct ProbeShared {
  std::array<VoiceCells, kProbeVoices> voices;
  ScalarCell peak;               // largest magnitude over both channels of the last measured block
  ScalarCell rms;                // root-mean-square level over both channels together
  ScalarCell last;               // last sample of the first channel
  ProbeGate enabled{true};       // the binding writes values only while this is set
  StatusCell status;             // written by the registry
  ProbeGate per_voice{false};    // whether the probe is read per voice

  // A new block: every scalar 0.0, `enabled` true, `per_voice` and every `live` false, status 0.
  static std::shared_ptr<ProbeShared> make();
};

}  // namespace vesk::telemetry
