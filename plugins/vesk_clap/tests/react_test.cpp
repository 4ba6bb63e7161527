// The core's answer to the editor's batches, against the audio side's ring ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_rig.hpp"
#include "vesk_engine/edit/take_landing.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_library/machine_local.hpp"
#include "vesk_library/prefs.hpp"

namespace vesk::clap {
namespace {

using editor::EditorEvent;
using testing::CoreRig;

// Passes batches of editor events to the core's `react` and inspects the rings from the audio
// side's end. Nothing consumes those rings unless a test pops them or runs a `CallbackCore`, so
// their sizes show exactly what was sent. Structural changes become at most one plan for a batch
// and need an active core, whereas parameter, note, macro, array and sample values are queued
// either way. Work such as freeing returned plans, retrying launches and ending a finished take
// follows the batch itself, which is why many tests send an empty batch to trigger it.
NodeId first_of(const Document& doc, std::string_view kind) {
  for (const auto& [id, node] : doc.nodes)
    if (node.kind == kind) return id;
  ADD_FAILURE() << "no " << kind;
  return {};
}

// Pops in order until the ring is empty. Tests also call it just to clear a ring, so a second call
// returns only what was sent in between.
template <class T>
std::vector<T> drained(SpscRing<T>& ring) {
  std::vector<T> out;
  while (auto v = ring.pop()) out.push_back(std::move(*v));
  return out;
}

// A core, active or not, with its audio side's ends.
struct ReactRig : CoreRig {
  explicit ReactRig(bool active = true) {
    if (active) {
      auto plan = core->activate(512, 48000.0f);
      EXPECT_TRUE(plan);
      // Activation hands out the first plan for the processor to own. There is no processor here,
      // so the rig keeps it until a test moves it out.
      first = std::move(*plan);
    }
    osc = first_of(doc(), "sine_osc");
    out = first_of(doc(), "audio_out");
  }
  const Document& doc() const { return core->editor.builder.doc(); }
  void react(std::vector<EditorEvent> events) { core->react(std::move(events)); }
  EditorEvent knob(float value) const {
    // Aims at the oscillator's first parameter, so the event names a control that really exists in
    // the document.
    return EditorEvent::ParamValue{osc, doc().node(osc)->params.front().control.value, value};
  }
  std::unique_ptr<Plan> first;  // the plan the processor would start with
  NodeId osc, out;
};

// Neither node id is in the rig's document, so the running plan cannot change this cable in place
// and a depth event for it forces a compile.
const Edge kUnknownCable{PortId{9999, 0}, PortId{9998, 0}};

// ---- Recompiles ----

TEST(PluginReact, ABatchCompilesAtMostOnce) {
  // One value more than a single message holds, which makes the array travel inside a new plan
  // instead.
  const std::vector<float> long_array(ArrayEdit::kCapacity + 1, 0.5f);
  const struct {
    const char* name;
    // A function rather than a ready list, because some events need node ids that exist only once
    // the case's rig has been built.
    std::function<std::vector<EditorEvent>(const ReactRig&)> batch;
    size_t plans;
  } cases[] = {
      {"three recompiles and two cables the plan cannot take in place",
       [](const ReactRig&) {
         return std::vector<EditorEvent>{EditorEvent::Recompile{}, EditorEvent::EdgeDepth{kUnknownCable, 0.5f},
                                         EditorEvent::Recompile{}, EditorEvent::EdgeDepth{kUnknownCable, 0.6f},
                                         EditorEvent::Recompile{}};
       },
       1},
      {"an array longer than one message",
       [&long_array](const ReactRig& r) {
         return std::vector<EditorEvent>{EditorEvent::ArrayEdited{long_array, r.osc, 0}};
       },
       1},
      {"values only", [](const ReactRig& r) { return std::vector<EditorEvent>{r.knob(0.2f), r.knob(0.3f)}; }, 0},
      {"nothing", [](const ReactRig&) { return std::vector<EditorEvent>{}; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReactRig rig;
    // Checks the premise of the first case: if the cable could be changed in place, its depth
    // events would not ask for a compile.
    ASSERT_FALSE(rig.core->in_place.can_apply(cmd::SetEdgeAmount{kUnknownCable, 0.5f}));
    rig.react(c.batch(rig));
    // The first case has five events that each call for a compile and must still leave one plan in
    // the ring.
    EXPECT_EQ(rig.audio->plans.size(), c.plans);
  }
  // Inactive, a recompile compiles (the findings, the in-place index) but no plan goes anywhere.
  ReactRig idle(false);
  idle.react({EditorEvent::Recompile{}, EditorEvent::EdgeDepth{kUnknownCable, 0.5f}});
  EXPECT_TRUE(idle.audio->plans.empty());
  // An inactive core must not keep the plan for later either, since activation compiles its own.
  EXPECT_FALSE(idle.core->session.plan_waiting());
}

TEST(PluginReact, AFailedRecompileSaysNothingAndKeepsTheRunningPlan) {
  ReactRig rig;
  // Text and warning flag are set beforehand, so a failed compile that wrote to the status line
  // would show.
  rig.core->status = {"kept", true};
  const uint32_t latency = rig.core->latency;
  // Without its output node the document no longer compiles. The edit goes straight into the
  // document, leaving the failure to the recompile event.
  rig.core->editor.builder.doc_mut().nodes.erase(rig.out);
  rig.react({EditorEvent::Recompile{}});
  EXPECT_TRUE(rig.audio->plans.empty());
  EXPECT_EQ(rig.core->status.text, "kept");
  EXPECT_EQ(rig.core->latency, latency);
}

TEST(PluginReact, PlansTheFullRingRefusedWaitAndTheAudioSideEndsOnTheLastDocument) {
  ReactRig rig;
  // Takes over the rig's first plan as the running one, standing in for the processor.
  CallbackCore audio_side(rig.audio->callback(), std::move(rig.first));
  // Eight plans the audio side has not taken.
  for (int i = 0; i < 8; ++i) rig.react({EditorEvent::Recompile{}});
  ASSERT_EQ(rig.audio->plans.size(), 8u);
  // Two more edits: the newest plan waits in the core, replacing the one before.
  NodeId last;
  for (int i = 0; i < 2; ++i) {
    // Adding a node gives each of the two plans something to be known by. The id of the second is
    // looked for at the end.
    last = *rig.core->editor.builder.add("sine_osc");
    rig.react({EditorEvent::Recompile{}});
  }
  EXPECT_EQ(rig.audio->plans.size(), 8u);
  ASSERT_TRUE(rig.core->session.plan_waiting());
  // The audio side takes what fits beside the returned-plan ring; each batch frees the returns
  // and offers the waiting plan.
  for (int round = 0; round < 4; ++round) {
    audio_side.drain();
    rig.react({});
  }
  audio_side.drain();
  EXPECT_FALSE(rig.core->session.plan_waiting());
  EXPECT_TRUE(rig.audio->plans.empty());
  bool has_last = false;
  // Finding the last node proves that the newest document won; the plan it replaced while waiting
  // lacked that node.
  for (const NodeIdentity& id : audio_side.plan().identities) has_last = has_last || id.id == last;
  EXPECT_TRUE(has_last);
  // The final drain retired another plan, and this batch takes it back on the core's side.
  rig.react({});
}

// ---- Values into their rings ----

TEST(PluginReact, ValuesReachTheirRingsAndAFullRingDropsTheRest) {
  const struct {
    const char* name;
    std::function<EditorEvent(const ReactRig&)> event;
    std::function<size_t(const AudioRings&)> size;
    // The ring's size in entries. These are fixed figures, so changing a ring's capacity means
    // changing this table.
    size_t capacity;
  } cases[] = {
      {"params", [](const ReactRig& r) { return r.knob(0.5f); }, [](const AudioRings& a) { return a.params.size(); },
       1024},
      {"arrays", [](const ReactRig& r) { return EditorEvent::ArrayEdited{{0.5f}, r.osc, 0}; },
       [](const AudioRings& a) { return a.arrays.size(); }, 1024},
      {"notes", [](const ReactRig&) { return EditorEvent::NotePlayed{{1.0f, 60, true}}; },
       [](const AudioRings& a) { return a.notes.size(); }, 256},
      {"macros", [](const ReactRig&) { return EditorEvent::MacroValue{3, 0.5f, false}; },
       [](const AudioRings& a) { return a.macros.size(); }, 1024},
      {"samples", [](const ReactRig& r) { return EditorEvent::SampleChanged{r.osc, 0}; },
       [](const AudioRings& a) { return a.samples.size(); }, 64},
  };
  for (const bool active : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (active ? " active" : " inactive"));
      ReactRig rig(active);
      rig.react({c.event(rig)});
      EXPECT_EQ(c.size(*rig.audio), 1u);
      std::vector<EditorEvent> batch;
      for (size_t i = 0; i < c.capacity + 5; ++i) batch.push_back(c.event(rig));
      rig.react(std::move(batch));
      // One entry is already queued when capacity plus five more arrive, so six are dropped. For
      // samples that is 1 + 69 sent and 64 kept. The overflow is neither an error nor a wait.
      EXPECT_EQ(c.size(*rig.audio), c.capacity);
    }
  }
}

TEST(PluginReact, TheValuesCarryWhatTheEditorSent) {
  ReactRig rig;
  const ParamRef knob{rig.osc, rig.doc().node(rig.osc)->params.front().control};
  rig.react({rig.knob(0.25f), EditorEvent::NotePlayed{{0.8f, 64, true}}, EditorEvent::MacroValue{2, 0.4f, true},
             EditorEvent::MacroValue{5, 0.6f, false}, EditorEvent::ArrayEdited{{0.1f, 0.2f}, rig.osc, 1}});
  const std::vector<ParamWrite> params = drained(rig.audio->params);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].param, knob);
  EXPECT_EQ(params[0].value, 0.25f);
  const std::vector<NoteCommand> notes = drained(rig.audio->notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].kind, NoteCommand::Kind::On);
  EXPECT_EQ(notes[0].note.key, 64);
  EXPECT_EQ(notes[0].note.velocity, 0.8f);
  // A note from the screen carries channel 0 explicitly, not an absent channel.
  EXPECT_EQ(notes[0].note.channel, std::optional<uint8_t>(0));
  const std::vector<MacroWrite> macros = drained(rig.audio->macros);
  ASSERT_EQ(macros.size(), 2u);
  // The release flag crosses as a byte, 1 for the finished move on slot 2 and 0 for the one still
  // being dragged on slot 5.
  EXPECT_EQ((std::tuple{macros[0].slot, macros[0].value, macros[0].release}), (std::tuple{uint64_t{2}, 0.4f, uint8_t{1}}));
  EXPECT_EQ((std::tuple{macros[1].slot, macros[1].value, macros[1].release}), (std::tuple{uint64_t{5}, 0.6f, uint8_t{0}}));
  const std::vector<ArrayEdit> arrays = drained(rig.audio->arrays);
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(arrays[0].key, (ParamRef{rig.osc, ControlId{1}}));
  // `values()` covers just the part of the message in use, here two entries out of its fixed
  // capacity.
  EXPECT_EQ(std::vector<float>(arrays[0].values().begin(), arrays[0].values().end()), (std::vector<float>{0.1f, 0.2f}));
}

