#pragma once
// The audio tap: records one output port of the running patch, frame-exact between a start and a
// stop frame of the transport's frame counter, across any number of recompiles.
//
// Two halves share three handles (the stop frame, the progress counters, the queue of rings):
// - `AudioTap`, interface side: arms, hands the compiler a `TapRequest`, drains the rings (`pump`)
//   and finishes into a `LiveTake`. Its mutex is taken on the interface side only.
// - `TapBinding`, one per plan compiled while armed: writes the port's frames of every block into
//   its own ring (`finish_block`, audio thread, lock-free, allocation-free).
// Every binding pushes its ring into the queue when it is made, so the interface side drains the
// rings in plan order: the frames of the plan that ran first come first, with no gap at a swap.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "vesk_contract/id.hpp"

namespace vesk {

struct Plan;
struct PoolView;

inline constexpr uint64_t kNoFrame = UINT64_MAX;

// One plan's ring of stereo frames, single producer (the plan's binding) and single consumer
// (the tap). The producer marks it abandoned when its plan is freed.
class TapRing {
 public:
  static constexpr size_t kFrames = 131072;
  explicit TapRing(size_t frames = kFrames) : data_(2 * frames), capacity_(frames) {}
  size_t capacity() const noexcept { return capacity_; }
  // Producer. audio thread: no lock, no allocation
  size_t free_frames() const noexcept;
  void push(const float* left, const float* right, size_t count) noexcept;  // count ≤ free_frames()
  // Consumer: appends every available frame. Interface thread.
  void drain(std::vector<float>& left, std::vector<float>& right);
  void abandon() noexcept { abandoned_.store(true, std::memory_order_release); }
  bool abandoned() const noexcept { return abandoned_.load(std::memory_order_acquire); }

 private:
  std::vector<float> data_;  // interleaved left, right
  size_t capacity_;
  std::atomic<uint64_t> written_{0}, read_{0};
  std::atomic<bool> abandoned_{false};
};

struct TapStop {
  std::atomic<uint64_t> stop{kNoFrame};  // recording ends at this frame; all ones: no stop
};
struct TapProgress {
  std::atomic<uint64_t> first{kNoFrame};  // the first recorded frame, lowered atomically
  std::atomic<uint64_t> dropped{0};       // frames lost to full rings
  std::atomic<bool> done{false};          // the stop frame was reached
  std::atomic<bool> missing{false};       // a compile found the port gone
};
// The rings of one recording, in the order their plans were compiled.
class TapQueue {
 public:
  void push(std::shared_ptr<TapRing> ring);
  std::shared_ptr<TapRing> pop();

 private:
  std::mutex mutex_;
  std::deque<std::shared_ptr<TapRing>> rings_;
};

// What a compile needs to bind the tap into a new plan.
struct TapRequest {
  std::shared_ptr<TapStop> stop;
  std::shared_ptr<TapProgress> progress;
  std::shared_ptr<TapQueue> queue;
  PortId port;
  uint64_t start = 0;
};

// The tap's end in one plan (`Plan::tap`).
class TapBinding {
 public:
  // A binding of `slot` (a voice-relative reference of set `voice_set` when the port is per-voice),
  // with scratch for blocks of `max_block`; pushes its ring into the request's queue. Compiling
  // thread.
  static TapBinding bind(const TapRequest& request, uint32_t slot, std::optional<uint64_t> voice_set,
                         size_t max_block, size_t ring_frames = TapRing::kFrames);
  TapBinding(TapBinding&&) noexcept = default;
  TapBinding& operator=(TapBinding&&) noexcept;
  ~TapBinding();

  // Records one block of the plan's port: the shared slot as it stands, or the sounding voices of
  // the set summed with their pan and volume. `pos` is the transport frame of the block's first
  // frame. audio thread: no lock, no allocation
  void record(Plan& plan, const PoolView& view, uint64_t pos) noexcept;
  // Records `left`/`right` (one block) starting at transport frame `pos`.
  // audio thread: no lock, no allocation
  void finish_block(std::span<const float> left, std::span<const float> right, uint64_t pos) noexcept;

  PortId port() const noexcept { return port_; }
  uint32_t slot() const noexcept { return slot_; }
  std::optional<uint64_t> voice_set() const noexcept { return voice_set_; }

 private:
  TapBinding() = default;
  std::optional<uint64_t> voice_set_;
  std::vector<float> scratch_left_, scratch_right_;
  std::shared_ptr<TapRing> ring_;
  std::shared_ptr<TapStop> stop_;
  std::shared_ptr<TapProgress> progress_;
  uint64_t start_ = 0;
  uint32_t slot_ = 0;
  PortId port_;
};

// A finished recording.
struct LiveTake {
  std::optional<uint64_t> first;
  std::vector<float> left, right;
  uint64_t start = 0;
  uint64_t dropped = 0;
  bool missing = false;
  // Frames between the requested start and the first recorded frame.
  uint64_t lead_frames() const noexcept { return first && *first >= start ? *first - start : 0; }
};

// The interface half. Every call takes the tap's mutex briefly (`finish` drains outside it).
class AudioTap {
 public:
  // Arms a new recording of `port` from `start` (to `stop`, when given); false, changing nothing,
  // when one is already armed.
  bool arm(PortId port, uint64_t start, std::optional<uint64_t> stop = std::nullopt);
  std::optional<TapRequest> request() const;
  std::optional<PortId> armed() const;
  void set_stop(uint64_t frame);
  // Drains the rings, the earlier plan's first.
  void pump();
  // The recording so far; the tap is disarmed. Nothing when not armed.
  std::optional<LiveTake> finish();
  void cancel();
  void set_hosted(bool hosted);
  bool hosted() const;

 private:
  struct State {
    std::vector<float> left, right;
    std::shared_ptr<TapStop> stop;
    std::shared_ptr<TapProgress> progress;
    std::shared_ptr<TapQueue> queue;
    PortId port;
    uint64_t start = 0;
    std::shared_ptr<TapRing> consumer;
  };
  static void pump(State& state);

  mutable std::mutex mutex_;
  std::optional<State> state_;
  bool hosted_ = false;
};

}  // namespace vesk
