// The deck, its recorder and its rolling memory driven at once from a MIDI thread, the interface
// thread and two agent workers, with a fake audio side that pops the command ring, plays the
// runner's part on the shared progress and advances the transport. Meant for the thread sanitizer
// build; in any build it checks that nothing is lost or left live.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"

namespace vesk {
namespace {

TEST(DeckThreads, RecorderAndDeckFromEveryThread) {
  constexpr int kRounds = 2000;
  auto deck = std::make_shared<GestureDeck>();
  auto transport = std::make_shared<Transport>();
  deck->set_sample_rate(48000);
  deck->set_transport(transport);
  SpscRing<GestureMsg> ring{64};
  std::atomic<bool> audio_on{true};

  std::thread audio([&] {
    std::vector<std::unique_ptr<CompiledGesture>> held;
    auto end_if = [&](auto pick) {
      for (auto& g : held) {
        if (pick(*g)) g->progress->finished.store(true, std::memory_order_relaxed);
      }
    };
    for (uint64_t block = 0; audio_on.load() || !ring.empty(); ++block) {
      while (auto m = ring.pop()) {
        switch (m->kind) {
          case GestureMsg::Kind::Start: held.push_back(std::move(m->gesture)); break;
          case GestureMsg::Kind::Cancel: end_if([&](const CompiledGesture& g) { return g.id == m->id; }); break;
          case GestureMsg::Kind::Clear: end_if([](const CompiledGesture&) { return true; }); break;
        }
      }
      // Every gesture plays for a while, then ends by itself.
      for (auto& g : held) {
        const uint64_t played = g->progress->elapsed() + 64;
        g->progress->elapsed_frames.store(played, std::memory_order_relaxed);
        if (played >= g->length) g->progress->finished.store(true, std::memory_order_relaxed);
      }
      std::erase_if(held, [](const auto& g) { return g->progress->finished.load(std::memory_order_relaxed); });
      transport->advance(64, 48000);
      if (block % 64 == 0) std::this_thread::yield();
    }
    for (auto& g : held) g->progress->finished.store(true, std::memory_order_relaxed);
  });

  std::thread midi([&] {
    for (int i = 0; i < kRounds; ++i) {
      const uint64_t frame = transport->frames();
      const auto key = static_cast<uint8_t>(40 + i % 40);
      deck->recorder().note_on_stream(frame, key, i % 2 == 0, 0, 0.8f);
      if (const auto t = deck->transport_at()) deck->rolling().note(*t, key, i % 2 == 0, 0, 0.8f);
    }
  });

  std::thread interface([&] {
    for (int i = 0; i < kRounds; ++i) {
      const uint64_t frame = transport->frames();
      if (deck->has_pending()) deck->drain(frame, ring);
      deck->recorder().param(frame, ParamRef{NodeId{1, 0}, ControlId{0}}, 0.5f);
      (void)deck->recorder().tick(frame);
      (void)deck->list();
      if (const auto t = deck->transport_at()) (void)deck->rolling().last_bars(*t, 2, std::nullopt);
    }
  });

  auto agent = [&](int worker) {
    for (int i = 0; i < kRounds / 4; ++i) {
      QueueRequest r;
      r.gesture.id = deck->next_id();
      r.gesture.length = 64 * (1 + i % 50);
      r.tag = worker == 0 ? "a" : "b";
      r.cancel = i % 25 == 0 ? CancelMode::of_tag(worker == 0 ? "b" : "a") : CancelMode{};
      (void)deck->queue(std::move(r));
      if (i % 40 == 0) (void)deck->clear();
      if (worker == 0) {
        CaptureRequest c;
        c.sample_rate = 48000;
        (void)deck->recorder().start(c);
        if (i % 3 == 0) (void)deck->recorder().stop();
      } else if (const auto t = deck->transport_at()) {
        (void)deck->recorder().arm(RecordArm{}, *t);
        (void)deck->recorder().stop_record();
      }
    }
  };
  std::thread agent_a(agent, 0), agent_b(agent, 1);

  midi.join();
  agent_a.join();
  agent_b.join();
  // The interface keeps draining until the audio side has everything.
  interface.join();
  while (deck->has_pending()) deck->drain(transport->frames(), ring);
  audio_on = false;
  audio.join();

  EXPECT_TRUE(deck->list().empty());
  (void)deck->recorder().stop();
  EXPECT_FALSE(deck->recorder().is_recording());
}

}  // namespace
}  // namespace vesk
