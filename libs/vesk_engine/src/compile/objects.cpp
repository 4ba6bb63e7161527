// Module objects: where each lies, and how one is made and fed from its document record.

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/compile/assemble.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::compile {

// Turns the layout's per-set object indices into one numbering over all per-voice objects by
// laying the sets end to end. With counts 2 and 3 the sets start at 0 and 2, so object 1 of the
// second set gets index 3. Shared objects keep their layout index, so an index means something
// only together with the voiced flag.
ObjectMap map_objects(const Resolved& resolved, const Taint& taint, const Layout& layout) {
  const size_t n = resolved.flat.nodes.size();
  DORVEK_ASSERT(layout.objects.size() == n && taint.state.size() == n && taint.per_voice.size() == n,
                "the layout and the voice analysis cover every module");
  ObjectMap map;
  map.voiced.assign(n, 0);
  map.index.assign(n, 0);
  map.set_modules.resize(taint.sets.size());
  map.first_voiced.reserve(taint.sets.size());
  uint32_t running = 0;
  // Every set gets a start, even one with no objects; a set without a count adds nothing to the
  // running total.
  for (size_t s = 0; s < taint.sets.size(); ++s) {
    map.first_voiced.push_back(running);
    running += s < layout.voiced_counts.size() ? layout.voiced_counts[s] : 0;
  }
  // Modules are visited in flat order, so each set's module list is in that order too. The test
  // for per-voice must match the one used when the layout numbered the objects, or the indices
  // would be read against the wrong counter.
  for (size_t m = 0; m < n; ++m) {
    const graph::NodeContext& state = taint.state[m];
    if (state.is_voice() && taint.per_voice[m]) {
      DORVEK_ASSERT(state.set < taint.sets.size(), "a per-voice module belongs to a voice set");
      map.voiced[m] = 1;
      map.index[m] = map.first_voiced[state.set] + layout.objects[m];
      map.set_modules[state.set].push_back(m);
      ++map.voiced_count;
    } else {
      map.index[m] = layout.objects[m];
      ++map.shared_count;
    }
  }
  return map;
}

namespace {

// The buffer the source gives for a reference; the empty buffer when it gives none.
SampleBufferRef buffer_of(const samples::SampleSource& source, const SampleRef* reference) {
  if (!reference) return SampleBuffer::empty();
  SampleBufferRef buffer = source.buffer(*reference);
  return buffer ? buffer : SampleBuffer::empty();
}

// Feeds one set of arrays and note lanes: every array control of the kind gets the held values or
// its defaults, every note-lane control only a lane that is held.
template <class Lane, class Values, class SetNotes, class SetArray>
void feed_arrays(std::span<const ArraySpec> arrays, Lane&& lane_of, Values&& values_of, SetNotes&& set_notes,
                 SetArray&& set_array) {
  for (const ArraySpec& a : arrays) {
    const ControlId control{a.control};
    if (a.kind == ArrayKind::Notes) {
      if (const NoteLane* lane = lane_of(control)) set_notes(a.control, *lane);
    } else if (const std::vector<float>* values = values_of(control)) {
      set_array(a.control, std::span<const float>(*values));
    } else {
      set_array(a.control, a.default_values);
    }
  }
}

// Returns the first entry for the control, or null. The pointer leads into the list, so it is good
// only while the list is unchanged.
template <class T>
const T* find_control(const std::vector<T>& list, ControlId control) {
  for (const T& v : list)
    if (v.control == control) return &v;
  return nullptr;
}

}  // namespace

// Collects what the registry knows of a kind once, so that several objects can be built without
// looking it up again. The recipe points at the spec and at knobs inside it, so the spec must
// outlive it.
ObjectRecipe object_recipe(const ModuleSpec& spec, const Registry& registry) {
  ObjectRecipe recipe{&spec, registry.arrays(spec.id), registry.samples(spec.id), {}};
  for (const PortSpec& p : spec.ports)
    if (p.knob && registry.is_structural(spec.id, p.knob->control)) recipe.structural.push_back(&*p.knob);
  return recipe;
}

// Makes a recipe for this one call; use the other overload when building many objects of a kind.
std::unique_ptr<Node> build_object(const ModuleSpec& spec, const Registry& registry, const NodeRecord& record,
                                   const samples::SampleSource& source) {
  return build_object(object_recipe(spec, registry), record, source);
}

// Makes a node and feeds it in a fixed order: current arrays and notes, sequences, stored
// patterns, samples, then the structural knobs.
std::unique_ptr<Node> build_object(const ObjectRecipe& recipe, const NodeRecord& record,
                                   const samples::SampleSource& source) {
  const ModuleSpec& spec = *recipe.spec;
  DORVEK_ASSERT(spec.make != nullptr, "a registered kind has a constructor");
  std::unique_ptr<Node> node = spec.make();
  DORVEK_ASSERT(node != nullptr, "a kind's constructor makes a node");
  const std::span<const ArraySpec> arrays = recipe.arrays;

  feed_arrays(
      arrays, [&](ControlId c) { return record.note_lane(c); }, [&](ControlId c) { return record.array(c); },
      [&](uint16_t c, const NoteLane& lane) { node->set_notes(c, lane); },
      [&](uint16_t c, std::span<const float> v) { node->set_array(c, v); });

  for (const SequenceValue& s : record.sequences) node->set_sequence(s.control.value, s.sequence);

  // A record without pattern slots skips this block, so its node gets no pattern calls at all.
  const auto slots = record.pattern_slots();
  if (!slots.empty()) {
    std::vector<uint32_t> ids;
    ids.reserve(slots.size());
    for (const auto& [slot, name] : slots) ids.push_back(slot);
    // Comes before the set_pattern calls below, so the node is told which slot ids exist before
    // content arrives for them.
    node->configure_patterns(record.pattern, ids);
    // A stored pattern is addressed by its slot number, as the bank knows it.
    for (const PatternSlot& p : record.patterns) {
      // The rules are those for the current content, applied to the pattern alone: an array the
      // pattern lacks gets the kind's default, not the record's current values.
      feed_arrays(
          arrays,
          [&](ControlId c) -> const NoteLane* {
            const NoteLaneValue* v = find_control(p.notes, c);
            return v ? &v->lane : nullptr;
          },
          [&](ControlId c) -> const std::vector<float>* {
            const ArrayValue* v = find_control(p.arrays, c);
            return v ? &v->values : nullptr;
          },
          [&](uint16_t c, const NoteLane& lane) { node->set_pattern_notes(p.slot, c, lane); },
          [&](uint16_t c, std::span<const float> v) { node->set_pattern_array(p.slot, c, v); });
      for (const SequenceValue& s : p.sequences) node->set_pattern_sequence(p.slot, s.control.value, s.sequence);
    }
  }

  // Walks the kind's declared samples rather than the record's, so a control with no sample chosen
  // is still set, to the empty buffer.
  for (const SampleDecl& s : recipe.samples) {
    SampleBufferRef buffer = buffer_of(source, record.sample(ControlId{s.control}));
    node->set_sample(s.control, buffer);
  }

  // Falls back to the default just as structure_hash does, so a node's key and its configured
  // object agree on the value.
  for (const KnobSpec* knob : recipe.structural)
    node->configure(knob->control, record.param(ControlId{knob->control}).value_or(knob->default_value));
  return node;
}

// Asks an existing object to prepare the record's current notes and sequences without changing it.
// A null result is dropped. Each entry carries the voiced flag and index given by the caller,
// which together name the object it belongs to. Plain arrays and stored patterns are not covered.
void prepare_content(const Node& object, const Registry& registry, const NodeRecord& record, bool voiced,
                     uint32_t index, std::vector<PreparedContent>& out) {
  for (const ArraySpec& a : registry.arrays(record.kind)) {
    if (a.kind != ArrayKind::Notes) continue;
    if (const NoteLane* lane = record.note_lane(ControlId{a.control}))
      if (auto p = object.prepare_notes(a.control, *lane)) out.push_back({voiced, index, std::move(p)});
  }
  for (const SequenceValue& s : record.sequences)
    if (auto p = object.prepare_sequence(s.control.value, s.sequence)) out.push_back({voiced, index, std::move(p)});
}

}  // namespace vesk::compile
