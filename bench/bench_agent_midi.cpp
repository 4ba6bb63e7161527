// The agent's `map` (GridService::map_cc) with a 500-row midi.toml: the row checked against the
// patch, the binding set read again, one locked read-modify-write of the file (every call changes
// the row's scale, so every call writes and renames), and the mappings view of all the knob rows
// resolved against the patch (aim: under 10 ms).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "scratch.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/store.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

// 500 rows: knob rows mostly (rows of blocks this patch lacks among them), then OSC, launch,
// randomize and take rows.
midi::MidiMap busy_rig(const std::string& amp) {
  midi::MidiMap m;
  for (std::uint16_t i = 0; i < 300; ++i)
    m.mapping.push_back({i % 3 ? std::optional<std::string>("MPK mini " + std::to_string(i % 4)) : std::nullopt,
                         std::nullopt, static_cast<std::uint16_t>(i % 128), i % 5 ? std::to_string(i + 10) + ":0" : amp,
                         "level", 0.5f, false});
  for (int i = 0; i < 120; ++i)
    m.osc.push_back(midi::OscBinding::knob("/vesk/knob/" + std::to_string(i), std::to_string(i) + ":0", "gain"));
  for (std::uint16_t i = 0; i < 50; ++i)
    m.launch.push_back({.device = "pads", .cc = i, .node = amp, .quantize = "2 bars"});
  for (std::uint16_t i = 0; i < 25; ++i) m.randomize.push_back({std::nullopt, std::nullopt, i, amp, "gate", true});
  for (std::uint16_t i = 0; i < 5; ++i) m.take.push_back({"pedal", std::nullopt, static_cast<std::uint16_t>(64 + i)});
  return m;
}

void BM_AgentMapIn500RowFile(benchmark::State& state) {
  bench::Scratch s;
  const auto file = s.root / "midi.toml";
  ::setenv(midi::store::kPathVariable, file.c_str(), 1);
  const Registry& registry = nodes::shared_registry();
  auto host = std::make_shared<agent::HeadlessHost>(registry);
  NodeId amp;
  {
    auto guard = host->document();
    amp = *guard->builder_mut().add_node_at(kRootId, "vca", Pos{});
  }
  const auto storage = s.storage();
  auto seeded = midi::store::update(storage, midi::BindingScope::all(),
                                    [&](midi::MidiMap& m) { m = busy_rig(amp.text()); });
  if (!seeded) state.SkipWithError(seeded.error().c_str());
  auto service = agent::GridService::on(host, storage, registry);
  float scale = 0.0f;
  for (auto _ : state) {
    scale = scale > 0.9f ? 0.0f : scale + 0.01f;
    auto view = service->map_cc(7, amp.text(), "level", scale, false, std::nullopt);
    if (!view) state.SkipWithError(view.error().message.c_str());
    benchmark::DoNotOptimize(view);
  }
  ::unsetenv(midi::store::kPathVariable);
}
BENCHMARK(BM_AgentMapIn500RowFile)->Unit(benchmark::kMillisecond);

}  // namespace
