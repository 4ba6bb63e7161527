// The flat-graph checks and the dead-path analysis, through `validate`.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "dorvek_testkit/floats.hpp"
#include "validate_fixture.hpp"
#include "vesk_engine/graph/island.hpp"

namespace vesk::graph::validate {
namespace {

using test::kinds;
using test::messages;
using test::of_kind;
using vesk::test::Patch;

using dorvek::testkit::kNaN;

// Runs the whole validation, so findings of every check come back mixed. Tests filter them with
// of_kind, and compare the full list only where the absence of anything else is part of the claim.
Diagnostics run(const Patch& p) { return validate(p.doc, p.reg); }

TEST(ValidateFlat, LoopOfTwoMixersIsOneCycleAndNoBudget) {
  Patch p;
  const NodeId out = p.output();
  const NodeId a = test::add_full(p, "mixer", "mixer a");
  const NodeId b = test::add_full(p, "mixer", "mixer b");
  // The two cables close a loop with nothing in it that delays the signal. The cycle must be
  // reported once for the loop, on the first mixer, and not once for each member.
  p.wire(a, b, "out", "in 1");
  p.wire(b, a, "out", "in 1");
  p.wire(b, out);
  const Diagnostics found = run(p);
  const auto cycles = of_kind(found, DiagnosticKind::FeedbackCycle);
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0].node, a);
  EXPECT_EQ(cycles[0].severity, Severity::Error);
  // A loop that cannot run has no running cost worth a warning, so the error stands alone.
  EXPECT_TRUE(of_kind(found, DiagnosticKind::LoopBudget).empty());
}

TEST(ValidateFlat, PolySignalIntoAPlayerIsReportedOnceWithTheFirstCable) {
  Patch p;
  const NodeId out = p.output();
  const NodeId kb = p.add("keyboard", "A");
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId seq = p.add("note_seq", "seq");
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, out);
  // Both cables carry the same per-voice signal into the same player. One finding covers the pair
  // of nodes and points at the cable made first; the second cable must not add a finding.
  const Edge first = p.wire(osc, seq, "out", "transpose");
  p.wire(osc, seq, "out", "bars");
  const auto found = of_kind(run(p), DiagnosticKind::PolyIntoVoices);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].node, seq);
  EXPECT_EQ(found[0].edge, first);
  EXPECT_EQ(found[0].message,
            "per-voice (poly) signal from \"osc\" feeds \"seq\", which plays its own voices and so cannot run inside "
            "one \u2014 drive it from a global source instead");
}

// A keyboard playing its own oscillator into the output.
NodeId player(Patch& p, NodeId out, std::string name, float voices, float unison = 1) {
  // Returns the keyboard and not the oscillator, since a voice budget finding is attached to the
  // node that asks for the voices.
  const NodeId kb = p.add("keyboard", name);
  p.set_param(kb, "voices", voices);
  p.set_param(kb, "unison", unison);
  const NodeId osc = p.add("sine_osc", name + " osc");
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, out);
  return kb;
}

TEST(ValidateFlat, VoiceBudget) {
  {
    Patch p;
    const NodeId out = p.output();
    // Even with unison multiplied in, 3 * 8 * 2 = 48 voices are far below the session's 256.
    for (int i = 0; i < 3; ++i) player(p, out, "kb" + std::to_string(i), 8, 2);
    EXPECT_TRUE(of_kind(run(p), DiagnosticKind::VoiceBudget).empty());
  }
  {
    Patch p;
    const NodeId out = p.output();
    NodeId last;
    // Eight keyboards with 32 voices use up exactly 256, so the ninth finds none left and gets the
    // minimum of one. The finding names the node that goes short, not the ones that used the
    // voices.
    for (int i = 0; i < 9; ++i) last = player(p, out, "kb" + std::to_string(i), 32);
    const auto found = of_kind(run(p), DiagnosticKind::VoiceBudget);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].node, last);
    EXPECT_EQ(found[0].message,
              "keyboard \"kb8\" is short of voices: asked for 32 voices and gets 1 \u2014 the session's 256 voices are "
              "shared in order by every keyboard, note_seq and clip that is cabled, so notes past 1 at once go "
              "missing; lower `voices` on the ones before it to what each plays at once");
  }
  {
    Patch p;
    const NodeId out = p.output();
    // Multiplied out, 32 * 16 = 512 would exceed the session on its own. Counted as 16, it leaves
    // 240, and the next keyboard still gets its 32.
    player(p, out, "wide", 32, 16);
    player(p, out, "next", 32);
    EXPECT_TRUE(of_kind(run(p), DiagnosticKind::VoiceBudget).empty());  // 32 × 16 takes 16 voices
  }
}

