// The MIDI clock's share of the audio thread: `ClockTap::chunk` for one 512-frame sub-block at
// 120 BPM (a tick in every other sub-block), for a sub-block that carries the most ticks one can
// (96), and for a sub-block the playhead jumped in (one song position). The timing includes
// emptying the ring whenever fewer than 100 slots are free, as the sender thread would.

#include <benchmark/benchmark.h>

#include <atomic>

#include "vesk_gui/midi_clock.hpp"

namespace {

using namespace vesk;
using gui::audio::ClockChunk;
using gui::audio::ClockStamp;

struct Tap {
  SpscRing<ClockStamp> ring{gui::audio::kClockEvents};
  std::atomic<uint32_t> dropped{0};
  gui::midi_clock::ClockTap tap{ring, dropped};
};

void run(benchmark::State& state, double span, double jump) {
  Tap t;
  double beats = 0;
  int64_t at = 1'000'000'000;
  for (auto _ : state) {
    const double from = beats + jump;
    t.tap.chunk(ClockChunk{from, from + span, 512, at, 48000.0f, true});
    beats = from + span;
    at += 10'666'667;
    if (t.ring.size() > t.ring.capacity() - 100) t.ring.skip(t.ring.capacity());
    if (beats > 1e6) beats = 0;
  }
}

void BM_ClockChunkAt120Bpm(benchmark::State& state) { run(state, 512.0 / 24000.0, 0.0); }
void BM_ClockChunk96Ticks(benchmark::State& state) { run(state, 4.0, 0.0); }
void BM_ClockChunkJump(benchmark::State& state) { run(state, 512.0 / 24000.0, 7.0); }

BENCHMARK(BM_ClockChunkAt120Bpm);
BENCHMARK(BM_ClockChunk96Ticks);
BENCHMARK(BM_ClockChunkJump);

}  // namespace
