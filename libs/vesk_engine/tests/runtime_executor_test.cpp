// The step executor over hand-built plans: every step kind, the one-block fades and module
// states, voice runs (batched and one voice at a time), feedback islands with their registers,
// misuse, and the allocation guard over all of it.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "runtime_plan_builder.hpp"
#include "vesk_node/fill.hpp"
#include "vesk_node_testkit/vector_state.hpp"

namespace vesk {
namespace {

using test::PlanBuilder;
using test::Source;
namespace doubles = test::doubles;

// Runs `head` of a plan over one block of `frames` with the shared context.
void run_head(Plan& plan, size_t frames) {
  Executor ex;
  ex.islands = plan.islands;
  StepContext ctx = plan.shared_context();
  ex.run(plan.view(frames), plan.head, ctx);
}

TEST(RuntimeExecutor, MixScalesByEachSourcesGain) {
  PlanBuilder b(8);
  const uint32_t a = b.shared(), c = b.shared(), half = b.shared(), copy = b.shared(), both = b.shared();
  Plan plan = b.build({b.mix({{a, 0.5f}}, half), b.mix({{a, 1.0f}}, copy), b.mix({{a, 1.0f}, {c, -2.0f}}, both)});
  const std::vector<float> in{0.1f, -3.7f, 1e-30f, 12345.678f};
  test::fill(plan, a, in, 0.5f);
  test::fill(plan, c, {1, 2, 3, 4});
  test::fill(plan, both, {9, 9, 9, 9});  // a mix overwrites its destination
  run_head(plan, 4);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(test::left(plan, half, 4)[i], in[i] * 0.5f);
    EXPECT_EQ(test::right(plan, half, 4)[i], in[i] * 0.5f * 0.5f);
    EXPECT_EQ(test::left(plan, copy, 4)[i], in[i]);  // bit for bit
    EXPECT_EQ(test::left(plan, both, 4)[i], in[i] + static_cast<float>(i + 1) * -2.0f);
  }
}

TEST(RuntimeExecutor, ScaledMixMultipliesFrameByFrame) {
  PlanBuilder b(8);
  const uint32_t a = b.shared(), s = b.shared(), out = b.shared();
  Plan plan = b.build({b.scaled_mix(s, {{a, 2.0f}}, out)});
  test::fill(plan, a, {1, 2, 3, 4});
  test::fill(plan, s, {0, 0.5f, 1, -1}, 2.0f);
  run_head(plan, 4);
  EXPECT_EQ(test::left(plan, out, 4), (std::vector<float>{0, 2, 6, -8}));
  EXPECT_EQ(test::right(plan, out, 4), (std::vector<float>{0, 4, 12, -16}));
}

// Sums of many sources over blocks of any length: frame by frame, from 0, each source added in
// its order (a gain of 1 adds it as it is), the scaled sum multiplied once at the end; with AVX2
// too where the processor has it, and with some sources and the scale held (read once). Gains of
// every sort: some 1, all 1, none 1 (the last two take the unrolled passes); up to three sources
// take the one pass of a few.
TEST(RuntimeExecutor, MixesOfManySourcesKeepTheOrderOfTheirAdditions) {
  struct Case {
    size_t sources;
    size_t frames;
  };
  enum class Gains { Some, AllOne, NoneOne };
  const bool avx2 = mix_avx2;
  for (const bool wide : {false, avx2})
  for (const bool some_held : {false, true})
  for (const Gains sort : {Gains::Some, Gains::AllOne, Gains::NoneOne})
  for (const Case c : {Case{1, 5}, Case{2, 37}, Case{3, 64}, Case{8, 37}, Case{9, 64}, Case{19, 61}, Case{64, 3}}) {
    SCOPED_TRACE(testing::Message() << c.sources << " sources over " << c.frames << " frames" << (wide ? ", AVX2" : "")
                                    << (some_held ? ", some held" : "") << ", gains " << static_cast<int>(sort));
    mix_avx2 = wide;
    PlanBuilder b(64);
    std::vector<Source> sources;
    for (size_t i = 0; i < c.sources; ++i) {
      const float scaled = 0.1f * float(i) - 0.75f;
      const bool one = sort == Gains::AllOne || (sort == Gains::Some && i % 3 == 0);
      sources.push_back({b.shared(), one ? 1.0f : scaled});
    }
    const uint32_t scale = b.shared(), sum = b.shared(), scaled = b.shared();
    Plan plan = b.build({b.mix(sources, sum), b.scaled_mix(scale, sources, scaled)});
    // Values of very different sizes, so that the order of the additions shows in the bits.
    for (size_t i = 0; i < c.sources; ++i) {
      std::vector<float> v(64);
      for (size_t k = 0; k < 64; ++k) v[k] = std::sin(float(i * 64 + k) * 0.91f) * std::pow(10.0f, float((i + k) % 9) - 4);
      test::fill(plan, sources[i].slot, v, i % 2 ? -1.0f : 1.0f);
      if (some_held && i % 4 == 1) plan.pool.fill_slot(sources[i].slot, v[0]);
    }
    std::vector<float> by(64);
    for (size_t k = 0; k < 64; ++k) by[k] = 0.25f + float(k) * 0.37f;
    test::fill(plan, scale, by, 3.0f);
    if (some_held) plan.pool.fill_slot(scale, 0.37f);
    test::fill(plan, sum, std::vector<float>(64, 9.0f));  // overwritten
    run_head(plan, c.frames);
    if (const std::optional<bool> dirty = rig::upper_halves_in_use()) {
      EXPECT_FALSE(*dirty) << "the mix left the registers' upper halves in use";
    }
    for (int ch = 0; ch < 2; ++ch) {
      const auto channel = [&](uint32_t slot) { return ch ? test::right(plan, slot, 64) : test::left(plan, slot, 64); };
      const std::vector<float> got = channel(sum), got_scaled = channel(scaled), s = channel(scale);
      for (size_t k = 0; k < c.frames; ++k) {
        float want = 0.0f;
        for (const Source& src : sources) {
          const float x = channel(src.slot)[k];
          want += src.gain == 1.0f ? x : x * src.gain;
        }
        ASSERT_EQ(std::bit_cast<uint32_t>(got[k]), std::bit_cast<uint32_t>(want)) << ch << " " << k;
        ASSERT_EQ(std::bit_cast<uint32_t>(got_scaled[k]), std::bit_cast<uint32_t>(want * s[k])) << ch << " " << k;
      }
      if (c.frames < 64) {
        EXPECT_EQ(got[c.frames], 9.0f);  // nothing past the block
      }
    }
  }
  mix_avx2 = avx2;
}

// A module that fills its output with one value and says so, and one that records which of its
// inputs it was told hold.
class HoldingConstant : public Node {
 public:
  explicit HoldingConstant(float value) : value_(value) {}
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotOut out = io.output(0);
    std::fill(out.left.begin(), out.left.end(), value_);
    std::fill(out.right.begin(), out.right.end(), value_);
    io.hold(0);
  }

 private:
  float value_;
};
class HeldWitness : public Node {
 public:
  void process(NodeIo& io, const BlockContext&) noexcept override { held = io.held; }
  uint32_t held = 0;
};

