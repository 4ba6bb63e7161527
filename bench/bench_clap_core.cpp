// The plug-in's editor core. An install of the largest shipped preset against the bare compile it
// contains (aim: under 2 ms more); a frame's sync with 32 launches pending (aim: 20 µs); a pump of
// a full recording ring, 1024 knob moves and notes (aim: 0.5 ms). The plug-in around it: an
// instance's `init` on a furnished library (aim: under 100 ms); the state's save and load of the
// largest shipped preset (aim: under 5 ms each).

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "scratch_home.hpp"
#include "vesk_clap/editor_core.hpp"
#include "vesk_clap/plugin.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/presets.hpp"

using namespace vesk;

namespace {

// The shipped preset with the most blocks.
Document largest_preset() {
  std::optional<Document> best;
  for (const presets::PresetInfo& row : presets::catalog()) {
    // A preset that fails to read is passed over. The strict comparison keeps the first of equals:
    // block counts of 40, 90 and 90 give the second preset.
    auto read = row.read();
    if (read && (!best || read->document.nodes.size() > best->nodes.size())) best = std::move(read->document);
  }
  // The optional's content is an lvalue, so without the move the whole document would be copied on
  // return.
  return std::move(*best);
}

// An editor core with the audio-side rings made along with it. The scratch home is declared first,
// so it exists before the constructor body asks for the machine's storage, and it is destroyed
// last, after the rings and the core.
struct Core {
  explicit Core(Document doc) {
    auto made = clap::EditorCore::create(std::move(doc), std::make_shared<MacroBank>(),
                                         std::make_shared<telemetry::LoadCell>(telemetry::LoadTap::create().second),
                                         storage::Storage::machine());
    if (!made) throw std::runtime_error(made.error());
    core = std::move(made->core);
    audio.emplace(std::move(made->audio));
  }
  bench::ScratchHome home;
  std::unique_ptr<clap::EditorCore> core;
  std::optional<clap::AudioRings> audio;
};

// Every run installs the same document, so from the second run on it replaces an equal one.
void BM_InstallLargestPreset(benchmark::State& state) {
  const Document doc = largest_preset();
  Core c(doc);
  for (auto _ : state) benchmark::DoNotOptimize(c.core->install_document(doc));
  state.counters["blocks"] = static_cast<double>(doc.nodes.size());
}
BENCHMARK(BM_InstallLargestPreset)->Unit(benchmark::kMillisecond);

void BM_CompileLargestPreset(benchmark::State& state) {
  const Document doc = largest_preset();
  Core c(doc);
  // The core's own options and sample store go into the compile, so that its time can be set
  // against the install's.
  const compile::CompileOptions options = c.core->compile_options();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        compile::compile_with(doc, nodes::shared_registry(), options, nullptr, c.core->editor.sample_store));
}
BENCHMARK(BM_CompileLargestPreset)->Unit(benchmark::kMillisecond);

void BM_SyncCycle32Pending(benchmark::State& state) {
  Core c(largest_preset());
  clap::EditorCore& core = *c.core;
  if (!core.activate(512, 48000.0f)) throw std::runtime_error("no activation");
  Transport& t = *core.transport;
  t.set_playing(true);
  // Half a beat in is off the bar line, so launches quantised to one bar have a boundary ahead of
  // them. The timed loop does not move the position itself.
  t.set_beats(0.5);
  // Counts accepted launches across both loops: if 20 mutes are taken, the second loop adds at
  // most 12 pattern launches. A patch with too few targets ends below 32, and the counter reports
  // the number reached.
  uint32_t armed = 0;
  for (const auto& [id, node] : core.editor.builder.doc().nodes) {
    if (armed == 32) break;
    if (core.session.pending.arm_mute(id, true, LaunchQuantize::bars(1), t)) ++armed;
  }
  // Blocks with no mute target still get pattern launches.
  for (const auto& [id, node] : core.editor.builder.doc().nodes) {
    if (armed == 32) break;
    if (core.session.pending.arm(id, launch_kind::kPattern, 1, false, LaunchQuantize::bars(1), false, t)) ++armed;
  }
  for (auto _ : state) core.sync_cycle();
  state.counters["pending"] = armed;
}
BENCHMARK(BM_SyncCycle32Pending)->Unit(benchmark::kMicrosecond);

