// Takes from arming to landing: destinations, arming refusals and channel filters, the phase and
// status line of an armed take, curve and freeze landings (each one transaction, rolled back whole
// wherever a command is refused), and captured phrases landed beside their keyboard.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "edit_take_fixture.hpp"
#include "vesk_engine/analysis/sample_take.hpp"
#include "vesk_engine/edit/phrase.hpp"
#include "vesk_engine/edit/take_landing.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_node/keyboard.hpp"
#include "vesk_node/pattern.hpp"

namespace vesk::take_test::landing {
namespace {

// Half a second of frames: 60 / 120 × 48000 = 24000. It has to agree with the tempo and rate that
// armed() sets, because the tests mix frame counts built from kBeat with lengths given in beats; a
// four-beat bar is 96000 frames.
constexpr uint64_t kBeat = 24000;  // 120 BPM at 48 kHz
// The fit's word on a take of notes alone, which opens a freeze's warnings.
constexpr std::string_view kNotesOnly =
    "nothing moved by more than the fit tolerance, so this capture is notes only \u2014 it still queues, renders and "
    "saves; there is simply no knob trajectory in it";

// A stand-in for the editor's placement search: new blocks go in a row under everything in the
// grid; a block's neighbour goes six cells to its right.
struct RowPlaces final : BlockPlaces {
  // The row starts at 0 and drops four cells below the lowest block, so an empty grid gives {0, 0}
  // and a block at y = 4 gives {0, 8}. Nothing is reserved: two calls with no block added between
  // them return the same cell.
  Pos spawn_cell_for(const Document& doc, NodeId grid) const override {
    float y = 0;
    // Only blocks owned directly by this grid push the row down; blocks inside a nested subgrid
    // have another owner and are skipped.
    for (const auto& [id, node] : doc.nodes)
      if (node.owner == grid) y = std::max(y, node.pos.y + 4);
    return Pos{0, y};
  }
  // The cell is computed without looking for a block already there, so a keyboard at {2, 2} gives
  // {8, 2} even if that cell is taken. An id that is not in the document gives the origin.
  Pos cell_beside(const Document& doc, NodeId, NodeId block) const override {
    const NodeRecord* node = doc.node(block);
    return node ? Pos{node->pos.x + 6, node->pos.y} : Pos{};
  }
};

struct TakeLanding : TakeFixture {
  RowPlaces places;

