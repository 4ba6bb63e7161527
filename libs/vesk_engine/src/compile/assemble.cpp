// Plan assembly: the compiled records become one runnable plan.

#include <algorithm>
#include <bit>
#include <unordered_set>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/compile/assemble.hpp"
#include "vesk_engine/compile/keys.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace vesk {

// Beside the plan's assembly, outside the runtime's units: the audio thread's code keeps its place.
Plan::Plan(Plan&&) noexcept = default;
Plan& Plan::operator=(Plan&&) noexcept = default;
Plan::~Plan() = default;

}  // namespace vesk

namespace vesk::compile::plan {

namespace {

// Notes a module may hand a voice set per block, per note route.
constexpr size_t kNotesPerRoute = 112;
// Launches the plan can hold armed, at the least.
constexpr size_t kMinLaunches = 64;

using dorvek::unexpected;

NodeIdentity identity_of(const Registry& registry, const Resolved& resolved, size_t m) {
  const graph::FlatNode& node = resolved.flat.nodes[m];
  const NodeKey key = node_key(node.id, *resolved.specs[m], registry, *node.record);
  return {key.node, key.kind, key.structure};
}

// Where probes find the signal of ports that flattening removed: a cable's document source that
// has no slot leads to the flat cable's source; a port met with two different sources is left out.
std::unordered_map<PortId, PortId> probe_aliases(const Resolved& resolved, const std::map<PortId, uint32_t>& slots) {
  std::unordered_map<PortId, PortId> aliases;
  std::unordered_set<PortId> ambiguous;
  for (const graph::FlatEdge& f : resolved.flat.edges) {
    for (const Edge& e : f.via) {
      if (slots.contains(e.from) || ambiguous.contains(e.from)) continue;
      const auto [it, fresh] = aliases.try_emplace(e.from, f.from);
      if (!fresh && it->second != f.from) {
        aliases.erase(it);
        ambiguous.insert(e.from);
      }
    }
  }
  return aliases;
}

// One buffer per sample reference for the whole compile: the objects and the binding of a
// reference hold the very same buffer, so a plan always holds what its objects play (a carried
// object hands its buffer back on the audio thread, where the old plan's reference keeps it alive),
// even from a source that answers a reference differently from one call to the next.
class OneBufferPerReference final : public samples::SampleSource {
 public:
  explicit OneBufferPerReference(const samples::SampleSource& inner) : inner_(inner) {}
  SampleBufferRef buffer(const SampleRef& reference) const override {
    for (const auto& [seen, buffer] : seen_)
      if (seen == reference) return buffer;
    seen_.emplace_back(reference, inner_.buffer(reference));
    return seen_.back().second;
  }
  const samples::Resolved* resolved(const SampleRef& reference) const override { return inner_.resolved(reference); }

