// The sampler: slices and windows, the head, the five modes (one-shot, direct, grain, vocoder,
// warp), the transport gate of warp mode, and what every mode keeps (real time, block sizes, reset).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "dominant.hpp"
#include "dorvek_signal/spectral.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "drive.hpp"
#include "oscillator/specs.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::nodes::oscillator::sampler {
namespace {

using test::constant;
using test::Drive;


// A ramp file: frame i holds i on the left and −i on the right.
SampleBufferRef ramp(size_t frames) {
  std::vector<float> l(frames), r(frames);
  for (size_t i = 0; i < frames; ++i) l[i] = float(i), r[i] = -float(i);
  return SampleBuffer::make(l, r, kRate);
}
SampleBufferRef ones(size_t frames) {
  return SampleBuffer::make(std::vector<float>(frames, 1.0f), {}, kRate);
}
SampleBufferRef tone(size_t frames, double cycles_per_frame) {
  std::vector<float> l(frames);
  for (size_t i = 0; i < frames; ++i)
    l[i] = 0.5f * float(std::sin(6.283185307179586 * cycles_per_frame * double(i)));
  return SampleBuffer::make(l, {}, kRate);
}

struct Fixture {
  explicit Fixture(SampleBufferRef buffer, float mode) : d(SAMPLER) {
    d.node().set_array(6, std::vector<float>{0, 1});
    d.node().set_sample(7, buffer);
    d.feed("mode", constant(mode));
  }
  Drive d;
};

TEST(Sampler, SlicesPickTheSpanAndClampTheIndex) {
  for (float slice : {1.0f, 7.0f}) {
    Fixture f(ramp(1000), 1);
    f.d.node().set_array(6, std::vector<float>{0, 0.5f, 0.5f, 0.5f});
    f.d.feed("slice", constant(slice));
    f.d.run(600, 64);
    EXPECT_FLOAT_EQ(f.d.left("duration")[0], 500.0f / kRate);
    // Direct mode reads the head: the second half, from its start, wrapping inside the slice.
    EXPECT_EQ(f.d.left()[0], 500.0f);
    EXPECT_EQ(f.d.right()[0], -500.0f);
    EXPECT_EQ(f.d.left()[499], 999.0f);
    EXPECT_EQ(f.d.left()[500], 500.0f);
    EXPECT_EQ(f.d.left("pos")[250], 0.5f);
  }
}

TEST(Sampler, NothingLoadedIsSilent) {
  Drive d(SAMPLER);
  d.feed("mode", constant(2));
  d.run(256);
  for (const char* port : {"out", "pos", "duration"})
    for (float v : d.left(port)) ASSERT_EQ(v, 0.0f) << port;
}

TEST(Sampler, AZeroLengthWindowPinsTheHead) {
  Fixture f(ramp(1000), 1);
  f.d.feed("begin", constant(0.25f));
  f.d.feed("length", constant(0));
  f.d.feed("scan", [](size_t i, size_t) { return float(i) * 0.01f; });
  f.d.run(300);
  for (float v : f.d.left()) ASSERT_EQ(v, 250.0f);
}

TEST(Sampler, ATriggerRestartsTheHeadAtTheWindowStart) {
  Fixture f(ramp(1000), 1);
  f.d.feed("begin", constant(0.1f));
  f.d.feed("trig", [](size_t i, size_t) { return i >= 300 && i < 310 ? 1.0f : 0.0f; });
  f.d.run(400);
  EXPECT_EQ(f.d.left()[0], 100.0f);
  EXPECT_EQ(f.d.left()[299], 399.0f);
  EXPECT_EQ(f.d.left()[300], 100.0f);
  EXPECT_EQ(f.d.left()[301], 101.0f);
}

TEST(Sampler, GrainsOfSixtyMillisecondsOverlapByHalf) {
  // G = 2880 frames, a grain every 1440: the fades of two neighbours sum to 1, so a file of ones
  // plays as the first grain's fade-in and then exactly 1.
  Fixture f(ones(48000), 2);
  f.d.run(12000, 256);
  const auto& out = f.d.left();
  for (size_t j : {0u, 360u, 720u, 1439u})
    EXPECT_NEAR(out[j], 0.5 - 0.5 * std::cos(3.141592653589793 * double(j) / 1440.0), 1e-6) << j;
  for (size_t j = 1440; j < 12000; ++j) ASSERT_NEAR(out[j], 1.0f, 1e-5f) << j;
}

TEST(Sampler, OneShotPlaysTheWindowOnceWithItsDeclick) {
  // A one-second window at speed 2 lasts half a second; the declick is min(0.125 s, grain 60 ms).
  Fixture f(ones(96000), 0);
  f.d.feed("length", constant(0.5f));
  f.d.feed("pitch", constant(1));
  f.d.feed("trig", [](size_t i, size_t) { return i >= 100 && i < 200 ? 1.0f : 0.0f; });
  f.d.run(30000, 500);
  const auto& out = f.d.left();
  EXPECT_EQ(out[99], 0.0f);
  EXPECT_NEAR(out[100 + 1440], 0.5f, 1e-6f);    // halfway through the 2880-frame fade-in
  EXPECT_EQ(out[100 + 12000], 1.0f);
  EXPECT_NEAR(out[100 + 24000 - 1440], 0.5f, 1e-6f);
  EXPECT_EQ(out[100 + 24000], 0.0f);
  EXPECT_EQ(out[29999], 0.0f);
}

TEST(Sampler, WarpFollowsTheTransportAndFadesWhenItStops) {
  // Markers (0, beat 0) and (0.5, beat 4) over two seconds of ones: while playing it sounds; when
  // the transport stops it fades out over 5 ms (240 frames) and stays silent; playing again fades in.
  Fixture f(ones(96000), 4);
  f.d.node().set_array(6, std::vector<float>{0, 0.5f, 0.5f, 0.5f});
  f.d.node().set_array(10, std::vector<float>{0, 4});
  f.d.context().playing = true;
  f.d.run(9600, 480);
  f.d.context().playing = false;
  f.d.run(4800, 480);
  f.d.context().playing = true;
  f.d.run(4800, 480);
  const auto& out = f.d.left();
  EXPECT_GT(out[9599], 0.5f);
  EXPECT_GT(out[9600 + 100], 0.0f);
  for (size_t j = 9600 + 240; j < 14400; ++j) ASSERT_EQ(out[j], 0.0f) << j;
  EXPECT_GT(out[14400 + 239], 0.0f);
}

TEST(Sampler, WarpPositionFollowsTheMarkers) {
  Fixture f(ones(96000), 4);
  f.d.node().set_array(6, std::vector<float>{0, 0.5f, 0.5f, 0.5f});
  f.d.node().set_array(10, std::vector<float>{0, 4});
  f.d.context().playing = true;
  f.d.context().tempo = 120;
  f.d.run(24000, 480);
  // Beat 1 (frame 24000 at 120 BPM) plays file position 0.125.
  f.d.run(1, 1);
  EXPECT_NEAR(f.d.left("pos")[24000], 0.125f, 1e-6f);
}

TEST(Sampler, CrossingAWarpMarkerSpawnsASharpGrain) {
  // Two seconds: silence, then from the marker at the middle on, ones. At 120 BPM the head reaches
  // the marker (beat 4) at output frame 96,000; the grain spawned there has no fade-in, so the
  // transient sounds at full level at once, while the grains before it fade out over 3 ms.
  std::vector<float> step(96000, 0.0f);
  std::fill(step.begin() + 48000, step.end(), 1.0f);
  Fixture f(SampleBuffer::make(step, {}, kRate), 4);
  f.d.node().set_array(6, std::vector<float>{0, 0.5f, 0.5f, 0.5f});
  f.d.node().set_array(10, std::vector<float>{0, 4});
  f.d.context().playing = true;
  f.d.run(96010, 500);
  const auto& out = f.d.left();
  EXPECT_EQ(out[95999], 0.0f);
  EXPECT_EQ(out[96000], 1.0f);
  EXPECT_EQ(out[96005], 1.0f);
}

TEST(Sampler, VocoderShiftsThePitchApartFromTheSpeed) {
  // A tone on bin 64 of a 2048-point frame, played an octave up: its energy moves to bin 128.
  Fixture f(tone(96000, 64.0 / 2048), 3);
  f.d.feed("pitch", constant(1));
  f.d.run(24000, 512);
  const std::vector<float> tail(f.d.left().end() - 2048, f.d.left().end());
  const auto s = dorvek::spectral::spectrum(tail, dorvek::spectral::kHann, 1.0f);
  size_t best = 0;
  for (size_t k = 1; k < s.bins.size(); ++k)
    if (s.bins[k].magnitude > s.bins[best].magnitude) best = k;
  EXPECT_EQ(best, 128u);
  EXPECT_EQ(f.d.left(), f.d.right());  // a mono file plays on both sides
}

TEST(Sampler, VocoderFreezesWhenTheLagRisesWithTime) {
  Fixture f(tone(96000, 0.01), 3);
  f.d.feed("lag", [](size_t i, size_t) { return float(i) / kRate; });
  f.d.run(20000, 512);
  const auto& pos = f.d.left("pos");
  EXPECT_NEAR(pos[10000], pos[19999], 1e-7f);
  double energy = 0;
  for (size_t j = 15000; j < 20000; ++j) energy += double(f.d.left()[j]) * f.d.left()[j];
  EXPECT_GT(std::sqrt(energy / 5000), 0.1);
}

TEST(Sampler, ArraysKeepEvenPairsAndBoundedBeats) {
  Fixture f(ramp(1000), 1);
  f.d.node().set_array(6, std::vector<float>{0.5f, 0.5f, 0.25f});  // the odd value is dropped
  f.d.feed("slice", constant(1));
  f.d.run(1);
  EXPECT_EQ(f.d.left()[0], 500.0f);
}

TEST(Sampler, ASwitchToAShorterFileWrapsTheHead) {
  Fixture f(ramp(1000), 1);
  f.d.run(800);
  SampleBufferRef shorter = ramp(300);
  f.d.node().set_sample(7, shorter);
  f.d.run(2);
  EXPECT_EQ(f.d.left()[800], 200.0f);  // head 800 wrapped into 300 frames
  EXPECT_EQ(f.d.left()[801], 201.0f);
}

TEST(Sampler, AdoptionCarriesTheHead) {
  Fixture a(ramp(1000), 1), b(ramp(1000), 1);
  a.d.run(123);
  b.d.node().adopt_structure(a.d.node());
  b.d.run(1);
  EXPECT_EQ(b.d.left()[0], 123.0f);
}

TEST(Sampler, EveryModeRendersWithoutAllocatingAndIndependentlyOfBlockSize) {
  for (float mode : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 9.0f}) {
    auto run = [mode](size_t block, bool guard) {
      Fixture f(tone(48000, 0.013), mode);
      f.d.node().set_array(6, std::vector<float>{0, 0.5f, 0.5f, 0.5f});
      f.d.node().set_array(10, std::vector<float>{0, 2});
      f.d.context().playing = true;
      f.d.feed("trig", [](size_t i, size_t) { return (i / 3000) % 2 ? 1.0f : 0.0f; });
      f.d.feed("pitch", constant(0.3f));
      f.d.run(16384, block, guard);
      return f.d.left();
    };
    const auto whole = run(512, true);
    EXPECT_EQ(whole, run(512 / 8, false)) << mode;
    for (float v : whole) ASSERT_TRUE(std::isfinite(v)) << mode;
  }
}

