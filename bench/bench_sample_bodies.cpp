// The sampler and envelope bodies, one frame's drawing and handles each, the painter keeping nothing:
// - a sampler 460 points wide over the reduced view of a 10-minute sample, with slices, a live
//   window, the ruler, the name and two playheads (aim: under 80 µs);
// - an ADSR envelope with 16 sounding voices (aim: under 15 µs).

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <numbers>

#include "vesk_view/body/envelope.hpp"
#include "vesk_view/body/sampler.hpp"
#include "vesk_editor/samples/sample.hpp"
#include "vesk_nodes/table.hpp"
#include "editor_rig.hpp"

namespace {

using namespace vesk;
using bench::NullPainter;
using editor::paint::Color32;

void BM_SamplerBodyTenMinutesOn460Points(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  const ModuleSpec& spec = *registry.get("sampler");
  editor::body::BlockContent content;
  content.arrays = registry.arrays("sampler");
  NodeRecord node;
  node.kind = "sampler";
  // Knob values are filed under the control number that the spec gives for each name, so no number
  // is fixed here. Ports without a knob are passed over.
  for (const PortSpec& p : spec.ports) {
    if (!p.knob) continue;
    if (p.name == "slice") node.params.push_back({ControlId{p.knob->control}, "slice", 1});
    if (p.name == "begin") node.params.push_back({ControlId{p.knob->control}, "begin", 0.2f});
    if (p.name == "length") node.params.push_back({ControlId{p.knob->control}, "length", 0.5f});
  }
  // Takes the control number of the first array the registry lists, so the sampler must have at
  // least one.
  node.arrays.push_back({ControlId{content.arrays[0].control}, "slices", {0.0f, 0.25f, 0.25f, 0.5f, 0.75f, 0.25f}});
  // One id is both the port's entry on the node and the key into `live`; the two must agree for
  // the voices to belong to `pos`.
  const PortId pos{1, 1};
  node.ports.entries.push_back({pos, "pos", PortDir::Output});
  std::map<PortId, editor::shell::PortLive> live;
  live[pos].per_voice = true;
  live[pos].voices = {{1, 0.3f, 1, false}, {2, 0.7f, 1, false}};
  editor::SampleView view;
  view.name = "field_recording_at_the_harbour.wav";
  view.seconds = 600.0f;
  for (size_t c = 0; c < editor::kSampleViewColumns; ++c) {
    // Humps of a rectified sine, 512 / 7 or about 73 columns apart, at most 0.8 high. Column 0
    // gives 0 and column 128 gives 0.8 × |sin(7π/4)|, about 0.57.
    const auto a = static_cast<float>(0.8 * std::fabs(std::sin(std::numbers::pi * 7 * double(c) / 512)));
    view.peaks.push_back({-a, a});
  }
  NullPainter painter;
  for (auto _ : state) {
    // Built inside the loop, so its cost counts towards the frame. What it refers to is made once,
    // outside the timing.
    const editor::body::Cx cx{.rect = {0, 0, 460, 112}, .sample = &view, .window = {0.1f, 0.6f}, .painter = painter,
                              .spec = spec, .node = node, .live = live, .content = content,
                              .ink = Color32::rgb(0x3fcbb4)};
    editor::body::sampler::sampler_body.draw(cx);
    benchmark::DoNotOptimize(editor::body::sampler::sampler_body.handles(cx));
  }
}
BENCHMARK(BM_SamplerBodyTenMinutesOn460Points)->Unit(benchmark::kMicrosecond);

void BM_EnvelopeBodySixteenVoices(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  const ModuleSpec& spec = *registry.get("adsr_env");
  NodeRecord node;
  node.kind = "adsr_env";
  const PortId out{1, 1}, gate{2, 1};
  node.ports.entries.push_back({out, "out", PortDir::Output});
  node.ports.entries.push_back({gate, "gate", PortDir::Input});
  std::map<PortId, editor::shell::PortLive> live;
  live[out].per_voice = live[gate].per_voice = true;
  for (uint64_t v = 0; v < 16; ++v) {
    // The third value climbs from 0.05 for voice 0 to 0.95 for voice 15, so the voices are spread
    // out and none coincide. The flag is set for every third voice: 0, 3, 6, 9, 12 and 15.
    live[out].voices.push_back({v, 0.5f, 0.05f + 0.06f * float(v), v % 3 == 0});
    // The same voice numbers as on `out`, with the gate at 1 for the eight even voices and 0 for
    // the eight odd ones.
    live[gate].voices.push_back({v, v % 2 == 0 ? 1.0f : 0.0f, 1, false});
  }
  NullPainter painter;
  for (auto _ : state) {
    // No sample, window or content is given here, so those members keep their defaults.
    const editor::body::Cx cx{.rect = {0, 0, 200, 34}, .painter = painter, .spec = spec, .node = node, .live = live,
                              .ink = Color32::rgb(0x3fcbb4)};
    editor::body::envelope::envelope_body.draw(cx);
    benchmark::DoNotOptimize(editor::body::envelope::envelope_body.handles(cx));
  }
}
BENCHMARK(BM_EnvelopeBodySixteenVoices)->Unit(benchmark::kMicrosecond);

}  // namespace
