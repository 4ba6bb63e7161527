/*
 * Checks which modules and ports become per voice, how many voice slots each keyboard gets, and
 * which mixtures of voices are refused. Each test builds a patch, and taint_of resolves it and
 * runs the taint stage on the result with a chosen voice budget. Positions such as state[0] or
 * sets[0] depend on the order in which the test adds its modules, so moving an add call can change
 * what a check looks at.
 */
#include <array>

#include <gtest/gtest.h>

#include "graph_fixture.hpp"
#include "vesk_engine/compile/resolve.hpp"
#include "vesk_engine/compile/taint.hpp"
#include "vesk_node/note.hpp"

namespace vesk::compile {
namespace {

using test::Patch;

dorvek::Result<Taint, CompileError> taint_of(const Patch& p, size_t budget = 256) {
  CompileOptions options;
  options.voice_budget = budget;
  auto r = resolve(p.doc, p.reg, options);
  // A refusal from resolve is passed on as it is, so a test that expects a taint error compares
  // its text and cannot mistake one for the other.
  if (!r) return dorvek::unexpected(r.error());
  return run(p.reg, options, r->resolved, r->graph);
}

// A keyboard playing its own oscillator into the output.
NodeId voice(Patch& p, NodeId out, std::string name, float voices, float unison = 1, float mode = 0) {
  // The first keyboard added gets the first set, and therefore the first claim on the budget.
  const NodeId kb = p.add("keyboard", name);
  p.set_param(kb, "voices", voices);
  p.set_param(kb, "unison", unison);
  p.set_param(kb, "mode", mode);
  const NodeId osc = p.add("sine_osc", name + " osc");
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, out);
  return kb;
}

std::vector<uint32_t> slots(const Taint& t) {
  std::vector<uint32_t> out;
  for (const SetSpec& s : t.sets) out.push_back(s.slots);
  return out;
}

TEST(CompileTaint, VoiceBudgetIsSharedInSetOrder) {
  struct Case {
    std::string_view what;
    size_t budget;
    std::vector<std::array<float, 3>> keyboards;  // voices, unison, mode
    std::vector<uint32_t> slots;
  };
  // Slots are voices times unison, while the budget is charged for voices alone. With 10 to share,
  // 8 voices at unison 2 take 16 slots but charge 8, which leaves 2 for the next keyboard. Mono
  // counts as one voice whatever its setting, so unison 3 gives 3 slots for a charge of 1, and the
  // second keyboard gets 9 of the 16 it asks for. In the last row 32 times 16 would be 512 and is
  // capped at 256.
  const Case cases[] = {
      {"two poly keyboards share 10", 10, {{8, 1, 0}, {8, 1, 0}}, {8, 2}},
      {"unison 2 takes 16 slots and 8 of the budget", 10, {{8, 2, 0}, {8, 1, 0}}, {16, 2}},
      {"mono unison 3 takes 3 slots and 1 of the budget", 10, {{8, 3, 1}, {16, 1, 0}}, {3, 9}},
      {"an exhausted budget still gives one slot", 8, {{8, 1, 0}, {8, 1, 0}}, {8, 1}},
      {"at most 256 slots", 256, {{32, 16, 0}}, {256}},
  };
  for (const Case& c : cases) {
    Patch p;
    const NodeId out = p.output();
    for (size_t k = 0; k < c.keyboards.size(); ++k)
      voice(p, out, "kb" + std::to_string(k), c.keyboards[k][0], c.keyboards[k][1], c.keyboards[k][2]);
    const auto t = taint_of(p, c.budget);
    ASSERT_TRUE(t) << c.what << ": " << t.error().text();
    EXPECT_EQ(slots(*t), c.slots) << c.what;
    // The total counts slots and not the budget spent, so with unison it can exceed the budget: 16
    // + 2 = 18 from a budget of 10.
    uint32_t sum = 0;
    for (uint32_t s : c.slots) sum += s;
    EXPECT_EQ(t->total_slots, sum) << c.what;
  }
}

TEST(CompileTaint, KeyboardCabledNowhereGetsNoSlots) {
  Patch p;
  const NodeId out = p.output();
  const NodeId idle = p.add("keyboard", "idle");
  voice(p, out, "played", 8);
  // The budget is exactly what the second keyboard wants. It gets all 8 only if the idle one,
  // although first in set order, charges nothing.
  const auto t = taint_of(p, 8);
  ASSERT_TRUE(t);
  EXPECT_EQ(slots(*t), (std::vector<uint32_t>{0, 8}));
  EXPECT_EQ(t->sets[0].terminal, 1u);  // flat order: out, idle, …
  EXPECT_FALSE(t->sets[0].gate_used);
  (void)idle;
}

TEST(CompileTaint, PatchWithoutVoicesHasNoSlots) {
  Patch p;
  p.wire(p.add("sine_osc", "osc"), p.output());
  const auto t = taint_of(p);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->total_slots, 0u);
  EXPECT_TRUE(t->sets.empty());
  EXPECT_TRUE(t->poly_ports.empty());
  // One entry for each of the two modules; without voices both stay in phase 0.
  EXPECT_EQ(t->phases, (std::vector<size_t>{0, 0}));
}