  // The step length is fixed at a quarter beat, which matches the default "1/16"; passing another
  // `div` changes the name but not step_beats. `start` is not set here, so tests that ask for a
  // phase set it themselves.
  ArmedRecord armed(std::optional<NodeId> into, std::string div = "1/16") {
    ArmedRecord a;
    a.div = std::move(div);
    a.into = into;
    a.bpm = 120;
    a.bar_beats = 4;
    a.sample_rate = kRate;
    a.step_beats = 0.25;
    return a;
  }
  // Encodes the id allocators and the history along with the graph, so two equal results mean that
  // not even an id was taken in between. Use content() where a transaction was opened and rolled
  // back.
  std::string patch() const { return encode_patch(g.doc(), g.history()); }
  // The patch without its id allocators, which a rolled-back transaction moves on (the ids it took
  // are freed, never handed out twice).
  std::string content() const {
    // Works on a copy, so clearing the allocators does not touch the live graph, which must go on
    // handing out fresh ids.
    Document doc = g.doc();
    doc.node_ids = {};
    doc.port_ids = {};
    return encode_patch(doc, g.history());
  }
  size_t entries() const { return g.history().tree().live_count(); }
  // The entry is dereferenced unchecked, so the history needs one at its current position: call
  // this after a landing has succeeded.
  std::string last_label() const { return g.history().entry(g.history_position())->label; }
  // Both the node and the control name are looked up without a check, so a wrong name is undefined
  // behaviour and not a test failure.
  ParamRef knob(NodeId node, std::string_view name) const {
    return ParamRef{node, ControlId{*reg.control_named(*g.doc().node(node), name)}};
  }
  // The ASSERT leaves only this helper when the value is refused; the calling test is marked as
  // failed but runs on.
  void set(NodeId node, std::string_view name, float value) {
    ASSERT_TRUE(g.doc_mut().set_param_value(knob(node, name), value).has_value());
  }
  // A knob sweep over a four-beat take: 0 → 1 → 0 (the filter's track knob).
  void sweep(NodeId filter, uint16_t control = kTrack) {
    // Writes to the capture and not to the graph, so the knob's stored value stays as it was. A
    // second sweep appends its samples after the first, so cap.params is in frame order per knob
    // but not as a whole.
    move(filter, control, 0, 0.0f);
    move(filter, control, 2 * kBeat, 1.0f);
    // The last sample sits on frame 95999, the final one inside a take of 96000 frames.
    move(filter, control, 4 * kBeat - 1, 0.0f);
    // Assigns the length outright, whereas notes() only raises it. Calling sweep() after notes(5)
    // would cut the capture from 120000 frames back to 96000.
    cap.frames = 4 * kBeat;
  }
  // `n` notes of one beat each from A4 up, over `n` beats.
  void notes(uint64_t n) {
    // Notes start one beat apart and are held for the first half of their beat: note 1 is key 70,
    // on at frame 24000 and off at 36000.
    for (uint64_t i = 0; i < n; ++i) {
      note(i * kBeat, static_cast<uint8_t>(69 + i), true, 0.5f);
      note(i * kBeat + kBeat / 2, static_cast<uint8_t>(69 + i), false);
    }
    // Keeps the longer length when a sweep has already set one, so notes(2) after a sweep leaves
    // 96000 frames.
    cap.frames = std::max<uint64_t>(cap.frames, n * kBeat);
  }
  // Gives the first cable leaving the port, and nullptr both when there is no cable and when the
  // node or port does not exist. The pointer refers into the document's own edges, so read it
  // before the graph changes again.
  const Edge* cable_from(NodeId node, std::string_view port) const {
    const auto out = g.doc().port_by_name_and_dir(node, port, PortDir::Output);
    for (const Edge& e : g.doc().edges)
      if (out && e.from == *out) return &e;
    return nullptr;
  }
};

// ---- Arming ----

TEST_F(TakeLanding, KeyboardChannelGivesTheArmsFilter) {
  const NodeId keys = block("keyboard", "Keys");
  const NodeId seq = block("sequencer", "seq");
  const RecordArmSetting setting;
  struct Case {
    float channel;
    std::optional<uint8_t> filter;
  };
  // Channel 0 means no filter, and 1 to 16 become 0 to 15. The fractions pin rounding to nearest:
  // 16.4 rounds to 16 and gives 15, while 0.5 rounds up to 1 and gives 0, where truncating would
  // have lost the filter. 17 and NaN fall outside the range and filter nothing; they are not
  // clamped to a channel.
  const Case cases[] = {{0, std::nullopt}, {16, 15}, {16.4f, 15}, {0.5f, 0}, {17, std::nullopt},
                        {std::nanf(""), std::nullopt}, {10, 9}};
  for (const Case& c : cases) {
    set(keys, "channel", c.channel);
    const RecordArm arm = take::arm_for(g.doc(), reg, setting, keys);
    EXPECT_EQ(arm.channel, c.filter) << c.channel;
    EXPECT_EQ(arm.into, keys);
    EXPECT_EQ(take::channel_of(g.doc(), reg, keys), c.filter) << c.channel;
  }
  // A destination that is not a keyboard gets no channel filter, and neither does a take with no
  // destination.
  EXPECT_EQ(take::arm_for(g.doc(), reg, setting, seq).channel, std::nullopt);
  const RecordArm curve = take::arm_for(g.doc(), reg, setting, std::nullopt);
  EXPECT_EQ(curve.into, std::nullopt);
  EXPECT_EQ(curve.channel, std::nullopt);
  EXPECT_EQ(take::channel_of(g.doc(), reg, seq), std::nullopt);
  // An id that is not in the patch is answered with "no filter" and does not fail.
  EXPECT_EQ(take::channel_of(g.doc(), reg, NodeId{99, 0}), std::nullopt);
}

TEST_F(TakeLanding, LoneKeyboardCountsTheScopesOwnOnly) {
  EXPECT_EQ(take::lone_keyboard(g.doc(), kRootId), std::nullopt);
  const NodeId keys = block("keyboard", "Keys");
  EXPECT_EQ(take::lone_keyboard(g.doc(), kRootId), keys);
  g.begin(Author::human(), "shell");
  const NodeId shell = g.insert_subgrid_shell(kRootId, std::string("inner"), Pos{});
  g.commit();
  // A keyboard inside the shell counts for the shell alone: the root still has its one keyboard,
  // and each scope names its own.
  const NodeId inner = g.add_in(shell, "keyboard").value();
  EXPECT_EQ(take::lone_keyboard(g.doc(), kRootId), keys);
  EXPECT_EQ(take::lone_keyboard(g.doc(), shell), inner);
  // With two keyboards in the same scope there is no single answer, so the result is empty, the
  // same as for none.
  block("keyboard", "Keys 2");
  EXPECT_EQ(take::lone_keyboard(g.doc(), kRootId), std::nullopt);
}

TEST_F(TakeLanding, RefusalsAndDestinationsInWords) {
  const NodeId keys = block("keyboard", "Keys");
  const NodeId seq = block("sequencer", "Seq");
  const NodeId filt = block("svf", "Filter");
  EXPECT_EQ(take::refuse_arm(g.doc(), reg, keys), std::nullopt);
  EXPECT_EQ(take::refuse_arm(g.doc(), reg, seq), std::nullopt);
  // The refusal is the block's name followed by this fixed tail; an id without a block is called
  // "that block".
  const std::string tail =
      " holds no step arrays, plays no file and is not a keyboard \u2014 a take records into a sequencer, records into "
      "a sampler, freezes a keyboard, or makes a curve with nothing selected";
  EXPECT_EQ(take::refuse_arm(g.doc(), reg, filt), "Filter" + tail);
  EXPECT_EQ(take::refuse_arm(g.doc(), reg, NodeId{99, 0}), "that block" + tail);

  EXPECT_EQ(take::destination(g.doc(), keys), "Keys \u2192 a new clip");
  EXPECT_EQ(take::destination(g.doc(), seq), "Seq");
  EXPECT_EQ(take::destination(g.doc(), std::nullopt), "a new curve block");
  // A missing block reads the same as no destination here, although refuse_arm turns the same id
  // down. The two functions therefore cannot stand in for each other.
  EXPECT_EQ(take::destination(g.doc(), NodeId{99, 0}), "a new curve block");
  EXPECT_TRUE(take::is_freeze(g.doc(), keys));
  EXPECT_FALSE(take::is_freeze(g.doc(), seq));
  EXPECT_FALSE(take::is_sample_take(g.doc(), reg, seq));
}

// ---- Phase and status ----

TEST_F(TakeLanding, PhaseCountsInThenCountsBars) {
  // A start at frame 96000 leaves exactly one four-beat bar, two seconds, of count-in from frame
  // 0.
  ArmedRecord a = armed(std::nullopt);
  a.start = 96000;
  using P = take::TakePhase;
  // Beats left are rounded up while seconds are exact: one frame before the start is 1/24000 of a
  // beat, shown as 1, and 1/48000 s.
  EXPECT_EQ(P::at(a, a.start - 1), (P{P::CountingIn{1, 1.0f / 48000.0f}}));
  EXPECT_EQ(P::at(a, 0), (P{P::CountingIn{4, 2.0f}}));
  EXPECT_EQ(P::at(a, a.start), (P{P::Recording{1, std::nullopt}}));
  // The first bar covers frames 96000 to 191999 and bars count from 1, so this is its last frame;
  // the next frame opens bar 2. The total is reported only once length_bars is set.
  EXPECT_EQ(P::at(a, a.start + 96000 - 1), (P{P::Recording{1, std::nullopt}}));
  a.length_bars = 4;
  EXPECT_EQ(P::at(a, a.start + 96000), (P{P::Recording{2, 4}}));
}

TEST_F(TakeLanding, PhaseOfAnUnusableClockNeverFails) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  struct Case {
    float bpm;
    float rate;
    uint32_t beats;  // one frame before the start
  };
  // The count never drops below 1 and never overflows. NaN and zero tempo give 1, and an infinite
  // tempo saturates at the largest uint32_t. A NaN or zero rate gives the result of a rate of 1
  // Hz, where one frame lasts a second, two beats at 120 BPM. An infinite rate leaves no time at
  // all, which is raised to 1.
  const Case cases[] = {{nan, kRate, 1},  {0, kRate, 1}, {kInf, kRate, std::numeric_limits<uint32_t>::max()},
                        {120, nan, 2},    {120, 0, 2},   {120, kInf, 1}};
  for (const Case& c : cases) {
    ArmedRecord a = armed(std::nullopt);
    a.start = 1000;
    a.bpm = c.bpm;
    a.sample_rate = c.rate;
    const auto before = take::TakePhase::at(a, a.start - 1);
    // Checked with ASSERT because std::get on the other alternative would throw.
    ASSERT_TRUE(std::holds_alternative<take::TakePhase::CountingIn>(before.value));
    EXPECT_EQ(std::get<take::TakePhase::CountingIn>(before.value).beats, c.beats) << c.bpm << " " << c.rate;
    // The largest possible frame makes the elapsed time as long as it can be; the bar number must
    // still come out as at least 1.
    const auto during = take::TakePhase::at(a, std::numeric_limits<uint64_t>::max());
    ASSERT_TRUE(std::holds_alternative<take::TakePhase::Recording>(during.value));
    EXPECT_GE(std::get<take::TakePhase::Recording>(during.value).bar, 1u);
  }
}

TEST(TakeLines, ArmedLineAndPunchOut) {
  EXPECT_EQ(take::armed_line("a new curve block", std::nullopt, std::nullopt, 1.5f),
            "armed: recording into a new curve block on the next grid line (1.5 s) \u2014 play through the count-in; "
            "\u2325R again punches out");
  // The seconds are printed to one decimal, so 0.04 shows as 0.0. A mapped controller is named as
  // a second way to punch out.
  EXPECT_EQ(take::armed_line("Seq", std::nullopt, "cc20", 0.04f),
            "armed: recording into Seq on the next grid line (0.0 s) \u2014 play through the count-in; \u2325R (or "
            "cc20) again punches out");
  // A set length takes precedence: the line says when the take stops by itself and drops the
  // punch-out hint, even though "cc20" is passed.
  EXPECT_EQ(take::armed_line("Seq", 4, "cc20", 2),
            "armed: recording into Seq on the next grid line (2.0 s) \u2014 play through the count-in; it stops itself "
            "after 4 bar(s)");
  EXPECT_EQ(take::punch_out(std::nullopt), "\u2325R again");
  // A note lane error brings its own reason, which is printed alone; EmptySelection has no text,
  // so its name is printed.
  EXPECT_EQ(take::landing_failed("take", ApplyError{ApplyError::NoteLane{ParamRef{}, "why"}}),
            "the take did not land: why");
  EXPECT_EQ(take::landing_failed("capture", ApplyError{ApplyError::EmptySelection{}}),
            "the capture did not land: EmptySelection");
}

// ---- Curve landing ----

TEST_F(TakeLanding, CurveLandsAsOneBlockWithItsClockAndCables) {
  const NodeId filt = block("svf", "filt");
  // Parks the knob at a value that none of the sweep's samples has, so that the last check can
  // tell "left where it sat" from "left at the end of the sweep".
  ASSERT_TRUE(g.doc_mut().set_param_value(ParamRef{filt, ControlId{kTrack}}, 0.25f).has_value());
  sweep(filt);
  auto out = take::land(g, reg, places, kRootId, armed(std::nullopt), 4, cap, {});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(last_label(), "record into cv_curve \u2014 1 lane");
  EXPECT_EQ(out->kind, RecordOutcome::Kind::Curve);
  EXPECT_EQ(out->landed_lines(), (std::vector<std::string>{"lane 1 \u2192 filt.track (3 breakpoints)"}));
  // For a curve the count is in steps: four beats at a quarter beat per step make 16, the same
  // number written to control 2 below.
  EXPECT_EQ(out->count, 16u);

  const NodeId curve = out->node;
  const NodeRecord& c = *g.doc().node(curve);
  EXPECT_EQ(c.kind, "cv_curve");
  EXPECT_EQ(out->block, c.name);
  EXPECT_EQ(c.param(ControlId{2}), 16.0f);
  EXPECT_EQ(c.param(ControlId{1}), 1.0f);
  // Lane sequences start at control 16, so lane 1 is control 16 and lane 3 is control 18.
  ASSERT_NE(c.sequence(ControlId{16}), nullptr);
  const auto* points = std::get_if<Sequence::Points>(&c.sequence(ControlId{16})->kind);
  ASSERT_NE(points, nullptr);
  // The sweep's rise and fall are straight lines, so the fit needs just its three samples: start,
  // peak and end.
  EXPECT_EQ(points->points.size(), 3u);
  // The clock drives the curve on 1/16 (index 13 of the division table).
  const Edge* clocked = nullptr;
  // The landing returns only the curve's id, so the clock is found by walking back along the cable
  // into the curve's clock input.
  for (const Edge& e : g.doc().edges)
    if (e.to == *g.doc().port_by_name_and_dir(curve, "clock", PortDir::Input)) clocked = &e;
  ASSERT_NE(clocked, nullptr);
  const NodeRecord& clock = *g.doc().node(*g.doc().port_owner(clocked->from));
  EXPECT_EQ(clock.kind, "clock");
  EXPECT_EQ(clock.param(ControlId{1}), 13.0f);
  // Lane 1 rides the knob it recorded, the knob back where it sat.
  const Edge* lane = cable_from(curve, "lane 1");
  ASSERT_NE(lane, nullptr);
  EXPECT_EQ(lane->to, *g.doc().port_by_name_and_dir(filt, "track", PortDir::Input));
  EXPECT_EQ(g.doc().edge_amount(*lane), 1.0f);
  EXPECT_EQ(g.doc().node(filt)->param(ControlId{kTrack}), 0.25f);
}

TEST_F(TakeLanding, ThreeKnobsMakeThreeLanes) {
  const NodeId a = block("svf", "a");
  const NodeId b = block("svf", "b");
  // Lanes are per knob and not per block: two knobs of one filter and one of another make three.
  sweep(a, kTrack);
  sweep(a, kResonance);
  sweep(b, kTrack);
  auto out = take::land_curve(g, reg, places, kRootId, armed(std::nullopt), 4, cap);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(last_label(), "record into cv_curve \u2014 3 lanes");
  const NodeRecord& c = *g.doc().node(out->node);
  EXPECT_NE(c.ports.port_by_name("lane 3"), std::nullopt);
  EXPECT_EQ(c.ports.port_by_name("lane 4"), std::nullopt);
  for (uint16_t i = 0; i < 3; ++i) EXPECT_NE(c.sequence(ControlId{uint16_t(16 + i)}), nullptr) << i;
  EXPECT_EQ(out->landed.size(), 3u);
}

TEST_F(TakeLanding, CurveRefusalsPassThrough) {
  block("svf", "filt");
  // The capture has a length but no samples, so the refusal can only come from nothing having
  // moved.
  cap.frames = 4 * kBeat;
  const std::string before = patch();
  EXPECT_EQ(take::land_curve(g, reg, places, kRootId, armed(std::nullopt), 4, cap).error(),
            "nothing moved in that take, so there is no curve to make \u2014 perform a knob or a mapped controller "
            "while it runs");
  // Compared with patch() and not content(): this refusal comes before any id is taken, so even
  // the allocators must match.
  EXPECT_TRUE(patch() == before);
}

TEST_F(TakeLanding, ADivisionOutsideTheTableLeavesTheClockAtItsDefault) {
  const NodeId filt = block("svf", "filt");
  sweep(filt);
  // The curve is fitted with a valid 1/16 and the unknown "1/7" goes to build() alone, so only the
  // choice of the clock's division is under test.
  auto curve = curve_take(g.doc(), reg, armed(std::nullopt), cap, take::curve_limits(reg), 4);
  ASSERT_TRUE(curve.has_value()) << curve.error();
  // build() adds its blocks through the builder it is given, so it runs inside a transaction that
  // makes them a single history entry.
  const auto built = g.transact(Author::human(), "build", [&](GraphBuilder& b) {
    return take::build(b, reg, places, kRootId, *curve, Pos{}, "1/7");
  });
  ASSERT_TRUE(built.has_value());
  const NodeRecord* clock = nullptr;
  for (const auto& [id, node] : g.doc().nodes)
    if (node.kind == "clock") clock = &node;
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->param(ControlId{1}), reg.get("clock")->knob(1)->default_value);
}

