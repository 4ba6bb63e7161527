// Landing takes (they run under the editor's lock on the GUI thread): on a 300-block patch a freeze
// of 256 notes with an 8-lane curve and a curve of 8 lanes of 512 points (aim under 10 ms each); a
// 60-s live sample take at 48 kHz, assembled, written, hashed and loaded (aim under 300 ms); an
// offline 8-bar take of a 20-block patch, the agent's road (aim under 1 s). Each landing is undone
// (and its file removed) outside the timing, so every iteration lands on the same patch.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include <random>
#include <string>
#include <vector>

#include "vesk_editor/editor/camera.hpp"
#include "vesk_editor/layout/seats.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_engine/analysis/sample_take.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/take_landing.hpp"
#include "vesk_nodes/table.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_takes {

using namespace vesk;

constexpr float kRate = 48000;
constexpr uint64_t kBeat = 24000;  // 120 BPM
constexpr uint16_t kTrack = 2;     // the svf's track knob

// A keyboard, then 300 blocks in rows (filters and oscillators, cabled in pairs), the keyboard
// cabled to the first oscillators.
struct Patch {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder g{reg};
  NodeId keys;
  std::vector<NodeId> filters;
  editor::layout::PlanSeats seats{reg};
  editor::BlockGeometry geometry{reg, seats};
  editor::place::SpawnPlaces places{geometry};

  Patch() {
    keys = *g.add_node_at(kRootId, "keyboard", Pos{0, 0});
    for (int i = 0; i < 150; ++i) {
      const Pos at{static_cast<float>(8 + (i % 15) * 8), static_cast<float>((i / 15) * 6)};
      const NodeId osc = *g.add_node_at(kRootId, "sine_osc", at);
      const NodeId filt = *g.add_node_at(kRootId, "svf", Pos{at.x + 4, at.y});
      (void)g.connect_in(kRootId, {osc, "out"}, {filt, "in"});
      if (i < 4) (void)g.connect_in(kRootId, {keys, "pitch"}, {osc, "pitch"});
      filters.push_back(filt);
    }
  }
  ArmedRecord armed(std::optional<NodeId> into) const {
    ArmedRecord a;
    a.div = "1/16";
    a.into = into;
    a.bpm = 120;
    a.bar_beats = 4;
    a.sample_rate = kRate;
    a.step_beats = 0.25;
    return a;
  }
  // Eight knobs moved at random over 16 beats, `points` samples each.
  void knobs(Capture& cap, int points) const {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(0, 1);
    for (int k = 0; k < 8; ++k)
      for (int p = 0; p < points; ++p)
        cap.params.push_back(ParamSample{static_cast<uint64_t>(p) * 16 * kBeat / static_cast<uint64_t>(points),
                                         ParamRef{filters[static_cast<size_t>(k)], ControlId{kTrack}}, value(rng)});
  }
};

Capture blank() {
  Capture c;
  c.sample_rate = kRate;
  c.frames = 16 * kBeat;
  return c;
}

template <class Land>
void land_and_undo(benchmark::State& state, Patch& patch, Land land) {
  for (auto _ : state) {
    auto out = land();
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(out);
    state.PauseTiming();
    uint64_t landed = 0;
    for (const auto& [line, count] : out->landed) landed += count;
    state.counters["notes+points"] = static_cast<double>(landed);
    patch.g.undo();
    state.ResumeTiming();
  }
}

void BM_Freeze256NotesWithCurve(benchmark::State& state) {
  Patch patch;
  Capture cap = blank();
  for (uint64_t i = 0; i < 256; ++i) {
    const auto key = static_cast<uint8_t>(36 + i % 48);
    cap.notes.push_back(NoteSample{i * kBeat / 16, 0.8f, key, true});
    cap.notes.push_back(NoteSample{i * kBeat / 16 + kBeat / 32, 0, key, false});
  }
  patch.knobs(cap, 64);
  land_and_undo(state, patch, [&] {
    return take::land_freeze(patch.g, patch.reg, patch.places, kRootId, patch.armed(patch.keys), 16, cap, true);
  });
}
BENCHMARK(BM_Freeze256NotesWithCurve)->Unit(benchmark::kMillisecond);

