// Interaction around the canvas: drags cancelled by each kind of caller, bands, selections by id,
// MIDI and OSC learn, folds and sampler windows; and saved gestures played through a deck with no
// audio device, the strip cell's texts and the keyboard's note sink.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "value_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::editor::test {
namespace {

// The performance patch with a cable lfo 1 → lfo 2 and an undoable edit of lfo 3's knob.
struct Gestures : Values {
  // Declaration order matters here: the edge is built from the two ports above it, and both
  // lookups need the patch that the base class has already built.
  PortId from = *doc().port_by_name_and_dir(lfo1, "out", PortDir::Output);
  PortId to = node(lfo2).ports.entries.front().id;
  Edge edge{from, to};

  // The cable is made through a recorded command, then its events are drained so that each test
  // starts with an empty outbox.
  Gestures() {
    ok(cmd::Connect{from, to});
    drain();
  }

  // A knob drag and a cable-depth drag in flight, a band, an assignment and a canvas interaction.
  void start_everything() {
    // The knob goes through the editor's own drag mode. The cable drag is assembled by hand: the
    // document gets 0.3 without a history entry, and the drag record holds the start 1.0 and that
    // same 0.3 as its last written value.
    e->set_value(ValueTarget::knob(plain(bass)), ValueMode::drag(false), 0.6f);
    e->builder.set_edge_amount_unrecorded(edge, 0.3f);
    e->edge_drag = EdgeDrag{true, edge, 1.0f, 0.3f};
    e->selection.set_nodes(std::vector{bass, lfo1});
    e->band = std::vector{lead};
    // A failed ASSERT leaves only this helper, not the test that called it, so the lines after it
    // would be skipped while the test went on.
    ASSERT_TRUE(e->begin_assign(lfo1));
    e->pointer = std::string("moving 2 blocks");
    drain();
  }
};

// Runs one set of unfinished interactions through each caller and expects the same clean-up. The
// knob's start value of 0.2 is recorded before the loop, so later rounds depend on each caller
// leaving it at 0.2.
TEST_F(Gestures, EveryCallerEndsTheBandTheAssignmentThePointerAndPutsBothDragsBack) {
  const ParamRef knob = plain(bass);
  put(knob, 0.2f);
  struct Caller {
    std::string name;
    std::function<void(Gestures&)> prepare;  // before the drags start
    std::function<void(Gestures&)> run;
  };
  // The order counts: replacing the document removes every block the other callers use, so it must
  // stay last. The undo caller first records an edit of another knob, because otherwise undo would
  // take back the 0.2 that the test checks for afterwards.
  const std::vector<Caller> callers{
      {"undo", [](Gestures& g) { g.put(g.plain(g.lfo3), 0.4f); }, [](Gestures& g) { g.e->undo(); }},
      {"redo",
       [](Gestures& g) {
         // Redo needs something undone. Doing this in the prepare step keeps that undo from ending
         // the drags before the redo under test runs.
         g.put(g.plain(g.lfo3), 0.4f);
         g.e->undo();
       },
       [](Gestures& g) { g.e->redo(); }},
      {"scope change", [](Gestures&) {}, [](Gestures& g) { g.e->enter_subgrid(g.drums); }},
      {"document replaced", [](Gestures&) {},
       [](Gestures& g) {
         g.e->external_document_replaced(GraphBuilder(g.registry()), PatchMeta{}, std::nullopt, "replaced");
       }},
  };
  for (const Caller& caller : callers) {
    SCOPED_TRACE(caller.name);
    caller.prepare(*this);
    start_everything();
    caller.run(*this);
    const std::vector<EditorEvent> events = drain();
    // Step 1: nothing of the band is restored, and nothing else is left in progress.
    EXPECT_FALSE(e->band.has_value());
    // The band had stored lead as the selection to go back to. Seeing exactly that selection would
    // mean the band was restored, as cancel_marquee does, instead of dropped.
    EXPECT_NE(e->selection.nodes(), std::vector{lead});
    EXPECT_FALSE(e->assign.has_value());
    EXPECT_FALSE(e->pointer.has_value());
    // Steps 2 and 3: both drags end, their start values told to the plan as live values.
    EXPECT_FALSE(e->edge_drag.active);
    EXPECT_FALSE(e->knob_drag.active);
    // The cable's first depth event must already carry the start value 1.0, not the dragged 0.3.
    EXPECT_EQ(only<EditorEvent::EdgeDepth>(events).front(), (EditorEvent::EdgeDepth{edge, 1.0f, false}));
    const auto values = only<EditorEvent::ParamValue>(events);
    // The value is looked for anywhere in the list, so values that the caller itself announces,
    // such as the undone knob's, do not disturb the check.
    EXPECT_NE(std::find(values.begin(), values.end(), param_value(knob, 0.2f)), values.end());
    if (caller.name == "document replaced") {
      EXPECT_TRUE(doc().nodes.empty() || !doc().node(bass));
      return;  // the last caller: the patch is gone
    }
    EXPECT_EQ(value(knob), 0.2f);
    EXPECT_EQ(doc().edge_amount(edge), 1.0f);
    // Returns to the top level after the scope change, so that the next caller starts from the
    // same place.
    e->ascend_to(0);
    drain();
  }
}

TEST_F(Gestures, ADragIsPutBackOnlyOverTheSameBits) {
  const ParamRef knob = plain(bass);
  put(knob, 0.5f);
  // The document holds +0 where the drag wrote −0: another edit, not the drag's value.
  e->builder.set_param_value_unrecorded(knob, 0.0f);
  // The two zeros compare equal as floats but differ in their sign bit. A plain == would take the
  // document's value for the drag's own and put back 0.5.
  e->knob_drag = KnobDrag{true, knob, 0.5f, -0.0f};
  drain();
  e->cancel_gestures();
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(value(knob), 0.0f);
  // The equality check above would also pass for −0, so the sign has to be tested separately.
  EXPECT_FALSE(std::signbit(value(knob)));

  // A drag whose last value is not a number never matches the document.
  e->knob_drag = KnobDrag{true, knob, 0.5f, std::nanf("")};
  e->cancel_gestures();
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(value(knob), 0.0f);
}

// Three calls are made but only the middle one has a band to cancel. The single status line at the
// end proves that the other two said nothing as well as changed nothing.
TEST_F(Gestures, CancellingABandRestoresItsSelectionOnce) {
  e->cancel_marquee();  // no band
  e->selection.set_nodes(std::vector{bass});
  e->band = std::vector{lead, lfo1};
  e->cancel_marquee();
  EXPECT_EQ(e->selection.nodes(), (std::vector{lead, lfo1}));
  e->selection.set_nodes(std::vector{bass});
  e->cancel_marquee();  // already cancelled
  EXPECT_EQ(e->selection.nodes(), std::vector{bass});
  EXPECT_EQ(statuses(drain()), std::vector<std::string>{"band cancelled"});
}

TEST_F(Gestures, SelectingByIdKeepsTheBlocksThatExistInOrderAndDropsTheCable) {
  e->selection.cable = edge;
  // The list holds lfo2 twice and an id with no block. The first mention fixes the place, so the
  // result is lfo2, bass, kick.
  e->select_nodes(std::vector{lfo2, NodeId{900, 0}, bass, lfo2, kick});
  EXPECT_EQ(e->selection.nodes(), (std::vector{lfo2, bass, kick}));
  EXPECT_FALSE(e->selection.cable.has_value());
}

TEST_F(Gestures, MidiAndOscLearnArmAndClearEachOther) {
  const ParamRef knob = plain(bass);
  const ParamRef setting_knob = setting(lfo1);
  // The refusal text is taken from the MIDI library once and expected behind both prefixes, since
  // MIDI and OSC learn turn down a setting for the same reason.
  const std::string why = *midi::refusal(doc(), setting_knob, registry());

  e->start_osc_learn(OscLearnTarget::launch(lead));
  // The picker is filled with leftovers so that a later comparison with an empty one proves it was
  // reset.
  e->osc_picker = OscPicker{"/typed", "/chosen", 3};
  drain();
  // A setting can't be learned, and the OSC learn waiting stays armed.
  e->start_midi_learn(setting_knob);
  EXPECT_EQ(statuses(drain()), std::vector{"can't MIDI learn: " + why});
  EXPECT_TRUE(e->osc_learn.has_value());
  EXPECT_FALSE(e->midi_learn.armed);

  e->start_midi_learn(knob);
  std::vector<EditorEvent> events = drain();
  // The order is part of the contract: the waiting OSC learn is cleared before the MIDI learn is
  // armed, so a listener never sees both armed.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].is<EditorEvent::OscLearnCleared>());
  EXPECT_EQ(*events[1].get<EditorEvent::MidiLearnArm>(), EditorEvent::MidiLearnArm{knob});
  EXPECT_FALSE(e->osc_learn.has_value());
  EXPECT_EQ(e->osc_picker, OscPicker{});
  EXPECT_TRUE(e->midi_learn.armed);
  EXPECT_EQ(e->midi_learn.target, knob);

  // OSC on a setting knob: the refusal and nothing else.
  e->start_osc_learn(OscLearnTarget::of_knob(setting_knob));
  EXPECT_EQ(statuses(drain()), std::vector{"can't bind OSC: " + why});
  EXPECT_TRUE(e->midi_learn.armed);
  EXPECT_FALSE(e->osc_learn.has_value());

  // Half-typed picker state from an earlier attempt must not carry over into the new learn.
  e->osc_picker = OscPicker{"/half", std::nullopt, 5};
  e->start_osc_learn(OscLearnTarget::of_knob(knob));
  events = drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[0].is<EditorEvent::MidiLearnDisarm>());
  EXPECT_EQ(*events[1].get<EditorEvent::OscLearnArm>(), EditorEvent::OscLearnArm{OscLearnTarget::of_knob(knob)});
  EXPECT_EQ(events[2].get<EditorEvent::Status>()->text,
            "Bind OSC: move a control on the sender and press Enter, or type an address (Esc cancels)");
  EXPECT_FALSE(e->midi_learn.armed);
  EXPECT_EQ(e->osc_picker, OscPicker{});

