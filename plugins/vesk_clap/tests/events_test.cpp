// The host's events on the running plan: notes, expressions, macro automation, transport, MIDI
// through the MPE state and the controller rows, and what reaches the recording ring.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "processor_rig.hpp"
#include "vesk_clap/events.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace vesk::clap {
namespace {

using minihost::Events;
using testing::ActiveRig;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The instance's running plan (the "init" patch: a keyboard of eight voices) and the targets of
// its events, each test with a recording ring of its own.
struct EventRig {
  // Built in the body, once every member exists. The targets must see the rig's own cc, mpe and
  // tap, not copies: a test that fills cc.targets after construction expects the next applied
  // event to use those rows.
  EventRig() { targets.emplace(EventTargets{*shared_of(rig.plugin)->host_bank, cc, mpe, tap}); }
  Plan& plan() { return rig.plan(); }
  void apply(const Events& events) {
    // Hands the records straight to apply_event in list order, with no audio block rendered in
    // between, so a test sees the state the events alone leave behind.
    for (const Events::Slot& s : events.input) apply_event(plan(), *targets, s.header());
  }
  // The held notes of the keyboard's voice set, as (key, note id, channel, velocity).
  std::vector<std::tuple<int, std::optional<uint32_t>, std::optional<uint8_t>, float>> held() {
    std::vector<std::tuple<int, std::optional<uint32_t>, std::optional<uint8_t>, float>> out;
    for (const NoteOn& n : plan().voice_sets.at(0).held.notes()) out.emplace_back(n.key, n.note_id, n.channel, n.velocity);
    return out;
  }

