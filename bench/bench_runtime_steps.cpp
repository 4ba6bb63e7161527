// The step executor over 512-frame blocks. `frame` is the time per frame of the whole list;
// `per_source` (Mix) and `per_step` (Knob) divide it further. Aims: `Mix` under 1 ns per frame per
// source; `Knob` on a log taper whose base and modulation move every frame under 15 ns per frame.
// "mixed" runs 64 steps of every block-level kind (module runs, mixes, knobs, scaled mixes, voice
// sums and a feedback island).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "vesk_engine/runtime/arena.hpp"
#include "vesk_engine/runtime/executor.hpp"
#include "vesk_engine/runtime/plan.hpp"

namespace {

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
  void finish(std::vector<Step> head) {
    const SealedLayout layout = arena.seal({}, kFrames);
    plan.pool = BufferPool(layout.slots, kFrames);
    plan.sealed_slots = layout.slots;
    plan.head = std::move(head);
    // Every slot moves every frame, so no step meets repeated values.
    for (uint32_t s = 1; s < layout.slots; ++s) {
      const SlotOut ch = plan.pool.channels(s, kFrames);
      for (size_t i = 0; i < kFrames; ++i) {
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

}  // namespace
