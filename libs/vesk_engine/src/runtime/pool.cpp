#include "vesk_engine/runtime/pool.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/runtime/arena.hpp"
#include "vesk_node/fill.hpp"

namespace vesk {

namespace {

constexpr size_t kHuge = PoolAllocator<float>::kHugePage;

size_t huge_rounded(size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }

// A fresh mapping of `bytes` (whole huge pages) on a huge-page boundary, offered for huge pages and
// faulted in now, off the audio thread. The kernel's pages are zero already, so the pool is written
// once, by the kernel; a kernel without the populate advice gets one store per page.
char* map_fresh(size_t bytes) {
  void* mapped = mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHuge - 1) / kHuge * kHuge;
  if (aligned > start) munmap(mapped, aligned - start);
  if (const size_t tail = start + kHuge - aligned; tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  auto* p = reinterpret_cast<char*>(aligned);
  madvise(p, bytes, MADV_HUGEPAGE);  // advice only: refused, the pool stays on small pages
#ifdef MADV_POPULATE_WRITE
  const bool populated = madvise(p, bytes, MADV_POPULATE_WRITE) == 0;
#else
  const bool populated = false;
#endif
  if (!populated) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t at = 0; at < bytes; at += page) *static_cast<volatile char*>(p + at) = 0;
  }
  return p;
}

// The large pools freed last, kept mapped (and zeroed) for the pools that follow. Every recompile
// makes a pool as large as the one it replaces, and the replaced plan frees its pool soon after;
// mapping fresh memory again costs the kernel a fault and a zeroing per page, and far more where
// the memory had gone back to a virtual machine's host (or huge pages had to be compacted first),
// while a kept mapping costs one zeroing. For pools of 16 MiB or more that zeroing is the
// scrubber's, a thread of its own ("vesk-pool-scrub", started with the first such free), a huge
// page at a time, so neither the free nor, as a rule, the next compile waits for it: a compile
// that needs a mapping before the scrubber is done with it takes it over, waits for the page being
// zeroed at most, and zeroes the rest itself. Smaller pools, and every pool where no thread can be
// started, are zeroed by the free. At most `kKept` mappings are kept, the ones freed last.
class Spares {
 public:
  static constexpr size_t kKept = 2;
  static constexpr size_t kStep = kHuge;  // the scrubber's stores between two looks at a taker
  // Smaller pools are zeroed by the free: handing them over costs about what zeroing them does.
  static constexpr size_t kScrubFrom = 8 * kHuge;

  // A kept mapping of at least `bytes` (whole huge pages), cut to `bytes` and zero; null when none fits.
  char* take(size_t bytes) {
    Spare found;
    size_t zeroed = 0;  // the bytes from `found.at` known to be zero
    {
      std::unique_lock lock(mutex_);
      // The smallest that fits, zeroed ones first.
      size_t best = count_;
      for (size_t i = 0; i < count_; ++i) {
        const Spare& k = kept_[i];
        if (k.bytes < bytes) continue;
        if (best == count_ || rank(k) < rank(kept_[best]) || (rank(k) == rank(kept_[best]) && k.bytes < kept_[best].bytes))
          best = i;
      }
      if (best == count_) return nullptr;
      found = remove(best);
      if (found.state == State::Zero) zeroed = found.used;
      if (found.state == State::Scrubbing) {  // taken over: the scrubber stops after its page
        zeroed = zeroed_;  // the pages before the one being stored
        claimed_ = true;
        scrubbed_.wait(lock, [&] { return scrubbing_ != found.at; });
      }
    }
    const size_t dirty = std::min(found.used, bytes);
    if (zeroed < dirty) std::memset(found.at + zeroed, 0, dirty - zeroed);
    if (found.bytes > bytes) munmap(found.at + bytes, found.bytes - bytes);
    return found.at;
  }

  // Keeps a mapping of `bytes` (whole huge pages) whose first `used` bytes may have been written;
  // the oldest kept one that is not being zeroed goes when there is no room.
  void give(char* at, size_t bytes, size_t used) noexcept {
    const bool scrubber = used >= kScrubFrom && start_scrubber();
    if (!scrubber) std::memset(at, 0, used);
    Spare evicted;
    {
      const std::lock_guard lock(mutex_);
      if (count_ == kKept) {
        size_t oldest = 0;
        while (oldest < count_ && kept_[oldest].state == State::Scrubbing) ++oldest;
        evicted = remove(oldest);  // one scrubber: at most one of the kept is being zeroed
      }
      kept_[count_++] = {at, bytes, used, scrubber ? State::Written : State::Zero};
    }
    if (scrubber) work_.notify_one();
    if (evicted.at) munmap(evicted.at, evicted.bytes);
  }

 private:
  enum class State : uint8_t { Written, Scrubbing, Zero };
  struct Spare {
    char* at = nullptr;
    size_t bytes = 0;
    size_t used = 0;  // the bytes from `at` that may have been written
    State state = State::Zero;
  };

