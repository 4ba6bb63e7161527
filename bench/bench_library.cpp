// The user library's disk work (aims: a preferences change under its lock under 5 ms; listing a
// shelf of 2,000 patches, each read for its order, under 100 ms with the files in the page cache).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vesk_format/patch.hpp"
#include "scratch.hpp"
#include "vesk_library/prefs.hpp"
#include "vesk_library/userlib.hpp"

using namespace vesk;
namespace fs = std::filesystem;

namespace {

using bench::Scratch;

void BM_PrefsUpdate(benchmark::State& state) {
  Scratch s;
  const auto storage = s.storage();
  // A realistic file: a full ring of recents, some folded sections, a creator.
  auto seeded = prefs::Prefs::update(storage, [](prefs::Prefs& p) {
    p.creator = "Ann";
    p.collapsed = {"patches/demos", "recent", "samples"};
    for (int i = 0; i < 8; ++i) p.recent.remember(recents::RecentDoc::shelf(LibraryKind::presets, "pads/p" + std::to_string(i)));
  });
  if (!seeded) state.SkipWithError(seeded.error().c_str());
  uint16_t width = 300;
  for (auto _ : state) {
    auto done = prefs::Prefs::update(storage, [&](prefs::Prefs& p) { p.set_bindings_panel(true, ++width % 400 + 220); });
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_PrefsUpdate)->Unit(benchmark::kMillisecond);

void BM_ListDir2000(benchmark::State& state) {
  Scratch s;
  const fs::path shelf = s.root / "presets";
  for (int i = 0; i < 2000; ++i) {
    PatchMeta meta;
    meta.name = "Patch " + std::to_string(i);
    if (i % 2 == 0) meta.order = static_cast<uint32_t>(2000 - i);
    const fs::path dir = shelf / ("folder" + std::to_string(i % 20));
    fs::create_directories(dir);
    const std::string text = encode_patch_file(Document::create(), History(), meta);
    if (!s.storage().write_document(dir / ("p" + std::to_string(i) + ".veskpatch"), text)) state.SkipWithError("write");
  }
  const auto storage = s.storage();
  for (auto _ : state) {
    auto docs = userlib::shelf_listing(storage, shelf, LibraryKind::presets);
    if (docs.size() != 2000) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(docs);
  }
}
BENCHMARK(BM_ListDir2000)->Unit(benchmark::kMillisecond);

}  // namespace