// ---- FreezeTake ----

struct FreezeTake : TakeLanding {
  // These initialisers run in declaration order, after the base fixture has built the graph they
  // add to.
  NodeId keys = block("keyboard", "Keys");
  NodeId osc = block("sine_osc", "Osc");
  NodeId env = block("adsr_env", "Env");
  NodeId filt = block("svf", "Filt");
  FreezeTake() {
    // A place away from the origin, so the test can tell whether the clip really took it over.
    g.doc_mut().set_position(keys, Pos{3, 4});
    cable(keys, "pitch", osc, "pitch");
    const Edge gate = cable(keys, "gate", env, "gate");
    // Only the gate cable gets an amount; the pitch cable stays at unity, so both ways of moving a
    // cable are covered.
    g.doc_mut().set_edge_amount(gate, 0.5f);
    set(keys, "voices", 5);
    set(keys, "glide", 0.2f);
  }
  // The length in beats is passed apart from the capture's frames: notes(5) fills five beats, but
  // the default take is eight beats long, which is two bars.
  dorvek::Result<RecordOutcome, std::string> freeze(double beats = 8, bool curve = false) {
    return take::land_freeze(g, reg, places, kRootId, armed(keys), beats, cap, curve);
  }
};

TEST_F(FreezeTake, TheClipTakesTheKeyboardsPlaceAndCables) {
  notes(5);
  auto out = freeze();
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(last_label(), "freeze Keys \u2192 clip \u00b7 2 bar(s) \u00b7 5 note(s)");
  const NodeId clip = out->node;
  const NodeRecord& c = *g.doc().node(clip);
  EXPECT_EQ(c.kind, "clip");
  EXPECT_EQ(c.pos, (Pos{3, 4}));
  EXPECT_NE(g.doc().node(keys)->pos, (Pos{3, 4}));
  EXPECT_EQ(out->kind, RecordOutcome::Kind::Freeze);
  // For a freeze the count is in bars, where a curve counts steps: 8 beats / 4 = 2 bars, and 8
  // beats at half a second each are 4 seconds.
  EXPECT_EQ(out->count, 2u);
  EXPECT_EQ(out->seconds, 4.0f);
  EXPECT_EQ(out->landed_lines(), (std::vector<std::string>{"notes (2 cable(s) moved) (5 note(s))"}));
  EXPECT_EQ(out->warnings, std::vector<std::string>{std::string(kNotesOnly)});

  // The score: free positions over the take's four seconds, pitches in octaves from A4.
  EXPECT_EQ(out->sequence.name, "Keys");
  EXPECT_EQ(out->sequence.ref_dur_s, 4.0f);
  ASSERT_EQ(out->sequence.lanes.size(), 1u);
  const SeqLane& lane = out->sequence.lanes[0];
  EXPECT_EQ(lane.name, "notes");
  EXPECT_EQ(lane.resolution, 3840u);
  EXPECT_EQ(lane.positions, Positions::Free);
  EXPECT_EQ(lane.role, Role::Pitch);
  EXPECT_EQ(lane.space, ValueSpace::Natural);
  EXPECT_EQ(lane.bars, 2.0f);
  const auto& events = *lane.note_events();
  ASSERT_EQ(events.size(), 5u);
  // Times are fractions of the whole take. Note 1 starts at 0.5 s of 4 s, 0.125, and is held for
  // 0.25 s, 0.0625. Its key 70 is one semitone above A4, so its pitch is 1/12 octave.
  EXPECT_FLOAT_EQ(events[1].at, 0.5f / 4.0f);
  EXPECT_FLOAT_EQ(events[1].len, 0.25f / 4.0f);
  EXPECT_FLOAT_EQ(events[1].pitch, 1.0f / 12.0f);
  EXPECT_EQ(events[1].velocity, 0.5f);
  const NoteLane* written = c.note_lane(ControlId{1});
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->notes.size(), 5u);

  // The keyboard's voice settings are the clip's.
  EXPECT_EQ(VoiceConfig::of(c), VoiceConfig::of(*g.doc().node(keys)));
  // Equality alone would also hold if both blocks had default settings; the 5 set in the
  // constructor shows that the keyboard's own were copied.
  EXPECT_EQ(VoiceConfig::of(c).voices, 5);
  // Both cables moved; the unity one without a stored amount, the other keeping 0.5.
  EXPECT_EQ(cable_from(keys, "pitch"), nullptr);
  EXPECT_EQ(cable_from(keys, "gate"), nullptr);
  const Edge* pitch = cable_from(clip, "pitch");
  const Edge* gate = cable_from(clip, "gate");
  ASSERT_TRUE(pitch && gate);
  // Amounts are stored only where they differ from unity, so moving the pitch cable must not leave
  // an entry behind.
  EXPECT_EQ(g.doc().edge_amounts.count(*pitch), 0u);
  EXPECT_EQ(g.doc().edge_amount(*gate), 0.5f);
  // One entry, undone whole.
  g.undo();
  // A single undo takes away the clip and brings back the keyboard's place and cables, so they all
  // belong to one transaction.
  EXPECT_EQ(g.doc().node(clip), nullptr);
  EXPECT_EQ(g.doc().node(keys)->pos, (Pos{3, 4}));
  EXPECT_NE(cable_from(keys, "pitch"), nullptr);
}

