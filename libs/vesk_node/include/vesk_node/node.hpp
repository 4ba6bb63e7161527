#pragma once
// The per-instance processing interface every module kind implements. The compiler makes a node
// with its kind's constructor and feeds it, off the audio thread, in this order: arrays and note
// lanes, sequences, pattern slots, samples, structural knobs, then asks `notes_out`. The runtime
// then calls `process` once per block on the audio thread (or `process_voices` for the same node of
// several voices). Every operation but `process` does
// nothing by default; a node ignores control ids that are not its own. Arguments passed by
// reference are valid only during the call: a node copies what it keeps. What the audio thread
// calls neither allocates nor frees: content that replaces other content is exchanged, and the
// replaced content goes back to the caller (`set_sample`, `apply_prepared`).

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

// Content for one control, built off the audio thread (`Node::prepare_notes`,
// `Node::prepare_sequence`) so that the audio thread only swaps it in (`Node::apply_prepared`).
// After the swap the object holds what it replaced, to be freed off the audio thread.
class Prepared {
 public:
  explicit Prepared(uint16_t control) : control_(control) {}
  virtual ~Prepared() = default;
  uint16_t control() const noexcept { return control_; }

 private:
  uint16_t control_;
};

class Node {
 public:
  virtual ~Node() = default;

  // 1. The identity of the object's concrete type (`adopt_structure` recognises its own).
  std::type_index type_id() const { return std::type_index(typeid(*this)); }

  // 2. Renders one block.
  // audio thread: no lock, no allocation
  virtual void process(NodeIo& io, const BlockContext& ctx) noexcept = 0;

  // 2b. Renders one block for several voices of one kind at once: `voices[v]` reads and writes the
  // slots of `ios[v]` (the two spans are equally long). Called on any one of `voices`; every node in
  // it has this node's concrete type (`type_id`). Each voice's outputs and state are bit-identical
  // to what its own `process` would give. The default runs `process` voice by voice; voice-chain
  // kinds override it to run one voice per SIMD lane.
  // audio thread: no lock, no allocation
  virtual void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios,
                              const BlockContext& ctx) noexcept {
    for (size_t v = 0; v < voices.size() && v < ios.size(); ++v) voices[v]->process(ios[v], ctx);
  }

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

  // 7. Swaps a sample slot's buffer in (at construction and as a live swap): the node takes
  // `buffer` and leaves in it the buffer it held, so that nothing is released on the audio thread
  // (the last reference to a streamed buffer joins its reader thread). The caller frees what comes
  // back off the audio thread. A node without that slot, or given no buffer, leaves `buffer` as is.
  // audio thread: no lock, no allocation, no release
  virtual void set_sample(uint16_t control, std::shared_ptr<const SampleBuffer>& buffer) noexcept {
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

  // ---- Lanes and sequences after a recompile ----
  // `set_notes` and `set_sequence` copy their argument, which allocates. When the runtime has to
  // hand a running node a lane or a sequence again (after adoption), it prepares the content off
  // the audio thread and swaps it in on the audio thread:
  //   auto p = node.prepare_notes(control, lane);   // any thread; reads nothing of the node's state
  //   node.apply_prepared(p);                        // audio thread
  //   retire(std::move(p));                          // free the replaced content elsewhere
  // Kinds that keep neither return nothing and keep `apply_prepared`'s empty default.

  // What `set_notes` (control, lane) would store, built without touching the node's state.
  virtual std::unique_ptr<Prepared> prepare_notes(uint16_t control, const NoteLane& lane) const {
    (void)control, (void)lane;
    return nullptr;
  }
  // What `set_sequence` (control, sequence) would store, built without touching the node's state.
  virtual std::unique_ptr<Prepared> prepare_sequence(uint16_t control, const Sequence& sequence) const {
    (void)control, (void)sequence;
    return nullptr;
  }
  // Takes prepared content in, with the effect `set_notes` or `set_sequence` has; `prepared` then
  // holds what was replaced (or what was not needed). Content prepared by another kind is ignored.
  // audio thread: no lock, no allocation
  virtual void apply_prepared(std::unique_ptr<Prepared>& prepared) noexcept { (void)prepared; }
};

}  // namespace vesk