// What a module marks as holding reaches the modules reading it, through mixes and knobs of held
// sources (which then fill their one value), but not from a fading module, a module that did not
// mark it, nor with the marks switched off.
TEST(RuntimeExecutor, HeldOutputsReachTheirReadersThroughMixes) {
  struct Case {
    const char* what;
    NodeState state;
    bool holding;
    bool marks;
    bool seen;
  };
  const bool marks = held_marks;
  for (const Case c : {Case{"held", NodeState::Running, true, true, true},
                       Case{"fading in", NodeState::FadingIn, true, true, false},
                       Case{"unmarked", NodeState::Running, false, true, false},
                       Case{"marks off", NodeState::Running, true, false, false}}) {
    SCOPED_TRACE(c.what);
    held_marks = c.marks;
    PlanBuilder b(8);
    const uint32_t out = b.shared(), mixed = b.shared(), knobbed = b.shared(), base = b.shared();
    const uint32_t source = c.holding ? b.node(std::make_unique<HoldingConstant>(0.25f), c.state)
                                      : b.node(std::make_unique<doubles::Constant>(0.25f), c.state);
    const uint32_t witness = b.node(std::make_unique<HeldWitness>());
    const KnobMap map{.min = 0, .max = 10};
    Plan plan = b.build({b.run(source, {}, {out}), b.mix({{out, 4.0f}}, mixed), b.knob(map, base, {{out, 2.0f}}, knobbed),
                         b.run(witness, {out, mixed, knobbed}, {})});
    plan.pool.fill_slot(base, 3.0f);
    test::fill(plan, mixed, std::vector<float>(8, 9.0f));
    run_head(plan, 8);
    EXPECT_EQ(static_cast<HeldWitness&>(*plan.nodes[witness]).held, c.seen ? 7u : 0u);
    if (c.state == NodeState::Running) {
      EXPECT_EQ(test::left(plan, mixed, 8), std::vector<float>(8, 1.0f));
      EXPECT_EQ(test::right(plan, mixed, 8), std::vector<float>(8, 1.0f));
      const float knob = test::left(plan, knobbed, 8)[0];
      EXPECT_EQ(test::left(plan, knobbed, 8), std::vector<float>(8, knob));
      EXPECT_EQ(test::right(plan, knobbed, 8), std::vector<float>(8, knob));
    }
  }
  held_marks = marks;
}

// A module that, block by block, writes a ramp to both channels and says so, writes the right
// channel apart from the left, or writes both alike without saying so.
class ScriptedTwins : public Node {
 public:
  enum class Write { Twins, Apart, Unmarked };
  explicit ScriptedTwins(std::vector<Write> script) : script_(std::move(script)) {}
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const Write w = script_[at_++];
    const SlotOut out = io.output(0);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = 0.1f * float(i + at_) + 0.3f;
      out.right[i] = w == Write::Apart ? -0.7f * float(i) - 1e-3f * float(at_) : out.left[i];
    }
    if (w == Write::Twins) io.twins(0);
  }

 private:
  std::vector<Write> script_;
  size_t at_ = 0;
};

// Mixes and knobs of sources whose channels are marked alike sum the left and copy it; a mark
// lasts for the block it was given in only, so a module writing its channels apart afterwards is
// summed channel by channel again. Every frame the bits of the mix taken channel by channel, with
// the marks on and off.
TEST(RuntimeExecutor, MixesOfSourcesMarkedAlikeGiveEachChannelItsOwnSum) {
  using W = ScriptedTwins::Write;
  const std::vector<W> script = {W::Twins, W::Apart, W::Twins, W::Unmarked, W::Apart, W::Twins};
  const bool marks = held_marks;
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "marks on" : "marks off");
    held_marks = on;
    PlanBuilder b(40);
    const uint32_t a = b.shared(), c = b.shared(), knob_base = b.shared();
    const uint32_t mixed = b.shared(), scaled = b.shared(), knobbed = b.shared(), again = b.shared();
    const uint32_t first = b.node(std::make_unique<ScriptedTwins>(script));
    const uint32_t second = b.node(std::make_unique<ScriptedTwins>(std::vector<W>(script.size(), W::Twins)));
    const KnobMap map{.min = -5, .max = 5};
    Plan plan = b.build({b.run(first, {}, {a}), b.run(second, {}, {c}), b.mix({{a, 0.5f}, {c, 1.0f}, {knob_base, 3.0f}}, mixed),
                         b.scaled_mix(knob_base, {{a, 2.0f}, {c, 0.25f}}, scaled),
                         b.knob(map, knob_base, {{a, 0.125f}}, knobbed), b.mix({{mixed, 1.0f}, {knobbed, -1.0f}}, again)});
    plan.pool.fill_slot(knob_base, 0.375f);
    for (size_t block = 0; block < script.size(); ++block) {
      SCOPED_TRACE(testing::Message() << "block " << block);
      const size_t frames = block % 2 ? 40 : 23;
      run_head(plan, frames);
      for (int ch = 0; ch < 2; ++ch) {
        const auto channel = [&](uint32_t slot) { return ch ? test::right(plan, slot, frames) : test::left(plan, slot, frames); };
        const std::vector<float> x = channel(a), y = channel(c), mix = channel(mixed), sc = channel(scaled),
                                 kn = channel(knobbed), ag = channel(again);
        for (size_t k = 0; k < frames; ++k) {
          float want = 0.0f;
          want += x[k] * 0.5f, want += y[k], want += 0.375f * 3.0f;
          ASSERT_EQ(std::bit_cast<uint32_t>(mix[k]), std::bit_cast<uint32_t>(want)) << ch << " " << k;
          float s = 0.0f;
          s += x[k] * 2.0f, s += y[k] * 0.25f;
          ASSERT_EQ(std::bit_cast<uint32_t>(sc[k]), std::bit_cast<uint32_t>(s * 0.375f)) << ch << " " << k;
          float again_want = 0.0f;
          again_want += mix[k], again_want += kn[k] * -1.0f;
          ASSERT_EQ(std::bit_cast<uint32_t>(ag[k]), std::bit_cast<uint32_t>(again_want)) << ch << " " << k;
        }
      }
      if (script[block] == W::Apart) {
        EXPECT_NE(test::left(plan, mixed, frames), test::right(plan, mixed, frames));
        EXPECT_NE(test::left(plan, knobbed, frames), test::right(plan, knobbed, frames));
      }
    }
  }
  held_marks = marks;
}

// What each module is told of its inputs' channels (`NodeIo::alike`).
class AlikeWitness : public Node {
 public:
  void process(NodeIo& io, const BlockContext&) noexcept override { alike = io.alike; }
  uint32_t alike = 0;
};

// A module is told an input is the same on both channels where its writer marked it so in this
// block, where a mix of such sources wrote it, for a held value and for the silence slot; never
// for a writer's channels written apart or left unmarked, nor with the marks off.
TEST(RuntimeExecutor, ModulesAreToldWhichInputsAreAlike) {
  using W = ScriptedTwins::Write;
  const std::vector<W> script = {W::Twins, W::Apart, W::Twins, W::Unmarked};
  const bool marks = held_marks;
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "marks on" : "marks off");
    held_marks = on;
    PlanBuilder b(40);
    const uint32_t a = b.shared(), held = b.shared(), mixed = b.shared();
    const uint32_t writer = b.node(std::make_unique<ScriptedTwins>(script));
    const uint32_t witness = b.node(std::make_unique<AlikeWitness>());
    Plan plan = b.build({b.run(writer, {}, {a}), b.mix({{a, 0.5f}, {held, 2.0f}}, mixed),
                         b.run(witness, {a, held, mixed, 0}, {})});
    plan.pool.fill_slot(held, 0.25f);
    for (size_t block = 0; block < script.size(); ++block) {
      SCOPED_TRACE(testing::Message() << "block " << block);
      run_head(plan, 32);
      const uint32_t twins = on && script[block] == W::Twins ? 1u : 0u;
      const uint32_t want = on ? (twins | 2u | twins << 2 | 8u) : 0u;
      EXPECT_EQ(static_cast<AlikeWitness&>(*plan.nodes[witness]).alike, want);
    }
  }
  held_marks = marks;
}

// A module that, block by block, fills its output with one value and says so (leaving a slot that
// holds that value throughout as it is), or writes a value that moves; it records what it was told
// its output kept.
class ScriptedHold : public Node {
 public:
  struct Block {
    float value;
    bool held;
  };
  explicit ScriptedHold(std::vector<Block> script) : script_(std::move(script)) {}
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const Block b = script_[at_++];
    kept.push_back(io.keeps(0));
    const SlotOut out = io.output(0);
    if (b.held) {
      fill_output(io, 0, out, b.value);
      return;
    }
    for (size_t i = 0; i < io.frames; ++i) out.left[i] = out.right[i] = i == 0 ? b.value : b.value + float(i);
  }
  std::vector<bool> kept;

 private:
  std::vector<Block> script_;
  size_t at_ = 0;
};

