// Module swap: planning a block's new kind (ports, knobs, arrays, lanes, sequences, samples and
// macro slots carried where they fit, everything else reported), applying a plan, listing the
// kinds a block can become, and growing or shrinking a block's port tail.

#include "vesk_engine/edit/swap.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_node/record.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_node/search.hpp"
#include "vesk_node/swap.hpp"

namespace vesk {

namespace {

using E = ApplyError;

// The tempo at which a synced knob's value is carried into a knob that is not synced, and back.
constexpr float kReferenceTempo = 120.0f;

constexpr std::string_view kSwapRoot = "the root is the patch itself — it has no kind to swap";
constexpr std::string_view kBanked = "this block holds a pattern bank — delete its extra patterns first";
constexpr std::string_view kArityRoot =
    "the root's ports are the patch's own interface, grown by its audio_outs — it has no manifest and no tail";
constexpr std::string_view kShellTail = "a subgrid's ports are grown from its interior, not from a manifest";

// T appears only in the return type, so it cannot be deduced and each call has to spell it out.
template <class T>
dorvek::Result<T, ApplyError> refuse(ApplyError e) {
  return dorvek::unexpected(std::move(e));
}

// std::clamp is undefined when min exceeds max, so bad bounds stop here first. The test is negated
// because comparisons with NaN are false, which catches NaN bounds as well.
float clamp_checked(float v, float min, float max) {
  if (!(min <= max)) dorvek::fatal(fmt::format("min > max, or either was NaN. min = {}, max = {}", min, max));
  return std::clamp(v, min, max);
}

// A cable with `p` at both ends counts once.
size_t cables_on(const Document& doc, PortId p) {
  return size_t(std::count_if(doc.edges.begin(), doc.edges.end(), [&](const Edge& e) { return e.from == p || e.to == p; }));
}

// Only a count of exactly 1 is singular: 0 gives "0 notes" and 1 gives "1 note".
std::string plural(size_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// Besides naming, this text serves as the test for whether a block still has its automatic name,
// so changing the format would make existing default names look chosen.
std::string default_name(std::string_view kind, NodeId id) { return std::string(kind) + " " + std::to_string(id.index); }

}  // namespace

std::string held_notes(size_t n) { return plural(n, "note"); }
std::string held_steps(size_t n) { return plural(n, "step"); }

// Works out the whole swap without touching the document. `swap_kind` applies the result, while
// `plan_swap` hands out only its report. The cheap refusals come first, so the matching below can
// rely on an existing node inside `scope` and on two known kinds.
dorvek::Result<SwapPlan, ApplyError> GraphBuilder::plan(NodeId scope, NodeId node, std::string_view kind) const {
  if (node == kRootId) return refuse<SwapPlan>(E::RootIsImmutable{std::string(kSwapRoot)});
  const Document& d = doc();
  const NodeRecord* n = d.node(node);
  if (!n) return refuse<SwapPlan>(E::UnknownNode{node});
  if (n->owner != scope) return refuse<SwapPlan>(E::OutOfScope{node});
  // A value here is the reason for refusing; an empty result lets the swap go on.
  if (auto why = swappable(n->kind, kind)) return refuse<SwapPlan>(E::CannotSwap{node, std::string(*why)});
  if (!n->pattern_name.empty()) return refuse<SwapPlan>(E::CannotSwap{node, std::string(kBanked)});
  const ModuleSpec* a = registry_->get(n->kind);
  if (!a) return refuse<SwapPlan>(E::UnknownKind{ModuleKind{n->kind}});
  const ModuleSpec* b = registry_->get(kind);
  if (!b) return refuse<SwapPlan>(E::UnknownKind{ModuleKind{std::string(kind)}});

  // The match speaks in indices for ports, `ai` into the old manifest and `bi` into the new one,
  // but in control numbers for params.
  const KindMatch match = match_kinds_with_cables(*a, *b, d, node);
  SwapPlan plan;
  SwapReport& report = plan.report;
  report.from = ModuleKind{n->kind};
  report.to = ModuleKind{std::string(kind)};

  // Declared ports.
  for (const PortSpec& p : b->ports) plan.ports.push_back({std::string(p.name), p.dir, std::nullopt});
  // `plan.ports` now holds one slot per declared port of the new kind in manifest order, so `bi`
  // indexes it directly. A slot left without an id gets a freshly allocated port when the plan is
  // applied.
  auto node_port = [&](const PortSpec& p) { return n->ports.port_by_name_and_dir(p.name, p.dir); };
  for (const auto& [ai, bi] : match.ports) plan.ports[bi].id = node_port(a->ports[ai]);
  // A rescued port keeps its id under a different name, so its cables survive. The report gives
  // the number of cables riding on the rename.
  for (const auto& [ai, bi] : match.rescued) {
    const auto id = node_port(a->ports[ai]);
    plan.ports[bi].id = id;
    report.renamed_ports.push_back({std::string(a->ports[ai].name), std::string(b->ports[bi].name), b->ports[bi].dir,
                                    id ? cables_on(d, *id) : 0});
  }
  // The report is for the reader, while `removed_ports` is what `swap_kind` uses to find the
  // cables it has to cut.
  for (size_t ai : match.dropped_ports) {
    const PortSpec& p = a->ports[ai];
    if (const auto id = node_port(p)) {
      report.dropped_ports.push_back({std::string(p.name), p.dir, cables_on(d, *id)});
      plan.removed_ports.push_back(*id);
    }
  }
  for (size_t bi : match.new_ports) report.new_ports.push_back(std::string(b->ports[bi].name));

  // The variadic tail.
  const VariadicSpec* old_tail = registry_->variadic(a->id);
  const VariadicSpec* new_tail = registry_->variadic(b->id);
  // Without a tail, or when no tail length can be read from the node's ports, the old tail counts
  // as 0 ports and nothing is carried or dropped for it.
  const auto old_len =
      old_tail ? a->tail_len(old_tail, std::span<const PortEntry>(n->ports.entries)) : std::optional<size_t>{};
  const size_t old_ports = old_len.value_or(0);
  // A tail carries over only when both run in the same direction. Six old ports into a tail of 2
  // to 4 give carried 4 and new_len 4, and the last two are dropped. One old port into the same
  // tail gives carried 1 and new_len 2, so one port is new.
  const size_t old_count = (old_len && new_tail && new_tail->dir == old_tail->dir) ? *old_len : 0;
  const size_t carried = new_tail ? std::min<size_t>(old_count, new_tail->max_count) : 0;
  const size_t new_len = new_tail ? std::clamp<size_t>(old_count, new_tail->min_count, new_tail->max_count) : 0;
  const size_t old_base = a->ports.size();
  for (size_t k = 0; k < new_len; ++k) {
    std::string name = new_tail->port_name(k);
    if (k < carried) {
      // Declared ports come first in a node's entries, so tail port k sits at `old_base + k`.
      const PortEntry& old = n->ports.entries[old_base + k];
      if (old.name != name) report.renamed_ports.push_back({old.name, name, new_tail->dir, cables_on(d, old.id)});
      plan.ports.push_back({std::move(name), new_tail->dir, old.id});
    } else {
      report.new_ports.push_back(name);
      plan.ports.push_back({std::move(name), new_tail->dir, std::nullopt});
    }
  }
  // Starts at the first port that was not carried. When the directions differ or the new kind has
  // no tail, `carried` is 0 and the entire old tail goes.
  for (size_t k = carried; k < old_ports; ++k) {
    const PortEntry& old = n->ports.entries[old_base + k];
    report.dropped_ports.push_back({old.name, old.dir, cables_on(d, old.id)});
    plan.removed_ports.push_back(old.id);
  }

  // Declared knobs. A knob whose sync switch is on reads in its synced unit and range, so synced
  // knobs are settled once every switch has its new value.
  struct Pending {
    // An index into `plan.params` rather than a pointer, because later push_backs can move the
    // vector's storage.
    size_t index;
    float held;
    // Null when the old kind has no knob for the matched control.
    const KnobSpec* old_knob;
  };
  std::vector<Pending> synced;
  for (const ParamSpec& p : b->params) {
    const auto pair = std::find_if(match.params.begin(), match.params.end(),
                                   [&](const auto& m) { return m.second == p.control; });
    // Empty both when the new param has no partner and when it has one but the node holds no value
    // for it. Either way the knob starts at its default and is reported as new.
    const std::optional<float> held = pair != match.params.end() ? n->param(ControlId{pair->first}) : std::nullopt;
    if (!held) {
      plan.params.push_back({ControlId{p.control}, std::string(p.name), p.default_value});
      report.new_knobs.push_back(std::string(p.name));
      continue;
    }
    const KnobSpec* knob = b->knob(p.control);
    const KnobSpec* old_knob = a->knob(pair->first);
    if ((knob && knob->sync) || (old_knob && old_knob->sync)) {
      // The held value goes into the plan unadjusted so that the param order stays fixed. The loop
      // after this one replaces it through the stored index.
      synced.push_back({plan.params.size(), *held, old_knob});
      plan.params.push_back({ControlId{p.control}, std::string(p.name), *held});
      continue;
    }
    float v = *held;
    // Rounding comes before clamping so that the result cannot leave the range: with a maximum of
    // 7, a held 7.6 rounds to 8 and is then clamped to 7.
    if (knob && knob->taper == Taper::Stepped) v = std::round(v);
    v = clamp_checked(v, p.min, p.max);
    // Compares bits rather than values, so a NaN that came through unchanged is not reported,
    // while a change from -0 to 0 is. Rounding a stepped knob also lands in `clamped_knobs`.
    if (std::bit_cast<uint32_t>(v) != std::bit_cast<uint32_t>(*held))
      report.clamped_knobs.push_back({std::string(p.name), *held, v});
    plan.params.push_back({ControlId{p.control}, std::string(p.name), v});
  }
  if (!synced.empty()) {
    const auto old_params = param_entries(n->params);
    const auto new_params = param_entries(plan.params);
    // A knob with no sync, or whose switch has no entry among the params, reads as off; otherwise
    // 0.5 and above is on.
    auto is_on = [](std::span<const ParamEntry> params, const KnobSpec* k) {
      if (!k || !k->sync) return false;
      for (const ParamEntry& e : params)
        if (e.control == k->sync->switch_control) return e.value >= 0.5f;
      return false;
    };
    for (const Pending& s : synced) {
      ParamValue& pv = plan.params[s.index];
      const KnobSpec& knob = *b->knob(pv.control.value);
      // Taper and range are taken from the knob as it stands under the new switch values, not from
      // its plain declaration.
      const KnobSpec stands = knob.on(new_params);
      const bool was_on = is_on(old_params, s.old_knob);
      const bool now_on = is_on(new_params, &knob);
      // The unit changes only if the switch state differs between the old and new kind and the old
      // knob had a sync to convert by. Otherwise the held number is used as it is. At the
      // reference tempo a beat lasts 60 / 120 = 0.5 seconds.
      float v = s.held;
      // A value read in beats becomes one in seconds or hertz (and back) at the reference tempo.
      if (was_on != now_on && s.old_knob && s.old_knob->sync)
        if (const auto carried = a->carried_across_sync(old_params, s.old_knob->sync->switch_control,
                                                        now_on ? 1.0f : 0.0f, kReferenceTempo))
          v = carried->second;
      // Kept so that the test below sees only rounding and clamping. A pure change of unit alters
      // the number but is not reported as a clamp, although an entry that is made shows the
      // original held value.
      const float carried_value = v;
      if (stands.taper == Taper::Stepped) v = std::round(v);
      v = clamp_checked(v, stands.min, stands.max);
      if (std::bit_cast<uint32_t>(v) != std::bit_cast<uint32_t>(carried_value))
        report.clamped_knobs.push_back({pv.name, s.held, v});
      pv.value = v;
    }
  }
  // Tail knobs.
  if (new_tail && new_tail->lane_knob_template) {
    // Each port of the new tail gets one knob, named after the port and placed after the declared
    // ones. An old value survives only for a carried port and only if the old tail had lane knobs
    // too; the rest start at the template's default.
    const LaneKnob& lane = *new_tail->lane_knob_template;
    const bool old_knobs = old_tail && old_tail->lane_knob_template;
    for (size_t k = 0; k < new_len; ++k) {
      const auto control = new_tail->control_id(k);
      DORVEK_ASSERT(control.has_value(), "valid control id");
      float v = lane.default_value;
      if (old_knobs && k < carried)
        if (const auto c = old_tail->control_id(k))
          if (const auto held = n->param(ControlId{*c})) v = clamp_checked(*held, lane.min, lane.max);
      plan.params.push_back({ControlId{*control}, new_tail->port_name(k), v});
    }
  }
  for (uint16_t c : match.dropped_params)
    for (const ParamValue& pv : n->params)
      if (pv.control == ControlId{c}) {
        report.dropped_knobs.push_back({pv.name, pv.value});
        break;
      }

  // Step tables and note lanes.
  std::vector<std::string_view> step_names;
  std::vector<std::string_view> note_names;
  // Step tables and note lanes are matched by name, and the carried data is filed under the new
  // kind's control number. Each slot of the new kind gets an entry, with its default content when
  // nothing fits.
  for (const ArraySpec& s : registry_->arrays(b->id)) {
    if (s.kind == ArrayKind::Notes) {
      note_names.push_back(s.name);
      const auto it = std::find_if(n->notes.begin(), n->notes.end(), [&](const NoteLaneValue& v) { return v.name == s.name; });
      NoteLane lane = s.default_lane();
      if (it != n->notes.end()) {
        // A lane the new slot refuses is reported and the default stays in place; it is not
        // trimmed to fit.
        if (s.note_lane_refusal(it->lane)) report.dropped_arrays.push_back({it->name, held_notes(it->lane.notes.size())});
        else lane = it->lane;
      }
      plan.notes.push_back({ControlId{s.control}, std::string(s.name), std::move(lane)});
    } else {
      step_names.push_back(s.name);
      const auto it = std::find_if(n->arrays.begin(), n->arrays.end(), [&](const ArrayValue& v) { return v.name == s.name; });
      std::vector<float> values(s.default_values.begin(), s.default_values.end());
      if (it != n->arrays.end()) {
        // The length must fit as it is, with both ends of the range allowed. For a slot of 1 to 16
        // steps, a table of 16 carries over and one of 32 is dropped whole, leaving the defaults.
        if (it->values.size() >= s.min_len && it->values.size() <= s.max_len) values = it->values;
        else report.dropped_arrays.push_back({it->name, held_steps(it->values.size())});
      }
      plan.arrays.push_back({ControlId{s.control}, std::string(s.name), std::move(values)});
    }
  }
  // Names go on these lists even when the held data was refused, so the two loops below report
  // only data with no slot of that name and nothing is reported twice.
  auto took = [](const std::vector<std::string_view>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const ArrayValue& v : n->arrays)
    if (!took(step_names, v.name)) report.dropped_arrays.push_back({v.name, held_steps(v.values.size())});
  for (const NoteLaneValue& v : n->notes)
    if (!took(note_names, v.name)) report.dropped_arrays.push_back({v.name, held_notes(v.lane.notes.size())});

  // Sequences and samples.
  for (const SequenceValue& s : n->sequences) {
    // A curve can sit on an array slot of the same name as long as the slot is not a note lane.
    const auto arrays = registry_->arrays(b->id);
    const auto it = std::find_if(arrays.begin(), arrays.end(),
                                 [&](const ArraySpec& x) { return x.name == s.name && x.kind != ArrayKind::Notes; });
    if (it != arrays.end()) plan.sequences.push_back({ControlId{it->control}, s.name, s.sequence});
    else report.dropped_arrays.push_back({s.name, "a curve"});
  }
  for (const SampleValue& s : n->samples) {
    const auto slots = registry_->samples(b->id);
    const auto it = std::find_if(slots.begin(), slots.end(), [&](const SampleDecl& x) { return x.name == s.name; });
    if (it != slots.end()) plan.samples.push_back({ControlId{it->control}, s.name, s.sample});
    else report.dropped_arrays.push_back({s.name, s.sample.name});
  }

  // Macro slots follow the knob's name.
  for (uint8_t slot = 0; slot < kMacroSlots; ++slot) {
    const auto& target = d.macros[slot];
    // Empty slots and slots aimed at other blocks stay out of the plan, so applying it leaves them
    // alone.
    if (!target || target->node != node) continue;
    const auto old = std::find_if(n->params.begin(), n->params.end(),
                                  [&](const ParamValue& p) { return p.control == target->control; });
    // Goes from the slot's control number to the old knob's name, then from that name to the new
    // control. If "cutoff" moves from control 3 to 5, the slot is pointed at 5. If the control is
    // the same in both kinds, no entry is made. A knob that cannot be found on either side empties
    // the slot.
    const auto now = old == n->params.end()
                         ? plan.params.end()
                         : std::find_if(plan.params.begin(), plan.params.end(),
                                        [&](const ParamValue& p) { return p.name == old->name; });
    if (now == plan.params.end()) {
      plan.macros.push_back({slot, std::nullopt});
      report.dropped_macros.push_back(slot);
    } else if (now->control != target->control) {
      plan.macros.push_back({slot, ParamRef{node, now->control}});
      report.remapped_macros.push_back(slot);
    }
  }

  // An automatic name follows the kind, while any other name is kept.
  plan.name = n->name == default_name(a->id, node) ? default_name(b->id, node) : n->name;
  return plan;
}

// A preview in the node's own scope. A node without an owner is answered as unknown, because there
// is no scope to plan in.
dorvek::Result<SwapReport, ApplyError> GraphBuilder::plan_swap(NodeId node, std::string_view kind) const {
  const NodeRecord* n = doc().node(node);
  if (!n || !n->owner) return refuse<SwapReport>(E::UnknownNode{node});
  auto planned = plan(*n->owner, node, kind);
  if (!planned) return dorvek::unexpected(std::move(planned.error()));
  return std::move(planned->report);
}

// Runs a full plan for each kind that might fit and leaves out those whose plan is refused, so the
// work grows with the size of the registry or the number of search hits. An unknown node or kind
// gives an empty list.
std::vector<SwapCandidate> GraphBuilder::swap_candidates(NodeId node, std::string_view query) const {
  const NodeRecord* n = doc().node(node);
  const ModuleSpec* own = n ? registry_->get(n->kind) : nullptr;
  if (!own) return {};
  const auto first = query.find_first_not_of(" \t\n\r\f\v");
  // A query made only of whitespace becomes empty and so lists all kinds instead of searching for
  // nothing.
  const std::string_view q =
      first == std::string_view::npos ? std::string_view{} : query.substr(first, query.find_last_not_of(" \t\n\r\f\v") - first + 1);
  std::vector<std::pair<size_t, const ModuleSpec*>> kinds;
  if (q.empty()) {
    for (const ModuleSpec* s : registry_->specs()) kinds.push_back({0, s});
  } else {
    const auto hits = search(*registry_, q);
    for (size_t i = 0; i < hits.size(); ++i) kinds.push_back({i, hits[i]});
  }
  struct Ranked {
    size_t rank;
    SwapCandidate candidate;
  };
  std::vector<Ranked> ranked;
  for (const auto& [rank, spec] : kinds) {
    if (spec->id == own->id || swappable(own->id, spec->id)) continue;
    auto report = plan_swap(node, spec->id);
    if (!report) continue;
    ranked.push_back({rank, SwapCandidate{std::move(*report), spec, swap_compatibility(*own, *spec)}});
  }
  // Search hits have distinct ranks, so the order of the search decides alone. Without a query
  // each rank is 0, and the order falls to higher compatibility first, then category, then id,
  // which keeps the list the same from run to run.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& x, const Ranked& y) {
    if (x.rank != y.rank) return x.rank < y.rank;
    if (x.candidate.compatibility != y.candidate.compatibility) return x.candidate.compatibility > y.candidate.compatibility;
    if (x.candidate.spec->category != y.candidate.spec->category)
      return uint8_t(x.candidate.spec->category) < uint8_t(y.candidate.spec->category);
    return x.candidate.spec->id < y.candidate.spec->id;
  });
  std::vector<SwapCandidate> out;
  out.reserve(ranked.size());
  for (Ranked& r : ranked) out.push_back(std::move(r.candidate));
  return out;
}

