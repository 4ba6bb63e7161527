// The slot pool: layout, fills, the per-block parameter ramp and the checks of a block's view.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vesk_engine/runtime/pool.hpp"

namespace vesk {
namespace {

// A pool past one huge page: zero-filled, on a 2 MiB boundary, and copied and freed like a small one.
TEST(RuntimePool, LargePoolsSitOnHugePageBoundaries) {
  BufferPool pool(1200, 512);  // 1200 slots × 2 × 512 floats: 4.9 MB
  ASSERT_GE(pool.data.size() * sizeof(float), PoolAllocator<float>::kHugePage);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.data.data()) % PoolAllocator<float>::kHugePage, 0u);
  EXPECT_TRUE(std::all_of(pool.data.begin(), pool.data.end(), [](float v) { return v == 0.0f; }));
  pool.fill_slot(1199, 0.25f);
  const BufferPool copy = pool;
  EXPECT_EQ(copy.data.back(), 0.25f);
  EXPECT_EQ(copy.data.front(), 0.0f);
}

// Large pools freed by replaced plans are kept for the next pools: whatever the last plan wrote,
// a new pool, larger, smaller or the same, starts zeroed on a huge-page boundary.
TEST(RuntimePool, LargePoolsStartZeroedAfterOthersWereFreed) {
  for (const uint32_t slots : {1200u, 1200u, 900u, 2500u, 1200u, 600u}) {
    BufferPool pool(slots, 512);
    ASSERT_EQ(pool.data.size(), size_t{slots} * 2 * slot_stride(512));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.data.data()) % PoolAllocator<float>::kHugePage, 0u) << slots;
    EXPECT_TRUE(std::all_of(pool.data.begin(), pool.data.end(), [](float v) { return v == 0.0f; })) << slots;
    std::fill(pool.data.begin(), pool.data.end(), -3.5f);
    BufferPool copy = pool;  // two alive at once, as a running plan and the next
    EXPECT_EQ(copy.data.front(), -3.5f);
  }
}

// Freed pools of 16 MiB or more are zeroed on the scrubber's thread while the next ones are made:
// a pool made right after one was freed, before, while or after that one is zeroed, starts zeroed
// all the same.
TEST(RuntimePool, PoolsMadeRightAfterAFreeStartZeroed) {
  for (int round = 0; round < 24; ++round) {
    const uint32_t slots = round % 3 == 0 ? 5000u : 4200u;  // 20 and 17 MB
    BufferPool pool(slots, 512);
    ASSERT_TRUE(std::all_of(pool.data.begin(), pool.data.end(), [](float v) { return v == 0.0f; })) << round;
    std::fill(pool.data.begin(), pool.data.end(), 1.0f + static_cast<float>(round));
  }
}

TEST(RuntimePool, SlotsFollowTheNodeIoLayout) {
  BufferPool pool(3, 8);
  EXPECT_EQ(pool.stride, slot_stride(8));
  EXPECT_EQ(pool.data.size(), 3 * 2 * pool.stride);
  EXPECT_EQ(pool.slots(), 3u);
  for (float v : pool.data) EXPECT_EQ(v, 0.0f);
  const SlotOut ch = pool.channels(2, 5);
  EXPECT_EQ(ch.left.data(), pool.data.data() + 4 * pool.stride);
  EXPECT_EQ(ch.right.data(), pool.data.data() + 5 * pool.stride);
  EXPECT_EQ(ch.left.size(), 5u);
  EXPECT_EQ(BufferPool(4, 0).slots(), 0u);
  // Channels start on whole cache lines (of an aligned pool), and the slots of a 512-frame pool
  // do not all start on the same 4 KiB boundary.
  for (size_t width : {1, 8, 64, 500, 512, 4096}) {
    EXPECT_EQ(slot_stride(width) % 16, 0u) << width;
    EXPECT_GE(slot_stride(width), width) << width;
    EXPECT_NE(slot_stride(width) * 2 * sizeof(float) % 4096, 0u) << width;
  }
}

