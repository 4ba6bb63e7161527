// The command menu and the shortcut sheet on the GUI, one frame each at 1600 × 1000: the open menu
// searching "zoom" (aim: under 0.3 ms of CPU) and the sheet with its columns (aim: under 0.5 ms).

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

#include "no_folders.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/overlays/menu.hpp"
#include "vesk_ui/overlays/shortcuts.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "ui_context.hpp"

namespace {

using vesk::bench::NoFolders;

// The context is created before the editor, and the destructor body destroys it while the editor
// and hooks still exist, so their own destructors run with the context already gone.
struct Rig {
  ImGuiContext* context = vesk::bench::themed_context();
  vesk::editor::Editor editor{vesk::GraphBuilder(vesk::nodes::shared_registry()), vesk::nodes::shared_registry(),
                              vesk::storage::Storage(std::make_shared<NoFolders>())};
  vesk::editor::KeyHooks hooks;
  const vesk::editor::Rect canvas{0, 40, 1600, 960};
  ~Rig() { ImGui::DestroyContext(context); }
  // Widgets may only be submitted between NewFrame and Render, so the caller's drawing runs there.
  // Render ends the frame and builds the draw lists; nothing here presents them, so the cost is
  // CPU work alone.
  template <class Draw>
  void frame(Draw&& draw) {
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }
};

void OpenMenuSearchingFrame(benchmark::State& state) {
  Rig rig;
  rig.editor.menu_open = true;
  rig.editor.menu_query = "zoom";
  // The query was written straight into its field, so the change is announced by hand, once,
  // before any frame is drawn.
  vesk::editor::overlays::menu_query_changed(rig.editor, rig.hooks);
  const auto one = [&] {
    vesk::editor::FrameInput input;
    vesk::ui::overlays::menu_button(rig.editor, input, rig.hooks, rig.canvas, vesk::editor::Os::Linux);
  };
  // Untimed frames first, so windows created and sized on their first frames stay out of the
  // measure.
  for (int i = 0; i < 3; ++i) rig.frame(one);
  for (auto _ : state) rig.frame(one);
}
BENCHMARK(OpenMenuSearchingFrame)->Unit(benchmark::kMicrosecond);

void ShortcutSheetFrame(benchmark::State& state) {
  Rig rig;
  rig.editor.sheet_open = true;
  const auto one = [&] {
    // Set again on every frame, so a frame that closed the sheet could not leave the later ones
    // timing an undrawn sheet.
    rig.editor.sheet_open = true;
    vesk::ui::overlays::shortcuts_overlay(rig.editor, rig.canvas, vesk::editor::Os::Linux);
  };
  for (int i = 0; i < 3; ++i) rig.frame(one);
  for (auto _ : state) rig.frame(one);
}
BENCHMARK(ShortcutSheetFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