// A page source that delivers nothing until released: every frame past the head stays uncached.
class Stalled final : public sample::PageSource {
 public:
  explicit Stalled(const std::atomic<bool>& go) : go_(go) {}
  void read_engine(uint64_t, std::span<float> left, std::span<float> right, std::vector<float>&,
                   std::vector<float>&) override {
    while (!go_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
  }

 private:
  const std::atomic<bool>& go_;
};

TEST(Sampler, MissingStreamedFramesHoldTheLastOneWhileFadingOut) {
  std::atomic<bool> go{false};
  {
    SampleBufferRef buffer = SampleBuffer::streamed(sample::Streamed::spawn(
        std::make_unique<Stalled>(go), 100000, kRate, true, std::vector<float>(1000, 0.5f), {}, 2));
    Fixture f(buffer, 1);
    f.d.run(2000, 100, true);
    const auto& out = f.d.left();
    EXPECT_EQ(out[998], 0.5f);
    // Frame 999 needs frame 1000, past the head: from there the last good frame fades over 5 ms.
    EXPECT_NEAR(out[999], 0.5f * (1.0f - 1.0f / 240.0f), 1e-6f);
    EXPECT_NEAR(out[999 + 119], 0.25f, 1e-3f);
    for (size_t j = 999 + 240; j < 2000; ++j) ASSERT_EQ(out[j], 0.0f) << j;
    EXPECT_GT(buffer->misses(), 0u);
    go = true;
  }
}

// A page source of silence that says when its reader has let it go.
class Released final : public sample::PageSource {
 public:
  explicit Released(std::atomic<bool>& gone) : gone_(gone) {}
  ~Released() override { gone_ = true; }
  void read_engine(uint64_t, std::span<float> left, std::span<float> right, std::vector<float>&,
                   std::vector<float>&) override {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
  }

