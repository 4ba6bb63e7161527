// The module browser's listing once a frame, as the browser builds it while open: the built-in
// registry, 500 rows of the patches and presets shelves in 50 folders, 100 saved patterns, a few
// binding sets and six recent rows; searching "pad" (aim 0.5 ms a frame), with no query, and in
// swap mode on one block.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "editor_rig.hpp"

namespace {

using namespace vesk;
using bench::NoFolders;
using namespace vesk::editor;

std::unique_ptr<Editor> browsing(std::string query) {
  const Registry& registry = nodes::shared_registry();
  auto e = std::make_unique<Editor>(GraphBuilder(registry), registry, storage::Storage(std::make_shared<NoFolders>()));
  for (size_t i = 0; i < 500; ++i) {
    shelf::DocRow row;
    row.shelf = i < 300 ? LibraryKind::patches : LibraryKind::presets;
    row.name = fmt::format("f{}/Patch {}", i % 50, i);
    row.source = shelf::DocSource::library("/library/" + row.name + ".veskpatch");
    row.title = fmt::format("Warm {} {}", i % 7 == 0 ? "Pad" : "Lead", i);
    row.description = "a slow sound with a long release and a little chorus";
    row.creator = i % 2 == 0 ? "ana" : "bo";
    row.tags = {"warm", i % 5 == 0 ? "bass" : "keys"};
    e->patch_rows.push_back(std::move(row));
  }
  for (size_t i = 0; i < 100; ++i) e->saved_sequences.push_back(fmt::format("{} {}", i % 9 == 0 ? "pad riff" : "line", i));
  e->binding_set_names = {"live-rig", "studio", "pad controller"};
  for (const char* kind : {"vca", "ladder", "sine_osc", "adsr_env", "mixer", "delay"})
    e->browser.remember(browser::listing::RowItem::Kind{registry.get(kind)->id, std::nullopt, false});
  e->browser_open = true;
  e->browser.query = std::move(query);
  return e;
}

void run(benchmark::State& state, const char* query) {
  const std::unique_ptr<Editor> e = browsing(query);
  size_t rows = 0;
  for (auto _ : state) {
    auto sections = e->listing();
    rows = browser::listing::row_count(sections);
    benchmark::DoNotOptimize(sections);
  }
  state.counters["rows"] = double(rows);
}

void BM_ModuleListingSearching(benchmark::State& state) { run(state, "pad"); }
BENCHMARK(BM_ModuleListingSearching)->Unit(benchmark::kMicrosecond);

void BM_ModuleListing(benchmark::State& state) { run(state, ""); }
BENCHMARK(BM_ModuleListing)->Unit(benchmark::kMicrosecond);

// Swap mode on an oscillator: every candidate's swap planned again each frame.
void BM_ModuleListingSwapping(benchmark::State& state) {
  const std::unique_ptr<Editor> e = browsing("");
  const NodeId osc = *e->builder.add("sine_osc");
  e->open_swap_browser(osc);
  size_t rows = 0;
  for (auto _ : state) {
    auto sections = e->listing();
    rows = browser::listing::row_count(sections);
    benchmark::DoNotOptimize(sections);
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ModuleListingSwapping)->Unit(benchmark::kMicrosecond);

}  // namespace