TEST(PluginReact, ADroppedMacroMoveStillMarksBothEchoes) {
  ReactRig rig;
  while (!rig.audio->macros.full()) (void)rig.audio->macros.push(MacroWrite{0, 0.0f, 0});
  // The editor moved its knob to 0.7; the ring refuses the move.
  rig.core->editor.macros->set(3, 0.7f);
  rig.react({EditorEvent::MacroValue{3, 0.7f, true}});
  // The mark is set even though the ring dropped the move. It records a value the editor wrote
  // itself, so that the same value seen later in a bank is not taken for a move by the host.
  EXPECT_EQ(rig.core->host_echo.pending(3), std::optional<float>(0.7f));
  ASSERT_TRUE(rig.core->plan_bank);
  EXPECT_EQ(rig.core->plan_bank->second.pending(3), std::optional<float>(0.7f));
  // When the banks come to the value, it is the editor's own write coming back: nothing moves.
  rig.host_bank->set(3, 0.7f);
  rig.core->plan_bank->first->set(3, 0.7f);
  // The knob has moved on to 0.72 while both banks still report 0.7. Were the marks missing, this
  // batch would take 0.7 as news and pull the knob back.
  rig.core->editor.macros->set(3, 0.72f);
  rig.react({});
  EXPECT_FLOAT_EQ(rig.core->editor.macros->get(3), 0.72f);
  // A slot past the bank's is carried for the processor to ignore and echoes nothing.
  (void)drained(rig.audio->macros);
  rig.react({EditorEvent::MacroValue{9, 0.5f, true}});
  // The ring was just cleared, so the one entry is the move for slot 9.
  EXPECT_EQ(rig.audio->macros.size(), 1u);
}

