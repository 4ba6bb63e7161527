// Sixteen voices with per-note expression through the note sequencer and the clip: one block of
// 512 frames at 48 kHz per iteration, the outbox drained after each block as the runtime does.

#include <benchmark/benchmark.h>

#include <vector>

#include "vesk_contract/note_lane.hpp"
#include "vesk_node/denormal.hpp"
#include "vesk_nodes/clip.hpp"
#include "vesk_nodes/note_seq.hpp"

namespace {

using namespace vesk;

// Both cases fill a lane with sixteen overlapping notes and hand it to their node before timing
// starts, then share one timed loop. The pool gives the node its input and output memory, while
// the block context carries the beat from one iteration to the next, so successive iterations play
// successive stretches of time.
constexpr size_t kPlayerFrames = 512;

// Five expression curves over a note's life.
std::vector<ExprLane> expression() {
  std::vector<ExprLane> lanes;
  for (ExprDest d : {ExprDest::Pressure, ExprDest::Timbre, ExprDest::Tuning, ExprDest::Pan, ExprDest::Volume})
    lanes.push_back({d, {Point::plain(0, 0), Point::plain(0.3f, 0.8f), Point::plain(0.7f, 0.4f), Point::plain(1, 1)},
                     Curve::Exp});
  return lanes;
}

// A slot pool: slot 0 silent, slot 1 all ones (`bars`), outputs after.
struct Pool {
  std::vector<float> data;
  std::vector<uint32_t> inputs, outputs;
  Pool(size_t inputs_count, size_t bars_input, size_t outputs_count)
      : data((2 + outputs_count) * 2 * kPlayerFrames, 0.0f), inputs(inputs_count, 0) {
    // Each slot is two channels of 512 floats, so slot 1 covers floats 1024 to 2047.
    std::fill(data.begin() + 2 * kPlayerFrames, data.begin() + 4 * kPlayerFrames, 1.0f);
    inputs[bars_input] = 1;
    for (size_t o = 0; o < outputs_count; ++o) outputs.push_back(static_cast<uint32_t>(2 + o));
  }
  NodeIo io() { return NodeIo{inputs, outputs, data.data(), data.data(), kPlayerFrames, kPlayerFrames, 0}; }
};

void run(benchmark::State& state, Node& node, Pool& pool) {
  BlockContext ctx;
  ctx.frames = kPlayerFrames;
  ctx.playing = true;
  ctx.tempo = 120;
  // At 120 BPM a block lasts 2 / 48000 · 512 ≈ 0.0213 beats; the 120 here has to agree with the
  // context's tempo.
  const double beats_per_block = 120.0 / 60.0 / 48000.0 * kPlayerFrames;
  size_t messages = 0;
  DenormalGuard guard;
  for (auto _ : state) {
    NodeIo io = pool.io();
    node.process(io, ctx);
    NoteOutbox* box = node.notes_out();
    messages += box->len();
    // Emptied after counting, so that the next block's length holds none of these messages again.
    box->clear();
    ctx.beat += beats_per_block;
  }
  state.counters["messages/block"] =
      benchmark::Counter(static_cast<double>(messages) / static_cast<double>(state.iterations()));
}

void BM_NoteSeq16VoicesWithExpression(benchmark::State& state) {
  NoteLane lane{16, {}, Positions::Metrical};
  // Starts cycle through 0 to 3 and each note lasts 15, so all sixteen sound together from 3 to
  // 15.
  for (int v = 0; v < 16; ++v)
    lane.notes.push_back({static_cast<float>(v % 4), 15, static_cast<float>(v) / 12.0f - 1.0f, 0.7f, expression()});
  nodes::lfo::NoteSeq node;
  node.set_notes(1, lane);
  Pool pool(16, 2, 6);
  run(state, node, pool);
}
BENCHMARK(BM_NoteSeq16VoicesWithExpression);

void BM_Clip16VoicesWithExpression(benchmark::State& state) {
  NoteLane lane{16, {}, Positions::Free};
  // Starts run from 0 to 15/64 ≈ 0.23 with length 0.95, so all sixteen overlap from there to 0.95.
  for (int v = 0; v < 16; ++v)
    lane.notes.push_back({static_cast<float>(v) / 64.0f, 0.95f, static_cast<float>(v) / 12.0f - 1.0f, 0.7f, expression()});
  nodes::note_io::Clip node;
  node.set_notes(1, lane);
  Pool pool(14, 0, 6);
  run(state, node, pool);
}
BENCHMARK(BM_Clip16VoicesWithExpression);

}  // namespace