  e->osc_picker.typed = "/x";
  e->clear_osc_learn();
  events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].is<EditorEvent::OscLearnCleared>());
  EXPECT_EQ(e->osc_picker, OscPicker{});
  // With nothing armed, clearing is silent, so callers may repeat it without sending a second
  // cleared event.
  e->clear_osc_learn();
  EXPECT_TRUE(drain().empty());
}

// A seat plan whose kinds fold "filter" at 0, "mod" at 3 and "far" at 8.
struct FoldingSeats final : SeatHeights {
  float content_h(const ModuleSpec&, const NodeRecord&, uint8_t) const override { return 0.0f; }
  bool body_fills_block(const ModuleSpec&, const NodeRecord&, uint8_t) const override { return false; }
  // Open folds travel as an eight-bit mask, so the usable indices are 0 to 7. The group at 8
  // exists to be the first one that does not fit.
  std::optional<uint32_t> fold_index(const ModuleSpec&, std::string_view group) const override {
    static const std::map<std::string_view, uint32_t> groups{{"filter", 0}, {"mod", 3}, {"far", 8}};
    const auto it = groups.find(group);
    return it == groups.end() ? std::nullopt : std::optional(it->second);
  }
};

TEST_F(Gestures, FoldsSetAndClearTheGroupsBitAndRememberTheBlockOpenedLast) {
  e->set_fold_open(bass, "mod", true);  // the default plan folds nothing
  EXPECT_TRUE(e->fold_masks.empty());
  e->seats = std::make_shared<FoldingSeats>();

  e->set_fold_open(bass, "mod", true);
  e->set_fold_open(lfo1, "filter", true);
  e->set_fold_open(bass, "filter", true);
  // Index 3 gives 8 and index 0 gives 1, together 0b1001. The opening of lfo1's fold in between
  // touches only that block's mask.
  EXPECT_EQ(e->fold_masks.at(bass), 0b1001);
  EXPECT_EQ(e->last_opened_fold, bass);
  // Closing clears just its own bit and does not count as opening, so the block opened last stays
  // the same.
  e->set_fold_open(bass, "mod", false);
  EXPECT_EQ(e->fold_masks.at(bass), 0b0001);
  EXPECT_EQ(e->last_opened_fold, bass);

  // Ignored: an index past the mask, an unknown group, a missing block, a kind the registry lacks.
  e->builder.doc_mut().node_mut(lfo3)->kind = "no_such_kind";
  e->set_fold_open(lfo2, "far", true);
  e->set_fold_open(lfo2, "reverb", true);
  e->set_fold_open(NodeId{900, 0}, "mod", true);
  e->set_fold_open(lfo3, "mod", true);
  e->set_fold_open(lfo2, "mod", false);  // closing a block with no mask creates none
  // The two entries are bass and lfo1. None of the five ignored calls may add an empty mask for
  // its block.
  EXPECT_EQ(e->fold_masks.size(), 2u);
  EXPECT_EQ(e->fold_masks.at(lfo1), 0b0001);
  EXPECT_EQ(e->last_opened_fold, bass);
}

