// The shelf browser overlay on the GUI, one frame at 1600 × 1000 with 2,000 library rows in 40
// folders of the patches shelf (aim: under 2 ms of CPU): the sections built, the rows in the scroll
// area laid out and the rest skipped.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <fmt/format.h>

#include <memory>

#include "no_folders.hpp"
#include "ui_context.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/shelf/overlay.hpp"

namespace {

using vesk::bench::NoFolders;

void ShelfBrowserFrame2000Rows(benchmark::State& state) {
  ImGuiContext* context = vesk::bench::themed_context();
  vesk::editor::Editor editor{vesk::GraphBuilder(vesk::nodes::shared_registry()), vesk::nodes::shared_registry(),
                              vesk::storage::Storage(std::make_shared<NoFolders>())};
  namespace es = vesk::editor::shelf;
  es::ShelfBrowser& browser = editor.shelf_browser;
  browser.open = true;
  for (size_t i = 0; i < 2000; ++i) {
    es::DocRow row;
    const std::string folder = fmt::format("folder {}", i % 40);
    row.source = es::DocSource::library(fmt::format("/lib/patches/{}/Patch {}.veskpatch", folder, i));
    row.name = fmt::format("{}/Patch {}", folder, i);
    row.title = fmt::format("Warm Pad {}", i);
    row.description = "a slow pad with a long release";
    row.creator = "ana";
    row.tags = {"pad", "warm"};
    browser.rows.push_back(std::move(row));
    if (i < 40) browser.folders.emplace_back(vesk::LibraryKind::patches, folder);
  }
  size_t drawn = 0;
  const auto one = [&] {
    ImGui::NewFrame();
    vesk::editor::FrameInput input;
    if (auto d = vesk::ui::shelf::shelf_browser_overlay(editor, input)) drawn = d->rows_drawn;
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) one();
  for (auto _ : state) one();
  if (drawn == 0 || drawn > 40) state.SkipWithError("the list laid out rows outside its scroll area, or none");
  ImGui::DestroyContext(context);
}
BENCHMARK(ShelfBrowserFrame2000Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
