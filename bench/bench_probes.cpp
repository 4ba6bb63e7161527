// The probe pass of one 512-frame block (`run_probes`): 64 scalar probes over 16 oscillator
// outputs and four pictures (spectrum 1024, scope 20 ms, xy, levels), as a share of the 10.7 ms
// block at 48 kHz (aim: under 3 %); the spectrum tap's `feed` at n = 4096 in ns per sample; and
// the application's probe subscriptions on a 500-block patch (300 watched ports, 16 displays, two
// audio outputs): `resync` with every subscription in place (aim: under 1 ms) and a frame that
// wants what the last one wanted.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "compile_patch.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/probe.hpp"
#include "vesk_engine/runtime/spectrum.hpp"
#include "vesk_gui/telemetry.hpp"
#include "vesk_library/samples/source.hpp"

namespace vesk::bench {
namespace {

constexpr double kBlockNanos = 512.0 / 48000.0 * 1e9;

void BM_ProbePass(benchmark::State& state) {
  Builder b;
  const NodeId out = b.output();
  std::vector<PortId> ports;
  for (int i = 0; i < 16; ++i) {
    const NodeId osc = b.add("sine_osc");
    b.cable(osc, "out", out, "in", 0.05f);
    ports.push_back(b.port(osc, "out", PortDir::Output));
  }
  ProbeRegistry probes;
  probes.trace_wires(kWireBuckets);
  std::vector<ProbeHandle> handles;
  for (size_t i = 0; i < 64; ++i) handles.push_back(probes.subscribe(ports[i % ports.size()], telemetry::shape::Scalar{}));
  handles.push_back(probes.subscribe(ports[0], telemetry::shape::Spectrum{1024}));
  handles.push_back(probes.subscribe(ports[1], telemetry::shape::Scope{20}));
  handles.push_back(probes.subscribe(ports[2], telemetry::shape::Xy{}));
  handles.push_back(probes.subscribe(ports[3], telemetry::shape::Levels{}));
  auto plan = compile::compile_with(b.doc, nodes::shared_registry(), {}, &probes, samples::NoSamples{});
  if (!plan || plan->probes.size() != 68) {
    state.SkipWithError("the patch does not compile with its probes");
    return;
  }
  for (int i = 0; i < 8; ++i) process_block(*plan, 512);  // sound in every slot
  const PoolView view = plan->view(512);
  for (auto _ : state) {
    run_probes(*plan, view);
    benchmark::ClobberMemory();
  }
  // elapsed / (iterations × block duration): the pass's share of the block.
  state.counters["share_of_block"] = benchmark::Counter(double(state.iterations()) * kBlockNanos * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProbePass)->Unit(benchmark::kMicrosecond);

void BM_SpectrumFeed(benchmark::State& state) {
  auto [tap, reader] = SpectrumTap::make(uint64_t(state.range(0)), 48000);
  std::vector<float> block(512);
  for (size_t i = 0; i < block.size(); ++i) block[i] = std::sin(float(i) * 0.1f);
  for (auto _ : state) {
    tap.feed(block, block);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_sample"] = benchmark::Counter(double(state.iterations() * block.size()) * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpectrumFeed)->Arg(4096)->Arg(1024);

// 498 dice blocks and two audio outputs; the screen watches 300 of the dice outputs and shows 16
// scopes' worth of displays on others.
struct Watching {
  Builder b;
  editor::Watched wanted;
  Watching() {
    b.output();
    b.add("audio_out");
    for (int i = 0; i < 498; ++i) {
      const NodeId dice = b.add("dice");
      const PortId out = b.port(dice, "out", PortDir::Output);
      if (i < 300) wanted.ports.push_back(out);
      else if (i < 316) wanted.displays.push_back(editor::DisplayRequest{editor::DisplayRequest::Scope{20}, dice, out});
    }
  }
};

void BM_ProbeResync(benchmark::State& state) {
  Watching w;
  gui::Probes probes;
  const gui::Probes::Instant now{};
  probes.follow(w.wanted, w.b.doc, now);
  if (probes.live().size() != 300 || probes.displays().size() != 16 || probes.outputs().size() != 2) {
    state.SkipWithError("the subscriptions are not in place");
    return;
  }
  for (auto _ : state) {
    probes.resync(w.b.doc);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ProbeResync)->Unit(benchmark::kMicrosecond);

void BM_ProbeFollowUnchanged(benchmark::State& state) {
  Watching w;
  gui::Probes probes;
  gui::Probes::Instant now{};
  probes.follow(w.wanted, w.b.doc, now);
  const uint64_t resyncs = probes.resyncs();
  for (auto _ : state) {
    now += std::chrono::milliseconds(16);
    probes.follow(w.wanted, w.b.doc, now);
  }
  if (probes.resyncs() != resyncs) state.SkipWithError("an unchanged frame resynchronised");
}
BENCHMARK(BM_ProbeFollowUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesk::bench
