/*
 * Drives an EditorCore from both of its ends: the test plays the host, handing in documents,
 * activations and macro values, and the audio side, popping compiled plans off a ring. A document
 * has to validate and compile before it takes the place of the one in the editor. While the core
 * is inactive it compiles at idle settings and sends nothing; activation returns its plan to the
 * caller, and later installs and recompiles push theirs into the ring. The transport and the macro
 * bank of the activated plan are then shared with the core, which copies their state into the
 * editor when it is synced or pumped. Each test works in a scratch home, so the library it opens
 * is its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core_rig.hpp"
#include "vesk_editor/place/autolayout.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/graph/validate.hpp"
#include "vesk_library/wav.hpp"

namespace vesk::clap {
namespace {

using testing::CoreRig;
using testing::patch;
using testing::ScratchHome;

// Gives the first match in the map's order, so it suits documents with one node of the kind.
// Without a match the test is marked failed but goes on with an empty id.
NodeId node_of(const Document& doc, std::string_view kind) {
  for (const auto& [id, node] : doc.nodes)
    if (node.kind == kind) return id;
  ADD_FAILURE() << "no " << kind;
  return {};
}

// Rewrites only the kind's name; the node's ports and cables stay as the oscillator's. The
// document is taken by value, so the caller's is not changed.
Document with_kind(Document doc, const char* kind) {
  for (auto& [id, node] : doc.nodes)
    if (node.kind == "sine_osc") node.kind = kind;
  return doc;
}

// A patch that validates and the compiler refuses: one keyboard's voices feed another keyboard.
Document uncompilable() {
  GraphBuilder g(nodes::shared_registry());
  const NodeId a = *g.add("keyboard");
  const NodeId b = *g.add("keyboard");
  const NodeId osc = *g.add("sine_osc");
  const NodeId out = *g.add("audio_out");
  Document& doc = g.doc_mut();
  testing::wire(doc, a, "pitch", osc, "pitch");
  testing::wire(doc, osc, "out", b, "glide");
  // Without `b` and its cable this is the shape of keyboard_patch, which installs, so the cable
  // into the second keyboard makes the difference.
  testing::wire(doc, osc, "out", out, "in");
  return std::move(g).into_document();
}

// The documents the core refuses, with the refusal.
struct Refused {
  // Copied into each call, as creating or installing takes the document over.
  Document doc;
  const char* refusal;
};
// One entry for each of the two gates, in the order a document passes them: an unknown kind stops
// at validation, and the second document gets through that and stops at the compiler.
std::vector<Refused> refused() {
  return {{with_kind(patch(), "no_such_kind"), "document failed to validate"},
          {uncompilable(), "document failed to compile"}};
}

TEST(EditorCore, CreationRefusesWhatDoesNotValidateOrCompile) {
  ScratchHome home;
  const auto bank = std::make_shared<MacroBank>();
  const auto load = std::make_shared<telemetry::LoadCell>(telemetry::LoadTap::create().second);
  for (const Refused& c : refused()) {
    auto made = EditorCore::create(c.doc, bank, load, storage::Storage::machine());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), c.refusal);
  }
}

TEST(EditorCore, CreationLaysOutAttachesSeatsTheHostBankAndSendsNoPlan) {
  ScratchHome home;
  const auto bank = std::make_shared<MacroBank>();
  // Written before the core exists, so that creation has something to carry over: the editor's
  // macro 2 must start at 0.75.
  bank->set(2, 0.75f);
  const auto load = std::make_shared<telemetry::LoadCell>(telemetry::LoadTap::create().second);
  Document doc = patch();
  // Makes sure the layout is still to be done; with positions already set, the check after
  // creation would prove nothing.
  ASSERT_TRUE(editor::place::is_unpositioned(doc, kRootId));
  auto made = EditorCore::create(doc, bank, load, storage::Storage::machine());
  ASSERT_TRUE(made) << made.error();
  EditorCore& core = *made->core;
  EXPECT_FALSE(editor::place::is_unpositioned(core.editor.builder.doc(), kRootId));
  ASSERT_TRUE(core.editor.user_library);
  EXPECT_TRUE(core.editor.user_library->root.string().starts_with(home.dir.string()));
  // The same deck, not an equal one: gestures made in the editor have to reach the core's.
  EXPECT_EQ(core.editor.gesture_deck, core.deck);
  EXPECT_FLOAT_EQ(core.editor.macros->get(2), 0.75f);
  EXPECT_FALSE(core.is_active());
  EXPECT_TRUE(core.status.text.empty());
  // Creation compiles the document to judge it, but an inactive core has nobody to send the plan
  // to.
  EXPECT_TRUE(made->audio.plans.empty());
  // The host bank is seen as it stood: nothing echoes back until the host writes.
  core.editor.macros->set(2, 0.1f);
  // The host bank still holds the 0.75 it had at creation, so the pump leaves the editor's 0.1
  // alone. Copying on every pump would bring 0.75 back over the user's change.
  core.pump_recording();
  EXPECT_FLOAT_EQ(core.editor.macros->get(2), 0.1f);
  // A real change on the host's side does come through and replaces the editor's value.
  bank->set(2, 0.25f);
  core.pump_recording();
  EXPECT_FLOAT_EQ(core.editor.macros->get(2), 0.25f);
}

// The plug-in's patch has no file of its own (the host keeps it in its project): the guard's Save
// writes a library document in its place and asks where through the save prompt for any other,
// and never hands a Save to a shell that is not there.
TEST(EditorCore, TheGuardsSaveKeepsToTheLibrary) {
  namespace sh = editor::shelf;
  for (const bool library_document : {false, true}) {
    SCOPED_TRACE(library_document ? "a library document" : "the host's patch");
    ScratchHome home;
    const auto bank = std::make_shared<MacroBank>();
    const auto load = std::make_shared<telemetry::LoadCell>(telemetry::LoadTap::create().second);
    auto made = EditorCore::create(patch(), bank, load, storage::Storage::machine());
    ASSERT_TRUE(made) << made.error();
    editor::Editor& e = made->core->editor;
    ASSERT_TRUE(e.user_library);
    // Only the identity is set and no file is written, so a file found under that name later can
    // come only from the Save.
    if (library_document) e.document_ident = sh::DocIdent{"pads/glass", LibraryKind::presets};
    // An unsaved edit is what makes the guard ask; the new patch then waits in pending_swap.
    ASSERT_TRUE(e.builder.add("saw_osc"));
    e.new_patch();
    ASSERT_TRUE(e.pending_swap);
    (void)e.take_outbox();
    // The outbox was emptied just before, so the events looked at next come from this answer
    // alone.
    e.answer_guard(sh::GuardAnswer::Save);
    for (const editor::EditorEvent& event : e.take_outbox())
      EXPECT_FALSE(std::holds_alternative<editor::EditorEvent::ShellCommand>(event.value));
    EXPECT_EQ(e.save_prompt.open, !library_document);
    EXPECT_EQ(std::filesystem::exists(e.user_library->document_path(LibraryKind::presets, "pads/glass")), library_document);
    // The library document is saved at once and the swap is done; the host's patch has no name
    // yet, so its swap is kept until the prompt is answered.
    EXPECT_EQ(e.swap_after_save.has_value(), !library_document) << "the new patch waits for the prompt";
  }
}

// A keyboard playing a sine oscillator into the output: the oscillator and its output are voiced.
Document keyboard_patch() {
  // Builds on patch(), whose oscillator already runs into the output, so only the keyboard and its
  // pitch cable are added.
  auto b = GraphBuilder::from_document(nodes::shared_registry(), patch());
  const NodeId keys = *b->add("keyboard");
  testing::wire(b->doc_mut(), keys, "pitch", node_of(b->doc(), "sine_osc"), "pitch");
  return std::move(*b).into_document();
}

TEST(EditorCore, CreationAndInstallsWriteTheVoiceFactsIntoTheDocument) {
  CoreRig rig(keyboard_patch());
  EditorCore& core = *rig.core;
  // Looks the nodes up again at each call, because an install replaces the document and the ids
  // found in the former one no longer count.
  const auto voiced = [&core] {
    const Document& doc = core.editor.builder.doc();
    const NodeId osc = node_of(doc, "sine_osc");
    const PortId out = *doc.port_by_name_and_dir(osc, "out", PortDir::Output);
    // First whether the keyboard voices the oscillator, then whether the oscillator's output
    // carries one signal per voice.
    return std::pair{doc.voiced_by(osc) == node_of(doc, "keyboard"), doc.is_poly(out)};
  };
  EXPECT_EQ(voiced(), std::pair(true, true));
  // install_document answers with the refusal, so an empty answer means the document went in.
  ASSERT_FALSE(core.install_document(patch()));
  // The facts belong to the document now installed: without a keyboard nothing voices the
  // oscillator, and no trace of the earlier patch remains.
  EXPECT_FALSE(core.editor.builder.doc().voiced_by(node_of(core.editor.builder.doc(), "sine_osc")));
  ASSERT_FALSE(core.install_document(keyboard_patch()));
  EXPECT_EQ(voiced(), std::pair(true, true));
}

TEST(EditorCore, AnInstallLoadsASamplersAudioBeforeTheCompileReadsIt) {
  CoreRig rig;
  EditorCore& core = *rig.core;
  // The sample lies in the document's folder; nothing has loaded it before the install.
  const std::filesystem::path folder = rig.home.dir / "song";
  std::filesystem::create_directories(folder / "samples");
  // 4800 frames at 48000 Hz, a tenth of a second; the count is looked for again in the plan.
  const std::vector<float> tone(4800, 0.25f);
  const std::vector<uint8_t> bytes = wav::stereo_bytes(tone, tone, 48000);
  {
    // The stream lives in a block of its own, so the file is flushed and closed before the install
    // reads it.
    std::ofstream out(folder / "samples" / "tone.wav", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The sample is named without a path and is looked for from this folder, so it has to be set
  // before the install.
  core.editor.document_dir = folder;
  GraphBuilder g(nodes::shared_registry());
  const NodeId sampler = *g.add("sampler");
  const NodeId out = *g.add("audio_out");
  testing::wire(g.doc_mut(), sampler, "out", out, "in");
  SampleRef tone_ref;
  tone_ref.name = "tone";
  const ControlId slot{7};  // the sampler's "sample"
  Document doc = std::move(g).into_document();
  std::vector<SampleValue>& samples = doc.node_mut(sampler)->samples;
  // Takes out the value the new sampler may already hold for this control, so that the one pushed
  // next is the only one.
  std::erase_if(samples, [slot](const SampleValue& v) { return v.control == slot; });
  samples.push_back(SampleValue{slot, "sample", tone_ref});
  // The store answers with an empty buffer for a sample it has not loaded, which shows the audio
  // is not there yet.
  ASSERT_TRUE(core.editor.sample_store.buffer(tone_ref)->frames() == 0);

  // Only an active core pushes plans, and the plan is where the bound buffer can be seen.
  ASSERT_TRUE(core.activate(512, 48000.0f));
  ASSERT_FALSE(core.install_document(std::move(doc)));
  auto plan = rig.audio->plans.pop();
  // Two checks in one: the ring had an entry, and the entry holds a plan.
  ASSERT_TRUE(plan && *plan);
  const auto bound = (*plan)->samples.find(ParamRef{sampler, slot});
  ASSERT_NE(bound, (*plan)->samples.end());
  // The compile binds whatever buffer the store has at that moment. Had it run before the loading,
  // the plan would hold the empty one with 0 frames.
  EXPECT_EQ(bound->second.buffer->frames(), 4800u);
  // Plan and store share one buffer, so the audio is not held twice.
  EXPECT_EQ(core.editor.sample_store.buffer(tone_ref), bound->second.buffer);
}

TEST(EditorCore, TheFindingsAndFaultsFollowTheDocument) {
  CoreRig rig(patch());
  EXPECT_TRUE(rig.core->findings.empty());
  // An amplifier cabled to nothing: the patch is silent, the output block carries the fault.
  GraphBuilder g(nodes::shared_registry());
  (void)g.add("vca");
  (void)g.add("audio_out");
  // A silent patch is installed all the same: a finding is a notice to the user and not a refusal.
  ASSERT_FALSE(rig.core->install_document(std::move(g).into_document()));
  ASSERT_EQ(rig.core->findings.size(), 1u);
  EXPECT_TRUE(rig.core->findings[0].starts_with("nothing reaches")) << rig.core->findings[0];
  const NodeId out = node_of(rig.core->editor.builder.doc(), "audio_out");
  ASSERT_TRUE(rig.core->editor.faults.contains(out));
  // The same text appears in both places, in the list for the whole document and at the block to
  // blame.
  EXPECT_EQ(rig.core->editor.faults.at(out).front(), rig.core->findings[0]);
  ASSERT_FALSE(rig.core->install_document(patch()));
  EXPECT_TRUE(rig.core->findings.empty());
  EXPECT_TRUE(rig.core->editor.faults.empty());
}

TEST(EditorCore, TheRingsHaveTheirCapacitiesInTheAudioSidesOrder) {
  CoreRig rig;
  const AudioRings& a = *rig.audio;
  const struct {
    const char* ring;
    size_t capacity;
    size_t expected;
  } rings[] = {{"plans", a.plans.capacity(), 8},
               {"params", a.params.capacity(), 1024},
               {"cables", a.cables.capacity(), 1024},
               {"arrays", a.arrays.capacity(), 1024},
               {"launches", a.launches.capacity(), 1024},
               {"macros", a.macros.capacity(), 1024},
               {"notes", a.notes.capacity(), 256},
               {"recorded", a.recorded.capacity(), 1024},
               {"gestures", a.gestures.capacity(), 64},
               {"retired", a.retired.capacity(), 64},
               {"samples", a.samples.capacity(), 64},
               {"sample_returns", a.sample_returns.capacity(), 64}};
  // Goes through the whole table even after a mismatch, and names the ring that differs.
  for (const auto& r : rings) EXPECT_EQ(r.capacity, r.expected) << r.ring;
  // The tap state travels with the rings, shared with the core.
  EXPECT_EQ(a.tap, rig.core->tap);
  EXPECT_EQ(a.tap->dropped.load(), 0u);
  EXPECT_FALSE(a.tap->recording.load());
  // The callback's view refers to these rings by address; a copy would leave the audio side
  // reading a ring nobody fills.
  EXPECT_EQ(&a.callback().arrays, &a.arrays);
}

TEST(EditorCore, CompilesAtTheIdleSettingsUntilActivatedThenAtTheHosts) {
  // The delay is there to give the patch a latency above zero, without which comparing latencies
  // would say little.
  CoreRig rig(patch("lag_delay"));
  EditorCore& core = *rig.core;
  const compile::CompileOptions idle = core.compile_options();
  EXPECT_EQ(idle.max_block, 512u);
  EXPECT_EQ(idle.voice_budget, 256u);
  EXPECT_EQ(idle.sample_rate, 48000.0f);
  // The same document compiled directly at the same options, as a measure for the latency the core
  // keeps.
  auto bare = compile::compile(core.editor.builder.doc(), nodes::shared_registry(), idle);
  ASSERT_TRUE(bare);
  EXPECT_GT(core.latency, 0u);
  EXPECT_EQ(core.latency, bare->latency);

  auto plan = core.activate(256, 44100.0f);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ((*plan)->max_block, 256u);
  EXPECT_EQ((*plan)->sample_rate, 44100.0f);
  ASSERT_FALSE(core.install_document(patch()));
  auto pushed = rig.audio->plans.pop();
  ASSERT_TRUE(pushed && *pushed);
  EXPECT_EQ((*pushed)->max_block, 256u);
  EXPECT_EQ((*pushed)->sample_rate, 44100.0f);

  // An edit's recompile takes the settings in force: the host's while active, again after a second
  // activation, the idle ones between.
  const auto recompiled = [&] {
    // Enters where the editor's events do, so this is the path of an edit and not of an install.
    core.react({editor::EditorEvent::Recompile{}});
    auto sent = rig.audio->plans.pop();
    EXPECT_TRUE(sent && *sent);
    // With no plan to read, the pair of zeros makes the comparison fail instead of reading through
    // a null.
    return sent && *sent ? std::make_pair((*sent)->max_block, (*sent)->sample_rate) : std::make_pair(uint64_t{0}, 0.0f);
  };
  EXPECT_EQ(recompiled(), std::make_pair(uint64_t{256}, 44100.0f));
  core.deactivate();
  // An inactive core sends no plan, so its settings are seen by compiling through the session
  // directly.
  auto between = core.session.compile(core.editor);
  ASSERT_TRUE(between) << between.error();
  EXPECT_EQ((*between)->max_block, 512u);
  EXPECT_EQ((*between)->sample_rate, 48000.0f);
  // Different values from the first activation, so settings left over from it would show.
  ASSERT_TRUE(core.activate(128, 96000.0f));
  EXPECT_EQ(recompiled(), std::make_pair(uint64_t{128}, 96000.0f));
}

TEST(EditorCore, InstallsAreHeldInactiveAndRefusedWhenThePlanRingIsFull) {
  CoreRig rig;
  EditorCore& core = *rig.core;
  const auto window = editor::shell::RepaintNotifier::create();
  core.set_repaint_notifier(window);
  // patch() has 2 nodes and patch("lag_delay") 3, so the count tells which of them the editor
  // holds.
  const size_t nodes_before = core.editor.builder.doc().nodes.size();

  // Inactive: the plan goes nowhere; the window repaints.
  ASSERT_FALSE(core.install_document(patch("lag_delay")));
  EXPECT_TRUE(rig.audio->plans.empty());
  EXPECT_TRUE(window->take_requested());
  // Being inactive holds back only the plan: the document is in the editor already, with 3 nodes.
  EXPECT_EQ(core.editor.builder.doc().nodes.size(), nodes_before + 1);

  // A document that does not validate or compile keeps the one in the editor.
  for (const Refused& r : refused()) {
    EXPECT_EQ(core.install_document(r.doc), r.refusal);
    EXPECT_EQ(core.editor.builder.doc().nodes.size(), nodes_before + 1);
  }

  // Active: one plan per install, until eight wait untaken.
  ASSERT_TRUE(core.activate(512, 48000.0f));
  // All eight fit although an activation came first, because its plan is returned to the caller
  // and takes no place in the ring.
  for (int i = 0; i < 8; ++i) ASSERT_FALSE(core.install_document(patch()));
  EXPECT_EQ(rig.audio->plans.size(), 8u);
  EXPECT_EQ(core.install_document(patch("lag_delay")), "plan swap queue full");
  // The full ring turns away the plan alone. The eight installs left 2 nodes, and the 3 found here
  // show that the ninth document is in the editor although its install answered with a refusal.
  EXPECT_EQ(core.editor.builder.doc().nodes.size(), nodes_before + 1);
  while (rig.audio->plans.pop()) {
  }
}

TEST(EditorCore, ActivationHandsOverThePlanAndDeactivationTakesItBack) {
  CoreRig rig;
  EditorCore& core = *rig.core;
  // The deck has a transport to refer to only while a plan is in force.
  EXPECT_FALSE(core.deck->transport_at());

  auto plan = core.activate(256, 44100.0f);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_TRUE(core.is_active());
  // The very transport inside the plan, so what the audio side writes there is what sync_cycle
  // reads.
  EXPECT_EQ(core.transport, (*plan)->transport);
  ASSERT_TRUE(core.plan_bank);
  // The plan's macro bank is kept beside the record of what is still pending for it, and a fresh
  // activation starts with nothing pending for macro 0.
  EXPECT_EQ(core.plan_bank->first, (*plan)->macros);
  EXPECT_FALSE(core.plan_bank->second.pending(0));
  EXPECT_EQ(core.editor.sample_rate, 44100.0f);
  ASSERT_TRUE(core.deck->transport_at());
  EXPECT_EQ(core.deck->transport_at()->sample_rate, 44100.0f);

  // A document the compiler refuses now: the activation changes nothing.
  core.deactivate();
  // Edits the document directly, past the checks of an install, so the activation is the first to
  // compile it in this state.
  core.editor.builder.doc_mut().nodes.erase(node_of(core.editor.builder.doc(), "audio_out"));
  EXPECT_EQ(core.activate(256, 44100.0f).error(), "document failed to compile");
  EXPECT_FALSE(core.is_active());
  EXPECT_FALSE(core.transport);
  EXPECT_FALSE(core.deck->transport_at());
  // Still the idle block of 512 and not the 256 asked for: the host's settings are taken up only
  // once the compile has succeeded.
  EXPECT_EQ(core.compile_options().max_block, 512u);
}

TEST(EditorCore, SyncCopiesTheTransportAndLandsDueLaunches) {
  CoreRig rig;
  EditorCore& core = *rig.core;
  const NodeId block = node_of(core.editor.builder.doc(), "sine_osc");

  // Without a transport the pending marks are still given.
  core.editor.pending_mutes[block] = true;
  core.sync_cycle();
  EXPECT_TRUE(core.editor.pending_mutes.empty());

  ASSERT_TRUE(core.activate(512, 48000.0f));
  Transport& t = *core.transport;
  // A start value that differs from the 4 expected at the end, so that one has to come from the
  // transport.
  core.editor.beats_per_bar = 3.0f;
  t.set_bpm(0.5f);
  t.set_playing(true);
  // The transport keeps a bar of zero, infinite or not-a-number beats from ever being read.
  for (const float cycle : {0.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    t.set_bar_beats(cycle);
    core.sync_cycle();
    EXPECT_TRUE(std::isfinite(core.editor.beats_per_bar) && core.editor.beats_per_bar > 0.0f) << cycle;
  }
  // The 0.5 set above arrives as 1, so a tempo that low is raised on its way to the editor.
  EXPECT_EQ(core.editor.tempo, 1.0f);
  EXPECT_TRUE(core.editor.transport_playing);
  t.set_bar_beats(4.0f);
  core.sync_cycle();
  EXPECT_EQ(core.editor.beats_per_bar, 4.0f);

  // A pattern launch due at beat 4 lands within its tolerance and not before.
  t.set_beats(0.5);
  // From beat 0.5 with four beats to the bar, a launch quantized to one bar falls due at the next
  // bar line, beat 4.
  const uint32_t pattern = 2;
  ASSERT_TRUE(core.session.pending.arm(block, launch_kind::kPattern, pattern, false, LaunchQuantize::bars(1), false, t));
  const NodeId muted = node_of(core.editor.builder.doc(), "audio_out");
  // A mute waits in the same way for the same beat, but on another node and in maps of its own.
  ASSERT_TRUE(core.session.pending.arm_mute(muted, true, LaunchQuantize::bars(1), t));
  // 0.01 beats early is too early: both launches stay marked as pending and the session is
  // unchanged.
  t.set_beats(3.99);
  core.sync_cycle();
  EXPECT_FALSE(core.editor.session_patterns.contains(block));
  EXPECT_EQ(core.editor.pending_patterns.at(block), pattern);
  EXPECT_TRUE(core.editor.pending_mutes.at(muted));
  // 0.0000005 beats short counts as due, so the tolerance lies between this distance and the 0.01
  // before.
  t.set_beats(3.9999995);
  core.sync_cycle();
  EXPECT_EQ(core.editor.session_patterns.at(block), pattern);
  EXPECT_TRUE(core.editor.session_mutes.at(muted));
  // Landing moves an entry from pending to session, so the marks go in the same cycle.
  EXPECT_TRUE(core.editor.pending_patterns.empty());
  EXPECT_TRUE(core.editor.pending_mutes.empty());
}

TEST(EditorCore, TheWindowsNotifierWakesFromAnyThreadUntilRemoved) {
  CoreRig rig;
  EditorCore& core = *rig.core;
  auto window = editor::shell::RepaintNotifier::create();
  std::atomic<int> woken{0};
  // The waker runs on the thread that notifies, hence the atomic counter.
  window->set_waker([&woken] { ++woken; });
  core.set_repaint_notifier(window);
  // The editor knows only its own notifier, which passes the wake on to the window's. Joining
  // first makes sure the wake has happened before it is counted.
  std::thread([&core] { core.editor.repaint->notify(); }).join();
  EXPECT_EQ(woken.load(), 1);

  // A second window's notifier replaces the first, which is released.
  auto second = editor::shell::RepaintNotifier::create();
  // Watches the first notifier without keeping it alive.
  std::weak_ptr<editor::shell::RepaintNotifier> first = window;
  // Gives up the test's own reference, so only the core can still hold the notifier when it is
  // replaced.
  window.reset();
  core.set_repaint_notifier(second);
  EXPECT_TRUE(first.expired());
  core.editor.repaint->notify();
  // Taking the request also clears it, which the last check relies on.
  EXPECT_TRUE(second->take_requested());

  core.set_repaint_notifier(nullptr);
  EXPECT_FALSE(core.window_notifier);
  core.editor.repaint->notify();
  // With the window removed, a notify goes nowhere: the former notifier gets no new request.
  EXPECT_FALSE(second->requested());
}

}  // namespace
}  // namespace vesk::clap
