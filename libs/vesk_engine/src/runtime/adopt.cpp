// A recompiled plan taking over the running one's state on the audio thread (`Plan::adopt_from`).

#include <cmath>
#include <utility>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace vesk {

namespace {

// An identity no compiled node has: marks an old entry already taken, so that an old object is
// exchanged or adopted from at most once.
constexpr NodeId kTaken{UINT32_MAX, UINT32_MAX};

// The first entry of `old` for the same node and kind, or -1.
ptrdiff_t find_identity(const std::vector<NodeIdentity>& old, const NodeIdentity& wanted) noexcept {
  for (size_t m = 0; m < old.size(); ++m)
    if (old[m].id == wanted.id && old[m].kind_fingerprint == wanted.kind_fingerprint) return ptrdiff_t(m);
  return -1;
}

// The voice set whose range of voiced modules holds module `node`, or nullptr.
const VoiceSet* set_of_node(const Plan& plan, size_t node) noexcept {
  for (const VoiceSet& set : plan.voice_sets)
    if (node >= set.first_node && node < size_t{set.first_node} + set.nodes_per_voice) return &set;
  return nullptr;
}

// The first set of `plan` played by `owner`, or nullptr.
const VoiceSet* set_of_owner(const Plan& plan, NodeId owner) noexcept {
  for (const VoiceSet& set : plan.voice_sets)
    if (set.owner == owner) return &set;
  return nullptr;
}

uint32_t voice_count(const VoiceSet& set) noexcept { return set.end_voice - set.first_voice; }

// Voice `j`'s copy of voiced module `node` of `set`.
std::unique_ptr<Node>& voice_copy(Plan& plan, const VoiceSet& set, size_t j, size_t node) noexcept {
  const size_t at = size_t{set.node_base} + j * set.nodes_per_voice + (node - set.first_node);
  DORVEK_ASSERT(at < plan.voice_nodes.size(), "index out of range: a voice copy past the plan's voice modules");
  return plan.voice_nodes[at];
}

// Carries one object: the same structure moves the old object over (true), a changed one lets the
// fresh object adopt from it.
bool carry(std::unique_ptr<Node>& fresh, std::unique_ptr<Node>& running, bool same_structure) noexcept {
  if (same_structure) {
    std::swap(fresh, running);
    return true;
  }
  if (fresh && running) fresh->adopt_structure(*running);
  return false;
}

// Calls `f` on the object a binding names: the shared module, or every voice copy of a voiced one.
template <class F>
void each_bound(Plan& plan, uint64_t node, bool voiced, F&& f) noexcept {
  if (!voiced) {
    DORVEK_ASSERT(node < plan.nodes.size(), "index out of range: a binding's module lies past the plan's modules");
    if (plan.nodes[node]) f(*plan.nodes[node]);
    return;
  }
  const VoiceSet* set = set_of_node(plan, node);
  if (!set) return;
  for (uint32_t j = 0; j < voice_count(*set); ++j)
    if (auto& n = voice_copy(plan, *set, j, node)) f(*n);
}

// The value old voice `voice` last had in the first of `refs`, or 0 without one.
float last_value(const Plan& plan, const std::vector<uint32_t>& refs, size_t voice) noexcept {
  const size_t width = plan.pool.slot_frames;
  if (refs.empty() || width == 0 || voice >= plan.voice_bases.size()) return 0.0f;
  const uint32_t slot = slot_ref::resolve(refs.front(), plan.voice_bases[voice]);
  DORVEK_ASSERT(slot < plan.pool.slots(), "slot index out of range: a note slot past the pool");
  return plan.pool.slot_data(slot)[width - 1];
}

void fill(Plan& plan, const std::vector<uint32_t>& refs, size_t voice, float value) noexcept {
  const uint32_t base = plan.voice_bases[voice];
  for (uint32_t r : refs) plan.pool.fill_slot(slot_ref::resolve(r, base), value);
}

}  // namespace

