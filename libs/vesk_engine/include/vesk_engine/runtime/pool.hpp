#pragma once
// The sample memory of one plan: every signal between modules lives in a slot of the
// `BufferPool`, one contiguous list of floats created with the plan and only written in place
// afterwards. The layout is `NodeIo`'s: slot s occupies 2 × stride floats from s × 2 × stride,
// the left channel first, then the right; stride is `slot_stride(slot_frames)`. Every slot is stereo, also for
// control signals. A `PoolView` is the validated window of one block over the pool.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "vesk_node/io.hpp"

namespace vesk {

// The allocator of a pool's floats. A pool of at least `kHugePage` bytes is mapped fresh from the
// kernel on 2 MiB boundaries and offered for huge pages: every block touches every slot, and with
// small pages a large plan's pool spills the TLB and costs thousands of page faults when filled.
// Where huge pages are off it is ordinary memory. The memory it hands out is already zero and
// already faulted in (a fresh mapping is zero, so a large pool is never written twice), and a
// float it constructs without a value is left as it lies: a pool of n zeros is `data(n)`. A large
// pool freed is kept mapped for the next one, and zeroed meanwhile on a thread of its own
// ("vesk-pool-scrub"), so neither the free nor the next compile pays for it as a rule.
// Control thread only.
template <class T>
struct PoolAllocator {
  static constexpr size_t kHugePage = size_t{2} << 20;
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  T* allocate(size_t n);
  void deallocate(T* p, size_t n) noexcept;
  // Constructing without a value keeps the zero the memory came with; every other construction
  // is the ordinary one.
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
};

// The marks of one slot, the bits of its byte in `BufferPool::marks`.
// - held: the slot holds one value in every frame of both channels: because only `fill_slot`
//   wrote it since (the silence slot, constants, knobs between ramps, voice sources), or, for a
//   slot that a module or a step writes (those are never filled), because its last write this
//   block was marked as holding (`NodeIo::hold`; a mix of held sources).
// - whole: for a slot written by a module or a step, it holds one value in every frame of both
//   channels up to the slot's width, past the current block's frames too (it was last written
//   whole as held, or written as held with the value it already held throughout). A module or
//   mix about to fill it with that value leaves it as it is (`NodeIo::kept`). Cleared wherever
//   held is, and by the pool's own fills.
// - twin: its two channels hold the same bits in every frame of the current block: wherever held
//   is set, and for a slot a module or a step writes, because its last write this block was
//   marked so (`NodeIo::twins`; a mix of such sources). Cleared wherever held is.
// - read: something may read the slot after the module that writes it ran (a step, a patch
//   output, a meter, scope, wire watch or recording). The plan builder clears it on the slots no
//   step reads; a reader that finds its slot unmarked marks it and skips one block.
inline constexpr uint8_t kMarkHeld = 1, kMarkTwin = 2, kMarkWhole = 4, kMarkRead = 8;

struct BufferPool {
  std::vector<float, PoolAllocator<float>> data;  // slots × 2 × stride floats
  uint64_t slot_frames = 0;  // the slot width in frames (the plan's largest block)
  uint64_t stride = 0;       // floats from one channel's start to the next
  // The marks of every slot, one byte a slot (bits `kMarkHeld`, `kMarkTwin`, `kMarkWhole`,
  // `kMarkRead`), so that a module's masks come from one byte per port. At first every slot is
  // read and the silence slot held and twin.
  std::vector<uint8_t> marks;

  // The first frame of a slot's left channel (its right channel starts `stride` floats on).
  const float* slot_data(uint32_t slot) const noexcept { return data.data() + size_t{slot} * 2 * stride; }
  float* slot_data(uint32_t slot) noexcept { return data.data() + size_t{slot} * 2 * stride; }

  // Whether slot `slot` carries `mark` (one of the `kMark…` bits), and setting or clearing it.
  bool marked(uint32_t slot, uint8_t mark) const noexcept { return (marks[slot] & mark) != 0; }
  void set_mark(uint32_t slot, uint8_t mark, bool on) noexcept {
    marks[slot] = static_cast<uint8_t>(on ? marks[slot] | mark : marks[slot] & ~mark);
  }

  BufferPool() = default;
  // A zero-filled pool of `slots` slots `slot_frames` wide. Control thread only.
  BufferPool(uint32_t slots, uint64_t slot_frames);

  // The number of slots the data holds (0 for a pool of width 0).
  // audio thread: no lock, no allocation
  uint32_t slots() const noexcept;

  // The left and right channel of absolute slot `slot`, `frames` long, for writing. `frames`
  // above the slot width is fatal ("assertion failed: frames <= self.slot_frames"), so is a
  // slot past the pool.
  // audio thread: no lock, no allocation
  SlotOut channels(uint32_t slot, size_t frames) noexcept;

  // Writes `value` into every frame of both channels of the slot (the whole width).
  // audio thread: no lock, no allocation
  void fill_slot(uint32_t slot, float value) noexcept;

  // The per-block parameter ramp. With `frames` 0 or `from == to` (never true for NaN) the whole
  // slot holds `to`. Otherwise frame k of the block holds from + (k + 1) × (to − from) / frames
  // and the block's last frame and every frame after it up to the slot's end hold `to` exactly,
  // so the next block reads the target back as its start. `frames` above the width is fatal.
  // audio thread: no lock, no allocation
  void ramp_slot(uint32_t slot, size_t frames, float from, float to) noexcept;
};

// One block's view of a pool.
struct PoolView {
  float* data = nullptr;
  size_t stride = 0;        // floats from one channel's start to the next
  uint8_t* marks = nullptr;  // the pool's marks, one byte per slot (none for a pool of width 0)
  size_t frames = 0;        // the block's length, at most slot_frames
  size_t width = 0;         // the pool's slot width in frames

  // Checks the pool against the plan's sealed slot count and the block against the slot width:
  // "plan sealed for a different pool: plan sealed for {sealed} slots, pool has {pool}" and
  // "block of {frames} exceeds the pool's slot width" are fatal.
  // audio thread: no lock, no allocation
  static PoolView make(BufferPool& pool, uint32_t sealed_slots, size_t frames) noexcept;

  // The first frame of a slot's left and right channel (no bounds check: the compiler's checks
  // and the sealed layout keep slots inside the pool).
  float* left(uint32_t slot) const noexcept { return data + size_t{slot} * stride * 2; }
  // Whether a slot carries `mark` (false for a view without marks), and setting or clearing it
  // (the view must have marks).
  bool marked(uint32_t slot, uint8_t mark) const noexcept { return marks != nullptr && (marks[slot] & mark) != 0; }
  void set_mark(uint32_t slot, uint8_t mark, bool on) const noexcept {
    marks[slot] = static_cast<uint8_t>(on ? marks[slot] | mark : marks[slot] & ~mark);
  }
  float* right(uint32_t slot) const noexcept { return left(slot) + stride; }
};

}  // namespace vesk