TEST_F(FreezeTake, AnOutputTheClipLacksStaysOnTheKeyboard) {
  NodeRecord& k = *g.doc_mut().node_mut(keys);
  const PortId timbre = *k.ports.port_by_name_and_dir("timbre", PortDir::Output);
  // Cables move to the clip's output of the same name, so renaming the keyboard's port leaves this
  // one without a match.
  ASSERT_TRUE(g.doc_mut().rename_port(keys, timbre, "glow"));
  cable(keys, "glow", filt, "cutoff");
  notes(2);
  auto out = freeze(4);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->warnings, (std::vector<std::string>{std::string(kNotesOnly),
                                                     "1 cable(s) stayed on Keys \u2014 a clip has no glow output"}));
  EXPECT_NE(cable_from(keys, "glow"), nullptr);
  // The first half of a landed pair is the description alone; landed_lines() adds the note count
  // after it.
  EXPECT_EQ(out->landed.front().first, "notes (2 cable(s) moved)");
}

TEST_F(FreezeTake, MovedKnobsBecomeACurveOrAWarning) {
  notes(4);
  sweep(filt);
  auto out = freeze(4, true);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(last_label(), "freeze Keys \u2192 clip \u00b7 1 bar(s) \u00b7 4 note(s) \u00b7 1 knob(s)");
  EXPECT_EQ(out->landed_lines(), (std::vector<std::string>{"notes (2 cable(s) moved) (4 note(s))",
                                                           "lane 1 \u2192 Filt.track (3 breakpoints)"}));
  const auto track = g.doc().port_by_name_and_dir(filt, "track", PortDir::Input);
  // Looks for a cable into the track input whose source belongs to a cv_curve, since the outcome's
  // node is the clip and not the curve.
  EXPECT_TRUE(std::any_of(g.doc().edges.begin(), g.doc().edges.end(), [&](const Edge& e) {
    return e.to == *track && g.doc().node(*g.doc().port_owner(e.from))->kind == "cv_curve";
  }));
  // Puts the keyboard's cables back, so the second freeze starts from the same patch as the first.
  g.undo();
  // A take whose length is no whole number of steps makes no curve; the freeze goes on.
  auto warned = freeze(4.1, true);
  ASSERT_TRUE(warned.has_value()) << warned.error();
  // Guards the back() below, which is undefined on an empty vector.
  ASSERT_FALSE(warned->warnings.empty());
  EXPECT_TRUE(warned->warnings.back().starts_with("4.100 beat(s) is 16.400 steps of 1/16")) << warned->warnings.back();
  EXPECT_EQ(warned->landed.size(), 1u);
  // A started bar counts as a whole one: 4.1 beats are 1.025 bars, landed as 2. Only the notes
  // landed, as 4.1 / 0.25 = 16.4 steps cannot make a curve.
  EXPECT_EQ(warned->count, 2u);
}