TEST(PluginReact, ASampleChangeSendsTheStoresBufferOrTheEmptyOne) {
  ReactRig rig;
  // A node id absent from the document, as after its block was deleted. The swap must still be
  // sent so that the audio side lets go of the old buffer.
  const NodeId gone{4242, 0};
  rig.react({EditorEvent::SampleChanged{gone, 7}, EditorEvent::SampleChanged{rig.osc, 7}});
  const std::vector<SampleSwap> swaps = drained(rig.audio->samples);
  ASSERT_EQ(swaps.size(), 2u);
  // The swap is addressed by node and slot as given in the event, without needing the node to
  // exist.
  EXPECT_EQ(swaps[0].param, (ParamRef{gone, ControlId{7}}));
  EXPECT_EQ(swaps[0].buffer, SampleBuffer::empty());
  // A block without a sample in that slot clears it too.
  EXPECT_EQ(swaps[1].buffer, SampleBuffer::empty());
}

// ---- Launches ----

TEST(PluginReact, InactiveLaunchesDropButSelectionsAndCycleLaunchesResolveOnFourBeats) {
  ReactRig rig(false);
  // Quantized to a bar, so it depends on a running transport, which an inactive core does not
  // have.
  const EditorEvent pattern_launch = EditorEvent::LaunchPattern{
      LaunchQuantize::bars(1), LaunchState::on(), LaunchTarget::of_node(rig.osc), false, editor::LaunchAction::On, 0,
      false};
  rig.react({EditorEvent::LaunchMute{LaunchQuantize::bars(1), rig.osc, true}, pattern_launch});
  EXPECT_TRUE(rig.audio->launches.empty());
  // The launches are dropped outright: nothing stays pending to fire after a later activation.
  EXPECT_TRUE(rig.core->session.pending.targets().empty());

  rig.react({EditorEvent::PatternSelected{rig.osc, 2}, EditorEvent::CycleLaunch{rig.out}});
  const std::vector<LaunchCommand> sent = drained(rig.audio->launches);
  ASSERT_EQ(sent.size(), 2u);
  // A pattern selection is immediate and carries the chosen index 2, whereas the cycle launch
  // below waits for a bar.
  EXPECT_EQ(sent[0], *ArmedLaunch::resolve(rig.osc, launch_kind::kPattern, 2, LaunchQuantize::immediate(), 4.0f, false));
  EXPECT_EQ(sent[1], *ArmedLaunch::resolve(rig.out, launch_kind::kOn, 0, LaunchQuantize::bars(1), 4.0f, true));
  // The expected command above comes from the same resolver, so the period is also checked against
  // a plain number: one bar of four beats.
  EXPECT_EQ(sent[1].period, 4.0);
}