TEST(ValidateFlat, PitchInputs) {
  // The gate of a keyboard into an oscillator's pitch names the keyboard.
  Patch p;
  const NodeId out = p.output();
  const NodeId kb = p.add("keyboard", "keys");
  const NodeId osc = p.add("sine_osc", "sine_osc 1");
  // The cable is valid as a cable but carries the wrong signal: a gate steps between 0 and 1,
  // which a pitch socket reads as an octave.
  p.wire(kb, osc, "gate", "pitch");
  p.wire(osc, out);
  auto found = of_kind(run(p), DiagnosticKind::VoiceReadsNoPitch);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message,
            "\"sine_osc 1\" reads a gate on its pitch socket, not a pitch \u2014 one unit of pitch is an octave, so "
            "keyboard \"keys\"'s gate jumps it a whole octave on and off every note and the notes' own pitch never "
            "reaches it: cable keyboard \"keys\"'s pitch there instead");
  EXPECT_EQ(found[0].port, p.in(osc, "pitch"));
  EXPECT_EQ(found[0].node, osc);

  // The gate is still cabled to pitch, yet the finding changes instead of doubling. With track at
  // 0 the cable has no effect whatever it carries, so that reason takes precedence.
  p.set_param(osc, "track", 0);
  found = of_kind(run(p), DiagnosticKind::VoiceReadsNoPitch);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message, "\"sine_osc 1\": track is 0, so the cable into pitch does nothing \u2014 turn track up");
}

TEST(ValidateFlat, ReadsNoPitchOnlyWhileAGateIsCabled) {
  Patch p;
  const NodeId out = p.output();
  const NodeId kb = p.add("keyboard", "keys");
  const NodeId env = p.add("adsr_env", "env");
  const NodeId osc = p.add("saw_osc", "saw");
  const NodeId filter = p.add("svf", "svf");
  const NodeId vca = p.add("vca", "amp");
  p.wire(osc, vca);
  p.wire(env, vca, "out", "cv");
  p.wire(vca, filter);
  p.wire(filter, out, "lp", "in");
  // The envelope has no gate yet, so no keyboard drives this chain and an oscillator at its knob's
  // pitch is nothing to report.
  EXPECT_TRUE(of_kind(run(p), DiagnosticKind::VoiceReadsNoPitch).empty());
  // This one cable turns the chain into a voice that reads a gate. Only the saw is then blamed for
  // its missing pitch, although the filter downstream has a pitch-like input left open as well.
  p.wire(kb, env, "gate", "gate");
  const auto found = of_kind(run(p), DiagnosticKind::VoiceReadsNoPitch);
  ASSERT_EQ(found.size(), 1u);  // never the filter's "key"
  EXPECT_EQ(found[0].message,
            "saw_osc \"saw\" reads no pitch \u2014 this voice reads a gate but no pitch, so every key plays at the "
            "knob's pitch: cable the keyboard's pitch into its pitch socket");
  EXPECT_EQ(found[0].node, osc);
}

