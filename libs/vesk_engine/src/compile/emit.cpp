// Step emission: the schedule lowered into step lists over one slot table.

#include <algorithm>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/compile/emit.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"

namespace vesk::compile {

namespace {

using dorvek::unexpected;
using graph::Component;
using graph::NodeContext;

step::Range range(size_t start, size_t count) {
  return {static_cast<uint32_t>(start), static_cast<uint32_t>(count)};
}

InputMode mode_of(NodeContext c) {
  switch (c.kind) {
    case NodeContext::Kind::Global: return InputMode::Global;
    case NodeContext::Kind::Voice: return InputMode::PerVoice;
    case NodeContext::Kind::Post: return InputMode::Summing;
  }
  return InputMode::Global;
}

// A cut that makes an island member a pair of register copies with no run of its own.
bool register_only(Cut cut) { return cut == Cut::UnitDelay || cut == Cut::BlockDelay; }

// Holds the state of one emission. Call component for each unit in schedule order, then
// patch_outputs, block_delays and voice_sums, then finish, which moves the results out and leaves
// the object spent. Steps store ranges into one shared slot table instead of slots of their own,
// so the entries of a range must be appended without a gap.
class Emission {
 public:
  Emission(const Resolved& resolved, Graph& graph, const Taint& taint, const Layout& layout, Mint& mint,
            const Schedule& schedule)
      : r_(resolved), taint_(taint), layout_(layout), schedule_(schedule) {
    e_.arena = std::move(mint.arena);
    e_.output_slots = std::move(mint.output_slots);
    e_.cable_inputs = std::move(graph.cable_inputs);
    for (size_t m = 0; m < r_.flat.nodes.size(); ++m) {
      const NodeContext c = taint_.state[m];
      if (!c.is_voice()) continue;
      // Ports of a per-voice module that are in the poly set are noted with their voice set;
      // assembly hands this map to the probes.
      for (const PortEntry& p : r_.flat.nodes[m].record->ports.entries)
        if (taint_.poly_set.contains(p.id)) e_.voice_set_of_port.emplace(p.id, static_cast<uint32_t>(c.set));
    }
    out_.voice_steps.resize(taint_.sets.size());
    // One tier more than there are voice sets: 2 sets give 3 lists. The last one also takes the
    // patch outputs and the input runs of the block delays.
    out_.tier_steps.resize(taint_.sets.size() + 1);
  }

  // Emits one schedule unit. Members of a plain unit go into the list of their own context. An
  // island's members go into island_steps, and a single Island step with the range of that body
  // goes into the list chosen by its first member.
  std::optional<ArenaError> component(const Component& unit) {
    const size_t first = unit.order.front();
    const NodeContext context = context_of(first);
    const bool island = unit.kind == Component::Kind::Island;
    // Taken before island_registers adds its reads, so that the body's range includes them.
    const size_t body_start = out_.island_steps.size();
    registers_.clear();
    if (island)
      if (auto e = island_registers(unit, context)) return e;
    size_t register_members = 0;
    // An island's body runs frame by frame: what its members read stays inside it.
    e_.before_voices = island ? nullptr : &out_.global_steps;
    for (size_t m : unit.order) {
      if (island && register_only(r_.cuts[m])) ++register_members;
      if (auto e = member(m, island)) return e;
      if (!island) written_before_voices(m);
    }
    if (!island) return std::nullopt;
    list_of(context, first).push_back({step::Island{range(body_start, out_.island_steps.size() - body_start)}});
    // An island's outputs count as written once its step is in the list, not while its body is
    // being built.
    for (size_t m : unit.order) written_before_voices(m);
    uint64_t voices = 1;
    if (context.is_voice()) voices = std::max<uint64_t>(1, taint_.sets[context.set].slots);
    // Register-only members have no run and are left out. An island of 4 with one unit delay, in a
    // set of 8 slots, adds 3 * 8 = 24; a set with 0 slots counts as one voice.
    out_.frame_runs += (unit.order.size() - register_members) * voices;
    return std::nullopt;
  }

