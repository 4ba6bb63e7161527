// The plug-in's process call on the "init" patch at 512 frames, eight notes held: the plan's own
// render of the block, whole and cut where the spread events fall, and the process call with no
// events, with 64 host events (notes, expressions, automation and MIDI) at the block's start, and
// with the 64 spread over it (aim: each under 5 µs beyond the plan's render of the same
// sub-blocks and the voices the notes start), and with 64 that start no voice.

#include <benchmark/benchmark.h>

#include <stdexcept>

#include "minihost.hpp"
#include "scratch_home.hpp"
#include "vesk_clap/plugin.hpp"
#include "vesk_clap/processor.hpp"
#include "vesk_engine/runtime/block.hpp"

using namespace vesk;
namespace abi = vesk::clap::abi;

namespace {

constexpr uint32_t kFrames = 512;

// An active instrument on its default patch with eight notes held.
struct Playing {
  Playing() {
    clap::describe(clap::PluginVariant::Instrument, descriptor);
    p = clap::create_instance(host.record(), &descriptor.record, clap::PluginVariant::Instrument);
    if (!p->init(p) || !p->activate(p, 48000.0, 1, kFrames)) throw std::runtime_error("no active instance");
    clap::minihost::Events held;
    for (int16_t key = 48; key < 64; key += 2) held.note(abi::kNoteOn, key);
    (void)p->process(p, audio.process(held));
  }
  ~Playing() { p->destroy(p); }
  bench::ScratchHome home;
  clap::minihost::Host host;
  clap::Descriptor descriptor;
  const abi::Plugin* p = nullptr;
  clap::minihost::Audio audio{kFrames};
};

// 64 events, all at the start or spread over the block (at 32 × i, + 1 and + 2): the held keys
// struck again, tuning, automation, MIDI controllers.
clap::minihost::Events busy(bool spread) {
  clap::minihost::Events e;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t at = spread ? i * (kFrames / 16) : 0;
    const auto key = static_cast<int16_t>(48 + 2 * (i % 8));
    e.note(abi::kNoteOn, key, 0, 0.8, at);
    e.expression(abi::kExpressionTuning, key, 0.1 * (i % 3), -1, -1, at);
    e.param(i % 8, (i % 10) / 10.0, abi::kCoreEventSpace, spread ? at + 1 : 0);
    e.midi(0xB0, 74, static_cast<uint8_t>(i * 8), spread ? at + 2 : 0);
  }
  return e;
}

void BM_PlanRender(benchmark::State& state) {
  Playing play;
  Plan& plan = clap::processor_of(play.p)->plan();
  for (auto _ : state) {
    process_block(plan, kFrames);
    benchmark::DoNotOptimize(master(plan, kFrames).first.data());
  }
}
BENCHMARK(BM_PlanRender)->Unit(benchmark::kMicrosecond);

// The same block in the 48 sub-blocks the spread events cut it into.
void BM_PlanRenderCut(benchmark::State& state) {
  Playing play;
  Plan& plan = clap::processor_of(play.p)->plan();
  for (auto _ : state) {
    for (uint32_t at = 0; at < kFrames; at += kFrames / 16) {
      process_block(plan, 1);
      process_block(plan, 1);
      process_block(plan, kFrames / 16 - 2);
    }
    benchmark::DoNotOptimize(master(plan, 1).first.data());
  }
}
BENCHMARK(BM_PlanRenderCut)->Unit(benchmark::kMicrosecond);

void BM_ProcessNoEvents(benchmark::State& state) {
  Playing play;
  clap::minihost::Events none;
  const abi::Process* call = play.audio.process(none);
  for (auto _ : state) benchmark::DoNotOptimize(play.p->process(play.p, call));
}
BENCHMARK(BM_ProcessNoEvents)->Unit(benchmark::kMicrosecond);

void BM_Process64Events(benchmark::State& state) {
  Playing play;
  clap::minihost::Events events = busy(state.range(0) != 0);
  const abi::Process* call = play.audio.process(events);
  for (auto _ : state) benchmark::DoNotOptimize(play.p->process(play.p, call));
  state.counters["events"] = static_cast<double>(events.input.size());
}
BENCHMARK(BM_Process64Events)->ArgName("spread")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 64 events that start no voice (automation and controllers no row hears) at the block's start:
// the translation alone, against the call with no events.
void BM_Process64Automation(benchmark::State& state) {
  Playing play;
  clap::minihost::Events events;
  for (uint32_t i = 0; i < 32; ++i) {
    events.param(i % 8, (i % 10) / 10.0);
    events.midi(0xB0, 75, static_cast<uint8_t>(i));
  }
  const abi::Process* call = play.audio.process(events);
  for (auto _ : state) benchmark::DoNotOptimize(play.p->process(play.p, call));
}
BENCHMARK(BM_Process64Automation)->Unit(benchmark::kMicrosecond);

}  // namespace
