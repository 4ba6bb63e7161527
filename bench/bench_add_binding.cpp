// The Bindings panel's add form on a 300-block patch whose binding set holds 200 rows (100 MIDI
// knob rows, 100 OSC knob rows), as the editor runs it under its mutex: the MIDI row stored (on
// the machine default, one locked read-modify-write of midi.toml; on a named set, in memory),
// the bookkeeping, and the panel's rows rebuilt to find the new key. Aim: under 2 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "scratch.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_midi/store.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

struct Patch {
  bench::Scratch s;
  std::unique_ptr<editor::Editor> e;
  std::vector<ParamRef> knobs;

  Patch() {
    ::setenv(midi::store::kPathVariable, (s.root / "midi.toml").c_str(), 1);
    ::setenv("VESK_HOME", s.root.c_str(), 1);
    ::unsetenv("VESK_LIBRARY");
    const Registry& registry = nodes::shared_registry();
    e = std::make_unique<editor::Editor>(GraphBuilder(registry), registry, s.storage());
    for (int i = 0; i < 300; ++i) {
      const NodeId id = e->builder.add("ladder").value();
      for (const ParamValue& p : e->builder.doc().node(id)->params)
        if (p.name == "cutoff") knobs.push_back({id, p.control});
    }
    e->with_bindings([&](midi::ActiveBindings& b) {
      (void)b.edit([&](midi::MidiMap& m) {
        for (std::uint16_t i = 0; i < 100; ++i) {
          const std::string node = midi::node_id_str(knobs[i].node);
          m.set({std::nullopt, std::nullopt, i, node, "cutoff", 1.0f, false});
          m.set_osc(midi::OscBinding::knob("/surface/" + std::to_string(i), node, "cutoff"));
        }
      });
    });
    (void)e->take_outbox();
  }
  ~Patch() {
    ::unsetenv(midi::store::kPathVariable);
    ::unsetenv("VESK_HOME");
  }
};

// One MIDI controller moved back and forth between two knobs, so every call changes a row.
void run(benchmark::State& state, Patch& p) {
  if (p.e->bindings.cut().mapping.size() != 100 || p.e->bindings.cut().osc.size() != 100)
    state.SkipWithError("the rows did not arrive");
  const midi::Bindable::Target a{midi::Bindable::Target::Kind::Knob, p.knobs[200], 0};
  const midi::Bindable::Target b{midi::Bindable::Target::Kind::Knob, p.knobs[201], 0};
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    auto key = p.e->add_binding(true, "cc120", flip ? a : b);
    if (!key) state.SkipWithError(key.error().c_str());
    benchmark::DoNotOptimize(key);
    state.PauseTiming();
    (void)p.e->take_outbox();
    state.ResumeTiming();
  }
}

void BM_AddBindingDefaultSet(benchmark::State& state) {
  Patch p;
  run(state, p);
}
BENCHMARK(BM_AddBindingDefaultSet)->Unit(benchmark::kMicrosecond);

void BM_AddBindingNamedSet(benchmark::State& state) {
  Patch p;
  if (!p.e->save_bindings_as("bench")) state.SkipWithError("the set was not saved");
  run(state, p);
}
BENCHMARK(BM_AddBindingNamedSet)->Unit(benchmark::kMicrosecond);

}  // namespace