// A held output is left as it is only where its slot holds that value in every frame, the frames
// past a shorter block's too: after a whole block of it, and not after a shorter block of another
// value, nor after a moving block that starts with it. A mix of it fills the same way.
TEST(RuntimeExecutor, KeptOutputsAreLeftOnlyWhereTheyHoldThroughout) {
  struct Step {
    ScriptedHold::Block block;
    size_t frames;
    bool kept;  // what the module is told before it runs
  };
  const std::vector<Step> steps = {
      {{0.5f, true}, 64, false},   // whole: holds 0.5 throughout
      {{0.5f, true}, 64, true},    // left as it is
      {{0.25f, true}, 20, true},   // a shorter block of another value: no longer one value
      {{0.25f, true}, 64, false},  // so written whole again
      {{0.25f, true}, 30, true},   // a shorter block of the value it holds keeps it whole
      {{0.25f, false}, 64, true},  // a moving block that starts with the held value
      {{0.25f, true}, 64, false},  // is not one value: written whole
  };
  std::vector<ScriptedHold::Block> script;
  for (const Step& s : steps) script.push_back(s.block);
  PlanBuilder b(64);
  const uint32_t out = b.shared(), mixed = b.shared();
  const uint32_t node = b.node(std::make_unique<ScriptedHold>(script));
  Plan plan = b.build({b.run(node, {}, {out}), b.mix({{out, 2.0f}}, mixed)});
  auto& module = static_cast<ScriptedHold&>(*plan.nodes[node]);
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "block " << k);
    run_head(plan, steps[k].frames);
    EXPECT_EQ(module.kept[k], steps[k].kept);
    if (!steps[k].block.held) continue;
    // The whole slot, past this block's frames too, holds the value wherever the block was whole.
    const size_t upto = steps[k].frames;
    const float v = steps[k].block.value;
    EXPECT_EQ(test::left(plan, out, upto), std::vector<float>(upto, v));
    EXPECT_EQ(test::right(plan, out, upto), std::vector<float>(upto, v));
    EXPECT_EQ(test::left(plan, mixed, upto), std::vector<float>(upto, 2.0f * v));
    EXPECT_EQ(test::right(plan, mixed, upto), std::vector<float>(upto, 2.0f * v));
  }
}

TEST(RuntimeExecutor, KnobMapsTheBaseMovedByTheSummedModulation) {
  struct Case {
    KnobMap map;
    float base;
    std::vector<Source> modulation;  // slot values 1 each, times the gain
    float want;
  };
  const KnobMap linear{Taper::Linear, 0, 0, 8, 0.5f};
  const KnobMap stepped{Taper::Stepped, 0, -10, 10, 0.05f};
  const Case cases[] = {
      {linear, 2, {{0, 1.0f}}, 6},                 // position 0.25 + 1 × 0.5
      {linear, 2, {{0, 4.0f}}, 8},                 // clamped at the top of the travel
      {linear, 2, {{0, 0.5f}, {0, 0.5f}}, 6},      // sources sum
      {linear, 12, {{0, 0.0f}}, 8},                // a base above the range is clamped first
      {linear, 2, {}, 2},                          // no modulation: the base
      {stepped, 2.5f, {{0, 0.0f}}, 3},             // halves away from zero
      {stepped, -2.5f, {{0, 0.0f}}, -3},
      {stepped, 0, {{0, 2.5f}}, 3},                // 0 moved by 2.5 × 0.05 travel = 2.5
  };
  for (const Case& c : cases) {
    PlanBuilder b(8);
    const uint32_t base = b.shared(), mod = b.shared(), out = b.shared();
    std::vector<Source> sources = c.modulation;
    for (Source& s : sources) s.slot = mod;
    Plan plan = b.build({b.knob(c.map, base, sources, out)});
    plan.pool.fill_slot(base, c.base);
    plan.pool.fill_slot(mod, 1.0f);
    run_head(plan, 4);
    EXPECT_EQ(test::left(plan, out, 4), std::vector<float>(4, c.want)) << c.base;
    EXPECT_EQ(test::right(plan, out, 4), std::vector<float>(4, c.want)) << c.base;
  }
}

TEST(RuntimeExecutor, KnobCacheChangesNoResult) {
  // A log taper with a base that holds, steps and holds again, and modulation that repeats in runs.
  const KnobMap map{Taper::Log, 0, 20, 20000, 0.3f};
  PlanBuilder b(64);
  const uint32_t base = b.shared(), mod = b.shared(), out = b.shared();
  Plan plan = b.build({b.knob(map, base, {{mod, 1.0f}}, out)});
  std::vector<float> bases(64), mods(64);
  for (size_t i = 0; i < 64; ++i) {
    bases[i] = i < 20 ? 440.0f : (i < 40 ? 880.0f + static_cast<float>(i) : 1000.0f);
    mods[i] = std::sin(static_cast<float>(i / 3)) * 0.7f;
  }
  test::fill(plan, base, bases);
  test::fill(plan, mod, mods, -1.0f);
  run_head(plan, 64);
  for (size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(test::left(plan, out, 64)[i], map.map(bases[i], mods[i])) << i;
    EXPECT_EQ(test::right(plan, out, 64)[i], map.map(bases[i], -mods[i])) << i;
  }
}

TEST(RuntimeExecutor, ModuleFadesSpanOneBlock) {
  struct Case {
    NodeState state;
    std::vector<float> want;
  };
  const Case cases[] = {
      {NodeState::Running, {1, 1, 1, 1}},
      {NodeState::FadingIn, {0.25f, 0.5f, 0.75f, 1}},
      {NodeState::FadingOut, {0.75f, 0.5f, 0.25f, 0}},
  };
  for (const Case& c : cases) {
    PlanBuilder b(8);
    const uint32_t out1 = b.shared(), out2 = b.shared();
    const uint32_t n = b.node(std::make_unique<doubles::Constant>(1.0f), c.state);
    Plan plan = b.build({b.run(n, {}, {out1, out2})});
    run_head(plan, 4);
    EXPECT_EQ(test::left(plan, out1, 4), c.want);
    EXPECT_EQ(test::right(plan, out2, 4), c.want);
  }
  EXPECT_EQ(next_state(NodeState::FadingIn), NodeState::Running);
  EXPECT_EQ(next_state(NodeState::FadingOut), NodeState::Silenced);
  EXPECT_EQ(next_state(NodeState::Silenced), NodeState::Settled);
  EXPECT_EQ(next_state(NodeState::Settled), NodeState::Settled);
}

TEST(RuntimeExecutor, SilencedAndSettledModulesDoNotRun) {
  struct Case {
    NodeState state;
    bool voice_run;
    float want;  // the output slot held 7 before the block
  };
  const Case cases[] = {
      {NodeState::Silenced, false, 0},
      {NodeState::Settled, false, 7},  // left alone in shared runs
      {NodeState::Silenced, true, 0},
      {NodeState::Settled, true, 0},  // cleared in every voice run
  };
  for (const Case& c : cases) {
    PlanBuilder b(8);
    const uint32_t out = c.voice_run ? b.voice() : b.shared();
    doubles::Constant* made = nullptr;
    auto make = [&made] {
      auto n = std::make_unique<doubles::Constant>(1.0f);
      made = n.get();
      return n;
    };
    Plan plan = c.voice_run ? b.build({}, 1, {b.run(b.voice_node(make, c.state), {}, {out})})
                            : b.build({b.run(b.node(make(), c.state), {}, {out})});
    const uint32_t slot = slot_ref::resolve(out, c.voice_run ? plan.voice_bases[0] : 0);
    plan.pool.fill_slot(slot, 7.0f);
    Executor ex;
    StepContext ctx = c.voice_run ? test::voice_context(plan, 0) : plan.shared_context();
    ex.run(plan.view(4), c.voice_run ? plan.voice_sets[0].body : plan.head, ctx);
    EXPECT_EQ(made->calls, 0);
    EXPECT_EQ(test::left(plan, slot, 4), std::vector<float>(4, c.want));
    EXPECT_EQ(test::right(plan, slot, 8)[6], 7.0f);  // past the block nothing changes
  }
}

