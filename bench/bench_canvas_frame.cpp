// One canvas frame over 200 blocks on a headless Dear ImGui context, every seam of the canvas at its
// default (aim: under 0.5 ms of CPU): the scope listed, the camera's input, each block's facts and
// its own window, the end of the frame. The frame's tables are kept from frame to frame.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

#include "no_folders.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "ui_context.hpp"

namespace {

using vesk::bench::NoFolders;

void CanvasFrameOf200Blocks(benchmark::State& state) {
  using namespace vesk;
  const Registry& registry = nodes::shared_registry();
  GraphBuilder builder(registry);
  for (int i = 0; i < 200; ++i)
    (void)builder.add_node_at(kRootId, i % 2 ? "gain" : "sine_osc", Pos{float(i % 20) * 3, float(i / 20) * 3});
  editor::Editor editor(std::move(builder), registry, storage::Storage(std::make_shared<NoFolders>()));
  editor.zoom = 0.4f;
  ImGuiContext* context = bench::themed_context();
  ui::canvas::Canvas canvas;
  const editor::CanvasArea area{editor::Rect{0, 0, 1600, 1000}, Pos{0, 0}};
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1600, 1000));
    ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
    editor::FrameInput input;
    canvas.frame(editor, input, area);
    ImGui::End();
    ImGui::EndFrame();
  }
  state.SetItemsProcessed(state.iterations() * 200);
  ImGui::DestroyContext(context);
}
BENCHMARK(CanvasFrameOf200Blocks)->Unit(benchmark::kMicrosecond);

}  // namespace
