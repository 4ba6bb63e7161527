// The Bindings panel's add form on the GUI, one frame at 1600 × 1000 with the panel open and the
// form in OSC mode: 300 targets (eight macros and 292 knobs of 73 ladders), 64 heard addresses,
// the targets rebuilt from the document each frame as the form does, the visible rows drawn; with
// no search, and with a two-word search (aim: under 0.5 ms of CPU).

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "scratch_home.hpp"
#include "ui_context.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_midi/overview.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/overlays/bindings_panel.hpp"
#include "vesk_view/overlays/bindings_add.hpp"

namespace {

using namespace vesk;
namespace bp = editor::overlays::bindings_panel;

struct AddFormRig {
  bench::ScratchHome home;
  ImGuiContext* context = nullptr;
  std::unique_ptr<editor::Editor> editor;
  const editor::Rect canvas{0, 40, 1600, 960};
  size_t targets = 0;

  explicit AddFormRig(const char* query) {
    ::setenv("VESK_MIDI_CONFIG", (home.root / "midi.toml").c_str(), 1);
    context = bench::themed_context();
    editor = std::make_unique<editor::Editor>(GraphBuilder(nodes::shared_registry()), nodes::shared_registry(),
                                              storage::Storage(std::make_shared<storage::Fs>(home.root)));
    for (int i = 0; i < 73; ++i) {
      const NodeId block = editor->builder.add("ladder").value();
      editor->builder.doc_mut().node_mut(block)->name = "Ladder " + std::to_string(i);
    }
    targets = midi::bindable_targets(editor->builder.doc(), *editor->registry).size();
    for (int i = 0; i < 64; ++i) {
      midi::OscSeen seen;
      seen.address = "/surface/fader/" + std::to_string(i);
      seen.value = 0.01f * static_cast<float>(i);
      seen.activity = 1.0f / static_cast<float>(i + 1);
      editor->osc_seen.push_back(std::move(seen));
    }
    editor->bindings_panel.open = true;
    bp::open_binding_add(*editor);
    bp::binding_add_form(*editor)->query = query;
    bp::binding_add_form(*editor)->focus = bp::BindingAdd::Focus::Done;
  }
  ~AddFormRig() {
    editor.reset();
    ImGui::DestroyContext(context);
    ::unsetenv("VESK_MIDI_CONFIG");
  }
  void frame() {
    ImGui::NewFrame();
    editor::FrameInput input;
    ui::overlays::bindings_panel(*editor, input, canvas);
    ImGui::Render();
  }
};

void BindingAddFormFrame(benchmark::State& state, const char* query) {
  AddFormRig rig(query);
  for (int i = 0; i < 3; ++i) rig.frame();
  for (auto _ : state) rig.frame();
  state.counters["targets"] = static_cast<double>(rig.targets);
  state.counters["heard"] = static_cast<double>(rig.editor->osc_seen.size());
}
BENCHMARK_CAPTURE(BindingAddFormFrame, all, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BindingAddFormFrame, searched, "ladder 4 cut")->Unit(benchmark::kMicrosecond);

}  // namespace
