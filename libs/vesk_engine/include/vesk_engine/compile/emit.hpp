#pragma once
// Step emission: the module order becomes the step lists the runtime executes, over one slot
// table with a gain and a cable index beside every entry. Each module's inputs are resolved to one
// slot each (a cable at full depth read directly; several cables, or another depth, summed by a
// `Mix`; an unconnected input on silence or a shared constant; a knob input through its knob map;
// a fader tail input scaled by its fader; pitch inputs by the tracking knob; per-voice signals
// into a module that renders after the voices summed per voice set first; an input of a per-voice
// module that only modules running before the voices feed resolved once, before the voices, for
// every voice alike). Feedback islands
// become register copies around a per-frame body, block delays run twice (in place on silent
// inputs, then last with their real inputs and no outputs), and the patch outputs run last. The
// slot arena checks every binding; its first refusal ends the compile. Control thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_engine/compile/error.hpp"
#include "vesk_engine/compile/layout.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/compile/schedule.hpp"
#include "vesk_engine/compile/taint.hpp"
#include "vesk_engine/runtime/arena.hpp"
#include "vesk_engine/runtime/step.hpp"

namespace vesk::compile {

// A slot-table entry that carries no cable's amount.
inline constexpr uint32_t kNoCable = 0xFFFF'FFFFu;

// One resolved source of an input.
struct Src {
  uint32_t slot = 0;
  float gain = 1;
  uint32_t cable = kNoCable;
  bool operator==(const Src&) const = default;
};

// A voice sum waiting to be emitted at the end of its voice set's list.
struct PendingSum {
  uint32_t set = 0;
  uint32_t dest = 0;  // a shared slot
  std::vector<Src> sources;
};

// How a module's inputs resolve, by its voice context: once before the voices, per voice of one
// set, or after the voices (per-voice sources summed first).
enum class InputMode : uint8_t { Global, PerVoice, Summing };

// How one module input is driven: a constant when nothing is cabled, a knob moved by its cables,
// or a fader scaling its cables.
struct ConstantDrive {
  float value = 0;  // what the input reads with nothing cabled
};
struct KnobDrive {
  KnobMap map;
  uint32_t base = 0;  // the knob's parameter slot
};
struct ScaledDrive {
  uint32_t fader = 0;  // the fader's parameter slot
};

struct InputDesc {
  std::optional<uint32_t> scale;  // the cable sum is multiplied by this slot first (pitch tracking)
  std::variant<ConstantDrive, KnobDrive, ScaledDrive> drive;
};

// The emission state: the arena taken over from the layout, the slot table growing with its
// parallel gains and cable indices, and what input resolution records on the way.
struct Emit {
  Arena arena;
  std::vector<uint32_t> slots;
  std::vector<float> gains;
  std::vector<uint32_t> cables;
  std::vector<PendingSum> voice_sums;
  std::vector<PortId> summed_inputs;
  std::map<std::pair<size_t, size_t>, std::vector<Source>> cable_inputs;  // taken out as resolved
  std::unordered_map<PortId, uint32_t> output_slots;
  std::map<uint32_t, uint32_t> constant_slots;  // a value's bit pattern → its shared slot
  std::unordered_map<PortId, uint32_t> voice_set_of_port;
  // The list the shared pass runs before the voices, and the outputs its steps so far write
  // (every module that runs once before the voices, once emitted). A per-voice module's input
  // whose every cable comes from such an output, and whose knob, fader or tracking slot is shared,
  // reads the same value in every voice: its mix or knob step goes there, once, into a shared
  // slot, rather than once per voice into per-voice slots. Null: every step stays with its module.
  std::vector<Step>* before_voices = nullptr;
  std::unordered_set<PortId> written_before_voices;

  // Resolves every input of module `module` to one slot, appended in input order to `scratch`;
  // mixes the resolution needs go to `steps` first. Nothing, or the arena's refusal.
  std::optional<ArenaError> resolve_inputs(size_t module, const NodeRecord& record,
                                           const std::vector<InputDesc>& inputs, InputMode mode, uint32_t set,
                                           std::vector<Step>& steps, std::vector<uint32_t>& scratch);
  // One slot reading the sum of `sources`, or `value` when there are none.
  dorvek::Result<uint32_t, ArenaError> bind_sources(const std::vector<Src>& sources, bool per_voice, uint32_t set,
                                                    float value, std::vector<Step>& steps);
  // The slot of a `ScaledMix` of `sources` (not empty) by `scale`.
  dorvek::Result<uint32_t, ArenaError> scale_sources(uint32_t scale, const std::vector<Src>& sources,
                                                     bool per_voice, uint32_t set, std::vector<Step>& steps);
  // The cables into input `port` as sources, each voice set's per-voice sources replaced by one
  // shared slot its voices are summed into (shared sources first, then the sums by set).
  std::vector<Src> sum_voices(PortId port, const std::vector<Source>& sources);
  // Appends the sources to the slot table; the start of the range.
  uint32_t src_range(const std::vector<Src>& sources);
  // Takes out the sources cabled into one input (none when absent).
  std::vector<Source> take_sources(size_t module, size_t input);
};

// Resolves the inputs of module `module` into `scratch` (emptied first is the caller's business)
// and records each input port's slot in `input_slots`. Nothing, or the arena's refusal.
std::optional<ArenaError> bind_node_inputs(Emit& emit, const Resolved& resolved, const Layout& layout,
                                           size_t module, InputMode mode, uint32_t set, std::vector<Step>& steps,
                                           std::vector<uint32_t>& scratch,
                                           std::unordered_map<PortId, uint32_t>& input_slots);

// What plan assembly receives.
struct Emitted {
  Arena arena;
  std::vector<uint32_t> slots;
  std::vector<float> gains;     // parallel to `slots`
  std::vector<uint32_t> cables; // parallel to `slots`: the flat cable a gain carries, or kNoCable
  std::vector<PortId> summed_inputs;  // inputs that received a voice sum, ascending
  std::vector<Step> global_steps;
  std::vector<std::vector<Step>> voice_steps;  // per voice set
  std::vector<std::vector<Step>> tier_steps;   // per phase, 0 to the number of sets
  std::vector<Step> island_steps;              // every island body
  std::vector<uint32_t> voice_sum_slots;       // in creation order
  std::map<uint32_t, uint32_t> constant_slots; // a value's bit pattern → its shared slot
  std::unordered_map<PortId, uint32_t> output_slots;
  std::unordered_map<PortId, uint32_t> input_slots;
  std::unordered_map<PortId, uint32_t> voice_set_of_port;
  uint64_t frame_runs = 0;  // module runs per frame that islands cost
};

// Emission, or the compile error `Arena` of the first refused binding.
dorvek::Result<Emitted, CompileError> emit(const Resolved& resolved, Graph graph, const Taint& taint,
                                           const Layout& layout, Mint mint, const Schedule& schedule);

}  // namespace vesk::compile
