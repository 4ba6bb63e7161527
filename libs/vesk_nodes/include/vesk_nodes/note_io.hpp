#pragma once
// Note input and output kinds: the `keyboard` and the five single-value note terminals, whose
// outputs the runtime writes per voice (no processing step is ever scheduled for them); `macro_in`,
// one host macro slot as a control signal; and `clip`, a free-timed polyphonic phrase looping on
// the transport (clip.hpp).

#include <span>

#include "vesk_node/node.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::nodes::note_io {


// The node of the keyboard and the five terminals: no state, no step. Reaching `process` is a
// programming fault.
class NoteValue final : public Node {
 public:
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
};

// The node of `macro_in`: the slot picked per frame by `index`, ramped across the block.
class MacroIn final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;

 private:
  // The inputs and the outputs, each in the order of the kind's ports.
  enum Input : size_t { kInIndex = 0 };
  enum Output : size_t { kOutOut = 0 };
};

}  // namespace vesk::nodes::note_io