// Sample views that only count what they were asked to build.
struct CountingViews final : SampleViews {
  // Only the presence of a sample is kept, not the pointer, so a recorded call does not depend on
  // how long the sample lives.
  struct Call {
    NodeId block;
    uint16_t slot;
    bool has_sample;
    WaveView view;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  void rebuild(NodeId block, uint16_t slot, const SampleRef* sample, WaveView view) override {
    calls.push_back({block, slot, sample != nullptr, view});
  }
};

TEST_F(Gestures, AWaveViewStoresOnlyWindowsOtherThanTheWholeSampleAndRebuildsOnChange) {
  const NodeId sampler = block(kRootId, "sampler", "break");
  const auto views = std::make_shared<CountingViews>();
  e->sample_views = views;
  const uint16_t slot = registry().samples("sampler").front().control;

  e->set_wave_view(sampler, 0.0f, 1.0f);  // the whole sample, no entry: not even a rebuild
  EXPECT_TRUE(views->calls.empty());
  e->set_wave_view(sampler, 0.25f, 0.5f);
  EXPECT_EQ(e->wave_views.at(sampler), (WaveView{0.25f, 0.5f}));
  EXPECT_EQ(views->calls, (std::vector<CountingViews::Call>{{sampler, slot, false, {0.25f, 0.5f}}}));
  e->set_wave_view(sampler, 0.25f, 0.5f);  // equal
  // Not-a-number is turned away before anything changes: no rebuild happens, and the stored window
  // is still there for the next call to remove.
  e->set_wave_view(sampler, std::nanf(""), 0.5f);
  EXPECT_EQ(views->calls.size(), 1u);
  // A second value above 1 is not kept as a window. The entry goes away, and because that changes
  // the view, one more rebuild runs with the default window.
  e->set_wave_view(sampler, 0.25f, 1.5f);
  EXPECT_FALSE(e->wave_views.contains(sampler));
  EXPECT_EQ(views->calls.back(), (CountingViews::Call{sampler, slot, false, WaveView{}}));

  // A block that is gone keeps its window out of the map and builds nothing.
  e->set_wave_view(NodeId{900, 0}, 0.1f, 0.2f);
  EXPECT_EQ(e->wave_view_of(NodeId{900, 0}), (WaveView{0.1f, 0.2f}));
  EXPECT_EQ(views->calls.size(), 2u);
}

TEST_F(Gestures, TheNoteSinkQueuesOneNotePlayedPerNote) {
  // The sink is called directly, as a keyboard would. Press and release each become an event of
  // their own, in the order played.
  const auto sink = e->note_sink();
  sink(KeyboardNote{0.8f, 60, true});
  sink(KeyboardNote{0.0f, 60, false});
  EXPECT_EQ(only<EditorEvent::NotePlayed>(drain()),
            (std::vector<EditorEvent::NotePlayed>{{{0.8f, 60, true}}, {{0.0f, 60, false}}}));
}

// ---- Saved gestures ---------------------------------------------------------------------------

struct Playback : Gestures {
  Scratch scratch;
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();

