// Takes in the application, over audio on the scripted device layer with the transport moved by
// hand: arming (the no-clock refusal, the output tap only for a sampler fed by a port), the phase
// lines of the status, the punch-out at or before the grid line, and a refused landing.
#include <string>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/take_landing.hpp"
#include "vesk_gui/app.hpp"

namespace vesk::gui {
namespace {

using dorvek::audio::FakeLayer;
using testing::ScratchHome;
using testing::TonePatch;

// 60 s / 120 beats × 48000 frames a second = 24000. It holds for the default tempo of a new
// Transport and for the rate that advance() passes.
constexpr uint64_t kBeat = 24000;  // frames per beat at 120 BPM and 48 kHz

struct TakeRig {
  ScratchHome home;
  TonePatch patch;
  // Assigned by make_editor, which runs while the shared editor below is being initialised. These
  // ids, the patch and the home must therefore stay declared above it.
  NodeId fed_sampler, lone_sampler, keys, steps;
  editor::shell::SharedEditor shared;
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  FakeLayer layer;
  // Declared last so that it is destroyed first, while the device layer and the deck it was given
  // still exist.
  std::unique_ptr<App> app;

  // The device layer is set up and handed over before the restart opens audio on it. With false
  // the restart is skipped, and app->audio() stays null.
  explicit TakeRig(bool with_audio = true) : shared(make_editor()) {
    testing::one_output(layer);
    app = App::base(shared, deck, std::make_shared<Transport>(), nodes::shared_registry(), OpenPatch{});
    app->use_devices(layer);
    if (with_audio) app->restart_audio();
  }
  // The two samplers differ only in the cable into the "record" port. The builder is moved into
  // the editor at the end, so later reads of the document go through the shared editor and not
  // through the patch.
  std::unique_ptr<editor::Editor> make_editor() {
    GraphBuilder& b = patch.builder;
    fed_sampler = *b.add("sampler");
    // EXPECT and not ASSERT, because GoogleTest's fatal checks return without a value and can't be
    // used in a function that returns one.
    EXPECT_TRUE(b.connect_in(kRootId, {patch.osc, "out"}, {fed_sampler, "record"}).has_value());
    lone_sampler = *b.add("sampler");
    keys = *b.add("keyboard");
    steps = *b.add("step_seq");
    return std::make_unique<editor::Editor>(std::move(b), nodes::shared_registry(), home.storage);
  }
  RecordArm arm_into(NodeId node, LaunchQuantize quantize = LaunchQuantize::immediate(),
                     std::optional<uint32_t> bars = std::nullopt) const {
    RecordArmSetting setting;
    setting.quantize = std::move(quantize);
    setting.length_bars = bars;
    return setting.arm(node);
  }
  // The lock is a temporary that ends with this statement, so the caller gets a string of its own
  // and holds nothing.
  std::string destination(NodeId node) { return take::destination(shared.lock()->builder.doc(), node); }
  void advance(uint64_t frames) { app->transport()->advance(frames, 48000.0f); }
  uint64_t now() const { return app->transport()->frames(); }
  // Needs running audio, since audio() is dereferenced unchecked. The tests compare this queue's
  // size before and after a step to see whether the step recompiled.
  size_t plans() { return app->audio()->rings().new_plans.size(); }
};

TEST(Takes, WithoutAudioThereIsNoClockToArmAgainst) {
  TakeRig rig(false);
  rig.app->arm_take(RecordArmSetting{}.arm_curve());
  EXPECT_EQ(rig.app->status().text,
            "no audio is running here, so there is no clock to stamp a performance against \u2014 capture records "
            "what is being played on a live patch");
  EXPECT_FALSE(rig.deck->recorder().armed());
  // A punch-out without audio lands whatever the recorder holds: nothing, so the display clears.
  rig.shared.lock()->recording = 1;
  rig.app->land_take();
  EXPECT_EQ(rig.shared.lock()->recording, 0u);
}

TEST(Takes, OnlyASamplerFedByAPortArmsTheTap) {
  struct Case {
    const char* name;
    std::optional<NodeId> into;
    bool tap;
    uint32_t target;  // the editor's take target
  };
  // Lends its node ids to the table. Every rig adds the same blocks in the same order, so an id
  // taken from this one names the same block in the rig each case builds.
  TakeRig probe;
  const std::vector<Case> cases = {
      {"curve", std::nullopt, false, 2},
      {"sampler without a feeding cable", probe.lone_sampler, false, 1},
      {"sampler fed by the oscillator", probe.fed_sampler, true, 1},
      {"keyboard", probe.keys, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeRig rig;
    ASSERT_NE(rig.app->audio(), nullptr);
    // Counted after the rig has started audio, so a plan queued by the start is not taken for one
    // caused by arming.
    const size_t plans = rig.plans();
    rig.app->arm_take(c.into ? rig.arm_into(*c.into) : RecordArmSetting{}.arm_curve());
    ASSERT_TRUE(rig.deck->recorder().armed()) << rig.app->status().text;
    EXPECT_EQ(rig.deck->tap().armed().has_value(), c.tap);
    EXPECT_EQ(rig.plans(), plans + (c.tap ? 1 : 0)) << "only the tap's synchronisation recompiles";
    EXPECT_EQ(rig.shared.lock()->recording, c.target);
    const std::string where = c.into ? rig.destination(*c.into) : std::string("a new curve block");
    EXPECT_TRUE(rig.app->status().text.starts_with("armed: recording into " + where + " on the next grid line"))
        << rig.app->status().text;
  }
}

TEST(Takes, ARefusedArmSaysWhyAndArmsNothingMore) {
  TakeRig rig;
  rig.app->arm_take(rig.arm_into(rig.keys));
  ASSERT_TRUE(rig.deck->recorder().armed());
  // Emptied so that any text found after the second arm must come from the refusal and not from
  // the first arm's message.
  rig.app->set_status("");
  rig.app->arm_take(rig.arm_into(rig.steps));
  EXPECT_FALSE(rig.app->status().text.empty());
  EXPECT_EQ(rig.deck->recorder().armed()->into, rig.keys);
}

TEST(Takes, APunchOutMidCycleFinishesAtTheGridLineAndOneAtOrAfterItLandsAtOnce) {
  {
    SCOPED_TRACE("mid-cycle");
    TakeRig rig;
    rig.app->arm_take(rig.arm_into(rig.fed_sampler));
    const uint64_t start = rig.deck->recorder().armed()->start;
    rig.advance(1000);
    rig.app->land_take();
    // One step of the 1/16 grid is a quarter beat: 6000 frames from the start, 5000 from now.
    EXPECT_EQ(rig.app->status().text, "finishing the take at the grid line \u2014 0.1 s");
    ASSERT_TRUE(rig.deck->recorder().armed());
    // Punching out early only sets the stop; the recorder stays armed until a take_step at or past
    // that frame lands the take.
    EXPECT_EQ(rig.deck->recorder().armed()->stop, start + kBeat / 4);
    rig.app->take_step(rig.now());
    EXPECT_TRUE(rig.deck->recorder().armed()) << "the line is still ahead";
    // Moves exactly onto the line, 6000 − 1000 = 5000 frames, which checks that reaching the stop
    // is enough and passing it isn't needed.
    rig.advance(start + kBeat / 4 - rig.now());
    rig.app->take_step(rig.now());
    EXPECT_FALSE(rig.deck->recorder().armed()) << "landed at the line";
    EXPECT_FALSE(rig.deck->tap().armed());
  }
  {
    SCOPED_TRACE("after the line");
    TakeRig rig;
    rig.app->arm_take(rig.arm_into(rig.fed_sampler));
    // 7000 frames in, 1000 past the line at 6000, so there is nothing left to wait for and the
    // punch-out lands within the call.
    rig.advance(kBeat / 4 + 1000);
    rig.app->set_status("before");
    rig.app->land_take();
    EXPECT_FALSE(rig.deck->recorder().armed());
    EXPECT_FALSE(rig.deck->tap().armed());
    EXPECT_NE(rig.app->status().text, "finishing the take at the grid line \u2014 0.0 s");
  }
}

TEST(Takes, APunchOutWithNothingArmedClearsTheDisplayQuietly) {
  TakeRig rig;
  {
    // The inner block releases the editor before land_take, which has to write to the same editor
    // to clear these two fields.
    auto editor = rig.shared.lock();
    editor->recording = 1;
    editor->take_phase = take::TakePhase{take::TakePhase::CountingIn{2, 1.0f}};
  }
  // Armed directly on the deck while the recorder stays idle, to show that a punch-out also
  // disarms a tap that belongs to no take.
  ASSERT_TRUE(rig.deck->tap().arm(PortId{1, 0}, 0));
  rig.app->set_status("before");
  rig.app->land_take();
  auto editor = rig.shared.lock();
  EXPECT_EQ(editor->recording, 0u);
  EXPECT_FALSE(editor->take_phase);
  EXPECT_FALSE(rig.deck->tap().armed());
  EXPECT_EQ(rig.app->status().text, "before");
}

TEST(Takes, ThePhaseLineCountsInThenCountsBars) {
  struct Case {
    const char* name;
    bool keyboard;
    std::optional<uint32_t> bars;
    std::string recording;  // after the destination, in the second bar
  };
  // Open-ended takes end with the key that punches out, takes of a set length show "of 4" instead,
  // and only the keyboard counts notes.
  const std::vector<Case> cases = {
      {"open-ended keyboard", true, std::nullopt, " \u2014 bar 2 \u00b7 0 notes; \u2325R again punches out"},
      {"keyboard of 4 bars", true, 4, " \u2014 bar 2 of 4 \u00b7 0 notes"},
      {"open-ended sequencer", false, std::nullopt, " \u2014 bar 2; \u2325R again punches out"},
      {"sequencer of 4 bars", false, 4, " \u2014 bar 2 of 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeRig rig;
    const NodeId into = c.keyboard ? rig.keys : rig.steps;
    // Starts a quarter beat into the bar, so the count-in is a broken number: 4 − 0.25 = 3.75
    // beats of 0.5 s each, shown rounded as 1.9 s.
    rig.advance(kBeat / 4);
    rig.app->arm_take(rig.arm_into(into, LaunchQuantize::bars(1), c.bars));
    ASSERT_TRUE(rig.deck->recorder().armed()) << rig.app->status().text;
    const std::string where = rig.destination(into);
    // 3.75 beats to the bar line: 1.875 s.
    rig.app->take_step(rig.now());
    EXPECT_EQ(rig.app->status().text,
              "armed: " + where + " starts recording in 1.9 s \u2014 count yourself in");
    EXPECT_TRUE(rig.shared.lock()->take_phase);
    // 90000 frames reach the bar line where recording starts, 96000 more fill the first recorded
    // bar, and the last 10 step into the second, hence "bar 2".
    rig.advance(4 * kBeat - kBeat / 4 + 4 * kBeat + 10);
    rig.app->take_step(rig.now());
    EXPECT_EQ(rig.app->status().text, "recording " + where + c.recording);
  }
}

TEST(Takes, ALandingThatFailsRecompilesAtOnce) {
  TakeRig rig;
  rig.app->arm_take(rig.arm_into(rig.steps));
  ASSERT_TRUE(rig.deck->recorder().armed());
  rig.advance(kBeat);
  {
    // Takes the destination away while the take is still running, so the landing finds no block.
    // The lock ends with the braces, before land_take needs the editor.
    auto editor = rig.shared.lock();
    ASSERT_TRUE(editor->builder.apply_in(kRootId, cmd::RemoveNode{rig.steps}).has_value());
  }
  // Counted after the removal, so the one extra plan can only come from the failed landing.
  const size_t plans = rig.plans();
  rig.app->land_take();
  EXPECT_EQ(rig.plans(), plans + 1);
  EXPECT_FALSE(rig.deck->recorder().armed());
  bool refused = false;
  // The refusal is looked for among the editor's queued events, not in the application's status
  // line.
  for (const editor::EditorEvent& e : rig.shared.lock()->outbox())
    if (const auto* status = e.get<editor::EditorEvent::Status>())
      refused = refused || status->text.find("no block to land in") != std::string::npos;
  EXPECT_TRUE(refused);
}

TEST(Takes, ACaptureNeedsAClockAndLandsThroughTheEditor) {
  {
    TakeRig rig(false);
    rig.app->react({editor::EditorEvent::CaptureLast{rig.keys, 2}});
    EXPECT_EQ(rig.app->status().text,
              "no audio is running here, so there is no clock to stamp a performance against \u2014 capture "
              "records what is being played on a live patch");
  }
  TakeRig rig;
  rig.app->react({editor::EditorEvent::CaptureLast{rig.keys, 1}});
  EXPECT_EQ(rig.app->status().text, "nothing played in the last bar \u2014 nothing to capture");
  // A note played on the computer keyboard in the first bar, captured in the second.
  rig.advance(kBeat);
  rig.app->react({editor::EditorEvent::NotePlayed{{0.8f, 60, true}}});
  rig.advance(kBeat / 2);
  rig.app->react({editor::EditorEvent::NotePlayed{{0.0f, 60, false}}});
  // The note ran from beat 1 to beat 1.5; three more beats bring the transport to beat 4.5, in the
  // second bar, so the bar just finished holds the whole note.
  rig.advance(3 * kBeat);
  (void)rig.shared.lock()->take_outbox();
  // The outbox was emptied just before this, so a launch found in it below must come from this
  // capture.
  rig.app->react({editor::EditorEvent::CaptureLast{rig.keys, 1}});
  bool launched = false;
  for (const editor::EditorEvent& e : rig.shared.lock()->outbox()) launched = launched || e.is<editor::EditorEvent::CycleLaunch>();
  EXPECT_TRUE(launched) << "the editor landed the phrase and launches its clip next frame";
}

}  // namespace
}  // namespace vesk::gui
