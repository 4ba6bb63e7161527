// The process call in real time: the patch renders and host notes sound, and with notes, MIDI,
// automation, transport, macro moves, plan and sample swaps, launches, gestures and flushes
// arriving, the processing thread allocates, frees and locks nothing. In-process and through the
// built library in the mini host (whose program supplies the counting `operator new` and
// `pthread_mutex_lock` the library binds to).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "processor_rig.hpp"
#include "vesk_shipped/presets.hpp"
#include "vesk_engine/runtime/gesture.hpp"

namespace vesk::clap {
namespace {

using minihost::Audio;
using minihost::Events;

// What the processing thread did during some calls.
struct Counts {
  size_t allocations = 0, frees = 0, locks = 0;
  template <class Call>
  void during(Call&& call) {
    const size_t a = dorvek::testkit::thread_allocations(), f = dorvek::testkit::thread_frees(),
                 l = dorvek::testkit::thread_mutex_locks();
    call();
    allocations += dorvek::testkit::thread_allocations() - a;
    frees += dorvek::testkit::thread_frees() - f;
    locks += dorvek::testkit::thread_mutex_locks() - l;
  }
};

// One call's host events: notes, an expression, MIDI (a note and a controller), automation and a
// transport record, spread over the call.
void fill(Events& events, int call, uint32_t frames) {
  events.clear();
  const auto key = static_cast<int16_t>(48 + call % 24);
  events.note(abi::kNoteOn, key, static_cast<int16_t>(call % 3), 0.8, 0, call);
  events.expression(abi::kExpressionTuning, key, 0.5, -1, call, frames / 4);
  events.midi(0x90, static_cast<uint8_t>(60 + call % 12), 100, frames / 3);
  events.midi(0xB0, 74, static_cast<uint8_t>(call % 128), frames / 2);
  events.param(static_cast<abi::Id>(call % 8), (call % 10) / 10.0, abi::kCoreEventSpace, frames / 2);
  abi::EventTransport t = minihost::transport_record(abi::kTransportHasTempo | abi::kTransportIsPlaying |
                                                     abi::kTransportHasBeatsTimeline);
  t.tempo = 100.0 + call % 40;
  t.song_pos_beats = static_cast<int64_t>(call) << 31;
  events.transport(t, frames - 1);
  events.note(abi::kNoteOff, static_cast<int16_t>(48 + (call + 23) % 24), -1, 0.0, frames - 1);
  events.midi(0x80, static_cast<uint8_t>(60 + (call + 11) % 12), 0, frames - 1);
}

bool sounds(const Audio& audio) { return minihost::peak(audio.out[0]) > 1e-3f; }

TEST(ProcessorRealTime, TheInitPatchIsSilentUntilAHostNoteSoundsIt) {
  testing::ActiveRig rig;
  Audio audio(256);
  Events events;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(rig.run(audio, events), abi::kProcessContinue);
  EXPECT_FALSE(sounds(audio));
  events.note(abi::kNoteOn, 57, 0, 0.9, 128);
  ASSERT_EQ(rig.run(audio, events), abi::kProcessContinue);
  EXPECT_EQ(minihost::peak(std::vector<float>(audio.out[0].begin(), audio.out[0].begin() + 128)), 0.0f);
  events.clear();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(rig.run(audio, events), abi::kProcessContinue);
  EXPECT_TRUE(sounds(audio));
}

TEST(ProcessorRealTime, TwoThousandBusyCallsAllocateFreeAndLockNothingOnTheProcessingThread) {
  // The effect playing Init's voices, cabled filter and all: the busiest patch the factory starts.
  testing::ActiveRig rig(PluginVariant::Effect, 512, presets::shipped_document(LibraryKind::presets, "init")->document);
  const abi::Plugin* p = rig.plugin;
  const auto& params = rig.ext<abi::PluginParams>("clap.params");
  EditorCore& core = rig.core();
  CallbackRings& rings = *core.rings()->callback;
  const NodeId filter = testing::node_of(core.editor.builder.doc(), "svf");
  const NodeId keys = testing::node_of(core.editor.builder.doc(), "keyboard");
  const Document init = core.editor.builder.doc();
  testing::bind(core, {{.cc = 74, .node = midi::node_id_str(filter), .control = "cutoff"}});
  p->deactivate(p);
  ASSERT_TRUE(p->activate(p, 48000.0, 1, 512));
  ASSERT_EQ(processor_of(p)->controllers().targets.size(), 1u);
  core.tap->recording = true;

  Audio audio(512, 2, 2);
  for (uint32_t i = 0; i < 512; ++i) audio.in[0][i] = audio.in[1][i] = 0.1f;
  Events events, flushed;
  flushed.param(3, 0.25);
  const SampleBufferRef sample = SampleBuffer::make(std::vector<float>(64, 0.1f), {}, 48000.0f);
  Counts counts;
  bool sounded = false;
  for (int call = 0; call < 2000; ++call) {
    const uint32_t frames = 64 + static_cast<uint32_t>(call * 37 % 449);
    fill(events, call, frames);
    // The main side between calls: what the editor sends while the host plays.
    if (call % 97 == 0) {
      std::lock_guard lock(rig.main().core_lock);
      ASSERT_FALSE(core.install_document(Document(init)));
    }
    if (call % 13 == 0) (void)rings.samples.push(SampleSwap{ParamRef{keys, ControlId{0}}, sample});
    if (call % 17 == 0) (void)rings.launches.push(LaunchCommand{launch_kind::kToggle, 0, keys, 1.0, false});
    if (call % 29 == 0) {
      auto g = std::make_unique<CompiledGesture>();
      g->id = static_cast<uint64_t>(call) + 1;
      g->notes = {{true, 0.7f, static_cast<uint32_t>(g->id), 0, {}, 64}, {false, 0, static_cast<uint32_t>(g->id), 300, {}, 64}};
      g->length = 600;
      g->start = static_cast<int64_t>(rig.plan().frames());
      (void)rings.gestures.commands.push(GestureMsg::start(std::move(g)));
    }
    if (call % 31 == 0) (void)rings.gestures.commands.push(GestureMsg::cancel(static_cast<uint64_t>(call)));
    if (call % 7 == 0) (void)core.rings()->macros.push(MacroWrite{static_cast<uint64_t>(call % 9), 0.5f, call % 14 == 0});
    if (call % 5 == 0) (void)rings.params.push(ParamWrite{ParamRef{filter, ControlId{0}}, 500.0f + call % 100});

    abi::ProcessStatus status = abi::kProcessError;
    counts.during([&] {
      status = p->process(p, audio.process(frames, events));
      if (call % 11 == 0) params.flush(p, flushed.in(), flushed.out());
    });
    ASSERT_EQ(status, abi::kProcessContinue) << call;
    sounded = sounded || sounds(audio);
    (void)drain_returns(rings);
    core.pump_recording();
  }
  EXPECT_TRUE(sounded);
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.frees, 0u);
  if (dorvek::testkit::counts_mutex_locks()) EXPECT_EQ(counts.locks, 0u);
  EXPECT_TRUE(rig.host.errors.empty());
}

// The library as a host loads it: the patch renders, notes sound, and state loads (each a new plan
// for the audio side) between busy calls leave the processing thread allocating nothing.
TEST(ProcessorRealTime, TheBuiltLibraryRendersHostNotesWithoutAllocatingOrLocking) {
  testing::ScratchHome home;
  std::string error;
  auto library = minihost::Library::open(VESK_CLAP_PATH, &error);
  ASSERT_TRUE(library) << error;
  const abi::PluginFactory* f = library->factory();
  minihost::Host host;
  const abi::Plugin* p = f->create_plugin(f, host.record(), "com.dorvek.vesk");
  ASSERT_TRUE(p && p->init(p));
  const auto* state = minihost::extension<abi::PluginState>(p, "clap.state");
  ASSERT_NE(state, nullptr);
  minihost::WriteStream saved;
  // The counters see the library's own allocations and locks: a save makes both.
  Counts seen;
  seen.during([&] { ASSERT_TRUE(state->save(p, saved.stream())); });
  EXPECT_GT(seen.allocations, 0u);
  if (dorvek::testkit::counts_mutex_locks()) EXPECT_GT(seen.locks, 0u);
  ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
  ASSERT_TRUE(p->start_processing(p));

  Audio audio(256);
  Events events;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(p->process(p, audio.process(events)), abi::kProcessContinue);
  EXPECT_FALSE(sounds(audio));
  Counts counts;
  bool sounded = false;
  for (int call = 0; call < 400; ++call) {
    fill(events, call, 256);
    if (call % 50 == 25) {
      minihost::ReadStream again(saved.bytes);
      ASSERT_TRUE(state->load(p, again.stream()));
    }
    abi::ProcessStatus status = abi::kProcessError;
    counts.during([&] { status = p->process(p, audio.process(events)); });
    ASSERT_EQ(status, abi::kProcessContinue);
    sounded = sounded || sounds(audio);
  }
  EXPECT_TRUE(sounded);
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.frees, 0u);
  if (dorvek::testkit::counts_mutex_locks()) EXPECT_EQ(counts.locks, 0u);
  p->stop_processing(p);
  p->destroy(p);
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
}

}  // namespace
}  // namespace vesk::clap