TEST_F(FreezeTake, AClipShortOfVoicesCarriesTheValidatorsFinding) {
  // Eight keyboards of 32 voices each, cabled, take the session's 256 voices before the clip.
  for (int i = 0; i < 8; ++i) {
    // Each of the eight is cabled to its own oscillator; together they ask for 8 × 32 = 256
    // voices.
    const NodeId other = block("keyboard", "K" + std::to_string(i));
    set(other, "voices", 32);
    cable(other, "pitch", block("sine_osc", "O" + std::to_string(i)), "pitch");
  }
  notes(1);
  auto out = freeze(4);
  ASSERT_TRUE(out.has_value()) << out.error();
  // The fit's notes-only line comes first and the validator's finding second. The shortage is a
  // warning and not a refusal, so the clip still lands, with one voice instead of five.
  ASSERT_EQ(out->warnings.size(), 2u);
  EXPECT_NE(out->warnings[1].find("is short of voices: asked for 5 voices and gets 1"), std::string::npos)
      << out->warnings[1];
}

TEST_F(FreezeTake, RefusalsLeaveThePatchAsItWas) {
  notes(3);
  const std::string before = patch();
  const size_t n = entries();
  EXPECT_EQ(freeze(0).error(), "a take of 0 beat(s) at 120 BPM has no length");
  ArmedRecord stopped = armed(keys);
  // A tempo that is not a number gives the take no length, just as zero beats do, and is refused
  // with the same sentence.
  stopped.bpm = std::nanf("");
  EXPECT_EQ(take::land_freeze(g, reg, places, kRootId, stopped, 4, cap, false).error(),
            "a take of 4 beat(s) at NaN BPM has no length");
  // A copy without notes; `cap` keeps its own, so the later freeze() still has something to land
  // and fails only for want of its keyboard.
  Capture silent = cap;
  silent.notes.clear();
  EXPECT_EQ(take::land_freeze(g, reg, places, kRootId, armed(keys), 4, silent, false).error(),
            "nothing played into Keys during the take \u2014 the keyboard stays");
  // The three refusals so far happen before any command is issued, so the whole encoding matches,
  // id allocators included.
  EXPECT_TRUE(patch() == before);
  EXPECT_EQ(entries(), n);
  EXPECT_NE(cable_from(keys, "pitch"), nullptr);
  // Removing the keyboard is itself a history entry, so it has to come after the comparisons
  // above.
  ASSERT_TRUE(g.apply(cmd::RemoveNode{keys}).has_value());
  EXPECT_EQ(freeze().error(), "the keyboard this take was played into is no longer in the patch");
}

