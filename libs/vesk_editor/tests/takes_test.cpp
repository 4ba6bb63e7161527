// The editor's record key, take landings, captures of the last bars, the knob morph's slot and
// ends, and the sample rate of the running audio: what each queues for the host, in order.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "editor_fixture.hpp"
#include "vesk_engine/analysis/sample_take.hpp"

namespace vesk::editor::test {
namespace {

// 60 / 120 s per beat × 48000 frames per second = 24000. `armed` states the same tempo and rate,
// so 4 * kBeat (96000 frames) is one bar in these tests; change one and the other must follow.
constexpr uint64_t kBeat = 24000;  // 120 BPM at 48 kHz

// Counts the views rebuilt, one per sampler slot.
struct TakeCountingViews final : SampleViews {
  size_t rebuilt = 0;
  void rebuild(NodeId, uint16_t, const SampleRef*, WaveView) override { ++rebuilt; }
};

// Member order matters: `env` is built before the editor and, since members are destroyed in
// reverse, outlives it.
struct Takes : ::testing::Test {
  QuietEnv env;
  std::unique_ptr<Editor> e = editor_on(no_folders());

  // Blocks go into the grid the editor currently shows. The rename is a second edit on top of the
  // add, and the name matters because status lines quote it, as in "Filter holds no step arrays".
  // An unknown kind would dereference an empty result.
  NodeId add(std::string_view kind, std::string_view name, Pos at = {}) {
    const NodeId id = *e->builder.add_node_at(e->current_scope(), kind, at);
    EXPECT_TRUE(e->builder.apply(cmd::Rename{id, std::string(name)}).has_value());
    return id;
  }
  // Reads the entry at the current history position without a null check, so an edit must have
  // been made first.
  std::string last_label() const { return e->builder.history().entry(e->builder.history_position())->label; }
  // Takes the events as an argument instead of draining the outbox itself, so one drained batch
  // can be both counted and read. Lines keep their queue order.
  std::vector<std::string> statuses(const std::vector<EditorEvent>& events) const {
    std::vector<std::string> lines;
    for (const EditorEvent& event : events)
      if (const auto* s = std::get_if<EditorEvent::Status>(&event.value)) lines.push_back(s->text);
    return lines;
  }
  template <class E>
  static size_t count_of(const std::vector<EditorEvent>& events) {
    size_t n = 0;
    for (const EditorEvent& event : events) n += std::holds_alternative<E>(event.value);
    return n;
  }
  // The one arm the outbox holds.
  std::optional<RecordArm> armed_event() {
    // Taking the outbox empties it, so a second call after one key press finds no arm, and other
    // events queued with the arm are dropped. Were two arms queued, the later would win; a test
    // that cares about the number uses `count_of`.
    std::optional<RecordArm> arm;
    for (const EditorEvent& event : e->take_outbox())
      if (const auto* a = std::get_if<EditorEvent::ArmTake>(&event.value)) arm = a->arm;
    return arm;
  }
  // An arm built by hand, so landings can be tested without pressing the key. Its fields agree
  // with one another: a 1/16 step is 0.25 beats, which at 120 BPM and 48 kHz is 6000 frames,
  // giving 16 steps in a four-beat bar.
  static ArmedRecord armed(std::optional<NodeId> into) {
    ArmedRecord a;
    a.div = "1/16";
    a.into = into;
    a.bpm = 120;
    a.bar_beats = 4;
    a.sample_rate = 48000;
    a.step_beats = 0.25;
    return a;
  }
};

TEST_F(Takes, TheRecordKeyArmsPunchesOutOrSaysWhy) {
  const NodeId keys = add("keyboard", "Keys");
  const NodeId seq = add("sequencer", "Seq");
  const NodeId filt = add("svf", "Filter");
  // The knob counts channels from 1 and the arm counts from 0, so 10 here is expected back as 9
  // below.
  ASSERT_TRUE(e->builder.set_param(ParamRef{keys, ControlId{*e->registry->control_named(*e->builder.doc().node(keys), "channel")}}, 10).has_value());
  // Drops what the setup queued, so the events read next come from the key alone.
  e->take_outbox();

  // Nothing selected, one keyboard: a freeze into it, on its channel.
  e->toggle_record_arm();
  std::optional<RecordArm> arm = armed_event();
  ASSERT_TRUE(arm);
  EXPECT_EQ(arm->into, keys);
  EXPECT_EQ(arm->channel, 9);

  // A selected sequencer decides the target, although the lone keyboard would be chosen with
  // nothing selected.
  e->select_nodes(std::vector{seq});
  e->toggle_record_arm();
  EXPECT_EQ(armed_event()->into, seq);

  e->select_nodes(std::vector{keys, seq, filt});
  e->toggle_record_arm();
  std::vector<EditorEvent> out = e->take_outbox();
  EXPECT_EQ(count_of<EditorEvent::ArmTake>(out), 0u);
  EXPECT_EQ(statuses(out), (std::vector<std::string>{"3 blocks are selected \u2014 a take records into one sequencer, "
                                                     "freezes one keyboard, or makes a curve with nothing selected"}));

  // One selected block is not enough: it must be of a kind that can take a recording. Only the
  // start of the message is checked, after the size check that makes indexing it valid.
  e->select_nodes(std::vector{filt});
  e->toggle_record_arm();
  out = e->take_outbox();
  EXPECT_EQ(count_of<EditorEvent::ArmTake>(out), 0u);
  ASSERT_EQ(statuses(out).size(), 1u);
  EXPECT_TRUE(statuses(out)[0].starts_with("Filter holds no step arrays")) << statuses(out)[0];

  // Two keyboards and nothing selected: a curve take.
  add("keyboard", "Keys 2");
  // The selection still holds the filter, which would be refused again, so it is cleared. With two
  // keyboards there is no single one to freeze into, and the arm names no block.
  e->select_nodes(std::vector<NodeId>{});
  e->toggle_record_arm();
  arm = armed_event();
  ASSERT_TRUE(arm);
  EXPECT_EQ(arm->into, std::nullopt);

  // A running take: the key punches out, never arms again.
  e->recording = 1;
  e->toggle_record_arm();
  out = e->take_outbox();
  EXPECT_EQ(count_of<EditorEvent::PunchOut>(out), 1u);
  EXPECT_EQ(count_of<EditorEvent::ArmTake>(out), 0u);
}

TEST_F(Takes, TheSettingHoldsStillWhileATakeRuns) {
  RecordArmSetting two;
  two.length_bars = 2;
  EXPECT_TRUE(e->set_record_arm(two));
  e->recording = 1;
  RecordArmSetting eight;
  eight.length_bars = 8;
  // A refused setting must leave the earlier one whole: the length stays 2, not 8.
  EXPECT_FALSE(e->set_record_arm(eight));
  EXPECT_EQ(e->record_arm.length_bars, 2u);
}

TEST_F(Takes, ACurveTakeLandsAsOneEntryAndRecompiles) {
  const NodeId filt = add("svf", "Filter");
  Capture cap;
  cap.sample_rate = 48000;
  cap.frames = 4 * kBeat;
  const ParamRef track{filt, ControlId{2}};
  // A rise and fall over one bar, at frames 0, 48000 and 95999. The last sample sits one frame
  // before the end because the capture holds frames 0 to 95999. One track gives the "1 lane" of
  // the label.
  cap.params = {ParamSample{0, track, 0.0f}, ParamSample{2 * kBeat, track, 1.0f}, ParamSample{4 * kBeat - 1, track, 0.0f}};
  // Both fields are set so that the checks after the landing can see it clear them.
  e->recording = 1;
  e->take_phase = take::TakePhase{take::TakePhase::Recording{2, std::nullopt}};
  e->take_outbox();
  // With no target block the landing makes one, which is why this take needs a recompile where the
  // step take below does not.
  const std::optional<RecordOutcome> out = e->land_recording(armed(std::nullopt), 4, cap);
  ASSERT_TRUE(out);
  EXPECT_EQ(e->recording, 0u);
  EXPECT_EQ(e->take_phase, std::nullopt);
  EXPECT_EQ(last_label(), "record into cv_curve \u2014 1 lane");
  const std::vector<EditorEvent> events = e->take_outbox();
  EXPECT_EQ(count_of<EditorEvent::Recompile>(events), 1u);
  EXPECT_EQ(statuses(events), std::vector<std::string>{out->summary()});
  ASSERT_TRUE(e->landing);
  EXPECT_EQ(e->landing->node, out->node);
  EXPECT_EQ(e->landing->progress, 0.0f);
}

TEST_F(Takes, AStepTakeSendsItsLanesWithoutARecompile) {
  const NodeId seq = add("sequencer", "Seq");
  Capture cap;
  cap.sample_rate = 48000;
  cap.frames = 4 * kBeat;
  // Four notes, 60 to 63, one per beat. Note 0 runs from frame 0 to 23999 and note 1 starts at
  // 24000, so no two overlap and the last release, at 95999, is still inside the capture.
  for (uint8_t i = 0; i < 4; ++i) {
    cap.notes.push_back(NoteSample{i * kBeat, 0.8f, static_cast<uint8_t>(60 + i), true});
    cap.notes.push_back(NoteSample{(i + 1) * kBeat - 1, 0, static_cast<uint8_t>(60 + i), false});
  }
  e->take_outbox();
  const std::optional<RecordOutcome> out = e->land_recording(armed(seq), 4, cap);
  ASSERT_TRUE(out);
  const std::vector<EditorEvent> events = e->take_outbox();
  EXPECT_EQ(count_of<EditorEvent::Recompile>(events), 0u);
  EXPECT_EQ(count_of<EditorEvent::ArrayEdited>(events), out->arrays.size());
  // Guards the comparison above, which would also hold if no array had been written and no event
  // sent.
  EXPECT_GE(out->arrays.size(), 2u);

  // A refusal is the status line alone.
  e->recording = 1;
  EXPECT_EQ(e->land_recording(armed(NodeId{99, 0}), 4, cap), std::nullopt);
  EXPECT_EQ(e->recording, 0u);
  EXPECT_EQ(statuses(e->take_outbox()),
            std::vector<std::string>{
                "this take has no block to land in \u2014 the one it was armed on is no longer in the patch"});
}

TEST_F(Takes, CaptureAsksForTheArmsBarsAndLandsBesideTheKeyboard) {
  const NodeId keys = add("keyboard", "Keys");
  e->take_outbox();
  // An unset length and a length of 0 both ask for 4 bars; only a positive one, such as the 2
  // below, is used as it stands.
  for (const std::optional<uint32_t> length : {std::optional<uint32_t>(), std::optional<uint32_t>(0u)}) {
    e->record_arm.length_bars = length;
    e->capture_last();
    const std::vector<EditorEvent> events = e->take_outbox();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<EditorEvent::CaptureLast>(events[0].value), (EditorEvent::CaptureLast{keys, 4}));
  }
  e->record_arm.length_bars = 2;
  e->capture_last();
  EXPECT_EQ(std::get<EditorEvent::CaptureLast>(e->take_outbox().at(0).value).bars, 2u);

