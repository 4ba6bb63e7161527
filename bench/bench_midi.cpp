// The MIDI input path on the receiving thread: decoding a message and sorting it through a port's
// MPE state; the clock sender's per-event pieces; the device-name rule (ICU lower-casing), which
// runs when ports are opened or listed, not per message.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "dorvek_midi/clock.hpp"
#include "dorvek_midi/message.hpp"
#include "vesk_midi/mpe.hpp"

namespace {

using dorvek::midi::MidiMessage;

const std::array<std::array<std::uint8_t, 3>, 8> kMessages = {{
    {0x91, 60, 100}, {0xE1, 0x12, 0x40}, {0xD1, 70, 0}, {0xB1, 74, 33},
    {0xB0, 7, 100},  {0x81, 60, 0},      {0xA2, 61, 9}, {0xC0, 4, 0},
}};

void BM_Decode(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto m = MidiMessage::decode(kMessages[i++ & 7]);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Decode);

void BM_DecodeAndMpe(benchmark::State& state) {
  vesk::midi::MpeState mpe;
  for (const auto& m : {MidiMessage::ControlChange{0, 101, 0}, MidiMessage::ControlChange{0, 100, 6},
                        MidiMessage::ControlChange{0, 6, 15}})
    (void)mpe.apply(m);
  std::size_t i = 0;
  for (auto _ : state) {
    if (auto m = MidiMessage::decode(kMessages[i++ & 7])) {
      auto e = mpe.apply(*m);
      benchmark::DoNotOptimize(e);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeAndMpe);

void BM_ClockEvent(benchmark::State& state) {
  dorvek::midi::Follower follower;
  follower.apply(dorvek::midi::ClockEvent::start());
  const auto tick = dorvek::midi::ClockEvent::tick();
  for (auto _ : state) {
    follower.apply(tick);
    auto bytes = tick.bytes();
    auto wait = dorvek::midi::pace(std::chrono::microseconds(2000 + (follower.clocks() & 1023)));
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(wait);
  }
}
BENCHMARK(BM_ClockEvent);

void BM_NameMatches(benchmark::State& state) {
  for (auto _ : state) {
    bool hit = dorvek::midi::name_matches("Arturia KeyStep 37:Arturia KeyStep 37 MIDI 1", "keystep");
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_NameMatches);

}  // namespace
