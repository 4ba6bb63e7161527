/*
 * Checks sample buffers held whole in memory, from how they are built and shared to how they are
 * reduced to columns of lowest and highest values. A node stub swaps references with its caller to
 * show that a buffer is shared, not copied. The column rule and the extremes scan are first tested
 * alone on small inputs, then together through `reduce` on ramps whose results can be worked out
 * by hand. Death tests pin the message given when a precondition is broken.
 */
#include "vesk_node/sample/buffer.hpp"

#include "vesk_node/node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace vesk::sample;
using vesk::SampleBuffer;
using vesk::SampleBufferRef;

// Each value is its own index, so a column's min and max name the first and last frame it covers.
// Floats hold whole numbers exactly up to 2^24, so exact comparisons work at 199,999.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i);
  return v;
}

TEST(SampleBuffer, InMemoryForms) {
  const auto stereo = SampleBuffer::make({1, 2, 3}, {4, 5, 6}, 44100.0f);
  EXPECT_EQ(stereo->frames(), 3u);
  EXPECT_EQ(stereo->sample_rate_hz(), 44100.0f);
  EXPECT_FALSE(stereo->mono());
  EXPECT_EQ(stereo->misses(), 0u);
  ASSERT_NE(stereo->memory(), nullptr);
  EXPECT_EQ(stereo->stream(), nullptr);
  EXPECT_EQ(stereo->memory()->right, (std::vector<float>{4, 5, 6}));
  const auto mono = SampleBuffer::make({1, 2}, {}, 48000.0f);
  EXPECT_TRUE(mono->mono());
  EXPECT_EQ(mono->frames(), 2u);
}

// A sample slot of a node holds the same shared buffer the store and the plans hold.
struct HoldsSample final : vesk::Node {
  void process(vesk::NodeIo&, const vesk::BlockContext&) noexcept override {}
  // Swapping leaves the replaced buffer in the caller's reference, so no buffer is released inside
  // this call.
  void set_sample(uint16_t, SampleBufferRef& buffer) noexcept override { held.swap(buffer); }
  SampleBufferRef held = SampleBuffer::empty();
};

TEST(SampleBuffer, NodesShareItAndHandTheReplacedOneBack) {
  const SampleBufferRef store = SampleBuffer::make({0.5f}, {}, 48000.0f);
  HoldsSample node;
  // A second reference, because the swap changes the one passed in and `store` must keep its own.
  SampleBufferRef given = store;
  node.set_sample(7, given);
  EXPECT_EQ(node.held.get(), store.get());
  EXPECT_EQ(given.get(), SampleBuffer::empty().get());  // what the node held before
  // The two owners are `store` and `node.held`; `given` now refers to the empty buffer.
  EXPECT_EQ(store.use_count(), 2);
}

TEST(SampleBuffer, EmptyIsOneSharedBuffer) {
  const auto a = SampleBuffer::empty();
  const auto b = SampleBuffer::empty();
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->frames(), 0u);
  EXPECT_EQ(a->sample_rate_hz(), 0.0f);
  const Reduction r = a->reduce(100, 0, 1);
  EXPECT_TRUE(r.columns.empty());
  EXPECT_TRUE(r.complete);
}

TEST(SampleBufferDeath, ChannelsOfDifferentLengths) {
  EXPECT_DEATH(SampleBuffer::make(std::vector<float>(10), std::vector<float>(9), 48000.0f),
               "a stereo buffer's channels must be the same length");
}

TEST(Reduce, ColumnRule) {
  struct Case {
    std::size_t i, n, len, first, end;
  };
  // Bounds are i × len / n and (i + 1) × len / n, rounded down: column 2 of 3 over 10 frames runs
  // from 20 / 3 = 6 to 10. With more columns than frames, column 0 of 4 over 2 would be 0 to 0, so
  // its end is raised to 1.
  for (const Case& c : {Case{0, 3, 10, 0, 3}, Case{1, 3, 10, 3, 6}, Case{2, 3, 10, 6, 10},
                        Case{0, 4, 2, 0, 1}, Case{1, 4, 2, 0, 1}, Case{3, 4, 2, 1, 2}, Case{0, 1, 5, 0, 5}}) {
    const ColumnSpan s = column_span(c.i, c.n, c.len);
    EXPECT_EQ(s.first, c.first) << c.i << "/" << c.n << " of " << c.len;
    EXPECT_EQ(s.end, c.end) << c.i << "/" << c.n << " of " << c.len;
  }
}