  // Each sink becomes a run with one input and one output, placed in the last tier. Sinks and
  // patch output slots are paired by position, up to the end of the shorter list.
  std::optional<ArenaError> patch_outputs() {
    std::vector<Step>& last = out_.tier_steps.back();
    const size_t count = std::min(r_.outputs.size(), layout_.patch_output_slots.size());
    for (size_t i = 0; i < count; ++i) {
      const size_t m = r_.outputs[i];
      const NodeRecord& record = *r_.flat.nodes[m].record;
      DORVEK_ASSERT(!record.ports.entries.empty(), "a sink has its input");
      const PortId port = record.ports.entries.front().id;
      const std::vector<Src> sources = e_.sum_voices(port, e_.take_sources(m, 0));
      auto slot = e_.bind_sources(sources, false, 0, 0.0f, last);
      if (!slot) return slot.error();
      // Recorded so that assembly lists the sink's input among the ports that own a slot.
      out_.input_slots[port] = *slot;
      const size_t start = e_.slots.size();
      append_own(*slot);
      append_own(layout_.patch_output_slots[i]);
      if (auto e = run_step(last, start, 1, start + 1, 1, m, false)) return e;
    }
    return std::nullopt;
  }

  // A block delay gets two runs of the same object. member emits the first, with its outputs and
  // silent inputs; this one has the real inputs and no outputs. It sits in the last tier, not at
  // the delay's place in the schedule, so a cable can reach it from modules scheduled after it.
  std::optional<ArenaError> block_delays() {
    std::vector<Step>& last = out_.tier_steps.back();
    for (size_t m : schedule_.order) {
      if (!schedule_.is_block_delay[m]) continue;
      scratch_.clear();
      if (auto e = bind_node_inputs(e_, r_, layout_, m, InputMode::Summing, 0, last, scratch_, out_.input_slots))
        return e;
      // Read after binding, so the range holds just the entries appended next, whatever binding
      // added to the table.
      const size_t start = e_.slots.size();
      for (uint32_t s : scratch_) append_own(s);
      if (auto e = run_step(last, start, scratch_.size(), e_.slots.size(), 0, m, false)) return e;
    }
    return std::nullopt;
  }

  // Must come after the other passes, since patch_outputs asks for sums through sum_voices too.
  // Each sum is appended to the voice list of its set, behind the module steps already there, and
  // its destination is kept for the plan's sum targets.
  std::optional<ArenaError> voice_sums() {
    for (const PendingSum& sum : e_.voice_sums) {
      const uint32_t start = e_.src_range(sum.sources);
      const auto count = static_cast<uint32_t>(sum.sources.size());
      if (auto mix = e_.arena.mix(e_.slots, start, count, sum.dest, std::nullopt); !mix) return mix.error();
      out_.voice_steps[sum.set].push_back({step::VoiceSum{{start, count}, sum.dest}});
      out_.voice_sum_slots.push_back(sum.dest);
    }
    return std::nullopt;
  }

  Emitted finish() {
    // Sorting makes the result independent of the order in which the inputs were emitted.
    std::sort(e_.summed_inputs.begin(), e_.summed_inputs.end());
    out_.arena = std::move(e_.arena);
    out_.slots = std::move(e_.slots);
    out_.gains = std::move(e_.gains);
    out_.cables = std::move(e_.cables);
    out_.summed_inputs = std::move(e_.summed_inputs);
    out_.constant_slots = std::move(e_.constant_slots);
    out_.output_slots = std::move(e_.output_slots);
    out_.voice_set_of_port = std::move(e_.voice_set_of_port);
    return std::move(out_);
  }

 private:
  // A note player runs once for all its voices; everything else by its voice context.
  NodeContext context_of(size_t m) const {
    return r_.plays_notes[m] ? NodeContext::global() : taint_.state[m];
  }