uint64_t Plan::adopt_from(Plan& old) noexcept {
  Plan& next = *this;
  // The clock and the macros go on whatever happens; the fresh ones leave with the old plan.
  std::swap(next.transport, old.transport);
  std::swap(next.macros, old.macros);
  std::swap(next.macro_ramp, old.macro_ramp);
  if (!(next.sample_rate == old.sample_rate)) return 0;  // also NaN

  DORVEK_ASSERT(next.identities.size() >= next.nodes.size() && old.identities.size() >= old.nodes.size(),
                "an identity list shorter than its module list");
  uint64_t carried = 0;

  // Shared objects, matched by node and kind; the first match wins.
  for (size_t i = 0; i < next.identities.size() && i < next.nodes.size(); ++i) {
    const ptrdiff_t m = find_identity(old.identities, next.identities[i]);
    if (m < 0 || size_t(m) >= old.nodes.size()) continue;
    if (carry(next.nodes[i], old.nodes[m], old.identities[m].structure_hash == next.identities[i].structure_hash))
      ++carried;
    old.identities[m].id = kTaken;
  }

  // Voices of sets with the same owner, paired by position.
  next.voice_pairs.clear();
  for (const VoiceSet& set : next.voice_sets) {
    const VoiceSet* before = set_of_owner(old, set.owner);
    if (!before) continue;
    const uint32_t k = std::min(voice_count(set), voice_count(*before));
    for (uint32_t j = 0; j < k; ++j) next.voice_pairs.emplace_back(set.first_voice + j, before->first_voice + j);
  }

  // Per-voice objects: voice j's copy takes over old voice j's.
  for (size_t i = 0; i < next.voice_identities.size(); ++i) {
    const ptrdiff_t m = find_identity(old.voice_identities, next.voice_identities[i]);
    if (m < 0) continue;
    const VoiceSet* set = set_of_node(next, i);
    const VoiceSet* before = set_of_node(old, size_t(m));
    if (!set || !before || set->owner != before->owner) continue;
    const uint32_t k = std::min(voice_count(*set), voice_count(*before));
    const bool same = old.voice_identities[m].structure_hash == next.voice_identities[i].structure_hash;
    for (uint32_t j = 0; j < k; ++j)
      carry(voice_copy(next, *set, j, i), voice_copy(old, *before, j, size_t(m)), same);
    if (same) carried += k;
    old.voice_identities[m].id = kTaken;
  }

  // Contents: carried objects still hold the old document's; bring every object to the new one.
  // Lanes and sequences were made again off the audio thread and are swapped in; what they
  // replace leaves with the old plan.
  for (auto& [param, binding] : next.arrays) {
    if (binding.notes_kind) continue;
    const uint16_t control = param.control.value;
    each_bound(next, binding.node, binding.voiced, [&, &b = binding](Node& n) { n.set_array(control, b.values); });
  }
  for (PreparedContent& p : next.prepared) {
    if (!p.content) continue;
    auto& objects = p.voiced ? next.voice_nodes : next.nodes;
    DORVEK_ASSERT(p.object < objects.size(), "index out of range: prepared content for a module past the plan's");
    if (objects[p.object]) objects[p.object]->apply_prepared(p.content);
  }
  std::swap(next.prepared, old.prepared);
  // Samples: the old plan's bindings hold every buffer a carried object hands back, so nothing is
  // released here.
  for (auto& [param, binding] : next.samples) {
    const uint16_t control = param.control.value;
    each_bound(next, binding.node, binding.voiced, [&, &b = binding](Node& n) {
      SampleBufferRef given = b.buffer;
      n.set_sample(control, given);
    });
  }

  // Live mutes win over the document, both ways.
  next.mute_replay.clear();
  for (const auto& [node, target] : old.mute_targets)
    if (next.mute_targets.contains(node)) next.mute_replay.emplace_back(node, target.muted);
  for (const auto& [node, muted] : next.mute_replay) apply_mute(next, node, muted, true);
  next.mute_replay.clear();

  // Pending launches of nodes the new plan still has; the list keeps its capacity.
  next.pending_launches.clear();
  for (const LaunchCommand& c : old.pending_launches)
    if (next.pending_launches.size() < next.pending_launches.capacity() && next.mute_targets.contains(c.node))
      next.pending_launches.push_back(c);

  next.voice_serial = old.voice_serial;

  for (VoiceSet& set : next.voice_sets) {
    const VoiceSet* before = set_of_owner(old, set.owner);
    if (!before) continue;
    set.held = before->held;
    set.last_pitch = before->last_pitch;
    set.arp = before->arp;
  }

  for (const auto& [n, o] : next.voice_pairs) {
    DORVEK_ASSERT(n < next.voices.size() && o < old.voices.size() && n < next.voice_bases.size(),
                  "index out of range: a voice pair past the plans' voices");
    VoiceState& voice = next.voices[n];
    voice = old.voices[o];
    voice.gliding = false;
    if (!voice.sounding) continue;
    const auto set = set_of_voice(next, n);
    const auto before = set_of_voice(old, o);
    DORVEK_ASSERT(set && before, "a paired voice outside every voice set");
    const VoiceSet& s = next.voice_sets[*set];
    const VoiceSet& b = old.voice_sets[*before];
    fill(next, s.pitch_slots, n, glide_pitch(voice) + voice.tuning);
    fill(next, s.velocity_slots, n, voice.note.velocity);
    fill(next, s.gate_slots, n, voice.gate ? 1.0f : 0.0f);
    fill(next, s.pressure_slots, n, last_value(old, b.pressure_slots, o));
    fill(next, s.timbre_slots, n, last_value(old, b.timbre_slots, o));
  }

  seed_rest_pitch(next);
  return carried;
}

}  // namespace vesk
