/*
 * Checks the steps that `emit` lays down for small patches, before a plan is built from them. Each
 * test wires a patch, runs it through `middle`, asserts that the emission succeeded, and then
 * compares step kinds, slots and gains. Steps sit in separate lists: shared ones that run before
 * the voices, one list per voice set, tiers that run after, and the bodies of per-frame islands. A
 * step's inputs and sources are ranges into the common slot list, which `m.slots` reads out, and
 * the gains and cables share the same index. The closing tests cover refusals, fatal assertions
 * and repeatability.
 */
#include <gtest/gtest.h>

#include "compile_middle.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"

namespace vesk::compile {
namespace {

using test::as;
using test::middle;
using test::Middle;
using test::Patch;
using test::kinds;
using Kind = Step::Kind;

TEST(CompileEmit, OscillatorIntoTheOutput) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId out = p.output();
  p.wire(osc, out);
  const Middle m = middle(p);
  ASSERT_TRUE(m.emitted);
  // The oscillator is the one shared step; the sink is not in this list, as it runs in the last
  // tier.
  ASSERT_EQ(kinds(m.out().global_steps), std::vector<Kind>{Kind::Run});
  const auto& run = as<step::Run>(m.out().global_steps[0]);
  EXPECT_EQ(run.node, m.object(osc));
  // pitch reads its freq knob, fm is silent, track reads its knob.
  EXPECT_EQ(m.slots(run.inputs), (std::vector<uint32_t>{m.param(osc, 0), 0, m.param(osc, 1)}));
  EXPECT_EQ(m.slots(run.outputs), std::vector<uint32_t>{m.output_slot(p.out(osc))});

  ASSERT_EQ(kinds(m.last_tier()), std::vector<Kind>{Kind::Run});
  const auto& sink = as<step::Run>(m.last_tier()[0]);
  EXPECT_EQ(sink.node, m.object(out));
  // A lone cable without a depth needs no mixing step: the sink reads the oscillator's output slot
  // itself. That is also why the input and output slots compared below are equal.
  EXPECT_EQ(m.slots(sink.inputs), std::vector<uint32_t>{m.output_slot(p.out(osc))});
  EXPECT_EQ(m.slots(sink.outputs), std::vector<uint32_t>{1});
  EXPECT_EQ(m.input_slot(p.in(out)), m.output_slot(p.out(osc)));
  EXPECT_TRUE(m.out().summed_inputs.empty());
  // Runs are counted here only when they happen inside an island, frame by frame; the unit-delay
  // loop below has two.
  EXPECT_EQ(m.out().frame_runs, 0u);
}

TEST(CompileEmit, OutputWithNothingCabledReadsSilence) {
  Patch p;
  const NodeId out = p.output();
  const Middle m = middle(p);
  ASSERT_TRUE(m.emitted);
  ASSERT_EQ(kinds(m.last_tier()), std::vector<Kind>{Kind::Run});
  EXPECT_EQ(m.slots(as<step::Run>(m.last_tier()[0]).inputs), std::vector<uint32_t>{0});
  // Slot 0 is the silent slot, the same one an uncabled "fm" reads, so the sink still runs and
  // needs no special case.
  EXPECT_EQ(m.input_slot(p.in(out)), 0u);
}

TEST(CompileEmit, CableDepthMixesBeforeTheOutput) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId out = p.output();
  p.wire(osc, out, "out", "in", 0.5f);
  const Middle m = middle(p);
  ASSERT_TRUE(m.emitted);
  // A depth other than 1 cannot be had by reading the source directly, so a mix writes osc times
  // 0.5 into a slot of its own. It has to come first, since the sink then reads that slot.
  ASSERT_EQ(kinds(m.last_tier()), (std::vector<Kind>{Kind::Mix, Kind::Run}));
  const auto& mix = as<step::Mix>(m.last_tier()[0]);
  ASSERT_EQ(mix.sources.count, 1u);
  // The range's start is used for all three lists: the same index gives the source slot, its gain
  // and the cable the gain belongs to.
  EXPECT_EQ(m.out().slots[mix.sources.start], m.output_slot(p.out(osc)));
  EXPECT_EQ(m.out().gains[mix.sources.start], 0.5f);
  EXPECT_EQ(m.out().cables[mix.sources.start], 0u);  // the only cable
  EXPECT_EQ(m.slots(as<step::Run>(m.last_tier()[1]).inputs), std::vector<uint32_t>{mix.destination});
}

