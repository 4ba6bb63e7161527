// The audio thread's part of tempo sync: one `PhaseLock::before_block` per buffer, locked onto a
// session at 120 BPM and nudging (each buffer's small error corrected by rate), then the
// transport's advance as the callback makes it. Aim: under 100 ns per call.

#include <benchmark/benchmark.h>

#include <memory>

#include "vesk_engine/runtime/transport.hpp"
#include "vesk_link/lock.hpp"

namespace {

using vesk::Transport;
using vesk::link::BlockTiming;
using vesk::link::LinkTiming;
using vesk::link::PhaseLock;

void BM_BeforeBlockLockedNudging(benchmark::State& state) {
  auto timing = std::make_shared<LinkTiming>(4.0, 1.0);
  timing->publish({.valid = true, .bpm = 120.0, .beat_origin = 0.0, .time_origin = 0});
  Transport transport;
  transport.set_bpm(119.9f);  // a little off, so every buffer has an error to work off
  PhaseLock lock(timing);
  BlockTiming block{.now = 50, .callback = 0, .output = 5'000, .frames = 512, .sample_rate = 48000.0f,
                    .patch_latency_frames = 64};
  for (auto _ : state) {
    benchmark::DoNotOptimize(lock.before_block(transport, block));
    transport.advance(512, 48000.0f);
    block.now += 10'667;
    block.callback += 10'667;
    block.output += 10'667;
  }
  if (!lock.locked()) state.SkipWithError("the lock did not hold");
}
BENCHMARK(BM_BeforeBlockLockedNudging);

}  // namespace
