// The step executor over 512-frame blocks. `frame` is the time per frame of the whole list;
// `per_source` (Mix) and `per_step` (Knob) divide it further. Aims: `Mix` under 1 ns per frame per
// source; `Knob` on a log taper whose base and modulation move every frame under 15 ns per frame.
// "mixed" runs 64 steps of every block-level kind (module runs, mixes, knobs, scaled mixes, voice
// sums and a feedback island). "voices_shape" is the fixed cost of the executor's bookkeeping at
// 64-frame blocks on the shape of the 64-voice peer patch (module runs grouped as the plan groups
// them, small mixes and one mix of every voice), each module as cheap as `Half`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "vesk_engine/runtime/arena.hpp"
#include "vesk_engine/runtime/executor.hpp"
#include "vesk_engine/runtime/plan.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_runtime_steps {

using namespace vesk;

constexpr size_t kFrames = 512;

// Output = input × 0.5: a module as cheap as the executor's own bookkeeping around it.
class Half : public Node {
 public:
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(0);
    const SlotOut out = io.output(0);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = in.left[i] * 0.5f;
      out.right[i] = in.right[i] * 0.5f;
    }
  }
};

// A plan assembled the way the compiler does: slots from the arena, every step checked.
struct Builder {
  Arena arena;
  Plan plan;

  uint32_t slot() { return arena.shared++; }
  step::Range list(const std::vector<uint32_t>& refs, float gain) {
    const auto start = static_cast<uint32_t>(plan.slot_list.size());
    for (uint32_t r : refs) {
      plan.slot_list.push_back(r);
      plan.gains.push_back(gain);
    }
    return {start, static_cast<uint32_t>(refs.size())};
  }
  Step run(uint32_t in, uint32_t out) {
    plan.nodes.push_back(std::make_unique<Half>());
    plan.node_states.push_back(NodeState::Running);
    const auto i = list({in}, 1.0f), o = list({out}, 1.0f);
    if (!arena.bind(plan.slot_list, i.start, i.count, o.start, o.count)) std::abort();
    return {step::Run{i, o, static_cast<uint32_t>(plan.nodes.size() - 1)}};
  }
  step::Range sources(const std::vector<uint32_t>& refs, float gain, uint32_t dst, std::optional<uint32_t> scale) {
    const auto r = list(refs, gain);
    if (!arena.mix(plan.slot_list, r.start, r.count, dst, scale)) std::abort();
    return r;
  }
  void finish(std::vector<Step> head, size_t frames = kFrames) {
    const SealedLayout layout = arena.seal({}, frames);
    plan.pool = BufferPool(layout.slots, frames);
    plan.sealed_slots = layout.slots;
    plan.head = std::move(head);
    // Every slot moves every frame, so no step meets repeated values.
    for (uint32_t s = 1; s < layout.slots; ++s) {
      const SlotOut ch = plan.pool.channels(s, frames);
      for (size_t i = 0; i < frames; ++i) {
        ch.left[i] = 300.0f + 200.0f * std::sin(0.01f * static_cast<float>(i + s));
        ch.right[i] = 0.3f * std::sin(0.013f * static_cast<float>(i * s));
      }
    }
  }
};

