// Probe pictures: the spectrum tap (sizes, columns, frame timing, the window, the scale), the scope
// sweep, the xy plot and the level meter, and writers that meet a slot of another kind.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dorvek_signal/rt.hpp"
#include "vesk_engine/runtime/picture.hpp"
#include "vesk_engine/runtime/spectrum.hpp"

namespace vesk {
namespace {

using telemetry::DisplayFrame;
using telemetry::DisplayKind;
using telemetry::ScopeFrame;

// Counts the frames a reader sees fresh: a new frame always comes from another slot.
struct Watcher {
  DisplayReader reader;
  // The initialiser reads through reader, so reader has to be declared first.
  const DisplayFrame* seen = &reader.read();
  size_t fresh = 0;
  const DisplayFrame& look() {
    const DisplayFrame* now = &reader.read();
    // Frames are told apart by slot address, so one look adds at most one. Two frames published
    // between looks count as one, and callers must look after each feed that can finish a frame.
    if (now != seen) ++fresh;
    seen = now;
    return *now;
  }
};

TEST(SpectrumTap, SizesAndColumns) {
  // Requests round up to a power of two and are held between 64 and 32768: 65 becomes 128, while
  // 40000 gets the maximum instead of 65536.
  const std::pair<uint64_t, size_t> sizes[] = {{0, 64}, {1, 64}, {64, 64}, {65, 128}, {1000, 1024}, {40000, 32768}};
  for (const auto& [asked, n] : sizes) EXPECT_EQ(SpectrumTap::size_for(asked), n) << asked;

  struct Case {
    uint64_t n;
    float rate;
    uint16_t first, end;
  };
  // At 512 points the bins lie 93.75 Hz apart, too coarse for the lowest 28 columns. A rate that
  // is zero, negative or NaN gives an empty range, with first and end both 128.
  const Case cases[] = {{512, 48000, 28, 128}, {4096, 48000, 0, 128}, {1024, 0, 128, 128}, {1024, -5, 128, 128}, {1024, NAN, 128, 128}};
  for (const Case& c : cases) {
    auto [tap, reader] = SpectrumTap::make(c.n, c.rate);
    EXPECT_EQ(tap.first_column(), c.first) << c.n << " at " << c.rate;
    EXPECT_EQ(tap.end_column(), c.end) << c.n << " at " << c.rate;
  }
}

TEST(SpectrumTap, TheWindowIsThePeriodicBlackmanHarris) {
  auto [tap, reader] = SpectrumTap::make(256, 48000);
  std::vector<float> expected(256);
  dorvek::rt::fill_periodic_blackman_harris(expected);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), tap.window().begin()));
}

TEST(SpectrumTap, AFrameEveryHalfWindowHoweverBlocksAreCut) {
  auto [tap, reader] = SpectrumTap::make(64, 48000);
  Watcher w{std::move(reader)};
  std::vector<float> samples(7, 0.25f);
  tap.feed(std::span(samples).first(31), samples);  // the shorter channel counts: 7
  EXPECT_EQ(w.look().as<telemetry::SpectrumFrame>()->first, 0);  // still the initial frame
  size_t fed = 7;
  // Cuts cycle through 1 to 7 samples, so frame borders fall at varying places within a feed. Each
  // cut is shorter than the 32-sample hop, so a feed finishes at most one frame and the watcher
  // misses none.
  for (size_t cut = 1; fed < 32 * 10; cut = cut % 7 + 1) {
    tap.feed(std::span(samples).first(cut), std::span(samples).first(cut));
    fed += cut;
    w.look();
    EXPECT_EQ(w.fresh, fed / 32) << fed;
  }
  EXPECT_EQ(w.look().as<telemetry::SpectrumFrame>()->first, tap.first_column());
}