  // The editor and this fixture share the deck, so the sample rate set after attaching still
  // reaches the editor. Tests swap the rate or the deck the same way.
  Playback() {
    e->storage = home_at(scratch / "home");
    e->attach_gesture_deck(deck);
    deck->set_sample_rate(48000.0f);
  }

  // Lanes from 0 to `seconds` on the given targets.
  static Gesture ramps(const std::vector<std::string>& targets, float seconds) {
    Gesture g;
    for (const std::string& target : targets) {
      Lane lane;
      lane.param = target;
      lane.sequence = Sequence(SequencePoints{{Point::plain(0.0f, 0.1f), Point::plain(seconds, 0.9f)}, std::nullopt});
      g.lanes.push_back(std::move(lane));
    }
    return g;
  }
  // Builds the text form that lanes use for a knob, block id, dot, parameter name, as in
  // 900:0.cutoff. A control the block does not have gives an empty string.
  std::string address(const ParamRef& p) const {
    for (const ParamValue& v : doc().node(p.node)->params)
      if (v.control == p.control) return p.node.text() + "." + v.name;
    return {};
  }
  void save(std::string_view name, const Gesture& gesture) {
    ASSERT_TRUE(persist::save_gesture(e->storage, name, gesture).has_value());
  }
  // Reading the status drains the whole outbox, so it can be asked once per action. A second call
  // in a row answers (none).
  std::string status() {
    const auto lines = statuses(drain());
    return lines.empty() ? std::string("(none)") : lines.back();
  }
};

// The checks run in the order in which queueing meets them: deck, audio rate, loading the file,
// compiling. Each stage is made to fail while the earlier ones pass, and no failure may leave a
// gesture in the deck.
TEST_F(Playback, EachStepOfQueueingASavedGestureSaysWhyItStopped) {
  save("wobble", ramps({address(plain(bass)), address(plain(lfo1))}, 3.0f));
  save("broken", ramps({"900:0.cutoff"}, 1.0f));

  e->attach_gesture_deck(nullptr);
  EXPECT_FALSE(e->queue_saved_gesture("wobble"));
  EXPECT_EQ(status(), "this shell has no gesture player");

  e->attach_gesture_deck(deck);
  deck->set_sample_rate(std::nullopt);
  EXPECT_FALSE(e->queue_saved_gesture("wobble"));
  EXPECT_EQ(status(), DeckError::no_audio().text());
  deck->set_sample_rate(48000.0f);

  // One name has no file and the other tries to leave the gesture folder. Both are compared with
  // the loader's own error, so the editor must pass that text on unchanged.
  for (const std::string_view name : {std::string_view("nothing-here"), std::string_view("../x")}) {
    EXPECT_FALSE(e->queue_saved_gesture(name));
    EXPECT_EQ(status(), persist::load_gesture(e->storage, name).error());
  }
  EXPECT_TRUE(deck->list().empty());

  // Asking for the next id also uses one up. If this returns n, the broken gesture takes n + 1 and
  // wobble gets n + 2.
  const uint64_t before = deck->next_id();
  // This file loads without trouble but names a block that the patch lacks, so it gets as far as
  // the compile step and fails there, with the gesture's name in front of the reason.
  EXPECT_FALSE(e->queue_saved_gesture("broken"));
  const std::string line = statuses(drain()).back();
  EXPECT_EQ(line.rfind("broken: ", 0), 0u) << line;
  EXPECT_TRUE(deck->list().empty());

  ASSERT_TRUE(e->queue_saved_gesture("wobble"));
  EXPECT_EQ(status(), "playing wobble \u2014 3.0 s, 2 lane(s), 0 note(s); knobs are restored when it ends");
  const std::vector<LiveGesture> live = deck->list();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].tag, "wobble");
  EXPECT_EQ(live[0].length, 144001u);  // frames 0 to 144,000 at 48 kHz: still "3.0 s"
  EXPECT_EQ(live[0].lanes, 2u);
  EXPECT_EQ(live[0].at_s, 0.1f);
  EXPECT_EQ(live[0].id, before + 2);  // the failed compile drew one id, this gesture the next
  // No audio block is processed in these tests, so a queued gesture stays pending and never
  // starts.
  EXPECT_FALSE(live[0].started);
  EXPECT_TRUE(deck->has_pending());
}

