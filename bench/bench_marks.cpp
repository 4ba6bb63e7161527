// Knob marks, operator signs and glyphs drawn 100 times each (aim under 2 ms CPU), and the soft
// halo on 500 plates (aim under 1 ms), through a painter that draws nothing, so the figure is the
// pictures' own work: building point lists and handing shapes on.

#include <benchmark/benchmark.h>

#include "vesk_view/body/glyph.hpp"
#include "vesk_view/paint/marks.hpp"
#include "vesk_view/paint/plate.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_marks {

using namespace vesk::editor;
using paint::Color32;
using paint::Pt;
using paint::Rect;

class NullPainter final : public paint::Painter {
 public:
  size_t shapes = 0;

 protected:
  void draw_rect_filled(Rect, float, Color32) override { ++shapes; }
  void draw_rect_stroked(Rect, float, paint::Stroke) override { ++shapes; }
  void draw_circle_filled(Pt, float, Color32) override { ++shapes; }
  void draw_circle_stroked(Pt, float, paint::Stroke) override { ++shapes; }
  void draw_line(Pt, Pt, paint::Stroke) override { ++shapes; }
  void draw_polyline(std::span<const Pt>, bool, paint::Stroke) override { ++shapes; }
  void draw_convex_fill(std::span<const Pt>, Color32) override { ++shapes; }
  void draw_mesh(std::span<const paint::MeshVertex>, std::span<const uint32_t>, paint::TextureId) override { ++shapes; }
  void draw_text(Pt, paint::FontChoice, std::string_view, Color32) override { ++shapes; }
  Pt text_size(paint::FontChoice font, std::string_view text) override {
    return {0.5f * font.size * static_cast<float>(text.size()), font.size};
  }
  void do_push_clip(Rect) override {}
  void do_pop_clip() override {}
};

const Color32 kInk = Color32::rgb(0x3fcbb4);

void BM_EveryPicture100Times(benchmark::State& state) {
  NullPainter p;
  for (auto _ : state) {
    for (int round = 0; round < 100; ++round) {
      for (size_t i = 0; i < paint::marks::kMarkCount; ++i) {
        const auto m = static_cast<paint::marks::Mark>(i);
        paint::marks::stroke_in(m, p, {4, 6, 4 + paint::marks::grid_width(m), 17}, kInk, 1.6f);
      }
      for (size_t i = 0; i < paint::marks::kNotationCount; ++i) {
        const auto n = static_cast<paint::marks::Notation>(i);
        paint::marks::draw_with(n, p, {4, 6, 4 + 20 * paint::marks::aspect(n), 26}, kInk, 2.4f);
      }
      for (size_t i = 0; i < body::glyph::kGlyphCount; ++i) {
        body::glyph::paint_corner_mark(p, {0, 0, 120, 80}, static_cast<body::glyph::Glyph>(i), kInk);
      }
    }
  }
  benchmark::DoNotOptimize(p.shapes);
}
BENCHMARK(BM_EveryPicture100Times)->Unit(benchmark::kMillisecond);

void BM_HaloOn500Plates(benchmark::State& state) {
  NullPainter p;
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) {
      const float x = static_cast<float>(i % 25) * 130.0f, y = static_cast<float>(i / 25) * 90.0f;
      paint::plate::paint_halo(p, {x, y, x + 120, y + 80}, kInk);
    }
  }
  benchmark::DoNotOptimize(p.shapes);
}
BENCHMARK(BM_HaloOn500Plates)->Unit(benchmark::kMillisecond);

}  // namespace bench_marks
}  // namespace
