// The standalone application's MIDI input: one message through a port whose table holds 100 rows,
// as the port's handler runs it on the MIDI service's thread (aims under 2 µs). A controller that
// moves one knob among 100 knob rows (the echo, the ring push and the binding light included); the
// same controller over a table of 100 rows of every kind, most of them pressed and held; and a
// note-on, which passes no row.

#include <benchmark/benchmark.h>

#include <memory>

#include "vesk_gui/midi.hpp"
#include "vesk_midi/pulse.hpp"

namespace {

using namespace vesk;
using dorvek::midi::MidiMessage;

struct Port {
  SpscRing<gui::MidiAction> ring{1024};
  std::shared_ptr<gui::MidiDevice> device = std::make_shared<gui::MidiDevice>("USB Keyboard");
  std::shared_ptr<gui::Outlets> outlets = std::make_shared<gui::Outlets>();
  gui::UiDrains drains;
  std::unique_ptr<gui::PortHandler> handler;

  Port() {
    auto [feeds, made] = gui::UiFeeds::create();
    feeds->set_pulse(midi::BindingPulse::create());
    drains = std::move(made);
    outlets->ring = &ring;
    outlets->feeds = std::move(feeds);
    handler = std::make_unique<gui::PortHandler>(device, std::make_shared<gui::LearnSlot>(), outlets);
  }
  void knobs(uint16_t first_cc) {
    for (uint16_t i = 0; i < 100; ++i)
      device->table.targets.push_back(
          midi::CcTarget{NodeId{uint32_t(i + 1), 0}, ControlId{0}, 20, 20000, 1, uint16_t(first_cc + i)});
  }
  // Runs one message, then empties what it produced every so often, as the two consumers would.
  void run(benchmark::State& state, const MidiMessage& message) {
    size_t n = 0;
    for (auto _ : state) {
      (*handler)(message);
      if (++n % 256 == 0) {
        while (ring.pop()) {
        }
        benchmark::DoNotOptimize(drains.values.drain());
        benchmark::DoNotOptimize(drains.launches.drain());
      }
    }
  }
};

void BM_ControllerAmong100KnobRows(benchmark::State& state) {
  Port port;
  port.knobs(0);
  port.run(state, MidiMessage(MidiMessage::ControlChange{0, 7, 64}));
}
BENCHMARK(BM_ControllerAmong100KnobRows);

// 40 knob rows, 30 launch, 20 randomise and 10 take rows, one of each kind on the moved source.
void BM_ControllerAmong100MixedRows(benchmark::State& state) {
  Port port;
  midi::CcTable& table = port.device->table;
  for (uint16_t i = 0; i < 40; ++i)
    table.targets.push_back(midi::CcTarget{NodeId{uint32_t(i + 1), 0}, ControlId{0}, 0, 1, 1, uint16_t(i + 7)});
  for (uint16_t i = 0; i < 30; ++i) {
    midi::CcLaunch launch;
    launch.node = NodeId{uint32_t(100 + i), 0};
    launch.cc = uint16_t(i + 7);
    table.launches.push_back(launch);
  }
  for (uint16_t i = 0; i < 20; ++i) {
    midi::CcRandomize randomize;
    randomize.node = NodeId{uint32_t(200 + i), 0};
    randomize.cc = uint16_t(i + 7);
    table.randomizers.push_back(randomize);
  }
  for (uint16_t i = 0; i < 10; ++i) table.takes.push_back(midi::CcTake{uint16_t(i + 7)});
  port.run(state, MidiMessage(MidiMessage::ControlChange{0, 7, 100}));  // held: the press rows stay quiet
}
BENCHMARK(BM_ControllerAmong100MixedRows);

void BM_NoteOnPast100Rows(benchmark::State& state) {
  Port port;
  port.knobs(0);
  port.run(state, MidiMessage(MidiMessage::NoteOn{0, 60, 100}));
}
BENCHMARK(BM_NoteOnPast100Rows);

}  // namespace
