// The standalone application's audio over the scripted device: one 512-frame output callback
// whole (the core's drains and render, the controller rings, the phase lock, the device sink),
// beside `CallbackCore::render` alone on the same patch (the shell's part, the difference, aims
// under 2 µs); the start of audio (device, rings, stream) beside the compile it includes (the
// difference aims under 50 ms). And the compared A64 patch (bench/patches) as a user plays it live:
// device buffers of 64 (and 128, 256, 512) frames through the whole callback, with no probe watched
// and with every probe the editor watches while no viewport is set (each voiced block's output,
// every shown block's gate inputs, every cable's source, the output meters): the watched callback
// aims within 1.3× of the bare one. The same 64-frame callback paced as a device thread runs it
// (BM_A64Paced): started every 1.33 ms, asleep between, so each call finds its caches as the live
// thread does; the time is that of the calls alone, "load" their share of the period.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "dorvek_audio_device/fake.hpp"
#include "no_folders.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_format/migrate.hpp"
#include "vesk_gui/audio.hpp"
#include "vesk_gui/telemetry.hpp"
#include "vesk_library/files.hpp"
#include "vesk_library/patch_file.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

// sine_osc → attenuvert → audio_out.
GraphBuilder tone() {
  GraphBuilder b(nodes::shared_registry());
  const NodeId osc = *b.add("sine_osc");
  const NodeId level = *b.add("attenuvert");
  const NodeId out = *b.add("audio_out");
  (void)b.connect_in(kRootId, {osc, "out"}, {level, "in"});
  (void)b.connect_in(kRootId, {level, "out"}, {out, "in"});
  return b;
}

struct Rig {
  GraphBuilder builder = tone();
  dorvek::audio::FakeLayer layer;
  samples::NoSamples samples;

  Rig() { layer.add({.name = "Out", .default_output = dorvek::audio::StreamConfig{2, 48000}}, true); }
  gui::audio::StartInputs inputs() {
    gui::audio::StartInputs in;
    in.builder = &builder;
    in.registry = &nodes::shared_registry();
    in.samples = &samples;
    in.devices = &layer;
    return in;
  }
};

void BM_CoreRender512(benchmark::State& state) {
  Rig rig;
  compile::CompileOptions options;
  auto plan = compile::compile(rig.builder.doc(), nodes::shared_registry(), options);
  CallbackRings rings;
  CallbackCore core(rings, std::make_unique<Plan>(std::move(*plan)));
  struct Discard final : BlockSink {
    void after(const Plan&, size_t, size_t) noexcept override {}
  } sink;
  for (auto _ : state) {
    core.render(512, nullptr, sink);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CoreRender512);

void BM_ShellCallback512(benchmark::State& state) {
  Rig rig;
  auto audio = gui::audio::Audio::start(rig.inputs());
  if (!audio) {
    state.SkipWithError(audio.error().c_str());
    return;
  }
  dorvek::audio::FakeStream* stream = rig.layer.last_output();
  stream->render(512);
  for (auto _ : state) {
    stream->render(512);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ShellCallback512);

void BM_CompileTone(benchmark::State& state) {
  Rig rig;
  compile::CompileOptions options;
  for (auto _ : state) benchmark::DoNotOptimize(compile::compile(rig.builder.doc(), nodes::shared_registry(), options));
}
BENCHMARK(BM_CompileTone)->Unit(benchmark::kMicrosecond);

void BM_AudioStart(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    auto audio = gui::audio::Audio::start(rig.inputs());
    benchmark::DoNotOptimize(audio);
  }
}
BENCHMARK(BM_AudioStart)->Unit(benchmark::kMicrosecond);

using vesk::bench::NoFolders;

// A compared patch in an editor whose viewport was never set, playing through the scripted device
// with the probes the editor watches (or none).
struct LivePatch {
  std::unique_ptr<editor::Editor> editor;
  gui::Probes probes;
  dorvek::audio::FakeLayer layer;
  samples::NoSamples samples;
  std::unique_ptr<gui::audio::Audio> audio;
  std::string error;

  LivePatch(const char* name, bool watched) {
    const Registry& registry = nodes::shared_registry();
    DiskFiles files;
    auto decoded = read_patch_file(files, std::filesystem::path(VESK_SOURCE_DIR) / "bench/patches" / name);
    if (!decoded) {
      error = decoded.error();
      return;
    }
    migrate_document(registry, decoded->document);
    auto builder = GraphBuilder::from_document(registry, std::move(decoded->document));
    if (!builder) {
      error = builder.error().text();
      return;
    }
    editor = std::make_unique<editor::Editor>(std::move(*builder), registry, storage::Storage(std::make_shared<NoFolders>()));
    if (watched) probes.follow(editor->watched(), editor->builder.doc(), gui::Probes::Instant{});
    layer.add({.name = "Out", .default_output = dorvek::audio::StreamConfig{2, 48000}}, true);
    gui::audio::StartInputs in;
    in.builder = &editor->builder;
    in.registry = &registry;
    in.samples = &samples;
    in.devices = &layer;
    if (watched) in.probes = &probes.registry();
    auto started = gui::audio::Audio::start(in);
    if (!started) {
      error = started.error();
      return;
    }
    audio = std::move(*started);
  }
};

// range(0): frames per device buffer; range(1): 1 with every probe watched, 0 with none.
void BM_A64Live(benchmark::State& state) {
  LivePatch live("A64.veskpatch", state.range(1) != 0);
  if (!live.audio) {
    state.SkipWithError(live.error.c_str());
    return;
  }
  const size_t frames = static_cast<size_t>(state.range(0));
  dorvek::audio::FakeStream* stream = live.layer.last_output();
  for (int i = 0; i < 200; ++i) stream->render(frames);  // every voice's gate has risen
  for (auto _ : state) {
    stream->render(frames);
    benchmark::ClobberMemory();
  }
  state.counters["probes"] = static_cast<double>(live.probes.live().size() + live.probes.outputs().size());
  state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * double(frames) * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_A64Live)->ArgNames({"frames", "watched"})->ArgsProduct({{64, 128, 256, 512}, {0, 1}})->Unit(benchmark::kMicrosecond);

// range(0): 1 with every probe watched, 0 with none. Each call is started on a 1.33 ms grid (64
// frames at 48 kHz) by an absolute sleep; a call that overran its slot starts the grid again.
void BM_A64Paced(benchmark::State& state) {
  LivePatch live("A64.veskpatch", state.range(0) != 0);
  if (!live.audio) {
    state.SkipWithError(live.error.c_str());
    return;
  }
  constexpr size_t kFrames = 64;
  constexpr long kPeriod = 1'333'333;  // ns
  dorvek::audio::FakeStream* stream = live.layer.last_output();
  for (int i = 0; i < 200; ++i) stream->render(kFrames);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  double busy = 0.0;
  for (auto _ : state) {
    next.tv_nsec += kPeriod;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    const auto start = std::chrono::steady_clock::now();
    stream->render(kFrames);
    benchmark::ClobberMemory();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    busy += seconds;
    if (seconds * 1e9 > kPeriod) clock_gettime(CLOCK_MONOTONIC, &next);
  }
  state.counters["probes"] = static_cast<double>(live.probes.live().size() + live.probes.outputs().size());
  state.counters["load_pct"] = 100.0 * busy / (double(state.iterations()) * double(kPeriod) * 1e-9);
}
BENCHMARK(BM_A64Paced)->ArgNames({"watched"})->Arg(0)->Arg(1)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