  CapturedBars bars;
  bars.bars = 2;
  bars.lane.resolution = 3840;
  bars.lane.positions = Positions::Free;
  bars.lane.notes = {NoteEvent{0, 0.25f, 0, std::nullopt, std::nullopt}};
  const auto landed = e->land_capture(keys, bars);
  ASSERT_TRUE(landed.has_value()) << landed.error();
  const std::vector<EditorEvent> events = e->take_outbox();
  // Order is part of the check: the recompile comes before the launch that names the newly landed
  // clip, and the status line comes last.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<EditorEvent::Recompile>(events[0].value));
  EXPECT_EQ(std::get<EditorEvent::CycleLaunch>(events[1].value).node, landed->clip);
  EXPECT_EQ(std::get<EditorEvent::Status>(events[2].value).text, landed->summary());

  // With nothing selected and a second keyboard present, the choice is ambiguous, so the user is
  // asked to select one.
  e->select_nodes(std::vector<NodeId>{});
  add("keyboard", "Keys 2");
  e->capture_last();
  EXPECT_EQ(statuses(e->take_outbox()),
            std::vector<std::string>{"2 keyboards on the grid \u2014 select the one you played into"});
}

TEST_F(Takes, ACaptureLandsInItsKeyboardsGridWhicheverGridIsShown) {
  // The agent's capture names a keyboard on the top grid, or any keyboard by id, while the editor
  // may show another grid: the clip still stands beside the keyboard, in its grid.
  const NodeId top_keys = add("keyboard", "Keys");
  const NodeId shell = add("subgrid", "Shell", Pos{0, 8});
  const NodeId inner_keys = *e->builder.add_node_at(shell, "keyboard", Pos{2, 2});
  CapturedBars bars;
  bars.bars = 1;
  bars.lane.resolution = 3840;
  bars.lane.positions = Positions::Free;
  bars.lane.notes = {NoteEvent{0, 0.25f, 0, std::nullopt, std::nullopt}};
  const auto grid_of = [&](NodeId node) { return e->builder.doc().node(node)->owner; };

  // First the top grid is shown and the keyboard is inside the shell; then the shell is entered
  // and the keyboard is on the top grid. A landing that used the shown grid would fail both
  // halves.
  ASSERT_EQ(e->current_scope(), kRootId);
  const auto inner = e->land_capture(inner_keys, bars);
  ASSERT_TRUE(inner.has_value()) << inner.error();
  EXPECT_EQ(grid_of(inner->clip), shell);

  e->enter_subgrid(shell);
  ASSERT_EQ(e->current_scope(), shell);
  const auto top = e->land_capture(top_keys, bars);
  ASSERT_TRUE(top.has_value()) << top.error();
  EXPECT_EQ(grid_of(top->clip), kRootId);
}

TEST_F(Takes, TheMorphRidesAMacroAndCapturesItsEnds) {
  EXPECT_EQ(e->capture_morph(MorphEnd::A).error(), "nothing to capture \u2014 this patch has no knobs");
  const NodeId filt = add("svf", "Filter");
  // Slots count from 0 and messages from 1, so slot 0 reads as "macro 1".
  EXPECT_EQ(e->assign_morph(0).value(), "morph rides macro 1");
  EXPECT_EQ(last_label(), "morph on macro 1");
  EXPECT_EQ(e->builder.doc().morph.slot, 0);
  EXPECT_EQ(e->assign_morph(std::nullopt).value(), "morph unassigned");
  EXPECT_EQ(last_label(), "unassign morph");
  const size_t knobs = e->builder.doc().node(filt)->params.size();
  // The morph was unassigned just above, so this also shows that an end can be captured without a
  // macro. The filter is the only block, so its knobs are the whole count.
  EXPECT_EQ(e->capture_morph(MorphEnd::A).value(), fmt::format("captured morph A ({} knobs)", knobs));
  EXPECT_EQ(last_label(), "capture morph A");
  EXPECT_EQ(e->builder.doc().morph.a.size(), knobs);
  // The outbox was not emptied during this test and may hold lines from the earlier steps, so only
  // the last is compared.
  const std::vector<std::string> lines = statuses(e->take_outbox());
  EXPECT_EQ(lines.back(), fmt::format("captured morph A ({} knobs)", knobs));
}

TEST_F(Takes, TheSampleRateRebuildsTheStoreOnlyWhenItChanges) {
  auto views = std::make_shared<TakeCountingViews>();
  e->sample_views = views;
  add("sampler", "Sampler");
  const size_t slots = e->registry->samples("sampler").size();
  // With no slots the final count would be 0 == 0 and prove nothing.
  ASSERT_GT(slots, 0u);
  for (const float bad : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    e->set_sample_rate(bad);
    EXPECT_EQ(e->sample_rate, Editor::kDefaultSampleRate);
  }
  EXPECT_EQ(views->rebuilt, 0u);
  e->set_sample_rate(44100);
  // The repeated rate must do nothing: a second rebuild would leave twice `slots` in the count.
  e->set_sample_rate(44100);
  EXPECT_EQ(e->sample_store.sample_rate(), 44100.0f);
  EXPECT_EQ(e->sample_rate, 44100.0f);
  EXPECT_EQ(views->rebuilt, slots);
}

TEST_F(Takes, ASampleTakeIsAdoptedAndItsSlotAnnounced) {
  Scratch scratch;
  // The take becomes a file in the user library, so the library is pointed at a scratch folder
  // before landing.
  e->user_library = userlib::UserLibrary{scratch.path, e->storage};
  auto views = std::make_shared<TakeCountingViews>();
  e->sample_views = views;
  const NodeId osc = add("sine_osc", "Osc");
  const NodeId sampler = add("sampler", "Sampler");
  ASSERT_TRUE(e->builder.connect_in(kRootId, {osc, "out"}, {sampler, "record"}).has_value());
  e->take_outbox();
  LiveTake live;
  live.start = 0;
  live.first = 0;
  // 96000 frames at 48 kHz are 2.00 s, or four beats at 120 BPM: the "2.00 s over 1 bar(s)" of the
  // summary.
  live.left.assign(96000, 0.5f);
  live.right.assign(96000, 0.5f);
  // The note and knob capture is empty; the audio arrives only through the last argument.
  const std::optional<RecordOutcome> out = e->land_recording(armed(sampler), 4, Capture{}, live);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->summary(), "recorded 2.00 s over 1 bar(s) into take-1.wav (96000 frames) on Sampler");
  const auto slot = take::sample_control(e->builder.doc(), *e->registry, sampler);
  const SampleRef* ref = e->builder.doc().node(sampler)->sample(ControlId{slot->second});
  ASSERT_NE(ref, nullptr);
  EXPECT_NE(e->sample_store.entry(*ref), nullptr);
  EXPECT_GT(views->rebuilt, 0u);
  const std::vector<EditorEvent> events = e->take_outbox();
  EXPECT_EQ(count_of<EditorEvent::Recompile>(events), 1u);
  // The loop below passes when it finds no such event, so the count has to be settled first.
  ASSERT_EQ(count_of<EditorEvent::SampleChanged>(events), 1u);
  for (const EditorEvent& event : events)
    if (const auto* changed = std::get_if<EditorEvent::SampleChanged>(&event.value))
      EXPECT_EQ(*changed, (EditorEvent::SampleChanged{sampler, slot->second}));
  EXPECT_EQ(statuses(events), std::vector<std::string>{out->summary()});
}

}  // namespace
}  // namespace vesk::editor::test
