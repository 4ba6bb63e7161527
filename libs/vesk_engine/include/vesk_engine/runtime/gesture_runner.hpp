#pragma once
// The gesture runner plays up to sixteen compiled gestures on the audio thread. For every sub-block
// it first tells the block source how far the sub-block may run before the next gesture event
// (`next_split`: a gesture's first frame, a note edge, a lane's first or last frame, a breakpoint,
// a control step), then writes every lane's value for the sub-block and starts and stops the notes
// (`apply`). Ended gestures stay, doing nothing, until `take_finished` hands them out to be freed
// off the audio thread.
//
// `gesture_step` is the audio callback's share: once per callback, before rendering, it returns
// ended gestures through the finished-gesture ring and takes the commands of the gesture-command
// ring (start, cancel, clear).
//
// audio thread: no lock, no allocation, no free; gestures arrive and leave through the two rings,
// allocated and freed elsewhere.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vesk_engine/runtime/gesture.hpp"
#include "vesk_engine/runtime/ring.hpp"

namespace vesk {

class GestureRunner {
 public:
  static constexpr size_t kCapacity = 16;

  // An empty runner whose control step is `control_frames(sample_rate)`. Control thread.
  explicit GestureRunner(double sample_rate);

  // Takes the gesture (nothing comes back), or hands it back when sixteen are held; a gesture
  // handed back never plays and is marked finished, so whoever counts it live lets it go.
  std::unique_ptr<CompiledGesture> queue(std::unique_ptr<CompiledGesture> gesture) noexcept;
  // Ends the first held gesture with the id (it stays held until `take_finished`).
  void cancel(uint64_t id, Plan& plan) noexcept;
  // Ends every held gesture.
  void release_all(Plan& plan) noexcept;
  // Plays frames [start, start + max(len, 1)) of the audio clock for every held gesture, in order.
  void apply(uint64_t start, uint64_t len, Plan& plan) noexcept;
  // The length, 1..=len, of the next sub-block starting at frame `start` (len when below 2 or no
  // gesture is held).
  uint64_t next_split(uint64_t start, uint64_t len) const noexcept;
  // The first ended gesture, taken out (the others keep their order), or nothing.
  std::unique_ptr<CompiledGesture> take_finished() noexcept;

  size_t size() const noexcept { return gestures_.size(); }
  bool full() const noexcept { return gestures_.size() >= kCapacity; }
  uint64_t control() const noexcept { return control_; }
  std::span<const std::unique_ptr<CompiledGesture>> gestures() const noexcept { return gestures_; }

 private:
  std::vector<std::unique_ptr<CompiledGesture>> gestures_;  // room for 16 reserved up front
  uint64_t control_;
};

// The two rings between the gesture deck and the audio thread.
struct GestureRings {
  static constexpr size_t kCommands = 64, kFinished = 64;
  SpscRing<GestureMsg> commands{kCommands};                          // control → audio
  SpscRing<std::unique_ptr<CompiledGesture>> finished{kFinished};    // audio → control, to be freed
};

// The callback's gesture step, once per callback before rendering: ended gestures go to the
// finished ring (while it has room; one that finds it full is queued back and the step moves on);
// then every command: a start is queued (into a full runner only after an ended gesture made room;
// one still handed back goes to the finished ring; while that ring is full, the start and the
// commands behind it wait for the next step), a cancel ends its gesture, a clear ends all.
// audio thread: no lock, no allocation
void gesture_step(GestureRunner& runner, GestureRings& rings, Plan& plan) noexcept;

// Frees the gestures that came back; answers how many. Control thread.
size_t drain_finished(GestureRings& rings);

}  // namespace vesk