TEST(ValidateFlat, SilentNotePlayer) {
  // Two lengths are tried because the message names at most three modules: two are listed in full,
  // while five become three names and "2 more".
  for (const size_t modules : {2u, 5u}) {
    Patch p;
    const NodeId out = p.output();
    const NodeId seq = p.add("note_seq", "seq");
    NoteLane lane;
    lane.resolution = 4;
    // The lane holds a note, but its length is 0. It can never sound, so the score still counts as
    // empty.
    lane.notes.push_back(NoteEvent{.at = 0, .len = 0, .pitch = 0});
    p.doc.node_mut(seq)->notes.push_back({ControlId{1}, "notes", lane});
    NodeId last = seq;
    for (size_t i = 0; i < modules; ++i) {
      const NodeId m = p.add("sine_osc", "sine_osc " + std::to_string(i + 1));
      // The first module hangs on the sequencer's pitch, and each later one on the output of the
      // module before. That puts the whole chain on the sequencer's voices, so all of it belongs
      // in the list.
      p.wire(last, m, last == seq ? "pitch" : "out", last == seq ? "pitch" : "fm");
      last = m;
    }
    p.wire(last, out);
    auto found = of_kind(run(p), DiagnosticKind::VoiceSetNeverPlays);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].node, seq);
    const std::string list = modules == 2 ? "\"sine_osc 1\", \"sine_osc 2\""
                                          : "\"sine_osc 1\", \"sine_osc 2\", \"sine_osc 3\" and 2 more";
    EXPECT_EQ(found[0].message, "note_seq \"seq\" can only play silence: draw notes into its \"notes\" \u2014 its "
                                "score is empty, so nothing ever lands on the voices " +
                                    list + " run on");
    // Nothing but the length changes, and a quarter is enough to clear the finding, which shows
    // that the length alone decided it.
    p.doc.node_mut(seq)->notes[0].lane.notes[0].len = 0.25f;
    EXPECT_TRUE(of_kind(run(p), DiagnosticKind::VoiceSetNeverPlays).empty());
  }
}

// keyboard → adsr_env "gate", adsr_env → vca "cv", saw_osc → vca "in", vca → audio_out.
struct Voice {
  Patch p;
  NodeId out, kb, env, saw, vca;
  // Kept so that tests can pull out this one cable, which silences the envelope and with it
  // everything downstream.
  Edge gate;
  Voice() {
    out = p.output();
    kb = p.add("keyboard", "keys");
    env = p.add("adsr_env", "env");
    saw = p.add("saw_osc", "saw");
    vca = p.add("vca", "amp");
    gate = p.wire(kb, env, "gate", "gate");
    // Without this cable the voice would read a gate but no pitch, and that finding would upset
    // the tests that compare the complete list.
    p.wire(kb, saw, "pitch", "pitch");
    p.wire(env, vca, "out", "cv");
    p.wire(saw, vca);
    p.wire(vca, out);
  }
};

TEST(ValidateDeadPath, PlayingVoiceGivesNothing) {
  Voice v;
  // The messages are compared instead of a count, so a failure prints what was wrongly reported.
  EXPECT_EQ(messages(run(v.p)), std::vector<std::string>{});
}

TEST(ValidateDeadPath, UnpatchedGateIsWhereSilenceStarts) {
  Voice v;
  // With the gate gone, the envelope stays at zero and the vca behind it is silent too. Only the
  // envelope may be reported, because it is where a cable is missing; the vca merely passes the
  // silence on.
  v.p.doc.remove_edge(v.gate);
  const Diagnostics found = run(v.p);
  EXPECT_EQ(kinds(found), (std::vector<DiagnosticKind>{DiagnosticKind::DeadSignalPath, DiagnosticKind::SilentPatch}));
  EXPECT_EQ(found[0].message,
            "adsr_env \"env\" can only emit silence: patch something into \"gate\" \u2014 high (>0.5) holds "
            "attack\u2192decay\u2192sustain; low releases");
  EXPECT_EQ(found[0].node, v.env);
  EXPECT_EQ(found[0].port, v.p.in(v.env, "gate"));
  EXPECT_EQ(found[1].message,
            "nothing reaches audio_out \"main\" \u2014 the patch is silent: every source feeding it can only emit zero "
            "\u2014 the other warnings name the sockets to fix");
  EXPECT_EQ(found[1].node, v.out);
  // The output has a working cable, so no socket of its own is to blame and the finding carries
  // only the node.
  EXPECT_FALSE(found[1].port.has_value());
}