  // The module index matters for Post alone, where it picks the tier. The global list becomes the
  // plan's head.
  std::vector<Step>& list_of(NodeContext c, size_t m) {
    switch (c.kind) {
      case NodeContext::Kind::Global: return out_.global_steps;
      case NodeContext::Kind::Voice: return out_.voice_steps[c.set];
      case NodeContext::Kind::Post: return out_.tier_steps[taint_.phases[m]];
    }
    return out_.global_steps;
  }

  // Notes the shared outputs of module `m`, just emitted, when its steps run before the voices.
  void written_before_voices(size_t m) {
    // Sinks and note sources without a run of their own get no step from member, so their outputs
    // must not be marked as written.
    if (r_.is_output[m] || (r_.terminal[m] && !r_.plays_notes[m])) return;
    if (context_of(m).kind != NodeContext::Kind::Global) return;
    for (const PortEntry& p : r_.flat.nodes[m].record->ports.entries) {
      if (p.dir != PortDir::Output) continue;
      const auto slot = e_.output_slots.find(p.id);
      if (slot != e_.output_slots.end() && !slot_ref::is_voice(slot->second)) e_.written_before_voices.insert(p.id);
    }
  }

  // A module's own input or output entry: gain 1, no cable.
  void append_own(uint32_t slot) {
    // The three lists grow together, so one index finds a slot, its gain and its cable. kNoCable
    // later leaves the gain without a cable chain.
    e_.slots.push_back(slot);
    e_.gains.push_back(1.0f);
    e_.cables.push_back(kNoCable);
  }

  // The arena is asked to bind both ranges before the step is pushed, so a refused binding adds no
  // step.
  std::optional<ArenaError> run_step(std::vector<Step>& steps, size_t in_start, size_t in_count, size_t out_start,
                                     size_t out_count, size_t m, bool into_registers) {
    auto bound = e_.arena.bind(e_.slots, static_cast<uint32_t>(in_start), static_cast<uint32_t>(in_count),
                               static_cast<uint32_t>(out_start), static_cast<uint32_t>(out_count));
    if (!bound) return bound.error();
    const step::Range inputs = range(in_start, in_count);
    const step::Range outputs = range(out_start, out_count);
    const uint32_t object = layout_.objects[m];
    if (into_registers) steps.push_back({step::RegisterRun{inputs, outputs, object}});
    else steps.push_back({step::Run{inputs, outputs, object}});
    return std::nullopt;
  }

  // Every output of every member that cuts the loop reads back a register kept from the last frame.
  std::optional<ArenaError> island_registers(const Component& unit, NodeContext context) {
    // Called before the members are emitted, which puts the reads at the head of the body: a
    // member ordered ahead of the cut finds the kept value already in the output slot.
    for (size_t m : unit.order) {
      const Cut cut = r_.cuts[m];
      if (cut == Cut::None) continue;
      for (const PortEntry& p : r_.flat.nodes[m].record->ports.entries) {
        if (p.dir != PortDir::Output) continue;
        // A per-voice island takes its register from the voice set's part of the arena, so that
        // voices do not overwrite each other's feedback.
        const uint32_t reg = context.is_voice() ? e_.arena.alloc_voice(static_cast<uint32_t>(context.set))
                                                : alloc_shared(e_.arena);
        registers_.emplace(p.id, reg);
        const uint32_t output = output_slot(p.id);
        if (auto pair = e_.arena.delay(reg, output); !pair) return pair.error();
        out_.island_steps.push_back({step::RegisterRead{reg, output, cut == Cut::BlockDelay}});
      }
    }
    return std::nullopt;
  }

  uint32_t output_slot(PortId port) const {
    const auto it = e_.output_slots.find(port);
    DORVEK_ASSERT(it != e_.output_slots.end(), "every module output has a slot");
    return it->second;
  }

