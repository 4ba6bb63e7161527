#pragma once
// Whether an edit can reach the running plan as a value written in place, or needs a recompile.
// The plan about to run lives on the audio thread and cannot be asked, so the interface side takes
// an `InPlace` index from every plan before handing it over: its own copy of the keys of the plan's
// live bindings, kept and asked on the interface thread only.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "vesk_contract/command.hpp"
#include "vesk_contract/id.hpp"

namespace vesk {

struct Plan;

struct InPlace {
  std::unordered_set<Edge> edges;                  // cables that scale a mix gain
  std::unordered_set<ParamRef> params;             // knobs with a value slot
  std::unordered_map<ParamRef, uint64_t> arrays;   // array controls with their capacity
  std::unordered_set<ParamRef> note_arrays;        // the "notes" controls among them (no values)
  std::unordered_set<ParamRef> samples;            // sample controls
  std::unordered_set<NodeId> mutes;                // nodes the plan can mute and switch live

  // The index of `plan`; holds no reference into it. Allocates: interface thread, on a plan no
  // other thread holds yet.
  static InPlace of(const Plan& plan);

  // True when `command` can be carried out on the plan without recompiling. An identifier the
  // plan does not know answers false. Interface thread.
  bool can_apply(const EditCommand& command) const;
};

}  // namespace vesk
