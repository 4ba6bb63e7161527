// The bodies that plot a block's response and its display readings: 50 filter bodies on cache hits
// (aim under 0.2 ms), one filter whose knob is held by a drag, a new key and one response every
// frame (aim under 1 ms), folding a spectrum frame into a display state (aim under 5 µs), and the
// four display bodies drawn from full frames (aim under 50 µs together). The painter keeps nothing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "vesk_view/body/display.hpp"
#include "vesk_view/body/freq.hpp"
#include "vesk_view/paint/spectrum.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;
using editor::body::Cx;
using editor::body::ResponseCache;
using editor::paint::Color32;

const Color32 kBenchInk = Color32::rgb(0x3fcbb4);

// A backend that keeps nothing: what is measured is the bodies and the painter's shared side, not
// the recording of a thousand shapes.
class CountingPainter final : public editor::paint::Painter {
 public:
  // Callers zero this at the start of each frame and read it afterwards, so it holds one frame's
  // shapes, not a running total.
  size_t shapes = 0;

 protected:
  using Pt = editor::paint::Pt;
  using Rect = editor::paint::Rect;
  using Stroke = editor::paint::Stroke;
  void draw_rect_filled(Rect, float, Color32) override { ++shapes; }
  void draw_rect_stroked(Rect, float, Stroke) override { ++shapes; }
  void draw_circle_filled(Pt, float, Color32) override { ++shapes; }
  void draw_circle_stroked(Pt, float, Stroke) override { ++shapes; }
  void draw_line(Pt, Pt, Stroke) override { ++shapes; }
  void draw_polyline(std::span<const Pt>, bool, Stroke) override { ++shapes; }
  void draw_convex_fill(std::span<const Pt>, Color32) override { ++shapes; }
  void draw_mesh(std::span<const editor::paint::MeshVertex>, std::span<const uint32_t>,
                 editor::paint::TextureId) override {
    ++shapes;
  }
  void draw_text(Pt, editor::paint::FontChoice, std::string_view, Color32) override { ++shapes; }
  Pt text_size(editor::paint::FontChoice font, std::string_view text) override {
    return {0.5f * font.size * float(text.size()), font.size};
  }
  // Clips draw nothing, so they are left out of the count.
  void do_push_clip(Rect) override {}
  void do_pop_clip() override {}
};

// The spec must have a port knob called "cutoff", because the lookup is dereferenced unchecked.
// The cutoff is the record's only parameter, which is why callers can reach it as params[0].
NodeRecord filter_node(const ModuleSpec& spec, float cutoff) {
  NodeRecord node;
  node.kind = std::string(spec.id);
  node.params.push_back({ControlId{spec.port_knob("cutoff")->control}, "cutoff", cutoff});
  return node;
}

void BM_FiftyFilterBodiesOnHits(benchmark::State& state) {
  const ModuleSpec& spec = *nodes::shared_registry().get("one_pole");
  std::vector<NodeRecord> nodes;
  // Ten cutoffs, 200 to 2000 in steps of 200, shared by fifty nodes: nodes 2, 12, 22, 32 and 42
  // all get 600.
  for (int i = 0; i < 50; ++i) nodes.push_back(filter_node(spec, 200.0f * float(1 + i % 10)));
  const std::map<PortId, editor::shell::PortLive> live;
  ResponseCache cache;
  CountingPainter painter;
  const auto frame = [&] {
    // The cache does not see frames begin by itself here; the caller advances its counter before
    // the bodies draw.
    ++cache.frame;
    painter.shapes = 0;
    for (int i = 0; i < 50; ++i) {
      // Ten columns by five rows: body 23 lands at x = 360, y = 100.
      const float x = float(i % 10) * 120, y = float(i / 10) * 50;
      editor::body::freq::freq_body.draw(Cx{.rect = {x, y, x + 110, y + 34}, .painter = painter, .spec = spec,
                                            .node = nodes[size_t(i)], .live = live, .responses = &cache,
                                            .ink = kBenchInk});
    }
  };
  frame();  // the ten responses computed once
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(painter.shapes);
  }
  // Includes the untimed first frame, so a figure above ten means that some timed frames missed as
  // well.
  state.counters["misses"] = double(cache.misses);
}
BENCHMARK(BM_FiftyFilterBodiesOnHits)->Unit(benchmark::kMicrosecond);

void BM_OneResponseMissADragFrame(benchmark::State& state) {
  const ModuleSpec& spec = *nodes::shared_registry().get("one_pole");
  NodeRecord node = filter_node(spec, 1000.0f);
  const std::map<PortId, editor::shell::PortLive> live;
  ResponseCache cache;
  CountingPainter painter;
  float cutoff = 1000.0f;
  for (auto _ : state) {
    ++cache.frame;
    // Grows by one percent a frame from 1000 and returns there after passing 15000, so the same
    // cutoffs come round again roughly every 274 frames.
    cutoff = cutoff > 15000.0f ? 1000.0f : cutoff * 1.01f;
    node.params[0].value = cutoff;
    painter.shapes = 0;
    editor::body::freq::freq_body.draw(Cx{.rect = {0, 0, 110, 34}, .painter = painter, .spec = spec, .node = node,
                                          .live = live, .responses = &cache, .ink = kBenchInk});
    benchmark::DoNotOptimize(painter.shapes);
  }
  // Entries left in the cache at the end, which shows whether the stream of new keys makes it grow
  // with the number of frames.
  state.counters["kept"] = double(cache.entries.size());
}
BENCHMARK(BM_OneResponseMissADragFrame)->Unit(benchmark::kMicrosecond);

