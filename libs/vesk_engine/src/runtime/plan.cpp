/*
 * Gathers what nodes are told about a block from the transport, the macros' ramp and the plan's
 * sample rate.
 */
#include "vesk_engine/runtime/plan.hpp"

namespace vesk {

BlockContext Plan::node_context(size_t frames) noexcept {
  BlockContext ctx;
  ctx.frames = frames;
  ctx.beat = transport->beats();
  ctx.macros = macro_ramp.next(macros->values());
  ctx.sample_rate = sample_rate;
  ctx.tempo = transport->tempo();
  ctx.beats_per_bar = transport->bar_beats();
  ctx.playing = transport->playing();
  return ctx;
}

}  // namespace vesk