 private:
  std::atomic<bool>& gone_;
};

TEST(Sampler, ASwappedOutBufferComesBackWholeAndIsReleasedByTheCaller) {
  std::atomic<bool> reader_gone{false};
  SampleBufferRef streamed = SampleBuffer::streamed(sample::Streamed::spawn(
      std::make_unique<Released>(reader_gone), 100000, kRate, true, std::vector<float>(1000, 0.5f), {}, 2));
  const SampleBuffer* streamed_at = streamed.get();
  Fixture f(std::move(streamed), 1);  // the node holds the only reference
  f.d.run(64);
  SampleBufferRef buffer = ramp(1000);
  {
    dorvek::testkit::AllocGuard guard;  // fails on a free as on an allocation
    f.d.node().set_sample(7, buffer);
  }
  ASSERT_EQ(buffer.get(), streamed_at);  // the replaced buffer, handed back
  EXPECT_EQ(buffer.use_count(), 1);
  EXPECT_EQ(buffer->frames(), 100000u);
  EXPECT_EQ(buffer->stream()->frame(10), (sample::StereoFrame{0.5f, 0.5f}));
  EXPECT_FALSE(reader_gone);  // its reader still runs
  buffer.reset();             // the last reference goes here, off the audio thread
  EXPECT_TRUE(reader_gone);
  f.d.run(1);
  EXPECT_EQ(f.d.left()[64], 64.0f);  // the node plays the new buffer from its head
}

TEST(Sampler, ResetStartsOver) {
  Fixture f(tone(48000, 0.013), 2);
  f.d.run(5000);
  f.d.node().reset();
  f.d.run(5000);
  const auto& out = f.d.left();
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 5000),
            std::vector<float>(out.begin() + 5000, out.end()));
}

}  // namespace
}  // namespace vesk::nodes::oscillator::sampler