// osc → mixer → delay → osc.fm, the delay a unit_delay or a block_delay; the mixer also feeds the output.
struct Loop {
  Patch p;
  NodeId osc, mix, delay, out;
  explicit Loop(std::string_view delay_kind) {
    osc = p.add("sine_osc", "osc");
    mix = p.add("mixer", "mix");
    delay = p.add(delay_kind, "delay");
    out = p.output();
    p.wire(osc, mix, "out", "in 1");
    p.wire(mix, delay);
    p.wire(delay, osc, "out", "fm");
    p.wire(mix, out);
  }
};

TEST(CompileEmit, UnitDelayLoopBecomesAnIsland) {
  Loop l("unit_delay");
  const Middle m = middle(l.p);
  ASSERT_TRUE(m.emitted);
  const auto& body = m.out().island_steps;
  // The mixer's cabled channel is scaled by its fader.
  ASSERT_EQ(kinds(body),
            (std::vector<Kind>{Kind::RegisterRead, Kind::Run, Kind::ScaledMix, Kind::Run, Kind::RegisterWrite}));
  // The delay has no Run of its own; it is split into a read at the front of the body and a write
  // at the end. The oscillator thus gets what the mixer put out one frame earlier, which is what
  // breaks the loop.
  const auto& read = as<step::RegisterRead>(body.front());
  const auto& write = as<step::RegisterWrite>(body.back());
  EXPECT_EQ(read.written, m.output_slot(l.p.out(l.delay)));
  EXPECT_EQ(read.read, write.written);  // one register
  EXPECT_FALSE(read.same_frame);
  // The register copy reads what the delay's input resolved to: the mixer's output.
  EXPECT_EQ(write.read, m.output_slot(l.p.out(l.mix)));
  EXPECT_EQ(as<step::Run>(body[1]).node, m.object(l.osc));
  EXPECT_EQ(as<step::ScaledMix>(body[2]).scale, m.param(l.mix, 0));
  EXPECT_EQ(as<step::Run>(body[3]).node, m.object(l.mix));
  ASSERT_EQ(kinds(m.out().global_steps), std::vector<Kind>{Kind::Island});
  // The shared list holds just one step for the whole loop, pointing at the five body steps. Two
  // of those are Runs, the oscillator and the mixer, hence the count below.
  EXPECT_EQ(as<step::Island>(m.out().global_steps[0]).body, (step::Range{0, 5}));
  EXPECT_EQ(m.out().frame_runs, 2u);
}

