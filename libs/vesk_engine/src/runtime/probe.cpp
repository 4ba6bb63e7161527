#include "vesk_engine/runtime/probe.hpp"

namespace vesk {

dorvek::Result<std::optional<TapBinding>, ArenaError> ProbeRegistry::bind_tap(
    const std::map<PortId, uint32_t>& port_slots, const std::unordered_map<PortId, uint32_t>& voice_sets,
    const Arena& arena, uint64_t slot_frames) {
  (void)port_slots, (void)voice_sets, (void)arena, (void)slot_frames;
  return std::optional<TapBinding>{};  // no tap request is held
}

dorvek::Result<PlanProbes, ArenaError> ProbeRegistry::bind_plan(const ProbeMap& map) {
  (void)map;
  return PlanProbes{};  // nothing subscribed
}

}  // namespace vesk
