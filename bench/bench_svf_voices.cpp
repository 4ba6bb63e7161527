// svf as the voice patches (A16, A64) run it: 64 voices, 32 to a batched call, the cutoff and
// resonance knobs held (440 Hz, 0.9), a mono input marked alike on both channels, only the low-pass
// read, and the key held or moving block by block as A64's filter envelopes move it: voice v's
// envelope starts (1 − v/64) of a half-second cycle late, moves for 155 ms (attack and decay) and
// for 100 ms after its gate falls at 250 ms (release), and holds in between (sustain, rest). A
// block is held where the whole block lies in a held stretch; elsewhere the key moves every frame.
// One iteration renders one cycle. `frame` is the time per voice and frame. Cases: blocks of 512
// and of 64 frames; `a16`: 16 voices, each (1 − v/16) of the cycle late, as in A16; `in_order`
// keeps the voices in the call's order (no ordering by likeness); `held` and `swept`, for scale:
// every key held, and every key moving through every block.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "vesk_node/denormal.hpp"
#include "vesk_node/node.hpp"
#include "vesk_nodes/filter.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

constexpr size_t kCall = 32;  // voices to a batched call at most
constexpr double kRate = 48000, kCycle = 0.5;

// Whether voice v of `voices` moves its key somewhere in [t0, t1) seconds.
bool moves(size_t v, size_t voices, double t0, double t1) {
  const double offset = (1.0 - static_cast<double>(v) / static_cast<double>(voices)) * kCycle;
  const auto in_moving = [&](double t) {
    const double p = std::fmod(t + offset, kCycle);
    return p < 0.155 || (p >= 0.25 && p < 0.35);
  };
  // The stretches are far longer than a block: a block moves where either end or a stretch's edge
  // inside it does.
  const double p0 = std::fmod(t0 + offset, kCycle), p1 = p0 + (t1 - t0);
  for (const double edge : {0.155, 0.25, 0.35, kCycle})
    if (p0 < edge && p1 > edge) return true;
  return in_moving(t0) || in_moving(t1 - 1.0 / kRate);
}

// Which keys move: as A64's envelopes move them, none, or every voice's in every block.
enum class Keys { Patch, Held, Swept };

void svf_voices(benchmark::State& state, size_t block, bool in_order, Keys keys_move = Keys::Patch,
                size_t voice_count = 64) {
  const ModuleSpec* spec = nodes::shared_registry().get("svf");
  const size_t inputs = spec->input_count(), outputs = spec->output_count();
  const size_t stride = slot_stride(block);
  std::vector<float> pool((1 + voice_count * (inputs + outputs)) * stride * 2, 0.0f);
  std::vector<std::vector<uint32_t>> ins(voice_count), outs(voice_count);
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> voices;
  for (size_t v = 0; v < voice_count; ++v) {
    voices.push_back(nodes.emplace_back(spec->make()).get());
    for (size_t k = 0; k < inputs; ++k) ins[v].push_back(static_cast<uint32_t>(1 + v * (inputs + outputs) + k));
    for (size_t k = 0; k < outputs; ++k)
      outs[v].push_back(static_cast<uint32_t>(1 + v * (inputs + outputs) + inputs + k));
  }
  const auto channel = [&](uint32_t slot, size_t c) { return pool.data() + (size_t{slot} * 2 + c) * stride; };
  const auto fill = [&](uint32_t slot, float value) { std::fill_n(channel(slot, 0), 2 * stride, value); };
  for (size_t v = 0; v < voice_count; ++v) {
    fill(ins[v][1], 440.0f);  // cutoff
    fill(ins[v][2], 0.9f);    // resonance
    fill(ins[v][4], 1.0f);    // track
  }
  const size_t blocks = static_cast<size_t>(kCycle * kRate) / block, frames = blocks * block;
  // The cycle's inputs, worked out once: each voice's audio and key, and which blocks move.
  std::vector<std::vector<float>> audio(voice_count, std::vector<float>(frames)), keys = audio;
  std::vector<std::vector<bool>> moving(voice_count, std::vector<bool>(blocks));
  for (size_t v = 0; v < voice_count; ++v)
    for (size_t b = 0; b < blocks; ++b) {
      const double t0 = static_cast<double>(b * block) / kRate, t1 = t0 + static_cast<double>(block) / kRate;
      moving[v][b] = keys_move == Keys::Patch ? moves(v, voice_count, t0, t1) : keys_move == Keys::Swept;
      for (size_t i = b * block; i < (b + 1) * block; ++i) {
        const double t = static_cast<double>(i);
        audio[v][i] = static_cast<float>(std::fmod(t * (55.0 + static_cast<double>(v)) / kRate, 1.0) * 2 - 1);
        // log2((200 + 4000·level) / 440) of a level moving every frame, or of the sustain held.
        const double level = moving[v][b] ? 0.3 + 0.7 * std::exp(-std::fmod(t / kRate, 0.25) / 0.05) : 0.3;
        keys[v][i] = static_cast<float>(std::log2((200.0 + 4000.0 * level) / 440.0));
      }
    }
  std::vector<NodeIo> ios(voice_count);
  BlockContext ctx;
  ctx.frames = block;
  ctx.sample_rate = static_cast<float>(kRate);
  const bool sorted = nodes::filter::svf_sorted_lanes;
  nodes::filter::svf_sorted_lanes = !in_order;
  DenormalGuard guard;
  for (auto _ : state) {
    for (size_t b = 0; b < blocks; ++b) {
      state.PauseTiming();  // the inputs as the modules before the filter would leave them
      for (size_t v = 0; v < voice_count; ++v) {
        for (size_t c = 0; c < 2; ++c) {
          std::copy_n(audio[v].data() + b * block, block, channel(ins[v][0], c));
          std::copy_n(keys[v].data() + b * block, block, channel(ins[v][3], c));
        }
        ios[v] = NodeIo{ins[v], outs[v], pool.data(), pool.data(), stride, block, 0};
        ios[v].held = 1u << 1 | 1u << 2 | 1u << 4 | (moving[v][b] ? 0u : 1u << 3);
        ios[v].alike = 0x1fu;
        ios[v].unread = 1u << 1 | 1u << 2;  // bp and hp
      }
      state.ResumeTiming();
      for (size_t v = 0; v < voice_count; v += kCall) {
        const size_t n = std::min(kCall, voice_count - v);
        voices[v]->process_voices(std::span(voices).subspan(v, n), std::span(ios).subspan(v, n), ctx);
      }
      benchmark::ClobberMemory();
    }
  }
  nodes::filter::svf_sorted_lanes = sorted;
  state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations() * voice_count * frames),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(svf_voices, block512, 512, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(svf_voices, block512_in_order, 512, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(svf_voices, block64, 64, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(svf_voices, block64_in_order, 64, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(svf_voices, a16_block512, 512, false, Keys::Patch, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(svf_voices, a16_block64, 64, false, Keys::Patch, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(svf_voices, block512_held, 512, false, Keys::Held)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(svf_voices, block512_swept, 512, false, Keys::Swept)->Unit(benchmark::kMillisecond);
