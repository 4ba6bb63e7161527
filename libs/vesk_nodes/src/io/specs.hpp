#pragma once
// The audio I/O kinds' declarations and their shared copy.

#include "vesk_node/io.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::nodes::io {
// Copies input 0 into output 0, `frames` samples per channel; the context's frames must equal the
// node's (a mismatch is fatal).
// audio thread: no lock, no allocation
void thru(NodeIo& io, const BlockContext& ctx) noexcept;

namespace audio_in { extern const ModuleSpec AUDIO_IN; }
namespace audio_out { extern const ModuleSpec AUDIO_OUT; }
}  // namespace vesk::nodes::io
