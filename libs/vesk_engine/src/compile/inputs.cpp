// Input resolution: the one slot each module input reads.

#include <algorithm>
#include <bit>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/compile/emit.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"

namespace vesk::compile {

namespace {

using dorvek::unexpected;

// Spans count entries from start in the parallel source lists that src_range fills.
step::Range range(uint32_t start, size_t count) { return {start, static_cast<uint32_t>(count)}; }

// The input ports of a record, in port-table order.
std::vector<PortId> input_ports(const NodeRecord& record) {
  std::vector<PortId> out;
  for (const PortEntry& p : record.ports.entries)
    if (p.dir == PortDir::Input) out.push_back(p.id);
  return out;
}

}  // namespace

// Moves the cables out and erases the entry, so a second call for the same input gives an empty
// list. Each input must therefore be resolved once only.
std::vector<Source> Emit::take_sources(size_t module, size_t input) {
  const auto it = cable_inputs.find({module, input});
  if (it == cable_inputs.end()) return {};
  std::vector<Source> out = std::move(it->second);
  cable_inputs.erase(it);
  return out;
}

// Appends the sources to three parallel lists and returns where they begin. The lists must grow
// together, as one start serves all three: with 5 entries held, 3 sources land at 5 to 7 and the
// result is 5.
uint32_t Emit::src_range(const std::vector<Src>& sources) {
  const auto start = static_cast<uint32_t>(slots.size());
  for (const Src& s : sources) {
    slots.push_back(s.slot);
    gains.push_back(s.gain);
    cables.push_back(s.cable);
  }
  return start;
}

// Replaces per-voice sources with one shared slot for each voice set, and passes shared sources
// through ahead of them. With A shared, B and D from set 1 and C from set 0, the result is A, then
// the sum of C, then the sum of B and D. The sums are only queued in voice_sums here; no step is
// pushed.
std::vector<Src> Emit::sum_voices(PortId port, const std::vector<Source>& sources) {
  std::vector<Src> result;
  std::vector<std::pair<uint32_t, Src>> voiced;  // (set, source), in the order they came
  for (const Source& s : sources) {
    const auto slot = output_slots.find(s.port);
    DORVEK_ASSERT(slot != output_slots.end(), "a cable's source output has a slot");
    const Src src{slot->second, s.amount, s.cable};
    if (!slot_ref::is_voice(src.slot)) {
      result.push_back(src);
      continue;
    }
    const auto set = voice_set_of_port.find(s.port);
    DORVEK_ASSERT(set != voice_set_of_port.end(), "a per-voice output belongs to a voice set");
    voiced.emplace_back(set->second, src);
  }
  if (voiced.empty()) return result;
  // Sorting and removing duplicates gives one sum per set, in ascending set order whatever order
  // the cables came in.
  std::vector<uint32_t> sets;
  for (const auto& [set, src] : voiced) sets.push_back(set);
  std::sort(sets.begin(), sets.end());
  sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
  for (uint32_t set : sets) {
    PendingSum sum{set, alloc_shared(arena), {}};
    for (const auto& [s, src] : voiced)
      if (s == set) sum.sources.push_back(src);
    // The cable gains stay with the sources inside the pending sum, so the sum itself joins at
    // gain 1; carrying a gain here too would apply it twice. The destination is read before the
    // sum is moved away on the next line.
    result.push_back({sum.dest, 1.0f, kNoCable});
    voice_sums.push_back(std::move(sum));
  }
  // Reached only when at least one source was per-voice, because of the early return above.
  summed_inputs.push_back(port);
  return result;
}

// Reduces an input to one slot. A lone source at gain 1 is read in place with no step, an input
// without sources reads silence or a shared constant, and the rest gets a mix step. The step is
// pushed only after the arena accepts the mix.
dorvek::Result<uint32_t, ArenaError> Emit::bind_sources(const std::vector<Src>& sources, bool per_voice,
                                                        uint32_t set, float value, std::vector<Step>& steps) {
  if (sources.size() == 1 && sources[0].gain == 1.0f) return sources[0].slot;
  if (sources.empty()) {
    // Negative zero compares equal to 0.0f, so it takes the silence slot as well.
    if (value == 0.0f) return uint32_t{slot_ref::kSilence};
    // Keyed by the bits of the float, so inputs with the same constant share one slot. Only the
    // slot is reserved here; the value stays in the map's key.
    const auto [it, fresh] = constant_slots.try_emplace(std::bit_cast<uint32_t>(value), 0);
    if (fresh) it->second = alloc_shared(arena);
    return it->second;
  }
  const uint32_t dest = per_voice ? arena.alloc_voice(set) : alloc_shared(arena);
  const uint32_t start = src_range(sources);
  auto mix = arena.mix(slots, start, static_cast<uint32_t>(sources.size()), dest, std::nullopt);
  if (!mix) return unexpected(mix.error());
  steps.push_back({step::Mix{range(start, sources.size()), dest}});
  return dest;
}

// Unlike bind_sources, this has no shortcut for a lone source at gain 1: the scale must still be
// applied, so a step and a new slot are needed each time. Callers pass at least one source.
dorvek::Result<uint32_t, ArenaError> Emit::scale_sources(uint32_t scale, const std::vector<Src>& sources,
                                                         bool per_voice, uint32_t set, std::vector<Step>& steps) {
  const uint32_t dest = per_voice ? arena.alloc_voice(set) : alloc_shared(arena);
  const uint32_t start = src_range(sources);
  // The mix check holds the scale slot inside the arena too.
  auto mix = arena.mix(slots, start, static_cast<uint32_t>(sources.size()), dest, scale);
  if (!mix) return unexpected(mix.error());
  steps.push_back({step::ScaledMix{scale, range(start, sources.size()), dest}});
  return dest;
}

// Gives each input one slot and appends those slots to scratch in input order, even though the
// tracking input may be resolved out of turn. On an error scratch is left as it was, but cables
// already taken and steps already pushed are not put back.
std::optional<ArenaError> Emit::resolve_inputs(size_t module, const NodeRecord& record,
                                               const std::vector<InputDesc>& inputs, InputMode mode,
                                               uint32_t set, std::vector<Step>& steps,
                                               std::vector<uint32_t>& scratch) {
  const std::vector<PortId> ports = input_ports(record);
  const bool per_voice = mode == InputMode::PerVoice;
  // The tracking knob input goes first: the pitch inputs it scales read its resolved slot.
  std::optional<size_t> tracking;
  // An input counts as the tracking one when its knob's base slot is the slot some input names as
  // its scale. The search stops at the first match.
  for (size_t i = 0; i < inputs.size() && !tracking; ++i) {
    const auto* knob = std::get_if<KnobDrive>(&inputs[i].drive);
    if (!knob) continue;
    for (const InputDesc& d : inputs)
      if (d.scale && *d.scale == knob->base) tracking = i;
  }
  std::vector<uint32_t> resolved(inputs.size(), 0);
  std::optional<uint32_t> tracked;  // the tracking input's resolved slot

  // Resolves input i into resolved[i]: collect its sources, scale them if the input asks for it,
  // then apply its drive.
  auto resolve_one = [&](size_t i) -> std::optional<ArenaError> {
    const InputDesc& desc = inputs[i];
    const std::vector<Source> cabled = take_sources(module, i);
    // Every voice reads the same value when nothing the input reads differs between voices.
    bool once = per_voice && before_voices && !cabled.empty();
    // One source that is not written ahead of the voices is enough to keep the whole input
    // per-voice.
    for (const Source& s : cabled) once = once && written_before_voices.contains(s.port);
    // A scale that differs between voices makes the scaled result differ too, even when the cables
    // do not. Until the tracking input is resolved, the raw base slot stands in for it.
    if (desc.scale) once = once && !slot_ref::is_voice(tracked.value_or(*desc.scale));
    const bool voiced = per_voice && !once;
    std::vector<Step>& into = once ? *before_voices : steps;
    std::vector<Src> sources;
    if (mode == InputMode::Summing) {
      DORVEK_ASSERT(i < ports.size(), "a resolved input is on its record");
      sources = sum_voices(ports[i], cabled);
    } else {
      sources.reserve(cabled.size());
      for (const Source& s : cabled) {
        const auto slot = output_slots.find(s.port);
        DORVEK_ASSERT(slot != output_slots.end(), "a cable's source output has a slot");
        sources.push_back({slot->second, s.amount, s.cable});
      }
    }
    // Scaling folds the sources into one slot at gain 1. For a constant drive, bind_sources then
    // returns that slot as it is, with no second mix.
    if (desc.scale && !sources.empty()) {
      auto scaled = scale_sources(tracked.value_or(*desc.scale), sources, voiced, set, into);
      if (!scaled) return scaled.error();
      sources = {Src{*scaled, 1.0f, kNoCable}};
    }
    if (const auto* c = std::get_if<ConstantDrive>(&desc.drive)) {
      auto slot = bind_sources(sources, voiced, set, c->value, into);
      if (!slot) return slot.error();
      resolved[i] = *slot;
    } else if (const auto* k = std::get_if<KnobDrive>(&desc.drive)) {
      // With no cables the knob's own parameter slot is the input, so neither a step nor a new
      // slot is needed.
      if (sources.empty()) {
        resolved[i] = k->base;
        return std::nullopt;
      }
      const uint32_t dest = voiced ? arena.alloc_voice(set) : alloc_shared(arena);
      const uint32_t start = src_range(sources);
      // The base is passed as the mix's scale so that its slot is checked along with the sources.
      auto mix = arena.mix(slots, start, static_cast<uint32_t>(sources.size()), dest, k->base);
      if (!mix) return mix.error();
      // The runtime reads the base as an absolute slot: it must be shared.
      if (arena.full) return ArenaError::full();
      if (slot_ref::is_voice(k->base)) return ArenaError::outside(true, slot_ref::index(k->base), 0);
      if (k->base >= arena.shared) return ArenaError::outside(false, k->base, arena.shared);
      into.push_back({step::Knob{k->map, k->base, range(start, sources.size()), dest}});
      resolved[i] = dest;
    } else {
      const auto& fader = std::get<ScaledDrive>(desc.drive);
      if (sources.empty()) {
        resolved[i] = slot_ref::kSilence;  // an unconnected fader channel is silent
        return std::nullopt;
      }
      auto slot = scale_sources(fader.fader, sources, voiced, set, into);
      if (!slot) return slot.error();
      resolved[i] = *slot;
    }
    return std::nullopt;
  };

  if (tracking) {
    if (auto e = resolve_one(*tracking)) return e;
    tracked = resolved[*tracking];
  }
  // The tracking input must be skipped: its cables are already taken, so a second pass would find
  // none and replace its slot with the bare knob base.
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (tracking && i == *tracking) continue;
    if (auto e = resolve_one(i)) return e;
  }
  scratch.insert(scratch.end(), resolved.begin(), resolved.end());
  return std::nullopt;
}

