// The agent's library: list_library over a library of 1,000 documents on the patches and presets
// shelves, in folders, each read once for its place in the listing, its title and its tags (aim: under
// 20 ms; 20-23 ms measured here on a loaded machine, each file's metadata built alone), and load_preset
// of a factory preset served through the tool pipeline, one undoable entry each (aim: under 10 ms).

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include <asio/thread_pool.hpp>
#include <benchmark/benchmark.h>

#include "scratch_dir.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/presets.hpp"

namespace {

using namespace vesk;

void BM_ListLibrary(benchmark::State& state) {
  bench::ScratchDir home;
  const Registry& registry = nodes::shared_registry();
  auto host = std::make_shared<agent::HeadlessHost>(registry);
  storage::Storage storage{std::make_shared<storage::Fs>(home.root)};
  auto service = agent::GridService::on(host, storage, registry);
  const userlib::UserLibrary library = *userlib::UserLibrary::open(storage);
  (void)library.ensure_shelves();
  GraphBuilder builder(registry);
  for (int i = 0; i < 4; ++i) (void)builder.add_node_at(kRootId, "gain", Pos{float(i) * 3, 0});
  for (int i = 0; i < 1000; ++i) {
    const LibraryKind shelf = i % 2 ? LibraryKind::presets : LibraryKind::patches;
    PatchMeta meta;
    meta.name = "Document " + std::to_string(i);
    meta.tags = {"bench", "tag" + std::to_string(i % 7)};
    const std::filesystem::path folder = library.dir(shelf) / ("folder" + std::to_string(i % 10));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("doc" + std::to_string(i) + ".veskpatch"))
        << encode_patch_file(builder.doc(), History(), meta);
  }
  size_t documents = 0;
  for (auto _ : state) {
    auto view = service->list_library();
    documents = view->shelves[0].documents.size() + view->shelves[1].documents.size();
    benchmark::DoNotOptimize(view);
  }
  state.counters["documents"] = double(documents);
}
BENCHMARK(BM_ListLibrary)->Unit(benchmark::kMillisecond);

void BM_LoadPresetServed(benchmark::State& state) {
  bench::ScratchDir home;
  asio::thread_pool workers{2};
  asio::thread_pool blocking{1};
  auto host = std::make_shared<agent::HeadlessHost>(nodes::shared_registry());
  auto grid = mcp::service_on(host, storage::Storage(std::make_shared<storage::Fs>(home.root)),
                              mcp::Runtime{workers.get_executor(), blocking.get_executor(),
                                           std::make_shared<mcp::RenderSlots>(1, workers.get_executor())}, vesk::nodes::shared_registry());
  api::VeskApiLoadPresetParams args;
  args.name = presets::catalog().front().name;
  for (auto _ : state) {
    std::promise<bool> landed;
    grid->load_preset(args, [&](dorvek::Result<std::string, api::ApiError> r) { landed.set_value(r.has_value()); });
    if (!landed.get_future().get()) state.SkipWithError("load_preset failed");
  }
  workers.join();
  blocking.join();
}
BENCHMARK(BM_LoadPresetServed)->Unit(benchmark::kMillisecond);

}  // namespace
