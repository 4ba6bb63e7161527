// The insert menu's frame while it is open, over the built-in kinds, 500 rows of the patches and
// presets shelves, 100 saved patterns, a few binding sets and six recent rows (aim under 1 ms
// CPU side): the listing built, every section's entries laid out with their texts and hover texts
// through a menu seam that draws nothing, once with every submenu open (the worst case; the
// toolkit shows one at a time) and once with all of them closed. Also the block context menu of a
// sequencer, inputs read and content laid out.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <string>

#include "editor_rig.hpp"
#include "vesk_view/body/choice.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/canvas/block/context.hpp"
#include "vesk_view/overlays/insert_menu.hpp"

namespace {

using namespace vesk;
using bench::NoFolders;
using namespace vesk::editor;

// A menu that draws nothing, keeps every text it is handed alive to the optimiser, and opens its
// nested menus or not.
struct NullMenu final : canvas::menu::MenuUi {
  bool open = true;
  bench::NullPainter null;
  size_t entries = 0;
  void limit_width(float) override {}
  void separator() override {}
  void text(std::string_view t) override { benchmark::DoNotOptimize(t.data()); }
  void small_text(std::string_view t, float, paint::Color32) override { benchmark::DoNotOptimize(t.data()); }
  bool button(std::string_view l, std::string_view h) override {
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(h.data());
    ++entries;
    return false;
  }
  bool selectable(std::string_view l, bool, bool) override { return button(l, {}); }
  bool checkbox(std::string_view l, bool&, std::string_view h) override { return button(l, h); }
  bool begin_menu(std::string_view l) override {
    benchmark::DoNotOptimize(l.data());
    return open;
  }
  void end_menu() override {}
  Swatch swatch(size_t i, float size) override {
    const float x = 22.0f * static_cast<float>(i);
    return Swatch{paint::Rect{x, 0, x + size, size}, false, false};
  }
  paint::Painter& painter() override { return null; }
  void close() override {}
};

std::unique_ptr<Editor> stocked() {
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
  for (size_t i = 0; i < 100; ++i) e->saved_sequences.push_back(fmt::format("line {}", i));
  e->binding_set_names = {"live-rig", "studio", "pad controller"};
  for (const char* kind : {"vca", "ladder", "sine_osc", "adsr_env", "mixer", "delay"})
    e->browser.remember(browser::listing::RowItem::Kind{registry.get(kind)->id, std::nullopt, false});
  return e;
}

void run(benchmark::State& state, bool open) {
  const std::unique_ptr<Editor> e = stocked();
  NullMenu ui;
  ui.open = open;
  for (auto _ : state) {
    ui.entries = 0;
    benchmark::DoNotOptimize(overlays::insert_menu(*e, ui, Pos{4, 2}));
  }
  state.counters["entries"] = double(ui.entries);
}

void BM_InsertMenuAllOpen(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_InsertMenuAllOpen)->Unit(benchmark::kMicrosecond);

void BM_InsertMenuClosed(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_InsertMenuClosed)->Unit(benchmark::kMicrosecond);

void BM_BlockMenuSequencer(benchmark::State& state) {
  const std::unique_ptr<Editor> e = stocked();
  const NodeId seq = *e->builder.add("sequencer");
  canvas::Facts facts;
  facts.node = seq;
  facts.record = e->builder.doc().node(seq);
  facts.spec = e->registry->get("sequencer");
  facts.content = body::content_of(*e->registry, *facts.record);
  NullMenu ui;
  for (auto _ : state) {
    canvas::Collected collected;
    canvas::block::MenuPicks picks;
    canvas::block::context_ui(ui, canvas::block::menu_inputs(*e, facts), collected, picks);
    benchmark::DoNotOptimize(collected);
  }
}
BENCHMARK(BM_BlockMenuSequencer)->Unit(benchmark::kMicrosecond);

}  // namespace
