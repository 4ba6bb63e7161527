#pragma once
// The audio side's step over one host buffer, the same for every shell: the device callback of the
// program and a plug-in's process call differ only in where the audio, the transport and the events
// come from. In this order: the core's rings drained into the running plan (`CallbackCore::drain`:
// new plans, finished gestures out and gesture commands in, parameter values, cable amounts, array
// edits, sample swaps, launches, keyboard notes); each MIDI-action ring emptied onto the plan in the
// order given (the program's: the MIDI input, then OSC); the shell's transport step (the program's
// tempo-sync phase lock); the buffer rendered in sub-blocks through the shell's input and sink
// (`CallbackCore::run`, whose load covers the rendering only).
//
// Threads: the audio thread only. audio thread: no lock, no allocation, no free

#include <cstddef>
#include <span>

#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/ring.hpp"
#include "vesk_engine/runtime/source.hpp"
#include "vesk_session/midi_action.hpp"

namespace vesk::session {

// The shell's transport for one buffer, told after the rings are drained and before the render.
class BlockTransport {
 public:
  virtual ~BlockTransport() = default;
  // audio thread: no lock, no allocation
  virtual void before_render(Plan& plan, size_t frames) noexcept = 0;
};

// One host buffer of `frames`. `actions`: the MIDI-action rings, emptied in this order (null
// entries are skipped); `transport`, `input`: none when the shell has none.
// audio thread: no lock, no allocation, no free
void block_step(CallbackCore& core, std::span<SpscRing<MidiAction>* const> actions, BlockTransport* transport,
                size_t frames, BlockInput* input, BlockSink& sink) noexcept;

}  // namespace vesk::session
