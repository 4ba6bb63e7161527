// The strip's status parts: the findings of a 300-block patch (a chain of vcas into the output, every
// tenth block left unwired so that it can only emit silence), run after each recompile, aim 2 ms;
// the silence line fitted from a 300-character finding, aim 50 µs; one frame of the four cells
// (macros row, gauges, keys, silence line) through a recording layout, aim 50 µs.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_view/strip/status.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/recording.hpp"
#include "vesk_view/strip/gauges.hpp"
#include "vesk_view/strip/keyboard.hpp"
#include "vesk_view/strip/macros.hpp"

namespace {

using namespace vesk;
namespace cell = editor::strip::cell;
namespace status = editor::strip::status;

// Three measurements that share no state. The findings run over a document built directly from
// registry specs, with no graph builder, and nothing edits it while it is timed. The silence line
// is fitted with a plain character count in place of a font, and the four cells are drawn through
// a layout that gives fixed answers and records the shapes, so neither needs a window. A kind the
// registry lacks would still be inserted as a block, but without ports or parameters.
NodeId node(Document& doc, const Registry& reg, std::string_view kind) {
  NodeRecord r;
  r.kind = std::string(kind);
  r.name = std::string(kind) + " " + std::to_string(doc.nodes.size());
  r.owner = kRootId;
  if (const ModuleSpec* spec = reg.get(kind)) {
    for (const PortSpec& p : spec->ports) r.ports.entries.push_back({doc.alloc_port_id(), std::string(p.name), p.dir});
    for (const ParamSpec& p : spec->params) r.params.push_back({ControlId{p.control}, std::string(p.name), p.default_value});
  }
  const NodeId id = doc.alloc_node_id();
  doc.insert_node(id, std::move(r));
  return id;
}

void BM_Findings300(benchmark::State& state) {
  const Registry& reg = nodes::shared_registry();
  Document doc = Document::create();
  NodeId last = node(doc, reg, "audio_out");
  // Built backwards from the output: each new vca feeds the block made just before it.
  for (int i = 0; i < 299; ++i) {
    const NodeId n = node(doc, reg, "vca");
    // Leaves out every index divisible by ten, 30 of the 299, which makes 269 cables. The vca of i
    // = 11 feeds that of i = 10, whose own output goes nowhere. Both port lookups are dereferenced
    // unchecked, so the kinds must have ports named "out" and "in".
    if (i % 10 != 0)
      doc.add_edge(Edge{*doc.port_by_name_and_dir(n, "out", PortDir::Output),
                        *doc.port_by_name_and_dir(last, "in", PortDir::Input)});
    // Moves on even past an unwired block, so the next vca is cabled into that one.
    last = n;
  }
  for (auto _ : state) benchmark::DoNotOptimize(status::findings(doc, reg));
}
BENCHMARK(BM_Findings300)->Unit(benchmark::kMicrosecond);

float chars(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return 5.5f * static_cast<float>(n);
}

void BM_SilenceLine300(benchmark::State& state) {
  // The loop below measures bytes and adds whole phrases: 70 bytes plus six times 41 gives 316, or
  // 314 characters. At 5.5 each that is 1,727 units, far over the 300 allowed, so the text has to
  // be cut.
  std::string line = "\"Lead oscillator\" can only emit silence: its \"level\" knob is at 0 \u2014 ";
  while (line.size() < 300) line += "turn it up, or cable a modulator into it ";
  const std::vector<std::string> lines = {line, "b", "c"};
  for (auto _ : state) benchmark::DoNotOptimize(status::silence_text(lines, 300.0f, chars));
}
BENCHMARK(BM_SilenceLine300)->Unit(benchmark::kMicrosecond);

// Keeps just enough state for a cell to draw: the recorded shapes and the last hint. Nothing is
// remembered between frames, and a text entry always reports that it is still being edited.
struct QuietLayout final : cell::Layout {
  editor::paint::RecordingPainter paint;
  editor::paint::Painter& painter() override { return paint; }
  // Grants any size at the origin, so the cells overlap; their places do not matter to the timing.
  cell::Rect claim(float w, float h) override { return cell::Rect{0, 0, w, h}; }
  cell::Response interact(const cell::Rect&, std::string_view name, cell::Role, bool) override {
    cell::Response r;
    // Hashing the name gives a cell the same id in every frame.
    r.id = std::hash<std::string_view>{}(name);
    // One named macro counts as hovered, so the work done for a hovered cell is part of the frame.
    r.hovered = name == "Macro 3";
    return r;
  }
  std::optional<double> recall(uint64_t) override { return std::nullopt; }
  void remember(uint64_t, double) override {}
  void hold_focus_against_tab() override {}
  editor::controls::field::FieldOutcome draw_entry(const cell::Rect&, cell::OpenEntry&) override {
    return editor::controls::field::FieldOutcome::Editing;
  }
  void set_hint(std::string_view text) override { hint = text; }
  float wash_radius() override { return 4; }
  std::string hint;
};

void BM_FourCellsFrame(benchmark::State& state) {
  QuietLayout layout;
  cell::EntrySlot slot;
  const std::array<float, 8> values{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  editor::strip::gauges::Readings readings;
  readings.load = editor::strip::gauges::Load{0.5f, 0.6f, 0};
  // 300 shifted left by 20 bits is 314,572,800, that is 300 MiB when read as bytes.
  readings.memory = 300ull << 20;
  const std::vector<std::string> lines = {"\"osc\" can only emit silence: its \"level\" knob is at 0 \u2014 turn it up",
                                          "b"};
  for (auto _ : state) {
    // The painter keeps what it is given, so without this the list would grow with every iteration
    // and the timing with it.
    layout.paint.shapes.clear();
    benchmark::DoNotOptimize(editor::strip::macros::row(layout, values, true, 8, 30, {}, slot));
    editor::strip::gauges::cell(layout, {true, true, true}, editor::paint::meter::Levels{0.5f, 0.3f, 0.6f}, readings);
    benchmark::DoNotOptimize(editor::strip::keyboard::cell(layout, true, 4));
    benchmark::DoNotOptimize(status::silence_cell(layout, lines, 200, 88));
  }
}
BENCHMARK(BM_FourCellsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
