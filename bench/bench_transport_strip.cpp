// vesk-gui's transport strip: one layout of every cell over cells that draw nothing (the editor
// locked per group, the transport cell's tempo applied, the tempo-sync host asked for its status;
// aim under 50 µs).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "scratch_home.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/strip.hpp"
#include "vesk_link/sync.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace {

using namespace vesk;
using namespace vesk::gui::strip;

// The editor's cells under the real shared editor's lock, drawing nothing.
struct QuietEditorCells final : EditorCells {
  editor::shell::SharedEditor shared;
  explicit QuietEditorCells(editor::shell::SharedEditor s) : shared(std::move(s)) {}
  // One group's hold on the editor: the guard is taken in the constructor and lives as long as
  // this object, so the lock is released when the caller drops the pointer that lock() returned.
  struct Held final : Group {
    editor::shell::SharedEditor::Guard guard;
    explicit Held(const editor::shell::SharedEditor& s) : guard(s.lock()) {}
    editor::Editor& editor() override { return *guard; }
    void record_arm_cell() override {}
    void launch_cell() override {}
    void typing_cell() override {}
    // Unlike the empty cells around it, this one runs the editor's own gesture code, with an empty
    // rectangle and a callback that ignores the view, so that work is counted while nothing is
    // drawn.
    void gesture_cell() override { guard->gesture_cell(editor::Rect{}, [](const editor::GestureCellView&) {}); }
    void macro_row(size_t, float) override {}
    void gauges_cell(bool, bool, bool) override {}
    std::vector<std::string> standing_silence(std::span<const std::string> findings) override {
      return guard->standing_silence(findings);
    }
    float sample_rate() override { return guard->sample_rate; }
    std::optional<std::string> hover_readout() override { return std::nullopt; }
  };
  // Each call allocates a new Held and locks again, so the time of a layout includes one lock for
  // each group it asks for.
  std::unique_ptr<Group> lock() override { return std::make_unique<Held>(shared); }
};

struct QuietStripCells final : StripCells {
  Reading reading_of(const Transport& transport) override {
    Reading r;
    r.beats = transport.beats();
    r.tempo = transport.tempo();
    r.stopped = !transport.playing();
    return r;
  }
  // Asks for 121 bpm on every call, not just when the tempo differs, so no iteration gets an empty
  // request.
  TransportRequest transport_cell(const Reading&, bool, editor::Editor&) override {
    TransportRequest r;
    r.bpm = 121.0f;
    return r;
  }
  // The answer ignores the width it is given, so the macro fit is the same in every iteration.
  std::optional<MacroFit> fit_strip(float) override { return MacroFit{8, 46}; }
  void latency_cell(uint64_t, float) override {}
  void silence_cell(std::span<const std::string>, float) override {}
  void status_bar(const editor::Rect&, const std::optional<std::string>&, const gui::Status&) override {}
};

struct QuietPainter final : Painter {
  void text_styles(const TextStyles&) override {}
  void next_cell() override {}
  void separator() override {}
  void label(std::string_view, std::string_view) override {}
  void begin_child(std::string_view) override {}
  void end_child() override {}
  void status_text(const gui::Status&) override {}
};

struct NoWrites final : link::SettingsWriter {
  void write_enabled(bool) override {}
  void write_offset_ms(double) override {}
};

void BM_StripLayout(benchmark::State& state) {
  // Declared first so that it is destroyed last, after the editor and its storage.
  bench::ScratchHome scratch;
  editor::shell::SharedEditor shared(std::make_unique<editor::Editor>(
      default_patch::empty_grid(nodes::shared_registry()), nodes::shared_registry(), storage::Storage::machine()));
  QuietEditorCells editor(shared);
  QuietStripCells cells;
  QuietPainter painter;
  Transport transport;
  // The sync gets a Transport of its own, separate from the one the strip reads, and a writer that
  // drops whatever settings it is handed.
  auto sync = link::LinkSync::create(std::make_shared<NoWrites>(), std::make_shared<Transport>(),
                                     std::make_shared<link::LinkTiming>(4.0, 0.0), false);
  // One finding, so that the silence check has text to work on instead of an empty list.
  const std::vector<std::string> findings{"no output is connected"};
  gui::Status status;
  const StripIn in{editor, &cells, painter, transport, sync.get(), findings, 128, 900};
  for (auto _ : state) {
    transport_strip(in, status);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_StripLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
