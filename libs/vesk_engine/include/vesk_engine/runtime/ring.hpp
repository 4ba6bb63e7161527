#pragma once
// A single-producer, single-consumer ring of exactly `capacity` entries, for values crossing to and
// from the audio thread. One thread pushes, one thread pops; no lock is taken and, once built, the
// ring never allocates: entries are moved into and out of slots made when it was built. A full
// ring refuses the push and leaves the value with the caller.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dorvek_serial/fatal.hpp"

namespace vesk {

template <class T>
class SpscRing {
 public:
  // Room for `capacity` entries (at least 1). Control thread.
  explicit SpscRing(size_t capacity) : slots_(capacity) {
    DORVEK_ASSERT(capacity > 0, "a ring holds at least one entry");
  }
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  size_t capacity() const noexcept { return slots_.size(); }
  size_t size() const noexcept {
    return static_cast<size_t>(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire));
  }
  bool empty() const noexcept { return size() == 0; }
  bool full() const noexcept { return size() >= capacity(); }

  // Producer: moves `value` in, or leaves it untouched and answers false when the ring is full.
  // no lock, no allocation
  bool push(T& value) noexcept {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= slots_.size()) return false;
    slots_[tail % slots_.size()] = std::move(value);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  bool push(T&& value) noexcept { return push(value); }

  // Consumer: the oldest entry, left in place, or null; valid until the next pop.
  // no lock, no allocation
  T* front() noexcept {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[head % slots_.size()];
  }

  // Consumer: the oldest entry, moved out, or nothing.
  // no lock, no allocation (beyond what moving T does)
  std::optional<T> pop() noexcept {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    std::optional<T> out(std::move(slots_[head % slots_.size()]));
    slots_[head % slots_.size()] = T{};
    head_.store(head + 1, std::memory_order_release);
    return out;
  }

 private:
  std::vector<T> slots_;
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
};

}  // namespace vesk
