// The editor drawn offscreen: the CPU side of one editor frame as the screenshot renderer runs it
// (the block canvas, the overlays, Dear ImGui's draw lists; llvmpipe's rasterising not counted) on
// 100 and 500 blocks (aims 2 ms and 5 ms), and a whole 1600 × 1000 screenshot of a 100-block
// patch, context, fonts, four steps, read-back and PNG (aim under 150 ms).

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

#include "ui_context.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/view.hpp"

namespace {

using namespace vesk;

struct NoPlatformFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

std::unique_ptr<editor::Editor> patch_of(int blocks) {
  const Registry& registry = nodes::shared_registry();
  GraphBuilder builder(registry);
  for (int i = 0; i < blocks; ++i)
    (void)builder.add_node_at(kRootId, i % 2 ? "gain" : "sine_osc", Pos{float(i % 20) * 4, float(i / 20) * 4});
  auto e = std::make_unique<editor::Editor>(std::move(builder), registry,
                                            storage::Storage(std::make_shared<NoPlatformFolders>()));
  e->set_viewport(editor::Rect{0, 0, 1280, 800});
  e->frame_pending = false;
  e->zoom = 0.35f;
  return e;
}

void BM_OffscreenEditorFrameCpu(benchmark::State& state) {
  auto e = patch_of(static_cast<int>(state.range(0)));
  ImGuiContext* context = bench::themed_context();
  ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
  ui::canvas::Canvas canvas(ui::canvas::block_parts(*e->registry));
  editor::KeyHooks hooks;
  for (auto _ : state) {
    ImGui::NewFrame();
    ui::offscreen_frame(*e, canvas, hooks, 1280, 800);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  ImGui::DestroyContext(context);
}
BENCHMARK(BM_OffscreenEditorFrameCpu)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_RenderPng100Blocks(benchmark::State& state) {
  if (!ui::offscreen_available()) {
    state.SkipWithError("no EGL surfaceless context here");
    return;
  }
  auto e = patch_of(100);
  for (auto _ : state) {
    auto png = ui::render_editor_png(*e, 1280, 800, 1.25f);
    if (!png) {
      state.SkipWithError(png.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(png->bytes.data());
  }
}
BENCHMARK(BM_RenderPng100Blocks)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
