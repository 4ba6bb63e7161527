/*
 * Steps one host buffer through the core.
 */
#include "vesk_session/block.hpp"

namespace vesk::session {

void block_step(CallbackCore& core, std::span<SpscRing<MidiAction>* const> actions, BlockTransport* transport,
                size_t frames, BlockInput* input, BlockSink& sink) noexcept {
  core.drain();
  // Taken after the drain, which may have put a new plan in place.
  Plan& plan = core.plan();
  for (SpscRing<MidiAction>* ring : actions) {
    if (!ring) continue;
    while (MidiAction* action = ring->front()) {
      action->apply(plan);
      // Popped after the apply, because action points at the ring's own front entry.
      ring->pop();
    }
  }
  if (transport) transport->before_render(plan, frames);
  core.run(frames, input, sink);
}

}  // namespace vesk::session
