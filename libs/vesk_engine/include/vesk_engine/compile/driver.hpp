#pragma once
// The compile driver: a patch document becomes a runnable `Plan`, or the first `CompileError` met.
// The stages run in one fixed order (resolution, the voice stage, slot layout, the island
// schedule, emission, plan assembly), so refusals come in this precedence: an unmapped boundary
// block; per module in flat order an unknown kind or a mismatched port table; a missing audio
// output; per cable a dangling or backward cable; the voice stage's refusals; a loop without a
// delay or a coarse module in a loop; then the slot arena's. Nothing of a failed compile survives:
// the caller keeps whatever plan it had.
//
// A pure function of its arguments: it reads the document and the shared registry, writes nothing
// outside its result (beyond the bindings the probe registry records), and may run on any thread
// but the audio thread, several compiles at once on different documents.
//
// Every walk, flood and strongly-connected search of the stages keeps an explicit stack, so chains of
// 100,000 modules and any depth of subgrid nesting are safe; a damaged document (an ownership cycle,
// a dangling cable) ends in a refusal, and no result depends on the order of a hash table.

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_engine/compile/error.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/probe.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::compile {

// What a compile would give, without probes and without sample files (every sample reference
// plays the empty buffer).
dorvek::Result<Plan, CompileError> compile(const Document& doc, const Registry& registry, const CompileOptions& options);

// The live compile: the caller's probe registry (may be null) and its sample source.
dorvek::Result<Plan, CompileError> compile_with(const Document& doc, const Registry& registry,
                                                const CompileOptions& options, ProbeRegistry* probes,
                                                const samples::SampleSource& source);

// The one driver behind both.
dorvek::Result<Plan, CompileError> compile_inner(const Document& doc, const Registry& registry,
                                                 const CompileOptions& options, ProbeRegistry* probes,
                                                 const samples::SampleSource& source);

}  // namespace vesk::compile