TEST(ValidateDeadPath, Reasons) {
  {
    Voice v;
    // The inputs are alive here, so the silence begins in the vca itself and its knob is given as
    // the reason.
    v.p.set_param(v.vca, "level", 0);
    const auto dead = of_kind(run(v.p), DiagnosticKind::DeadSignalPath);
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_EQ(dead[0].message,
              "vca \"amp\" can only emit silence: its \"level\" knob is at 0 \u2014 turn it up, or cable a modulator "
              "into it");
  }
  {
    Voice v;
    // The cable stays in place and only its depth goes to 0, which must give a different remedy
    // from a socket with no cable.
    v.p.doc.set_edge_amount(Edge{v.p.out(v.saw), v.p.in(v.vca)}, 0);
    const auto dead = of_kind(run(v.p), DiagnosticKind::DeadSignalPath);
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_EQ(dead[0].message, "vca \"amp\" can only emit silence: every cable into \"in\" is at 0 depth \u2014 drag a depth ring up");
    // NaN is not equal to 0, so the cable does not count as closed and the path is not called
    // silent.
    v.p.doc.set_edge_amount(Edge{v.p.out(v.saw), v.p.in(v.vca)}, kNaN);
    EXPECT_TRUE(of_kind(run(v.p), DiagnosticKind::DeadSignalPath).empty());
  }
  {
    // The first zero input is silent only through its source; the second is unpatched.
    Voice v;
    v.p.doc.remove_edge(v.gate);
    v.p.doc.remove_edge(Edge{v.p.out(v.env), v.p.in(v.vca, "cv")});
    v.p.doc.remove_edge(Edge{v.p.out(v.saw), v.p.in(v.vca)});
    // The vca now has a silent envelope on "in" and no cable on "cv". The envelope gets its own
    // finding, so the vca's must skip "in" and name "cv", the socket where a cable is really
    // missing.
    v.p.wire(v.env, v.vca);
    const auto dead = of_kind(run(v.p), DiagnosticKind::DeadSignalPath);
    ASSERT_EQ(dead.size(), 2u);
    EXPECT_EQ(dead[1].message,
              "vca \"amp\" can only emit silence: patch something into \"cv\" \u2014 unipolar amount \u2014 feed an "
              "envelope here");
    EXPECT_EQ(dead[1].port, v.p.in(v.vca, "cv"));
  }
  {
    // A dead module that reaches no output is not reported.
    Patch p;
    const NodeId out = p.output();
    const NodeId osc = p.add("sine_osc", "osc");
    // A live oscillator keeps the output busy, so the dead envelope and vca beside it are loose
    // ends that cannot make the patch quieter.
    p.wire(osc, out);
    const NodeId env = p.add("adsr_env", "env");
    p.wire(env, p.add("vca", "vca"), "out", "cv");
    EXPECT_TRUE(of_kind(run(p), DiagnosticKind::DeadSignalPath).empty());
    (void)env;
  }
}