TEST(RuntimeExecutor, VoicesAddIntoOneSumEachWithItsOwnPeak) {
  PlanBuilder b(8);
  const uint32_t sum = b.shared(), in = b.voice();
  Plan plan = b.build({}, 2, {b.voice_sum({{in, 1.0f}}, sum)});
  plan.voices[0].gain_left = 0.5f;  // voice 0: left halved
  plan.voices[1].gain_right = -3.0f;  // voice 1: right × −3
  for (uint32_t v = 0; v < 2; ++v) test::fill(plan, plan.voice_bases[v] + slot_ref::index(in), {1, -2, 4, 0.5f});
  plan.pool.fill_slot(sum, 10.0f);  // not cleared: voices add
  plan.voices[1].peak = std::numeric_limits<float>::quiet_NaN();
  Executor ex;
  for (uint32_t v = 0; v < 2; ++v) {
    StepContext ctx = test::voice_context(plan, v);
    ex.run(plan.view(4), plan.voice_sets[0].body, ctx);
  }
  EXPECT_EQ(test::left(plan, sum, 4), (std::vector<float>{11.5f, 7, 16, 10.75f}));
  EXPECT_EQ(test::right(plan, sum, 4), (std::vector<float>{8, 14, 2, 9}));
  EXPECT_EQ(plan.voices[0].peak, 4.0f);   // the scaled left peak is 2; the right's 4
  EXPECT_EQ(plan.voices[1].peak, 12.0f);  // a NaN cell takes the running peak
}

TEST(RuntimeExecutor, VoiceSumRunGainsScaleOnlyTheirChannel) {
  PlanBuilder b(8);
  const uint32_t sum = b.shared(), in = b.voice();
  Plan plan = b.build({}, 1, {b.voice_sum({{in, 1.0f}}, sum)});
  plan.voices[0].gain_left = 0.5f;
  test::fill(plan, plan.voice_bases[0] + slot_ref::index(in), {-1, 2, 0.5f, 0});
  Executor ex;
  StepContext ctx = test::voice_context(plan, 0);
  ex.run(plan.view(4), plan.voice_sets[0].body, ctx);
  EXPECT_EQ(test::left(plan, sum, 4), (std::vector<float>{-0.5f, 1, 0.25f, 0}));
  EXPECT_EQ(test::right(plan, sum, 4), (std::vector<float>{-1, 2, 0.5f, 0}));
  EXPECT_EQ(plan.voices[0].peak, 2.0f);

  // A sum without sources still reports 0 into a NaN cell.
  PlanBuilder e(8);
  const uint32_t empty_sum = e.shared();
  Plan none = e.build({}, 1, {e.voice_sum({}, empty_sum)});
  none.voices[0].peak = std::numeric_limits<float>::quiet_NaN();
  StepContext nctx = test::voice_context(none, 0);
  ex.run(none.view(4), none.voice_sets[0].body, nctx);
  EXPECT_EQ(none.voices[0].peak, 0.0f);
}

