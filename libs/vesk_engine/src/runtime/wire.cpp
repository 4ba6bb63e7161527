/*
 * Traces one output slot of a running plan as min/max ranges, split between an audio side and a
 * registry side that exchange data through two rings. The registry side stamps each change of
 * watch with a new generation and pushes a command; the tap applies waiting commands at the start
 * of a run, reads the slot and pushes buckets carrying that generation. Draining compares
 * generations, so ranges taken for an earlier watch are dropped instead of mixed into the new
 * trace.
 */
#include "vesk_engine/runtime/wire.hpp"

#include <algorithm>
#include <utility>

#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/pool.hpp"
#include "vesk_engine/runtime/probe.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"

namespace vesk {

// ---- Audio side ---------------------------------------------------------------------------------

WireTap::WireTap(const WireCmd& start, std::shared_ptr<SpscRing<WireBucket>> buckets,
                 std::shared_ptr<SpscRing<WireCmd>> commands)
    : buckets_(std::move(buckets)), commands_(std::move(commands)) {
  apply(start);
}

void WireTap::apply(const WireCmd& command) noexcept {
  target_ = command.target;
  slot_ = command.slot;
  requested_ = command.decimation;
  generation_ = command.generation;
  // A new window drops any half-filled bucket, so no range spans two commands, and a decimation of
  // 0 becomes 1.
  window_ = MinMaxWindow{.decimation = target_.kind == WireTarget::kNone ? 1 : std::max<uint32_t>(requested_, 1)};
}

void WireTap::take(float x) noexcept {
  MinMax range;
  if (window_.take(x, range)) buckets_->push(WireBucket{range, generation_});  // a full ring drops it
}

void WireTap::fold(const PoolView& view, uint32_t base) noexcept {
  const float* left = view.left(slot_ref::resolve(slot_, base));
  for (size_t i = 0; i < view.frames; ++i) take(left[i]);
}

// Feeds the last frame's value for the whole block, so buckets keep coming at the usual rate while
// no voice sounds; frames - 1 would wrap on an empty block.
void WireTap::hold(const PoolView& view, uint32_t base) noexcept {
  if (view.frames == 0) return;
  const float last = view.left(slot_ref::resolve(slot_, base))[view.frames - 1];
  for (size_t i = 0; i < view.frames; ++i) take(last);
}

std::pair<std::optional<uint32_t>, std::optional<uint64_t>> WireTap::watched() const noexcept {
  if (target_.kind == WireTarget::kNone) return {};
  if (target_.kind == WireTarget::kVoice) return {slot_, target_.voice_set};
  return {slot_, std::nullopt};
}

void WireTap::run(Plan& plan, const PoolView& view) noexcept {
  while (std::optional<WireCmd> command = commands_->pop()) apply(*command);
  if (target_.kind == WireTarget::kNone) return;
  if (const auto [slot, voices] = watched(); !plan.claim_read(*slot, voices)) return;
  if (!slot_ref::is_voice(slot_)) {
    fold(view, 0);
    return;
  }
  if (target_.kind != WireTarget::kVoice || target_.voice_set >= plan.voice_sets.size()) return;
  const VoiceSet& set = plan.voice_sets[target_.voice_set];
  const auto base = [&](uint32_t v) { return v < plan.voice_bases.size() ? plan.voice_bases[v] : 0; };
  // Only the first sounding voice is traced: with voices 4 to 7, of which 5 and 6 sound, 5 is
  // folded and the method returns.
  for (uint32_t v = set.first_voice; v < set.end_voice && v < plan.voices.size(); ++v) {
    if (!plan.voices[v].sounding) continue;
    fold(view, base(v));
    return;
  }
  if (set.end_voice > set.first_voice) hold(view, base(set.first_voice));
}

// ---- Registry side ------------------------------------------------------------------------------

void ProbeRegistry::trace_wires(size_t capacity) { wire_ = Wire{.capacity = capacity}; }

WireCmd ProbeRegistry::wire_command(const ProbeMap& map) const {
  WireCmd command;
  command.generation = wire_->generation;
  if (!wire_->watch) return command;
  const auto at = map.locate(wire_->watch->port);
  if (!at || !*at) return command;  // not located: no target
  command.target = (*at)->voice_set ? WireTarget{WireTarget::kVoice, *(*at)->voice_set} : WireTarget{WireTarget::kShared, 0};
  command.slot = (*at)->slot;
  command.decimation = std::max<uint32_t>(wire_->watch->decimation, 1);
  return command;
}

// Calling again with the same watch keeps the generation but retries a command still pending
// because the outlet or ring was missing or the ring was full.
void ProbeRegistry::watch_wire(std::optional<WireWatch> watch) {
  if (!wire_) return;
  if (watch != wire_->watch) {
    wire_->watch = watch;
    ++wire_->generation;
    wire_->pending = true;
  }
  if (!outlet_ || !wire_->commands || !wire_->pending) return;
  WireCmd command = wire_command(outlet_->map);
  if (wire_->commands->push(command)) wire_->pending = false;  // full: sent again next time
}

// Appends to out without clearing it, and returns the watched port even when no bucket matched.
std::optional<PortId> ProbeRegistry::drain_wire(std::vector<MinMax>& out) {
  if (!wire_ || !wire_->watch) return std::nullopt;
  if (wire_->buckets)
    while (std::optional<WireBucket> bucket = wire_->buckets->pop())
      if (bucket->generation == wire_->generation) out.push_back(bucket->range);
  return wire_->watch->port;
}

}  // namespace vesk
