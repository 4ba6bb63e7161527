// Notes and voices over hand-built voice sets: poly allocation and stealing, unison stacks, mono and
// legato with priority, glide and hold, expressions, resting pitch, keyboard channels, muted
// terminals, the document's voice facts, and a note storm under the allocation guard.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_engine/runtime/arena.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_engine/runtime/voices.hpp"
#include "runtime_voice_plan.hpp"

namespace vesk {
namespace {

using namespace voice_fixture;


// With two voices and three notes, the last note must evict the one that started first, so voice 0
// goes from 60 to 67 and voice 1 keeps 64. The pitch is also read back from its slot, because a
// steal has to rewrite the slot as well as the voice state.
TEST(RuntimeVoices, PolyStealsTheOldestVoiceAndReleasesOnlyItsOwnNote) {
  Plan plan = voice_plan({{.voices = 2, .config = config(voice_mode::kPoly)}});
  start_note(plan, key(60));
  start_note(plan, key(64));
  start_note(plan, key(67));  // no voice is free: C's is taken
  EXPECT_EQ(plan.voices[0].note.key, 67);
  EXPECT_EQ(plan.voices[1].note.key, 64);
  EXPECT_EQ(pitch(plan, 0), key_pitch(67));
  EXPECT_FLOAT_EQ(slot_of(plan, plan.voice_sets[0].velocity_slots, 0), 0.8f);

  // The release finds its voice by key. Voice 0 must come through untouched, in its state and in
  // its gate slot, even though it was started later by a steal.
  end_note(plan, 64, std::nullopt);
  EXPECT_FALSE(plan.voices[1].sounding);
  EXPECT_EQ(gate(plan, 1), 0.0f);
  EXPECT_TRUE(plan.voices[0].sounding && plan.voices[0].gate);
  EXPECT_EQ(gate(plan, 0), 1.0f);

  // A key never pressed changes nothing.
  end_note(plan, 50, std::nullopt);
  EXPECT_TRUE(plan.voices[0].gate);
  // Three keys were pressed, 64 was released and 50 matched nothing, so 60 and 67 remain. The held
  // list follows keys, not voices, and can therefore name a note that no voice plays.
  EXPECT_EQ(plan.voice_sets[0].held.size(), 2u);  // C was stolen from its voice but is still held
}

// Four voices at unison 2 carry two notes: 60 takes voices 0 and 1, 62 takes 2 and 3. The third
// note needs two voices at once, so stealing works on a group and never leaves half of an old
// stack sounding under the new one.
TEST(RuntimeVoices, PolyStackStealsWholeGroupsAndLingeringVoicesKeepSounding) {
  VoiceConfig c = config(voice_mode::kPoly, 4);
  c.unison = 2;
  Plan plan = voice_plan({{.voices = 4, .config = c, .linger = true}});
  start_note(plan, key(60));
  start_note(plan, key(62));
  start_note(plan, key(64));  // frees both voices of C's stack
  EXPECT_EQ(plan.voices[0].note.key, 64);
  EXPECT_EQ(plan.voices[1].note.key, 64);
  EXPECT_EQ(plan.voices[0].group, plan.voices[1].group);
  EXPECT_EQ(plan.voices[2].note.key, 62);

  // Sounding and gate are separate states. On a lingering set the note-off lowers only the gate,
  // so the voice goes on running for its tail; without linger both drop together, as in the test
  // above.
  end_note(plan, 62, std::nullopt);  // a lingering set keeps the voices until they die away
  EXPECT_TRUE(plan.voices[2].sounding);
  EXPECT_FALSE(plan.voices[2].gate);
  EXPECT_EQ(gate(plan, 2), 0.0f);
}

// Pitch is counted in octaves with key 69 at 0, so a target times 1200 reads directly as cents. A
// detune of 20 is the distance between the outermost voices: the three land at -10, 0 and +10
// rather than at plus and minus 20.
TEST(RuntimeVoices, UnisonStackDetunesAndSpreadsAtEqualPower) {
  VoiceConfig c = config(voice_mode::kPoly, 3);
  c.unison = 3;
  c.detune = 20;
  c.width = 1;
  Plan plan = voice_plan({{.voices = 3, .config = c}});
  start_note(plan, key(69));
  // Each voice of a stack of n has the level sqrt(2)/sqrt(n), about 0.816 for three. The summed
  // power is then 3 * 0.667 = 2 whatever the stack size, so adding unison voices does not make a
  // note louder in power.
  const float level = std::sqrt(2.0f) / std::sqrt(3.0f);
  const float cents[] = {-10, 0, 10};
  for (size_t v = 0; v < 3; ++v) {
    EXPECT_NEAR(plan.voices[v].target * 1200.0f, cents[v], 1e-4f) << v;
    EXPECT_EQ(pitch(plan, v), plan.voices[v].target);
  }
  EXPECT_FLOAT_EQ(plan.voices[0].pan_left, level);
  EXPECT_NEAR(plan.voices[0].pan_right, 0.0f, 1e-7f);
  EXPECT_NEAR(plan.voices[2].pan_left, 0.0f, 1e-7f);
  EXPECT_FLOAT_EQ(plan.voices[2].pan_right, level);
  EXPECT_FLOAT_EQ(plan.voices[1].pan_left, plan.voices[1].pan_right);
  // The centre voice splits its level evenly, about 0.577 on each side. Squared and added, the two
  // sides give 0.667, the same power as an outer voice that sits wholly on one side.
  EXPECT_FLOAT_EQ(plan.voices[1].pan_left * plan.voices[1].pan_left * 2, level * level);
  // With no expression received, neither the volume nor the expression pan changes anything, so
  // the gain equals the unison pan alone.
  EXPECT_EQ(plan.voices[0].gain_left, plan.voices[0].pan_left);  // the run gains follow
  EXPECT_EQ(plan.voices[0].group, plan.voices[2].group);
}

TEST(RuntimeVoices, MonoLowPriorityGlidesBackWithoutRetrigger) {
  VoiceConfig c = config(voice_mode::kMono, 1);
  c.priority = note_priority::kLow;
  c.glide = 0.1f;
  Plan plan = voice_plan({{.voices = 1, .config = c}});
  start_note(plan, key(60));
  EXPECT_EQ(pitch(plan, 0), key_pitch(60));  // nothing played before: starts on pitch
  EXPECT_EQ(resets(plan, 0), 1);
  // The start stamp serves as a witness below: if it has not moved, the voice was not pointed at
  // another note.
  const uint64_t started = plan.voices[0].started;
  start_note(plan, key(64));  // low priority keeps C4
  EXPECT_EQ(plan.voices[0].note.key, 60);
  EXPECT_EQ(plan.voices[0].started, started);

  // 64 was held all along without being played. Once 60 goes it is the only candidate left, so a
  // note-off can start a glide just as a note-on can.
  end_note(plan, 60, std::nullopt);
  const VoiceState& v = plan.voices[0];
  EXPECT_EQ(v.note.key, 64);
  EXPECT_EQ(v.glide_from, key_pitch(60));
  EXPECT_EQ(v.target, key_pitch(64));
  // The glide time is in seconds and the length in samples: 0.1 s at 48000 Hz is 4800.
  EXPECT_EQ(v.glide_len, 0.1f * 48000.0f);
  EXPECT_EQ(pitch(plan, 0), key_pitch(60));  // the glide starts where the voice was
  EXPECT_EQ(resets(plan, 0), 1);             // no retrigger
  EXPECT_EQ(gate(plan, 0), 1.0f);

  // A note-off for a key never pressed does not retarget.
  const uint64_t now = plan.voices[0].started;
  // Looking again for the best held note would find 64 and could restart its glide, so a release
  // that removes nothing must leave the voice alone.
  end_note(plan, 61, std::nullopt);
  EXPECT_EQ(plan.voices[0].started, now);
  EXPECT_EQ(plan.voices[0].glide_pos, 0.0f);

  // Now no held note is left to fall back on, and since the set does not linger the voice stops at
  // once.
  end_note(plan, 64, std::nullopt);
  EXPECT_FALSE(plan.voices[0].sounding);
  EXPECT_EQ(gate(plan, 0), 0.0f);
}

TEST(RuntimeVoices, MonoPriorityChoosesAmongHeldNotes) {
  struct Case {
    uint8_t priority;
    uint8_t expected;
  };
  for (const Case& k : {Case{note_priority::kLast, 62}, Case{note_priority::kLow, 55}, Case{note_priority::kHigh, 67}}) {
    VoiceConfig c = config(voice_mode::kMono, 1);
    c.priority = k.priority;
    Plan plan = voice_plan({{.voices = 1, .config = c}});
    // The order is chosen so that each priority has a different answer and none of them is the
    // first key: 62 is last, 55 lowest, 67 highest.
    for (uint8_t n : {60, 67, 55, 62}) start_note(plan, key(n));
    EXPECT_EQ(plan.voices[0].note.key, k.expected) << int(k.priority);
    // The last pitch follows the note that plays, not the key pressed most recently. With low
    // priority, pressing 62 after 55 leaves it on 55.
    EXPECT_EQ(plan.voice_sets[0].last_pitch, key_pitch(k.expected));
  }
}

// Fingered glide depends on whether another key is down when the note starts, not on whether a
// last pitch is known. The first note and the note after silence therefore begin on pitch, and
// only the overlapping one slides.
TEST(RuntimeVoices, FingeredLegatoGlidesOnlyWhileANoteIsHeld) {
  VoiceConfig c = config(voice_mode::kLegato, 1);
  c.fingered = true;
  c.glide = 0.05f;
  Plan plan = voice_plan({{.voices = 1, .config = c}});
  start_note(plan, key(60));
  EXPECT_EQ(plan.voices[0].glide_len, 0.0f);
  EXPECT_EQ(pitch(plan, 0), key_pitch(60));
  start_note(plan, key(67));  // played legato: glides, no retrigger
  EXPECT_EQ(plan.voices[0].glide_from, key_pitch(60));
  EXPECT_GT(plan.voices[0].glide_len, 0.0f);
  EXPECT_EQ(resets(plan, 0), 1);

  // Releasing 67 first lets the voice fall back to 60, which is still held. That return must not
  // retrigger either: the reset count was 1 before it and reaches only 2 with the fresh note 72.
  end_note(plan, 67, std::nullopt);
  end_note(plan, 60, std::nullopt);
  EXPECT_FALSE(plan.voices[0].sounding);
  start_note(plan, key(72));  // after silence: on pitch although a last pitch exists
  EXPECT_EQ(plan.voices[0].glide_len, 0.0f);
  EXPECT_EQ(pitch(plan, 0), key_pitch(72));
  EXPECT_EQ(resets(plan, 0), 2);
}

TEST(RuntimeVoices, HoldKeepsTheLegatoVoiceAndRepitchesItWithoutRetrigger) {
  VoiceConfig c = config(voice_mode::kLegato, 1);
  c.hold = true;
  Plan plan = voice_plan({{.voices = 1, .config = c}});
  start_note(plan, key(60));
  start_note(plan, key(64));
  // Both keys go up, yet hold keeps the gate high and marks the voice as latched, meaning that it
  // sounds without any held key behind it.
  end_note(plan, 64, std::nullopt);
  end_note(plan, 60, std::nullopt);
  EXPECT_TRUE(plan.voices[0].sounding && plan.voices[0].gate && plan.voices[0].latched);
  EXPECT_EQ(gate(plan, 0), 1.0f);
  const int before = resets(plan, 0);

  // The latched voice counts as still playing, so the new key only moves its pitch. The latch
  // clears because a real key now carries the voice.
  start_note(plan, key(48));
  EXPECT_EQ(plan.voices[0].note.key, 48);
  EXPECT_EQ(plan.voices[0].target, key_pitch(48));
  EXPECT_FALSE(plan.voices[0].latched);
  EXPECT_EQ(resets(plan, 0), before);

  // Key 48 is down and hold is on, a state in which a plain release would latch the voice. This
  // call has to override hold, or nothing could silence it.
  all_notes_off(plan);
  EXPECT_FALSE(plan.voices[0].sounding);
  EXPECT_TRUE(plan.voice_sets[0].held.empty());
}

TEST(RuntimeVoices, TheSeventeenthHeldNoteDropsTheOldest) {
  Plan plan = voice_plan({{.voices = 2, .config = config(voice_mode::kArp)}});
  // Keys 40 to 56 make seventeen notes for sixteen places, so 40 falls out at the front and 41
  // becomes the oldest.
  for (uint8_t k = 40; k < 57; ++k) start_note(plan, key(k));
  const auto held = plan.voice_sets[0].held.notes();
  ASSERT_EQ(held.size(), 16u);
  EXPECT_EQ(held.front().key, 41);
  EXPECT_EQ(held.back().key, 56);
  EXPECT_FALSE(plan.voices[0].sounding);  // the arpeggiator plays them in block processing

  // A key already in the list must not be entered twice. The size stays 16, and one release is
  // enough to remove the note again.
  start_note(plan, key(45, std::nullopt, 7.0f));  // pressed again: moves to the end, velocity clamped
  EXPECT_EQ(plan.voice_sets[0].held.notes().back().key, 45);
  EXPECT_EQ(plan.voice_sets[0].held.notes().back().velocity, 1.0f);
  EXPECT_EQ(plan.voice_sets[0].held.size(), 16u);

  // No block is processed here, so the running state is set by hand. It gives the last release
  // something to clear: when the list empties, the arpeggiator position returns to its default and
  // the next phrase starts afresh.
  plan.voice_sets[0].arp.running = true;
  for (uint8_t k = 41; k < 57; ++k) end_note(plan, k, std::nullopt);
  EXPECT_TRUE(plan.voice_sets[0].held.empty());
  EXPECT_EQ(plan.voice_sets[0].arp, ArpPosition{});
}

TEST(RuntimeVoices, NoteMatchSelectsByEveryCriterionGiven) {
  // The note under test carries every property a match can ask for: key 60, channel 3, id 7 and
  // port 1. A match without criteria takes any note, and one criterion that disagrees is enough to
  // refuse it, as port 2 does below.
  NoteOn n = key(60, 3);
  n.note_id = 7;
  n.port = 1;
  struct Case {
    NoteMatch m;
    bool hit;
  };
  const Case cases[] = {
      {{}, true},
      {NoteMatch::of_key(60), true},
      {NoteMatch::of_key(61), false},
      {NoteMatch::of_key(60, 3), true},
      {NoteMatch::of_key(60, 4), false},
      {{7, std::nullopt, std::nullopt, std::nullopt}, true},
      {{8, std::nullopt, std::nullopt, std::nullopt}, false},
      {{std::nullopt, 2, std::nullopt, std::nullopt}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.m.matches(n), c.hit);
  EXPECT_TRUE(NoteMatch::of_key(60, 4).matches(key(60)));  // a note without a channel matches any
}

TEST(RuntimeVoices, ExpressionsReachTheMatchingVoices) {
  Plan plan = voice_plan({{.voices = 2, .config = config(voice_mode::kPoly)}});
  start_note(plan, key(60));
  start_note(plan, key(64));
  const NoteMatch c = NoteMatch::of_key(60);

  // The pan runs from 0 to 1 with 0.5 as centre, and its gains are scaled so that the centre is
  // exactly 1 on both sides. Hard left therefore gives sqrt(2), not 1, which keeps the power
  // constant.
  note_expression(plan, c, expression::kPan, 0.5f);
  EXPECT_EQ(plan.voices[0].expr_pan_left, 1.0f);
  EXPECT_EQ(plan.voices[0].expr_pan_right, 1.0f);
  note_expression(plan, c, expression::kPan, 0.0f);
  EXPECT_EQ(plan.voices[0].expr_pan_left, std::sqrt(2.0f));
  EXPECT_EQ(plan.voices[0].expr_pan_right, 0.0f);
  EXPECT_EQ(plan.voices[0].gain_right, 0.0f);
  EXPECT_EQ(plan.voices[1].expr_pan_right, 1.0f);  // E is untouched

  // Pressure is limited to 1, so 3 arrives as 1. The second voice's slot is read too, because the
  // expression must stay on the matching note.
  note_expression(plan, c, expression::kPressure, 3.0f);
  EXPECT_EQ(slot_of(plan, plan.voice_sets[0].pressure_slots, 0), 1.0f);
  EXPECT_EQ(slot_of(plan, plan.voice_sets[0].pressure_slots, 1), 0.0f);
  note_expression(plan, c, expression::kTimbre, 0.25f);
  EXPECT_EQ(slot_of(plan, plan.voice_sets[0].timbre_slots, 0), 0.25f);
  // Tuning is added to the note's pitch in the same unit, octaves, so 0.5 raises it by six
  // semitones.
  note_expression(plan, c, expression::kTuning, 0.5f);
  EXPECT_EQ(pitch(plan, 0), key_pitch(60) + 0.5f);
  note_expression(plan, c, expression::kVolume, -2.0f);
  EXPECT_EQ(plan.voices[0].volume, 0.0f);
  note_expression(plan, c, 9, 2.0f);  // past volume counts as volume
  EXPECT_EQ(plan.voices[0].volume, 2.0f);
  // The factors multiply: the pan is still hard left at sqrt(2) and the volume is 2. Volume is cut
  // off below at 0 but is allowed above 1.
  EXPECT_EQ(plan.voices[0].gain_left, std::sqrt(2.0f) * 2.0f);

  // A value that is not finite changes nothing.
  for (uint32_t kind = 0; kind < 5; ++kind) note_expression(plan, c, kind, std::nanf(""));
  EXPECT_EQ(plan.voices[0].volume, 2.0f);
  EXPECT_EQ(pitch(plan, 0), key_pitch(60) + 0.5f);
}

TEST(RuntimeVoices, IdleVoicesRestOnTheLastPitch) {
  // Voices are numbered across the whole plan: the poly set owns 0 and 1, the mono set owns 2,
  // which is why its pitch slot is read with index 2.
  Plan plan = voice_plan({{.voices = 2, .config = config(voice_mode::kPoly)}, {.voices = 1, .config = config(voice_mode::kMono, 1)}});
  for (size_t v = 0; v < 2; ++v) EXPECT_EQ(pitch(plan, v), kRestPitch);
  EXPECT_EQ(slot_of(plan, plan.voice_sets[1].pitch_slots, 2), kRestPitch);

  // Voice 0 plays 72, and voice 1 has never sounded. Seeding must still move voice 1 to the set's
  // last pitch, so that an idle voice does not stay on the initial rest pitch.
  start_note(plan, key(72));
  end_note(plan, 72, std::nullopt);
  seed_rest_pitch(plan);
  EXPECT_EQ(pitch(plan, 1), key_pitch(72));

  // A voice starting after rest glides from the last pitch when it may glide.
  plan.voice_sets[0].config.glide = 1;
  start_note(plan, key(60));
  EXPECT_EQ(plan.voices[0].glide_from, key_pitch(72));
  EXPECT_EQ(plan.voices[0].target, key_pitch(60));
}

TEST(RuntimeVoices, AKeyboardListensToItsChannel) {
  struct Case {
    float knob;
    std::optional<uint8_t> channel;
    bool taken;
  };
  // The knob counts channels from 1 while notes carry them from 0, so knob 3 hears channel 2. The
  // knob is rounded first: 2.6 becomes 3 and also hears channel 2. A note without a channel is
  // taken by any knob.
  const Case cases[] = {
      {3, 2, true}, {3, 0, false}, {3, std::nullopt, true}, {0, 0, true}, {0, 15, true},
      {2.6f, 2, true},  // nearest whole channel
      {17, 9, true},    // outside 1..16: any
      {std::nanf(""), 5, true},
  };
  for (const Case& c : cases) {
    Plan plan = voice_plan({{.voices = 1, .config = config(voice_mode::kPoly, 1), .channel_knob = c.knob}});
    start_note(plan, key(60, c.channel));
    EXPECT_EQ(plan.voices[0].sounding, c.taken) << c.knob << " " << (c.channel ? int(*c.channel) : -1);
    // The stream filter has to agree with what the keyboard plays for every case, or notes could
    // be dropped before they reach a set that wants them.
    EXPECT_EQ(accepts_stream(plan, c.channel), c.taken);
  }
  // Sets that take no live notes (note players) hear nothing; a plan without sets takes all.
  Plan player = voice_plan({{.voices = 1, .config = config(voice_mode::kPoly, 1), .live = false}});
  start_note(player, key(60));
  EXPECT_FALSE(player.voices[0].sounding);
  EXPECT_FALSE(accepts_stream(player, std::nullopt));
  // This call names the set by index and so bypasses the live check that made start_note skip it.
  start_note_on(player, 0, key(60));  // played by its own producer
  EXPECT_TRUE(player.voices[0].sounding);
  EXPECT_TRUE(accepts_stream(Plan{}, 4));
}

TEST(RuntimeVoices, AMutedTerminalIgnoresNotes) {
  Plan plan = voice_plan({{.voices = 1, .config = config(voice_mode::kPoly, 1)}});
  plan.mute_counts = {1};
  plan.voice_sets[0].terminal = {false, 0};
  EXPECT_TRUE(terminal_muted(plan, 0));
  start_note(plan, key(60));
  EXPECT_FALSE(plan.voices[0].sounding);
  // An ignored note is not remembered either, so unmuting later cannot bring up a key from the
  // muted time.
  EXPECT_TRUE(plan.voice_sets[0].held.empty());

  // The root's own mute covers a keyboard's terminal without stopping it from playing.
  plan.mute_targets[NodeId{0, 0}].muted = true;
  // The root's mute accounts for one of the counts. One minus one leaves nothing else muting the
  // terminal; with a count of 2 one other mute remains and the terminal is silent again.
  EXPECT_FALSE(terminal_muted(plan, 0));
  plan.mute_counts = {2};
  EXPECT_TRUE(terminal_muted(plan, 0));
  plan.voice_sets[0].terminal = {true, 5};  // past the voiced counters: never muted
  EXPECT_FALSE(terminal_muted(plan, 0));
}

TEST(RuntimeVoices, AVoiceOutsideEverySetIsAProgrammingFault) {
  Plan plan = voice_plan({{.voices = 1, .config = config(voice_mode::kPoly, 1)}});
  // The extra voice is appended behind the sets' backs, so index 1 lies in no set's range. The
  // death check runs in a child process, which leaves this plan intact for the release below.
  plan.voices.emplace_back();
  EXPECT_DEATH(point_voice(plan, 1, key(60), 0, 1, 0, true, false), "a voice belongs to a set");
  release_voice(plan, 1);  // freed, nothing written
  EXPECT_FALSE(plan.voices[1].sounding);
}

TEST(RuntimeVoices, AnnotatePolyWritesTheVoiceFactsWithoutJournaling) {
  Document doc = Document::create();
  const NodeId kb{1, 0}, osc{2, 0}, out{3, 0};
  const PortId kb_pitch{1, 0}, osc_in{2, 0}, osc_out{3, 0}, out_in{4, 0};
  for (auto [id, ports] : {std::pair{kb, std::vector<PortId>{kb_pitch}}, {osc, {osc_in, osc_out}}, {out, {out_in}}}) {
    NodeRecord r;
    r.kind = "x";
    for (PortId p : ports) r.ports.entries.push_back({p, "p", PortDir::Input});
    doc.insert_node_raw(id, std::move(r));
  }
  doc.set_voiced_by(out, kb);  // stale facts from an earlier compile are cleared
  doc.set_poly(out_in, true);
  // The copy is taken after the setup, so entries the setup may have made belong to the baseline
  // and only what annotate_poly adds could differ.
  const Journal journal = doc.journal;

  Plan plan;
  // Only osc has an owner in the plan. The keyboard that owns the voices is not itself voiced, and
  // out is missing here, so its stale owner has to be erased rather than kept.
  plan.voice_owners = {{osc, kb}};
  plan.poly_ports = {kb_pitch, osc_in, osc_out};
  plan.summed_ports = {out_in};
  annotate_poly(plan, doc);
  EXPECT_EQ(doc.voiced_by(osc), kb);
  EXPECT_EQ(doc.voiced_by(out), std::nullopt);
  EXPECT_EQ(doc.voiced_by(kb), std::nullopt);
  EXPECT_TRUE(doc.is_poly(osc_out));
  EXPECT_FALSE(doc.is_poly(out_in));
  EXPECT_TRUE(doc.is_summed(out_in));
  EXPECT_FALSE(doc.is_summed(osc_in));
  EXPECT_EQ(doc.journal, journal);
}

TEST(RuntimeVoices, ANoteStormAllocatesNothing) {
  // Stacks of three do not divide eight voices evenly: two full stacks leave two voices over,
  // which puts uneven group stealing into the storm.
  VoiceConfig unison = config(voice_mode::kPoly, 8);
  unison.unison = 3;
  unison.detune = 15;
  unison.width = 0.7f;
  VoiceConfig mono = config(voice_mode::kMono, 1);
  mono.glide = 0.02f;
  VoiceConfig legato = config(voice_mode::kLegato, 2);
  legato.unison = 2;
  legato.hold = true;
  Plan plan = voice_plan({{.voices = 6, .config = config(voice_mode::kPoly, 6)},
                          {.voices = 1, .config = mono},
                          {.voices = 2, .config = legato},
                          {.voices = 4, .config = config(voice_mode::kArp, 4)},
                          {.voices = 8, .config = unison, .linger = true}});
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps at 32 bits, and the seed is fixed, so every run plays the same
  // sequence and a failure can be repeated.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  size_t sounding = 0;
  {
    // The plan is built before this scope and the expectations come after it, so only the note
    // calls, the seeding and the final all_notes_off are held to the no-allocation rule.
    dorvek::testkit::AllocGuard guard;
    for (int i = 0; i < 10000; ++i) {
      const uint32_t r = next();
      // Keys stay within 36 to 71. The narrow range makes releases and expressions hit held notes
      // often instead of missing.
      const auto k = static_cast<uint8_t>(36 + (r >> 8) % 36);
      const std::optional<uint8_t> ch = (r & 1) ? std::optional<uint8_t>(static_cast<uint8_t>((r >> 4) % 16)) : std::nullopt;
      switch ((r >> 24) % 5) {
        case 0:
        case 1: start_note(plan, key(k, ch, static_cast<float>(r % 100) / 99.0f)); break;
        case 2: end_note(plan, k, ch); break;
        // Kinds run from 0 to 5, one past volume, and values from -0.5 to 1.49, so the fallback
        // and the clamping are exercised too.
        case 3: note_expression(plan, NoteMatch::of_key(k), (r >> 16) % 6, static_cast<float>(r % 200) / 100.0f - 0.5f); break;
        default: start_note_on(plan, (r >> 12) % 5, key(k)); break;
      }
    }
    // Counted before all_notes_off, as proof that the storm really left voices playing.
    for (const VoiceState& v : plan.voices) sounding += v.sounding ? 1 : 0;
    seed_rest_pitch(plan);
    all_notes_off(plan);
  }
  EXPECT_GT(sounding, 0u);
  for (const VoiceSet& set : plan.voice_sets) EXPECT_TRUE(set.held.empty());
  // A lingering set may still be fading after its gates drop, so only the other sets must be
  // silent here.
  for (size_t v = 0; v < plan.voices.size(); ++v)
    if (!plan.voice_sets[*set_of_voice(plan, v)].linger) { EXPECT_FALSE(plan.voices[v].sounding) << v; }
}

}  // namespace
}  // namespace vesk
