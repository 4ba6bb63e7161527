#pragma once
// Plan assembly: the last stage of a compile turns the resolved patch, its voice analysis, slot
// layout and emitted step lists into one self-contained `Plan`. It seals the slot arena and
// allocates the pool, builds every module object (one per shared module, one per voice for the
// per-voice modules) fed from its document record, the voice sets with their idle voices, the
// live bindings (parameters, cable depths, arrays, samples), the launch and mute targets, the
// routes of modules that play notes into a voice set, a fresh transport and macro bank, and binds
// the caller's probe registry. Everything the audio thread fills later is reserved here at its
// final size, so the plan runs without allocating once handed over.
//
// Control thread only (wherever the compile runs); nothing here touches a running plan.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_engine/compile/emit.hpp"
#include "vesk_engine/compile/error.hpp"
#include "vesk_engine/compile/layout.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/compile/taint.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/probe.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::compile {

// Where the module objects of a compile lie. Shared modules are numbered in flat order; the
// per-voice modules set by set in set order, within a set in flat order (the voiced numbering).
struct ObjectMap {
  std::vector<uint8_t> voiced;   // per module: runs once per voice
  std::vector<uint32_t> index;   // per module: its shared object index, or its voiced index
  std::vector<uint32_t> first_voiced;            // per voice set
  std::vector<std::vector<size_t>> set_modules;  // per voice set: its per-voice modules
  size_t shared_count = 0;
  size_t voiced_count = 0;
};

ObjectMap map_objects(const Resolved& resolved, const Taint& taint, const Layout& layout);

// One module object, made by its kind's constructor and fed from its record in this order:
// arrays (the kind's default values where the record holds none) and note lanes (only those the
// record holds), sequences, the pattern bank and each stored pattern, samples (the empty buffer
// where the record names none or the source cannot give it), then every structural knob
// (its default where the record holds none).
std::unique_ptr<Node> build_object(const ModuleSpec& spec, const Registry& registry, const NodeRecord& record,
                                   const samples::SampleSource& source);

// What the registry says about building a kind's objects, looked up once for every voice's copy:
// its array declarations, its sample slots and its structural knobs in port order.
struct ObjectRecipe {
  const ModuleSpec* spec = nullptr;
  std::span<const ArraySpec> arrays;
  std::span<const SampleDecl> samples;
  std::vector<const KnobSpec*> structural;
};
ObjectRecipe object_recipe(const ModuleSpec& spec, const Registry& registry);
// `build_object` from a recipe of the module's kind.
std::unique_ptr<Node> build_object(const ObjectRecipe& recipe, const NodeRecord& record,
                                   const samples::SampleSource& source);

// The note lanes and sequences `object` was given, made again for the carried-over object that
// may stand in its place (`PreparedContent`).
void prepare_content(const Node& object, const Registry& registry, const NodeRecord& record, bool voiced,
                     uint32_t index, std::vector<PreparedContent>& out);

// The array binding of every array control and of every sequence of a knob-less lane tail, and
// the sample binding of every sample slot, module by module in flat order.
void bind_arrays(Plan& plan, const Resolved& resolved, const Registry& registry, const ObjectMap& objects);
void bind_samples(Plan& plan, const Resolved& resolved, const Registry& registry, const ObjectMap& objects,
                  const samples::SampleSource& source);

// The launch and mute targets (one per module, one per subgrid shell, the root 0:0 reaching
// every module and never muted), the mute counts and the starting run states.
void bind_targets(Plan& plan, const Document& doc, const Resolved& resolved, const ObjectMap& objects);

// The cable chains of the gains (`cables`: per slot-table entry, its flat cable or `kNoCable`),
// the gains each document cable scales and every such cable's depth.
void bind_cables(Plan& plan, const Document& doc, const Resolved& resolved, const std::vector<uint32_t>& cables);

// One voice set per `SetSpec`, in set order, with its voice range, object block, note-source slots
// and channel slot; `voice_counts` gives each set's voices. `voice_steps` are moved in.
void build_voice_sets(Plan& plan, const Registry& registry, const Resolved& resolved, const Taint& taint,
                      const Layout& layout, const ObjectMap& objects, const std::vector<uint32_t>& voice_counts,
                      std::vector<std::vector<Step>> voice_steps);

namespace plan {

// The finished plan, or the compile error `Arena` of a slot that could not be resolved or of the
// probe registry's binding. The four records are consumed.
dorvek::Result<Plan, CompileError> run(const Document& doc, const Registry& registry, const CompileOptions& options,
                                       ProbeRegistry* probes, const samples::SampleSource& source, Resolved resolved,
                                       Taint taint, Layout layout, Emitted emitted);

}  // namespace plan

}  // namespace vesk::compile
