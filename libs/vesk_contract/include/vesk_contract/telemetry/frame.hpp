#pragma once
// Whole display frames handed from the audio thread to the interface through three preallocated
// slots: the writer fills its own slot in place and publishes it with one exchange; the reader
// takes the newest published slot with another. Neither waits, nothing is copied between slots,
// and the reader never sees a slot the writer is filling. Frames published between two reads are
// overwritten: the reader always gets the newest complete one.
//
// `latest` bits 0-1: the most recently published slot; bit 2: that slot holds a frame the reader
// has not taken. At every moment the writer's slot, `latest`'s and the reader's are 0, 1, 2 in
// some order. The two exchanges carry acquire-release ordering, so a taken slot's contents are
// visible to the reader.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "dorvek_serial/fatal.hpp"

namespace vesk::telemetry {

template <class Frame>
struct FrameSlots {
  std::array<Frame, 3> slots;
  std::atomic<uint8_t> latest{1};  // slot 1, nothing fresh
  static_assert(std::atomic<uint8_t>::is_always_lock_free);
};

inline constexpr uint8_t kFreshBit = 4;

template <class Frame>
class FrameWriter {
 public:
  explicit FrameWriter(std::shared_ptr<FrameSlots<Frame>> slots) : slots_(std::move(slots)) {}

  // Hands `fill` the writer's own slot to write in place, then publishes it (also when `fill` left
  // it unchanged).
  // audio thread: no lock, no allocation (as long as `fill` allocates nothing)
  template <class Fill>
  void write_with(Fill&& fill) noexcept {
    fill(slots_->slots[own_]);
    const uint8_t old = slots_->latest.exchange(static_cast<uint8_t>(own_ | kFreshBit), std::memory_order_acq_rel);
    own_ = old & 3;
    DORVEK_ASSERT(own_ <= 2, "frame exchange slot index is 0 to 2");
  }

 private:
  std::shared_ptr<FrameSlots<Frame>> slots_;
  uint8_t own_ = 2;
};

template <class Frame>
class FrameReader {
 public:
  explicit FrameReader(std::shared_ptr<FrameSlots<Frame>> slots) : slots_(std::move(slots)) {}

  // The newest published frame (the initial frame before any write); the same frame again when
  // nothing new was published. Valid until the next call.
  // interface thread: no lock, no allocation
  const Frame& read() noexcept {
    if (slots_->latest.load(std::memory_order_relaxed) & kFreshBit) {
      const uint8_t old = slots_->latest.exchange(own_, std::memory_order_acq_rel);
      own_ = old & 3;
      DORVEK_ASSERT(own_ <= 2, "frame exchange slot index is 0 to 2");
    }
    return slots_->slots[own_];
  }

 private:
  std::shared_ptr<FrameSlots<Frame>> slots_;
  uint8_t own_ = 0;
};

// A writer and a reader over three slots all holding `initial` (made off the audio thread, once per
// display subscription).
template <class Frame>
std::pair<FrameWriter<Frame>, FrameReader<Frame>> frame_exchange(const Frame& initial) {
  auto slots = std::make_shared<FrameSlots<Frame>>();
  slots->slots.fill(initial);
  return {FrameWriter<Frame>(slots), FrameReader<Frame>(slots)};
}

// ---- Frame kinds ----------------------------------------------------------------------------

// The kind tag of a display frame (`DisplayFrame`).
enum class DisplayKind : uint32_t { Spectrum = 0, Scope = 1, Xy = 2, Levels = 3 };

struct XyPoint {
  float x = 0;
  float y = 0;
  bool operator==(const XyPoint&) const = default;
};

inline constexpr size_t kXyPoints = 512;

// An XY scope frame: up to 512 points and the count in use.
struct XyFrame {
  static constexpr DisplayKind kKind = DisplayKind::Xy;
  std::array<XyPoint, kXyPoints> points_buf{};
  uint16_t count = 0;