// Planning comes before `exclusive()`, so a refusal, or a swap to the kind the block already has,
// returns without editing. From there on records are read through `d`; the pointer taken earlier
// is not used again.
ApplyResult GraphBuilder::swap_kind(NodeId scope, const cmd::SwapKind& c) {
  auto planned = plan(scope, c.node, c.kind.name);
  if (!planned) return dorvek::unexpected(std::move(planned.error()));
  SwapPlan& p = *planned;
  const NodeRecord* old = doc().node(c.node);
  DORVEK_ASSERT(old != nullptr, "planned");
  if (old->kind == c.kind.name) return Applied{Applied::Swapped{c.node, std::move(p.report)}};

  Document& d = exclusive();
  // The cables are copied out first because removing edges while walking `d.edges` would upset the
  // iteration.
  std::vector<Edge> cut;
  for (const Edge& e : d.edges)
    if (std::find_if(p.removed_ports.begin(), p.removed_ports.end(),
                     [&](PortId r) { return e.from == r || e.to == r; }) != p.removed_ports.end())
      cut.push_back(e);
  for (const Edge& e : cut) d.remove_edge(e);
  for (const auto& [slot, target] : p.macros) d.set_macro_slot(slot, target);

  // Morph ends follow the knob's name too; those the new kind lacks go.
  const NodeRecord before = *d.node(c.node);
  // Runs while the node still has its old params, using the copy in `before` to turn each control
  // into a knob name and that name into the new control. Values for other blocks pass through
  // unchanged, and an end is written only if its list really differs.
  for (MorphEnd end : {MorphEnd::A, MorphEnd::B}) {
    std::vector<MorphValue> values = d.morph.end(end);
    bool changed = false;
    std::vector<MorphValue> kept;
    for (const MorphValue& v : values) {
      if (v.param.node != c.node) {
        kept.push_back(v);
        continue;
      }
      changed = true;
      const auto knob = std::find_if(before.params.begin(), before.params.end(),
                                     [&](const ParamValue& x) { return x.control == v.param.control; });
      if (knob == before.params.end()) continue;
      const auto now = std::find_if(p.params.begin(), p.params.end(), [&](const ParamValue& x) { return x.name == knob->name; });
      if (now == p.params.end()) continue;
      kept.push_back(MorphValue{ParamRef{c.node, now->control}, v.value});
    }
    if (changed && kept != values) d.set_morph_end(end, std::move(kept));
  }

  NodeRecord r;
  r.kind = c.kind.name;
  r.name = std::move(p.name);
  // Reusing the planned id is what keeps cables attached, since edges refer to ports by id and not
  // by name or position.
  for (const SwapPort& port : p.ports) r.ports.entries.push_back({port.id ? *port.id : d.alloc_port_id(), port.name, port.dir});
  r.params = std::move(p.params);
  r.arrays = std::move(p.arrays);
  r.sequences = std::move(p.sequences);
  r.notes = std::move(p.notes);
  r.samples = std::move(p.samples);
  // The record is built from scratch, so what belongs to the block rather than to its kind has to
  // be copied over by hand.
  r.pos = before.pos;
  r.owner = before.owner;
  r.color = before.color;
  r.muted = before.muted;
  // The old record must go before the new one is inserted under the same id. Keeping the id means
  // that macro slots and morph values that name this node still point at it.
  DORVEK_ASSERT(d.remove_node(c.node).has_value(), "planned");
  d.insert_node(c.node, std::move(r));
  return Applied{Applied::Swapped{c.node, std::move(p.report)}};
}

