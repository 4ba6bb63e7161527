// The cable pass over the cable benchmarks' patch (200 blocks, 400 cables, 50 detoured, 20
// polyphonic) into the Dear ImGui painter: the strokes as the window draws them, each band's
// colours turned into the draw list's and its vertices and indices written there; and the same pass
// from frame to frame over the painter's kept drawings, every cable drawn again from what was kept.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <optional>

#include "vesk_ui/paint/draw_list.hpp"
#include "cable_grid.hpp"
#include "ui_context.hpp"

namespace {

using namespace vesk;
namespace cables = editor::cables;

void CablePassIntoTheDrawList(benchmark::State& state) {
  const bench::CableGrid g;
  ImGuiContext* context = bench::themed_context();
  const std::optional<cables::Path> traced;
  const cables::RouteMap routes = cables::plan_routes(g.doc, g.overrides, g.sockets, g.rects, 1.0f);
  int vertices = 0;
  for (auto _ : state) {
    ImGui::NewFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    ui::paint::DrawListPainter painter(list, *ImGui::GetIO().Fonts);
    cables::CablePassInput in{g.doc, g.registry, g.sockets, g.mod_sockets, routes, g.live, g.active, traced};
    cables::cable_pass(painter, in);
    vertices = list.VtxBuffer.Size;
    ImGui::EndFrame();
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  ImGui::DestroyContext(context);
}
BENCHMARK(CablePassIntoTheDrawList)->Unit(benchmark::kMicrosecond);

void CablePassReplayedIntoTheDrawList(benchmark::State& state) {
  const bench::CableGrid g;
  ImGuiContext* context = bench::themed_context();
  const std::optional<cables::Path> traced;
  const cables::RouteMap routes = cables::plan_routes(g.doc, g.overrides, g.sockets, g.rects, 1.0f);
  // The renderers draw a list in runs of 16-bit indices, each from a vertex offset of its own.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  ui::paint::KeptMeshes kept;
  int vertices = 0;
  const auto frame = [&] {
    ImGui::NewFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    ui::paint::DrawListPainter painter(list, *ImGui::GetIO().Fonts, &kept);
    cables::CablePassInput in{g.doc, g.registry, g.sockets, g.mod_sockets, routes, g.live, g.active, traced};
    cables::cable_pass(painter, in);
    vertices = list.VtxBuffer.Size;
    ImGui::EndFrame();
  };
  frame();  // keeps every cable
  for (auto _ : state) frame();
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["kept"] = static_cast<double>(kept.size());
  ImGui::DestroyContext(context);
}
BENCHMARK(CablePassReplayedIntoTheDrawList)->Unit(benchmark::kMicrosecond);

}  // namespace