TEST(PluginReact, ActiveLaunchesArmOnTheTransportAndTheBacklogIsRetriedAfterEachBatch) {
  ReactRig rig;
  // Three beats differ from the four assumed without a transport, so the periods below show which
  // figure was used.
  rig.core->transport->set_bar_beats(3.0f);
  const EditorEvent scene_launch = EditorEvent::LaunchPattern{
      LaunchQuantize::bars(1), LaunchState::on(), LaunchTarget::of_scene("verse"), false, editor::LaunchAction::On, 0,
      false};
  rig.react({EditorEvent::LaunchMute{LaunchQuantize::bars(1), rig.osc, true}, scene_launch,
             EditorEvent::CycleLaunch{rig.out}});
  std::vector<LaunchCommand> sent = drained(rig.audio->launches);
  // Three events but two commands: the scene launch sends nothing, leaving the mute and the cycle
  // launch.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].node, rig.osc);
  EXPECT_EQ(sent[0].period, 3.0);
  EXPECT_EQ(sent[1].period, 3.0);
  // The mute waits for its bar, and until then the session lists the oscillator as pending.
  EXPECT_TRUE(rig.core->session.pending.targets().contains(rig.osc));

  // A full ring: the sender keeps the rest and the next batch sends them.
  std::vector<EditorEvent> many(1030, EditorEvent::PatternSelected{rig.osc, 1});
  rig.react(std::move(many));
  EXPECT_EQ(rig.audio->launches.size(), 1024u);
  // The ring was empty and takes 1024 of the 1030 commands; the sender holds the other six. Unlike
  // parameter values, launches are not dropped when the ring is full.
  EXPECT_EQ(rig.core->launches->queued(), 6u);
  rig.audio->launches.skip(10);
  rig.react({});
  EXPECT_EQ(rig.core->launches->queued(), 0u);
  // Ten were skipped, leaving 1014, and the empty batch then sent the six held back: 1020.
  EXPECT_EQ(rig.audio->launches.size(), 1020u);
}

