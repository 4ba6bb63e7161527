// Live bindings: where a live edit of an array, a sample, a cable depth or a mute lands in a plan.

#include <algorithm>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/compile/assemble.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::compile {

// Keys each binding by node id and control. Manifest arrays go in first, so a tail sequence on the
// same control replaces the binding made for it.
void bind_arrays(Plan& plan, const Resolved& resolved, const Registry& registry, const ObjectMap& objects) {
  for (size_t m = 0; m < resolved.flat.nodes.size(); ++m) {
    const graph::FlatNode& node = resolved.flat.nodes[m];
    const NodeRecord& record = *node.record;
    const uint64_t index = objects.index[m];
    const bool voiced = objects.voiced[m] != 0;
    for (const ArraySpec& a : registry.arrays(record.kind))
      plan.arrays.insert_or_assign(ParamRef{node.id, ControlId{a.control}},
                                   ArrayBinding::for_manifest(index, voiced, a, record));
    // The sequences of a tail whose lanes carry no knob: one binding per lane the tail can have.
    const VariadicSpec* tail = registry.variadic(record.kind);
    if (!tail || tail->lane_knob_template || !tail->control_base) continue;
    const uint32_t base = *tail->control_base;
    for (const SequenceValue& s : record.sequences) {
      const uint32_t c = s.control.value;
      // The lower bound is tested first because the subtraction is unsigned. With base 8 and a
      // max_count of 4, controls 8 to 11 get a binding, 12 gives 4 and is skipped, and 7 stops at
      // the first test instead of wrapping to a huge number.
      if (c < base || c - base >= tail->max_count) continue;
      ArrayBinding b;
      b.sequence = s.sequence;
      b.node = index;
      b.voiced = voiced;
      plan.arrays.insert_or_assign(ParamRef{node.id, s.control}, std::move(b));
    }
  }
}

// Each declared sample gets a binding, even if the record names no reference or the source returns
// an empty buffer; the binding's buffer then keeps its default.
void bind_samples(Plan& plan, const Resolved& resolved, const Registry& registry, const ObjectMap& objects,
                  const samples::SampleSource& source) {
  for (size_t m = 0; m < resolved.flat.nodes.size(); ++m) {
    const graph::FlatNode& node = resolved.flat.nodes[m];
    for (const SampleDecl& s : registry.samples(node.record->kind)) {
      SampleBinding b;
      if (const SampleRef* ref = node.record->sample(ControlId{s.control}))
        if (SampleBufferRef buffer = source.buffer(*ref)) b.buffer = std::move(buffer);
      b.node = objects.index[m];
      b.voiced = objects.voiced[m] != 0;
      plan.samples.insert_or_assign(ParamRef{node.id, ControlId{s.control}}, std::move(b));
    }
  }
}