// Describes each input of a module from the layout, has the emitter resolve them, and records the
// resulting slot under each port id. A knob takes precedence over a fader, and a fader over the
// port's unfed constant.
std::optional<ArenaError> bind_node_inputs(Emit& emit, const Resolved& resolved, const Layout& layout,
                                           size_t module, InputMode mode, uint32_t set, std::vector<Step>& steps,
                                           std::vector<uint32_t>& scratch,
                                           std::unordered_map<PortId, uint32_t>& input_slots) {
  const NodeRecord& record = *resolved.flat.nodes[module].record;
  const ModuleSpec& spec = *resolved.specs[module];
  // Declared inputs are paired with the record's inputs by position. Inputs past the declared ones
  // have no declaration, so they are never pitch-scaled, and without a knob or fader they rest at
  // 0.
  std::vector<const PortSpec*> declared;
  for (const PortSpec& p : spec.ports)
    if (p.dir == PortDir::Input) declared.push_back(&p);

  // Stays empty when the kind has no tracking input or that input has no knob; pitch inputs then
  // go unscaled.
  std::optional<uint32_t> tracking;
  if (const auto t = spec.tracking_input())
    if (const auto knob = layout.knob_inputs.find({module, *t}); knob != layout.knob_inputs.end())
      tracking = knob->second.base;

  const std::vector<PortId> ports = input_ports(record);
  std::vector<InputDesc> inputs(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    InputDesc& d = inputs[i];
    const PortSpec* decl = i < declared.size() ? declared[i] : nullptr;
    if (tracking && decl && decl->signal == Signal::Pitch) d.scale = tracking;
    if (const auto knob = layout.knob_inputs.find({module, i}); knob != layout.knob_inputs.end())
      d.drive = KnobDrive{knob->second.map, knob->second.base};
    else if (const auto fader = layout.scaled_inputs.find({module, i}); fader != layout.scaled_inputs.end())
      d.drive = ScaledDrive{fader->second};
    else
      d.drive = ConstantDrive{decl ? decl->unfed : 0.0f};
  }

  // Scratch may already hold other slots, so the starting point is kept: with 4 entries held, two
  // inputs are read back from 4 and 5.
  const size_t first = scratch.size();
  if (auto e = emit.resolve_inputs(module, record, inputs, mode, set, steps, scratch)) return e;
  for (size_t i = 0; i < ports.size(); ++i) input_slots[ports[i]] = scratch[first + i];
  return std::nullopt;
}

}  // namespace vesk::compile