void BM_Pump1024(benchmark::State& state) {
  Core c(largest_preset());
  clap::EditorCore& core = *c.core;
  if (!core.activate(512, 48000.0f)) throw std::runtime_error("no activation");
  std::optional<ParamRef> knob;
  // Only a block's first parameter is tested, so a block whose first one is structural is passed
  // over whatever its others are.
  for (const auto& [id, node] : core.editor.builder.doc().nodes)
    if (!node.params.empty() && !nodes::shared_registry().is_structural(node.kind, node.params.front().control.value)) {
      knob = ParamRef{id, node.params.front().control};
      break;
    }
  if (!knob) throw std::runtime_error("no knob");
  clap::RecordTap tap = c.audio->record_tap();
  core.tap->recording = true;
  for (auto _ : state) {
    state.PauseTiming();
    // Even steps turn the knob, odd ones play key 60, on at 1, 5, 9 and off at 3, 7, 11. That
    // makes 512 knob moves, 256 note-ons and 256 note-offs, written with the timer stopped.
    for (uint32_t i = 0; i < 1024; ++i) {
      if (i & 1) tap.note(i, 60, (i & 2) == 0, false, 0, 0.5f);
      else (void)tap.knob(i, knob->node, knob->control.value, static_cast<float>(i % 100) / 100.0f);
    }
    state.ResumeTiming();
    core.pump_recording();
    // Taken outside the timer after each pump, so that one run's output is not carried into the
    // next.
    state.PauseTiming();
    (void)core.editor.take_outbox();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Pump1024)->Unit(benchmark::kMicrosecond);

// An instance's host record: no extensions offered.
struct NoHost {
  NoHost() {
    host.clap_version = clap::abi::kVersion;
    host.get_extension = [](const clap::abi::Host*, const char*) -> const void* { return nullptr; };
    host.request_restart = [](const clap::abi::Host*) {};
    clap::describe(clap::PluginVariant::Instrument, descriptor);
  }
  // The instance is given pointers into this record, so the record must stay in place until the
  // caller has destroyed the instance.
  const clap::abi::Plugin* make() const {
    return clap::create_instance(&host, &descriptor.record, clap::PluginVariant::Instrument);
  }
  clap::abi::Host host{};
  clap::Descriptor descriptor;
};

void BM_InstanceInit(benchmark::State& state) {
  bench::ScratchHome home;
  NoHost h;
  const clap::abi::Plugin* first = h.make();  // furnishes the scratch library
  // This first instance runs before the loop, which keeps the furnishing out of the timing.
  if (!first->init(first)) throw std::runtime_error("no instance");
  first->destroy(first);
  for (auto _ : state) {
    // Creation is timed along with `init`; only the destruction is left out.
    const clap::abi::Plugin* p = h.make();
    if (!p->init(p)) throw std::runtime_error("no instance");
    state.PauseTiming();
    p->destroy(p);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InstanceInit)->Unit(benchmark::kMillisecond);

// One instance on the largest shipped preset, and its saved state.
struct Loaded {
  Loaded() {
    p = h.make();
    if (!p->init(p)) throw std::runtime_error("no instance");
    // The senses differ: `init` answers true on success, while a result that tests true here means
    // the install was refused.
    if (clap::main_thread_of(p)->install_document(largest_preset())) throw std::runtime_error("no install");
    bytes = *clap::main_thread_of(p)->save_bytes();
  }
  // The destructor's body runs before the members go, so the instance is destroyed while its host
  // record and scratch home still exist.
  ~Loaded() { p->destroy(p); }
  bench::ScratchHome home;
  NoHost h;
  const clap::abi::Plugin* p = nullptr;
  std::string bytes;
};

void BM_SaveStateLargestPreset(benchmark::State& state) {
  Loaded l;
  // Nothing changes the instance between saves, so the size of the bytes kept at construction
  // stands for every run.
  for (auto _ : state) benchmark::DoNotOptimize(clap::main_thread_of(l.p)->save_bytes());
  state.counters["bytes"] = static_cast<double>(l.bytes.size());
}
BENCHMARK(BM_SaveStateLargestPreset)->Unit(benchmark::kMillisecond);

void BM_LoadStateLargestPreset(benchmark::State& state) {
  Loaded l;
  // The bytes came from this same instance, so each load puts back the preset it already holds.
  for (auto _ : state) benchmark::DoNotOptimize(clap::main_thread_of(l.p)->load_bytes(l.bytes));
}
BENCHMARK(BM_LoadStateLargestPreset)->Unit(benchmark::kMillisecond);

}  // namespace