TEST(SpectrumTap, AFullScaleSineOnABinReadsAboutOne) {
  const float rate = 48000;
  const size_t n = 1024, bin = 100;
  auto [tap, reader] = SpectrumTap::make(n, rate);
  size_t column = 0;
  while (column < 128 && !(tap.columns()[column].first <= bin && bin < tap.columns()[column].end)) ++column;
  // The search ends at 128 when no column contains the bin, and indexing with that would read past
  // the last column.
  ASSERT_LT(column, 128u);
  std::vector<float> sine(n);
  // Bin 100 means exactly 100 cycles in 1024 samples, so the sine sits on the centre of a bin and
  // its peak can be compared with 1.
  for (size_t i = 0; i < n; ++i) sine[i] = float(std::sin(2 * std::numbers::pi * double(bin * i) / double(n)));
  // Feeding a whole window also publishes a frame at its half, when the window is only partly
  // filled. The reader takes the latest frame, which covers all 1024 samples.
  tap.feed(sine, sine);
  const auto* f = reader.read().as<telemetry::SpectrumFrame>();
  ASSERT_NE(f, nullptr);
  EXPECT_NEAR(f->bins[column].peak, 1.0f, 0.01f);
  EXPECT_LT(f->bins[10].peak, 0.001f);  // far from the sine
  EXPECT_EQ(f->bins[0].peak, 0.0f);     // outside the columns that carry values at n = 1024
}

TEST(SpectrumTap, NoSampleRateGivesEmptyFrames) {
  auto [tap, reader] = SpectrumTap::make(64, 0);
  std::vector<float> loud(64, 1.0f);
  // A frame is still published without a usable rate, but its column range is empty and the loud
  // input leaves the bins at their defaults.
  tap.feed(loud, loud);
  const auto* f = reader.read().as<telemetry::SpectrumFrame>();
  EXPECT_EQ(f->first, 128);
  EXPECT_EQ(f->end, 128);
  for (const auto& c : f->bins) EXPECT_EQ(c, (telemetry::SpectrumBin{}));
}

TEST(ScopePicture, AShortSweepWritesEveryColumnAndLongOnesFoldSamples) {
  // 5 ms at 48000 Hz is 5 × 48 = 240 samples. The cases below show the limits: never less than one
  // sample, and the largest 32-bit value instead of an overflow.
  EXPECT_EQ(ScopePicture::sweep_length(5, 48000), 240u);
  EXPECT_EQ(ScopePicture::sweep_length(0, 0), 1u);
  EXPECT_EQ(ScopePicture::sweep_length(1000, NAN), 1u);  // a rate that is not a number counts as 1 Hz
  EXPECT_EQ(ScopePicture::sweep_length(100, 1e30f), UINT32_MAX);
  // The two lengths lie on either side of the 256 columns: 240 samples must be spread over more
  // columns than there are samples, and 960 samples put 3.75 in a column on average.
  for (uint32_t millis : {5u, 20u}) {
    auto [picture, reader] = scope_picture(millis, 48000);
    auto& scope = std::get<ScopePicture>(*picture);
    const uint32_t length = scope.length;
    // One extra sample comes before the sweep: -1 followed by 1 makes the rising crossing, and
    // samples 1 to length then fill the sweep exactly.
    std::vector<float> x(length + 1);
    x[0] = -1;
    for (uint32_t i = 1; i <= length; ++i) x[i] = float(i);  // a rising crossing at sample 1
    scope.fold(x);
    const ScopeFrame* f = reader.read().as<ScopeFrame>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->count, length);
    EXPECT_EQ(f->triggered, 1);
    EXPECT_EQ(f->columns[0].min, 1.0f);
    EXPECT_EQ(f->columns[255].max, float(length));
    // The input only rises, so column minimums may not fall. A column left at zero would break
    // that order.
    for (size_t c = 1; c < 256; ++c) {
      ASSERT_LE(f->columns[c].min, f->columns[c].max) << c;
      ASSERT_GE(f->columns[c].min, f->columns[c - 1].min) << c;  // every column written, in order
    }
    if (length > 256) { EXPECT_LT(f->columns[0].min, f->columns[0].max); }  // several samples a column
  }
}