// Every command of a landing refused in turn: the landing says so, the patch and its history stay
// as they were (but for the freed ids), and the next count lands.
template <class Land>
size_t refuse_each_command(TakeLanding& t, Land land) {
  // content() and not patch(), since a landing refused midway has already taken ids and the
  // allocators do not move back.
  const std::string before = t.content();
  const size_t n = t.entries();
  // The bound only ends the loop if the landing never succeeds; it must stay above the number of
  // commands a landing issues.
  for (size_t at = 0; at < 200; ++at) {
    // `at` counts from 0, so the first landing to succeed is the one with no command at that
    // index. The returned `at` is therefore the number of commands the landing issues.
    t.g.refuse_command_at(at);
    auto out = land();
    if (out) {
      // Lifts the refusal so that it cannot hit a command the test issues later.
      t.g.refuse_command_at(std::nullopt);
      EXPECT_EQ(t.entries(), n + 1);
      return at;
    }
    EXPECT_EQ(out.error(), "the take did not land: Unsupported(\"refused by a test\")") << at;
    EXPECT_TRUE(t.content() == before) << at;
    EXPECT_EQ(t.entries(), n) << at;
  }
  // ADD_FAILURE because the ASSERT macros cannot be used in a function that returns a value.
  ADD_FAILURE() << "the landing never landed";
  return 0;
}

