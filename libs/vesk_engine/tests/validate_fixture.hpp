#pragma once
// Helpers for the validation tests: findings filtered by kind, and their messages.

#include <string>
#include <vector>

#include "graph_fixture.hpp"
#include "vesk_engine/graph/validate.hpp"

namespace vesk::graph::validate::test {

// A node as the editor makes it: the fixture's node plus its tail faders and default step arrays.
inline NodeId add_full(vesk::test::Patch& p, std::string_view kind, std::string name, NodeId owner = kRootId) {
  const NodeId n = p.add(kind, std::move(name), owner);
  NodeRecord& r = *p.doc.node_mut(n);
  if (const VariadicSpec* tail = p.reg.variadic(kind); tail && tail->lane_knob_template && tail->control_base)
    for (size_t i = 0; i < tail->min_count; ++i)
      r.params.push_back({ControlId{*tail->control_id(i)}, tail->port_name(i), tail->lane_knob_template->default_value});
  for (const ArraySpec* a : p.reg.step_arrays(kind))
    r.arrays.push_back({ControlId{a->control}, std::string(a->name), {a->default_values.begin(), a->default_values.end()}});
  return n;
}

inline std::vector<Diagnostic> of_kind(const Diagnostics& all, DiagnosticKind kind) {
  std::vector<Diagnostic> out;
  for (const Diagnostic& d : all)
    if (d.kind == kind) out.push_back(d);
  return out;
}

inline std::vector<std::string> messages(const Diagnostics& all) {
  std::vector<std::string> out;
  for (const Diagnostic& d : all) out.push_back(d.message);
  return out;
}

inline std::vector<DiagnosticKind> kinds(const Diagnostics& all) {
  std::vector<DiagnosticKind> out;
  for (const Diagnostic& d : all) out.push_back(d.kind);
  return out;
}

}  // namespace vesk::graph::validate::test
