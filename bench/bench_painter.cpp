// The painter over Dear ImGui's draw list: ten thousand ink primitives in one frame (aim: under
// 2 ms of CPU), and the theme's font atlas with every baked size, built at start-up (aim: under
// 150 ms). The atlas's glyphs are rasterised on worker threads, so its figure is the time a
// start-up waits (wall clock), with the CPU time of all the process's threads beside it.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <vector>

#include "vesk_view/paint/ink.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "ui_context.hpp"

namespace {

namespace ep = vesk::editor::paint;
namespace ink = vesk::editor::body::ink;
using vesk::ui::paint::DrawListPainter;

void TenThousandInkPrimitives(benchmark::State& state) {
  ImGuiContext* context = vesk::bench::themed_context();
  const ep::Stroke main{1.5f, ep::theme::kText};
  const ep::Stroke ghost{1.0f, ep::Color32::stored(0x4f, 0x50, 0x51, 0x57)};
  const std::array<ep::Pt, 4> zig = {{{0, 1}, {0.3f, 0}, {0.6f, 1}, {1, 0}}};
  const std::array<ink::Pulse, 2> pulses = {{{0.1f, 0.3f}, {0.6f, 0.8f}}};
  for (auto _ : state) {
    ImGui::NewFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    DrawListPainter p(list, *ImGui::GetIO().Fonts);
    // Ten primitives a picture, a thousand pictures on a grid.
    for (int i = 0; i < 1000; ++i) {
      const float x = static_cast<float>(i % 40) * 40, y = static_cast<float>(i / 40) * 40;
      const ink::Ink pic{p, {x, y, x + 36, y + 24}, main, ghost};
      pic.dot(0.2f, 0.5f, 0.1f);
      pic.ring(0.5f, 0.5f, 0.2f);
      pic.line(0, 0, 1, 1);
      pic.ex(0.7f, 0.2f, 0.9f, 0.8f);  // two
      pic.path(zig);
      pic.ghost(zig);
      pic.train(pulses, 0.9f, 0.1f);
      pic.plot(static_cast<uint8_t>(1 + i % 3));  // two
    }
    benchmark::DoNotOptimize(list.VtxBuffer.Data);
    ImGui::EndFrame();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  ImGui::DestroyContext(context);
}
BENCHMARK(TenThousandInkPrimitives)->Unit(benchmark::kMillisecond);

void FontAtlasWithEveryBakedSize(benchmark::State& state) {
  const float scale = static_cast<float>(state.range(0));
  for (auto _ : state) {
    ImFontAtlas atlas;
    vesk::ui::paint::add_fonts(atlas, scale);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    benchmark::DoNotOptimize(pixels);
    state.counters["atlas_width"] = w;
    state.counters["atlas_height"] = h;
  }
}
BENCHMARK(FontAtlasWithEveryBakedSize)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