TEST_F(TakeLanding, ACurveRefusedAnywhereLeavesNothing) {
  const NodeId a = block("svf", "a");
  sweep(a, kTrack);
  // A second knob adds a second lane. The total below is 2 blocks, 5 single commands and 2 × 4 for
  // the lanes, which is 15; a change in what build() issues changes this number.
  sweep(a, kResonance);
  // Two blocks, the clock's division, arity, steps, amount, the clock cable, four per lane.
  EXPECT_EQ(refuse_each_command(*this, [&] { return take::land_curve(g, reg, places, kRootId, armed(std::nullopt), 4, cap); }),
            15u);
}

TEST_F(FreezeTake, AFreezeRefusedAnywhereLeavesNothing) {
  notes(3);
  // One knob makes one lane, so the curve's share is 2 + 5 + 4 = 11 commands and the whole freeze
  // comes to 33.
  sweep(filt);
  // Position, clip, its notes and bars, 13 voice settings, two cables moved (one with its amount),
  // then the curve's eleven.
  EXPECT_EQ(refuse_each_command(*this, [&] { return freeze(4, true); }), 1u + 3u + 13u + 5u + 11u);
}

// ---- Clips ----

TEST_F(TakeLanding, AClipWithoutANoteLaneIsTheNoteLaneRefusal) {
  // Neither lane can be the clip's notes: this one holds curve points, and the next is a note lane
  // whose only note starts at NaN.
  SeqLane cv;
  cv.name = "wobble";
  cv.content = Sequence(Sequence::Points{});
  SeqLane bad = SeqLane::notes("notes", NoteLane{16, {NoteEvent{std::nanf(""), 1, 0}}, Positions::Metrical});
  const SequenceDoc doc = SequenceDoc::make("x", {cv, bad});
  // Run apart from the landing just to collect the warnings, so that the refusal can be compared
  // with their exact text and not with a copy of it.
  const FillCommands fill = fill_commands(NodeId{}, reg.arrays("clip"), doc);
  ASSERT_EQ(fill.warnings.size(), 2u);
  const std::string before = content();
  const auto out = g.transact(Author::human(), "clip", [&](GraphBuilder& b) {
    return take::land_clip(b, reg, kRootId, doc, Pos{});
  });
  ASSERT_FALSE(out.has_value());
  const auto* refusal = out.error().as<ApplyError::NoteLane>();
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->why, fill.warnings[0] + "; " + fill.warnings[1]);
  EXPECT_EQ(refusal->control.control, ControlId{1});
  EXPECT_EQ(take::landing_failed("take", out.error()), "the take did not land: " + refusal->why);
  // The clip's block was rolled back with its transaction, and the ids it took are not given back,
  // hence content().
  EXPECT_TRUE(content() == before);
}

// ---- Captured phrases ----

TEST_F(TakeLanding, KeyboardForSaysWhatToSelect) {
  const std::vector<NodeId> none;
  EXPECT_EQ(phrase::keyboard_for(g.doc(), kRootId, none).error(),
            "no keyboard on the grid \u2014 a capture lands beside the keyboard you played into");
  const NodeId keys = block("keyboard", "Keys");
  const NodeId bass = block("sequencer", "Bass");
  // With nothing selected the grid's only keyboard is taken; the sequencer beside it does not make
  // the choice ambiguous.
  EXPECT_EQ(phrase::keyboard_for(g.doc(), kRootId, none).value(), keys);
  EXPECT_EQ(phrase::keyboard_for(g.doc(), kRootId, std::vector{keys}).value(), keys);
  const std::string not_one =
      " is not a keyboard \u2014 capture lands beside the keyboard you played into; select one, or nothing with one "
      "keyboard on the grid";
  EXPECT_EQ(phrase::keyboard_for(g.doc(), kRootId, std::vector{bass}).error(), "Bass" + not_one);
  // A selected id without a block has no name to show, so it is written as its two numbers,
  // "99:0".
  EXPECT_EQ(phrase::keyboard_for(g.doc(), kRootId, std::vector{NodeId{99, 0}}).error(), "99:0" + not_one);
  // The number of selected blocks is checked first: three are refused even though a real keyboard
  // is among them and one of the ids does not exist.
  EXPECT_EQ(phrase::keyboard_for(g.doc(), kRootId, std::vector{keys, bass, NodeId{99, 0}}).error(),
            "3 blocks are selected \u2014 select the one keyboard you played into");
  block("keyboard", "Keys 2");
  EXPECT_EQ(phrase::keyboard_for(g.doc(), kRootId, none).error(),
            "2 keyboards on the grid \u2014 select the one you played into");
}

