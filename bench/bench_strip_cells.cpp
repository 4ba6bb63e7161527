// The strip's transport, record-arm and mute-launch cells, one frame of the three on a bare Dear
// ImGui context with the pointer over the tempo (its hint set): aim under 50 µs of CPU.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "ui_context.hpp"
#include "vesk_view/strip/arm.hpp"
#include "vesk_ui/strip/layout.hpp"
#include "vesk_view/strip/launch.hpp"
#include "vesk_view/strip/transport.hpp"

namespace {

namespace strip = vesk::editor::strip;

void StripCellsFrame(benchmark::State& state) {
  ImGuiContext* context = vesk::bench::themed_context();
  ImGui::GetIO().MousePos = ImVec2(86, 25);
  strip::cell::EntrySlot slot;
  const strip::transport::Reading reading{.bar = 12, .beat = 2.5, .beats = 50.5, .bpm = 120.0f, .phase = 0.625f,
                                          .signature = vesk::TimeSignature{4, 4}, .paused = false};
  const vesk::RecordArmSetting setting;
  vesk::ui::strip::ImGuiLayout layout;
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(480, 40));
    ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    benchmark::DoNotOptimize(strip::transport::cell(layout, reading, false, slot));
    ImGui::SameLine();
    benchmark::DoNotOptimize(strip::arm::cell(layout, setting, false, slot, 4.0f));
    ImGui::SameLine();
    benchmark::DoNotOptimize(strip::launch::cell(layout, vesk::LaunchQuantize::bars(2), true, slot, 4.0f));
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) frame();
  ImGui::DestroyContext(context);
}
BENCHMARK(StripCellsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