// ---- Status, refusals, what the plug-in leaves alone ----

TEST(PluginReact, StatusLinesAndRefusals) {
  const struct {
    const char* name;
    std::vector<EditorEvent> batch;
    const char* text;
    // The flag must follow the last line shown: a plain line after a warning clears it, and a
    // warning after a plain line sets it.
    bool warning;
  } cases[] = {
      {"a warning, then a plain line", {EditorEvent::StatusWarning{"careful"}, EditorEvent::Status{"fine"}}, "fine",
       false},
      {"a warning", {EditorEvent::Status{"fine"}, EditorEvent::StatusWarning{"careful"}}, "careful", true},
      {"capture the last bars",
       {EditorEvent::CaptureLast{NodeId{1, 0}, 4}},
       "capture the last bars is standalone-only for now \u2014 in a plugin, arm a take with \u2325R instead",
       false},
      {"OSC learn",
       {EditorEvent::OscLearnArm{editor::OscLearnTarget::take()}},
       "OSC binding needs the standalone app \u2014 its Settings own the listener", false},
  };
  for (const bool active : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (active ? " active" : " inactive"));
      ReactRig rig(active);
      // Puts the editor in the state it is in after asking to learn, so the refusal has something
      // to undo.
      rig.core->editor.osc_learn = editor::OscLearnTarget::take();
      rig.core->status = {"before", true};
      rig.react(c.batch);
      EXPECT_EQ(rig.core->status.text, c.text);
      EXPECT_EQ(rig.core->status.warning, c.warning);
      // Learning is disarmed only in the batch that asked for it. The other cases must leave it
      // armed.
      EXPECT_EQ(rig.core->editor.osc_learn.has_value(), !c.batch[0].is<EditorEvent::OscLearnArm>());
    }
  }
}

TEST(PluginReact, TheStandaloneProgramsKindsChangeNothing) {
  ReactRig rig;
  rig.core->status = {"before", true};
  rig.core->editor.osc_learn = editor::OscLearnTarget::take();
  // The history position, the transport state and an emptied outbox are noted first, so an edit, a
  // start of playback or an event sent in reply would each be noticed.
  const size_t history = rig.core->editor.builder.history_position();
  (void)rig.core->editor.take_outbox();
  const bool playing = rig.core->transport->playing();
  // Includes events with a plausible effect, such as toggling the transport or clearing the OSC
  // learn state, to show that the core passes over them.
  rig.react({EditorEvent::ToggleTransport{}, EditorEvent::PublishRig{}, EditorEvent::OpenPatch{"/no/such.veskpatch"},
             EditorEvent::RouteOutput{"main", std::string("Out"), 1},
             EditorEvent::MidiLearnArm{ParamRef{rig.osc, ControlId{0}}}, EditorEvent::MidiLearnDisarm{},
             EditorEvent::OscLearnCleared{}, EditorEvent::BindingsChanged{},
             EditorEvent::ShellCommand{editor::ShellCommand::Save},
             EditorEvent::ImportPatches{"/tmp", LibraryKind::patches, ""}});
  EXPECT_EQ(rig.core->status.text, "before");
  EXPECT_TRUE(rig.core->status.warning);
  EXPECT_TRUE(rig.core->editor.osc_learn);
  EXPECT_EQ(rig.core->transport->playing(), playing);
  EXPECT_EQ(rig.core->editor.builder.history_position(), history);
  EXPECT_TRUE(rig.audio->plans.empty());
  EXPECT_TRUE(rig.audio->launches.empty());
  EXPECT_TRUE(rig.core->editor.take_outbox().empty());
}