  // Emits one module as nothing, a register write or a run. Inputs are gathered in scratch_ and
  // copied to the table afterwards, so that any steps or entries binding adds come before the
  // module's own.
  std::optional<ArenaError> member(size_t m, bool island) {
    if (r_.is_output[m]) return std::nullopt;  // the patch outputs run last
    // A note source without a run of its own: its voice set writes its note outputs.
    if (r_.terminal[m] && !r_.plays_notes[m]) return std::nullopt;
    const NodeContext context = context_of(m);
    std::vector<Step>& steps = island ? out_.island_steps : list_of(context, m);
    const NodeRecord& record = *r_.flat.nodes[m].record;

    scratch_.clear();
    if (const auto in = r_.input_of.find(m); in != r_.input_of.end()) {
      // A patch input reads the slot the layout gave it; no cable is bound.
      scratch_.push_back(layout_.patch_input_slots[in->second]);
    } else if (schedule_.is_block_delay[m]) {
      // One silent entry per input keeps the run's input count as the module declares it;
      // block_delays binds the real sources later.
      for (const PortEntry& p : record.ports.entries)
        if (p.dir == PortDir::Input) scratch_.push_back(slot_ref::kSilence);
    } else if (auto e = bind_node_inputs(e_, r_, layout_, m, mode_of(context), static_cast<uint32_t>(context.set),
                                         steps, scratch_, out_.input_slots)) {
      return e;
    }

    const Cut cut = r_.cuts[m];
    if (island && register_only(cut)) {
      const auto first_output = std::find_if(record.ports.entries.begin(), record.ports.entries.end(),
                                             [](const PortEntry& p) { return p.dir == PortDir::Output; });
      DORVEK_ASSERT(first_output != record.ports.entries.end(), "a register-only cut has one output");
      DORVEK_ASSERT(!scratch_.empty(), "a register-only cut has one input");
      // The lookup succeeds because island_registers gave a register to each output of every
      // member that cuts the loop.
      const uint32_t reg = registers_.at(first_output->id);
      if (auto pair = e_.arena.delay(scratch_.front(), reg); !pair) return pair.error();
      steps.push_back({step::RegisterWrite{scratch_.front(), reg, cut == Cut::BlockDelay}});
      return std::nullopt;
    }

    const size_t in_start = e_.slots.size();
    for (uint32_t s : scratch_) append_own(s);
    const size_t out_start = e_.slots.size();
    for (const PortEntry& p : record.ports.entries) {
      if (p.dir != PortDir::Output) continue;
      if (r_.terminal[m] && taint_.poly_set.contains(p.id)) continue;  // written by its voice set
      // A cutting member that has a run writes its register instead of its output slot; the
      // RegisterRead at the head of the body copies it there on the next frame. Outside an island
      // the map is empty, so the output slot is used.
      const auto reg = registers_.find(p.id);
      append_own(reg != registers_.end() ? reg->second : output_slot(p.id));
    }
    return run_step(steps, in_start, scratch_.size(), out_start, e_.slots.size() - out_start, m,
                    island && cut == Cut::Delay);
  }

  const Resolved& r_;
  const Taint& taint_;
  const Layout& layout_;
  const Schedule& schedule_;
  Emit e_;
  Emitted out_;
  std::unordered_map<PortId, uint32_t> registers_;  // of the island being emitted
  std::vector<uint32_t> scratch_;
};

}  // namespace

// Takes the graph and the mint by value because Emission moves contents out of them. The first
// arena error ends the emission and is returned as a compile error, and the partial lists are
// dropped.
dorvek::Result<Emitted, CompileError> emit(const Resolved& resolved, Graph graph, const Taint& taint,
                                           const Layout& layout, Mint mint, const Schedule& schedule) {
  Emission e(resolved, graph, taint, layout, mint, schedule);
  for (const Component& unit : schedule.components)
    if (auto error = e.component(unit)) return unexpected(CompileError(*error));
  if (auto error = e.patch_outputs()) return unexpected(CompileError(*error));
  if (auto error = e.block_delays()) return unexpected(CompileError(*error));
  if (auto error = e.voice_sums()) return unexpected(CompileError(*error));
  return e.finish();
}

}  // namespace vesk::compile
