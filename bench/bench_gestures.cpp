// Gestures on and off the audio thread.
//
// BM_GestureRunner: the runner's share of one 512-frame block at 48 kHz with 16 gestures of 32
// lanes each (half breakpoint lanes of 64 points, half LFOs, every lane on its own knob): the
// sub-block cuts (`next_split`) and the lane writes and notes (`apply`) of every sub-block. The
// plan's pending knob ramps are consumed after each sub-block as block processing would. `budget`
// is the share of the block's 10.7 ms (aim: under 0.02). With every knob bound, most of the time
// goes to `set_param`'s linear search of the pending knob ramps, which grows to 512 entries here.
//
// BM_GestureCompile: compiling a gesture of 32 breakpoint lanes of 512 points against the compile
// benchmarks' 40-module patch (aim: under 1 ms).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "compile_patch.hpp"
#include "vesk_engine/edit/gesture_builder.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_engine/runtime/gesture_runner.hpp"
#include "vesk_engine/runtime/plan.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_gestures {

using namespace vesk;

constexpr uint64_t kBlock = 512;
constexpr double kRate = 48000;

std::unique_ptr<CompiledGesture> busy_gesture(uint32_t index) {
  GestureBuilder b(LoopMode::forever(), static_cast<float>(kRate), false);
  for (uint16_t lane = 0; lane < 32; ++lane) {
    LaneTarget t;
    t.write = ParamRef{NodeId{index + 1, 0}, ControlId{lane}};
    t.taper = lane % 4 == 0 ? Taper::Log : Taper::Linear;
    t.min = 20;
    t.max = 20000;
    t.current = 440;
    if (lane % 2) {
      (void)b.lfo(t, static_cast<LfoShape>(lane % 6), std::nullopt, 2.5f, 0.3f, 0, 0, 2);
    } else {
      std::vector<GestureBuilder::Breakpoint> points;
      for (int p = 0; p < 64; ++p)
        points.push_back({static_cast<float>(p) * 0.03f, 20.0f + static_cast<float>((p * 37 + lane) % 1000) * 19.0f,
                          static_cast<Curve>(p % 5)});
      (void)b.points(t, points, Curve::Lin);
    }
  }
  auto g = std::make_unique<CompiledGesture>(*std::move(b).build(index));
  g->start = static_cast<int64_t>(index) * 100;
  return g;
}

void BM_GestureRunner(benchmark::State& state) {
  const bool bound = state.range(0) != 0;
  Plan plan;
  GestureRunner runner(kRate);
  for (uint32_t i = 0; i < 16; ++i) {
    for (uint16_t lane = 0; lane < 32 && bound; ++lane)
      plan.params[ParamRef{NodeId{i + 1, 0}, ControlId{lane}}] = {i * 32u + lane, false};
    (void)runner.queue(busy_gesture(i));
  }
  plan.pending_params.reserve(plan.params.size());
  uint64_t frame = 0;
  uint64_t sub_blocks = 0;
  for (auto _ : state) {
    uint64_t done = 0;
    while (done < kBlock) {
      const uint64_t len = runner.next_split(frame, kBlock - done);
      runner.apply(frame, len, plan);
      plan.pending_params.clear();
      ++sub_blocks;
      frame += len;
      done += len;
    }
    benchmark::DoNotOptimize(frame);
  }
  const double block_seconds = static_cast<double>(kBlock) / kRate;
  state.counters["sub_blocks"] = static_cast<double>(sub_blocks) / static_cast<double>(state.iterations());
  state.counters["budget"] = benchmark::Counter(static_cast<double>(state.iterations()) * block_seconds,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Argument 1: every lane's knob is in the plan (each write joins the plan's pending knob ramps);
// 0: none is, so the figure is the runner's own work and one failed lookup a write.
BENCHMARK(BM_GestureRunner)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_GestureCompile(benchmark::State& state) {
  const Document doc = bench::generate(40);
  const Registry& registry = nodes::shared_registry();
  // 32 knobs of the patch, each swept through 512 points inside its range.
  Gesture gesture;
  for (const auto& [id, record] : doc.nodes) {
    for (const ParamValue& p : record.params) {
      if (gesture.lanes.size() == 32) break;
      const auto knob = registry.knob_on(record, p.control.value);
      if (!knob || knob->max <= knob->min) continue;
      Lane lane;
      lane.param = id.text() + "." + p.name;
      Sequence::Points points;
      for (int i = 0; i < 512; ++i)
        points.points.push_back(Point::plain(static_cast<float>(i) * 0.01f,
                                             knob->min + (knob->max - knob->min) * static_cast<float>(i % 7) / 7.0f));
      lane.sequence = points;
      gesture.lanes.push_back(std::move(lane));
    }
  }
  if (gesture.lanes.size() < 32) {
    state.SkipWithError("the patch has fewer than 32 knobs");
    return;
  }
  gesture::CompileContext context;
  context.document = &doc;
  context.registry = &registry;
  context.sample_rate = static_cast<float>(kRate);
  for (auto _ : state) {
    auto out = gesture::compile(context, gesture);
    if (!out) {
      state.SkipWithError(out.error().text.c_str());
      return;
    }
    benchmark::DoNotOptimize(out->gesture.length);
  }
}
BENCHMARK(BM_GestureCompile)->Unit(benchmark::kMicrosecond);

}  // namespace bench_gestures
}  // namespace