TEST(PluginReact, RecentsAreWrittenToThePreferencesAndAFailureIsIgnored) {
  ReactRig rig(false);
  rig.core->editor.recents.remember(recents::RecentDoc::shelf(LibraryKind::presets, "glass-pad"));
  rig.react({EditorEvent::RecentsChanged{}});
  // Reads the preferences back from storage, so the list must have been written to disk by the
  // time `react` returns.
  EXPECT_EQ(prefs::Prefs::load(rig.core->editor.storage).recent, rig.core->editor.recents);

  // A preferences file that cannot be written (a folder in its place): nothing said.
  const std::optional<std::filesystem::path> file = machine_local::config_file(rig.core->editor.storage, "prefs.toml");
  ASSERT_TRUE(file);
  std::filesystem::remove(*file);
  // The folder is given a child so that it is not empty. A file can then neither be opened in its
  // place nor be renamed over it.
  std::filesystem::create_directories(*file / "in-the-way");
  rig.core->status = {"before", false};
  rig.core->editor.recents.remember(recents::RecentDoc::shelf(LibraryKind::presets, "init"));
  rig.react({EditorEvent::RecentsChanged{}});
  // The status stays as it was: losing the recents list is not worth a message to the player.
  EXPECT_EQ(rig.core->status.text, "before");
}

// ---- Takes ----

RecordArm arm_now(std::optional<uint32_t> bars = std::nullopt) {
  RecordArm arm;
  // Starts at the transport's current frame instead of the next bar, so tests need not advance the
  // clock before recording begins.
  arm.quantize = LaunchQuantize::immediate();
  // Without a length the take runs until it is punched out.
  arm.length_bars = bars;
  return arm;
}

TEST(PluginReact, WithoutAClockATakeIsRefusedAndNotesAreNotRecorded) {
  ReactRig rig(false);
  rig.react({EditorEvent::ArmTake{arm_now()}, EditorEvent::NotePlayed{{1.0f, 60, true}}});
  // The refusal is a plain line, not a warning, and it must leave the recorder, the tap and the
  // editor's recording mark untouched.
  EXPECT_EQ(rig.core->status.text,
            "no audio is running here, so there is no clock to stamp a performance against \u2014 capture records "
            "what is being played on a live patch");
  EXPECT_FALSE(rig.core->status.warning);
  EXPECT_FALSE(rig.core->deck->recorder().armed());
  EXPECT_FALSE(rig.core->tap->recording.load());
  EXPECT_EQ(rig.core->editor.recording, 0u);
  // The note is still queued for playing; what an inactive core withholds is the recording.
  EXPECT_EQ(rig.audio->notes.size(), 1u);
}

TEST(PluginReact, AnArmedTakeRaisesTheTapShowsItsLineAndLandsOnPunchOut) {
  ReactRig rig;
  rig.core->transport->set_playing(true);
  // A count left over from earlier, which arming has to reset so that losses are counted for this
  // take alone.
  rig.core->tap->dropped = 5;
  rig.react({EditorEvent::ArmTake{arm_now()}});
  ASSERT_TRUE(rig.core->deck->recorder().armed()) << rig.core->status.text;
  EXPECT_TRUE(rig.core->tap->recording.load());
  EXPECT_EQ(rig.core->tap->dropped.load(), 0u);
  EXPECT_EQ(rig.core->editor.recording, 2u);
  // Built with the same helper as the core's line, so the test checks the arguments, among them a
  // new curve block as the target and no length, and not the wording.
  EXPECT_EQ(rig.core->status.text, take::armed_line("a new curve block", std::nullopt,
                                                    rig.core->editor.take_binding_label(), 0.0f));
  EXPECT_FALSE(rig.core->status.warning);
  EXPECT_TRUE(rig.core->editor.take_phase);

  // A note played on the screen's keyboard is recorded and played.
  rig.react({EditorEvent::NotePlayed{{1.0f, 60, true}}});
  EXPECT_EQ(rig.audio->notes.size(), 1u);
  rig.react({EditorEvent::PunchOut{}});
  // Punching out undoes what arming raised: the recorder, the tap, the editor's mark and the phase
  // display. A tap left up would keep the audio side copying events nobody collects.
  EXPECT_FALSE(rig.core->deck->recorder().armed());
  EXPECT_FALSE(rig.core->tap->recording.load());
  EXPECT_EQ(rig.core->editor.recording, 0u);
  EXPECT_FALSE(rig.core->editor.take_phase);
}

