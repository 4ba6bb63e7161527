#pragma once
// Slot layout: the slots a compiled patch has whatever its wiring. Slot 0 is silence and slot 1
// the first patch output; then the other patch outputs, the patch inputs, one slot per module
// output (per voice for the outputs that carry per-voice values), and after every output one
// parameter slot per knob and per variadic fader, each module's knobs in port order, then its
// faders in tail order. Allocation follows exactly this order, so two compiles of one document
// give the same slot numbers. Also decided here: each module's object index, and which module
// inputs a knob drives or a fader scales. Control thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/compile/taint.hpp"
#include "vesk_engine/runtime/arena.hpp"
#include "vesk_node/input.hpp"

namespace vesk::compile {

// One input of one module: its flat index and its ordinal among the module's inputs.
struct InputKey {
  size_t module = 0;
  size_t input = 0;
  bool operator==(const InputKey&) const = default;
};

struct InputKeyHash {
  size_t operator()(const InputKey& k) const noexcept {
    return std::hash<uint64_t>{}((uint64_t{k.module} << 24) ^ k.input);
  }
};

template <class T>
using InputMap = std::unordered_map<InputKey, T, InputKeyHash>;

// A new shared slot.
inline uint32_t alloc_shared(Arena& arena) { return arena.shared++; }

// What emission goes on allocating from.
struct Mint {
  Arena arena;
  std::unordered_map<PortId, uint32_t> output_slots;  // every output port of every module
};

// The slot a live parameter write lands in.
struct ParamSlot {
  uint32_t slot = 0;
  bool stepped = false;  // the knob's taper is stepped (never for a fader)
  bool operator==(const ParamSlot&) const = default;
};

// A knob on an input: its parameter slot and how it maps that value moved by its cables.
struct KnobInput {
  uint32_t base = 0;
  KnobMap map;
};

struct Layout {
  // Per module: its object's position among the shared objects, or among the per-voice objects
  // of its voice set.
  std::vector<uint32_t> objects;
  std::vector<uint32_t> voiced_counts;       // per voice set: the modules that run per voice
  std::vector<uint32_t> patch_output_slots;  // in `Resolved::outputs` order
  std::vector<uint32_t> patch_input_slots;   // in `Resolved::inputs` order
  std::vector<std::pair<uint32_t, float>> constants;  // every parameter slot and its starting value
  std::unordered_map<ParamRef, ParamSlot> params;      // every knob and fader
  InputMap<KnobInput> knob_inputs;                     // inputs that carry a knob
  InputMap<uint32_t> scaled_inputs;                    // tail inputs a fader scales
};

struct LaidOut {
  Layout layout;
  Mint mint;
};

// The layout of a resolved patch after the voice analysis. Never fails: an arena that runs out of
// per-voice slots marks itself full and the first check of emission reports it.
LaidOut lay_out(const Resolved& resolved, const Taint& taint, const Registry& registry);

}  // namespace vesk::compile
