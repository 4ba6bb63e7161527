#pragma once
// What a plan needs of the long-lived probe registry: the map of where every port's signal lives
// in a new plan (`ProbeMap`), and the two bindings the compiler asks the registry for, the audio
// tap's (`bind_tap`) and the probe subscriptions' (`bind_plan`). The registry outlives every plan;
// a plan keeps only the bindings made from it. A registry with nothing subscribed and no tap
// binds nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_engine/runtime/arena.hpp"
#include "vesk_engine/runtime/tap.hpp"

namespace vesk {

// Where ports live in one plan, as the registry locates its subscriptions.
struct ProbeMap {
  std::vector<uint32_t> set_sizes;  // per voice set: its per-voice slots
  uint32_t shared_slots = 0;
  bool overflowed = false;  // the voice sets did not fit: every port fails to locate
  std::shared_ptr<const std::map<PortId, uint32_t>> port_slots;
  std::unordered_map<PortId, PortId> aliases;  // a port whose signal lives in another port's slot
  std::unordered_map<PortId, uint32_t> voice_sets;  // ports inside a voice set
  float sample_rate = 48000;
};

// One bound subscription on the audio side.
struct ProbeBinding {
  uint64_t id = 0;
  uint32_t slot = 0;  // a slot reference
  std::optional<uint64_t> voice_set;
  uint8_t channel = 0;  // 0 left, else right
};

// The plan's end of the registry's rings.
struct ProbeInlet {};


// What `bind_plan` hands the plan.
struct PlanProbes {
  ProbeInlet inlet;
  std::vector<ProbeBinding> bindings;
};

// Interface thread; `bind_tap` and `bind_plan` on the thread that compiles.
class ProbeRegistry {
 public:
  // The tap's binding in a new plan: none without a tap request; none, with the recording's
  // `missing` raised, when the tapped port has no slot in the plan.
  dorvek::Result<std::optional<TapBinding>, ArenaError> bind_tap(
      const std::map<PortId, uint32_t>& port_slots, const std::unordered_map<PortId, uint32_t>& voice_sets,
      const Arena& arena, uint64_t slot_frames);
  // The bindings of every subscription the new plan can locate.
  dorvek::Result<PlanProbes, ArenaError> bind_plan(const ProbeMap& map);

  // The armed tap's request that every later compile binds (nothing: no tap).
  void hold_tap(std::optional<TapRequest> request) { tap_ = std::move(request); }

 private:
  std::optional<TapRequest> tap_;
};

}  // namespace vesk