// The recorder hears a dragged cable depth as the program's does, at the transport's frame: a
// capture of the editor's moves keeps it, an armed take (controller moves and notes only) leaves
// it out in both.
TEST(PluginReact, ACableDepthReachesTheRecorderAsInTheProgram) {
  ReactRig rig;
  Transport& t = *rig.core->transport;
  t.set_playing(true);
  ASSERT_FALSE(rig.doc().edges.empty());
  const Edge cable = rig.doc().edges.front();
  // Picks the samples aimed at this cable out of a capture, as pairs of frame and value.
  const auto depths = [&cable](const Capture& capture) {
    std::vector<std::pair<uint64_t, float>> out;
    for (const ParamSample& sample : capture.params)
      if (const Edge* edge = std::get_if<Edge>(&sample.target); edge && *edge == cable)
        out.emplace_back(sample.frame, sample.value);
    return out;
  };

  CaptureRequest capture;
  capture.sample_rate = 48000.0f;
  // Starts the recorder directly, because a capture of the editor's moves is not the same as the
  // take an `ArmTake` event begins.
  ASSERT_TRUE(rig.core->deck->recorder().start(capture));
  t.advance(2400, 48000.0f);
  rig.react({EditorEvent::EdgeDepth{cable, 0.3f}});
  t.advance(2400, 48000.0f);
  // Stamped with the transport's frame when the batch is handled: 2400 for the first depth, 4800
  // for the second.
  rig.react({EditorEvent::EdgeDepth{cable, 0.45f}});
  // The depth also went to the running plan.
  EXPECT_EQ(drained(rig.audio->cables).size(), 2u);
  // The capture has to end before the take can be armed, since the recorder runs one at a time.
  const std::optional<Capture> captured = rig.core->deck->recorder().stop();
  ASSERT_TRUE(captured);
  EXPECT_EQ(depths(*captured), (std::vector<std::pair<uint64_t, float>>{{2400, 0.3f}, {4800, 0.45f}}));

  rig.react({EditorEvent::ArmTake{arm_now()}});
  ASSERT_TRUE(rig.core->deck->recorder().armed()) << rig.core->status.text;
  rig.react({EditorEvent::EdgeDepth{cable, 0.6f}});
  // Stopped on the recorder itself and not by a punch-out event, which would land the take in the
  // document instead of handing over its samples.
  std::optional<std::pair<ArmedRecord, Capture>> take = rig.core->deck->recorder().stop_record();
  ASSERT_TRUE(take);
  EXPECT_TRUE(depths(take->second).empty());
}

