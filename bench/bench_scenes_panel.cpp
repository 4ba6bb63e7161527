// The scenes panel on the GUI, one frame at 1600 × 1000: 32 scenes of 16 block actions each on a
// 300-block patch, the scene list, the targets and each scene's live flag rebuilt every frame as
// the panel does, the visible rows drawn; with every scene's actions folded, and with the first
// scene's unfolded (aim: under 1 ms of CPU).

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>

#include "scratch_home.hpp"
#include "ui_context.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/overlays/scenes_panel.hpp"

namespace {

using namespace vesk;

struct ScenesRig {
  bench::ScratchHome home;
  ImGuiContext* context = nullptr;
  std::unique_ptr<editor::Editor> editor;
  const editor::Rect canvas{0, 40, 1600, 960};

  ScenesRig() {
    context = bench::themed_context();
    editor = std::make_unique<editor::Editor>(GraphBuilder(nodes::shared_registry()), nodes::shared_registry(),
                                              storage::Storage(std::make_shared<storage::Fs>(home.root)));
    std::vector<NodeId> blocks;
    for (int i = 0; i < 300; ++i) blocks.push_back(editor->builder.add("ladder").value());
    for (int s = 0; s < 32; ++s) {
      Scene scene{"scene " + std::to_string(s), {}};
      for (int a = 0; a < 16; ++a) {
        Launch l = Launch::off(blocks[static_cast<size_t>((s * 16 + a) % 300)]);
        if (a % 2 == 0) l.state = LaunchState::on();
        if (a % 3 == 0) l.quantize = LaunchQuantize::grid("1/8", 2);
        scene.actions.push_back(std::move(l));
      }
      editor->builder.doc_mut().scenes.push_back(std::move(scene));
    }
    editor->scenes_open = true;
  }
  ~ScenesRig() {
    editor.reset();
    ImGui::DestroyContext(context);
  }
  void frame() {
    ImGui::NewFrame();
    ui::overlays::scenes_panel(*editor, canvas);
    ImGui::Render();
  }
};

void ScenesPanelFrame(benchmark::State& state, bool unfold) {
  ScenesRig rig;
  rig.frame();
  if (unfold) {
    // The first scene's fold, opened as a click would.
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::string_view(w->Name).starts_with("scenes-panel/scenes-list")) {
        const std::string& name = rig.editor->builder.doc().scenes[0].name;
        const ImGuiID row = ImHashStr(name.data(), name.size(), w->ID);
        w->DC.StateStorage->SetInt(ImHashStr("scene-actions", 0, row), 1);
      }
  }
  for (int i = 0; i < 3; ++i) rig.frame();
  for (auto _ : state) rig.frame();
  state.counters["scenes"] = static_cast<double>(rig.editor->builder.doc().scenes.size());
}
BENCHMARK_CAPTURE(ScenesPanelFrame, folded, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ScenesPanelFrame, one_unfolded, true)->Unit(benchmark::kMicrosecond);

}  // namespace
