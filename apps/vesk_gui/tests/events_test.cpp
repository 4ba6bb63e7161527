// The application's reaction to the editor's events, over audio on the scripted device layer (its
// stream renders only when told, so whatever a batch wrote waits in the rings to be looked at):
// what reaches each ring and what is dropped, the batch's after-steps and their order (recorded
// through the trace), the status texts, the press rule of controller launches, and through a real
// JACK stream a knob edit heard at its new level.
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "dorvek_testkit/env_var.hpp"
#include "gui_fixture.hpp"
#include "jack_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/patch_file.hpp"
#include "vesk_library/prefs.hpp"

namespace vesk::gui {
namespace {

using namespace std::chrono_literals;
using dorvek::audio::FakeLayer;
using dorvek::audio::StreamConfig;
using editor::EditorEvent;
using testing::ScratchHome;
using testing::TonePatch;

// Member order matters. The block ids and the gain are copied out of the patch before its builder
// is moved into the editor, and the device layer is declared before the app, so it is destroyed
// after it. The hooks capture this, so a rig has to stay where it was built.
struct EventRig {
  ScratchHome home;
  TonePatch patch;
  ParamRef gain = patch.gain();
  NodeId osc = patch.osc, level = patch.level, out = patch.out;
  editor::shell::SharedEditor shared{
      std::make_unique<editor::Editor>(std::move(patch.builder), nodes::shared_registry(), home.storage)};
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  FakeLayer layer;
  std::unique_ptr<App> app;
  std::vector<std::string> steps;
  std::vector<uint8_t> shell_codes;

  // Offers two devices: "Out", the default with 2 channels, and "Wide" with 8. The layer is handed
  // over before audio starts, and the trace is attached after, so steps begins empty whatever the
  // start did. Without audio, audio() is null until something starts it.
  explicit EventRig(bool with_audio = true) {
    testing::one_output(layer, "Out", 48000, 2);
    layer.add({.name = "Wide", .default_output = StreamConfig{8, 48000}}, false);
    app = App::base(shared, deck, std::make_shared<Transport>(), nodes::shared_registry(), OpenPatch{});
    app->use_devices(layer);
    if (with_audio) app->restart_audio();
    app->react_trace = [this](std::string_view step) { steps.emplace_back(step); };
    app->parts.shell_command = [this](App&, uint8_t code) { shell_codes.push_back(code); };
  }
  // Dereferences audio(), so a test must first have checked that it is not null.
  CallbackRings& rings() { return app->audio()->rings(); }
  void react(std::vector<EditorEvent> events) { app->react(std::move(events)); }
  EditorEvent knob(float value) const { return EditorEvent::ParamValue{gain.node, gain.control.value, value}; }
  // Finds the first cable whose destination is one of the level block's ports, holding the
  // editor's lock while it walks the document. If there is none, it records a failure and returns
  // an empty edge, so the caller carries on with a cable that matches nothing.
  Edge cable_into_level() {
    auto editor = shared.lock();
    const Document& doc = editor->builder.doc();
    for (const Edge& edge : doc.edges)
      for (const PortEntry& port : doc.node(level)->ports.entries)
        if (port.id == edge.to) return edge;
    ADD_FAILURE() << "no cable into the level";
    return {};
  }
};

// Stands in for the audio callback as the ring's single consumer, which works because the scripted
// stream takes nothing unless told to render. It leaves the ring empty, so later size checks count
// from zero.
template <class T>
std::vector<T> drained(SpscRing<T>& ring) {
  std::vector<T> out;
  while (auto v = ring.pop()) out.push_back(std::move(*v));
  return out;
}

// ---- Values reach their rings, and drop when full ----

TEST(React, ValuesReachTheirRings) {
  EventRig rig;
  ASSERT_NE(rig.app->audio(), nullptr) << rig.app->status().text;
  const Edge edge = rig.cable_into_level();
  // One batch with a message for each kind of ring looked at below, plus a macro, which has no
  // ring here and is checked in the bank instead. The exact counts that follow also catch an event
  // being sent twice.
  rig.react({rig.knob(0.25f), EditorEvent::EdgeDepth{edge, 0.5f},
             EditorEvent::ArrayEdited{{0.1f, 0.2f}, rig.level, 3},
             EditorEvent::NotePlayed{{0.75f, 64, true}}, EditorEvent::NotePlayed{{0.0f, 64, false}},
             EditorEvent::MacroValue{2, 0.7f}});
  const auto params = drained(rig.rings().params);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].param, rig.gain);
  EXPECT_EQ(params[0].value, 0.25f);
  const auto amounts = drained(rig.rings().amounts);
  ASSERT_EQ(amounts.size(), 1u);
  EXPECT_EQ(amounts[0].edge, edge);
  EXPECT_EQ(amounts[0].amount, 0.5f);
  const auto arrays = drained(rig.rings().arrays);
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(arrays[0].key, (ParamRef{rig.level, ControlId{3}}));
  EXPECT_EQ(std::vector<float>(arrays[0].values().begin(), arrays[0].values().end()), (std::vector<float>{0.1f, 0.2f}));
  // The keyboard's note: its velocity, key and on flag, on stream 0.
  const auto notes = drained(rig.rings().notes);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].kind, NoteCommand::Kind::On);
  EXPECT_EQ(notes[0].note.key, 64);
  EXPECT_EQ(notes[0].note.velocity, 0.75f);
  EXPECT_EQ(notes[0].note.channel, std::optional<uint8_t>(0));
  EXPECT_EQ(notes[1].kind, NoteCommand::Kind::Off);
  EXPECT_EQ(notes[1].note.key, 64);
  // The rolling note memory heard them against the running transport.
  EXPECT_EQ(rig.deck->rolling().edges().size(), 2u);
  // The macro went into the running bank.
  EXPECT_FLOAT_EQ(rig.shared.lock()->macros->values()[2], 0.7f);
  // Value-like edits never recompile; the tone patch's cables take their depth in place or not,
  // which the in-place index decides.
  const bool in_place = rig.app->audio()->in_place().can_apply(cmd::SetEdgeAmount{edge, 0.5f});
  EXPECT_EQ(rig.steps, in_place ? std::vector<std::string>{} : std::vector<std::string>{"recompile"});
}

