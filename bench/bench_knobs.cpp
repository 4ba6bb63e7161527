// Knob rows and cells over Dear ImGui's draw list: a frame of 1,000 rows and 1,000 cells painted
// with their readings through the widgets on a headless area, a third of them modulated, the
// frame's text sizes cached (aim: under 3 ms of CPU).

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <vector>

#include "ui_context.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_view/controls/knob/area.hpp"
#include "vesk_view/controls/knob/row.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_view/controls/knob/cell.hpp"

namespace {

using namespace vesk;
namespace ep = vesk::editor::paint;
namespace kn = vesk::editor::controls::knob;
using vesk::ui::paint::DrawListPainter;

// Cycles six kinds of knob by index through the rows and cells, so that log, stepped and labelled
// knobs all appear in each frame. The specs, values, modulation and two looks are built once
// before the loop; what is timed is opening a frame, painting into ImGui's background draw list
// and ending the frame. ImGui::Render is not called, so the figure covers filling the list and not
// drawing it. The label tables are static because the specs returned here outlive the call.
std::vector<KnobSpec> knobs() {
  static const auto divisions = [] {
    std::array<std::string_view, kDivisionCount> l{};
    for (size_t i = 0; i < kDivisionCount; ++i) l[i] = kDivisions[i].label;
    return l;
  }();
  static constexpr std::string_view kWaves[] = {"sine", "tri", "saw", "square", "noise", "pulse"};
  KnobSpec cutoff;
  cutoff.name = "cutoff";
  cutoff.min = 20, cutoff.max = 20000, cutoff.default_value = 1000;
  cutoff.taper = Taper::Log, cutoff.unit = Unit::Hz;
  // Copied from cutoff, so it keeps the log taper and the Hz unit. Its minimum is small but above
  // zero, as a logarithm needs.
  KnobSpec rate = cutoff;
  rate.name = "rate", rate.min = 0.01f, rate.max = 50, rate.default_value = 1, rate.role = 3;
  KnobSpec gain;
  gain.name = "gain", gain.min = -60, gain.max = 12, gain.unit = Unit::Decibels, gain.role = 4;
  KnobSpec steps;
  steps.name = "steps", steps.min = 1, steps.max = 32, steps.default_value = 8, steps.taper = Taper::Stepped;
  steps.role = 18;
  KnobSpec wave;
  // With labels, max is the index of the last one: 5 for six waves.
  wave.name = "wave", wave.max = 5, wave.taper = Taper::Stepped, wave.labels = kWaves, wave.role = 33;
  KnobSpec div;
  div.name = "div", div.max = float(kDivisionCount - 1), div.default_value = 7, div.taper = Taper::Stepped;
  div.labels = divisions, div.role = 33;
  return {cutoff, rate, gain, steps, wave, div};
}

void ThousandRowsAndThousandCells(benchmark::State& state) {
  ImGuiContext* context = vesk::bench::themed_context();
  const std::vector<KnobSpec> kinds = knobs();
  const std::array<kn::ModIn, 2> mods = {{{Edge{}, ep::Color32::rgb(0xe8be4a), 0.2f, 0.5f},
                                          {Edge{}, ep::Color32::rgb(0xd16ba5), -0.3f, 0.1f}}};
  std::vector<float> values(2000);
  for (size_t i = 0; i < values.size(); ++i) {
    const KnobSpec& k = kinds[i % kinds.size()];
    // 37 shares no factor with 100, so the fraction takes all hundred steps before it repeats and
    // never reaches 1. For i = 3 it is 111 % 100 = 11, which puts steps at 1 + 31 * 0.11 = 4.41,
    // between two whole steps.
    values[i] = k.min + (k.max - k.min) * float((i * 37) % 100) / 100.0f;
  }
  const ep::Color32 ink = ep::Color32::rgb(0x3fcbb4);
  kn::KnobLook mark;
  mark.label = kn::KnobMark{};
  mark.bar = 3.5f;
  kn::KnobLook caption;
  caption.label = kn::Caption{"level", ep::Color32::rgb(0x9aa2ab)};
  for (auto _ : state) {
    ImGui::NewFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    DrawListPainter p(list, *ImGui::GetIO().Fonts);
    kn::HeadlessArea area(p);
    area.frame({ep::Pt{300, 300}, false, {}, 0});
    for (size_t i = 0; i < 1000; ++i) {
      const KnobSpec& k = kinds[i % kinds.size()];
      // Six kinds against every third index: only cutoff and steps, at 0 and 3, are ever
      // modulated.
      const std::span<const kn::ModIn> m = i % 3 == 0 ? std::span<const kn::ModIn>(mods) : std::span<const kn::ModIn>();
      // Ten to a line, so i = 57 lands at x 1120, y 120. The last rows end at y 2396, just above
      // the cells, which start at 2400.
      const float x = float(i % 10) * 160, y = float(i / 10) * 24;
      const kn::KnobLook& look = i % 2 ? mark : caption;
      benchmark::DoNotOptimize(kn::row(area, values[i], k, {x, y, x + 130, y + 20}, ink, m, look).changed);
      benchmark::DoNotOptimize(
          kn::cell(area, values[1000 + i], k, {x, y + 2400, x + 62, y + 2434}, ink, m, look).changed);
    }
    benchmark::DoNotOptimize(list.VtxBuffer.Data);
    ImGui::EndFrame();
  }
  state.SetItemsProcessed(state.iterations() * 2000);
  ImGui::DestroyContext(context);
}
BENCHMARK(ThousandRowsAndThousandCells)->Unit(benchmark::kMillisecond);

}  // namespace