// Both lanes aim at macros that reach nothing, so there is more than one warning to choose from.
// What follows the fixed head must mention macro.3 and leave out macro.4.
TEST_F(Playback, OnlyTheFirstCompileWarningIsShown) {
  save("macros", ramps({"macro.3", "macro.4"}, 0.5f));
  ASSERT_TRUE(e->queue_saved_gesture("macros"));
  const std::string line = status();
  const std::string head = "playing macros \u2014 0.5 s, 2 lane(s), 0 note(s); knobs are restored when it ends \u2014 ";
  ASSERT_EQ(line.rfind(head, 0), 0u) << line;
  const std::string warning = line.substr(head.size());
  EXPECT_EQ(warning.rfind("macro.3 reaches nothing", 0), 0u) << warning;
  EXPECT_EQ(warning.find("macro.4"), std::string::npos) << warning;
}

TEST_F(Playback, TheSeventeenthLiveGestureIsRefusedWithTheDecksLimit) {
  save("wobble", ramps({address(plain(bass))}, 3.0f));
  // The same saved gesture may be live many times over; the limit counts live gestures, not names.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(e->queue_saved_gesture("wobble"));
  drain();
  EXPECT_FALSE(e->queue_saved_gesture("wobble"));
  const std::string refused = status();
  EXPECT_EQ(refused, DeckError::live_limit(16, 16).text());
  // Comparing with the deck's error alone would still pass if its wording changed, so the start of
  // the sentence is also written out here.
  EXPECT_EQ(refused.rfind("16 gestures are already live (limit 16) \u2014 ", 0), 0u);
  EXPECT_EQ(deck->list().size(), 16u);
}

