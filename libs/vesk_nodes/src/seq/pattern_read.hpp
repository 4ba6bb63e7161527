#pragma once
// Reading a shape at a step or at a point of the cycle, as the sequencer kinds do on the audio
// thread.

#include <cstdint>

#include "vesk_contract/gesture.hpp"

namespace vesk::nodes::seq {

// Steps a shape spans: a point list's point count; a ramp's or generator's end time rounded, at
// least 1.
// audio thread: no lock, no allocation
uint32_t shape_steps(const Sequence& s) noexcept;
// The shape at step `step`, `fraction` of the way to the next.
// audio thread: no lock, no allocation
float shape_at_step(const Sequence& s, uint64_t step, float fraction) noexcept;
// The shape at position x (0..1) of its whole span.
// audio thread: no lock, no allocation
float shape_at_cycle(const Sequence& s, float x) noexcept;

}  // namespace vesk::nodes::seq
