// The core's main side against a thread playing its audio side through the rings, as the host's
// audio thread does; run under ThreadSanitizer it reports nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core_rig.hpp"
#include "plugin_rig.hpp"
#include "vesk_clap/preset_load.hpp"

namespace vesk::clap {
namespace {

using testing::CoreRig;
using testing::patch;

TEST(EditorCoreThreads, TheAudioSideRunsThroughTheRingsWhileTheMainSideInstallsActivatesAndPumps) {
  CoreRig rig;
  std::mutex core_lock;
  std::atomic<bool> done{false};
  AudioRings& a = *rig.audio;
  const NodeId osc = [&] {
    for (const auto& [id, node] : rig.core->editor.builder.doc().nodes)
      if (node.kind == "sine_osc") return id;
    return NodeId{};
  }();

  // Buffers the audio side hands back as it would the ones a sample swap replaced.
  std::vector<SampleBufferRef> held;
  for (int i = 0; i < 16; ++i) held.push_back(SampleBuffer::make(std::vector<float>(64, 0.1f), {}, 48000.0f));

  std::thread audio([&a, &done, &held, osc] {
    RecordTap tap = a.record_tap();
    uint64_t frame = 0;
    while (!done.load(std::memory_order_acquire)) {
      // Everything the main side sent is taken; plans, gestures and buffers go back to be freed there.
      while (auto plan = a.plans.pop()) (void)a.callback().retired_plans.push(std::move(*plan));
      a.params.skip(a.params.capacity());
      a.cables.skip(a.cables.capacity());
      a.arrays.skip(a.arrays.capacity());
      a.launches.skip(a.launches.capacity());
      a.macros.skip(a.macros.capacity());
      a.notes.skip(a.notes.capacity());
      while (auto swap = a.samples.pop()) (void)a.sample_returns.push(std::move(swap->buffer));
      while (auto command = a.gestures.pop()) {
        if (command->gesture) (void)a.retired.push(std::move(command->gesture));
      }
      if (!held.empty() && a.sample_returns.push(held.back())) held.pop_back();
      tap.note(frame, static_cast<uint8_t>(frame % 128), (frame & 1) == 0, false, 0, 0.5f);
      (void)tap.knob(frame, osc, 0, 0.5f);
      ++frame;
      std::this_thread::yield();
    }
  });

  for (int round = 0; round < 40; ++round) {
    std::lock_guard lock(core_lock);
    EditorCore& core = *rig.core;
    switch (round % 4) {
      case 0: (void)core.activate(256, 48000.0f); break;
      case 1: (void)core.install_document(patch(round % 8 == 1 ? "lag_delay" : nullptr)); break;
      case 2:
        core.tap->recording = true;
        core.pump_recording();
        core.sync_cycle();
        core.react({editor::EditorEvent::ParamValue{osc, 0, 0.3f}, editor::EditorEvent::Recompile{},
                    editor::EditorEvent::NotePlayed{{1.0f, 60, true}}, editor::EditorEvent::SampleChanged{osc, 0}});
        break;
      default: core.deactivate(); break;
    }
    drain_returns(a.callback());
    core.pump_recording();
  }
  done.store(true, std::memory_order_release);
  audio.join();
  drain_returns(a.callback());
  while (a.plans.pop()) {
  }
  EXPECT_FALSE(rig.core->is_active());
}

// A whole instance: the host's audio thread processes (notes, automation, a transport) while its
// main thread installs patches, saves and loads the state, loads a preset and answers the window's
// batches of editor events.
TEST(PluginThreads, TheProcessCallRunsWhileTheMainThreadInstallsSavesAndLoads) {
  testing::PluginRig rig;
  const abi::Plugin* p = rig.plugin;
  ASSERT_TRUE(p->activate(p, 48000.0, 1, 128));
  std::atomic<bool> done{false};
  std::atomic<int> calls{0};
  std::thread audio([p, &done, &calls] {
    minihost::Events events;
    std::vector<float> left(128), right(128);
    float* channels[2] = {left.data(), right.data()};
    abi::AudioBuffer out{};
    out.data32 = channels;
    out.channel_count = 2;
    abi::EventTransport t = minihost::transport_record(abi::kTransportHasTempo | abi::kTransportIsPlaying);
    t.tempo = 120.0;
    for (int call = 0; !done.load(std::memory_order_acquire) || call < 50; ++call) {
      events.clear();
      events.note(call % 2 ? abi::kNoteOff : abi::kNoteOn, static_cast<int16_t>(60 + call % 5), 0, 0.8, 0);
      events.param(static_cast<abi::Id>(call % 8), 0.5, abi::kCoreEventSpace, 64);
      abi::Process process{};
      process.frames_count = 128;
      process.transport = &t;
      process.audio_outputs = &out;
      process.audio_outputs_count = 1;
      process.in_events = events.in();
      process.out_events = events.out();
      EXPECT_EQ(p->process(p, &process), abi::kProcessContinue);
      calls.fetch_add(1, std::memory_order_relaxed);
    }
  });

  VeskMainThread& main = rig.main();
  for (int round = 0; round < 16; ++round) {
    // A host's audio thread keeps calling: each round waits for two calls, so that the plans the
    // rounds hand over are taken as a running host takes them, however slowly this machine runs.
    const int seen = calls.load(std::memory_order_relaxed);
    while (calls.load(std::memory_order_relaxed) < seen + 2) std::this_thread::yield();
    switch (round % 4) {
      case 0: EXPECT_EQ(main.install_document(patch(round % 2 ? "lag_delay" : nullptr)), std::nullopt); break;
      case 1: {
        auto bytes = main.save_bytes();
        ASSERT_TRUE(bytes);
        EXPECT_EQ(main.load_bytes(*bytes), std::nullopt);
        break;
      }
      case 2: EXPECT_FALSE(preset_load::from_location(main, abi::kPresetLocationPlugin, nullptr, "init")); break;
      default: {
        std::lock_guard lock(main.core_lock);
        EditorCore& core = *main.core;
        core.sync_cycle();
        const NodeId node = core.editor.builder.doc().nodes.begin()->first;
        core.react({editor::EditorEvent::ParamValue{node, 0, 0.3f}, editor::EditorEvent::Recompile{},
                    editor::EditorEvent::MacroValue{1, 0.25f, true}, editor::EditorEvent::NotePlayed{{1.0f, 62, true}}});
        break;
      }
    }
  }
  done.store(true, std::memory_order_release);
  audio.join();
  EXPECT_GE(calls.load(), 50);
  p->deactivate(p);
}

}  // namespace
}  // namespace vesk::clap
