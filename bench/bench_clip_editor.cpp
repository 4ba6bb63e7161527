// The clip editor:
// - one `clip_frame` (the CPU side: facts, the drag's preview, painting, the status line) over a
//   2,000-note clip with a move drag of 500 selected notes in flight (aim: under 1 ms);
// - the clip scope's `note_at` over 2,000 notes, the pointer on the first one so every note is
//   walked (aim: under 20 µs).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "editor_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/canvas/clip_edit.hpp"

namespace {

using namespace vesk;
using bench::NoFolders;
using bench::NullPainter;
namespace ce = editor::canvas::clip_edit;
namespace cs = editor::canvas::clip_scope;

std::vector<NoteEvent> many_notes() {
  std::vector<NoteEvent> notes;
  for (size_t i = 0; i < 2000; ++i)
    notes.push_back(NoteEvent{float(i) / 2000.0f, 1.0f / 4000, float(i % 25) / 12.0f - 1.0f, 0.7f, {}});
  return notes;
}

void BM_ClipFrameDragging2000Notes(benchmark::State& state) {
  const Registry& registry = nodes::shared_registry();
  auto e = std::make_unique<editor::Editor>(GraphBuilder(registry), registry,
                                            storage::Storage(std::make_shared<NoFolders>()));
  const NodeId clip = *e->builder.add_node_at(kRootId, "clip", Pos{});
  NoteLane lane = editor::clip_facts(*e, clip)->lane;
  lane.notes = many_notes();
  const uint16_t control = editor::clip_facts(*e, clip)->control;
  if (!e->builder.apply(cmd::SetNotes{ParamRef{clip, ControlId{control}}, lane}).has_value()) {
    state.SkipWithError("the notes did not land");
    return;
  }
  e->enter_clip(clip);
  for (uint32_t i = 0; i < 2000; i += 4) e->clip_view.selection.push_back(i);
  const editor::paint::Rect area{0, 0, 1200, 700};
  NullPainter painter;
  const cs::Geom g = cs::Geom::of(area, e->clip_window.low, e->clip_window.high, 1.0f);
  const editor::paint::Pt on = {g.x_of(lane.notes[0].at) + 1, g.y_of(lane.notes[0].pitch)};
  ce::clip_frame(*e, clip, area, {.pointer = on, .pressed = true}, painter);
  float dx = 0;
  for (auto _ : state) {
    dx = dx > 200 ? 0 : dx + 3;
    ce::clip_frame(*e, clip, area, {.pointer = editor::paint::Pt{on.x + dx, on.y - dx / 10}, .dragging = true},
                   painter);
  }
}
BENCHMARK(BM_ClipFrameDragging2000Notes)->Unit(benchmark::kMicrosecond);

void BM_ClipNoteAt2000(benchmark::State& state) {
  const std::vector<NoteEvent> notes = many_notes();
  const cs::Geom g = cs::Geom::of({0, 0, 1200, 700}, -1.75f, 1.25f, 1.0f);
  const editor::paint::Pt p = {g.x_of(notes[0].at) + 1, g.y_of(notes[0].pitch)};
  for (auto _ : state) benchmark::DoNotOptimize(cs::note_at(g, notes, p));
}
BENCHMARK(BM_ClipNoteAt2000)->Unit(benchmark::kMicrosecond);

}  // namespace
