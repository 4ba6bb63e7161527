#include "vesk_engine/runtime/probe.hpp"

namespace vesk {

dorvek::Result<std::optional<TapBinding>, ArenaError> ProbeRegistry::bind_tap(
    const std::map<PortId, uint32_t>& port_slots, const std::unordered_map<PortId, uint32_t>& voice_sets,
    const Arena& arena, uint64_t slot_frames) {
  (void)arena;
  if (!tap_) return std::optional<TapBinding>{};
  const auto found = port_slots.find(tap_->port);
  if (found == port_slots.end()) {
    if (tap_->progress) tap_->progress->missing.store(true, std::memory_order_release);
    return std::optional<TapBinding>{};
  }
  std::optional<uint64_t> set;
  if (const auto s = voice_sets.find(tap_->port); s != voice_sets.end()) set = s->second;
  return std::optional<TapBinding>{TapBinding::bind(*tap_, found->second, set, slot_frames)};
}

dorvek::Result<PlanProbes, ArenaError> ProbeRegistry::bind_plan(const ProbeMap& map) {
  (void)map;
  return PlanProbes{};  // nothing subscribed
}

}  // namespace vesk
