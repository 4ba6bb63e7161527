// The mapping document off the audio thread (aims: reading and writing a 500-row map each under
// 5 ms; one row changed in a 500-row midi.toml, lock, read, write and rename included, under
// 10 ms).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "scratch.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/store.hpp"

using namespace vesk;
using namespace vesk::midi;

namespace {

const std::string kPatch = "4be0a6d2-91c3-4f58-a7e1-30d9c5b2f864";

// 500 rows of every kind, as a busy live rig would hold: knobs mostly, then OSC, launches and the rest.
MidiMap rows_500() {
  MidiMap m;
  for (std::uint16_t i = 0; i < 300; ++i)
    m.mapping.push_back({i % 3 ? std::optional<std::string>("MPK mini " + std::to_string(i % 4)) : std::nullopt,
                         kPatch, static_cast<std::uint16_t>(i % 130), std::to_string(i) + ":0", "cutoff", 0.5f,
                         i % 2 == 0});
  for (int i = 0; i < 120; ++i) {
    OscBinding o = OscBinding::knob("/vesk/knob/" + std::to_string(i), std::to_string(i) + ":0", "gain");
    o.patch = kPatch;
    o.range = {{0.0f, 127.0f}};
    m.osc.push_back(o);
  }
  for (std::uint16_t i = 0; i < 50; ++i) {
    LaunchMapping l;
    l.patch = kPatch;
    l.cc = i;
    l.node = std::to_string(i) + ":0";
    l.quantize = "2 bars";
    m.launch.push_back(l);
  }
  for (std::uint16_t i = 0; i < 25; ++i)
    m.randomize.push_back({std::nullopt, kPatch, i, std::to_string(i) + ":0", "gate", true});
  for (std::uint16_t i = 0; i < 5; ++i) m.take.push_back({"pedal", std::nullopt, static_cast<std::uint16_t>(64 + i)});
  return m;
}

void BM_WriteMap500(benchmark::State& state) {
  const MidiMap m = rows_500();
  for (auto _ : state) benchmark::DoNotOptimize(write_map(m));
}
BENCHMARK(BM_WriteMap500)->Unit(benchmark::kMillisecond);

void BM_ReadMap500(benchmark::State& state) {
  const std::string text = write_map(rows_500());
  for (auto _ : state) {
    auto m = read_map(text);
    if (!m) state.SkipWithError(m.error().c_str());
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_ReadMap500)->Unit(benchmark::kMillisecond);

// One knob row rebound in a 500-row file, in the open patch's scope, as the editor does.
void BM_UpdateOneRowIn500(benchmark::State& state) {
  bench::Scratch s;
  const auto file = s.root / "midi.toml";
  ::setenv(store::kPathVariable, file.c_str(), 1);
  const auto storage = s.storage();
  auto seeded = store::update(storage, BindingScope::all(), [](MidiMap& m) { m = rows_500(); });
  if (!seeded) state.SkipWithError(seeded.error().c_str());
  float scale = 0.0f;
  for (auto _ : state) {
    scale = scale > 0.9f ? 0.0f : scale + 0.01f;
    auto done = store::update(storage, BindingScope::of_patch(kPatch), [&](MidiMap& m) {
      return m.set({std::nullopt, std::nullopt, 7, "7:0", "cutoff", scale, false});
    });
    if (!done) state.SkipWithError(done.error().c_str());
    benchmark::DoNotOptimize(done);
  }
  ::unsetenv(store::kPathVariable);
}
BENCHMARK(BM_UpdateOneRowIn500)->Unit(benchmark::kMillisecond);

}  // namespace
