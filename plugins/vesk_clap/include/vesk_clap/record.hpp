#pragma once
// The take recording path of the plug-in: the performance a take records arrives on the audio
// thread (the host's notes, and knob moves the host's MIDI drives through the controller rows), and
// the take recorder lives on the main side with the gesture deck. `RecordedEvent`s cross in the
// recording ring; the audio side writes them through a `RecordTap`, the editor core reads them once
// per window frame (`EditorCore::pump_recording`).
//
// A note is carried only while a take is armed or running (the tap state's recording flag); a knob
// move always is, so that the editor's knobs follow the controllers. A note that finds the ring full
// is lost and counted (while recording); the count is reported when the take lands.
//
// Threads: `RecordTap` on the audio thread: no lock, no allocation. The tap state's two words are
// atomics the main side sets and reads.

#include <atomic>
#include <cstdint>
#include <memory>

#include "vesk_contract/id.hpp"
#include "vesk_engine/runtime/ring.hpp"

namespace vesk::clap {

// One item of the recording ring: a note (on or off) or a knob value, stamped with the transport's
// position in frames.
struct RecordedEvent {
  enum class Kind : uint8_t { Note = 0, Knob = 1 };
  Kind kind = Kind::Note;
  uint64_t at = 0;
  // A note.
  float velocity = 0;
  uint8_t key = 0;
  uint8_t channel_known = 0;
  uint8_t channel = 0;
  uint8_t on = 0;
  // A knob value.
  NodeId node;
  uint32_t control = 0;
  float value = 0;

  static RecordedEvent note(uint64_t at, uint8_t key, bool on, bool channel_known, uint8_t channel,
                            float velocity) noexcept {
    RecordedEvent e;
    e.kind = Kind::Note;
    e.at = at;
    e.velocity = velocity;
    e.key = key;
    e.channel_known = channel_known ? 1 : 0;
    e.channel = channel;
    e.on = on ? 1 : 0;
    return e;
  }
  static RecordedEvent knob(uint64_t at, NodeId node, uint32_t control, float value) noexcept {
    RecordedEvent e;
    e.kind = Kind::Knob;
    e.at = at;
    e.node = node;
    e.control = control;
    e.value = value;
    return e;
  }
};

// Shared between the editor core and the audio side: how many notes a full ring lost during the
// take, and whether a take is armed or running.
struct TapState {
  std::atomic<uint32_t> dropped{0};
  std::atomic<bool> recording{false};
};

// The audio side's end of the recording ring.
class RecordTap {
 public:
  RecordTap(SpscRing<RecordedEvent>& ring, std::shared_ptr<TapState> state)
      : ring_(&ring), state_(std::move(state)) {}

  // A host note on or off: nothing while no take is armed; otherwise one push, or one more dropped
  // when the ring is full.
  // audio thread: no lock, no allocation
  void note(uint64_t at, uint8_t key, bool on, bool channel_known, uint8_t channel, float velocity) noexcept {
    if (!state_->recording.load(std::memory_order_acquire)) return;
    if (!ring_->push(RecordedEvent::note(at, key, on, channel_known, channel, velocity)))
      state_->dropped.fetch_add(1, std::memory_order_relaxed);
  }
  // A knob a controller moved, carried whether or not a take runs; false when the ring is full,
  // one more dropped then while a take is armed.
  // audio thread: no lock, no allocation
  bool knob(uint64_t at, NodeId node, uint32_t control, float value) noexcept {
    if (ring_->push(RecordedEvent::knob(at, node, control, value))) return true;
    if (state_->recording.load(std::memory_order_acquire)) state_->dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }

 private:
  SpscRing<RecordedEvent>* ring_;
  std::shared_ptr<TapState> state_;
};

}  // namespace vesk::clap