// Fills the mute targets first, then derives the counts and run states from them, so that the
// three agree. A target lists shared and per-voice object indices apart, as each kind has its own
// count table.
void bind_targets(Plan& plan, const Document& doc, const Resolved& resolved, const ObjectMap& objects) {
  // The objects of the members that are modules of this compile, in member order.
  const auto target_of = [&](const std::vector<NodeId>& members, bool muted) {
    MuteTarget t;
    t.muted = muted;
    for (NodeId id : members) {
      const auto it = resolved.index.find(id);
      if (it == resolved.index.end()) continue;
      (objects.voiced[it->second] ? t.voiced : t.nodes).push_back(objects.index[it->second]);
    }
    return t;
  };

  auto& targets = plan.mute_targets;
  targets.clear();
  std::vector<NodeId> one(1);
  for (const graph::FlatNode& node : resolved.flat.nodes) {
    one[0] = node.id;
    targets.insert_or_assign(node.id, target_of(one, node.record->muted));
  }
  for (const auto& [shell, members] : resolved.flat.subgrids) {
    // A shell without a record in the document counts as not muted.
    const NodeRecord* record = doc.node(shell);
    targets.insert_or_assign(shell, target_of(members, record && record->muted));
  }
  std::vector<NodeId> every;
  every.reserve(resolved.flat.nodes.size());
  for (const graph::FlatNode& node : resolved.flat.nodes) every.push_back(node.id);
  // One target under id {0, 0} covers every module; it starts unmuted and so adds nothing to the
  // counts below.
  targets.insert_or_assign(NodeId{0, 0}, target_of(every, false));

  // Each muted target adds one to every object it lists. A muted module that is also a member of
  // one muted shell gets 2: one from its own target, one from the shell's.
  plan.mute_counts.assign(objects.shared_count, 0);
  plan.voice_mute_counts.assign(objects.voiced_count, 0);
  for (const auto& [id, t] : targets) {
    if (!t.muted) continue;
    for (uint32_t i : t.nodes) {
      DORVEK_ASSERT(i < plan.mute_counts.size(), "index out of range: a target reaches past the shared modules");
      ++plan.mute_counts[i];
    }
    for (uint32_t i : t.voiced) {
      DORVEK_ASSERT(i < plan.voice_mute_counts.size(), "index out of range: a target reaches past the voiced modules");
      ++plan.voice_mute_counts[i];
    }
  }
  const auto state_of = [](uint16_t count) { return count ? NodeState::Silenced : NodeState::Running; };
  plan.node_states.clear();
  plan.voice_node_states.clear();
  for (uint16_t c : plan.mute_counts) plan.node_states.push_back(state_of(c));
  for (uint16_t c : plan.voice_mute_counts) plan.voice_node_states.push_back(state_of(c));
}

// `cables` runs parallel to the gains, so g is a gain index. gain_chains leads from a gain to its
// flat cable, chains from there to the document cables, and edge_gains back from a document cable
// to its gains.
void bind_cables(Plan& plan, const Document& doc, const Resolved& resolved, const std::vector<uint32_t>& cables) {
  const std::vector<graph::FlatEdge>& flat = resolved.flat.edges;
  plan.gain_chains.assign(cables.size(), Plan::kNoChain);
  plan.edges.clear();
  plan.edge_gains.clear();
  plan.edge_amounts.clear();
  // Every document cable a gain passes through gets an index, in the order first met.
  for (size_t g = 0; g < cables.size(); ++g) {
    const uint32_t cable = cables[g];
    if (cable == kNoCable) continue;
    DORVEK_ASSERT(cable < flat.size(), "index out of range: a gain's cable past the flat cables");
    plan.gain_chains[g] = cable;
    for (const Edge& e : flat[cable].via) {
      // The next free index is the size of edge_gains, which grows in step with edge_amounts. If
      // gain 0 passes A and B and gain 1 passes B and C, then A, B and C become 0, 1 and 2, and
      // edge_gains[1] holds 0 and 1.
      const auto [it, fresh] = plan.edges.try_emplace(e, static_cast<uint32_t>(plan.edge_gains.size()));
      if (fresh) {
        plan.edge_gains.emplace_back();
        plan.edge_amounts.push_back(doc.edge_amount(e));
      }
      plan.edge_gains[it->second].push_back(static_cast<uint32_t>(g));
    }
  }
  // Per flat cable, the indices of the cables along it (one that scales no gain counts as 1.0).
  plan.chains.clear();
  plan.chains.reserve(flat.size());
  // Needs the finished index from the loop above; built earlier, cables that do scale a gain would
  // be entered as kNoChain.
  for (const graph::FlatEdge& f : flat) {
    std::vector<uint32_t> chain;
    chain.reserve(f.via.size());
    for (const Edge& e : f.via) {
      const auto it = plan.edges.find(e);
      chain.push_back(it == plan.edges.end() ? Plan::kNoChain : it->second);
    }
    plan.chains.push_back(std::move(chain));
  }
}

}  // namespace vesk::compile
