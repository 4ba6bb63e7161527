#pragma once
// The per-instance processing interface every module kind implements. The compiler makes a node
// with its kind's constructor and feeds it, off the audio thread, in this order: arrays and note
// lanes, sequences, pattern slots, samples, structural knobs, then asks `notes_out`. The runtime
// then calls `process` once per block on the audio thread. Every operation but `process` does
// nothing by default; a node ignores control ids that are not its own. Arguments passed by
// reference are valid only during the call: a node copies what it keeps (or takes a further
// shared reference to a sample).

#include <cstdint>
#include <memory>
#include <span>
#include <typeindex>
#include <typeinfo>

#include "vesk_node/io.hpp"
#include "vesk_node/note.hpp"

namespace vesk {

struct Sequence;
struct NoteLane;
class SampleBuffer;

class Node {
 public:
  virtual ~Node() = default;

  // 1. The identity of the object's concrete type (`adopt_structure` recognises its own).
  std::type_index type_id() const { return std::type_index(typeid(*this)); }

  // 2. Renders one block.
  // audio thread: no lock, no allocation
  virtual void process(NodeIo& io, const BlockContext& ctx) noexcept = 0;

  // 3. Starts over (a launch or a new voice).
  // audio thread: no lock, no allocation
  virtual void reset() noexcept {}

  // 4. Replaces an array control's values (at construction and as a live edit).
  // audio thread: no lock, no allocation
  virtual void set_array(uint16_t control, std::span<const float> values) noexcept {
    (void)control, (void)values;
  }

  // 5. Stores a sequence control. Control thread only.
  virtual void set_sequence(uint16_t control, const Sequence& sequence) {
    (void)control, (void)sequence;
  }

  // 6. Stores a note lane. Control thread only.
  virtual void set_notes(uint16_t control, const NoteLane& lane) { (void)control, (void)lane; }

  // 7. Replaces a sample slot's buffer (at construction and as a live swap).
  // audio thread: no lock, no allocation
  virtual void set_sample(uint16_t control,
                          const std::shared_ptr<const SampleBuffer>& buffer) noexcept {
    (void)control, (void)buffer;
  }

  // 8. Declares the pattern bank: the selected slot and the slot numbers. Control thread only.
  virtual void configure_patterns(uint32_t selected, std::span<const uint32_t> slots) {
    (void)selected, (void)slots;
  }

  // 9–11. Fill one pattern slot. Control thread only.
  virtual void set_pattern_array(uint32_t slot, uint16_t control, std::span<const float> values) {
    (void)slot, (void)control, (void)values;
  }
  virtual void set_pattern_sequence(uint32_t slot, uint16_t control, const Sequence& sequence) {
    (void)slot, (void)control, (void)sequence;
  }
  virtual void set_pattern_notes(uint32_t slot, uint16_t control, const NoteLane& lane) {
    (void)slot, (void)control, (void)lane;
  }

  // 12. Switches to a pattern slot (a pattern launch).
  // audio thread: no lock, no allocation
  virtual void select_pattern(uint32_t slot) noexcept { (void)slot; }

  // 13. Applies a structural knob's value. Control thread only.
  virtual void configure(uint16_t control, float value) { (void)control, (void)value; }

  // 14. Takes over the running state of the previous plan's node when the structure changed.
  // Compare `previous.type_id()` with your own first; leave yourself as built when they differ.
  // audio thread: no lock, no allocation
  virtual void adopt_structure(Node& previous) noexcept { (void)previous; }

  // 15. The node's note outbox, when it produces notes.
  // audio thread: no lock, no allocation
  virtual NoteOutbox* notes_out() noexcept { return nullptr; }
};

}  // namespace vesk
