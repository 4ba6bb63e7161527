#include "vesk_engine/runtime/pool.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/runtime/arena.hpp"

namespace vesk {

template <>
float* PoolAllocator<float>::allocate(size_t n) {
  if (n > SIZE_MAX / sizeof(float)) throw std::bad_array_new_length();
  const size_t bytes = n * sizeof(float);
  if (bytes < kHugePage) return std::allocator<float>{}.allocate(n);
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
  madvise(p, rounded, MADV_HUGEPAGE);  // advice only: refused, the pool stays on small pages
  return static_cast<float*>(p);
}

template <>
void PoolAllocator<float>::deallocate(float* p, size_t n) noexcept {
  if (n * sizeof(float) < kHugePage) std::allocator<float>{}.deallocate(p, n);
  else std::free(p);
}

BufferPool::BufferPool(uint32_t slots, uint64_t width)
    : data(size_t{slots} * 2 * slot_stride(width), 0.0f),
      slot_frames(width),
      stride(slot_stride(width)),
      held(width == 0 ? 0 : slots, 0),
      whole(width == 0 ? 0 : slots, 0),
      read(width == 0 ? 0 : slots, 1) {
  if (!held.empty()) held[0] = 1;  // the silence slot
}

uint32_t BufferPool::slots() const noexcept {
  return stride == 0 ? 0 : static_cast<uint32_t>(data.size() / (2 * stride));
}

namespace {

float* slot_base(BufferPool& pool, uint32_t slot) noexcept {
  DORVEK_ASSERT(slot < pool.slots(), "slot index out of range: the slot lies past the pool");
  return pool.slot_data(slot);
}

}  // namespace

SlotOut BufferPool::channels(uint32_t slot, size_t frames) noexcept {
  DORVEK_ASSERT(frames <= slot_frames, "assertion failed: frames <= self.slot_frames");
  float* left = slot_base(*this, slot);
  return {{left, frames}, {left + stride, frames}};
}

void BufferPool::fill_slot(uint32_t slot, float value) noexcept {
  float* base = slot_base(*this, slot);
  std::fill(base, base + 2 * stride, value);
  held[slot] = 1;
  whole[slot] = 0;
}

void BufferPool::ramp_slot(uint32_t slot, size_t frames, float from, float to) noexcept {
  DORVEK_ASSERT(frames <= slot_frames, "index out of range: a ramp longer than the slot width");
  if (frames == 0 || from == to) {
    fill_slot(slot, to);
    return;
  }
  const float step = (to - from) / static_cast<float>(frames);
  float* base = slot_base(*this, slot);
  held[slot] = 0;
  whole[slot] = 0;
  for (float* ch : {base, base + stride}) {
    for (size_t k = 0; k + 1 < frames; ++k) ch[k] = from + static_cast<float>(k + 1) * step;
    std::fill(ch + frames - 1, ch + slot_frames, to);
  }
}

PoolView PoolView::make(BufferPool& pool, uint32_t sealed_slots, size_t frames) noexcept {
  const uint32_t slots = pool.slots();
  if (slots != sealed_slots)
    dorvek::fatal("plan sealed for a different pool: " + ArenaError::seal_mismatch(sealed_slots, slots).message());
  if (frames > pool.slot_frames)
    dorvek::fatal(fmt::format("block of {} exceeds the pool's slot width", frames));
  return {pool.data.data(), static_cast<size_t>(pool.stride), pool.held.data(), pool.read.data(), frames,
          pool.whole.data(), static_cast<size_t>(pool.slot_frames)};
}

}  // namespace vesk
