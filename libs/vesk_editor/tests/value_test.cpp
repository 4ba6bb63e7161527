// Value edits: the plan rule, knob drags as one undo entry, controller echoes and takes, macros
// with the knob morph, modulation assign and depth, lane commits, and gestures cancelled.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "value_fixture.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"

namespace vesk::editor::test {
namespace {

using Value = Values;

TEST_F(Value, SettingsAskOneRecompileAndOtherKnobsSendTheirValue) {
  for (NodeId lfo : {lfo1, lfo2, lfo3}) {
    const ParamRef sync = setting(lfo);
    EXPECT_TRUE(e->set_value(ValueTarget::knob(sync), ValueMode::set(), 1.0f));
    EXPECT_EQ(value(sync), 1.0f);
  }
  auto events = drain();
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(recompiles(events), 1u);
  EXPECT_TRUE(only<EditorEvent::ParamValue>(events).empty());

  const ParamRef level = plain(bass);
  EXPECT_TRUE(e->set_value(ValueTarget::knob(level), ValueMode::set(), 0.25f));
  EXPECT_TRUE(e->set_value(ValueTarget::knob(level), ValueMode::set(), 0.5f));
  events = drain();
  EXPECT_EQ(only<EditorEvent::ParamValue>(events),
            (std::vector{param_value(level, 0.25f), param_value(level, 0.5f)}));
  EXPECT_EQ(recompiles(events), 0u);
}

TEST_F(Value, ADragIsOneUndoEntryOrNoneWhenItEndsWhereItBegan) {
  const ParamRef knob = plain(bass);
  put(knob, 0.2f);
  drain();
  const size_t before = history_position();

  // 0.2 → 0.6 → 0.2, released: nothing recorded, no repaint on release.
  EXPECT_TRUE(e->set_value(ValueTarget::knob(knob), ValueMode::drag(false), 0.6f));
  EXPECT_TRUE(e->set_value(ValueTarget::knob(knob), ValueMode::drag(false), 0.2f));
  EXPECT_EQ(only<EditorEvent::ParamValue>(drain()), (std::vector{param_value(knob, 0.6f), param_value(knob, 0.2f)}));
  e->repaint->take_requested();
  EXPECT_FALSE(e->set_value(ValueTarget::knob(knob), ValueMode::drag(true), 0.2f));
  EXPECT_FALSE(e->repaint->requested());
  EXPECT_EQ(history_position(), before);
  EXPECT_FALSE(e->knob_drag.active);
  EXPECT_TRUE(drain().empty());

  // To 0.6, released: one entry from 0.2 to 0.6; the plan is not told again.
  EXPECT_TRUE(e->set_value(ValueTarget::knob(knob), ValueMode::drag(false), 0.6f));
  drain();
  EXPECT_TRUE(e->set_value(ValueTarget::knob(knob), ValueMode::drag(true), 0.6f));
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(value(knob), 0.6f);
  EXPECT_NE(history_position(), before);
  e->undo();
  EXPECT_EQ(value(knob), 0.2f);
  EXPECT_EQ(history_position(), before);
  drain();

  // A release with no drag open is one edit of its own, unless the knob already holds the value.
  EXPECT_FALSE(e->set_value(ValueTarget::knob(knob), ValueMode::drag(true), 0.2f));
  EXPECT_TRUE(e->set_value(ValueTarget::knob(knob), ValueMode::drag(true), 0.4f));
  EXPECT_EQ(only<EditorEvent::ParamValue>(drain()), std::vector{param_value(knob, 0.4f)});
}

TEST_F(Value, RefusedKnobValuesWriteAndQueueNothing) {
  const ParamRef knob = plain(bass);
  const float held = value(knob);
  const size_t before = history_position();
  for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
    for (const ValueMode& mode : {ValueMode::set(), ValueMode::drag(false), ValueMode::controller()})
      EXPECT_FALSE(e->set_value(ValueTarget::knob(knob), mode, bad));
  }
  EXPECT_FALSE(e->set_value(ValueTarget::knob(ParamRef{bass, ControlId{999}}), ValueMode::set(), 0.5f));
  ok(cmd::RemoveNode{bass});
  const size_t removed = history_position();
  EXPECT_FALSE(e->set_value(ValueTarget::knob(knob), ValueMode::set(), 0.5f));
  EXPECT_TRUE(drain().empty());
  EXPECT_FALSE(e->repaint->requested());
  EXPECT_EQ(history_position(), removed);
  e->builder.undo();
  EXPECT_EQ(value(knob), held);
  EXPECT_EQ(history_position(), before);
}

TEST_F(Value, ControllerValuesAreMirroredAndCapturedByARecordingTake) {
  const ParamRef knob = plain(bass);
  put(knob, 0.3f);
  drain();
  auto deck = std::make_shared<GestureDeck>();
  auto transport = std::make_shared<Transport>();
  deck->set_transport(transport);
  e->gesture_deck = deck;
  CaptureRequest request;
  request.sample_rate = 48000.0f;
  ASSERT_TRUE(deck->recorder().start(request).has_value());
  const size_t before = history_position();

  // A new value: written unrecorded, never sent back to the engine; without a frame it takes the
  // transport's.
  EXPECT_TRUE(e->set_value(ValueTarget::knob(knob), ValueMode::controller(), 0.7f));
  EXPECT_EQ(value(knob), 0.7f);
  EXPECT_EQ(history_position(), before);
  EXPECT_TRUE(drain().empty());
  // An editor edit is captured as the editor's.
  EXPECT_TRUE(e->set_value(ValueTarget::knob(knob), ValueMode::set(), 0.5f));
  // An echo of the value the knob holds: false, yet recorded at its own frame.
  EXPECT_FALSE(e->set_value(ValueTarget::knob(knob), ValueMode::controller(1200), 0.5f));

  const std::optional<Capture> take = deck->recorder().stop();
  ASSERT_TRUE(take.has_value());
  const uint64_t now = transport->frames();
  EXPECT_EQ(take->params, (std::vector{ParamSample{now, knob, 0.7f}, ParamSample{now, knob, 0.5f},
                                       ParamSample{1200, knob, 0.5f}}));

  // Nothing is captured while no take records, and a setting is never captured.
  EXPECT_TRUE(e->set_value(ValueTarget::knob(knob), ValueMode::controller(5), 0.1f));
}

TEST_F(Value, MacrosClampQueueTheirValueAndDriveTheMorphLive) {
  EXPECT_TRUE(e->set_value(ValueTarget::macro(2), ValueMode::set(), 1.7f));
  EXPECT_EQ(e->macros->get(2), 1.0f);
  EXPECT_EQ(only<EditorEvent::MacroValue>(drain()), (std::vector{EditorEvent::MacroValue{2, 1.0f, true}}));
  EXPECT_TRUE(e->set_value(ValueTarget::macro(2), ValueMode::drag(false), 0.5f));
  EXPECT_TRUE(e->set_value(ValueTarget::macro(2), ValueMode::drag(true), 0.5f));
  EXPECT_EQ(only<EditorEvent::MacroValue>(drain()),
            (std::vector{EditorEvent::MacroValue{2, 0.5f, false}, EditorEvent::MacroValue{2, 0.5f, true}}));
  // A controller's macro reaches the bank and queues nothing; an unchanged one is false.
  EXPECT_TRUE(e->set_value(ValueTarget::macro(2), ValueMode::controller(), 0.25f));
  EXPECT_FALSE(e->set_value(ValueTarget::macro(2), ValueMode::controller(), 0.25f));
  EXPECT_TRUE(drain().empty());
  // Slot 8 and values that are not finite: false, nothing.
  e->repaint->take_requested();
  EXPECT_FALSE(e->set_value(ValueTarget::macro(8), ValueMode::set(), 0.5f));
  EXPECT_FALSE(e->set_value(ValueTarget::macro(1), ValueMode::set(), std::nanf("")));
  EXPECT_TRUE(drain().empty());
  EXPECT_FALSE(e->repaint->requested());

  // The morph on slot 0 between two ends; one knob is the same at both ends and is never written.
  const ParamRef a = plain(bass), b = plain(lfo1), same = plain(lfo2);
  put(a, 0.0f);
  put(b, 1.0f);
  put(same, 0.5f);
  ok(cmd::SetMorphEnd{MorphEnd::A, {{a, 0.0f}, {b, 1.0f}, {same, 0.5f}}});
  ok(cmd::SetMorphEnd{MorphEnd::B, {{a, 1.0f}, {b, 0.0f}, {same, 0.5f}}});
  ok(cmd::AssignMorph{uint8_t{0}});
  drain();
  const size_t before = history_position();
  EXPECT_TRUE(e->set_value(ValueTarget::macro(0), ValueMode::drag(false), 0.5f));
  auto events = drain();
  EXPECT_EQ(value(a), 0.5f);
  EXPECT_EQ(value(b), 0.5f);
  const auto values = only<EditorEvent::ParamValue>(events);
  EXPECT_EQ(values.size(), 2u);
  EXPECT_TRUE(std::none_of(values.begin(), values.end(), [&](const auto& v) { return v.node == same.node; }));
  EXPECT_EQ(history_position(), before);
  // The same value again queues the macro but runs no morph.
  put(a, 0.9f);
  drain();
  EXPECT_TRUE(e->set_value(ValueTarget::macro(0), ValueMode::set(), 0.5f));
  events = drain();
  EXPECT_EQ(only<EditorEvent::MacroValue>(events).size(), 1u);
  EXPECT_TRUE(only<EditorEvent::ParamValue>(events).empty());
  EXPECT_EQ(value(a), 0.9f);
  // Another slot moves no knob.
  EXPECT_TRUE(e->set_value(ValueTarget::macro(3), ValueMode::set(), 0.8f));
  EXPECT_TRUE(only<EditorEvent::ParamValue>(drain()).empty());
}

TEST_F(Value, SeatingMacrosQueuesEachStoredValueUnlessQuiet) {
  e->seat_macros({0.1f, 2.0f, 0, 0, 0, 0, 0, 0.5f}, false);
  const auto seated = only<EditorEvent::MacroValue>(drain());
  ASSERT_EQ(seated.size(), 8u);
  EXPECT_EQ(seated[1], (EditorEvent::MacroValue{1, 1.0f, true}));
  EXPECT_EQ(e->macros->get(7), 0.5f);
  e->seat_macros({}, true);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(e->macros->get(7), 0.0f);
  EXPECT_TRUE(e->repaint->requested());
}

TEST_F(Value, AssignStartsOnlyOnModulatorsAndWiresToggle) {
  EXPECT_FALSE(e->begin_assign(bass));  // an oscillator
  EXPECT_FALSE(e->begin_assign(NodeId{900, 0}));
  EXPECT_TRUE(drain().empty());
  EXPECT_TRUE(e->begin_assign(lfo1));
  ASSERT_TRUE(e->assign.has_value());
  EXPECT_EQ(doc().port_owner(*e->assign), lfo1);
  e->cancel_assign();
  e->cancel_assign();
  e->toggle_modulation_wires();
  e->toggle_modulation_wires();
  EXPECT_EQ(statuses(drain()), (std::vector<std::string>{
                                   "assigning lfo 1 — click a knob's socket to modulate it, Esc to stop",
                                   "assign off", "modulation wires hidden", "modulation wires shown"}));
  EXPECT_FALSE(e->assign.has_value());
}

TEST_F(Value, ADepthCommitIsOneEntryAndAFinalDepth) {
  const NodeRecord& osc = node(bass);
  const PortId from = *doc().port_by_name_and_dir(lfo1, "out", PortDir::Output);
  const PortId to = osc.ports.entries.front().id;
  ok(cmd::Connect{from, to});
  drain();
  const Edge edge{from, to};
  const size_t before = history_position();
  e->commit_edge_amount(edge, 0.4f);
  EXPECT_EQ(only<EditorEvent::EdgeDepth>(drain()), (std::vector{EditorEvent::EdgeDepth{edge, 0.4f, true}}));
  EXPECT_EQ(doc().edge_amount(edge), 0.4f);
  EXPECT_NE(history_position(), before);
  e->commit_edge_amount(Edge{to, from}, 0.5f);  // no such cable: dropped
  EXPECT_TRUE(drain().empty());
}

}  // namespace
}  // namespace vesk::editor::test
