// The standalone application's audio over the scripted device: one 512-frame output callback
// whole (the core's drains and render, the controller rings, the phase lock, the device sink),
// beside `CallbackCore::render` alone on the same patch (the shell's part, the difference, aims
// under 2 µs); the start of audio (device, rings, stream) beside the compile it includes (the
// difference aims under 50 ms).

#include <benchmark/benchmark.h>

#include <memory>

#include "dorvek_audio_device/fake.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_gui/audio.hpp"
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

}  // namespace
