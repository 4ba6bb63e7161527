// The Bindings panel on the GUI, one frame at 1600 × 1000 with the panel open: 200 rows (120 MIDI
// knob rows, 80 OSC knob rows) on a 300-block patch, the rows rebuilt from the mapping each frame
// as the panel does, the visible rows drawn (aim: under 1 ms of CPU).

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "scratch_home.hpp"
#include "ui_context.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/overlays/bindings_panel.hpp"

namespace {

using namespace vesk;

struct PanelRig {
  bench::ScratchHome home;
  ImGuiContext* context = nullptr;
  std::unique_ptr<editor::Editor> editor;
  const editor::Rect canvas{0, 40, 1600, 960};

  PanelRig() {
    ::setenv("VESK_MIDI_CONFIG", (home.root / "midi.toml").c_str(), 1);
    context = bench::themed_context();
    editor = std::make_unique<editor::Editor>(GraphBuilder(nodes::shared_registry()), nodes::shared_registry(),
                                              storage::Storage(std::make_shared<storage::Fs>(home.root)));
    std::vector<NodeId> blocks;
    for (int i = 0; i < 300; ++i) blocks.push_back(editor->builder.add("ladder").value());
    (void)editor->binding_patch_id();
    editor->with_bindings([&](midi::ActiveBindings& b) {
      (void)b.edit([&](midi::MidiMap& m) {
        for (uint16_t cc = 0; cc < 120; ++cc)
          m.set({std::nullopt, std::nullopt, cc, midi::node_id_str(blocks[cc]), "cutoff"});
        for (int i = 0; i < 80; ++i)
          m.set_osc(midi::OscBinding::knob("/surface/" + std::to_string(i), midi::node_id_str(blocks[120 + i]),
                                           "cutoff"));
      });
    });
    (void)editor->take_outbox();
    editor->bindings_panel.open = true;
  }
  ~PanelRig() {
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

void BindingsPanelFrame(benchmark::State& state) {
  PanelRig rig;
  for (int i = 0; i < 3; ++i) rig.frame();
  for (auto _ : state) rig.frame();
  const midi::MidiMap& cut = rig.editor->bindings.cut();
  state.counters["rows"] = static_cast<double>(cut.mapping.size() + cut.osc.size());
}
BENCHMARK(BindingsPanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