TEST(CompileEmit, BlockDelayRunsInPlaceThenLast) {
  Loop l("block_delay");
  const Middle m = middle(l.p);
  ASSERT_TRUE(m.emitted);
  const uint32_t delay = m.object(l.delay);
  // The delay's module appears twice in the emitted steps, so it is picked out of the shared list
  // by its object index and then looked for again in the last tier.
  const step::Run* in_place = nullptr;
  for (const Step& s : m.out().global_steps)
    if (s.kind() == Kind::Run && as<step::Run>(s).node == delay) in_place = &std::get<step::Run>(s.op);
  ASSERT_NE(in_place, nullptr);
  // The mixer's block depends on this very output and is not there yet, so the in-place run reads
  // silence and only puts out what the delay already holds.
  EXPECT_EQ(m.slots(in_place->inputs), std::vector<uint32_t>{0});
  EXPECT_EQ(m.slots(in_place->outputs), std::vector<uint32_t>{m.output_slot(l.p.out(l.delay))});
  ASSERT_EQ(kinds(m.last_tier()).back(), Kind::Run);
  const auto& hand_over = as<step::Run>(m.last_tier().back());
  EXPECT_EQ(hand_over.node, delay);
  // The second run takes in the mixer's finished block and writes nothing; giving it the output
  // slot again would overwrite what the oscillator has read.
  EXPECT_EQ(hand_over.outputs.count, 0u);
  EXPECT_EQ(m.slots(hand_over.inputs), std::vector<uint32_t>{m.output_slot(l.p.out(l.mix))});
  // The loop is closed over whole blocks, so nothing has to run frame by frame.
  EXPECT_TRUE(m.out().island_steps.empty());
}

TEST(CompileEmit, VoicesFeedingAPostModuleAreSummed) {
  Patch p;
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId echo = p.add("delay", "echo");  // hears the voices summed
  const NodeId out = p.output();
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, echo);
  p.wire(echo, out);
  const Middle m = middle(p);
  ASSERT_TRUE(m.emitted);
  // Being post means the echo runs once, after the voices, which is why its input needs their sum
  // and not a single voice's slot.
  ASSERT_TRUE(m.taint->state[m.flat(echo)].is_post());
  ASSERT_EQ(m.out().voice_steps.size(), 1u);
  const auto& voice = m.out().voice_steps[0];
  // The sum comes last in the voice's list because it reads the oscillator's output, which the Run
  // before it writes. It goes from a per-voice slot into a shared one, and the echo reads that
  // shared slot directly.
  ASSERT_EQ(kinds(voice).back(), Kind::VoiceSum);
  const auto& sum = as<step::VoiceSum>(voice.back());
  EXPECT_FALSE(slot_ref::is_voice(sum.destination));
  EXPECT_EQ(m.slots(sum.sources), std::vector<uint32_t>{m.output_slot(p.out(osc))});
  EXPECT_EQ(m.input_slot(p.in(echo)), sum.destination);
  EXPECT_EQ(m.out().summed_inputs, std::vector<PortId>{p.in(echo)});
  EXPECT_EQ(m.out().voice_sum_slots, std::vector<uint32_t>{sum.destination});
  // The oscillator runs per voice; its pitch cable is scaled by the tracking knob, then moves the
  // freq knob, each into a per-voice slot.
  ASSERT_EQ(kinds(voice), (std::vector<Kind>{Kind::ScaledMix, Kind::Knob, Kind::Run, Kind::VoiceSum}));
  const auto& tracked = as<step::ScaledMix>(voice[0]);
  const auto& freq = as<step::Knob>(voice[1]);
  EXPECT_EQ(tracked.scale, m.param(osc, 1));
  EXPECT_EQ(m.slots(tracked.sources), std::vector<uint32_t>{m.output_slot(p.out(kb, "pitch"))});
  EXPECT_EQ(freq.base, m.param(osc, 0));
  EXPECT_EQ(m.slots(freq.sources), std::vector<uint32_t>{tracked.destination});
  EXPECT_TRUE(slot_ref::is_voice(tracked.destination) && slot_ref::is_voice(freq.destination));
  // The first input is the pitch: the Run must read the knob's result, not the keyboard's slot or
  // the tracked value on the way there.
  EXPECT_EQ(m.slots(as<step::Run>(voice[2]).inputs)[0], freq.destination);
  // The echo runs in its phase's list.
  const auto& tier = m.out().tier_steps[m.taint->phases[m.flat(echo)]];
  // Asserted before the list is indexed. The phase that the taint gives the module picks its tier.
  ASSERT_FALSE(tier.empty());
  EXPECT_EQ(as<step::Run>(tier[0]).node, m.object(echo));
}

