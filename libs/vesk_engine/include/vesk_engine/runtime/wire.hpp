#pragma once
// The cable trace: the probe registry watches at most one port at a time (the cable the editor
// shows a live trace on) and the plan's `WireTap` sends min/max buckets of that port's left channel
// back. Watch changes travel to the audio thread as commands; each change raises a generation, so
// buckets of an earlier watch still in the ring are dropped on collection.

#include <cstdint>
#include <memory>
#include <optional>

#include "vesk_contract/id.hpp"
#include "vesk_engine/runtime/picture.hpp"
#include "vesk_engine/runtime/ring.hpp"

namespace vesk {

struct Plan;
struct PoolView;

// The port a cable trace follows and its decimation (samples per bucket).
struct WireWatch {
  PortId port;
  uint32_t decimation = 1;
  bool operator==(const WireWatch&) const = default;
};

// Where the watched signal lives in a plan.
struct WireTarget {
  static constexpr uint64_t kShared = 0, kVoice = 1, kNone = 2;
  uint64_t kind = kNone;
  uint64_t voice_set = 0;  // for kVoice
};

// Registry to audio thread: follow this target from now on.
struct WireCmd {
  WireTarget target;
  uint32_t slot = 0;  // a slot reference
  uint32_t decimation = 1;
  uint32_t generation = 0;
};

// Audio thread to registry: one window of the watched signal.
struct WireBucket {
  MinMax range;
  uint32_t generation = 0;
};

inline constexpr size_t kWireCommands = 8;
// The bucket ring the application asks for.
inline constexpr size_t kWireBuckets = 808;

// The plan's end of the cable trace.
class WireTap {
 public:
  WireTap(const WireCmd& start, std::shared_ptr<SpscRing<WireBucket>> buckets,
          std::shared_ptr<SpscRing<WireCmd>> commands);

  // After the probe bindings of a block: applies every waiting command, then follows the target
  // (a shared slot, or the first sounding voice of its set, or the set's first voice at rest).
  // audio thread: no lock, no allocation
  // A target whose slot the plan had marked unread is followed from the next block on (its
  // module may have left this block's frames unwritten).
  void run(Plan& plan, const PoolView& view) noexcept;
  // The slot reference followed, with its voice set (none: a shared slot); no slot without a target.
  std::pair<std::optional<uint32_t>, std::optional<uint64_t>> watched() const noexcept;
  // The left channel of the slot resolved with `base`, bucket by bucket.
  void fold(const PoolView& view, uint32_t base) noexcept;
  // The same, fed the block's length of copies of that channel's last sample.
  void hold(const PoolView& view, uint32_t base) noexcept;

 private:
  void apply(const WireCmd& command) noexcept;
  void take(float x) noexcept;

  WireTarget target_;
  uint32_t slot_ = 0;
  uint32_t requested_ = 1;
  std::shared_ptr<SpscRing<WireBucket>> buckets_;
  std::shared_ptr<SpscRing<WireCmd>> commands_;
  MinMaxWindow window_;
  uint32_t generation_ = 0;
};

// The registry's side of the cable trace; absent in the registry means the trace is off.
struct Wire {
  std::optional<WireWatch> watch;
  size_t capacity = kWireBuckets;  // asked for the bucket ring
  std::shared_ptr<SpscRing<WireBucket>> buckets;  // consumed here
  std::shared_ptr<SpscRing<WireCmd>> commands;    // produced here
  uint32_t generation = 0;
  bool pending = false;  // the current watch's command still has to be sent
};

}  // namespace vesk
