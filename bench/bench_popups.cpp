// The canvas popups on the GUI thread: the module search popup's whole frame (the listing of the
// built-in kinds and 500 library rows built, the window, chips and rows drawn into Dear ImGui's
// draw lists; aim under 1 ms CPU side), and the OSC address picker's rows over 64 heard
// addresses (aim under 20 µs), with an empty text and with a typed filter.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "editor_rig.hpp"
#include "ui_context.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/popups.hpp"
#include "vesk_view/canvas/frame.hpp"
#include "vesk_view/controls/osc_pick.hpp"

namespace {

using namespace vesk;
using bench::NoFolders;

void ModuleSearchFrame(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  editor::Editor e(GraphBuilder(registry), registry, storage::Storage(std::make_shared<NoFolders>()));
  e.open_browser(Pos{0, 0});  // refreshes the shelf lists: the rows below come after
  for (size_t i = 0; i < 500; ++i) {
    editor::shelf::DocRow row;
    row.shelf = i < 300 ? LibraryKind::patches : LibraryKind::presets;
    row.name = fmt::format("f{}/Patch {}", i % 50, i);
    row.source = editor::shelf::DocSource::library("/library/" + row.name + ".veskpatch");
    row.title = fmt::format("Warm {} {}", i % 7 == 0 ? "Pad" : "Lead", i);
    row.description = "a slow sound with a long release and a little chorus";
    row.creator = i % 2 == 0 ? "ana" : "bo";
    e.patch_rows.push_back(std::move(row));
  }
  const std::vector<uint8_t> categories = editor::canvas::search_categories(registry, false);
  ImGuiContext* context = bench::themed_context();
  size_t rows = 0;
  for (auto _ : state) {
    ImGui::NewFrame();
    editor::FrameInput input;
    benchmark::DoNotOptimize(ui::canvas::module_search(e, input, categories));
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  rows = editor::browser::listing::row_count(e.listing());
  state.counters["rows"] = double(rows);
  ImGui::DestroyContext(context);
}
BENCHMARK(ModuleSearchFrame)->Unit(benchmark::kMicrosecond);

void AddressPickRows(benchmark::State& state, const char* typed) {
  std::vector<midi::OscSeen> heard;
  for (size_t i = 0; i < 64; ++i) {
    midi::OscSeen s;
    s.address = fmt::format("/deck/{}/{}", i % 8, i % 3 == 0 ? "volume" : "filter/cutoff");
    s.value = float(i) * 0.01f;
    s.activity = 0.3f;
    heard.push_back(std::move(s));
  }
  editor::OscPicker picker{typed, std::nullopt, 0};
  const editor::controls::osc_pick::AddressPick pick{picker, false};
  for (auto _ : state) benchmark::DoNotOptimize(pick.rows(heard));
}
BENCHMARK_CAPTURE(AddressPickRows, empty, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AddressPickRows, typed, "/deck/3/VOL")->Unit(benchmark::kMicrosecond);

}  // namespace
