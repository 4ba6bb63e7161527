// The plug-in's answer to the editor's events and its preset discovery. A batch of 200 knob moves
// on the largest shipped preset, active (aim: under 50 µs); a whole discovery of the shipped
// presets on a furnished library: the provider initialised and every file's metadata read (aim:
// under 100 ms).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "minihost.hpp"
#include "scratch_home.hpp"
#include "vesk_clap/discovery.hpp"
#include "vesk_clap/editor_core.hpp"
#include "vesk_clap/entry.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/presets.hpp"

using namespace vesk;

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_clap_events {

// The shipped preset with the most blocks.
Document largest_preset() {
  std::optional<Document> best;
  for (const presets::PresetInfo& row : presets::catalog()) {
    auto read = row.read();
    if (read && (!best || read->document.nodes.size() > best->nodes.size())) best = std::move(read->document);
  }
  return std::move(*best);
}

void BM_React200ParamValues(benchmark::State& state) {
  bench::ScratchHome home;
  auto made = clap::EditorCore::create(largest_preset(), std::make_shared<MacroBank>(),
                                       std::make_shared<telemetry::LoadCell>(telemetry::LoadTap::create().second),
                                       storage::Storage::machine());
  if (!made) throw std::runtime_error(made.error());
  clap::EditorCore& core = *made->core;
  clap::AudioRings audio = made->audio;
  if (!core.activate(512, 48000.0f)) throw std::runtime_error("no activation");
  std::optional<ParamRef> knob;
  for (const auto& [id, node] : core.editor.builder.doc().nodes)
    if (!node.params.empty() && !nodes::shared_registry().is_structural(node.kind, node.params.front().control.value)) {
      knob = ParamRef{id, node.params.front().control};
      break;
    }
  if (!knob) throw std::runtime_error("no knob");
  for (auto _ : state) {
    state.PauseTiming();
    audio.params.skip(audio.params.capacity());
    std::vector<editor::EditorEvent> batch;
    batch.reserve(200);
    for (int i = 0; i < 200; ++i)
      batch.emplace_back(editor::EditorEvent::ParamValue{knob->node, knob->control.value, static_cast<float>(i) / 200});
    state.ResumeTiming();
    core.react(std::move(batch));
  }
}
BENCHMARK(BM_React200ParamValues)->Unit(benchmark::kMicrosecond);

void BM_DiscoverShippedPresets(benchmark::State& state) {
  bench::ScratchHome home;
  const auto* factory = static_cast<const clap::abi::PresetDiscoveryFactory*>(
      clap::entry::get_factory(clap::abi::kPresetDiscoveryFactoryId));
  // The first discovery furnishes the library; the files it lists are the ones every run reads.
  std::vector<std::filesystem::path> files;
  {
    clap::minihost::Indexer indexer;
    const clap::abi::PresetProvider* p =
        clap::minihost::create_provider(factory, indexer, clap::discovery::kProviderId);
    if (!p->init(p) || indexer.locations.empty()) throw std::runtime_error("no presets folder");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*indexer.locations[0].location))
      if (entry.path().extension() == ".veskpatch") files.push_back(entry.path());
    p->destroy(p);
  }
  size_t told = 0;
  for (auto _ : state) {
    clap::minihost::Indexer indexer;
    clap::minihost::Receiver receiver;
    const clap::abi::PresetProvider* p =
        clap::minihost::create_provider(factory, indexer, clap::discovery::kProviderId);
    if (!p->init(p)) throw std::runtime_error("no provider");
    for (const std::filesystem::path& file : files)
      (void)p->get_metadata(p, clap::abi::kPresetLocationFile, file.c_str(), receiver.record());
    p->destroy(p);
    told = receiver.presets.size();
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["presets"] = static_cast<double>(told);
  clap::entry::deinit();
}
BENCHMARK(BM_DiscoverShippedPresets)->Unit(benchmark::kMillisecond);

}  // namespace bench_clap_events
}  // namespace