TEST(CompileTaint, PolyPortsGateUseAndPerVoiceModules) {
  Patch p;
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId vca = p.add("vca", "vca");
  const NodeId out = p.output();
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(kb, vca, "gate", "cv");
  p.wire(osc, vca);
  p.wire(vca, out);
  const auto t = taint_of(p);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_TRUE(t->sets[0].gate_used);
  EXPECT_EQ(t->per_voice_count, 3u);  // the keyboard plays no notes of its own
  std::vector<PortId> expected;
  for (NodeId n : {kb, osc, vca})
    for (const PortEntry& e : p.doc.node(n)->ports.entries) expected.push_back(e.id);
  // The output module is not per voice, but its input still receives the vca's per-voice signal,
  // so the port belongs in the list while the module is left out of the count of 3.
  expected.push_back(p.in(out));
  // Equality on vectors depends on order, so this matches only if poly_ports is itself sorted by
  // port id.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(t->poly_ports, expected);

  // A note sequencer plays notes of its own: only its voice outputs are per voice.
  Patch q;
  const NodeId seq = q.add("note_seq", "seq");
  const NodeId o = q.add("sine_osc", "osc");
  q.wire(seq, o, "pitch", "pitch");
  q.wire(o, q.output());
  const auto u = taint_of(q);
  ASSERT_TRUE(u) << u.error().text();
  EXPECT_FALSE(u->per_voice[0]);
  for (const PortEntry& e : q.doc.node(seq)->ports.entries) {
    // An output counts as a voice output only when its name maps to a note source; the sequencer's
    // inputs and its other outputs must stay out of the set.
    const bool voice_out = e.dir == PortDir::Output && note_source_from_port(e.name).has_value();
    EXPECT_EQ(u->poly_set.contains(e.id), voice_out) << e.name;
  }
}

TEST(CompileTaint, SeamTwoKeyboardsForm) {
  Patch p;
  test::two_sets_into_one_voice(p);
  const auto t = taint_of(p);
  ASSERT_FALSE(t);
  // The whole error is compared, so the blamed module and the advice with both keyboard names and
  // the input to change are all fixed here.
  EXPECT_EQ(t.error(), CompileError(CompileError::SeamPitch{
                           "osc",
                           "\"osc\" hears \"A\" and \"B\" — its pitch socket would sum A's notes into one pitch. "
                           "Put a Σ on the cable into \"osc\".fm (osc stays A's voice, and B's mix modulates "
                           "every note), or feed both from one keyboard"}));
}

TEST(CompileTaint, SeamSumForm) {
  Patch p;
  const NodeId a = p.add("keyboard", "A");
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId sum = p.add("voice_sum", "sum");
  const NodeId mod = p.add("sine_osc", "mod");
  // One keyboard plays both oscillators. The sum needs all of mod's voices finished, while osc
  // needs the sum during its own voice, so the order cannot be met within a block. With no second
  // keyboard involved, the advice is a block_delay and not another sum.
  p.wire(a, osc, "pitch", "pitch");
  p.wire(a, mod, "pitch", "pitch");
  p.wire(mod, sum);
  p.wire(sum, osc, "out", "fm");
  p.wire(osc, p.output());
  const auto t = taint_of(p);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().text(),
            "\"osc\" hears \"A\" per voice and a sum that renders after the voices — its pitch socket would "
            "sum A's notes into one pitch. Put a block_delay on the summed cable into \"osc\".fm (osc stays "
            "A's voice, hearing the sum one block late), or feed that socket a global signal");
}

TEST(CompileTaint, KeyboardsMixedOnAudioInputsOnlyAreAllowed) {
  Patch p;
  const NodeId mix = p.add("mixer", "mix");
  const NodeId out = p.output();
  const NodeId ka = p.add("keyboard", "A"), kb = p.add("keyboard", "B");
  const NodeId oa = p.add("sine_osc", "oa"), ob = p.add("sine_osc", "ob");
  p.wire(ka, oa, "pitch", "pitch");
  p.wire(kb, ob, "pitch", "pitch");
  p.wire(oa, mix, "out", "in 1");
  p.wire(ob, mix, "out", "in 2");
  p.wire(mix, out);
  const auto t = taint_of(p);
  ASSERT_TRUE(t) << t.error().text();
  // The mixer renders after the voices, so voices of both keyboards can meet there without either
  // pitch being summed. Each keyboard keeps its own 8 slots.
  EXPECT_TRUE(t->state[0].is_post());  // the mixer, first in flat order
  EXPECT_EQ(slots(*t), (std::vector<uint32_t>{8, 8}));
}

TEST(CompileTaint, ContextErrorsNameTheModules) {
  Patch p;
  const NodeId a = p.add("keyboard", "A");
  const NodeId b = p.add("keyboard", "B");
  const NodeId oa = p.add("sine_osc", "oa");
  p.wire(a, oa, "pitch", "pitch");
  // A voice of A runs into a control of B, which plays voices of its own. The error names the
  // module the cable leaves, "oa", and not the keyboard that drives it.
  p.wire(oa, b, "out", "glide");
  p.wire(oa, p.output());
  const auto t = taint_of(p);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), CompileError(CompileError::PolyIntoMono{"oa", "B"}));
}

// Each sum waits for voices that need the other one, so more than one pair could be blamed. The
// text fixes the choice to "sb" and "oa2".
TEST(CompileTaint, SumsFeedingEachOthersVoicesNameTheBlamedPair) {
  Patch p;
  test::crossed_sums(p);
  const auto t = taint_of(p);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().text(),
            "\"sb\" hears all voices summed and renders after them, so \"oa2\", which renders per voice, "
            "cannot read it in the same block — put a block_delay between them to hand it across one block late");
}

}  // namespace
}  // namespace vesk::compile
