/*
 * Answers whether an edit can be written into a running plan or needs a recompile. `of` copies the
 * keys of everything the plan can change live, plus array capacities, into sets, and `can_apply`
 * checks one command against them without touching the plan. The answers describe the plan as it
 * was when indexed, so a new plan needs a new index.
 */
#include "vesk_engine/runtime/inplace.hpp"

#include <cmath>
#include <type_traits>

#include "vesk_engine/runtime/plan.hpp"

namespace vesk {

InPlace Plan::in_place() const { return InPlace::of(*this); }

InPlace InPlace::of(const Plan& plan) {
  InPlace index;
  index.edges.reserve(plan.edges.size());
  for (const auto& [edge, cable] : plan.edges) index.edges.insert(edge);
  index.params.reserve(plan.params.size());
  for (const auto& [param, binding] : plan.params) index.params.insert(param);
  index.arrays.reserve(plan.arrays.size());
  for (const auto& [param, binding] : plan.arrays) {
    // The capacity is kept with the key because an array edit is judged by its length as well as
    // its target.
    index.arrays.emplace(param, binding.capacity);
    // A notes control sits in both sets, so SetSequence accepts it while SetArray turns it down.
    if (binding.notes_kind) index.note_arrays.insert(param);
  }
  index.samples.reserve(plan.samples.size());
  for (const auto& [param, binding] : plan.samples) index.samples.insert(param);
  index.mutes.reserve(plan.mute_targets.size());
  for (const auto& [node, target] : plan.mute_targets) index.mutes.insert(node);
  return index;
}

bool InPlace::can_apply(const EditCommand& command) const {
  return std::visit(
      [&](const auto& c) -> bool {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cmd::SetParam>) {
          return params.contains(c.param);
        } else if constexpr (std::is_same_v<C, cmd::SetEdgeAmount>) {
          // `set_edge_amount` refuses a non-finite amount, so the answer here has to be no as
          // well.
          return std::isfinite(c.amount) && edges.contains(c.edge);
        } else if constexpr (std::is_same_v<C, cmd::SetArray>) {
          // A "notes" control holds a lane, not values: the live write refuses it.
          const auto it = arrays.find(c.array);
          // A capacity of 16 takes 16 values and refuses 17, as the live write may not grow its
          // storage.
          return it != arrays.end() && !note_arrays.contains(c.array) && c.values.size() <= it->second;
        } else if constexpr (std::is_same_v<C, cmd::SetSequence>) {
          return arrays.contains(c.control);
        } else if constexpr (std::is_same_v<C, cmd::SetSample>) {
          return samples.contains(c.control);
        } else if constexpr (std::is_same_v<C, cmd::SetMuted> || std::is_same_v<C, cmd::SelectPattern>) {
          // Both commands find their modules through the plan's mute targets, so one set of nodes
          // serves for the two.
          return mutes.contains(c.node);
        } else if constexpr (std::is_same_v<C, cmd::SetPosition> || std::is_same_v<C, cmd::Rename> ||
                             std::is_same_v<C, cmd::SetColor> || std::is_same_v<C, cmd::SetScene> ||
                             std::is_same_v<C, cmd::RenameScene> || std::is_same_v<C, cmd::RemoveScene> ||
                             std::is_same_v<C, cmd::MoveScene> || std::is_same_v<C, cmd::RenamePattern> ||
                             std::is_same_v<C, cmd::SetMorphEnd> || std::is_same_v<C, cmd::AssignMorph>) {
          return true;  // nothing the plan computes
        } else {
          return false;  // structural, or a note score: recompile
        }
      },
      command);
}

}  // namespace vesk
