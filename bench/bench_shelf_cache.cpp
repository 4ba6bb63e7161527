// The shelf browser's cache rebuilt over 1,000 documents on disk (700 patches in 20 folders, 300
// presets, four recents; aim under 50 ms, run on opening and after library changes only), and the
// samples shelf's rows for 2,000 files, listed and sized (aim under 20 ms).

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/samples/sampling.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;
using namespace vesk::editor;
namespace fs = std::filesystem;

// A temporary folder with an editor working on it. The order of the members matters: storage is
// initialised from scratch.root, and destruction runs in reverse, so the editor and storage go
// before the folder's owner.
struct Shelves {
  bench::ScratchDir scratch;
  storage::Storage storage{std::make_shared<storage::Fs>(scratch.root / "home")};
  std::unique_ptr<Editor> editor;

  Shelves() {
    const Registry& registry = nodes::shared_registry();
    editor = std::make_unique<Editor>(GraphBuilder(registry), registry, storage);
    // The library has its own root beside the storage's "home". It must be set before the
    // benchmarks dereference user_library to find where files go.
    editor->user_library = userlib::UserLibrary{scratch.root / "lib", storage};
  }
  // Names may carry a folder, as "f3/Patch 3" does, so the parents are made first; folders that
  // exist already are left alone. Binary mode writes the bytes unchanged on every platform.
  void write(const fs::path& path, const std::string& text) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
};

void BM_RefreshShelfCache(benchmark::State& state) {
  Shelves s;
  const Registry& registry = nodes::shared_registry();
  // One four-block patch serves for every document; the files differ in their metadata and paths.
  GraphBuilder builder(registry);
  for (const char* kind : {"sine_osc", "ladder", "adsr", "gain"}) (void)builder.add(kind);
  for (size_t i = 0; i < 1000; ++i) {
    const LibraryKind shelf = i < 700 ? LibraryKind::patches : LibraryKind::presets;
    // The first 700 spread evenly, 35 to a folder: 509 % 20 is 9, giving "f9/Patch 509". Presets
    // 700 to 999 lie directly on their shelf.
    const std::string name = i < 700 ? fmt::format("f{}/Patch {}", i % 20, i) : fmt::format("Preset {}", i);
    PatchMeta meta;
    meta.name = fmt::format("Warm Pad {}", i);
    meta.description = "a slow pad with a long release";
    meta.creator = "ana";
    meta.tags = {"pad", "warm"};
    s.write(s.editor->user_library->document_path(shelf, name), encode_patch_file(builder.doc(), builder.history(), meta));
  }
  // The shelf recents must name files written above, so folder and number have to agree with the i
  // % 20 rule: 3 goes to f3 and 509 to f9.
  s.editor->recents.remember(recents::RecentDoc::shelf(LibraryKind::patches, "f3/Patch 3"));
  s.editor->recents.remember(recents::RecentDoc::shelf(LibraryKind::presets, "Preset 900"));
  const fs::path outside = s.scratch.root / "outside" / "loose.veskpatch";
  // This file lies outside the library root, so it is remembered by path instead of by shelf and
  // name.
  s.write(outside, encode_patch_file(builder.doc(), builder.history(), PatchMeta{}));
  s.editor->recents.remember(recents::RecentDoc::path(outside));
  s.editor->recents.remember(recents::RecentDoc::shelf(LibraryKind::patches, "f9/Patch 509"));
  for (auto _ : state) {
    shelf::refresh_shelf_cache(*s.editor);
    benchmark::DoNotOptimize(s.editor->shelf_browser.rows.data());
  }
  // The 1,001 rows are the 1,000 library documents and the loose file known from the recents; the
  // other three recents name documents already counted. A wrong count fails the run instead of
  // reporting a time for less work.
  if (s.editor->shelf_browser.rows.size() != 1001 || s.editor->shelf_browser.recent.size() != 4)
    state.SkipWithError("the cache does not hold the documents");
}
BENCHMARK(BM_RefreshShelfCache)->Unit(benchmark::kMillisecond);

void BM_SampleShelfRows(benchmark::State& state) {
  Shelves s;
  const fs::path shelf = s.editor->user_library->dir(LibraryKind::samples);
  // Fifty files in each of 40 folders, with sizes from 64 to 2,063 bytes, no two alike. They hold
  // plain filler, not WAV data.
  for (size_t i = 0; i < 2000; ++i)
    s.write(shelf / fmt::format("kit{}", i % 40) / fmt::format("hit {}.wav", i), std::string(64 + i, 'x'));
  size_t rows = 0;
  for (auto _ : state) {
    // Listing the folder and making the rows from that listing are timed together.
    const std::vector<userlib::ListedDoc> listing = userlib::shelf_listing(s.storage, shelf, LibraryKind::samples);
    const std::vector<shelf::DocRow> made = sample_shelf_rows(s.storage, listing);
    rows = made.size();
    benchmark::DoNotOptimize(made.data());
  }
  if (rows != 2000) state.SkipWithError("the shelf does not list its files");
}
BENCHMARK(BM_SampleShelfRows)->Unit(benchmark::kMillisecond);

}  // namespace