TEST(PluginReact, ATakeIntoAKeyboardRecordsTheScreensNotesAndLandsThemOnPunchOut) {
  ReactRig rig;
  Transport& t = *rig.core->transport;
  t.set_playing(true);
  // Added before arming, because the take names the keyboard it records into.
  const NodeId keys = *rig.core->editor.builder.add("keyboard");
  RecordArm arm = arm_now();
  arm.into = keys;
  rig.react({EditorEvent::ArmTake{arm}});
  ASSERT_TRUE(rig.core->deck->recorder().armed()) << rig.core->status.text;
  EXPECT_EQ(rig.core->editor.recording, 1u);
  // A second arm while one runs: the recorder's refusal is the status line.
  rig.react({EditorEvent::ArmTake{arm_now()}});
  // Checks only that the line is not the one for a successful arm, leaving the recorder's wording
  // free. The running take must go on, so the recording mark keeps its value.
  EXPECT_FALSE(rig.core->status.text.starts_with("armed")) << rig.core->status.text;
  EXPECT_EQ(rig.core->editor.recording, 1u);

  // Read after the keyboard was added, so a later difference comes from the landing.
  const size_t history = rig.core->editor.builder.history_position();
  t.advance(1200, 48000.0f);
  rig.react({EditorEvent::NotePlayed{{1.0f, 60, true}}});
  t.advance(12000, 48000.0f);
  // The release comes through the same event with velocity 0 and the pressed flag off. The note
  // runs from frame 1200 to 13200 and the punch-out comes at 14400, so it is complete inside the
  // take.
  rig.react({EditorEvent::NotePlayed{{0.0f, 60, false}}});
  t.advance(1200, 48000.0f);
  (void)rig.core->editor.take_outbox();
  rig.react({EditorEvent::PunchOut{}});
  EXPECT_EQ(rig.core->editor.recording, 0u);
  // The landing is one edit of the document, with its status line queued for the next batch.
  EXPECT_NE(rig.core->editor.builder.history_position(), history);
  bool said = false;
  // The outbox was emptied just before the punch-out, so a status found here was queued by the
  // landing.
  for (const EditorEvent& e : rig.core->editor.take_outbox()) said = said || e.is<EditorEvent::Status>();
  EXPECT_TRUE(said);
}

TEST(PluginReact, ATakeReachingItsLengthStopsAtTheBatchesEnd) {
  ReactRig rig;
  Transport& t = *rig.core->transport;
  t.set_playing(true);
  // One bar long, starting at once, so the end depends on nothing but the frames advanced below.
  rig.react({EditorEvent::ArmTake{arm_now(1)}});
  ASSERT_TRUE(rig.core->deck->recorder().armed()) << rig.core->status.text;
  // Half a bar in: still recording, its phase shown.
  t.advance(48000, 48000.0f);
  // An empty batch is enough: the length is compared with the clock after the batch. At 48000
  // frames one second has passed, half of the two-second bar.
  rig.react({});
  ASSERT_TRUE(rig.core->deck->recorder().armed());
  ASSERT_TRUE(rig.core->editor.take_phase);
  EXPECT_TRUE(std::holds_alternative<take::TakePhase::Recording>(rig.core->editor.take_phase->value));
  // Past its one bar (two seconds at 120 BPM).
  t.advance(96000, 48000.0f);
  rig.react({});
  // By now 144000 frames have passed and the bar ended at 96000. The take stops without a
  // punch-out event, at the first batch after its end.
  EXPECT_FALSE(rig.core->deck->recorder().armed());
  EXPECT_EQ(rig.core->editor.recording, 0u);
}

// ---- Housekeeping ----

TEST(PluginReact, AfterEachBatchWhatCameBackIsFreedAndQueuedGesturesGo) {
  ReactRig rig;
  CallbackRings& r = rig.audio->callback();
  const SampleBufferRef empty = SampleBuffer::empty();
  // Noted before another reference goes into the return ring, so the count shows one more while it
  // lies there and falls back once the batch has freed it.
  const long held = empty.use_count();
  (void)rig.audio->sample_returns.push(SampleBufferRef(empty));
  // The rig's first plan plays the part of one the audio side has finished with.
  std::unique_ptr<Plan> returned = std::move(rig.first);
  (void)r.retired_plans.push(returned);
  ASSERT_EQ(empty.use_count(), held + 1);
  // The deck's clear is a message for the audio side.
  (void)rig.core->deck->clear();
  // The clear is still held by the deck at this point. The batch has to move it into the gesture
  // ring, where the audio side can pick it up.
  ASSERT_TRUE(rig.core->deck->has_pending());
  rig.react({});
  EXPECT_TRUE(rig.audio->sample_returns.empty());
  EXPECT_EQ(empty.use_count(), held);
  // An empty return ring matters as much as the freed memory: the audio side cannot adopt a new
  // plan while it has no room to hand back the old one.
  EXPECT_TRUE(r.retired_plans.empty());
  EXPECT_FALSE(rig.core->deck->has_pending());
  EXPECT_FALSE(rig.audio->gestures.empty());
}

}  // namespace
}  // namespace vesk::clap