// An input of a per-voice module whose every cable comes from a module that runs once before the
// voices reads the same value in every voice: its mix or knob runs once, in the shared list, into a
// shared slot. A per-voice cable among them keeps the input per voice; so does an island's body.
TEST(CompileEmit, InputsFedOnlyBeforeTheVoicesResolveOnce) {
  Patch p;
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId lfo = p.add("lfo", "lfo");
  const NodeId once = p.add("sine_osc", "once");
  const NodeId voiced = p.add("sine_osc", "voiced");
  const NodeId sum = p.add("voice_sum", "sum");
  for (NodeId osc : {once, voiced}) {
    p.wire(kb, osc, "pitch", "pitch");
    p.wire(lfo, osc, "out", "fm", 0.5f);
    p.wire(osc, sum);
  }
  // The two oscillators differ only here. `once` gets a second cable from the lfo, so both its
  // "fm" and its "track" are fed before the voices; `voiced` gets its keyboard's gate added to
  // "fm", which ties that input to the voice.
  p.wire(lfo, once, "out", "track");
  p.wire(kb, voiced, "gate", "fm");
  p.wire(sum, p.output());
  const Middle m = middle(p);
  ASSERT_TRUE(m.emitted);
  // The module itself still runs per voice; only the work on its inputs is moved out.
  ASSERT_TRUE(m.taint->state[m.flat(once)].is_voice());
  const uint32_t lfo_out = m.output_slot(p.out(lfo));

  const auto& shared = m.out().global_steps;
  // The tracking knob first, as within a module's own inputs.
  ASSERT_EQ(kinds(shared), (std::vector<Kind>{Kind::Run, Kind::Knob, Kind::Mix}));
  EXPECT_EQ(as<step::Run>(shared[0]).node, m.object(lfo));
  const auto& fm = as<step::Mix>(shared[2]);
  EXPECT_EQ(m.slots(fm.sources), std::vector<uint32_t>{lfo_out});
  EXPECT_EQ(m.out().gains[fm.sources.start], 0.5f);
  const auto& track = as<step::Knob>(shared[1]);
  EXPECT_EQ(track.base, m.param(once, 1));
  EXPECT_EQ(m.slots(track.sources), std::vector<uint32_t>{lfo_out});
  EXPECT_FALSE(slot_ref::is_voice(fm.destination) || slot_ref::is_voice(track.destination));
  EXPECT_EQ(m.input_slot(p.in(once, "fm")), fm.destination);
  EXPECT_EQ(m.input_slot(p.in(once, "track")), track.destination);
  // The other oscillator's FM also hears its voice's gate: summed per voice.
  EXPECT_TRUE(slot_ref::is_voice(m.input_slot(p.in(voiced, "fm"))));

  // Inside a per-voice island the same cable stays with its module.
  Patch q;
  const NodeId qkb = q.add("keyboard", "kb");
  const NodeId qlfo = q.add("lfo", "lfo");
  const NodeId osc = q.add("sine_osc", "osc");
  const NodeId mix = q.add("mixer", "mix");
  // Closes osc, mix and z into a loop that runs per frame in every voice.
  const NodeId z = q.add("unit_delay", "z");
  const NodeId qsum = q.add("voice_sum", "sum");
  q.wire(qkb, osc, "pitch", "pitch");
  q.wire(qlfo, mix, "out", "in 2");
  q.wire(osc, mix, "out", "in 1");
  q.wire(mix, z);
  q.wire(z, osc, "out", "fm");
  q.wire(mix, qsum);
  q.wire(qsum, q.output());
  const Middle n = middle(q);
  ASSERT_TRUE(n.emitted);
  ASSERT_TRUE(n.taint->state[n.flat(mix)].is_voice());
  // The lfo's Run is the whole shared list: "in 2" hears nothing but the lfo, yet its scaling is
  // not moved out of the island.
  EXPECT_EQ(kinds(n.out().global_steps), std::vector<Kind>{Kind::Run});
  EXPECT_TRUE(slot_ref::is_voice(n.input_slot(q.in(mix, "in 2"))));
}

