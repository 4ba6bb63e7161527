// Whole stacks on a network (a namespace of the test's own): the adapter with a real node, the
// phase lock driven by a simulated 512-frame callback at 48 kHz, and the transport. Two of ours in
// one process agree on the beat; beside the reference peer (LinkHut) tempo, start and the beat
// travel both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "hut.hpp"
#include "netns.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_link/lock.hpp"
#include "vesk_link/sync.hpp"

namespace vesk::link {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A bound for a peer that never answers, far above what a busy machine takes.
constexpr std::chrono::milliseconds kPatience = 20000ms;

template <class F>
bool in_time(std::chrono::milliseconds limit, F&& done) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

class NoWrites final : public SettingsWriter {
 public:
  void write_enabled(bool) override {}
  void write_offset_ms(double) override {}
};

// Beats apart within one quantum: the difference folded into -q/2..q/2.
double apart(double a, double b, double q = 4.0) {
  const double d = a - b;
  return d - q * std::round(d / q);
}

// One application's tempo sync: adapter, transport, and an audio callback simulated on a thread of
// its own. The stream's clock is the host clock, and each buffer's callback time is its place on
// the stream's schedule (512 frames at 48 kHz), as a device reports it, whenever the thread wakes.
class Stack {
 public:
  explicit Stack(bool playing) {
    transport_->set_playing(playing);
    sync_ = LinkSync::create(std::make_shared<NoWrites>(), transport_, timing_, true);
    audio_ = std::thread([this] { play(); });
  }
  ~Stack() {
    stop_ = true;
    audio_.join();
  }
  LinkSync& sync() { return *sync_; }
  Transport& transport() { return *transport_; }
  // The transport's beat at an instant, from the last buffer.
  double beat_at(Clock::time_point t) {
    std::lock_guard lock(mu_);
    const double us = double(std::chrono::duration_cast<std::chrono::nanoseconds>(t - block_at_).count()) / 1000.0;
    return block_beats_ + us * double(transport_->tempo()) / 60'000'000.0;
  }

 private:
  void play() {
    constexpr uint64_t kFrames = 512;
    constexpr float kRate = 48000.0f;
    PhaseLock lock(timing_);
    const Clock::time_point start = Clock::now();
    const int64_t start_us = timing_->clock.micros(start);
    for (uint64_t k = 0; !stop_; ++k) {
      const auto offset = std::chrono::nanoseconds(int64_t(double(k * kFrames) * 1e9 / kRate));
      std::this_thread::sleep_until(start + offset);
      const int64_t callback = start_us + offset.count() / 1000;
      lock.before_block(*transport_, BlockTiming{.now = timing_->clock.now(), .callback = callback,
                                                 .output = callback, .frames = kFrames,
                                                 .sample_rate = kRate, .patch_latency_frames = 0});
      {
        std::lock_guard guard(mu_);
        block_beats_ = transport_->beats();
        block_at_ = start + offset;
      }
      transport_->advance(kFrames, kRate);
    }
  }

  std::shared_ptr<LinkTiming> timing_ = std::make_shared<LinkTiming>(4.0, 0.0);
  std::shared_ptr<Transport> transport_ = std::make_shared<Transport>();
  std::shared_ptr<LinkSync> sync_;
  std::thread audio_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  double block_beats_ = 0;
  Clock::time_point block_at_ = Clock::now();
};

TEST(LinkPeers, TwoOfOurStacksAgreeOnTheBeat) {
  LINK_IN_NETNS();
  Stack a(true);
  Stack b(true);
  ASSERT_TRUE(in_time(kPatience, [&] {
    return a.sync().status().state == "joined" && b.sync().status().state == "joined" &&
           a.sync().status().peers == 1 && b.sync().status().peers == 1;
  })) << a.sync().status().line() << " / " << b.sync().status().line();
  // Once their measurements have brought them together, they stay together.
  EXPECT_TRUE(in_time(kPatience, [&] {
    const auto now = Clock::now();
    return std::abs(apart(a.beat_at(now), b.beat_at(now))) < 0.01;
  }));
  double worst = 0;
  for (int i = 0; i < 20; ++i) {
    const auto now = Clock::now();
    worst = std::max(worst, std::abs(apart(a.beat_at(now), b.beat_at(now))));
    std::this_thread::sleep_for(25ms);
  }
  EXPECT_LT(worst, 0.01);
  EXPECT_TRUE(a.sync().status().lock_error_ms.has_value());
}

TEST(LinkPeers, TheReferencePeerAndOurStackFollowEachOther) {
  LINK_IN_NETNS();
  dorvek::link::hut::JackServer jack;
  std::string skip;
  auto started = dorvek::link::hut::start_hut(jack, skip);
  if (!started) GTEST_SKIP() << skip;
  auto& hut = *started;
  hut.press('a');  // enable Link
  hut.press('s');  // start/stop sync on
  ASSERT_TRUE(in_time(kPatience, [&] { return hut.status()->enabled; }));

  Stack ours(false);
  ASSERT_TRUE(in_time(kPatience, [&] { return ours.sync().status().peers == 1 && hut.status()->peers == 1; }))
      << ours.sync().status().line() << ", LinkHut's peers " << hut.status()->peers;

  // Tempo both ways.
  const double hut_tempo = hut.status()->tempo;
  hut.press('e');  // one BPM faster
  EXPECT_TRUE(in_time(kPatience, [&] { return std::abs(ours.transport().bpm() - (hut_tempo + 1)) < 0.01; }))
      << ours.transport().bpm();
  std::this_thread::sleep_for(50ms);
  ours.transport().set_bpm(133.0f);
  EXPECT_TRUE(in_time(kPatience, [&] { return std::abs(hut.status()->tempo - 133.0) < 0.01; })) << hut.status()->tempo;

  // Its start starts our transport.
  ASSERT_FALSE(ours.transport().playing());
  hut.press(' ');
  ASSERT_TRUE(in_time(kPatience, [&] { return ours.transport().playing(); }));

  // The beat it shows, against ours at the moment the line was read: the median of 21 readings
  // within the last digit it shows; none far off.
  // Read once the line it shows has caught up with the beat.
  EXPECT_TRUE(in_time(kPatience, [&] {
    const auto shown = *hut.status();
    return std::abs(apart(shown.beats, ours.beat_at(shown.seen))) <= 0.01;
  }));
  std::vector<double> gaps;
  for (int i = 0; i < 21; ++i) {
    const auto shown = *hut.status();
    gaps.push_back(std::abs(apart(shown.beats, ours.beat_at(shown.seen))));
    std::this_thread::sleep_for(30ms);
  }
  std::sort(gaps.begin(), gaps.end());
  EXPECT_LE(gaps[gaps.size() / 2], 0.01) << "LinkHut shows beats to two decimals";
  EXPECT_LE(gaps.back(), 0.05);
  hut.press('q');
}

}  // namespace
}  // namespace vesk::link
