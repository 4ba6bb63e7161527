#pragma once
// A hash map for the lookups of the audio thread: built on the control thread, then only read (and
// its values written in place). Open addressing with linear probing over one array of slots, a
// power-of-two size at most half full, and the key's hash spread by a Fibonacci multiply, so a
// lookup costs one probe into one contiguous table in the common case. Inserting may grow the
// table (control thread only); `find` never allocates.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vesk {

template <class K, class V, class Hash = std::hash<K>>
class FlatMap {
 public:
  using Entry = std::pair<K, V>;

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The value of `key`, inserted default-constructed when absent. Control thread only.
  V& operator[](const K& key) { return (*slot_for(key, V{}).first)->second; }
  // Inserts `value` under `key` unless the key is present; true when inserted. Control thread only.
  bool emplace(const K& key, V value) { return slot_for(key, std::move(value)).second; }

  // The value of `key`, or nothing.
  // audio thread: no lock, no allocation
  V* find(const K& key) noexcept {
    if (slots_.empty()) return nullptr;
    auto& slot = slots_[probe(key)];
    return slot ? &slot->second : nullptr;
  }
  const V* find(const K& key) const noexcept { return const_cast<FlatMap*>(this)->find(key); }
  bool contains(const K& key) const noexcept { return find(key) != nullptr; }

  // The entries, in table order.
  template <class Slot, class E>
  class Iter {
   public:
    Iter(Slot* at, Slot* end) : at_(at), end_(end) { skip(); }
    E& operator*() const { return **at_; }
    E* operator->() const { return &**at_; }
    Iter& operator++() {
      ++at_;
      skip();
      return *this;
    }
    bool operator==(const Iter& o) const { return at_ == o.at_; }

   private:
    void skip() {
      while (at_ != end_ && !*at_) ++at_;
    }
    Slot* at_;
    Slot* end_;
  };
  using iterator = Iter<std::optional<Entry>, Entry>;
  using const_iterator = Iter<const std::optional<Entry>, const Entry>;
  iterator begin() { return {slots_.data(), slots_.data() + slots_.size()}; }
  iterator end() { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }
  const_iterator begin() const { return {slots_.data(), slots_.data() + slots_.size()}; }
  const_iterator end() const { return {slots_.data() + slots_.size(), slots_.data() + slots_.size()}; }

 private:
  // The slot holding `key`, filled with `value` when the key was absent (second: inserted).
  std::pair<std::optional<Entry>*, bool> slot_for(const K& key, V value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    std::optional<Entry>& slot = slots_[probe(key)];
    if (slot) return {&slot, false};
    slot.emplace(key, std::move(value));
    ++size_;
    return {&slot, true};
  }

  size_t probe(const K& key) const noexcept {
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>((static_cast<uint64_t>(Hash{}(key)) * 0x9E3779B97F4A7C15ull) >> shift_) & mask;
    while (slots_[at] && !(slots_[at]->first == key)) at = (at + 1) & mask;
    return at;
  }
  void grow() {
    std::vector<std::optional<Entry>> old = std::move(slots_);
    const size_t n = old.empty() ? 16 : old.size() * 2;
    slots_.assign(n, std::nullopt);
    shift_ = 64;
    for (size_t s = n; s > 1; s >>= 1) --shift_;
    size_ = 0;
    for (auto& slot : old)
      if (slot) {
        slots_[probe(slot->first)] = std::move(slot);
        ++size_;
      }
  }

  std::vector<std::optional<Entry>> slots_;
  size_t size_ = 0;
  unsigned shift_ = 64;
};

}  // namespace vesk
