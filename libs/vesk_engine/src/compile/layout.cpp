/*
 * Numbers the module objects and hands out arena slots for patch ports, module outputs and
 * parameters. The slots come from one arena, so the order of the calls in lay_out decides the slot
 * numbers. Outputs are then found by port id, parameters by node and control, and knob or fader
 * inputs by module and input position.
 */
#include "vesk_engine/compile/layout.hpp"

#include "dorvek_serial/fatal.hpp"
#include "vesk_node/record.hpp"

namespace vesk::compile {

namespace {

// Object indices and output slots, module by module.
void lay_out_outputs(const Resolved& resolved, const Taint& taint, LaidOut& out) {
  Layout& layout = out.layout;
  Mint& mint = out.mint;
  uint32_t shared_objects = 0;
  for (size_t m = 0; m < resolved.flat.nodes.size(); ++m) {
    // Shared objects use one counter and per-voice objects one counter per set, so the two kinds
    // of index overlap. Shared, voice, voice, shared with a single set gives 0, 0, 1, 1.
    const graph::NodeContext state = taint.state[m];
    if (state.is_voice() && taint.per_voice[m]) layout.objects.push_back(layout.voiced_counts[state.set]++);
    else layout.objects.push_back(shared_objects++);
    for (const PortEntry& port : resolved.flat.nodes[m].record->ports.entries) {
      if (port.dir != PortDir::Output) continue;
      const bool poly = taint.poly_set.contains(port.id);
      DORVEK_ASSERT(!poly || state.is_voice(), "a voice output belongs to a set");
      // Decided port by port: a module in a voice set can still have an output that takes a shared
      // slot.
      const uint32_t slot = poly ? mint.arena.alloc_voice(static_cast<uint32_t>(state.set)) : alloc_shared(mint.arena);
      mint.output_slots.emplace(port.id, slot);
    }
  }
}

// The starting value is listed as a constant for the new slot, and the slot is filed under its
// node and control.
uint32_t add_param(Layout& layout, Arena& arena, ParamRef ref, float value, bool stepped) {
  const uint32_t slot = alloc_shared(arena);
  layout.constants.emplace_back(slot, value);
  layout.params.emplace(ref, ParamSlot{slot, stepped});
  return slot;
}

// Parameter slots: each module's knobs in port order, then its faders in tail order.
void lay_out_params(const Resolved& resolved, const Registry& registry, LaidOut& out) {
  Layout& layout = out.layout;
  Arena& arena = out.mint.arena;
  for (size_t m = 0; m < resolved.flat.nodes.size(); ++m) {
    const NodeId id = resolved.flat.nodes[m].id;
    const NodeRecord& record = *resolved.flat.nodes[m].record;
    const ModuleSpec& spec = *resolved.specs[m];
    size_t inputs = 0;  // counts input specs, knob or not
    for (const PortSpec& port : spec.ports) {
      if (port.dir != PortDir::Input) continue;
      // Counted before the knob test, so an input without a knob still uses up a position.
      const size_t k = inputs++;
      if (!port.knob) continue;
      const KnobSpec knob = knob_on(*port.knob, record);
      const ControlId control{knob.control};
      const float value = record.param(control).value_or(knob.default_value);
      const uint32_t slot = add_param(layout, arena, {id, control}, value, knob.taper == Taper::Stepped);
      layout.knob_inputs.emplace(InputKey{m, k}, KnobInput{slot, KnobMap::of(knob)});
    }
    const VariadicSpec* tail = registry.variadic(spec.id);
    if (!tail) continue;
    const std::vector<const KnobSpec*> faders = fader_knobs(spec, *tail, record);
    for (size_t i = 0; i < faders.size(); ++i) {
      const auto control = tail->control_id(i);
      if (!control) continue;
      const float value = record.param(ControlId{*control}).value_or(faders[i]->default_value);
      const uint32_t slot = add_param(layout, arena, {id, ControlId{*control}}, value, false);
      // Faders are numbered after the declared inputs: with 2 of those, the first fader is input
      // 2. A fader without a control id gets no entry, but its position still counts.
      layout.scaled_inputs.emplace(InputKey{m, inputs + i}, slot);
    }
  }
}

}  // namespace

LaidOut lay_out(const Resolved& resolved, const Taint& taint, const Registry& registry) {
  LaidOut out;
  Layout& layout = out.layout;
  Arena& arena = out.mint.arena;
  const size_t modules = resolved.flat.nodes.size();
  layout.objects.reserve(modules);
  // Must be sized before lay_out_outputs, which indexes it by set.
  layout.voiced_counts.assign(taint.sets.size(), 0);
  // The first patch output has the fixed slot 1; later ones are allocated.
  for (size_t i = 0; i < resolved.outputs.size(); ++i)
    layout.patch_output_slots.push_back(i == 0 ? 1 : alloc_shared(arena));
  for (size_t i = 0; i < resolved.inputs.size(); ++i) layout.patch_input_slots.push_back(alloc_shared(arena));
  lay_out_outputs(resolved, taint, out);
  lay_out_params(resolved, registry, out);
  return out;
}

}  // namespace vesk::compile