telemetry::DisplayFrame full_spectrum() {
  telemetry::DisplayFrame f = telemetry::DisplayFrame::of(telemetry::DisplayKind::Spectrum);
  // The two values of a bin stay within 0.1 to 0.9 and 0.1 to 0.5 and vary from bin to bin, so the
  // spectrum is neither flat nor silent.
  for (size_t i = 0; i < telemetry::kSpectrumBins; ++i)
    f.content.spectrum.bins[i] = {0.5f + 0.4f * std::sin(float(i)), 0.3f + 0.2f * std::cos(float(i))};
  f.content.spectrum.first = 2;
  f.content.spectrum.end = 120;
  return f;
}

void BM_AbsorbSpectrumFrame(benchmark::State& state) {
  const telemetry::DisplayFrame frame = full_spectrum();
  editor::DisplayState display;
  // Absorbed once before timing, so the loop measures folding into a state that already holds a
  // spectrum, not the first arrival.
  display.absorb(frame);
  for (auto _ : state) {
    display.absorb(frame);
    benchmark::DoNotOptimize(display.spectrum.smoothed.data());
  }
}
BENCHMARK(BM_AbsorbSpectrumFrame);

void BM_FourDisplayBodies(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  // Spec and body are borrowed pointers. The node record stays empty, so what the bodies plot
  // comes from the display state.
  struct Block {
    const ModuleSpec* spec;
    const editor::body::Body* body;
    NodeRecord node;
    editor::DisplayState display;
  };
  std::vector<Block> blocks;
  // The order matters: the frames below are absorbed by index, so each kind of frame must meet the
  // body that draws it.
  blocks.push_back({registry.get("vu"), &editor::body::display::vu_body, {}, {}});
  blocks.push_back({registry.get("scope"), &editor::body::display::scope_body, {}, {}});
  blocks.push_back({registry.get("xy"), &editor::body::display::xy_body, {}, {}});
  blocks.push_back({registry.get("spectrum"), &editor::body::display::spectrum_body, {}, {}});
  telemetry::DisplayFrame levels = telemetry::DisplayFrame::of(telemetry::DisplayKind::Levels);
  levels.content.levels = {{0.9f, 0.5f}, {0.8f, 0.4f}, 1};
  blocks[0].display.absorb(levels);
  telemetry::DisplayFrame scope = telemetry::DisplayFrame::of(telemetry::DisplayKind::Scope);
  // Each column is a pair 0.1 apart around a sine, so column 0 runs from -0.05 to 0.05.
  for (size_t i = 0; i < telemetry::kScopeColumns; ++i) {
    const float v = std::sin(float(i) * 0.1f);
    scope.content.scope.columns[i] = {v - 0.05f, v + 0.05f};
  }
  scope.content.scope.count = 1024;
  blocks[1].display.absorb(scope);
  telemetry::DisplayFrame xy = telemetry::DisplayFrame::of(telemetry::DisplayKind::Xy);
  // The two axes run at different rates, so the points trace a changing curve rather than one
  // repeated line.
  for (size_t i = 0; i < telemetry::kXyPoints; ++i)
    xy.content.xy.points_buf[i] = {std::sin(float(i) * 0.05f), std::cos(float(i) * 0.07f)};
  // Marks the whole buffer as filled. The count is 16 bits wide, so kXyPoints must not exceed
  // 65,535.
  xy.content.xy.count = uint16_t(telemetry::kXyPoints);
  blocks[2].display.absorb(xy);
  blocks[3].display.absorb(full_spectrum());
  const std::map<PortId, editor::shell::PortLive> live;
  CountingPainter painter;
  for (auto _ : state) {
    painter.shapes = 0;
    float y = 0;
    for (Block& b : blocks) {
      // The height is asked for inside the loop, so layout is timed along with drawing. Bodies are
      // stacked with a gap of 10: one 40 high at the top puts the next at y = 50.
      const float h = b.body->height({});
      b.body->draw(Cx{.rect = {0, y, 140, y + h}, .display = &b.display, .painter = painter, .spec = *b.spec,
                      .node = b.node, .live = live, .ink = kBenchInk});
      y += h + 10;
    }
    benchmark::DoNotOptimize(painter.shapes);
  }
  // The shapes of the last frame alone, summed over the four bodies.
  state.counters["shapes"] = double(painter.shapes);
}
BENCHMARK(BM_FourDisplayBodies)->Unit(benchmark::kMicrosecond);

}  // namespace
