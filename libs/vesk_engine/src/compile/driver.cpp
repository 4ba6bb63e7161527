/*
 * Drives one compile as a fixed chain: `resolve`, then the taint pass `run`, `lay_out`,
 * `schedule`, `emit` and finally `plan::run`, each fed with results of earlier stages. A stage
 * that returns an error ends the compile there with that error. `compile` and `compile_with` both
 * go through `compile_inner` and differ in the probes and the sample source they hand it.
 */
#include "vesk_engine/compile/driver.hpp"

#include <utility>

#include "vesk_engine/compile/assemble.hpp"
#include "vesk_engine/compile/emit.hpp"
#include "vesk_engine/compile/layout.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/compile/schedule.hpp"
#include "vesk_engine/compile/taint.hpp"

namespace vesk::compile {

dorvek::Result<Plan, CompileError> compile(const Document& doc, const Registry& registry, const CompileOptions& options) {
  // Static, so the reference handed on stays valid after the call returns.
  static const samples::NoSamples kNoSamples;
  return compile_inner(doc, registry, options, nullptr, kNoSamples);
}

dorvek::Result<Plan, CompileError> compile_with(const Document& doc, const Registry& registry,
                                                const CompileOptions& options, ProbeRegistry* probes,
                                                const samples::SampleSource& source) {
  return compile_inner(doc, registry, options, probes, source);
}

dorvek::Result<Plan, CompileError> compile_inner(const Document& doc, const Registry& registry,
                                                 const CompileOptions& options, ProbeRegistry* probes,
                                                 const samples::SampleSource& source) {
  using dorvek::unexpected;
  auto resolution = resolve(doc, registry, options);
  if (!resolution) return unexpected(std::move(resolution.error()));
  Resolved& resolved = resolution->resolved;
  Graph& graph = resolution->graph;

  auto taint = run(registry, options, resolved, graph);
  if (!taint) return unexpected(std::move(taint.error()));

  LaidOut laid = lay_out(resolved, *taint, registry);

  auto order = schedule(resolved, graph, registry);
  if (!order) return unexpected(std::move(order.error()));

  // The graph can be given up here because `schedule` has already read it; `resolved`, the taint
  // and the layout are passed unmoved, since `plan::run` still needs them.
  auto emitted = emit(resolved, std::move(graph), *taint, laid.layout, std::move(laid.mint), *order);
  if (!emitted) return unexpected(std::move(emitted.error()));

  return plan::run(doc, registry, options, probes, source, std::move(resolved), std::move(*taint),
                   std::move(laid.layout), std::move(*emitted));
}

}  // namespace vesk::compile