  // The first min(count, 512) points.
  // no lock, no allocation
  std::span<const XyPoint> points() const noexcept {
    return {points_buf.data(), std::min<size_t>(count, kXyPoints)};
  }
};

inline constexpr size_t kSpectrumBins = 128;

// One spectrum bin: the peak and the root-mean-square magnitude over its range.
struct SpectrumBin {
  float peak = 0;
  float rms = 0;
  bool operator==(const SpectrumBin&) const = default;
};

// A spectrum frame: 128 bins, the first in use and one past the last; bins outside hold zeros.
struct SpectrumFrame {
  static constexpr DisplayKind kKind = DisplayKind::Spectrum;
  std::array<SpectrumBin, kSpectrumBins> bins{};
  uint16_t first = 0;
  uint16_t end = 0;
};

// One scope column: the smallest and largest sample that fell on it.
struct ScopeColumn {
  float min = 0;
  float max = 0;
  bool operator==(const ScopeColumn&) const = default;
};

inline constexpr size_t kScopeColumns = 256;

// A scope frame: one sweep folded into 256 columns, the sweep's length in samples and whether a
// rising zero crossing started it.
struct ScopeFrame {
  static constexpr DisplayKind kKind = DisplayKind::Scope;
  std::array<ScopeColumn, kScopeColumns> columns{};
  uint32_t count = 0;
  uint8_t triggered = 0;
};

// The peak and root-mean-square level of one channel over a block.
struct ChannelLevels {
  float peak = 0;
  float rms = 0;
  bool operator==(const ChannelLevels&) const = default;
};

// A level meter frame; `valid` is 0 until the first write.
struct LevelsFrame {
  static constexpr DisplayKind kKind = DisplayKind::Levels;
  ChannelLevels left;
  ChannelLevels right;
  uint8_t valid = 0;
};

static_assert(std::is_trivially_copyable_v<XyFrame>);
static_assert(std::is_trivially_copyable_v<SpectrumFrame>);
static_assert(std::is_trivially_copyable_v<ScopeFrame>);
static_assert(std::is_trivially_copyable_v<LevelsFrame>);

// One frame of any display, the kind tag first, so that every slot of a frame exchange can hold
// any kind without allocating.
struct DisplayFrame {
  DisplayKind kind = DisplayKind::Spectrum;
  union Content {
    SpectrumFrame spectrum;
    ScopeFrame scope;
    XyFrame xy;
    LevelsFrame levels;
    Content() : spectrum() {}
  } content;

  // A frame of `kind` with zeroed content.
  static DisplayFrame of(DisplayKind kind) noexcept {
    DisplayFrame f;
    f.kind = kind;
    switch (kind) {
      case DisplayKind::Spectrum: f.content.spectrum = SpectrumFrame{}; break;
      case DisplayKind::Scope: f.content.scope = ScopeFrame{}; break;
      case DisplayKind::Xy: f.content.xy = XyFrame{}; break;
      case DisplayKind::Levels: f.content.levels = LevelsFrame{}; break;
    }
    return f;
  }

  // The content as `F` when the frame is of F's kind, else null.
  // no lock, no allocation
  template <class F>
  F* as() noexcept {
    return kind == F::kKind ? reinterpret_cast<F*>(&content) : nullptr;
  }
  template <class F>
  const F* as() const noexcept {
    return kind == F::kKind ? reinterpret_cast<const F*>(&content) : nullptr;
  }
};

static_assert(sizeof(DisplayFrame::Content) == 4100);
static_assert(offsetof(DisplayFrame, content) == 4);
static_assert(std::is_trivially_copyable_v<DisplayFrame>);

// ---- Display sizes --------------------------------------------------------------------------

// A display's size setting to its scope window: rounded half away from zero, clamped to 0..4,
// then 5, 10, 20, 50 or 100 ms (NaN and negatives give 5).
uint32_t scope_millis_at(float setting) noexcept;
// The same setting to a spectrum size: clamped to 0..3, then 512, 1024, 2048 or 4096 samples.
uint32_t size_at(float setting) noexcept;

}  // namespace vesk::telemetry