TEST(RuntimePool, FillWritesTheWholeWidthOfOneSlot) {
  BufferPool pool(3, 4);
  pool.fill_slot(1, 0.5f);
  const size_t s = pool.stride;
  for (size_t i = 0; i < pool.data.size(); ++i) EXPECT_EQ(pool.data[i], i >= 2 * s && i < 4 * s ? 0.5f : 0.0f) << i;
}

TEST(RuntimePool, FillsMarkASlotHeldAndMovingRampsClearTheMark) {
  BufferPool pool(3, 8);
  // Every slot starts read; the silence slot holds, its channels twins, from the start.
  constexpr uint8_t kFilled = kMarkHeld | kMarkTwin | kMarkRead;
  EXPECT_EQ(pool.marks, (std::vector<uint8_t>{kFilled, kMarkRead, kMarkRead}));
  pool.fill_slot(2, 0.25f);
  EXPECT_EQ(pool.marks, (std::vector<uint8_t>{kFilled, kMarkRead, kFilled}));
  pool.ramp_slot(2, 4, 0.25f, 1.0f);
  EXPECT_EQ(pool.marks[2], kMarkRead);  // moving: neither held nor twin, still read
  pool.ramp_slot(2, 4, 1.0f, 1.0f);  // to where it is: the whole slot holds the target
  EXPECT_EQ(pool.marks[2], kFilled);
  pool.ramp_slot(2, 0, 3.0f, 1.0f);  // an empty block jumps
  EXPECT_EQ(pool.marks[2], kFilled);
}

TEST(RuntimePool, RampReachesItsTargetOnTheBlocksLastFrame) {
  BufferPool pool(2, 8);
  pool.ramp_slot(1, 4, 0.0f, 1.0f);
  const std::vector<float> want{0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 1};
  const SlotOut ch = pool.channels(1, 8);
  EXPECT_EQ(std::vector<float>(ch.left.begin(), ch.left.end()), want);
  EXPECT_EQ(std::vector<float>(ch.right.begin(), ch.right.end()), want);

  // Equal ends and an empty block hold the target over the whole slot.
  for (size_t frames : {size_t{0}, size_t{4}}) {
    pool.ramp_slot(1, frames, frames ? 0.3f : 9.0f, 0.3f);
    for (float v : pool.channels(1, 8).right) EXPECT_EQ(v, 0.3f);
  }
  // A NaN end never counts as equal: the block ramps (through NaN) and the slot ends on the target.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  pool.ramp_slot(1, 4, nan, nan);
  for (float v : pool.channels(1, 8).left) EXPECT_TRUE(std::isnan(v));
  pool.ramp_slot(1, 4, nan, 2.0f);
  EXPECT_TRUE(std::isnan(pool.channels(1, 8).left[0]));
  EXPECT_EQ(pool.channels(1, 8).left[3], 2.0f);
  EXPECT_EQ(pool.channels(1, 8).left[7], 2.0f);
}

TEST(RuntimePool, ViewOfOneBlock) {
  BufferPool pool(5, 512);
  const PoolView v = PoolView::make(pool, 5, 512);
  EXPECT_EQ(v.frames, 512u);
  EXPECT_EQ(v.right(2), pool.data.data() + 5 * pool.stride);
}

TEST(RuntimePoolDeathTest, MisuseStops) {
  BufferPool pool(5, 512);
  EXPECT_DEATH(PoolView::make(pool, 5, 513), "block of 513 exceeds the pool's slot width");
  EXPECT_DEATH(PoolView::make(pool, 6, 64),
               "plan sealed for a different pool: plan sealed for 6 slots, pool has 5");
  EXPECT_DEATH(pool.channels(1, 513), "assertion failed: frames <= self.slot_frames");
  EXPECT_DEATH(pool.ramp_slot(1, 513, 0, 1), "index out of range");
}

}  // namespace
}  // namespace vesk