TEST(ScopePicture, SilenceFreeRunsOneSweepPerLengthOfWaiting) {
  auto [picture, reader] = scope_picture(5, 48000);
  Watcher w{std::move(reader)};
  std::vector<float> silence(10, 0.0f);
  // Blocks of 10 divide both 240-sample phases evenly, so each frame is complete at the end of a
  // block. Over 2000 samples that makes four frames.
  for (size_t fed = 10; fed <= 2000; fed += 10) {
    std::get<ScopePicture>(*picture).fold(silence);
    const ScopeFrame* f = w.look().as<ScopeFrame>();
    EXPECT_EQ(w.fresh, fed / 480) << fed;  // 240 waiting, then 240 sweeping
    if (w.fresh) { EXPECT_EQ(f->triggered, 0); }
  }
}

TEST(XyAndLevels, XyEvery512PointsAndLevelsEveryBlock) {
  auto [xy, xy_reader] = xy_picture();
  Watcher w{std::move(xy_reader)};
  // 511 pairs are one short of a full plot, so the first fold must publish nothing.
  std::vector<float> l(511), r(511);
  for (size_t i = 0; i < 511; ++i) l[i] = float(i), r[i] = -float(i);
  fold_picture(*xy, l, r);
  w.look();
  EXPECT_EQ(w.fresh, 0u);
  fold_picture(*xy, std::vector<float>{7, 8}, std::vector<float>{9});  // one pair: the shorter side
  const auto* f = w.look().as<telemetry::XyFrame>();
  EXPECT_EQ(w.fresh, 1u);
  ASSERT_EQ(f->points().size(), 512u);
  // Point 510 comes from the first call and point 511 from the second, so points collect across
  // blocks.
  EXPECT_EQ(f->points()[510], (telemetry::XyPoint{510, -510}));
  EXPECT_EQ(f->points()[511], (telemetry::XyPoint{7, 9}));

  auto [levels, levels_reader] = levels_picture();
  // An empty block still publishes a valid frame, with zero levels and no mean over zero samples.
  fold_picture(*levels, {}, {});
  const auto* lv = levels_reader.read().as<telemetry::LevelsFrame>();
  EXPECT_EQ(lv->valid, 1);
  EXPECT_EQ(lv->left, (telemetry::ChannelLevels{}));
  fold_picture(*levels, std::vector<float>{0.5f, -1.0f}, std::vector<float>{NAN, 0.25f});
  lv = levels_reader.read().as<telemetry::LevelsFrame>();
  // The peak uses magnitudes, so -1 counts as 1. The rms is the root of (0.25 + 1) / 2 = 0.625,
  // and on the right the NaN does not become the peak.
  EXPECT_EQ(lv->left.peak, 1.0f);
  EXPECT_FLOAT_EQ(lv->left.rms, std::sqrt(0.625f));
  EXPECT_EQ(lv->right.peak, 0.25f);
}

TEST(XyAndLevels, AWriterFillsOnlyItsOwnKindAndPublishesAnyway) {
  auto [writer, reader] = telemetry::frame_exchange(DisplayFrame::of(DisplayKind::Scope));
  // A levels writer is paired on purpose with an exchange whose slots are scope frames.
  Picture picture{std::in_place_type<LevelsPicture>, LevelsPicture{std::move(writer)}};
  Watcher w{std::move(reader)};
  // The slot does not match, so the writer leaves its contents alone but still publishes it. The
  // reader sees a fresh frame that is an untouched scope with a count of 0.
  fold_picture(picture, std::vector<float>{1}, std::vector<float>{1});
  const DisplayFrame& f = w.look();
  EXPECT_EQ(w.fresh, 1u);
  EXPECT_EQ(f.kind, DisplayKind::Scope);
  EXPECT_EQ(f.as<ScopeFrame>()->count, 0u);
  EXPECT_EQ(f.as<telemetry::LevelsFrame>(), nullptr);
}

}  // namespace
}  // namespace vesk