TEST(ValidateDeadPath, SilentOutput) {
  Patch p;
  const NodeId out = p.output();
  p.add("keyboard", "keys");
  // A keyboard alone makes no sound that could have reached the output, so a patch just begun is
  // left in peace. Adding an oscillator is what makes the uncabled output worth a warning.
  EXPECT_EQ(messages(run(p)), std::vector<std::string>{});
  const NodeId osc = p.add("sine_osc", "osc");
  auto silent = of_kind(run(p), DiagnosticKind::SilentPatch);
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(silent[0].message, "nothing reaches audio_out \"main\" \u2014 the patch is silent: cable a block's output into \"in\"");
  // The cable exists but passes nothing. The finding stays a single one, and its advice changes
  // from adding a cable to raising the depth.
  p.wire(osc, out, "out", "in", 0);
  silent = of_kind(run(p), DiagnosticKind::SilentPatch);
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(silent[0].message,
            "nothing reaches audio_out \"main\" \u2014 the patch is silent: every cable into \"in\" is at 0 depth "
            "\u2014 drag a depth ring up");
}

}  // namespace
}  // namespace vesk::graph::validate

namespace vesk::graph::validate {
namespace {

TEST(ValidateFlat, SeamsAndSums) {
  {
    Patch p;
    const NodeId osc = vesk::test::two_sets_into_one_voice(p).osc;
    const auto seams = of_kind(validate(p.doc, p.reg), DiagnosticKind::VoiceSeam);
    ASSERT_EQ(seams.size(), 1u);
    EXPECT_EQ(seams[0].message,
              "\"osc\" hears \"A\" and \"B\" \u2014 its pitch socket would sum A's notes into one pitch. Put a \u03a3 on "
              "the cable into \"osc\".fm (osc stays A's voice, and B's mix modulates every note), or feed both from "
              "one keyboard");
    EXPECT_EQ(seams[0].node, osc);
    // The finding sits on the pitch socket, where the two keyboards' notes would collide, although
    // the message proposes a cable into fm as the way out.
    EXPECT_EQ(seams[0].port, p.in(osc, "pitch"));
  }
  {
    // Two keyboards, each summed into the other's voices: the first blamed pair is reported.
    Patch p;
    const vesk::test::CrossedSums x = vesk::test::crossed_sums(p);
    const auto sums = of_kind(validate(p.doc, p.reg), DiagnosticKind::SumIntoVoice);
    // Only the first finding is pinned. The crossing is symmetrical, so the number of pairs blamed
    // is left open.
    ASSERT_FALSE(sums.empty());
    EXPECT_EQ(sums[0].message,
              "\"sb\" hears all voices summed and renders after them, so \"oa2\", which renders per voice, cannot "
              "read it in the same block \u2014 put a block_delay between them to hand it across one block late");
    EXPECT_EQ(sums[0].node, x.oa2);
    EXPECT_EQ(sums[0].edge, (Edge{p.out(x.sb), p.in(x.oa2, "fm")}));
  }
}

TEST(ValidateFlat, LoopBudget) {
  Patch p;
  const NodeId out = p.output();
  // The delay makes this loop legal: the signal may come round one step later, so what remains to
  // be judged is the cost of running the loop and not the cycle itself.
  const NodeId z = p.add("unit_delay", "z");
  NodeId prev = z;
  for (int i = 0; i < 151; ++i) {
    const NodeId m = test::add_full(p, "mixer", "m" + std::to_string(i));
    p.wire(prev, m, "out", "in 1");
    prev = m;
  }
  // Closes the loop from the last of the 151 mixers back to the delay; the next cable lets it
  // reach the output, so that no silence is reported.
  p.wire(prev, z);
  p.wire(prev, out);
  const Diagnostics found = validate(p.doc, p.reg);
  const auto budget = of_kind(found, DiagnosticKind::LoopBudget);
  ASSERT_EQ(budget.size(), 1u);
  // The expected text comes from the same function that words the warning, so this pins the
  // figures passed to it and not the wording.
  EXPECT_EQ(budget[0].message, *graph::budget_warning(151, 151, 1));
  EXPECT_FALSE(budget[0].node.has_value());
  // Comparing with the complete list proves that the delayed loop earns no cycle error and nothing
  // else.
  EXPECT_EQ(budget, found);
}

}  // namespace
}  // namespace vesk::graph::validate