TEST(CompileEmit, AnArenaRefusalEndsTheCompile) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  p.wire(osc, p.output(), "out", "in", 0.5f);
  Middle m = middle(p);
  ASSERT_TRUE(m.laid);
  // The flag is set on a copy of a mint that has just served a successful compile, and everything
  // else passed to `emit` is unchanged, so the full arena is the only cause left for the refusal.
  Mint full = m.laid->mint;
  full.arena.full = true;
  const auto r = emit(m.resolved(), m.res->graph, *m.taint, m.layout(), full, *m.schedule);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "internal: the slot arena refused a step (more voice sets or per-voice slots than fit)");
}

// Lookups that hold in every consistent compile are assertions.
TEST(CompileEmitDeathTest, InconsistentRecordsAreFatal) {
  {
    Patch p;
    const NodeId out = p.output();
    const Middle m = middle(p);
    ASSERT_TRUE(m.laid);
    Resolved bare = m.resolved();
    const NodeRecord no_ports{"audio_out", "out", kRootId};
    // The record is swapped in a copy of the resolved patch, leaving `m` and the document as they
    // were. `no_ports` is held by pointer and has to outlive the call.
    bare.flat.nodes[m.flat(out)].record = &no_ports;
    // The call runs in a child process, and the text is matched against what that process prints
    // as it dies.
    EXPECT_DEATH((void)emit(bare, m.res->graph, *m.taint, m.layout(), m.laid->mint, *m.schedule),
                 "a sink has its input");
  }
  {
    Loop l("unit_delay");
    const Middle m = middle(l.p);
    ASSERT_TRUE(m.laid);
    Resolved bare = m.resolved();
    NodeRecord inputs_only = *l.p.doc.node(l.delay);
    // Only the outputs are taken away; the input stays, so the lookup that fails is the one for
    // the register's output.
    std::erase_if(inputs_only.ports.entries, [](const PortEntry& e) { return e.dir == PortDir::Output; });
    bare.flat.nodes[m.flat(l.delay)].record = &inputs_only;
    EXPECT_DEATH((void)emit(bare, m.res->graph, *m.taint, m.layout(), m.laid->mint, *m.schedule),
                 "a register-only cut has one output");
  }
}

TEST(CompileEmit, TwoCompilesAgree) {
  Patch p;
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId echo = p.add("delay", "echo");
  const NodeId lfo = p.add("lfo", "lfo");
  p.wire(kb, osc, "pitch", "pitch");
  // The echo's input gets two cables of different sorts, a per-voice one with a depth and a shared
  // one without, so the order in which sources are gathered has a chance to differ between
  // compiles.
  p.wire(osc, echo, "out", "in", 0.7f);
  p.wire(lfo, echo, "out", "in");
  p.wire(echo, p.output());
  const Middle a = middle(p), b = middle(p);
  ASSERT_TRUE(a.emitted && b.emitted);
  // The lists are compared entry by entry, so an equal set of slots or steps in another order
  // fails as well.
  EXPECT_EQ(a.out().slots, b.out().slots);
  EXPECT_EQ(a.out().gains, b.out().gains);
  EXPECT_EQ(a.out().cables, b.out().cables);
  EXPECT_EQ(a.out().global_steps, b.out().global_steps);
  EXPECT_EQ(a.out().voice_steps, b.out().voice_steps);
  EXPECT_EQ(a.out().tier_steps, b.out().tier_steps);
  EXPECT_EQ(a.out().island_steps, b.out().island_steps);
  EXPECT_EQ(a.out().input_slots, b.out().input_slots);
  EXPECT_EQ(a.out().constant_slots, b.out().constant_slots);
}

}  // namespace
}  // namespace vesk::compile
