// The audio processor: activation, the process call's output and input checks, events at their
// sample times, the editor's macro moves out to the host, and plans that wait for room.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "processor_rig.hpp"

namespace vesk::clap {
namespace {

using minihost::Audio;
using minihost::Events;
using testing::ActiveRig;
using testing::patch;

// Activates instances over the mini host, feeds them process calls and checks the audio, the
// output events, the host's error log and the rings shared with the editor's side. While an
// instance is inactive its ring ends rest in `main().halves`; activation hands them to the
// processor, and deactivation or a failed compile leaves them there again. Tests that preload
// rings therefore do so before activating. Several tests run a table of steps on one instance,
// where macro gestures, the plan's frame counter and buffered input carry over from step to step.
TEST(ProcessorActivation, HoldsTheBlockToOneTo512AndSizesTheEffectInputByTheHostsFigure) {
  const struct {
    PluginVariant variant;
    uint32_t max_frames;
    uint32_t limit;
    // Counted in samples, two per frame, from the host's figure before it is limited: 2048 frames
    // give 4096 samples although the block limit is 512, and 256 frames give 512. An instrument
    // has no input buffer. A figure of 0 is raised to a block of 1.
    size_t input;
  } cases[] = {{PluginVariant::Instrument, 0, 1, 0},
               {PluginVariant::Instrument, 2048, 512, 0},
               {PluginVariant::Effect, 2048, 512, 4096},
               {PluginVariant::Effect, 256, 256, 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_frames);
    ActiveRig rig(c.variant, c.max_frames);
    ASSERT_TRUE(rig.active);
    EXPECT_EQ(rig.processor().block_limit(), c.limit);
    EXPECT_EQ(rig.plan().max_block, c.limit);
    EXPECT_EQ(rig.processor().input().size(), c.input);
    EXPECT_FALSE(rig.main().halves);
  }
}

TEST(ProcessorActivation, AFailedCompileLeavesTheInstanceInactiveWithItsRingEndsAndALaterOneSucceeds) {
  testing::PluginRig rig;
  const abi::Plugin* p = rig.plugin;
  Document& doc = rig.core().editor.builder.doc_mut();
  // Erased straight from the document, so the fault first comes to light when activation compiles
  // it.
  doc.nodes.erase(testing::node_of(doc, "audio_out"));
  EXPECT_FALSE(p->activate(p, 48000.0, 1, 256));
  EXPECT_EQ(rig.host.errors, std::vector<std::string>{"document failed to compile"});
  // The ring ends must still be here after the failure, since the later activation on the same
  // instance needs them.
  EXPECT_TRUE(rig.main().halves);
  EXPECT_EQ(processor_of(p), nullptr);
  EXPECT_FALSE(p->start_processing(p));

  // `install_document` returns something truthy on failure, hence the negated assertion.
  ASSERT_FALSE(rig.main().install_document(patch()));
  ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
  EXPECT_TRUE(p->start_processing(p));
  // A second activation is refused with a message while the first one stays in force.
  EXPECT_FALSE(p->activate(p, 48000.0, 1, 256));
  EXPECT_EQ(rig.host.errors.back(), "plugin already active");
  p->stop_processing(p);
  p->reset(p);
  p->deactivate(p);
  EXPECT_FALSE(p->start_processing(p));
  // Deactivation puts the ring ends back, which is the state a further activation starts from.
  EXPECT_TRUE(rig.main().halves);
}

TEST(ProcessorActivation, EmptiesWhatTheRingsHeldKeepsMacroMovesAndReportsEachUnresolvedMappingOnce) {
  testing::PluginRig rig;
  const abi::Plugin* p = rig.plugin;
  // The reference is taken now because `halves` is empty once activation succeeds, and the rings
  // are still inspected after that.
  AudioRings& r = rig.main().halves->rings;
  (void)r.plans.push(std::make_unique<Plan>());
  (void)r.params.push(ParamWrite{});
  (void)r.notes.push(NoteCommand{});
  (void)r.launches.push(LaunchCommand{});
  (void)r.gestures.push(GestureMsg::clear());
  (void)r.macros.push(MacroWrite{2, 0.5f, 1});
  r.tap->recording = true;
  const NodeId filter = testing::node_of(rig.core().editor.builder.doc(), "svf");
  // Both rows use controller 7. The first names a node the document does not hold, the second the
  // real filter, so one mapping must be reported and the other must survive as the single target
  // checked below.
  testing::bind(rig.core(), {{.cc = 7, .node = "99:0", .control = "cutoff"},
                             {.cc = 7, .node = midi::node_id_str(filter), .control = "cutoff"}});

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // `rfind` with position 0 tests for a prefix. Together with the single newline and the closing
  // bracket at the end, it pins the output to one complete line.
  EXPECT_EQ(err.rfind("vesk: midi mapping ignored (", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.substr(err.size() - 2), ")\n");
  EXPECT_NE(err.find("99:0"), std::string::npos) << err;
  // The warning goes to stderr and must not appear in the host's error log.
  EXPECT_EQ(rig.host.errors, std::vector<std::string>{});
  ASSERT_EQ(processor_of(p)->controllers().targets.size(), 1u);

  EXPECT_TRUE(r.plans.empty() && r.params.empty() && r.notes.empty() && r.launches.empty() && r.gestures.empty());
  EXPECT_FALSE(r.tap->recording);
  // The macro move is the one entry that outlives activation, so an editor change made while
  // inactive still reaches the host.
  EXPECT_EQ(r.macros.size(), 1u);
  Audio audio(64);
  Events events;
  ASSERT_EQ(p->process(p, audio.process(events)), abi::kProcessContinue);
  // Slot 2 had no open gesture and the move is a release, so one move becomes three events:
  // gesture begin, value, gesture end. Index 1 is the value.
  ASSERT_EQ(events.output.size(), 3u);
  EXPECT_EQ(events.output[1].as<abi::EventParamValue>().param_id, 2u);
  EXPECT_EQ(shared_of(p)->host_bank->get(2), 0.5f);
}

TEST(ProcessorOutput, ChecksThePortAndWritesTheMasterToTheFirstTwoChannels) {
  ActiveRig rig(PluginVariant::Instrument, 256, patch());
  std::vector<double> wide(256);
  double* wide_ptr = wide.data();
  const struct Case {
    const char* name;
    uint32_t channels;
    int shape;  // 0 as made, 1 no output port, 2 64-bit, 3 no buffers at all
    abi::ProcessStatus status;
    const char* logged;
  } cases[] = {{"no output port", 2, 1, abi::kProcessError, "no output port"},
               {"64-bit", 2, 2, abi::kProcessError, "expected f32 output buffers"},
               {"announced without buffers", 2, 3, abi::kProcessError, "output channels announced without buffers"},
               {"no channel", 0, 0, abi::kProcessContinue, nullptr},
               {"four channels", 4, 0, abi::kProcessContinue, nullptr},
               {"mono", 1, 0, abi::kProcessContinue, nullptr},
               {"stereo", 2, 0, abi::kProcessContinue, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.host.errors.clear();
    Audio audio(256, c.channels);
    // Filling with 9 tells three outcomes apart: a peak of 9 means the channel was not touched, 0
    // that it was cleared, and a value in between that it was rendered.
    for (auto& channel : audio.out) std::fill(channel.begin(), channel.end(), 9.0f);
    if (c.shape == 1) audio.out_ports = 0;
    // Shapes 2 and 3 both lose their 32-bit buffers. Shape 2 also gets 64-bit ones, which selects
    // the other error message.
    if (c.shape >= 2) audio.out_port.data32 = nullptr;
    if (c.shape == 2) audio.out_port.data64 = &wide_ptr;
    Events events;
    events.param(3, 0.5);
    // Reset before the call, so a reading of 0.5 afterwards can come only from this call's event.
    // With zero channels the call succeeds yet renders nothing, and the bank stays at 0.
    shared_of(rig.plugin)->host_bank->set(3, 0.0f);
    EXPECT_EQ(rig.run(audio, events), c.status);
    if (c.logged) {
      EXPECT_EQ(rig.host.errors, std::vector<std::string>{c.logged});
    } else {
      EXPECT_TRUE(rig.host.errors.empty());
    }
    // The events of a call that renders nothing are not applied.
    EXPECT_EQ(shared_of(rig.plugin)->host_bank->get(3), c.channels > 0 && c.shape == 0 ? 0.5f : 0.0f);
    if (c.shape != 0) {
      for (const auto& channel : audio.out) EXPECT_EQ(minihost::peak(channel), 9.0f);
      continue;
    }
    for (size_t ch = 0; ch < audio.out.size(); ++ch) {
      const float level = minihost::peak(audio.out[ch]);
      if (ch < 2) {
        EXPECT_GT(level, 0.01f) << ch;
        EXPECT_LT(level, 2.0f) << ch;
      } else {
        // Channels past the second are cleared, not skipped: they held 9 before the call.
        EXPECT_EQ(level, 0.0f) << ch;
      }
    }
    if (audio.out.size() >= 2) EXPECT_EQ(audio.out[0], audio.out[1]);
  }
}

TEST(ProcessorInput, TheEffectPassesItsInputThroughBitForBitFromThirtyTwoBitPortsThatFit) {
  ActiveRig rig(PluginVariant::Effect, 256, testing::through_patch());
  // A constant 0.5, so the output would not be silent if the 64-bit samples were read.
  std::vector<double> wide(256, 0.5);
  double* wide_ptrs[2] = {wide.data(), wide.data()};
  const struct Case {
    const char* name;
    // The instance was activated for 256 frames. A call of 300 does not fit the input buffer, so
    // the whole input counts as silence, the first 256 frames included, while the call itself
    // still succeeds. The refused cases come after the passing ones, so input left over from an
    // earlier call would be heard.
    uint32_t frames;
    uint32_t in_channels;
    bool wide_input;
    bool passes;
  } cases[] = {{"stereo", 256, 2, false, true},
               {"mono feeds both halves", 200, 1, false, true},
               {"more frames than the list holds", 300, 2, false, false},
               {"64-bit input", 256, 2, true, false}};
  Events events;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Audio audio(c.frames, 2, c.in_channels);
    for (uint32_t i = 0; i < c.frames; ++i) {
      // Left is a sine and right a falling ramp, so swapped or mixed channels would break the
      // exact comparison.
      audio.in[0][i] = std::sin(0.05f * static_cast<float>(i)) * 0.5f;
      if (c.in_channels > 1) audio.in[1][i] = 0.25f - 0.001f * static_cast<float>(i);
    }
    if (c.wide_input) {
      audio.in_port.data32 = nullptr;
      audio.in_port.data64 = wide_ptrs;
    }
    // Twice: the first block after a change may fade.
    for (int round = 0; round < 2; ++round) ASSERT_EQ(rig.run(audio, events), abi::kProcessContinue);
    if (c.passes) {
      EXPECT_EQ(audio.out[0], audio.in[0]);
      // The index picks the right channel for stereo and channel 0 again for mono.
      EXPECT_EQ(audio.out[1], audio.in[c.in_channels - 1]);
    } else {
      EXPECT_EQ(minihost::peak(audio.out[0]), 0.0f);
      EXPECT_EQ(minihost::peak(audio.out[1]), 0.0f);
    }
  }
}

// The output events of one call, as (type, size, parameter id).
std::vector<std::tuple<uint16_t, uint32_t, uint32_t>> out_events(const Events& events) {
  std::vector<std::tuple<uint16_t, uint32_t, uint32_t>> out;
  for (const Events::Slot& s : events.output) {
    const abi::EventHeader& h = s.header();
    // The parameter id is read through the struct that fits the type. Everything other than a
    // value event is taken for a gesture, so this suits calls that put out nothing else.
    const uint32_t id = h.type == abi::kParamValue ? s.as<abi::EventParamValue>().param_id
                                                   : s.as<abi::EventParamGesture>().param_id;
    out.emplace_back(h.type, h.size, id);
  }
  return out;
}

TEST(ProcessorMacros, MovesReachBothBanksAndTheHostAsGestureFramedValues) {
  ActiveRig rig;
  SpscRing<MacroWrite>& macros = rig.core().rings()->macros;
  MacroBank& host = *shared_of(rig.plugin)->host_bank;
  using Out = std::vector<std::tuple<uint16_t, uint32_t, uint32_t>>;
  // Steps share the instance, so gesture state carries over. Each expected triple is type, size
  // and parameter: 7 opens a gesture, 5 carries a value, 8 closes it. Slot 4 opens in the second
  // step, sends a bare value in the third and closes in the fourth.
  const struct Step {
    const char* name;
    std::vector<MacroWrite> writes;
    Out out;
  } steps[] = {{"a release on a closed slot", {{1, 0.25f, 1}}, {{7, 20, 1}, {5, 56, 1}, {8, 20, 1}}},
               {"a drag opens", {{4, 0.5f, 0}}, {{7, 20, 4}, {5, 56, 4}}},
               {"an open slot takes values only", {{4, 0.75f, 0}}, {{5, 56, 4}}},
               {"and closes on release; slot 9 skipped", {{9, 0.5f, 1}, {4, 1.5f, 1}}, {{5, 56, 4}, {8, 20, 4}}}};
  Audio audio(64);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    for (const MacroWrite& w : s.writes) ASSERT_TRUE(macros.push(MacroWrite(w)));
    Events events;
    ASSERT_EQ(rig.run(audio, events), abi::kProcessContinue);
    EXPECT_EQ(out_events(events), s.out);
  }
  // The value event in full, as received (not clamped); the banks clamped.
  Events events;
  // 1.25 is exact in both float and double, so the event's double can be compared with `==`.
  ASSERT_TRUE(macros.push(MacroWrite{6, 1.25f, 1}));
  ASSERT_EQ(rig.run(audio, events), abi::kProcessContinue);
  ASSERT_EQ(events.output.size(), 3u);
  const auto& v = events.output[1].as<abi::EventParamValue>();
  EXPECT_EQ(v.header.time, 0u);
  EXPECT_EQ(v.header.space_id, abi::kCoreEventSpace);
  EXPECT_EQ(v.header.flags, 0u);
  EXPECT_EQ(v.cookie, nullptr);
  // In CLAP -1 is the wildcard, so the value addresses the parameter as a whole and not a single
  // voice.
  EXPECT_EQ(std::make_tuple(v.note_id, v.port_index, v.channel, v.key), std::make_tuple(-1, -1, -1, -1));
  EXPECT_EQ(v.value, 1.25);
  EXPECT_EQ(host.get(6), 1.0f);
  EXPECT_EQ(rig.plan().macros->get(6), 1.0f);
  EXPECT_EQ(host.get(4), 1.0f);
  EXPECT_EQ(host.get(1), 0.25f);

  // A refused push is not offered again.
  Events refusing;
  refusing.refuse = true;
  ASSERT_TRUE(macros.push(MacroWrite{2, 0.3f, 1}));
  ASSERT_EQ(rig.run(audio, refusing), abi::kProcessContinue);
  // All three events are still offered after the host refuses. The move has left the ring by then,
  // so the next call pushes nothing and the count stays at 3, while the bank has the value
  // regardless.
  EXPECT_EQ(refusing.pushed, 3);
  refusing.refuse = false;
  ASSERT_EQ(rig.run(audio, refusing), abi::kProcessContinue);
  EXPECT_EQ(refusing.pushed, 3);
  EXPECT_EQ(host.get(2), 0.3f);

  // The active flush forwards first, then sets both banks from the host's values.
  const auto& params = rig.ext<abi::PluginParams>("clap.params");
  Events flushed;
  flushed.param(5, 0.5);
  flushed.param(8, 0.5);
  ASSERT_TRUE(macros.push(MacroWrite{5, 0.9f, 1}));
  params.flush(rig.plugin, flushed.in(), flushed.out());
  EXPECT_EQ(out_events(flushed), (Out{{7, 20, 5}, {5, 56, 5}, {8, 20, 5}}));
  // The editor's 0.9 goes out to the host first, then the host's 0.5 overwrites it in both banks.
  // In the reverse order the banks would end on 0.9. Parameter 8 lies past the eight slots and
  // leaves no output event.
  EXPECT_EQ(host.get(5), 0.5f);
  EXPECT_EQ(rig.plan().macros->get(5), 0.5f);
}

TEST(ProcessorEvents, EachEventIsAppliedAtItsSampleTimeAndWhatIsLeftAfterTheLastSubBlock) {
  ActiveRig rig;
  // The tap is raised so that applied notes are copied to the `recorded` ring, where their stamps
  // can be read.
  rig.core().tap->recording = true;
  SpscRing<RecordedEvent>& recorded = rig.core().rings()->recorded;
  const struct Case {
    const char* name;
    uint32_t frames;
    std::vector<uint32_t> times;
    std::optional<uint32_t> end_at;
    // Stamps are held within the call and do not run backwards: time 300 in 256 frames becomes
    // 256, and time 100 after 200 becomes 200. With `end_at` 1 the list yields its first event and
    // then null, so the events at 20 and 30 are not applied although the list announced them.
    std::vector<uint64_t> stamps;  // from the call's start
  } cases[] = {{"inside and past the call", 256, {100, 300}, std::nullopt, {100, 256}},
               {"late after early", 256, {200, 100}, std::nullopt, {200, 200}},
               {"no frames", 0, {0, 50}, std::nullopt, {0, 0}},
               {"a null get ends the list", 256, {10, 20, 30}, 1, {10}}};
  Audio audio(256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events events;
    for (size_t i = 0; i < c.times.size(); ++i)
      events.note(abi::kNoteOn, static_cast<int16_t>(60 + i), 0, 0.8, c.times[i]);
    events.end_at = c.end_at;
    // The frame counter runs on across cases, so stamps are measured from its value before the
    // call.
    const uint64_t start = rig.plan().frames();
    ASSERT_EQ(rig.run(c.frames, audio, events), abi::kProcessContinue);
    std::vector<uint64_t> stamps;
    while (std::optional<RecordedEvent> e = recorded.pop()) stamps.push_back(e->at - start);
    EXPECT_EQ(stamps, c.stamps);
    EXPECT_EQ(rig.plan().frames(), start + c.frames);
  }
}

TEST(ProcessorPlans, ANewPlanWaitsWhileTheReturnsAreFullAndIsAdoptedAfterADrain) {
  ActiveRig rig(PluginVariant::Instrument, 256, patch());
  Audio audio(64);
  Events events;
  auto& plans = rig.core().rings()->callback->new_plans;
  // Eight installs leave eight plans queued. The next call adopts them all and retires one plan
  // for each, which fills the return ring exactly.
  for (int i = 0; i < 8; ++i) {
    std::lock_guard lock(rig.main().core_lock);
    ASSERT_FALSE(rig.core().install_document(patch(i % 2 ? "lag_delay" : nullptr)));
  }
  ASSERT_EQ(rig.run(audio, events), abi::kProcessContinue);
  EXPECT_TRUE(plans.empty());
  EXPECT_TRUE(rig.core().rings()->callback->retired_plans.full());
  {
    std::lock_guard lock(rig.main().core_lock);
    ASSERT_FALSE(rig.core().install_document(patch("lag_delay")));
  }
  const Plan* running = &rig.plan();
  // With no room to return the running plan, the ninth has to stay queued and the same plan object
  // goes on playing.
  ASSERT_EQ(rig.run(audio, events), abi::kProcessContinue);
  EXPECT_EQ(plans.size(), 1u);
  EXPECT_EQ(&rig.plan(), running);
  // Draining on the main side frees the returned plans and makes room, so the following call can
  // make the exchange.
  rig.main().drain_plan_returns();
  ASSERT_EQ(rig.run(audio, events), abi::kProcessContinue);
  EXPECT_TRUE(plans.empty());
  EXPECT_NE(&rig.plan(), running);
  EXPECT_EQ(rig.plan().latency, rig.core().latency);
}

}  // namespace
}  // namespace vesk::clap