  ActiveRig rig;
  midi::CcTable cc;
  midi::MpeState mpe;
  // The capacity is part of the controller test: it drains the ring, then fills it with exactly
  // eight moves to make the next push fail.
  SpscRing<RecordedEvent> ring{8};
  // Shared with the tap, so a test can switch recording on and read the count of dropped events
  // while the tap is in use.
  std::shared_ptr<TapState> state = std::make_shared<TapState>();
  // Must stay below ring and state: members are initialised in declaration order and the tap is
  // built from both.
  RecordTap tap{ring, state};
  std::optional<EventTargets> targets;
};

// The cases share one rig. Each sends its events to an emptied keyboard and compares the full held
// list, so a stray extra note fails as surely as a missing one.
TEST(HostEvents, NotesStartEndAndChokeByKeyChannelAndNoteId) {
  EventRig rig;
  using Held = std::vector<std::tuple<int, std::optional<uint32_t>, std::optional<uint8_t>, float>>;
  using O8 = std::optional<uint8_t>;
  using O32 = std::optional<uint32_t>;
  const struct Case {
    const char* name;
    std::function<void(Events&)> events;
    Held held;
  } cases[] = {
      {"keys outside 0 to 127 start nothing",
       [](Events& e) {
         // Minus one is a wildcard in a note off, as a later case shows, but in a note on it names
         // no key and must not start a voice.
         e.note(abi::kNoteOn, -1);
         e.note(abi::kNoteOn, 128);
       },
       {}},
      {"channel and note id carried", [](Events& e) { e.note(abi::kNoteOn, 60, 3, 0.5, 0, 17); }, {{60, O32(17), O8(3), 0.5f}}},
      {"channel -1: none", [](Events& e) { e.note(abi::kNoteOn, 61, -1, 1.0); }, {{61, O32(), O8(), 1.0f}}},
      {"a non-finite velocity plays at 0", [](Events& e) { e.note(abi::kNoteOn, 62, 0, kNaN); }, {{62, O32(), O8(0), 0.0f}}},
      {"off by key",
       [](Events& e) {
         e.note(abi::kNoteOn, 60);
         e.note(abi::kNoteOn, 64);
         e.note(abi::kNoteOff, 60);
       },
       {{64, O32(), O8(0), 1.0f}}},
      {"off with key -1: all off",
       [](Events& e) {
         e.note(abi::kNoteOn, 60);
         e.note(abi::kNoteOn, 64);
         // Key and channel are both -1 here, so the off matches on neither and ends both notes.
         e.note(abi::kNoteOff, -1, -1);
       },
       {}},
      {"off with key 200: nothing",
       [](Events& e) {
         e.note(abi::kNoteOn, 60);
         // A key above 127 is not a wildcard. If it were treated like -1, this off would end key
         // 60.
         e.note(abi::kNoteOff, 200);
       },
       {{60, O32(), O8(0), 1.0f}}},
      {"a choke is an off",
       [](Events& e) {
         e.note(abi::kNoteOn, 60);
         e.note(abi::kNoteChoke, 60);
       },
       {}},
      {"another event space, a note end and a short record: nothing",
       [](Events& e) {
         abi::EventNote n{};
         // Only the event space is wrong here: size and type are those of a valid note on, so a
         // handler that looked at the type alone would start key 60.
         n.header = {sizeof n, 0, 7, abi::kNoteOn, 0};
         n.key = 60;
         e.add(n);
         // The right space and type, but the header states eight bytes less than a full note
         // record. The stated size has to be checked before the fields are read.
         n.header = {sizeof n - 8, 0, abi::kCoreEventSpace, abi::kNoteOn, 0};
         e.add(n);
         n.header = {sizeof n, 0, abi::kCoreEventSpace, abi::kNoteEnd, 0};
         e.add(n);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rig is reused and some cases end with notes held, such as the off with key 200, which
    // leaves key 60 for the next case to trip over.
    all_notes_off(rig.plan());
    Events events;
    c.events(events);
    rig.apply(events);
    EXPECT_EQ(rig.held(), c.held);
  }
}

TEST(HostEvents, ExpressionsReachTheSoundingNoteAndUnmappedOrNonFiniteOnesAreDropped) {
  EventRig rig;
  all_notes_off(rig.plan());
  Events on;
  on.note(abi::kNoteOn, 60, 2, 1.0, 0, 5);
  rig.apply(on);
  // Looks the voice up again at each call. The fallback to voice 0 exists because the lambda has
  // to return a reference; the failure has been recorded by then.
  const auto voice = [&]() -> VoiceState& {
    for (VoiceState& v : rig.plan().voices)
      if (v.gate && v.note.key == 60) return v;
    ADD_FAILURE() << "no voice holds key 60";
    return rig.plan().voices.at(0);
  };
  // The rows act on one held note and are not reset between, so each expects the running result
  // and their order matters. Tuning arrives in semitones and is kept in octaves: 12 becomes 1.0
  // and stays so through the misses until the last row's -12 makes it -1.0. Volume turns 0.5 in
  // the fourth row and stays there.
  const struct Case {
    const char* name;
    int32_t id;
    int16_t key;
    double value;
    int16_t channel;
    int32_t note_id;
    float tuning, volume;
  } cases[] = {{"tuning in semitones", abi::kExpressionTuning, 60, 12.0, -1, -1, 1.0f, 1.0f},
               {"vibrato ignored", abi::kExpressionVibrato, 60, 0.3, -1, -1, 1.0f, 1.0f},
               {"expression ignored", abi::kExpressionExpression, 60, 0.3, -1, -1, 1.0f, 1.0f},
               {"volume by note id, any key", abi::kExpressionVolume, -1, 0.5, -1, 5, 1.0f, 0.5f},
               {"another note id misses", abi::kExpressionVolume, -1, 0.25, -1, 6, 1.0f, 0.5f},
               {"another channel misses", abi::kExpressionTuning, 60, 6.0, 3, -1, 1.0f, 0.5f},
               {"key 128 ignored", abi::kExpressionVolume, 128, 0.1, -1, -1, 1.0f, 0.5f},
               {"not finite dropped", abi::kExpressionTuning, 60, kNaN, -1, -1, 1.0f, 0.5f},
               {"infinite dropped", abi::kExpressionVolume, 60, HUGE_VAL, -1, -1, 1.0f, 0.5f},
               {"on its own channel", abi::kExpressionTuning, 60, -12.0, 2, -1, -1.0f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events events;
    events.expression(c.id, c.key, c.value, c.channel, c.note_id);
    rig.apply(events);
    EXPECT_EQ(voice().tuning, c.tuning);
    EXPECT_EQ(voice().volume, c.volume);
  }
}

TEST(HostEvents, MacroAutomationWritesBothBanksClampedForTheEightSlotsOnly) {
  EventRig rig;
  MacroBank& host = *shared_of(rig.rig.plugin)->host_bank;
  const std::array<float, 8> before = host.values();
  Events events;
  // Slot 8 is the first past the end, the valid ones being 0 to 7.
  events.param(8, 0.5);
  events.param(3, 0.5, 7);  // another space
  rig.apply(events);
  EXPECT_EQ(host.values(), before);
  // apply replays the whole list, so the rejected events are removed before the next ones are
  // added.
  events.clear();
  // Out-of-range values are clamped to 0 and 1 rather than dropped: 2.0 is stored as 1 and -1.0 as
  // 0, alike in the host's bank and in the plan's.
  events.param(3, 2.0);
  events.param(0, -1.0);
  rig.apply(events);
  EXPECT_EQ(host.get(3), 1.0f);
  EXPECT_EQ(rig.plan().macros->get(3), 1.0f);
  EXPECT_EQ(host.get(0), 0.0f);
  EXPECT_EQ(rig.plan().macros->get(0), 0.0f);
}

TEST(HostEvents, TheTransportTakesWhatTheRecordsFlagsSay) {
  using minihost::transport_record;
  constexpr double kBeat = abi::kTimeFactor;
  Transport t;
  t.set_bpm(100.0f);

  // No flag: nothing, not even the playing state.
  apply_transport(t, transport_record(0));
  EXPECT_TRUE(t.playing());
  // Only the playing flag: playing, the rest as it was.
  abi::EventTransport only = transport_record(abi::kTransportIsPlaying);
  // Tempo and position are filled in without their flags, so they must be ignored: the tempo stays
  // at 100 and the position at 0.
  only.tempo = 60.0;
  only.song_pos_beats = static_cast<int64_t>(8 * kBeat);
  apply_transport(t, only);
  EXPECT_TRUE(t.playing());
  EXPECT_EQ(t.bpm(), 100.0f);
  EXPECT_EQ(t.beats(), 0.0);
  // Any flag without the playing one stops it; a tempo below 1 BPM is 1.
  abi::EventTransport slow = transport_record(abi::kTransportHasTempo);
  slow.tempo = 0.5;
  apply_transport(t, slow);
  EXPECT_FALSE(t.playing());
  EXPECT_EQ(t.bpm(), 1.0f);

  // The beat timeline: position, bar and a forward loop, beat times in 2^31ths.
  abi::EventTransport full = transport_record(abi::kTransportHasTempo | abi::kTransportHasBeatsTimeline |
                                              abi::kTransportHasTimeSignature | abi::kTransportIsPlaying |
                                              abi::kTransportIsLoopActive);
  full.tempo = 140.0;
  full.tsig_num = 3;
  full.tsig_denom = 4;
  // 7.5 times 2^31 is a whole number, so the fixed-point trip loses nothing and the position can
  // be compared exactly below.
  full.song_pos_beats = static_cast<int64_t>(7.5 * kBeat);
  // Consistent with the other fields: two bars of three beats put the start of bar 2 at beat 6,
  // and position 7.5 falls inside it.
  full.bar_start = static_cast<int64_t>(6 * kBeat);
  full.bar_number = 2;
  full.loop_start_beats = static_cast<int64_t>(4 * kBeat);
  full.loop_end_beats = static_cast<int64_t>(12 * kBeat);
  apply_transport(t, full);
  EXPECT_TRUE(t.playing());
  EXPECT_EQ(t.bpm(), 140.0f);
  EXPECT_EQ(t.time_signature(), (TimeSignature{3, 4}));
  EXPECT_TRUE(t.host_signature());
  EXPECT_EQ(t.beats(), 7.5);
  EXPECT_EQ(t.bar_start(), 6.0);
  EXPECT_EQ(t.loop_range(), (Transport::LoopRange{4.0, 12.0}));

  // A loop that ends before it starts is cleared, not swapped; so is one without the active flag.
  full.loop_start_beats = static_cast<int64_t>(12 * kBeat);
  full.loop_end_beats = static_cast<int64_t>(4 * kBeat);
  apply_transport(t, full);
  EXPECT_EQ(t.loop_range(), std::nullopt);
  // The valid loop is applied again first. Otherwise the range would still be empty from the
  // reversed loop, and clearing it by the missing flag would prove nothing.
  full.loop_start_beats = static_cast<int64_t>(4 * kBeat);
  full.loop_end_beats = static_cast<int64_t>(12 * kBeat);
  apply_transport(t, full);
  full.flags &= ~abi::kTransportIsLoopActive;
  apply_transport(t, full);
  EXPECT_EQ(t.loop_range(), std::nullopt);

  // As an event in the list, onto the plan's transport.
  EventRig rig;
  Events events;
  events.transport(slow);
  rig.apply(events);
  EXPECT_FALSE(rig.plan().transport->playing());
  EXPECT_EQ(rig.plan().transport->bpm(), 1.0f);
}

TEST(HostEvents, ControllerRowsTakeEachMessageKindThroughTheirRangesAndOfferTheRecordingRing) {
  using dorvek::midi::MidiMessage;
  EventRig rig;
  const NodeId filter = testing::node_of(rig.rig.core().editor.builder.doc(), "svf");
  const ControlId cutoff{0};
  const auto row = [&](uint16_t cc, float min, float max) {
    midi::CcTarget t;
    t.node = filter;
    t.control = cutoff;
    t.min = min;
    t.max = max;
    t.cc = cc;
    return t;
  };
  midi::CcTable table;
  // Two rows share controller 7 to show that one message drives each matching row through its own
  // range. Numbers 128 and 129 lie beyond the MIDI controllers and, as the cases show, take pitch
  // bend and channel pressure.
  table.targets = {row(7, 0, 1), row(7, 100, 200), row(8, 0, 1), row(128, 0, 1), row(129, 0, 10)};
  const struct Case {
    MidiMessage message;
    // Values scale from the message's full range to the row's: 127 of 127 gives 1 on the 0 to 1
    // row and 200 on the 100 to 200 row. A centred bend is 8192 of 16383, slightly over one half.
    std::vector<float> values;
  } cases[] = {{MidiMessage::ControlChange{0, 7, 127}, {1.0f, 200.0f}},
               {MidiMessage::PitchBend{0, 8192}, {8192.0f / 16383.0f}},
               {MidiMessage::ChannelPressure{0, 127}, {10.0f}},
               {MidiMessage::NoteOn{0, 60, 100}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.debug());
    apply_controllers(table, c.message, rig.tap, 42, rig.plan());
    std::vector<float> values;
    // Popping until empty checks the order of the rows and leaves the ring clear for the next
    // case. The moves arrive although recording has not been switched on.
    while (std::optional<RecordedEvent> e = rig.ring.pop()) {
      EXPECT_EQ(e->kind, RecordedEvent::Kind::Knob);
      EXPECT_EQ(e->at, 42u);
      EXPECT_EQ(e->node, filter);
      values.push_back(e->value);
    }
    EXPECT_EQ(values, c.values);
  }

  // A full ring: the move still reaches the plan; a drop is counted only while recording.
  for (int i = 0; i < 8; ++i) (void)rig.tap.knob(0, filter, 0, 0.0f);
  apply_controllers(table, MidiMessage::ControlChange{0, 8, 0}, rig.tap, 0, rig.plan());
  EXPECT_EQ(rig.state->dropped.load(), 0u);
  rig.state->recording = true;
  // Controller 7 matches two rows, so two pushes fail and the count goes from 0 to 2. The single
  // failure for controller 8 above, before recording, added nothing.
  apply_controllers(table, MidiMessage::ControlChange{0, 7, 0}, rig.tap, 0, rig.plan());
  EXPECT_EQ(rig.state->dropped.load(), 2u);
}

TEST(HostEvents, MidiNotesGoThroughTheMpeStateAndControllersThroughTheRowsRecordedOnlyWhileArmed) {
  EventRig rig;
  const NodeId filter = testing::node_of(rig.rig.core().editor.builder.doc(), "svf");
  midi::CcTarget cutoff;
  cutoff.node = filter;
  cutoff.control = ControlId{0};
  cutoff.min = 100;
  cutoff.max = 1100;
  cutoff.cc = 74;
  rig.cc.targets = {cutoff};
  all_notes_off(rig.plan());

  Events events;
  events.midi(0x91, 60, 127);  // channel 1, no zone: its own stream
  events.midi(0xB1, 74, 127);  // a controller row, offered to the ring
  events.midi(0xF8, 0, 0);     // a system message: nothing
  rig.apply(events);
  using Held = std::vector<std::tuple<int, std::optional<uint32_t>, std::optional<uint8_t>, float>>;
  EXPECT_EQ(rig.held(), (Held{{60, std::nullopt, uint8_t{1}, 1.0f}}));
  std::optional<RecordedEvent> knob = rig.ring.pop();
  ASSERT_TRUE(knob);
  EXPECT_EQ(knob->kind, RecordedEvent::Kind::Knob);
  EXPECT_EQ(knob->value, 1100.0f);
  EXPECT_FALSE(rig.ring.pop());  // the note was not recorded: nothing armed

  // A lower zone of three members (registered parameter 6 on channel 0): a member's note is filed
  // under the zone's stream, its own pitch bend reaches it alone, and is not a controller row's.
  rig.state->recording = true;
  // Without this the first three messages would be played again, adding another note and another
  // knob move.
  events.clear();
  // Controllers 101 and 100 select the registered parameter and controller 6 then sets its value,
  // so these three must keep their order. The zone has to exist before the member messages that
  // follow.
  events.midi(0xB0, 101, 0);
  events.midi(0xB0, 100, 6);
  events.midi(0xB0, 6, 3);
  events.midi(0x83, 60, 0);     // the earlier note's off on another channel: stays
  events.midi(0x92, 64, 127);   // member channel 2
  // Two 7-bit halves of 127 make 127 * 128 + 127 = 16383, the top of the bend range.
  events.midi(0xE2, 0x7F, 0x7F);  // its bend, full up
  rig.apply(events);
  ASSERT_EQ(rig.plan().voice_sets.at(0).held.size(), 2u);
  // The second held note: key 60 from the first batch is still down and comes first.
  const NoteOn member = rig.plan().voice_sets.at(0).held.notes()[1];
  EXPECT_EQ(member.key, 64);
  EXPECT_EQ(member.channel, std::optional<uint8_t>(0));
  // The member's channel lives on in the note id, since the channel field now carries the zone's
  // stream, 0. That is how a bend on channel 2 can find this note alone.
  EXPECT_EQ(member.note_id, std::optional<uint32_t>(midi::kMemberNoteIds + 2));
  for (const VoiceState& v : rig.plan().voices) {
    if (!v.gate) continue;
    if (v.note.key == 64) EXPECT_GT(v.tuning, 0.0f);
    if (v.note.key == 60) EXPECT_EQ(v.tuning, 0.0f);
  }
  // The off for key 60 is recorded although it ended no held note, and it comes first because the
  // ring keeps the order of the messages. Its channel is the zone's stream, not the member channel
  // 3 it was sent on.
  std::optional<RecordedEvent> off = rig.ring.pop();
  ASSERT_TRUE(off);
  EXPECT_EQ(std::make_tuple(off->key, off->on, off->channel), std::make_tuple(uint8_t{60}, uint8_t{0}, uint8_t{0}));
  std::optional<RecordedEvent> recorded = rig.ring.pop();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->kind, RecordedEvent::Kind::Note);
  EXPECT_EQ(recorded->key, 64);
  EXPECT_TRUE(recorded->on);
  EXPECT_TRUE(recorded->channel_known);
  EXPECT_EQ(recorded->channel, 0);
  // The zone setup and the bend leave nothing in the ring, only the two note events.
  EXPECT_FALSE(rig.ring.pop());
}

}  // namespace
}  // namespace vesk::clap