 private:
  const samples::SampleSource& inner_;
  mutable std::vector<std::pair<SampleRef, SampleBufferRef>> seen_;
};

}  // namespace

dorvek::Result<Plan, CompileError> run(const Document& doc, const Registry& registry, const CompileOptions& options,
                                       ProbeRegistry* probes, const samples::SampleSource& given, Resolved resolved,
                                       Taint taint, Layout layout, Emitted emitted) {
  const OneBufferPerReference source(given);
  Plan plan;
  plan.max_block = options.max_block;
  plan.sample_rate = options.sample_rate;
  plan.latency = resolved.latency;
  plan.frame_runs = emitted.frame_runs;
  const size_t modules = resolved.flat.nodes.size();

  // 1. The pool layout: each set's voices, none at all when no port carries per-voice values.
  std::vector<uint32_t> voice_counts;
  voice_counts.reserve(taint.sets.size());
  for (const SetSpec& s : taint.sets) voice_counts.push_back(taint.total_slots == 0 ? 0 : s.slots);
  const SealedLayout sealed = emitted.arena.seal(voice_counts, options.max_block);
  plan.sealed_slots = sealed.slots;
  plan.voice_bases = sealed.voice_bases;

  // 2. Object indices.
  const ObjectMap objects = map_objects(resolved, taint, layout);

  // 3. Every port that owns a slot.
  auto port_slots = std::make_shared<std::map<PortId, uint32_t>>(emitted.input_slots.begin(), emitted.input_slots.end());
  for (const auto& [port, slot] : emitted.output_slots) (*port_slots)[port] = slot;
  plan.ports = port_slots;

  // 4. The caller's probes and audio tap.
  if (probes) {
    auto tap = probes->bind_tap(*port_slots, emitted.voice_set_of_port, emitted.arena, options.max_block);
    if (!tap) return unexpected(CompileError(tap.error()));
    plan.tap = std::move(*tap);
    ProbeMap map;
    map.set_sizes = emitted.arena.set_slots;
    map.shared_slots = emitted.arena.shared;
    map.overflowed = emitted.arena.full;
    map.port_slots = port_slots;
    map.aliases = probe_aliases(resolved, *port_slots);
    map.voice_sets = emitted.voice_set_of_port;
    map.sample_rate = options.sample_rate;
    auto bound = probes->bind_plan(map);
    if (!bound) return unexpected(CompileError(bound.error()));
    plan.inlet = std::move(bound->inlet);
    plan.probes = std::move(bound->bindings);
  }

  // 5. Voice sets.
  build_voice_sets(plan, registry, resolved, taint, layout, objects, voice_counts, std::move(emitted.voice_steps));
  plan.set_order.assign(taint.order.begin(), taint.order.end());

  // 6. Array and sample bindings.
  bind_arrays(plan, resolved, registry, objects);
  bind_samples(plan, resolved, registry, objects, source);

  // 7. Launch and mute targets, mute counts, run states.
  bind_targets(plan, doc, resolved, objects);

  // 8. Shared objects with their keys.
  plan.nodes.resize(objects.shared_count);
  plan.identities.resize(objects.shared_count);
  for (size_t m = 0; m < modules; ++m) {
    if (objects.voiced[m]) continue;
    const uint32_t i = objects.index[m];
    DORVEK_ASSERT(i < plan.nodes.size() && !plan.nodes[i], "every shared module has an object index of its own");
    const NodeRecord& record = *resolved.flat.nodes[m].record;
    plan.nodes[i] = build_object(*resolved.specs[m], registry, record, source);
    plan.identities[i] = identity_of(registry, resolved, m);
    prepare_content(*plan.nodes[i], registry, record, false, i, plan.prepared);
  }

  // 9. One key per per-voice module, sets in set order.
  plan.voice_identities.resize(objects.voiced_count);
  for (const std::vector<size_t>& set : objects.set_modules)
    for (size_t m : set) plan.voice_identities[objects.index[m]] = identity_of(registry, resolved, m);

  // 10. Note routes and the voice owners.
  for (size_t m = 0; m < modules; ++m) {
    if (objects.voiced[m]) continue;
    for (size_t s = 0; s < taint.sets.size(); ++s) {
      if (taint.sets[s].terminal != m) continue;
      if (plan.nodes[objects.index[m]]->notes_out()) {
        const auto stream = static_cast<uint32_t>(plan.note_routes.size() + 1);
        plan.note_routes.push_back({objects.index[m], stream, static_cast<uint32_t>(s)});
      }
      break;
    }
  }
  for (size_t m = 0; m < modules; ++m) {
    const graph::NodeContext& state = taint.state[m];
    if (state.is_voice())
      plan.voice_owners.emplace_back(resolved.flat.nodes[m].id, resolved.flat.nodes[taint.sets[state.set].terminal].id);
  }
  plan.poly_ports = std::move(taint.poly_ports);
  plan.summed_ports = std::move(emitted.summed_inputs);

  // 11. Voice objects: each voice of each set holds its own copy of the set's modules.
  // The registry is asked once per module, not once per voice.
  std::vector<ObjectRecipe> recipes;
  for (size_t s = 0; s < plan.voice_sets.size(); ++s) {
    const VoiceSet& set = plan.voice_sets[s];
    if (set.first_voice == set.end_voice) continue;
    recipes.clear();
    for (size_t m : objects.set_modules[s]) recipes.push_back(object_recipe(*resolved.specs[m], registry));
    plan.voice_nodes.reserve(plan.voice_nodes.size() + (set.end_voice - set.first_voice) * recipes.size());
    for (uint32_t v = set.first_voice; v < set.end_voice; ++v) {
      for (size_t j = 0; j < objects.set_modules[s].size(); ++j) {
        const size_t m = objects.set_modules[s][j];
        const auto at = static_cast<uint32_t>(plan.voice_nodes.size());
        const NodeRecord& record = *resolved.flat.nodes[m].record;
        plan.voice_nodes.push_back(build_object(recipes[j], record, source));
        prepare_content(*plan.voice_nodes.back(), registry, record, true, at, plan.prepared);
      }
    }
  }

  // 12., 13. The pool, with every constant and parameter slot written.
  plan.pool = BufferPool(sealed.slots, options.max_block);
  const auto write_constant = [&](uint32_t slot, float value) {
    DORVEK_ASSERT(slot < plan.pool.slots(), "slot index out of range: a constant past the pool");
    plan.pool.fill_slot(slot, value);
  };
  for (const auto& [bits, slot] : emitted.constant_slots) write_constant(slot, std::bit_cast<float>(bits));
  for (const auto& [slot, value] : layout.constants) write_constant(slot, value);

  // 14., 15. The slot table resolved once per voice and once for the shared pass.
  // Whether a reference lies inside the arena does not depend on the voice: checked once.
  auto table = emitted.arena.table(emitted.slots, 0);
  if (!table) return unexpected(CompileError(table.error()));
  plan.voice_slot_tables.reserve(plan.voices.size());
  for (size_t v = 0; v < plan.voices.size(); ++v) {
    DORVEK_ASSERT(v < plan.voice_bases.size(), "voice inside the sealed pool");
    std::vector<uint32_t> row;
    row.reserve(emitted.slots.size());
    for (const uint32_t ref : emitted.slots) row.push_back(slot_ref::resolve(ref, plan.voice_bases[v]));
    plan.voice_slot_tables.push_back(std::move(row));
  }
  plan.slot_list = std::move(*table);
  auto sums = emitted.arena.table(emitted.voice_sum_slots, 0);
  if (!sums) return unexpected(CompileError(sums.error()));
  plan.sum_targets = std::move(*sums);

  plan.head = std::move(emitted.global_steps);
  plan.segments = std::move(emitted.tier_steps);
  if (plan.segments.empty()) plan.segments.emplace_back();
  plan.islands = std::move(emitted.island_steps);
  plan.gains = std::move(emitted.gains);

  // 16., 17. Cable chains and depths.
  bind_cables(plan, doc, resolved, emitted.cables);

  // 18. Parameters and everything the runtime fills later, at their final size.
  for (const auto& [param, slot] : layout.params) plan.params.emplace(param, ParamBinding{slot.slot, slot.stepped});
  plan.pending_params.reserve(plan.params.size());
  plan.mute_replay.reserve(plan.mute_targets.size());
  plan.voice_pairs.reserve(plan.voices.size());
  plan.pending_launches.reserve(std::max(kMinLaunches, 2 * plan.mute_targets.size()));

  // 19. A fresh transport and macro bank.
  plan.transport = std::make_shared<Transport>();
  plan.macros = std::make_shared<MacroBank>();

  // 20. Room for the notes routed in one block.
  plan.note_scratch.reserve(kNotesPerRoute * plan.note_routes.size());

  plan.outputs = std::move(layout.patch_output_slots);
  plan.output_names = std::move(resolved.output_names);
  plan.inputs = std::move(layout.patch_input_slots);
  plan.input_names = std::move(resolved.input_names);

  // 21. Every idle voice rests on middle C.
  seed_rest_pitch(plan);

  // The slots that something reads: their writers may leave the others unwritten.
  plan.mark_reads();

  // The order the shared step lists run in, module runs of one kind batched.
  plan.head_groups = group_steps(plan.head, plan.shared_context());
  for (const std::vector<Step>& segment : plan.segments)
    plan.segment_groups.push_back(group_steps(segment, plan.shared_context()));
  return plan;
}

}  // namespace vesk::compile::plan