TEST(React, ACableThePlanCannotTakeInPlaceRecompilesOnceAndALongArrayToo) {
  EventRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  // Port ids made up so that no cable of the tone patch matches. The assertion after it confirms
  // the premise, that the plan cannot take this depth in place.
  const Edge unknown{PortId{9999, 0}, PortId{9998, 0}};
  ASSERT_FALSE(rig.app->audio()->in_place().can_apply(cmd::SetEdgeAmount{unknown, 0.5f}));
  // Starting audio may have left a plan in the ring, so the check compares against this count
  // instead of zero.
  const size_t plans = rig.rings().new_plans.size();
  rig.react({EditorEvent::EdgeDepth{unknown, 0.5f}, EditorEvent::EdgeDepth{unknown, 0.6f}});
  // Two depth edits in one batch ask for a compile each, yet one runs: requests are gathered over
  // the batch and carried out once at its end.
  EXPECT_EQ(rig.steps, std::vector<std::string>{"recompile"});
  EXPECT_EQ(rig.rings().new_plans.size(), plans + 1);
  // More values than one message holds reach the plan only through a compile.
  rig.steps.clear();
  // One float beyond the message's capacity. The edit is neither cut to fit nor split into several
  // messages: the ring stays empty and a compile carries the whole array.
  rig.react({EditorEvent::ArrayEdited{std::vector<float>(ArrayEdit::kCapacity + 1, 0.5f), rig.level, 3}});
  EXPECT_TRUE(rig.rings().arrays.empty());
  EXPECT_EQ(rig.steps, std::vector<std::string>{"recompile"});
}

