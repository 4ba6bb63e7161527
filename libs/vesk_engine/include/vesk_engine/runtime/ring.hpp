#pragma once
// A single-producer, single-consumer ring of exactly `capacity` entries, for values crossing to and
// from the audio thread. One thread pushes, one thread pops; no lock is taken and, once built, the
// ring never allocates: entries are moved into and out of slots made when it was built. A full
// ring refuses the push and leaves the value with the caller.

#include <algorithm>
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

  // Consumer: hands up to `max` of the oldest entries to `take(T&)` in order, then removes them at
  // once; answers how many. One pair of index operations for the whole run, where a loop of
  // front() and pop() pays them per entry.
  // no lock, no allocation (beyond what `take` does)
  template <class Take>
  size_t drain(size_t max, Take&& take) noexcept {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const size_t n = std::min<uint64_t>(max, tail_.load(std::memory_order_acquire) - head);
    const size_t cap = slots_.size();
    size_t at = static_cast<size_t>(head % cap);
    for (size_t i = 0; i < n; ++i) {
      take(slots_[at]);
      slots_[at] = T{};
      if (++at == cap) at = 0;
    }
    head_.store(head + n, std::memory_order_release);
    return n;
  }

  // Consumer: removes up to `max` of the oldest entries; answers how many.
  // no lock, no allocation
  size_t skip(size_t max) noexcept {
    return drain(max, [](T&) noexcept {});
  }

  // Producer: moves in entries made by `make(T&)` for as many of `count` as there is room for, and
  // publishes them at once; answers how many went in.
  // no lock, no allocation (beyond what `make` does)
  template <class Make>
  size_t fill(size_t count, Make&& make) noexcept {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const size_t cap = slots_.size();
    const size_t room = cap - static_cast<size_t>(tail - head_.load(std::memory_order_acquire));
    const size_t n = std::min(count, room);
    size_t at = static_cast<size_t>(tail % cap);
    for (size_t i = 0; i < n; ++i) {
      make(slots_[at]);
      if (++at == cap) at = 0;
    }
    tail_.store(tail + n, std::memory_order_release);
    return n;
  }

 private:
  std::vector<T> slots_;
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
};

}  // namespace vesk
