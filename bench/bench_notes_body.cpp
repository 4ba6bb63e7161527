// The notes and curve bodies:
// - the notes body's drawing and its handles for 256 notes, one of them showing an expression lane
//   of 64 points, one frame's worth (aim: under 60 µs), the painter keeping nothing;
// - `with_curve` moving one breakpoint of a 512-point curve lane (aim: under 20 µs).

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "vesk_view/body/curve.hpp"
#include "vesk_view/body/steps.hpp"
#include "editor_rig.hpp"

namespace {

using namespace vesk;
using bench::NullPainter;
using editor::paint::Color32;

void BM_NotesBodyDrawAndHandles(benchmark::State& state) {
  ArraySpec lane_spec;
  lane_spec.name = "notes", lane_spec.control = 1, lane_spec.kind = ArrayKind::Notes, lane_spec.min_len = 1;
  lane_spec.max_len = 256, lane_spec.default_resolution = 64, lane_spec.min = -5, lane_spec.max = 5;
  const ArraySpec arrays[] = {lane_spec};
  NoteLane lane;
  lane.resolution = 64;
  for (size_t i = 0; i < 256; ++i) {
    NoteEvent n;
    n.at = float(i % 64), n.len = float(1 + i % 7), n.pitch = float(i % 25) / 12.0f - 1.0f;
    lane.notes.push_back(n);
  }
  ExprLane expr;
  expr.dest = ExprDest::Timbre;
  for (size_t k = 0; k < 64; ++k) expr.points.push_back(Point::plain(float(k) / 63.0f, float(k % 9) / 8.0f));
  lane.notes[3].expr = std::vector<ExprLane>{expr};
  NodeRecord node;
  node.notes.push_back({ControlId{1}, "notes", lane});
  ModuleSpec spec;
  const std::map<PortId, editor::shell::PortLive> live;
  editor::body::BlockContent content;
  content.arrays = arrays;
  NullPainter painter;
  for (auto _ : state) {
    editor::body::Cx cx{.rect = {0, 0, 360, 71}, .painter = painter, .spec = spec, .node = node, .live = live,
                        .content = content, .ink = Color32::rgb(0x3fcbb4)};
    cx.expr_pick = editor::body::ExprPick{3, ExprDest::Timbre};
    editor::body::steps::notes_body.draw(cx);
    benchmark::DoNotOptimize(editor::body::steps::notes_body.handles(cx));
  }
}
BENCHMARK(BM_NotesBodyDrawAndHandles)->Unit(benchmark::kMicrosecond);

void BM_WithCurve512(benchmark::State& state) {
  Sequence::Points p;
  for (size_t k = 0; k < 512; ++k) p.points.push_back(Point::plain(float(k) / 511.0f, float(k % 17) / 8.0f - 1.0f));
  const std::optional<Sequence> lane = Sequence{p};
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = 1 + (i++ % 509);
    benchmark::DoNotOptimize(
        editor::body::curve::with_curve(lane, editor::body::CurveEdit{k, float(k) / 511.0f + 0.0005f, 0.25f}));
  }
}
BENCHMARK(BM_WithCurve512)->Unit(benchmark::kMicrosecond);

}  // namespace