TEST(React, AFullRingDropsWhatDoesNotFit) {
  // The event and the size are functions because both depend on a rig that exists only once its
  // case runs: block ids come from its patch and the ring from its stream.
  struct Case {
    const char* name;
    std::function<EditorEvent(EventRig&)> event;
    std::function<size_t(CallbackRings&)> size;
    size_t capacity;
  };
  const std::vector<Case> cases = {
      {"params", [](EventRig& r) { return r.knob(0.5f); }, [](CallbackRings& r) { return r.params.size(); },
       CallbackRings::kValues},
      {"amounts", [](EventRig& r) { return EditorEvent::EdgeDepth{r.cable_into_level(), 0.5f}; },
       [](CallbackRings& r) { return r.amounts.size(); }, CallbackRings::kValues},
      {"arrays", [](EventRig& r) { return EditorEvent::ArrayEdited{{0.5f}, r.level, 3}; },
       [](CallbackRings& r) { return r.arrays.size(); }, CallbackRings::kArrays},
      {"notes", [](EventRig&) { return EditorEvent::NotePlayed{{1.0f, 60, true}}; },
       [](CallbackRings& r) { return r.notes.size(); }, CallbackRings::kNotes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventRig rig;
    ASSERT_NE(rig.app->audio(), nullptr);
    std::vector<EditorEvent> batch;
    // Five more than the ring holds. A size equal to the capacity afterwards shows that the
    // surplus is dropped, unlike launches, which wait in a queue when their ring is full.
    for (size_t i = 0; i < c.capacity + 5; ++i) batch.push_back(c.event(rig));
    rig.react(std::move(batch));
    EXPECT_EQ(c.size(rig.rings()), c.capacity);
  }
}

TEST(React, ASampleOfABlockGoneSendsTheEmptyBufferAndOneThatDoesNotFitIsReleasedHere) {
  EventRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  const SampleBufferRef empty = SampleBuffer::empty();
  // The baseline for the reference count, which already includes the local variable. Each message
  // waiting in the ring adds one to it.
  const long held = empty.use_count();
  // A block deleted in the same frame: the empty buffer goes.
  const NodeId gone{4242, 0};
  rig.react({EditorEvent::SampleChanged{gone, 0}});
  ASSERT_EQ(rig.rings().samples.size(), 1u);
  EXPECT_EQ(rig.rings().samples.front()->buffer, empty);
  EXPECT_EQ(rig.rings().samples.front()->param, (ParamRef{gone, ControlId{0}}));
  // The ring holds what it can; the rest is let go on this thread at once.
  std::vector<EditorEvent> batch(CallbackRings::kSamples + 3, EditorEvent::SampleChanged{gone, 0});
  // One message from the first batch is still in the ring, so of these kSamples + 3 just kSamples
  // - 1 fit and four are turned away.
  rig.react(std::move(batch));
  EXPECT_EQ(rig.rings().samples.size(), CallbackRings::kSamples);
  // One reference for each message in the ring and no more. A rejected message that was still kept
  // somewhere would push the count above this.
  EXPECT_EQ(empty.use_count(), held + static_cast<long>(CallbackRings::kSamples));
}

TEST(React, WithoutAudioRingTrafficIsSkippedButStatusesAndFilesHappen) {
  EventRig rig(false);
  ASSERT_EQ(rig.app->audio(), nullptr);
  rig.react({rig.knob(0.1f), EditorEvent::MacroValue{1, 0.9f}, EditorEvent::NotePlayed{{1.0f, 60, true}},
             EditorEvent::LaunchMute{LaunchQuantize::immediate(), rig.osc, true},
             EditorEvent::Status{"hello"},
             EditorEvent::RouteOutput{"out", std::string("Wide"), 4}});
  EXPECT_EQ(rig.app->status().text, "hello");
  // The macro, the note and the mute are meant for a running stream, so with none they leave no
  // trace: the bank keeps 0 instead of 0.9, the note memory is empty and no launch is pending.
  EXPECT_FLOAT_EQ(rig.shared.lock()->macros->values()[1], 0.0f);
  EXPECT_TRUE(rig.deck->rolling().edges().empty());
  EXPECT_TRUE(rig.app->session().pending.entries().empty());
  // Read back from storage, which shows that the route was written to the file although there was
  // no stream to apply it to.
  const Config config = Config::load(rig.home.storage);
  ASSERT_EQ(config.audio_out.size(), 1u);
  EXPECT_EQ(config.audio_out[0], (editor::shell::OutputBinding{"out", "Wide", 4}));
}

// ---- Launches ----

TEST(React, APatternLaunchCarriesItsOwnPatternAndAFullLaunchRingKeepsTheRest) {
  EventRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  // Carries pattern 2 itself, and the message sent below must hold that number. The scene copy
  // differs from it in the target alone, so the single message sent shows that the target decides.
  EditorEvent::LaunchPattern launch{LaunchQuantize::immediate(), {}, LaunchTarget::of_node(rig.osc), false,
                                    editor::LaunchAction::Pattern, 2, false};
  EditorEvent::LaunchPattern scene = launch;
  scene.target = LaunchTarget::of_scene("verse");
  rig.react({launch, scene});
  const auto sent = drained(rig.rings().launches);
  ASSERT_EQ(sent.size(), 1u) << "a scene's launch sends nothing here";
  EXPECT_EQ(sent[0].node, rig.osc);
  EXPECT_EQ(sent[0].kind, launch_kind::kPattern);
  EXPECT_EQ(sent[0].pattern, 2u);
  // Quantised: pending until the bar, then landed as pattern 2.
  launch.quantize = LaunchQuantize::bars(1);
  rig.react({launch});
  ASSERT_EQ(rig.app->session().pending.entries().size(), 1u);
  EXPECT_EQ(rig.app->session().pending.entries()[0].pattern, 2u);
  (void)drained(rig.rings().launches);

  // A full ring: nothing is lost, the rest goes out as the ring empties.
  std::vector<EditorEvent> mutes;
  // The ring was emptied just above, so exactly kLaunches of these fit and seven are left over for
  // the launch queue.
  for (size_t i = 0; i < CallbackRings::kLaunches + 7; ++i)
    mutes.push_back(EditorEvent::LaunchMute{LaunchQuantize::immediate(), rig.osc, i % 2 == 0});
  rig.react(std::move(mutes));
  EXPECT_EQ(rig.rings().launches.size(), CallbackRings::kLaunches);
  EXPECT_EQ(rig.app->audio()->launches().queued(), 7u);
  // Ten places are freed and the next pass fills seven of them from the queue, which leaves the
  // ring three short of full: kLaunches - 10 + 7.
  for (int i = 0; i < 10; ++i) (void)rig.rings().launches.pop();
  // No event is waiting, so this also shows that the leftover launches go out on an ordinary pass
  // and do not need a new launch to push them.
  rig.app->handle_editor_events();
  EXPECT_EQ(rig.app->audio()->launches().queued(), 0u);
  EXPECT_EQ(rig.rings().launches.size(), CallbackRings::kLaunches - 3);
}

TEST(React, PatternSelectedAndTheCycleLaunchResolveAtOnce) {
  EventRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  rig.react({EditorEvent::PatternSelected{rig.osc, 1}, EditorEvent::CycleLaunch{rig.level}});
  const auto sent = drained(rig.rings().launches);
  ASSERT_EQ(sent.size(), 2u);
  // The expected launches come from the same resolver the program uses, so what is tested is the
  // choice of arguments: a selected pattern lands at once, while a cycle launch is an "on"
  // quantised to one bar. Only the cycle leaves a step in the trace.
  EXPECT_EQ(sent[0], *ArmedLaunch::resolve(rig.osc, launch_kind::kPattern, 1, LaunchQuantize::immediate(), 4, false));
  EXPECT_EQ(sent[1], *ArmedLaunch::resolve(rig.level, launch_kind::kOn, 0, LaunchQuantize::bars(1), 4, true));
  EXPECT_EQ(rig.steps, std::vector<std::string>{"cycle launch"});
}

// ---- Batches ----

TEST(React, TwoTogglesLeaveTheTransportAndTheStatusAlone) {
  EventRig rig;
  rig.app->set_status("before");
  // The starting state is read, not assumed, and the expected texts below are picked from it.
  const bool playing = rig.app->transport()->playing();
  // An even number of toggles cancels out within the batch, so neither the transport nor the
  // status line is touched. A single toggle changes both.
  rig.react({EditorEvent::ToggleTransport{}, EditorEvent::ToggleTransport{}});
  EXPECT_EQ(rig.app->transport()->playing(), playing);
  EXPECT_EQ(rig.app->status().text, "before");
  rig.react({EditorEvent::ToggleTransport{}});
  EXPECT_EQ(rig.app->transport()->playing(), !playing);
  EXPECT_EQ(rig.app->status().text, playing ? "transport: stopped" : "transport: playing");
  rig.react({EditorEvent::ToggleTransport{}});
  EXPECT_EQ(rig.app->status().text, playing ? "transport: playing" : "transport: stopped");
}

TEST(React, MovingTheFirstPortsDeviceRestartsOnceWithoutARecompileOrASecondRig) {
  EventRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  ASSERT_EQ(rig.app->audio()->device_name(), "Out");
  // Routes are stored by port name, so the name is taken from the running stream.
  const std::string port = rig.app->audio()->port_names().at(0);
  rig.react({EditorEvent::Recompile{}, EditorEvent::RouteOutput{port, std::string("Wide"), 2}, EditorEvent::PublishRig{},
             EditorEvent::Recompile{}});
  // The restart stands for everything else the batch asked for: both recompiles and the rig
  // publish leave no step of their own.
  EXPECT_EQ(rig.steps, std::vector<std::string>{"restart"});
  ASSERT_NE(rig.app->audio(), nullptr);
  EXPECT_EQ(rig.app->audio()->device_name(), "Wide");
  // The restart published the rig with the new row.
  const auto rig_now = rig.shared.lock()->output_rig;
  ASSERT_TRUE(rig_now);
  EXPECT_EQ(rig_now->rows, (std::vector<editor::shell::OutputBinding>{{port, "Wide", 2}}));
  // The 8 is the channel count that the rig's constructor gave to "Wide".
  EXPECT_EQ(rig_now->active, std::make_pair(std::string("Wide"), uint32_t{8}));
}

TEST(React, AChannelOnlyChangeReroutesAndKeepsTheStream) {
  EventRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  const std::string port = rig.app->audio()->port_names().at(0);
  rig.react({EditorEvent::RouteOutput{port, std::string("Wide"), 0}});  // the first port to Wide
  ASSERT_EQ(rig.app->audio()->device_name(), "Wide");
  // Taken after the move to "Wide", which restarts audio and would make an earlier pointer stale.
  // From here on, an unchanged pointer means the stream was kept.
  const audio::Audio* stream = rig.app->audio();
  rig.steps.clear();
  rig.react({EditorEvent::RouteOutput{port, std::string("Wide"), 4}});
  EXPECT_EQ(rig.app->audio(), stream);
  EXPECT_EQ(rig.app->audio()->routes().first_channel(0), 4);
  EXPECT_EQ(rig.steps, std::vector<std::string>{"rig"});
  EXPECT_EQ(rig.shared.lock()->output_rig->rows, (std::vector<editor::shell::OutputBinding>{{port, "Wide", 4}}));
  // A pair the device cannot hold: the routing's warning becomes the status line.
  rig.react({EditorEvent::RouteOutput{port, std::string("Wide"), 7}});
  // Channels count from zero, so a pair starting at 7 needs 7 and 8, while an 8-channel device
  // ends at 7. Even then the stream stays up and the problem shows as a warning.
  EXPECT_EQ(rig.app->audio(), stream);
  EXPECT_EQ(rig.app->status().text, rig.app->audio()->warnings().front());
  EXPECT_NE(rig.app->status().text.find("the device has 8 channels"), std::string::npos) << rig.app->status().text;
}

TEST(React, ArmThenPunchOutOnlyPunchesOut) {
  EventRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  rig.react({EditorEvent::ArmTake{RecordArmSetting{}.arm_curve()}, EditorEvent::PunchOut{}});
  // No "arm" step appears: a punch-out in the same batch withdraws the arm before the after-steps
  // run, so the recorder is not armed even briefly.
  EXPECT_EQ(rig.steps, std::vector<std::string>{"punch out"});
  EXPECT_FALSE(rig.deck->recorder().armed());
}

TEST(React, TheLastPatchOfABatchOpensAndSaysSoOnlyWithAudio) {
  for (const bool with_audio : {true, false}) {
    SCOPED_TRACE(with_audio ? "with audio" : "without");
    EventRig rig(with_audio);
    FakeLayer no_devices;
    // Opening a patch tries to start audio again. On the rig's own layer that could succeed with
    // "Out", so this case gets a layer without devices and the "no audio" status is certain to be
    // reached.
    if (!with_audio) rig.app->use_devices(no_devices);
    // The second patch gets an extra noise block, so the node count checked below tells which of
    // the two files ended up open.
    TonePatch first, second;
    (void)second.builder.add("noise");
    const fs::path a = rig.home.path / "a.veskpatch", b = rig.home.path / "b.veskpatch";
    ASSERT_TRUE(patch_file::save(rig.home.storage, a, first.builder.doc(), first.builder.history(), PatchMeta{}));
    ASSERT_TRUE(patch_file::save(rig.home.storage, b, second.builder.doc(), second.builder.history(), PatchMeta{}));
    rig.react({EditorEvent::OpenPatch{a.string()}, EditorEvent::OpenPatch{b.string()}});
    EXPECT_EQ(rig.steps, std::vector<std::string>{"open"});
    EXPECT_EQ(rig.app->open_patch().path, b);
    {
      auto editor = rig.shared.lock();
      EXPECT_EQ(editor->builder.doc().nodes.size(), second.builder.doc().nodes.size());
      // A freshly opened patch counts as saved, and its folder becomes the document's directory.
      EXPECT_FALSE(editor->dirty());
      EXPECT_EQ(editor->document_dir, rig.home.path);
    }
    EXPECT_EQ(Config::load(rig.home.storage).last_patch, b);
    if (with_audio) EXPECT_EQ(rig.app->status().text, "opened b.veskpatch");
    else EXPECT_TRUE(rig.app->status().text.starts_with("no audio (")) << rig.app->status().text;
  }
}

TEST(React, APatchThatFailsToLoadOnlyChangesTheStatus) {
  EventRig rig;
  // The stream, the node count and the open path together show that a failed load is found out
  // before anything is replaced: all three are as they were.
  const audio::Audio* stream = rig.app->audio();
  const size_t nodes = rig.shared.lock()->builder.doc().nodes.size();
  testing::put(rig.home.path / "bad.veskpatch", "not a patch");
  rig.react({EditorEvent::OpenPatch{(rig.home.path / "bad.veskpatch").string()}});
  EXPECT_NE(rig.app->status().text.find("is not a valid patch"), std::string::npos) << rig.app->status().text;
  EXPECT_EQ(rig.app->audio(), stream);
  EXPECT_EQ(rig.shared.lock()->builder.doc().nodes.size(), nodes);
  EXPECT_FALSE(rig.app->open_patch().path);
}

TEST(React, AfterStepsRunInTheirOrderWhateverTheQueueOrder) {
  EventRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  TonePatch other;
  const fs::path file = rig.home.path / "next.veskpatch";
  ASSERT_TRUE(patch_file::save(rig.home.storage, file, other.builder.doc(), other.builder.history(), PatchMeta{}));
  std::optional<EditorEvent::ImportPatches> imported;
  // Replaces the import with a recorder that also writes to steps. Its entry comes before "import"
  // in the expected list, because that step is traced after its work is done.
  rig.app->parts.import_patches = [&](App&, const EditorEvent::ImportPatches& to) {
    rig.steps.emplace_back("(import seam)");
    imported = to;
  };
  EditorEvent::ImportPatches import{"/lib/patches/pads", LibraryKind::patches, "pads"};
  // Queued well away from the order of execution: the rig publish comes first here and runs last,
  // while the recents come last and run first.
  rig.react({EditorEvent::PublishRig{}, import, EditorEvent::ShellCommand{editor::ShellCommand::Save},
             EditorEvent::CycleLaunch{rig.osc}, EditorEvent::Recompile{}, EditorEvent::ToggleTransport{},
             EditorEvent::OpenPatch{file.string()}, EditorEvent::ShellCommand{editor::ShellCommand::ExportCopy},
             EditorEvent::ArmTake{RecordArmSetting{}.arm_curve()}, EditorEvent::RecentsChanged{}});
  // The fixed order is the rule to keep when adding a step. Here the patch is opened before the
  // transport toggles and the plan is recompiled, so both act on the new document, and the rig is
  // published after everything else. Save reaches the shell hook as code 2 and ExportCopy as code
  // 4.
  EXPECT_EQ(rig.steps, (std::vector<std::string>{"recents", "arm", "open", "transport", "recompile", "cycle launch",
                                                 "shell 2", "shell 4", "(import seam)", "import", "rig"}));
  EXPECT_EQ(rig.shell_codes, (std::vector<uint8_t>{2, 4}));
  EXPECT_EQ(imported, import);
}

// ---- Texts ----

TEST(React, MidiLearnListensUntilDisarmedEvenWithoutAudio) {
  for (const bool with_audio : {true, false}) {
    EventRig rig(with_audio);
    rig.react({EditorEvent::MidiLearnArm{rig.gain}});
    EXPECT_EQ(rig.app->status().text, "Listening for MIDI on gain... Move a controller or press Esc");
    EXPECT_TRUE(rig.app->learn_waiting());
    // A pass with no new events must leave the learn armed; it ends through the disarm event
    // below.
    rig.app->handle_editor_events();
    EXPECT_TRUE(rig.app->learn_waiting()) << "nothing can arrive, so the receiver waits";
    rig.react({EditorEvent::MidiLearnDisarm{}});
    EXPECT_EQ(rig.app->status().text, "MIDI learn cancelled");
    EXPECT_FALSE(rig.app->learn_waiting());
  }
}

TEST(React, OscLearnWithoutAListenerIsCancelledWithAWarning) {
  EventRig rig;
  // Set by hand because the event is sent straight to react() without the editor arming itself.
  // The last check then shows that a refused learn is also cleared in the editor, which would
  // otherwise go on waiting.
  rig.shared.lock()->osc_learn = editor::OscLearnTarget::of_knob(rig.gain);
  rig.react({EditorEvent::OscLearnArm{editor::OscLearnTarget::of_knob(rig.gain)}});
  EXPECT_EQ(rig.app->status().text,
            "can't bind OSC: the listener is off \u2014 Settings \u2192 OSC \u2192 listen for OSC");
  EXPECT_TRUE(rig.app->status().warning);
  EXPECT_FALSE(rig.shared.lock()->osc_learn);
}

TEST(React, BindingsChangedShowsTheSetsLabelWithAPortChange) {
  EventRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  const std::string label = rig.shared.lock()->bindings.label();
  rig.react({EditorEvent::BindingsChanged{}});
  EXPECT_EQ(rig.app->status().text, label);
  int reloads = 0;
  // Of the two texts returned, the first is appended to the label in the status line and the
  // second does not appear there. The hooks are installed after the first batch, so the reload
  // count of 1 belongs to the second.
  rig.app->recompile_parts.refresh_midi = [](const midi::MidiMap&, const Document&) {
    return MidiRefresh{"MIDI connected: Keys", "MIDI: Keys"};
  };
  rig.app->recompile_parts.reload_osc = [&](const midi::MidiMap&, const Document&) { ++reloads; };
  rig.react({EditorEvent::BindingsChanged{}});
  EXPECT_EQ(rig.app->status().text, label + " \u2014 MIDI connected: Keys");
  EXPECT_EQ(reloads, 1);
}

TEST(React, RecentsAreWrittenOrTheFailureSaid) {
  EventRig rig(false);
  {
    auto editor = rig.shared.lock();
    editor->recents.remember(recents::RecentDoc::path("/songs/a.veskpatch"));
  }
  rig.react({EditorEvent::RecentsChanged{}});
  EXPECT_EQ(prefs::Prefs::load(rig.home.storage).recent, rig.shared.lock()->recents);
  // A preferences path under a plain file cannot be written.
  testing::put(rig.home.path / "plain", "x");
  // Because "plain" is a regular file, the path below it cannot be created even when the tests run
  // as root, which a read-only folder would not guarantee.
  dorvek::testkit::EnvVar prefs("VESK_PREFS", (rig.home.path / "plain" / "prefs.toml").string());
  rig.react({EditorEvent::RecentsChanged{}});
  EXPECT_TRUE(rig.app->status().text.starts_with("recents not saved: ")) << rig.app->status().text;
}

TEST(React, StatusesFollowTheQueueAndAWarningIsMarked) {
  EventRig rig(false);
  rig.react({EditorEvent::Status{"one"}, EditorEvent::StatusWarning{"two"}});
  EXPECT_EQ(rig.app->status().text, "two");
  EXPECT_TRUE(rig.app->status().warning);
  // The same kinds in reverse order: the later plain status also removes the warning mark, so the
  // mark belongs to the text shown and does not stick.
  rig.react({EditorEvent::StatusWarning{"one"}, EditorEvent::Status{"two"}});
  EXPECT_FALSE(rig.app->status().warning);
}

TEST(React, TheCompanionSwitchIsWrittenOnlyWhenItChanges) {
  EventRig rig(false);
  rig.app->handle_editor_events();
  EXPECT_FALSE(Config::load(rig.home.storage).companions) << "unchanged: nothing written";
  // The lock is a temporary that ends with this statement, so the pass on the next line can take
  // it. No event is queued either: the change is noticed by comparing the switch with its last
  // known value.
  rig.shared.lock()->companions = false;
  rig.app->handle_editor_events();
  EXPECT_EQ(Config::load(rig.home.storage).companions, false);
  EXPECT_FALSE(rig.app->companions());
}

// ---- Controller presses and echoes ----

TEST(Controllers, ThePressRuleLandsImmediatePressesAndArmsQuantisedOnesUnsent) {
  EventRig rig;
  ASSERT_NE(rig.app->audio(), nullptr);
  auto [feeds, drains] = UiFeeds::create();
  // The presses cover the three outcomes: a pattern and an "off" that land at once, and a toggle
  // quantised to one bar that has to wait. The echo and the take press travel on feeds of their
  // own.
  feeds->launches.send(LaunchPress{rig.osc, {midi::ResolvedState::Pattern, 2}, LaunchQuantize::immediate(), false});
  feeds->launches.send(LaunchPress{rig.level, {midi::ResolvedState::Off, 0}, LaunchQuantize::immediate(), false});
  feeds->launches.send(LaunchPress{rig.out, {midi::ResolvedState::Toggle, 0}, LaunchQuantize::bars(1), true});
  feeds->values.send(ValueEcho{std::nullopt, rig.gain, 0.3f});
  feeds->takes.send(TakePress{});
  rig.app->drain_controllers(&drains);
  {
    auto editor = rig.shared.lock();
    EXPECT_EQ(editor->session_patterns.at(rig.osc), 2u);
    // An "off" press is stored as a mute, so the value is true.
    EXPECT_EQ(editor->session_mutes.at(rig.level), true);
    EXPECT_FALSE(editor->session_mutes.contains(rig.out)) << "a quantised press has not landed yet";
    EXPECT_FLOAT_EQ(*editor->builder.doc().node(rig.gain.node)->param(rig.gain.control), 0.3f);
    // The take press toggled the record arm: a curve take asked of the host.
    bool armed = false;
    // The drain queues the arm as an event and does not carry it out, so it is still in the outbox
    // here, waiting for the next pass over the editor's events.
    for (const EditorEvent& e : editor->outbox()) armed = armed || e.is<EditorEvent::ArmTake>();
    EXPECT_TRUE(armed);
  }
  ASSERT_EQ(rig.app->session().pending.entries().size(), 1u);
  EXPECT_EQ(rig.app->session().pending.entries()[0].node, rig.out);
  EXPECT_TRUE(rig.app->session().pending.entries()[0].mutes) << "a toggle of an unmuted block mutes it";
  EXPECT_TRUE(rig.rings().launches.empty()) << "the controller queued its launch on its own ring";
}

// ---- Through a real stream ----

double rms_after(const std::vector<float>& samples, size_t skip) {
  // The sum is kept in double so that a long recording does not lose precision. If skip reaches
  // past the end, no sample is counted and the result is 0 instead of a division by zero.
  double sum = 0;
  size_t n = 0;
  for (size_t i = skip; i < samples.size(); ++i, ++n) sum += static_cast<double>(samples[i]) * samples[i];
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

TEST(JackEvents, AKnobEditThroughTheEventPathChangesTheRecordedLevel) {
  testing::JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    // Built without audio so that the constructor does not start a stream on the scripted layer.
    // The platform's devices are put in first, and then audio is started.
    EventRig rig(false);
    rig.app->use_devices(dorvek::audio::platform());
    // Up to three attempts, 200 ms apart, so a start that fails once does not fail the test.
    for (int attempt = 0; attempt < 3 && rig.app->audio() == nullptr; ++attempt) {
      rig.app->restart_audio();
      if (rig.app->audio() == nullptr) std::this_thread::sleep_for(200ms);
    }
    ASSERT_NE(rig.app->audio(), nullptr) << rig.app->status().text;
    const std::vector<std::string> ports = jack.ports("vesk:outport");
    ASSERT_EQ(ports.size(), 2u);
    {
      auto editor = rig.shared.lock();
      // Goes through the editor instead of react(), so the whole path is covered: the edit queues
      // its event, the pass below turns it into a ring message, and the audio callback takes it
      // from there.
      editor->set_value(editor::ValueTarget::knob(rig.gain), editor::ValueMode::set(), 0.25f);
    }
    rig.app->handle_editor_events();
    // Recorded once the callback has taken the knob write from the ring.
    for (int i = 0; i < 2000 && rig.app->audio()->rings().params.size() > 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(rig.app->audio()->rings().params.size(), 0u) << "the callback never took the knob write";
    const auto file = rig.home.path / "quarter.wav";
    ASSERT_TRUE(jack.record(ports, 1.0, file));
    auto recorded = testing::read_wav(file);
    // Both channels must be present before the first is measured. The expected level is 0.25/√2,
    // about 0.177, with 0.02 allowed either way; an edit that never arrived at full gain would
    // read about 0.707.
    ASSERT_TRUE(recorded && recorded->size() == 2);
    // A full-scale sine reads 1/√2; a quarter of it, a quarter of that.
    EXPECT_NEAR(rms_after((*recorded)[0], 4800), 0.25 / std::sqrt(2.0), 0.02);
  });
}

}  // namespace
}  // namespace vesk::gui
