// The shelf listing once a frame over 2,000 rows in 200 folders of two shelves, with six recent
// rows and a few folds: without a query, and searching two words (aim 0.3 ms a frame each).

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "vesk_editor/shelf/catalog.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_shelf_sections {

using namespace vesk;
using namespace vesk::editor;

struct Listing {
  std::vector<shelf::DocRow> rows;
  std::vector<shelf::ShelfFolder> folders;
  std::vector<size_t> recents = {3, 99, 512, 1024, 1500, 1999};
  std::set<std::string> folded = {"patches/f7", "presets/f120/deep", "recent"};
};

Listing listing() {
  Listing l;
  for (size_t f = 0; f < 200; ++f) {
    const LibraryKind shelf = f < 120 ? LibraryKind::patches : LibraryKind::presets;
    const std::string folder = f % 3 == 0 ? fmt::format("f{}/deep", f) : fmt::format("f{}", f);
    l.folders.emplace_back(shelf, folder);
  }
  for (size_t i = 0; i < 2000; ++i) {
    const auto& [shelf, folder] = l.folders[i % 200];
    shelf::DocRow row;
    row.name = fmt::format("{}/Patch {}", folder, i);
    row.source = shelf::DocSource::library("/library/" + row.name + ".veskpatch");
    row.title = fmt::format("Warm Pad {}", i);
    row.description = "a slow pad with a long release and a little chorus";
    row.creator = i % 2 == 0 ? "ana" : "bo";
    row.tags = {"pad", "warm", i % 5 == 0 ? "bass" : "lead"};
    row.shelf = shelf;
    l.rows.push_back(std::move(row));
  }
  return l;
}

void run(benchmark::State& state, const char* query) {
  const Listing l = listing();
  const std::array<LibraryKind, 2> shelves = {LibraryKind::patches, LibraryKind::presets};
  for (auto _ : state) {
    auto sections = shelf::sections(l.rows, l.folders, query, std::nullopt, shelves, l.recents, l.folded);
    benchmark::DoNotOptimize(sections);
  }
}

void BM_ShelfSections(benchmark::State& state) { run(state, ""); }
BENCHMARK(BM_ShelfSections)->Unit(benchmark::kMicrosecond);

void BM_ShelfSectionsSearching(benchmark::State& state) { run(state, "ANA bass"); }
BENCHMARK(BM_ShelfSectionsSearching)->Unit(benchmark::kMicrosecond);

}  // namespace bench_shelf_sections
}  // namespace
