/*
 * Pushes notes and knob moves through a record tap into the audio side's bounded ring, then checks
 * what the core makes of them. `pump_recording` and `stop_recording` run on the core and carry the
 * ring's events to the editor and the recorder. The two sides share the tap's `recording` flag,
 * which decides whether notes enter the ring, and its `dropped` count of notes a full ring
 * refused. `Armed` brings the core to the state a running take needs, and each test then ends the
 * take by landing, discarding or deactivating.
 */
#include <gtest/gtest.h>

#include <string>

#include "core_rig.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_engine/edit/recorder.hpp"

namespace vesk::clap {
namespace {

using testing::CoreRig;
using testing::patch;

// The active core with its transport playing from frame 0 and a take armed to start at once (into
// `into`, or a curve take), the tap's flag raised as arming raises it.
struct Armed : CoreRig {
  // Activation has to come first: `arm` dereferences the deck's transport position, which is empty
  // once the core is inactive. The patch must also hold a "sine_osc" with at least one parameter,
  // since the node lookup and `front()` are used unchecked.
  explicit Armed(bool arm = true) {
    EXPECT_TRUE(core->activate(512, 48000.0f));
    core->transport->set_playing(true);
    osc = first_of("sine_osc");
    knob = ParamRef{osc, core->editor.builder.doc().node(osc)->params.front().control};
    if (arm) this->arm(std::nullopt);
  }
  NodeId first_of(std::string_view kind) const {
    for (const auto& [id, node] : core->editor.builder.doc().nodes)
      if (node.kind == kind) return id;
    return {};
  }
  // The ASSERT leaves this function alone, not the calling test, so a refused arming keeps
  // `recording` down and later checks fail there. The count is zeroed before the flag goes up, so
  // it covers this take's drops and no earlier ones.
  void arm(std::optional<NodeId> into) {
    RecordArm request;
    request.quantize = LaunchQuantize::immediate();
    request.into = into;
    auto armed = core->deck->recorder().arm(request, *core->deck->transport_at());
    ASSERT_TRUE(armed) << armed.error();
    core->editor.recording = 1;
    core->tap->dropped = 0;
    core->tap->recording = true;
  }
  RecordTap tap() const { return audio->record_tap(); }
  NodeId osc;
  ParamRef knob;
};

TEST(RecordTap, NotesTravelOnlyWhileATakeIsArmedKnobsAlways) {
  Armed rig(false);
  RecordTap tap = rig.tap();
  tap.note(10, 60, true, false, 0, 0.8f);
  EXPECT_TRUE(rig.audio->recorded.empty());
  EXPECT_TRUE(tap.knob(10, rig.knob.node, rig.knob.control.value, 0.3f));
  EXPECT_EQ(rig.audio->recorded.size(), 1u);
  rig.core->tap->recording = true;
  tap.note(11, 60, true, true, 3, 0.8f);
  // Two entries are the knob move and note 11; note 10 came before the flag was raised and was
  // never stored.
  EXPECT_EQ(rig.audio->recorded.size(), 2u);
  // A full ring counts what it refused, and only while recording.
  while (!rig.audio->recorded.full()) tap.note(12, 61, false, false, 0, 0);
  tap.note(13, 62, true, false, 0, 1);
  EXPECT_EQ(rig.core->tap->dropped.load(), 1u);
  rig.core->tap->recording = false;
  tap.note(14, 62, true, false, 0, 1);
  EXPECT_EQ(rig.core->tap->dropped.load(), 1u);
}

TEST(RecordTap, TenThousandNotesAllocateNothingAndTakeNoLock) {
  Armed rig;
  RecordTap tap = rig.tap();
  // The lock counter is compared before and after, while the guard watches allocation in the inner
  // scope. That scope closes ahead of the EXPECT lines, so it covers the tap calls and nothing
  // else.
  const size_t locks = dorvek::testkit::thread_mutex_locks();
  {
    dorvek::testkit::AllocGuard guard;
    for (uint32_t i = 0; i < 10000; ++i) tap.note(i, static_cast<uint8_t>(i % 128), (i & 1) == 0, false, 0, 0.5f);
  }
  EXPECT_EQ(dorvek::testkit::thread_mutex_locks(), locks);
  EXPECT_EQ(rig.audio->recorded.size(), 1024u);
  // The ring keeps the first 1024 notes and refuses the rest without waiting: 10000 - 1024 = 8976
  // are counted.
  EXPECT_EQ(rig.core->tap->dropped.load(), 10000u - 1024u);
}

TEST(Recording, AnOverflowIsCountedAndReportedWhenTheTakeLands) {
  Armed rig;
  RecordTap tap = rig.tap();
  for (uint32_t i = 0; i < 1100; ++i) tap.note(100 + i, 60, (i & 1) == 0, false, 0, 0.7f);
  EXPECT_EQ(rig.audio->recorded.size(), 1024u);
  (void)rig.core->stop_recording(true);
  // Landing lowers the flag and empties the ring, and the drop count goes into the status: 1100
  // notes less 1024 held gives the 76 in the text.
  EXPECT_FALSE(rig.core->tap->recording.load());
  EXPECT_TRUE(rig.audio->recorded.empty());
  EXPECT_EQ(rig.core->status.text,
            "76 recorded event(s) were dropped \u2014 the plugin window was not drawing, so nothing emptied the "
            "recording ring between blocks");
  EXPECT_FALSE(rig.core->status.warning);
}

TEST(Recording, KnobMovesReachTheEditorAsAControllersAndTheCaptureSeesThem) {
  Armed rig;
  RecordTap tap = rig.tap();
  const size_t history = rig.core->editor.builder.history_position();
  ASSERT_TRUE(tap.knob(200, rig.knob.node, rig.knob.control.value, 0.25f));
  // A block removed since, and a key no note has: nothing, and nothing said.
  ASSERT_TRUE(tap.knob(201, NodeId{999, 0}, rig.knob.control.value, 0.5f));
  rig.audio->recorded.push(RecordedEvent::note(202, 200, true, false, 0, 1));
  rig.core->pump_recording();
  const std::optional<float> param = rig.core->editor.builder.doc().node(rig.osc)->param(rig.knob.control);
  ASSERT_TRUE(param);
  EXPECT_NEAR(*param, 0.25f, 1e-6f);
  // The move changes the parameter in the document yet adds no undo step.
  EXPECT_EQ(rig.core->editor.builder.history_position(), history);
  EXPECT_TRUE(rig.core->status.text.empty());
  // Stops the recorder directly instead of through `stop_recording`, so the capture can be
  // inspected before anything lands. One parameter is expected because the move for the absent
  // node 999 left no trace.
  auto stopped = rig.core->deck->recorder().stop_record();
  ASSERT_TRUE(stopped);
  ASSERT_EQ(stopped->second.params.size(), 1u);
  EXPECT_TRUE(stopped->second.notes.empty());
}

TEST(Recording, ThePumpEchoesBothBanks) {
  Armed rig(false);
  rig.host_bank->set(2, 0.6f);
  // Different slots in the two banks show that echoing one does not overwrite the other's value
  // with its own.
  rig.core->plan_bank->first->set(5, 0.4f);
  rig.core->pump_recording();
  EXPECT_FLOAT_EQ(rig.core->editor.macros->get(2), 0.6f);
  EXPECT_FLOAT_EQ(rig.core->editor.macros->get(5), 0.4f);
}

TEST(Recording, StoppingAnswersWhetherTheCallerRecompiles) {
  // Nothing armed: false, the status as it was.
  {
    Armed rig(false);
    rig.core->status = {"kept", true};
    EXPECT_FALSE(rig.core->stop_recording(true));
    EXPECT_EQ(rig.core->status.text, "kept");
    EXPECT_EQ(rig.core->editor.recording, 0u);
  }
  // Landing off: the take discarded, idle, no status and no recompile.
  {
    Armed rig;
    (void)rig.core->editor.take_outbox();
    rig.tap().note(100, 60, true, false, 0, 0.7f);
    EXPECT_FALSE(rig.core->stop_recording(false));
    EXPECT_EQ(rig.core->editor.recording, 0u);
    EXPECT_FALSE(rig.core->deck->recorder().armed());
    EXPECT_TRUE(rig.core->status.text.empty());
    // The outbox was emptied after the setup, so any Recompile found here would come from the stop
    // itself.
    for (const editor::EditorEvent& e : rig.core->editor.take_outbox())
      EXPECT_FALSE(e.is<editor::EditorEvent::Recompile>());
  }
  // A take into a block removed since it was armed cannot land: the caller recompiles.
  {
    Armed rig(false);
    rig.arm(rig.first_of("sine_osc"));
    // The erased node is the one the take was armed into: `rig.osc` comes from the same
    // `first_of("sine_osc")` lookup.
    rig.core->editor.builder.doc_mut().nodes.erase(rig.osc);
    EXPECT_TRUE(rig.core->stop_recording(true));
  }
}

TEST(Recording, DeactivationDiscardsARunningTakeQuietly) {
  Armed rig;
  (void)rig.core->editor.take_outbox();
  rig.tap().note(100, 60, true, false, 0, 0.7f);
  rig.core->deactivate();
  EXPECT_FALSE(rig.core->tap->recording.load());
  EXPECT_FALSE(rig.core->deck->recorder().armed());
  EXPECT_FALSE(rig.core->deck->transport_at());
  EXPECT_EQ(rig.core->editor.recording, 0u);
  EXPECT_TRUE(rig.core->status.text.empty());
  for (const editor::EditorEvent& e : rig.core->editor.take_outbox()) {
    EXPECT_FALSE(e.is<editor::EditorEvent::Recompile>());
    EXPECT_FALSE(e.is<editor::EditorEvent::Status>());
  }
}

}  // namespace
}  // namespace vesk::clap