TEST(Reduce, ExtremesSkipNotANumber) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> l{nan, 1.0f, -2.0f};
  const std::vector<float> r{0.5f, nan, 3.0f};
  EXPECT_EQ(extremes(l, r, 0, 3), (Range{-2.0f, 3.0f}));
  // Frame 0 is not a number on the left, so the right channel's 0.5 gives both ends.
  EXPECT_EQ(extremes(l, r, 0, 1), (Range{0.5f, 0.5f}));
  EXPECT_EQ(extremes(l, r, 1, 1), Range{});  // no frames: still empty
}

TEST(ReduceDeath, ExtremesOutOfBounds) {
  const std::vector<float> l(4), r(3);
  // The end, 4, fits the left channel but passes the right one's 3 frames.
  EXPECT_DEATH(extremes(l, r, 0, 4), "frames out of bounds in a waveform reduction");
  EXPECT_DEATH(extremes(l, l, 5, 6), "frames out of bounds in a waveform reduction");
}

TEST(SampleBuffer, ReducesNoFinerThanItsFrames) {
  // 1,000 frames asked for 2,000 columns give 1,000 columns, one frame each.
  const auto left = ramp(1000);
  std::vector<float> right(1000);
  // Mirroring the ramp makes each min come from the right channel and each max from the left, so
  // dropping either channel would show.
  for (std::size_t i = 0; i < 1000; ++i) right[i] = -left[i];
  const auto b = SampleBuffer::make(left, right, 48000.0f);
  const Reduction r = b->reduce(2000, 0.0, 1.0);
  EXPECT_TRUE(r.complete);
  ASSERT_EQ(r.columns.size(), 1000u);
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(r.columns[i], (Range{-left[i], left[i]})) << i;
}

TEST(SampleBuffer, ReducesThroughTheOverviewOrTheFrames) {
  // 200,000 frames: the overview has 65,536 entries. 100 columns come from it, 10,000 columns of a
  // tenth of the file from the frames; both cover their span exactly.
  const auto b = SampleBuffer::make(ramp(200000), {}, 48000.0f);
  const Reduction coarse = b->reduce(100, 0.0, 1.0);
  ASSERT_EQ(coarse.columns.size(), 100u);
  EXPECT_EQ(coarse.columns.front().min, 0.0f);
  EXPECT_EQ(coarse.columns.back().max, 199999.0f);
  for (std::size_t i = 1; i < 100; ++i) {
    ASSERT_LT(coarse.columns[i - 1].max, coarse.columns[i].min);  // adjacent, not overlapping
  }
  const Reduction fine = b->reduce(10000, 0.5, 0.6);
  ASSERT_EQ(fine.columns.size(), 10000u);
  // The span is frames 100,000 to 119,999, so 10,000 columns take two frames each.
  EXPECT_EQ(fine.columns.front(), (Range{100000.0f, 100001.0f}));
  EXPECT_EQ(fine.columns.back(), (Range{119998.0f, 119999.0f}));
  // Fractions are clamped to 0 … 1; an empty span still gives one column.
  const Reduction clamped = b->reduce(10, -3.0, 7.0);
  EXPECT_EQ(clamped.columns.size(), 10u);
  const Reduction point = b->reduce(10, 1.0, 1.0);
  ASSERT_EQ(point.columns.size(), 1u);
  EXPECT_EQ(point.columns[0].max, 199999.0f);
  // Asking for no columns gives none; the one-column minimum of an empty span does not apply.
  EXPECT_TRUE(b->reduce(0, 0.0, 1.0).columns.empty());
}

}  // namespace
