#pragma once
// Runs a test patch through the middle of a compile (resolution, voice stage, slot layout,
// schedule, emission) and keeps every stage's record for the tests to look into.

#include <optional>

#include <gtest/gtest.h>

#include "graph_fixture.hpp"
#include "vesk_engine/compile/emit.hpp"
#include "vesk_engine/compile/layout.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/compile/schedule.hpp"
#include "vesk_engine/compile/taint.hpp"

namespace vesk::test {

struct Middle {
  std::optional<compile::Resolution> res;
  std::optional<compile::Taint> taint;
  std::optional<compile::LaidOut> laid;
  std::optional<compile::Schedule> schedule;
  std::optional<compile::Emitted> emitted;
  std::optional<compile::CompileError> error;

  const compile::Resolved& resolved() const { return res->resolved; }
  const compile::Layout& layout() const { return laid->layout; }
  const compile::Emitted& out() const { return *emitted; }

  size_t flat(NodeId n) const { return resolved().index.at(n); }
  uint32_t object(NodeId n) const { return layout().objects[flat(n)]; }
  uint32_t output_slot(PortId p) const { return laid->mint.output_slots.at(p); }
  uint32_t input_slot(PortId p) const { return out().input_slots.at(p); }
  // The parameter slot of a module's control.
  uint32_t param(NodeId n, uint16_t control) const { return layout().params.at({n, ControlId{control}}).slot; }
  // The slots a step range names.
  std::vector<uint32_t> slots(step::Range r) const {
    return {out().slots.begin() + r.start, out().slots.begin() + r.start + r.count};
  }
  const std::vector<Step>& last_tier() const { return out().tier_steps.back(); }
};

// The middle of the compile of `p`; stops at the first stage that refuses (`error`) and fails
// the test on a refusal before emission.
inline Middle middle(const Patch& p, compile::CompileOptions options = {}) {
  Middle m;
  auto res = compile::resolve(p.doc, p.reg, options);
  if (!res) {
    ADD_FAILURE() << res.error().text();
    return m;
  }
  m.res = std::move(*res);
  auto taint = compile::run(p.reg, options, m.res->resolved, m.res->graph);
  if (!taint) {
    ADD_FAILURE() << taint.error().text();
    return m;
  }
  m.taint = std::move(*taint);
  m.laid = compile::lay_out(m.res->resolved, *m.taint, p.reg);
  auto schedule = compile::schedule(m.res->resolved, m.res->graph, p.reg);
  if (!schedule) {
    ADD_FAILURE() << schedule.error().text();
    return m;
  }
  m.schedule = std::move(*schedule);
  auto emitted = compile::emit(m.res->resolved, m.res->graph, *m.taint, m.laid->layout, m.laid->mint, *m.schedule);
  if (emitted) m.emitted = std::move(*emitted);
  else m.error = emitted.error();
  return m;
}

// The kinds of a step list, in order.
inline std::vector<Step::Kind> kinds(const std::vector<Step>& steps) {
  std::vector<Step::Kind> out;
  for (const Step& s : steps) out.push_back(s.kind());
  return out;
}

// A step as the kind the test expects (a failure, and an empty step, when it is another).
template <class T>
const T& as(const Step& s) {
  const T* t = std::get_if<T>(&s.op);
  if (!t) ADD_FAILURE() << "step kind " << int(s.kind());
  static const T none{};
  return t ? *t : none;
}

}  // namespace vesk::test
