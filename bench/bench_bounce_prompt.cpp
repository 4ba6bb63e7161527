// The bounce prompt's frame on the GUI thread, with its one existence check of the target file a
// frame (the file there, so the "replaces" line shows): the lines worked out and the window drawn
// into Dear ImGui's draw lists (aim under 0.2 ms).

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <fstream>
#include <memory>

#include "scratch_home.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/overlays/bounce.hpp"
#include "ui_context.hpp"

namespace {

using namespace vesk;

void BouncePromptFrame(benchmark::State& state) {
  vesk::bench::ScratchHome home;
  const Registry& reg = nodes::shared_registry();
  editor::Editor e(GraphBuilder(reg), reg, storage::Storage(std::make_shared<storage::Fs>(home.root)));
  e.renders_dir = home.root / "renders";
  std::filesystem::create_directories(*e.renders_dir / "sketches");
  std::ofstream(*e.renders_dir / "sketches" / "take-1.wav") << "an earlier take";
  e.bounce_prompt = {.open = true, .focus = false, .name = "sketches/take-1", .beats = "16"};

  ImGuiContext* context = bench::themed_context();
  const editor::Rect canvas{0, 0, 1600, 1000};
  for (auto _ : state) {
    ImGui::NewFrame();
    editor::FrameInput input;
    ui::overlays::bounce_layers(e, input, canvas);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  ImGui::DestroyContext(context);
}
BENCHMARK(BouncePromptFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
