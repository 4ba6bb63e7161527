#include "vesk_engine/runtime/live.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dorvek_serial/fatal.hpp"

namespace vesk {

namespace {

// Calls `f` on the module object a binding names: the shared module, or each voice's copy of a
// voiced one, first voice to last.
template <class F>
void for_each_object(Plan& plan, uint64_t node, bool voiced, F&& f) noexcept {
  if (!voiced) {
    DORVEK_ASSERT(node < plan.nodes.size(), "index out of range: a binding's module lies past the plan's modules");
    if (plan.nodes[node]) f(*plan.nodes[node]);
    return;
  }
  // The sets are ordered by their ranges of voiced modules: the first whose range ends past the
  // module is the only one that can hold it.
  const auto it = std::upper_bound(plan.voice_sets.begin(), plan.voice_sets.end(), node,
                                   [](uint64_t n, const VoiceSet& s) { return n < uint64_t{s.first_node} + s.nodes_per_voice; });
  if (it == plan.voice_sets.end() || node < it->first_node) return;
  const VoiceSet& set = *it;
  for (size_t v = set.first_voice; v < set.end_voice; ++v) {
    const size_t at = size_t{set.node_base} + (v - set.first_voice) * set.nodes_per_voice + (node - set.first_node);
    if (at >= plan.voice_nodes.size()) break;
    if (plan.voice_nodes[at]) f(*plan.voice_nodes[at]);
  }
}

}  // namespace

bool set_param(Plan& plan, const ParamRef& param, float value) noexcept {
  // A controller's or a host's NaN would otherwise reach the audio.
  if (!std::isfinite(value)) return false;
  ParamBinding* found = plan.params.find(param);
  if (!found) return false;
  ParamBinding& b = *found;
  if (b.stepped) {
    plan.pool.fill_slot(b.slot, value);
    return true;
  }
  // A knob moved again within the block only retargets its waiting ramp: found directly, so a
  // block of many moving knobs costs one step per move.
  if (b.pending < plan.pending_params.size() && plan.pending_params[b.pending].param == param) {
    plan.pending_params[b.pending].target = value;
    return true;
  }
  DORVEK_ASSERT(plan.pending_params.size() < plan.pending_params.capacity(),
                "pending ramps past the capacity reserved for the plan's parameters");
  b.pending = static_cast<uint32_t>(plan.pending_params.size());
  plan.pending_params.push_back({b.slot, value, param});
  return true;
}

bool knows_param(const Plan& plan, const ParamRef& param) noexcept { return plan.params.contains(param); }

void start_ramps(Plan& plan, size_t frames) noexcept {
  const size_t width = plan.pool.slot_frames;
  for (const ParamRamp& r : plan.pending_params) {
    const float from = width ? plan.pool.channels(r.slot, width).left[width - 1] : 0.0f;
    if (from == r.target) continue;  // already there: nothing to write
    plan.pool.ramp_slot(r.slot, frames, from, r.target);
  }
}

void settle_ramps(Plan& plan) noexcept {
  for (const ParamRamp& r : plan.pending_params) {
    plan.pool.fill_slot(r.slot, r.target);
    if (ParamBinding* b = plan.params.find(r.param)) b->pending = ParamBinding::kNotPending;
  }
  plan.pending_params.clear();
}

bool set_edge_amount(Plan& plan, const Edge& edge, float amount) noexcept {
  if (!std::isfinite(amount)) return false;
  const auto it = plan.edges.find(edge);
  if (it == plan.edges.end()) return false;
  const uint32_t cable = it->second;
  DORVEK_ASSERT(cable < plan.edge_amounts.size(), "index out of range: a cable past the plan's amounts");
  plan.edge_amounts[cable] = amount;
  if (cable >= plan.edge_gains.size()) return true;
  for (uint32_t g : plan.edge_gains[cable]) {
    DORVEK_ASSERT(g < plan.gains.size() && g < plan.gain_chains.size(), "index out of range: a gain past the plan's gains");
    const uint32_t chain = plan.gain_chains[g];
    DORVEK_ASSERT(chain < plan.chains.size(), "index out of range: a gain's chain past the plan's chains");
    float product = 1.0f;
    for (uint32_t c : plan.chains[chain]) product *= c < plan.edge_amounts.size() ? plan.edge_amounts[c] : 1.0f;
    plan.gains[g] = product;
  }
  return true;
}

bool set_array(Plan& plan, const ParamRef& param, std::span<const float> values) noexcept {
  const auto it = plan.arrays.find(param);
  if (it == plan.arrays.end()) return false;
  ArrayBinding& b = it->second;
  if (b.notes_kind || values.size() > b.capacity || values.size() > b.values.capacity()) return false;
  b.values.assign(values.begin(), values.end());  // within the reserved capacity
  const uint16_t control = param.control.value;
  for_each_object(plan, b.node, b.voiced, [&](Node& n) { n.set_array(control, b.values); });
  return true;
}

SampleBufferRef set_sample(Plan& plan, const ParamRef& param, SampleBufferRef buffer) noexcept {
  const auto it = plan.samples.find(param);
  if (it == plan.samples.end()) return buffer;
  SampleBinding& b = it->second;
  const uint16_t control = param.control.value;
  for_each_object(plan, b.node, b.voiced, [&](Node& n) {
    // The module hands back what it held: the binding's buffer, which the binding still holds,
    // so dropping this reference never releases it.
    SampleBufferRef given = buffer;
    n.set_sample(control, given);
  });
  std::swap(b.buffer, buffer);
  return buffer;
}

std::optional<ArrayEdit> ArrayEdit::make(const ParamRef& key, std::span<const float> values) noexcept {
  if (values.size() > kCapacity) return std::nullopt;
  ArrayEdit e;
  std::copy(values.begin(), values.end(), e.data.begin());
  e.len = values.size();
  e.key = key;
  return e;
}

std::span<const float> ArrayEdit::values() const noexcept {
  DORVEK_ASSERT(len <= kCapacity, "an array edit holds at most 64 values");
  return {data.data(), len};
}

}  // namespace vesk
