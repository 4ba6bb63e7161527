// Performance capture on the interface and MIDI threads: a recorder write while idle (one flag
// read) and while recording, and the capture of the last bars over a full rolling memory of 8,192
// note edges (aim: under 1 ms).

#include <benchmark/benchmark.h>

#include "vesk_engine/edit/recorder.hpp"
#include "vesk_engine/edit/rolling.hpp"

namespace {

using namespace vesk;

const ParamRef kKnob{NodeId{3, 1}, ControlId{2}};

void BM_RecorderWriteIdle(benchmark::State& state) {
  GestureRecorder rec;
  uint64_t frame = 0;
  for (auto _ : state) {
    rec.param(++frame, kKnob, 0.5f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RecorderWriteIdle);

void BM_RecorderWriteRecording(benchmark::State& state) {
  GestureRecorder rec;
  CaptureRequest request;
  request.sample_rate = 48000;
  uint64_t frame = 0;
  for (auto _ : state) {
    // Restart before the sample ceiling so every write appends.
    if ((frame & 0xFFFF) == 0) {
      state.PauseTiming();
      (void)rec.stop();
      (void)rec.start(request);
      state.ResumeTiming();
    }
    rec.param(++frame, kKnob, 0.5f);
  }
}
BENCHMARK(BM_RecorderWriteRecording);

void BM_LastBars(benchmark::State& state) {
  RollingNotes notes;
  TransportSnapshot t;
  t.playing = true;
  t.sample_rate = 48000;
  // 4,096 notes, each on then off, over 60 bars of 4/4.
  for (int i = 0; i < 4096; ++i) {
    t.beats = i * (240.0 / 4096);
    notes.note(t, static_cast<uint8_t>(36 + i % 48), true, static_cast<uint8_t>(i % 2), 0.8f);
    t.beats += 0.02;
    notes.note(t, static_cast<uint8_t>(36 + i % 48), false, static_cast<uint8_t>(i % 2), 0.0f);
  }
  t.beats = 241;
  t.bar_start = 240;
  size_t captured = 0;
  for (auto _ : state) {
    auto r = notes.last_bars(t, 64, std::nullopt);
    captured += r ? r->lane.notes.size() : 0;
    benchmark::DoNotOptimize(captured);
  }
  state.counters["edges"] = static_cast<double>(notes.edges().size());
}
BENCHMARK(BM_LastBars)->Unit(benchmark::kMicrosecond);

}  // namespace
