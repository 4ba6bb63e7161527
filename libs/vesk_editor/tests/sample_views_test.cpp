// Sample views: what a slot without a sample shows, a window on the sample, a sample still being
// read from disk, the peaks under one column, and the sizes the samples shelf lists.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include "samples_fixture.hpp"

namespace vesk::editor::test {
namespace {

struct Views : SamplerRig, ::testing::Test {
  NodeId sampler = add("sampler", "Sampler");
};

TEST_F(Views, AnEmptySlotShowsNothingAndAWindowShowsItsPart) {
  e->refresh_sample_views();
  const SampleView* empty = views().of(sampler);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(*empty, SampleView{});
  EXPECT_TRUE(empty->peaks.empty());
  EXPECT_FALSE(empty->name);
  EXPECT_EQ(empty->window, (std::pair{0.0f, 1.0f}));

  // A ramp up over the whole sample: the window's columns cover only its part.
  std::vector<float> ramp(48000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / float(ramp.size());
  shelve("ramp", ramp);
  ASSERT_TRUE(e->set_sample(sampler, named("ramp")));
  e->set_wave_view(sampler, 0.25f, 0.5f);
  const SampleView* zoomed = views().of(sampler);
  ASSERT_NE(zoomed, nullptr);
  EXPECT_EQ(zoomed->window, (std::pair{0.25f, 0.75f}));
  EXPECT_EQ(e->sample_view(sampler), zoomed);
  ASSERT_EQ(zoomed->peaks.size(), kSampleViewColumns);
  EXPECT_NEAR(zoomed->peaks.front().first, 0.25f, 1e-3f);
  EXPECT_NEAR(zoomed->peaks.back().second, 0.75f, 1e-3f);
  EXPECT_FALSE(e->views_pending());

  // A block deleted since is not kept by a whole rebuild.
  ASSERT_TRUE(e->builder.apply(cmd::RemoveNode{sampler}).has_value());
  e->refresh_sample_views();
  EXPECT_EQ(views().of(sampler), nullptr);
}

TEST_F(Views, AStreamedSampleIsPendingUntilItIsRead) {
  // Longer than ten minutes: read from disk in pages while it plays. The audio runs at the file's
  // low rate, so that reading it whole is 601,000 frames, unconverted, in every build (at 48 kHz it
  // would be 28.8 million converted ones).
  e->set_sample_rate(1000);
  std::vector<float> tone = sine(2.0f, 1000, 601 * 1000);
  shelve("long", tone, 1000);
  ASSERT_TRUE(e->set_sample(sampler, named("long")));
  // The reader thread has barely begun when the view is first built.
  EXPECT_TRUE(e->views_pending());
  EXPECT_TRUE(views().of(sampler)->pending);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (e->views_pending() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e->refresh_sample_views();
  }
  EXPECT_FALSE(e->views_pending()) << "the streamed sample was never read whole";
  const SampleView* view = views().of(sampler);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->pending);
  EXPECT_EQ(view->peaks.size(), kSampleViewColumns);
  EXPECT_NEAR(view->seconds, 601.0f, 0.01f);
}

TEST(SampleViewSpan, ColumnsUnderASpan) {
  SampleView view;
  view.window = {0.5f, 1.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  view.peaks = {{-0.1f, 0.1f}, {nan, nan}, {-0.4f, 0.2f}, {-0.2f, 0.9f}};  // each column an eighth
  const struct {
    float from, to;
    std::optional<Peak> peak;
  } cases[] = {
      {0.0f, 0.4f, std::nullopt},                  // wholly left of the window
      {1.01f, 1.2f, std::nullopt},                 // wholly right
      {0.0f, 0.5f, Peak{-0.1f, 0.1f}},             // ends where the window starts: its first column
      {0.5f, 0.5f, Peak{-0.1f, 0.1f}},             // narrower than a column: one column
      {0.76f, 0.77f, Peak{-0.4f, 0.2f}},           // inside column 2 only
      {0.5f, 0.75f, Peak{-0.1f, 0.1f}},            // columns 0 and 1: the NaN never wins
      {0.6f, 2.0f, Peak{-0.4f, 0.9f}},             // past the end: cut at the last column
      {1.0f, 1.0f, Peak{-0.2f, 0.9f}},             // at the very end: the last column
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " .. " << c.to);
    EXPECT_EQ(view.span(c.from, c.to), c.peak);
  }
  EXPECT_EQ(SampleView{}.span(0.0f, 1.0f), std::nullopt);  // no columns
  view.window = {0.3f, 0.3f};                               // a window of no width still answers
  EXPECT_EQ(view.span(0.3f, 0.3f), (Peak{-0.1f, 0.1f}));
}

TEST(ShelfSize, SizesAsTheShelfListsThem) {
  QuietEnv env;
  Scratch scratch;
  const storage::Storage storage = home_at(scratch.path);
  const struct {
    size_t bytes;
    std::string text;
  } cases[] = {{1'500'000, "1.5 MB"}, {1'000'000, "1.0 MB"}, {999'999, "999.999 KB"},
               {1234, "1.234 KB"},     {1000, "1 KB"},        {999, "999 B"},
               {0, "0 B"}};
  for (const auto& c : cases) {
    const fs::path file = scratch / ("f" + std::to_string(c.bytes));
    std::ofstream(file, std::ios::binary) << std::string(c.bytes, 'x');
    EXPECT_EQ(shelf_size(storage, file), c.text);
  }
  EXPECT_EQ(shelf_size(storage, scratch / "missing.wav"), "");
  EXPECT_EQ(shelf_size(storage, scratch.path), "");  // a folder has no size to show
}

}  // namespace
}  // namespace vesk::editor::test