TEST_F(TakeLanding, APhraseLandsBesideItsKeyboard) {
  const NodeId keys = block("keyboard", "Keys");
  g.doc_mut().set_position(keys, Pos{2, 2});
  CapturedBars bars;
  bars.bars = 1;
  // A resolution of 0 is raised to 1 when the lane is written, as the check on the landed lane
  // shows; the notes themselves are unchanged.
  bars.lane.resolution = 0;
  bars.lane.positions = Positions::Free;
  bars.lane.notes = {NoteEvent{0.25f, 0.25f, 0.5f, 0.9f, std::nullopt}};
  auto out = phrase::land_phrase(g, reg, places, kRootId, keys, bars);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(last_label(), "capture Keys \u2192 clip \u00b7 1 bar \u00b7 1 note");
  const NodeRecord& clip = *g.doc().node(out->clip);
  EXPECT_EQ(clip.kind, "clip");
  // Unlike a freeze, a phrase does not take the keyboard's place: the clip goes six cells to the
  // right, 2 + 6 = 8, on the same row.
  EXPECT_EQ(clip.pos, (Pos{8, 2}));
  EXPECT_EQ(out->summary(), "captured 1 bar \u00b7 1 note \u00b7 Keys \u2192 " + clip.name);
  ASSERT_NE(clip.note_lane(ControlId{1}), nullptr);
  EXPECT_EQ(clip.note_lane(ControlId{1})->notes, bars.lane.notes);
  EXPECT_EQ(clip.note_lane(ControlId{1})->resolution, 1u);
  EXPECT_EQ(clip.param(ControlId{0}), 1.0f);  // bars

  // Built by hand to reach the plural forms: three notes and two bars, in the order of the
  // struct's fields, where the landing above gave one of each.
  phrase::Captured c{"clip 9", "Keys", {}, NodeId{}, 3, 2};
  EXPECT_EQ(c.summary(), "captured 2 bars \u00b7 3 notes \u00b7 Keys \u2192 clip 9");
  // Problems follow the summary after a dash, joined by semicolons; an empty list adds nothing.
  c.problems = {"one", "two"};
  EXPECT_EQ(c.summary(), "captured 2 bars \u00b7 3 notes \u00b7 Keys \u2192 clip 9 \u2014 one; two");
}

TEST_F(TakeLanding, APhraseLandsInItsKeyboardsGridNotTheOneAskedFrom) {
  const NodeId shell = block("subgrid", "Shell");
  const NodeId keys = g.add_in(shell, "keyboard").value();
  g.doc_mut().set_position(keys, Pos{3, 1});
  CapturedBars bars;
  bars.bars = 1;
  bars.lane.resolution = 3840;
  bars.lane.positions = Positions::Free;
  bars.lane.notes = {NoteEvent{0, 0.25f, 0, std::nullopt, std::nullopt}};
  // The root is passed as the grid, yet the clip's owner must be the shell that holds the
  // keyboard; its cell is worked out in that grid too, 3 + 6 = 9.
  auto out = phrase::land_phrase(g, reg, places, kRootId, keys, bars);
  ASSERT_TRUE(out.has_value()) << out.error();
  const NodeRecord& clip = *g.doc().node(out->clip);
  EXPECT_EQ(clip.owner, shell);
  EXPECT_EQ(clip.pos, (Pos{9, 1}));
}

TEST_F(TakeLanding, ARefusedPhraseChangesNothing) {
  const NodeId keys = block("keyboard", "Keys");
  CapturedBars bars;
  bars.bars = 2;
  bars.lane.resolution = 3840;
  bars.lane.positions = Positions::Free;
  bars.lane.notes = {NoteEvent{0, 0.1f, 0, std::nullopt, std::nullopt}};
  const std::string before = content();
  // Index 1 refuses the second command, so the first has already been applied and must be undone;
  // index 0 would leave nothing to roll back.
  g.refuse_command_at(1);
  EXPECT_EQ(phrase::land_phrase(g, reg, places, kRootId, keys, bars).error(),
            "the capture did not land: Unsupported(\"refused by a test\")");
  EXPECT_TRUE(content() == before);
  // The second refusal comes from the data: a note that starts at NaN makes the lane unusable, and
  // the message names the lane.
  bars.lane.notes[0].at = std::nanf("");
  const auto refused = phrase::land_phrase(g, reg, places, kRootId, keys, bars);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("the capture did not land: lane \"notes\": ")) << refused.error();
  EXPECT_TRUE(content() == before);
}

}  // namespace
}  // namespace vesk::take_test::landing