  // Zeroed ones first, then the one being zeroed, then those still to zero.
  static int rank(const Spare& s) { return s.state == State::Zero ? 0 : s.state == State::Scrubbing ? 1 : 2; }

  // Under the lock.
  Spare remove(size_t i) {
    const Spare out = kept_[i];
    std::move(kept_.begin() + static_cast<std::ptrdiff_t>(i) + 1, kept_.begin() + static_cast<std::ptrdiff_t>(count_),
              kept_.begin() + static_cast<std::ptrdiff_t>(i));
    --count_;
    return out;
  }

  // Whether the scrubber runs (started here the first time).
  bool start_scrubber() noexcept {
    std::call_once(started_, [this] {
      try {
        std::thread([this] { scrub(); }).detach();
        running_ = true;
      } catch (...) {
        running_ = false;  // no thread: the free zeroes
      }
    });
    return running_;
  }

  [[noreturn]] void scrub() {
    pthread_setname_np(pthread_self(), "vesk-pool-scrub");
    std::unique_lock lock(mutex_);
    for (;;) {
      size_t next = count_;
      for (size_t i = 0; i < count_ && next == count_; ++i)
        if (kept_[i].state == State::Written) next = i;
      if (next == count_) {
        work_.wait(lock);
        continue;
      }
      kept_[next].state = State::Scrubbing;
      char* const at = kept_[next].at;
      const size_t used = kept_[next].used;
      scrubbing_ = at;
      zeroed_ = 0;
      claimed_ = false;
      while (zeroed_ < used && !claimed_) {
        const size_t from = zeroed_, step = std::min(kStep, used - from);
        lock.unlock();
        std::memset(at + from, 0, step);
        lock.lock();
        zeroed_ = from + step;
      }
      if (!claimed_)  // still in the list: it holds zeros now
        for (size_t i = 0; i < count_; ++i)
          if (kept_[i].at == at) kept_[i].state = State::Zero;
      scrubbing_ = nullptr;
      claimed_ = false;
      scrubbed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;      // a mapping to zero
  std::condition_variable scrubbed_;  // the scrubber let go of a mapping taken over
  std::array<Spare, kKept> kept_{};   // the oldest first
  size_t count_ = 0;
  // The mapping the scrubber works on, the bytes of it zeroed so far, and whether a taker took it
  // over (the scrubber then stops after the page it is storing).
  const char* scrubbing_ = nullptr;
  size_t zeroed_ = 0;
  bool claimed_ = false;
  std::once_flag started_;
  bool running_ = false;  // written once, under `started_`
};

Spares& spares() {
  static Spares* kept = new Spares;  // never destroyed: pools may be freed during exit
  return *kept;
}

}  // namespace

template <>
float* PoolAllocator<float>::allocate(size_t n) {
  if (n > (SIZE_MAX - kHugePage) / sizeof(float)) throw std::bad_array_new_length();
  const size_t bytes = n * sizeof(float);
  if (bytes < kHugePage) {
    float* p = std::allocator<float>{}.allocate(n);
    std::memset(p, 0, bytes);
    return p;
  }
  const size_t rounded = huge_rounded(bytes);
  char* p = spares().take(rounded);
  return reinterpret_cast<float*>(p ? p : map_fresh(rounded));
}

template <>
void PoolAllocator<float>::deallocate(float* p, size_t n) noexcept {
  const size_t bytes = n * sizeof(float);
  if (bytes < kHugePage) std::allocator<float>{}.deallocate(p, n);
  else spares().give(reinterpret_cast<char*>(p), huge_rounded(bytes), bytes);
}

BufferPool::BufferPool(uint32_t slots, uint64_t width)
    : data(size_t{slots} * 2 * slot_stride(width)),  // zero as it comes
      slot_frames(width),
      stride(slot_stride(width)),
      marks(width == 0 ? 0 : slots, kMarkRead) {
  if (!marks.empty()) marks[0] |= kMarkHeld | kMarkTwin;  // the silence slot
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
  fill_frames(slot_base(*this, slot), 2 * stride, value);
  marks[slot] = static_cast<uint8_t>((marks[slot] & kMarkRead) | kMarkHeld | kMarkTwin);
}

void BufferPool::ramp_slot(uint32_t slot, size_t frames, float from, float to) noexcept {
  DORVEK_ASSERT(frames <= slot_frames, "index out of range: a ramp longer than the slot width");
  if (frames == 0 || from == to) {
    fill_slot(slot, to);
    return;
  }
  const float step = (to - from) / static_cast<float>(frames);
  float* base = slot_base(*this, slot);
  marks[slot] &= kMarkRead;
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
  return {pool.data.data(), static_cast<size_t>(pool.stride), pool.marks.empty() ? nullptr : pool.marks.data(), frames,
          static_cast<size_t>(pool.slot_frames)};
}

}  // namespace vesk
