// Voice sets: each set's voice range, its block of voice objects, the slots of its terminal's
// note outputs and its channel knob.

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/compile/assemble.hpp"
#include "vesk_node/note.hpp"

namespace vesk::compile {

// Rebuilds the plan's sets from taint.sets. The set's position s also indexes voice_counts,
// layout.voiced_counts, objects.first_voiced and voice_steps, so all of them must follow the same
// set order. plan.ports has to be filled beforehand.
void build_voice_sets(Plan& plan, const Registry& registry, const Resolved& resolved, const Taint& taint,
                      const Layout& layout, const ObjectMap& objects, const std::vector<uint32_t>& voice_counts,
                      std::vector<std::vector<Step>> voice_steps) {
  DORVEK_ASSERT(plan.ports != nullptr, "the port map is built before the voice sets");
  const std::map<PortId, uint32_t>& ports = *plan.ports;
  plan.voice_sets.clear();
  plan.voice_sets.reserve(taint.sets.size());
  uint32_t voices = 0;
  uint32_t objects_used = 0;
  for (size_t s = 0; s < taint.sets.size(); ++s) {
    const SetSpec& spec = taint.sets[s];
    DORVEK_ASSERT(spec.terminal < resolved.flat.nodes.size(), "index out of range: a set's terminal");
    const graph::FlatNode& terminal = resolved.flat.nodes[spec.terminal];
    const NodeRecord& record = *terminal.record;
    VoiceSet set;
    set.owner = terminal.id;

    // The terminal's note outputs: by port name, or for a note input by its kind whatever the
    // port is called.
    std::vector<uint32_t>* lists[] = {&set.pitch_slots, &set.gate_slots, &set.velocity_slots, &set.pressure_slots,
                                      &set.timbre_slots};
    for (const PortEntry& port : record.ports.entries) {
      if (port.dir != PortDir::Output) continue;
      std::optional<NoteSource> source = note_source_from_port(port.name);
      if (!source) source = note_source_from_kind(record.kind);
      // An output that neither its name nor the node's kind ties to a note source gets no slot
      // list.
      if (!source) continue;
      const auto it = ports.find(port.id);
      DORVEK_ASSERT(it != ports.end(), "a note output of a voice set's terminal has a slot");
      // The enumerator's value picks the list, so the order of lists must match the order of
      // NoteSource.
      lists[static_cast<size_t>(*source)]->push_back(it->second);
    }

    if (const std::optional<uint16_t> c = registry.control_named(record, "channel")) {
      const auto it = layout.params.find(ParamRef{terminal.id, ControlId{*c}});
      // A terminal without a channel control, or whose control has no place in the layout, keeps
      // the default channel_slot.
      if (it != layout.params.end()) set.channel_slot = it->second.slot;
    }

    // A set past the end of the counts gets no voices, which leaves an empty range.
    const uint32_t count = s < voice_counts.size() ? voice_counts[s] : 0;
    const uint32_t per_voice = s < layout.voiced_counts.size() ? layout.voiced_counts[s] : 0;
    // Ranges are half open and adjoin. With 4 and 2 voices of 3 and 5 objects each, the sets cover
    // voices 0 to 4 and 4 to 6, with node_base 0 and 12.
    set.first_voice = voices;
    set.end_voice = voices + count;
    voices = set.end_voice;
    set.node_base = objects_used;
    if (count > 0) objects_used += count * per_voice;
    set.nodes_per_voice = per_voice;
    // Read without a bounds test, so first_voiced needs an entry for every set, including those
    // with no voices.
    set.first_node = objects.first_voiced[s];
    set.state_base = objects.first_voiced[s];

    set.terminal = {objects.voiced[spec.terminal] != 0, objects.index[spec.terminal]};
    set.live = resolved.plays_notes[spec.terminal] == 0;
    set.config = spec.config;
    // Set when a cable leaves the terminal's gate output, as found while the sets were sized.
    set.linger = spec.gate_used;
    if (s < voice_steps.size()) set.body = std::move(voice_steps[s]);
    plan.voice_sets.push_back(std::move(set));
  }
  // After the loop, voices is the sum of all counts, so each set's range indexes into this one
  // array.
  plan.voices.assign(voices, VoiceState{});
}

}  // namespace vesk::compile