// Sets how many tail ports a block has. All refusals come before `exclusive()`, and asking for the
// current length succeeds there without an edit. `c.n` counts only the tail, not the declared
// ports.
ApplyResult GraphBuilder::set_arity(NodeId scope, const cmd::SetArity& c) {
  if (c.node == kRootId) return refuse<Applied>(E::RootIsImmutable{std::string(kArityRoot)});
  const NodeRecord* n = doc().node(c.node);
  if (!n) return refuse<Applied>(E::UnknownNode{c.node});
  if (n->owner != scope) return refuse<Applied>(E::OutOfScope{c.node});
  if (n->kind == "subgrid") return refuse<Applied>(E::NotVariadic{c.node, std::string(kShellTail)});
  const ModuleSpec* spec = registry_->get(n->kind);
  if (!spec) return refuse<Applied>(E::UnknownKind{ModuleKind{n->kind}});
  const VariadicSpec* tail = registry_->variadic(spec->id);
  if (!tail) return refuse<Applied>(E::NotVariadic{c.node, n->kind + " has no growable port tail"});
  if (c.n < tail->min_count || c.n > tail->max_count)
    return refuse<Applied>(E::Arity{c.node, size_t(c.n), size_t(tail->min_count), size_t(tail->max_count)});
  // No length means that the node's ports do not line up with its kind's manifest, and then `base
  // + i` below could not be trusted to hit a tail port.
  const auto current = spec->tail_len(tail, std::span<const PortEntry>(n->ports.entries));
  if (!current) return refuse<Applied>(E::NotVariadic{c.node, "this node's ports are not " + n->kind + "'s manifest"});
  const size_t want = size_t(c.n);
  if (want == *current) return Applied{Applied::Done{}};

  Document& d = exclusive();
  const size_t base = spec->ports.size();
  if (*current > want) {
    std::vector<PortId> doomed;
    // Shrinking takes ports from the end: going from 5 to 3 dooms entries base + 3 and base + 4.
    // Their ids are collected before any removal, because removing ports shifts positions.
    for (size_t i = want; i < *current; ++i) doomed.push_back(d.node(c.node)->ports.entries[base + i].id);
    std::vector<Edge> cut;
    for (const Edge& e : d.edges)
      if (std::find_if(doomed.begin(), doomed.end(), [&](PortId p) { return e.from == p || e.to == p; }) != doomed.end())
        cut.push_back(e);
    // Cables go before the ports they touch, so no edge is left naming a port that is gone.
    for (const Edge& e : cut) d.remove_edge(e);
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) d.remove_port(c.node, *it);
    // Counts down from the last removed lane to `want`. The comparison happens before the
    // decrement takes effect in the body, so the unsigned index works for a `want` of 0 too; 5
    // down to 3 visits 4 and 3.
    for (size_t i = *current; i-- > want;) {
      const auto control = tail->control_id(i);
      if (!control) continue;
      // A tail with a knob template keeps a param under each lane's control; a tail without one
      // may hold a sequence there instead.
      if (tail->lane_knob_template) d.remove_param(c.node, ControlId{*control});
      else d.remove_sequence(c.node, ControlId{*control});
    }
  } else {
    // New ports go on the end, so existing ports keep their ids and cables. Where the tail has
    // lane knobs, each port gets its own at the same time, appended after the present params.
    for (size_t i = *current; i < want; ++i) {
      d.add_port(c.node, d.alloc_port_id(), tail->port_name(i), tail->dir);
      if (tail->lane_knob_template) {
        const auto control = tail->control_id(i);
        DORVEK_ASSERT(control.has_value(), "valid control id");
        d.insert_param(c.node, d.node(c.node)->params.size(), ControlId{*control}, tail->port_name(i),
                       tail->lane_knob_template->default_value);
      }
    }
  }
  return Applied{Applied::Done{}};
}

}  // namespace vesk