void measure(benchmark::State& state, Plan& plan) {
  Executor ex;
  ex.islands = plan.islands;
  StepContext ctx = plan.shared_context();
  const PoolView view = plan.view(kFrames);
  for (auto _ : state) {
    ex.run(view, plan.head, ctx);
    benchmark::ClobberMemory();
  }
  state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One mix of `sources` sources (gain 0.7, the multiplying path).
void mix(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  Builder b;
  std::vector<uint32_t> srcs;
  for (uint32_t i = 0; i < n; ++i) srcs.push_back(b.slot());
  const uint32_t dst = b.slot();
  b.finish({Step{step::Mix{b.sources(srcs, 0.7f, dst, std::nullopt), dst}}});
  measure(state, b.plan);
  state.counters["per_source"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames * n,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(mix)->Arg(1)->Arg(4)->Arg(16);

// One knob on a log taper (20 Hz .. 20 kHz) whose base and modulation both move every frame:
// mono (both channels alike, as a knob and a mono modulation source give) or stereo.
void knob_log_moving(benchmark::State& state) {
  Builder b;
  const uint32_t base = b.slot(), mod = b.slot(), dst = b.slot();
  const KnobMap map{Taper::Log, 0, 20, 20000, 0.25f};
  b.finish({Step{step::Knob{map, base, b.sources({mod}, 1.0f, dst, std::nullopt), dst}}});
  if (state.range(0) == 1)
    for (uint32_t s : {base, mod}) {
      const SlotOut ch = b.plan.pool.channels(s, kFrames);
      std::copy(ch.left.begin(), ch.left.end(), ch.right.begin());
    }
  measure(state, b.plan);
}
BENCHMARK(knob_log_moving)->ArgName("mono")->Arg(1)->Arg(0);

// 64 steps of every block-level kind.
void mixed(benchmark::State& state) {
  Builder b;
  std::vector<Step> head;
  const KnobMap map{Taper::Log, 0, 20, 20000, 0.25f};
  const uint32_t sum = b.slot();
  for (int group = 0; group < 8; ++group) {
    const uint32_t a = b.slot(), c = b.slot(), r = b.slot(), m = b.slot(), k = b.slot(), s = b.slot();
    const uint32_t fb = b.slot(), y = b.slot(), reg = b.slot();
    head.push_back(b.run(a, r));
    head.push_back({step::Mix{b.sources({a, c, r}, 0.7f, m, std::nullopt), m}});
    head.push_back({step::Knob{map, a, b.sources({c}, 1.0f, k, std::nullopt), k}});
    head.push_back({step::ScaledMix{c, b.sources({m, k}, 1.0f, s, c), s}});
    head.push_back({step::VoiceSum{b.sources({s}, 0.5f, sum, std::nullopt), sum}});
    head.push_back(b.run(s, y));
    head.push_back({step::Mix{b.sources({y, r}, 1.0f, fb, std::nullopt), fb}});
    // A one-step island: a register write of the mix back into its own register slot.
    const auto start = static_cast<uint32_t>(b.plan.islands.size());
    b.plan.islands.push_back({step::RegisterWrite{fb, reg, false}});
    head.push_back({step::Island{{start, 1}}});
  }
  b.finish(std::move(head));
  measure(state, b.plan);
}
BENCHMARK(mixed);

// 64 voices of the peer patch's shape at 64-frame blocks: per voice a gate, two envelopes, a mix
// of a held floor and an envelope into a pitch map, the map's output scaled by a held knob, an
// oscillator, a filter, an amplifier and a panner (every module a `Half`), then one mix of the
// 64 panners. The list runs in the groups `group_steps` makes of it, as a compiled plan's does.
void voices_shape(benchmark::State& state) {
  constexpr size_t kBlock = 64;
  Builder b;
  std::vector<Step> head;
  std::vector<uint32_t> held, pans;
  const uint32_t floor = b.slot(), main = b.slot();
  held.push_back(floor);
  for (int v = 0; v < 64; ++v) {
    const uint32_t rate = b.slot(), freq = b.slot(), track = b.slot();
    held.insert(held.end(), {rate, freq, track});
    const uint32_t gate = b.slot(), env1 = b.slot(), env2 = b.slot(), hz_in = b.slot(), hz = b.slot();
    const uint32_t key = b.slot(), saw = b.slot(), filt = b.slot(), vca = b.slot(), pan = b.slot();
    head.push_back(b.run(rate, gate));
    head.push_back(b.run(gate, env1));
    head.push_back(b.run(gate, env2));
    const step::Range from_floor = b.list({floor}, 200.0f), from_env = b.list({env1}, 4000.0f);
    const step::Range sources{from_floor.start, from_floor.count + from_env.count};
    if (from_env.start != from_floor.start + 1 || !b.arena.mix(b.plan.slot_list, sources.start, sources.count, hz_in, std::nullopt))
      std::abort();
    head.push_back({step::Mix{sources, hz_in}});
    head.push_back(b.run(hz_in, hz));
    head.push_back({step::ScaledMix{track, b.sources({hz}, 1.0f, key, track), key}});
    head.push_back(b.run(freq, saw));
    head.push_back(b.run(saw, filt));
    head.push_back(b.run(filt, vca));
    head.push_back(b.run(vca, pan));
    pans.push_back(pan);
  }
  head.push_back({step::Mix{b.sources(pans, 0.03125f, main, std::nullopt), main}});
  b.finish(std::move(head), kBlock);
  for (const uint32_t s : held) b.plan.pool.fill_slot(s, 0.5f);
  b.plan.head_groups = group_steps(b.plan.head, b.plan.shared_context());
  Executor ex;
  StepContext ctx = b.plan.shared_context();
  const PoolView view = b.plan.view(kBlock);
  for (auto _ : state) {
    ex.run(view, b.plan.head, b.plan.head_groups, ctx);
    benchmark::ClobberMemory();
  }
  state.counters["groups"] = static_cast<double>(b.plan.head_groups.ends.size());
}
BENCHMARK(voices_shape)->Unit(benchmark::kMicrosecond);

}  // namespace bench_runtime_steps
}  // namespace