TEST_F(Playback, StoppingSaysHowManyStoppedAndTheCellSaysWhatPlays) {
  const Rect region{0, 0, 120, 20};
  // Every drawn cell is collected, so the size of this list shows both that a cell was drawn and
  // that none was.
  std::vector<GestureCellView> drawn;
  const GestureCellDraw draw = [&](const GestureCellView& v) { drawn.push_back(v); };

  e->gesture_cell(region, draw);  // nothing live
  EXPECT_TRUE(drawn.empty());
  e->stop_gestures();
  EXPECT_EQ(status(), "no gesture is playing");

  save("wobble", ramps({address(plain(bass))}, 3.0f));
  save("drift", ramps({address(plain(lfo1))}, 3.0f));
  ASSERT_TRUE(e->queue_saved_gesture("wobble"));
  ASSERT_TRUE(e->queue_saved_gesture("drift"));
  drain();
  e->gesture_cell(region, draw);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].region, region);
  // Both count as waiting because neither has started. The hover text lists them in the order they
  // were queued.
  EXPECT_EQ(drawn[0].text.label, "\u2248 2 gestures (2 waiting)");
  EXPECT_EQ(drawn[0].text.hover,
            "playing: wobble, drift \u2014 knobs are written live and restored when each ends; File \u25b8 Stop "
            "Gestures stops them all");

  e->stop_gestures();
  EXPECT_EQ(status(), "stopped 2 gesture(s); their knobs are restored");
  EXPECT_TRUE(deck->list().empty());

  // Without a deck: no cell, nothing queued.
  e->attach_gesture_deck(nullptr);
  // An attached but empty deck answers that no gesture is playing, while a missing deck gives no
  // message at all. The draw count stays at the one cell from before.
  e->stop_gestures();
  e->gesture_cell(region, draw);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(drawn.size(), 1u);
}

TEST(GestureCell, CountsTheLiveAndTheWaitingAndNamesThemAll) {
  // Only the fields that the cell text depends on are set: the tag, the id that stands in for a
  // missing tag, and whether it has started.
  const auto live = [](std::optional<std::string> tag, uint64_t id, bool started) {
    LiveGesture g;
    g.tag = std::move(tag);
    g.id = id;
    g.started = started;
    return g;
  };
  EXPECT_EQ(gesture_cell_text({}), std::nullopt);
  const std::vector<LiveGesture> one{live("wobble", 1, true)};
  // With one gesture the word is singular, and with none waiting the bracket is left out
  // altogether instead of showing 0.
  EXPECT_EQ(gesture_cell_text(one)->label, "\u2248 1 gesture");
  const std::vector<LiveGesture> three{live("wobble", 1, true), live(std::nullopt, 7, false), live("drift", 9, true)};
  const GestureCellText text = *gesture_cell_text(three);
  EXPECT_EQ(text.label, "\u2248 3 gestures (1 waiting)");
  // The hover is cut at its first dash to compare the names alone. The untagged gesture appears by
  // its id, as gesture 7, and started and waiting ones are listed alike.
  EXPECT_EQ(text.hover.substr(0, text.hover.find(" \u2014")), "playing: wobble, gesture 7, drift");
}

}  // namespace
}  // namespace vesk::editor::test