// Voices whose two channels are marked alike, at one run gain for both, are added into a cleared
// sum on the left alone; the right channel catches up as soon as a voice that differs comes in,
// or once every voice ran. Either way the sum holds what adding both channels gives, and stays
// marked alike only while every voice was. Without held marks both channels are always added.
TEST(RuntimeExecutor, VoiceSumsOfVoicesAlikeAddTheLeftAlone) {
  struct Case {
    bool first_alike, second_alike, marks;
  };
  for (const Case c : {Case{true, true, true}, Case{true, false, true}, Case{false, true, true},
                       Case{true, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.first_alike << c.second_alike << c.marks);
    const bool marks = held_marks;
    held_marks = c.marks;
    PlanBuilder b(8);
    const uint32_t sum = b.shared(), in = b.voice();
    Plan plan = b.build({}, 2, {b.voice_sum({{in, 0.5f}}, sum)});
    const uint32_t at[2] = {plan.voice_bases[0] + slot_ref::index(in), plan.voice_bases[1] + slot_ref::index(in)};
    const bool alike[2] = {c.first_alike, c.second_alike};
    for (uint32_t v = 0; v < 2; ++v) {
      test::fill(plan, at[v], {1, -2, 4, 0.5f}, alike[v] ? 1.0f : -1.0f);
      plan.pool.set_mark(at[v], kMarkTwin, alike[v]);
    }
    plan.voices[1].gain_left = plan.voices[1].gain_right = 3.0f;  // one gain for both channels
    Executor ex;
    const PoolView view = plan.view(4);
    clear_voice_sums(view, std::span<const uint32_t>(&sum, 1));
    for (uint32_t v = 0; v < 2; ++v) {
      StepContext ctx = test::voice_context(plan, v);
      ex.run(view, plan.voice_sets[0].body, ctx);
    }
    finish_voice_sums(view, std::span<const uint32_t>(&sum, 1));
    const std::vector<float> right_of[2] = {{-0.5f, 1, -2, -0.25f}, {-1.5f, 3, -6, -0.75f}};
    std::vector<float> right(4, 0.0f);
    for (uint32_t v = 0; v < 2; ++v) {
      const float g = v == 0 ? 0.5f : 1.5f;
      const std::vector<float> same = {g * 1, g * -2, g * 4, g * 0.5f};
      for (size_t k = 0; k < 4; ++k) right[k] += alike[v] ? same[k] : right_of[v][k];
    }
    EXPECT_EQ(test::left(plan, sum, 4), (std::vector<float>{2, -4, 8, 1}));
    EXPECT_EQ(test::right(plan, sum, 4), right);
    EXPECT_EQ(plan.pool.marked(sum, kMarkTwin), c.marks && c.first_alike && c.second_alike);
    EXPECT_EQ(plan.voices[1].peak, 6.0f);
    held_marks = marks;
  }
}

// A feedback loop y[n] = x[n] + 0.5 × y[n − 1], closed through a register, run sample by sample.
TEST(RuntimeExecutor, IslandsRunSampleBySampleThroughRegisters) {
  PlanBuilder b(8);
  const uint32_t x = b.shared(), fb = b.shared(), y = b.shared(), reg = b.shared();
  const uint32_t sum = b.node(std::make_unique<doubles::Sum>());
  const uint32_t half = b.node(std::make_unique<doubles::Scale>(0.5f));
  const Step island = b.island({b.register_read(reg, fb), b.run(sum, {x, fb}, {y}), b.register_run(half, {y}, {reg})});
  Plan plan = b.build({island});
  test::fill(plan, x, {1, 0, 0, 2, 0, 0});
  run_head(plan, 6);
  EXPECT_EQ(test::left(plan, y, 6), (std::vector<float>{1, 0.5f, 0.25f, 2.125f, 1.0625f, 0.53125f}));
  EXPECT_EQ(test::right(plan, y, 6), test::left(plan, y, 6));
  // The register carries into the next block.
  EXPECT_EQ(test::left(plan, reg, 1)[0], 0.265625f);
  test::fill(plan, x, {0, 0});
  run_head(plan, 2);
  EXPECT_EQ(test::left(plan, y, 2), (std::vector<float>{0.265625f, 0.1328125f}));
}

// Inside an island a mix runs one frame at a time: each frame holds the bits the whole block's
// mix gives it (sources from 0 in order, gains, the scale last), with both channels alike or not.
TEST(RuntimeExecutor, IslandMixesGiveTheBlocksBitsFrameByFrame) {
  for (const bool alike : {false, true}) {
    SCOPED_TRACE(alike);
    Plan plans[2];
    uint32_t dst = 0;
    for (const bool island : {false, true}) {
      PlanBuilder b(8);
      const uint32_t x = b.shared(), y = b.shared(), z = b.shared(), scale = b.shared();
      dst = b.shared();
      const Step mix = b.scaled_mix(scale, {{x, 0.3f}, {y, 1.0f}, {z, -1.7f}}, dst);
      plans[island] = island ? b.build({b.island({mix})}) : b.build({mix});
      Plan& plan = plans[island];
      test::fill(plan, x, {0.1f, -0.0f, 3e-8f, 7.25f}, alike ? 1.0f : -2.0f);
      test::fill(plan, y, {-0.0f, 1e30f, 0.5f, -1.0f}, alike ? 1.0f : 0.5f);
      test::fill(plan, z, {1.0f / 3.0f, 2.0f, -0.7f, 0.0f});
      test::fill(plan, scale, {0.9f, 1.1f, -0.25f, 3.0f});
      for (const uint32_t s : {x, y, z, scale}) plan.pool.set_mark(s, kMarkTwin, alike || s == z || s == scale);
      run_head(plan, 4);
    }
    for (const bool right : {false, true}) {
      const auto block = right ? test::right(plans[0], dst, 4) : test::left(plans[0], dst, 4);
      const auto frames = right ? test::right(plans[1], dst, 4) : test::left(plans[1], dst, 4);
      for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(std::bit_cast<uint32_t>(frames[k]), std::bit_cast<uint32_t>(block[k])) << right << k;
    }
    EXPECT_EQ(plans[0].pool.marked(dst, kMarkTwin), alike);
    EXPECT_FALSE(plans[1].pool.marked(dst, kMarkTwin));  // frame by frame, nothing is known of the block
  }
}

TEST(RuntimeExecutor, RegisterCopiesDelayByOneSampleOrNone) {
  for (const bool same : {false, true}) {
    PlanBuilder b(8);
    const uint32_t in = b.shared(), out = b.shared(), reg = b.shared();
    // Read first, then write: without the flag the read sees the previous frame's write.
    const Step island = b.island({b.register_read(reg, out, same), b.register_write(in, reg, same)});
    Plan plan = b.build({island});
    test::fill(plan, in, {1, 2, 3, 4});
    run_head(plan, 4);
    const std::vector<float> want = same ? std::vector<float>{0, 0, 0, 0} : std::vector<float>{0, 1, 2, 3};
    EXPECT_EQ(test::left(plan, out, 4), want) << same;
    if (same) {
      EXPECT_EQ(test::left(plan, reg, 4), (std::vector<float>{1, 2, 3, 4}));
    }
  }
  // With the flag the copy happens within the sample: write, then read in the same frame.
  PlanBuilder b(8);
  const uint32_t in = b.shared(), out = b.shared(), mid = b.shared();
  const Step island = b.island({b.register_write(in, mid, true), b.register_read(mid, out, true)});
  Plan plan = b.build({island});
  test::fill(plan, in, {1, 2, 3, 4});
  run_head(plan, 4);
  EXPECT_EQ(test::left(plan, out, 4), (std::vector<float>{1, 2, 3, 4}));
}

TEST(RuntimeExecutor, IslandModulesSeeOneFrameAndFadeOutToSilence) {
  PlanBuilder b(8);
  const uint32_t out = b.shared(), held = b.shared();
  auto probe = std::make_unique<doubles::Probe>();
  doubles::Probe* p = probe.get();
  const uint32_t n = b.node(std::move(probe));
  const uint32_t fading = b.node(std::make_unique<doubles::Constant>(3.0f), NodeState::FadingOut);
  Plan plan = b.build({b.island({b.run(n, {}, {out}), b.run(fading, {}, {held})})});
  run_head(plan, 4);
  EXPECT_EQ(p->frames, 1u);
  EXPECT_TRUE(p->flushing);
  EXPECT_EQ(test::left(plan, held, 4), std::vector<float>(4, 0.0f));
}

TEST(RuntimeExecutor, ModulesRenderWithDenormalsFlushed) {
  PlanBuilder b(8);
  const uint32_t out = b.shared();
  auto probe = std::make_unique<doubles::Probe>();
  doubles::Probe* p = probe.get();
  Plan plan = b.build({b.run(b.node(std::move(probe)), {}, {out})});
  ASSERT_FALSE(DenormalGuard::active());
  run_head(plan, 8);
  EXPECT_TRUE(p->flushing);
  EXPECT_EQ(p->frames, 8u);
  EXPECT_FALSE(DenormalGuard::active());  // restored after the run
}

// A voice set's body run through the batched entry point gives, bit for bit, what running each
// voice on its own gives.
// Keeps the held and unread marks it was last given.
class HeldProbe final : public Node {
 public:
  void process(NodeIo& io, const BlockContext&) noexcept override {
    held = io.held;
    unread = io.unread;
    for (size_t o = 0; o < io.outputs.size(); ++o) (void)io.output(o);
  }
  uint32_t held = 0, unread = 0;
};

// A module's inputs are marked as holding one value where their slot is the silence slot or one
// only the pool's fills write (a knob between ramps, a voice source); never a module's output.
TEST(RuntimeExecutor, InputsOfSlotsOnlyFillsWriteAreMarkedHeld) {
  PlanBuilder b(8);
  const uint32_t knob = b.shared(), cable = b.shared(), out = b.shared(), note = b.voice(), voiced_out = b.voice();
  auto probe = std::make_unique<HeldProbe>();
  HeldProbe* shared = probe.get();
  HeldProbe* voiced = nullptr;
  const uint32_t source = b.node(std::make_unique<doubles::Constant>(1.0f));
  const uint32_t reader = b.node(std::move(probe));
  const uint32_t voice_reader = b.voice_node([&voiced] {
    auto n = std::make_unique<HeldProbe>();
    voiced = n.get();
    return n;
  });
  Plan plan = b.build({b.run(source, {}, {cable}), b.run(reader, {0, knob, cable}, {out})}, 1,
                      {b.run(voice_reader, {note, knob, cable}, {voiced_out})});
  plan.pool.fill_slot(knob, 0.5f);
  plan.pool.fill_slot(plan.voice_bases[0] + slot_ref::index(note), 60.0f);
  auto run_all = [&] {
    run_head(plan, 8);
    Executor ex;
    StepContext ctx = test::voice_context(plan, 0);
    ex.run(plan.view(8), plan.voice_sets[0].body, ctx);
  };
  run_all();
  EXPECT_EQ(shared->held, 0b011u);
  EXPECT_EQ(voiced->held, 0b011u);
  plan.pool.ramp_slot(knob, 8, 0.5f, 1.0f);  // a block in which the knob moves
  run_all();
  EXPECT_EQ(shared->held, 0b001u);
  EXPECT_EQ(voiced->held, 0b001u);
  plan.pool.ramp_slot(knob, 8, 1.0f, 1.0f);  // a ramp to where it is: a fill
  run_all();
  EXPECT_EQ(shared->held, 0b011u);
}

// Outputs that no step, patch output or observer reads are marked unread; a reader that comes
// later claims the slot, learns that the block just rendered may have left it unwritten, and
// finds it marked from then on, in every voice for a voice-relative slot.
TEST(RuntimeExecutor, OutputsNothingReadsAreMarkedUnreadUntilClaimed) {
  PlanBuilder b(8);
  const uint32_t a = b.shared(), spare = b.shared(), out = b.shared(), v_out = b.voice(), v_spare = b.voice();
  auto probe = std::make_unique<HeldProbe>();
  HeldProbe* shared = probe.get();
  HeldProbe* voiced = nullptr;
  const uint32_t writer = b.node(std::move(probe));
  const uint32_t reader = b.node(std::make_unique<doubles::Scale>(0.5f));
  const uint32_t voice_writer = b.voice_node([&voiced] {
    auto n = std::make_unique<HeldProbe>();
    voiced = n.get();
    return n;
  });
  Plan plan = b.build({b.run(writer, {}, {a, spare}), b.run(reader, {a}, {out})}, 2,
                      {b.run(voice_writer, {}, {v_out, v_spare}), b.voice_sum({{v_out, 1.0f}}, out)});
  plan.outputs = {out};
  plan.mark_reads();
  const auto read = [&](uint32_t s) { return plan.pool.marked(s, kMarkRead); };
  EXPECT_TRUE(read(a));
  EXPECT_FALSE(read(spare));
  EXPECT_TRUE(read(out));
  for (uint32_t v = 0; v < 2; ++v) {
    EXPECT_TRUE(read(plan.voice_bases[v] + slot_ref::index(v_out))) << v;
    EXPECT_FALSE(read(plan.voice_bases[v] + slot_ref::index(v_spare))) << v;
  }
  run_head(plan, 8);
  Executor ex;
  StepContext ctx = test::voice_context(plan, 1);
  ex.run(plan.view(8), plan.voice_sets[0].body, ctx);
  EXPECT_EQ(shared->unread, 0b10u);
  EXPECT_EQ(voiced->unread, 0b10u);

  EXPECT_FALSE(plan.claim_read(spare, std::nullopt));
  EXPECT_TRUE(plan.claim_read(spare, std::nullopt));
  EXPECT_FALSE(plan.claim_read(v_spare, 0));
  for (uint32_t v = 0; v < 2; ++v) EXPECT_TRUE(read(plan.voice_bases[v] + slot_ref::index(v_spare))) << v;
  run_head(plan, 8);
  ex.run(plan.view(8), plan.voice_sets[0].body, ctx);
  EXPECT_EQ(shared->unread, 0u);
  EXPECT_EQ(voiced->unread, 0u);
}

TEST(RuntimeExecutor, BatchedVoiceRunsMatchOneVoiceRuns) {
  constexpr uint32_t kVoices = 37;  // more than one batch
  auto build = [] {
    PlanBuilder b(64);
    const uint32_t sum = b.shared(), src = b.shared(), pitch = b.voice(), lp = b.voice(), lp2 = b.voice();
    const uint32_t pole = b.voice_node([] { return std::make_unique<doubles::OnePole>(0.3f); });
    const uint32_t pole2 = b.voice_node([] { return std::make_unique<doubles::OnePole>(0.05f); });
    std::vector<Step> body{b.mix({{src, 0.25f}, {pitch, 1.0f}}, lp2), b.run(pole, {lp2}, {lp}),
                           b.run(pole2, {lp}, {lp2}), b.voice_sum({{lp2, 0.7f}}, sum)};
    Plan plan = b.build({}, kVoices, std::move(body));
    for (uint32_t v = 0; v < kVoices; ++v) {
      plan.voices[v].gain_left = 0.1f * static_cast<float>(v);
      plan.pool.fill_slot(plan.voice_bases[v] + slot_ref::index(pitch), std::sin(static_cast<float>(v)));
    }
    std::vector<float> noise(64);
    for (size_t i = 0; i < 64; ++i) noise[i] = std::sin(static_cast<float>(i * i) * 0.37f);
    test::fill(plan, src, noise, -0.5f);
    return plan;
  };
  Plan one = build(), batched = build();
  Executor ex;
  for (int block = 0; block < 3; ++block) {
    for (uint32_t v = 0; v < kVoices; ++v) {
      StepContext ctx = test::voice_context(one, v);
      ex.run(one.view(64), one.voice_sets[0].body, ctx);
    }
    std::vector<StepContext> contexts;
    for (uint32_t v = 0; v < kVoices; ++v) contexts.push_back(test::voice_context(batched, v));
    doubles::OnePole::batches = 0;
    doubles::OnePole::voices_seen = 0;
    ex.run_voices(batched.view(64), batched.voice_sets[0].body, contexts);
    EXPECT_EQ(doubles::OnePole::batches, 4);  // two modules, 32 + 5 voices each
    EXPECT_EQ(doubles::OnePole::voices_seen, 2u * kVoices);
  }
  ASSERT_EQ(one.pool.data.size(), batched.pool.data.size());
  for (size_t i = 0; i < one.pool.data.size(); ++i)
    ASSERT_EQ(std::bit_cast<uint32_t>(one.pool.data[i]), std::bit_cast<uint32_t>(batched.pool.data[i])) << i;
  for (uint32_t v = 0; v < kVoices; ++v) EXPECT_EQ(one.voices[v].peak, batched.voices[v].peak);
}

// Runs `plan`'s head one step at a time, so that nothing batches: the order the steps are written in.
void run_head_step_by_step(Plan& plan, size_t frames) {
  Executor ex;
  StepContext ctx = plan.shared_context();
  for (const Step& s : plan.head) ex.run(plan.view(frames), {&s, 1}, ctx);
}

void expect_same_pool(const Plan& one, const Plan& batched, const char* name) {
  ASSERT_EQ(one.pool.data.size(), batched.pool.data.size());
  for (size_t i = 0; i < one.pool.data.size(); ++i)
    ASSERT_EQ(std::bit_cast<uint32_t>(one.pool.data[i]), std::bit_cast<uint32_t>(batched.pool.data[i]))
        << name << " " << i;
}

std::vector<float> noise64() {
  std::vector<float> noise(64);
  for (size_t i = 0; i < 64; ++i) noise[i] = std::sin(static_cast<float>(i * i) * 0.37f);
  return noise;
}

// Shared module runs of one kind go to the kind's batched entry point together, as long as none of
// them writes what another reads or writes; a run that depends on one of them waits for a later
// batch. The result is the one of running the steps one after the other.
TEST(RuntimeExecutor, SharedRunsOfOneKindBatchWhereTheyAreIndependent) {
  auto build = [] {
    PlanBuilder b(64);
    const uint32_t src = b.shared(), a = b.shared(), c = b.shared(), d = b.shared(), e = b.shared(), f = b.shared();
    std::vector<uint32_t> poles;
    for (float coef : {0.3f, 0.05f, 0.5f, 0.2f, 0.7f})
      poles.push_back(b.node(std::make_unique<doubles::OnePole>(coef)));
    // p0, p1 and p3 independent; p2 reads p0's output; p4 writes what p3 reads: p2 and p4 batch
    // after the first three.
    Plan plan = b.build({b.run(poles[0], {src}, {a}), b.run(poles[1], {src}, {c}), b.run(poles[2], {a}, {d}),
                         b.run(poles[3], {e}, {f}), b.run(poles[4], {src}, {e})});
    test::fill(plan, src, noise64(), -0.5f);
    test::fill(plan, e, noise64(), 2.0f);
    return plan;
  };
  Plan one = build(), batched = build();
  for (int block = 0; block < 2; ++block) {
    doubles::OnePole::batches = 0;
    doubles::OnePole::voices_seen = 0;
    run_head_step_by_step(one, 64);
    EXPECT_EQ(doubles::OnePole::batches, 0);
    run_head(batched, 64);
    EXPECT_EQ(doubles::OnePole::batches, 2);  // p0 + p1 + p3, then p2 + p4
    EXPECT_EQ(doubles::OnePole::voices_seen, 5u);
  }
  expect_same_pool(one, batched, "runs");
}

// Mixes and knobs that feed the runs of a batch run ahead of the runs before them when they read
// nothing those runs wrote and write nothing they read or wrote; a feed that reads a run's output,
// and the run it feeds, wait until after the batch.
TEST(RuntimeExecutor, FeedingStepsBetweenSharedRunsRunAheadOfThem) {
  struct Case {
    const char* name;
    int reads_output_at;  // the feeding step of this run reads the run before's output; -1: none
    int batches;
    size_t voices_seen;
  };
  const Case cases[] = {
      {"independent feeds", -1, 1, 5},
      {"a feed reading the second run's output", 2, 1, 4},  // p2 after p0, p1, p3, p4
      {"a feed reading the fourth run's output", 4, 1, 4},  // p4 after p0 … p3
  };
  for (const Case& c : cases) {
    auto build = [&c] {
      PlanBuilder b(64);
      std::vector<Step> head;
      const uint32_t src = b.shared(), base = b.shared();
      std::vector<uint32_t> in, out;
      for (int k = 0; k < 5; ++k) in.push_back(b.shared()), out.push_back(b.shared());
      const KnobMap linear{Taper::Linear, 0, 0, 8, 0.5f};
      for (int k = 0; k < 5; ++k) {
        const uint32_t pole = b.node(std::make_unique<doubles::OnePole>(0.1f + 0.15f * static_cast<float>(k)));
        const uint32_t from = k == c.reads_output_at ? out[k - 1] : src;
        if (k % 2 == 0) head.push_back(b.knob(linear, base, {{from, 0.25f * static_cast<float>(k + 1)}}, in[k]));
        else head.push_back(b.mix({{from, -0.5f}, {src, 0.125f}}, in[k]));
        head.push_back(b.run(pole, {in[k]}, {out[k]}));
      }
      Plan plan = b.build(std::move(head));
      test::fill(plan, src, noise64(), -0.5f);
      plan.pool.fill_slot(base, 3.0f);
      return plan;
    };
    Plan one = build(), batched = build();
    for (int block = 0; block < 2; ++block) {
      doubles::OnePole::batches = 0;
      run_head_step_by_step(one, 64);
      EXPECT_EQ(doubles::OnePole::batches, 0);
      doubles::OnePole::voices_seen = 0;
      run_head(batched, 64);
      EXPECT_EQ(doubles::OnePole::batches, c.batches) << c.name;
      EXPECT_EQ(doubles::OnePole::voices_seen, c.voices_seen) << c.name;
    }
    expect_same_pool(one, batched, c.name);
  }
}

// Voices written one after the other (each: a mix, a module of another kind, the module that batches,
// a module reading its output) still batch across the voices: what a run needs, module runs
// included, runs ahead of it, and what reads its output waits until after the batch. With a short
// look-ahead or a dependency between voices the batches shrink, never the result.
TEST(RuntimeExecutor, VoicesWrittenOneAfterTheOtherBatchAcrossTheVoices) {
  struct Case {
    const char* name;
    size_t voices;
    bool chained;  // each voice's mix also reads the voice before's last output
    int batches;
  };
  const Case cases[] = {
      {"eight voices", 8, false, 1},
      {"more voices than one batch holds", Executor::kBatch + 3, false, 2},
      {"voices feeding each other", 6, true, 0},
  };
  for (const Case& c : cases) {
    auto build = [&c] {
      PlanBuilder b(64);
      std::vector<Step> head;
      const uint32_t src = b.shared();
      uint32_t last = src;
      for (size_t v = 0; v < c.voices; ++v) {
        const uint32_t in = b.shared(), scaled = b.shared(), lp = b.shared(), out = b.shared();
        const float k = static_cast<float>(v);
        const uint32_t scale = b.node(std::make_unique<doubles::Scale>(0.5f + 0.1f * k));
        const uint32_t pole = b.node(std::make_unique<doubles::OnePole>(0.05f + 0.02f * k));
        const uint32_t sum = b.node(std::make_unique<doubles::Sum>());
        std::vector<Source> sources{{src, 1.0f - 0.1f * k}};
        if (c.chained) sources.push_back({last, 0.25f});
        head.push_back(b.mix(sources, in));
        head.push_back(b.run(scale, {in}, {scaled}));
        head.push_back(b.run(pole, {scaled}, {lp}));
        head.push_back(b.run(sum, {lp, src}, {out}));
        last = out;
      }
      Plan plan = b.build(std::move(head));
      test::fill(plan, src, noise64(), -0.5f);
      return plan;
    };
    Plan one = build(), batched = build();
    for (int block = 0; block < 2; ++block) {
      doubles::OnePole::batches = 0;
      run_head_step_by_step(one, 64);
      run_head(batched, 64);
      EXPECT_EQ(doubles::OnePole::batches, c.batches) << c.name;
    }
    expect_same_pool(one, batched, c.name);
  }
}

// In the order worked out for a list, module runs of one kind batch across the steps between
// them, each moving ahead only of steps it shares no written slot with, and never past an island:
// the result is the one of running every step alone in the written order.
TEST(RuntimeExecutor, GroupedSharedRunsBatchAcrossOtherStepsWithTheWrittenResult) {
  struct Case {
    bool island;
    int batches;
    size_t voices_seen;
  };
  for (const Case c : {Case{false, 3, 10}, Case{true, 3, 9}}) {
    SCOPED_TRACE(c.island ? "with an island" : "without an island");
    auto build = [&] {
      PlanBuilder b(64);
      const uint32_t src = b.shared(), fed = b.shared(), late = b.shared(), held = b.shared();
      std::vector<Step> head;
      // Chains of pole → half mix → pole, written one after the other. The fourth chain reads
      // what a pole written after the second makes; the fifth starts with another kind, reading
      // `late`, which a pole written after it overwrites.
      for (int chain = 0; chain < 5; ++chain) {
        const uint32_t a = b.shared(), m = b.shared(), out = b.shared();
        const uint32_t first = chain == 4 ? b.node(std::make_unique<doubles::Scale>(1.5f))
                                          : b.node(std::make_unique<doubles::OnePole>(0.1f + 0.1f * float(chain)));
        const uint32_t second = b.node(std::make_unique<doubles::OnePole>(0.5f - 0.05f * float(chain)));
        head.push_back(b.run(first, {chain == 3 ? fed : chain == 4 ? late : src}, {a}));
        head.push_back(b.mix({{a, 0.5f}}, m));
        head.push_back(b.run(second, {m}, {out}));
        if (chain == 1) head.push_back(b.run(b.node(std::make_unique<doubles::OnePole>(0.9f)), {src}, {fed}));
        if (chain == 2 && c.island) head.push_back(b.island({b.mix({{src, 0.25f}}, held)}));
      }
      head.push_back(b.run(b.node(std::make_unique<doubles::OnePole>(0.7f)), {src}, {late}));
      Plan plan = b.build(std::move(head));
      std::vector<float> noise(64);
      for (size_t i = 0; i < 64; ++i) noise[i] = std::sin(static_cast<float>(i * i) * 0.37f);
      test::fill(plan, src, noise, -0.5f);
      test::fill(plan, fed, noise, 3.0f);
      test::fill(plan, late, noise, -2.0f);
      return plan;
    };
    Plan alone = build(), grouped = build();
    const StepGroups groups = group_steps(grouped.head, grouped.shared_context());
    Executor ex;
    ex.islands = alone.islands;
    for (int block = 0; block < 2; ++block) {
      doubles::OnePole::batches = 0;
      doubles::OnePole::voices_seen = 0;
      for (const Step& step : alone.head) {
        StepContext ctx = alone.shared_context();
        ex.run(alone.view(64), std::span<const Step>(&step, 1), ctx);
      }
      EXPECT_EQ(doubles::OnePole::batches, 0);
      StepContext ctx = grouped.shared_context();
      ex.run(grouped.view(64), grouped.head, groups, ctx);
      EXPECT_EQ(doubles::OnePole::batches, c.batches);
      EXPECT_EQ(doubles::OnePole::voices_seen, c.voices_seen);
    }
    ASSERT_EQ(alone.pool.data.size(), grouped.pool.data.size());
    for (size_t i = 0; i < alone.pool.data.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(alone.pool.data[i]), std::bit_cast<uint32_t>(grouped.pool.data[i])) << i;
  }
}

// Runs of a group fixed with the plan follow each module's state (running, fading in or out,
// silenced, settled) and leave the marks of running step by step: a group of modules that mark
// their one value as held and a group that do not, in every state, over blocks whose states
// advance (the running ones muted after the first), with the pool, its held, twin and whole marks
// compared bit for bit.
TEST(RuntimeExecutor, GroupedRunsKeepEachModulesStateAndMarks) {
  const NodeState states[] = {NodeState::Running, NodeState::FadingIn, NodeState::FadingOut, NodeState::Silenced,
                              NodeState::Settled};
  auto build = [&] {
    PlanBuilder b(64);
    const uint32_t src = b.shared();
    std::vector<Step> head;
    for (size_t i = 0; i < std::size(states); ++i) {
      const uint32_t held = b.shared(), pole = b.shared(), sum = b.shared();
      head.push_back(b.run(b.node(std::make_unique<HoldingConstant>(0.5f + float(i)), states[i]), {}, {held}));
      head.push_back(b.run(b.node(std::make_unique<doubles::OnePole>(0.2f + 0.1f * float(i)), states[i]), {src}, {pole}));
      head.push_back(b.mix({{held, 0.5f}, {pole, 1.0f}}, sum));
    }
    Plan plan = b.build(std::move(head));
    std::vector<float> noise(64);
    for (size_t i = 0; i < 64; ++i) noise[i] = std::sin(static_cast<float>(i * 7) * 0.29f);
    test::fill(plan, src, noise, 0.25f);
    return plan;
  };
  Plan alone = build(), grouped = build();
  const StepGroups groups = group_steps(grouped.head, grouped.shared_context());
  ASSERT_LT(groups.ends.size(), grouped.head.size());  // the runs of each kind went together
  Executor ex;
  for (int block = 0; block < 3; ++block) {
    for (const Step& step : alone.head) {
      StepContext ctx = alone.shared_context();
      ex.run(alone.view(64), std::span<const Step>(&step, 1), ctx);
    }
    StepContext ctx = grouped.shared_context();
    ex.run(grouped.view(64), grouped.head, groups, ctx);
    for (Plan* plan : {&alone, &grouped}) {
      for (NodeState& state : plan->node_states) state = next_state(state);
      if (block == 0) plan->node_states[0] = plan->node_states[1] = NodeState::FadingOut;  // muted after a block
    }
    SCOPED_TRACE(testing::Message() << "block " << block);
    ASSERT_EQ(alone.pool.data.size(), grouped.pool.data.size());
    for (size_t i = 0; i < alone.pool.data.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(alone.pool.data[i]), std::bit_cast<uint32_t>(grouped.pool.data[i])) << i;
    EXPECT_EQ(alone.pool.marks, grouped.pool.marks);
  }
}

TEST(RuntimeExecutor, EveryStepKindRunsWithoutAllocating) {
  PlanBuilder b(512);
  const uint32_t a = b.shared(), s = b.shared(), base = b.shared(), m = b.shared(), k = b.shared(), sm = b.shared();
  const uint32_t vs = b.shared(), x = b.shared(), fb = b.shared(), y = b.shared(), reg = b.shared(), o = b.shared();
  const uint32_t c = b.node(std::make_unique<doubles::Constant>(0.5f), NodeState::FadingIn);
  const uint32_t sum = b.node(std::make_unique<doubles::Sum>());
  const uint32_t half = b.node(std::make_unique<doubles::Scale>(0.5f));
  const KnobMap log{Taper::Log, 0, 20, 20000, 0.3f};
  const Step island = b.island({b.register_read(reg, fb), b.run(sum, {x, fb}, {y}), b.register_run(half, {y}, {reg}),
                                b.register_write(y, o, true)});
  Plan plan = b.build({b.run(c, {}, {a}), b.mix({{a, 0.5f}, {a, 1.0f}}, m), b.knob(log, base, {{a, 1.0f}}, k),
                       b.scaled_mix(s, {{a, 2.0f}}, sm), b.voice_sum({{a, 0.3f}}, vs), island,
                       b.register_read(x, o, true)});
  plan.pool.fill_slot(base, 440.0f);
  Executor ex;
  ex.islands = plan.islands;
  StepContext ctx = plan.shared_context();
  const PoolView view = plan.view(512);
  dorvek::testkit::AllocGuard guard;
  ex.run(view, plan.head, ctx);
  std::array<StepContext, 2> voices{ctx, ctx};
  ex.run_voices(view, plan.head, voices);
}

TEST(RuntimeExecutorDeathTest, RegistersBelongInIslands) {
  PlanBuilder b(8);
  const uint32_t r = b.shared(), w = b.shared();
  const uint32_t n = b.node(std::make_unique<doubles::Constant>(1.0f));
  const char* msg = "internal error: entered unreachable code: registers are read and written inside island bodies only";
  for (const Step& s : {b.register_read(r, w), b.register_write(r, w), b.register_run(n, {}, {w})}) {
    Plan plan = PlanBuilder(8).build({});
    plan.pool = BufferPool(4, 8);
    plan.sealed_slots = 4;
    plan.nodes.push_back(std::make_unique<doubles::Constant>(1.0f));
    plan.node_states.push_back(NodeState::Running);
    plan.slot_list = {3};
    plan.gains = {1};
    plan.head = {s};
    EXPECT_DEATH(run_head(plan, 4), msg);
  }
}

TEST(RuntimeExecutorDeathTest, AWindowFitsItsView) {
  PlanBuilder b(8);
  Plan plan = b.build({});
  Executor ex;
  StepContext ctx = plan.shared_context();
  EXPECT_DEATH(ex.run(Block{5}, plan.view(4), plan.head, ctx), "window of 5 inside a 4-frame view");
  EXPECT_DEATH(plan.view(9), "block of 9 exceeds the pool's slot width");
}

TEST(RuntimeExecutorDeathTest, RangesStayInsideTheirLists) {
  PlanBuilder b(8);
  const uint32_t out = b.shared();
  Plan plan = b.build({});
  Executor ex;
  StepContext ctx = plan.shared_context();
  const std::vector<Step> past_slots{{step::Mix{{0, 1}, out}}};
  const std::vector<Step> past_nodes{{step::Run{{0, 0}, {0, 0}, 0}}};
  const std::vector<Step> past_islands{{step::Island{{0, 1}}}};
  EXPECT_DEATH(ex.run(plan.view(4), past_slots, ctx), "index out of range");
  EXPECT_DEATH(ex.run(plan.view(4), past_nodes, ctx), "index out of range");
  EXPECT_DEATH(ex.run(plan.view(4), past_islands, ctx), "index out of range");
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

TEST(RuntimePlan, NodeContextReadsTransportAndMacros) {
  Plan plan = test::PlanBuilder(512, 44100).build({});
  plan.transport->set_bpm(100);
  plan.transport->set_rate(1.02);
  ASSERT_TRUE(plan.transport->set_time_signature(7, 8));
  plan.transport->set_beats(3.25);
  plan.transport->set_playing(false);
  plan.macros->set(2, 0.5f);
  BlockContext ctx;
  {
    dorvek::testkit::AllocGuard guard;
    ctx = plan.node_context(256);
  }
  EXPECT_EQ(ctx.frames, 256u);
  EXPECT_EQ(ctx.beat, 3.25);
  EXPECT_EQ(ctx.tempo, static_cast<float>(100.0 * 1.02));
  EXPECT_EQ(ctx.beats_per_bar, 3.5f);
  EXPECT_EQ(ctx.sample_rate, 44100.0f);
  EXPECT_FALSE(ctx.playing);
  EXPECT_EQ(ctx.macros[2], 0.5f);  // the first block starts at the current value
  EXPECT_EQ(ctx.macros[10], 0.5f);
  plan.macros->set(2, 1.0f);
  ctx = plan.node_context(256);
  EXPECT_EQ(ctx.macros[2], 0.5f);  // then ramps from the previous end
  EXPECT_EQ(ctx.macros[10], 1.0f);
  EXPECT_EQ(plan.frames(), 0u);
}

}  // namespace
}  // namespace vesk