void BM_Curve8LanesOf512(benchmark::State& state) {
  Patch patch;
  Capture cap = blank();
  patch.knobs(cap, 512);
  land_and_undo(state, patch, [&] {
    return take::land_curve(patch.g, patch.reg, patch.places, kRootId, patch.armed(std::nullopt), 16, cap);
  });
}
BENCHMARK(BM_Curve8LanesOf512)->Unit(benchmark::kMillisecond);

// A sampler recording the first oscillator, its takes kept on a library in a scratch folder.
struct SamplerPatch {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder g{reg};
  NodeId sampler;
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("vesk_bench_takes_" + std::to_string(::getpid()));
  storage::Storage storage{std::make_shared<storage::Fs>()};
  editor::layout::PlanSeats seats{reg};
  editor::BlockGeometry geometry{reg, seats};
  editor::place::SpawnPlaces places{geometry};

  // Twenty blocks: ten oscillators into ten filters, the first oscillator cabled into the sampler.
  SamplerPatch() {
    std::filesystem::create_directories(root);
    NodeId first;
    for (int i = 0; i < 9; ++i) {
      const NodeId osc = *g.add_node_at(kRootId, "sine_osc", Pos{0, static_cast<float>(i * 4)});
      const NodeId filt = *g.add_node_at(kRootId, "svf", Pos{4, static_cast<float>(i * 4)});
      (void)g.connect_in(kRootId, {osc, "out"}, {filt, "in"});
      if (i == 0) first = osc;
    }
    const NodeId out = *g.add_node_at(kRootId, "audio_out", Pos{10, 0});
    (void)g.connect_in(kRootId, {first, "out"}, {out, "in"});
    sampler = *g.add_node_at(kRootId, "sampler", Pos{10, 6});
    (void)g.connect_in(kRootId, {first, "out"}, {sampler, "record"});
  }
  ~SamplerPatch() { std::filesystem::remove_all(root); }
  ArmedRecord armed(float rate) const {
    ArmedRecord a;
    a.div = "1/16";
    a.into = sampler;
    a.bpm = 120;
    a.bar_beats = 4;
    a.sample_rate = rate;
    a.step_beats = 0.25;
    return a;
  }
  take::TakeLanding landing(std::optional<LiveTake> live) const {
    take::TakeLanding l;
    l.live = std::move(live);
    l.library = userlib::UserLibrary{root, storage};
    return l;
  }
  template <class Land>
  void run(benchmark::State& state, Land land) {
    for (auto _ : state) {
      auto out = land();
      if (!out) {
        state.SkipWithError(out.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(out);
      state.PauseTiming();
      g.undo();
      std::filesystem::remove_all(root / "samples");
      state.ResumeTiming();
    }
  }
};

void BM_LiveTake60sAt48k(benchmark::State& state) {
  SamplerPatch patch;
  LiveTake live;
  live.first = 0;
  live.left.assign(48000 * 60, 0.25f);
  live.right.assign(48000 * 60, -0.25f);
  // 30 bars at 120 BPM: 60 s. The host moves its recording in; the copy made here is not timed.
  std::optional<take::TakeLanding> landing;
  patch.run(state, [&] {
    state.PauseTiming();
    landing = patch.landing(live);
    state.ResumeTiming();
    return take::land_sample(patch.g, patch.reg, kRootId, patch.armed(48000), 120, patch.sampler, *landing);
  });
}
BENCHMARK(BM_LiveTake60sAt48k)->Unit(benchmark::kMillisecond);

void BM_OfflineTake8Bars(benchmark::State& state) {
  SamplerPatch patch;
  patch.run(state, [&] {
    return take::land_sample(patch.g, patch.reg, kRootId, patch.armed(48000), 32, patch.sampler,
                             patch.landing(std::nullopt));
  });
}
BENCHMARK(BM_OfflineTake8Bars)->Unit(benchmark::kMillisecond);

}  // namespace bench_takes
}  // namespace
