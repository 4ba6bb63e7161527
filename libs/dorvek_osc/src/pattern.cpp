#include "dorvek_osc/pattern.hpp"

#include <array>
#include <cstdint>

#include "dorvek_serial/text.hpp"

namespace dorvek::osc {

std::string AddressError::text() const {
  if (kind == Kind::NoLeadingSlash) return "an address begins with '/'";
  return serial::debug_char(character) + " is reserved and cannot appear in an address";
}

std::optional<AddressError> validate_address(std::string_view address) {
  if (address.empty() || address[0] != '/') return AddressError{AddressError::Kind::NoLeadingSlash};
  for (std::size_t k = 0; k < address.size(); ++k) {
    const auto b = static_cast<unsigned char>(address[k]);
    // U+0080 to U+009F are the only reserved characters beyond ASCII: 0xC2 then 0x80 to 0x9F.
    if (b == 0xC2 && k + 1 < address.size()) {
      const auto next = static_cast<unsigned char>(address[k + 1]);
      if (next >= 0x80 && next <= 0x9F) return AddressError{AddressError::Kind::Reserved, next};
    }
    if (b >= 0x80) continue;
    switch (b) {
      case ' ': case '#': case '*': case ',': case '?': case '[': case ']': case '{': case '}':
        return AddressError{AddressError::Kind::Reserved, b};
      default:
        if (b < 0x20 || b == 0x7F) return AddressError{AddressError::Kind::Reserved, b};
    }
  }
  return std::nullopt;
}

namespace {

// Whether byte b is in the set written between "[" and "]".
bool in_set(std::string_view set, unsigned char b) {
  if (set.empty()) return false;
  bool negated = false;
  if (set[0] == '!') {
    negated = true;
    set.remove_prefix(1);
  }
  bool found = false;
  for (std::size_t k = 0; k < set.size() && !found;) {
    const auto first = static_cast<unsigned char>(set[k]);
    if (k + 2 < set.size() && set[k + 1] == '-') {
      const auto last = static_cast<unsigned char>(set[k + 2]);
      found = first <= b && b <= last;
      k += 3;
    } else {
      found = first == b;
      k += 1;
    }
  }
  return found != negated;
}

// Positions (pattern, address) already explored, as an open-addressing set of keys (0 is empty).
// The first 32 keys live in the matcher itself; only a longer search takes memory.
class Seen {
 public:
  // Adds the key; false when it was there already.
  bool insert(std::uint64_t key) {
    if ((count_ + 1) * 2 > size_) grow();
    if (!place(slots_, size_, key)) return false;
    ++count_;
    return true;
  }

 private:
  static bool place(std::uint64_t* slots, std::size_t size, std::uint64_t key) {
    const std::size_t mask = size - 1;
    std::size_t h = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 17) & mask;
    while (slots[h] != 0) {
      if (slots[h] == key) return false;
      h = (h + 1) & mask;
    }
    slots[h] = key;
    return true;
  }

  void grow() {
    std::vector<std::uint64_t> bigger(size_ * 2, 0);
    for (std::size_t k = 0; k < size_; ++k)
      if (slots_[k] != 0) place(bigger.data(), bigger.size(), slots_[k]);
    heap_.swap(bigger);
    slots_ = heap_.data();
    size_ = heap_.size();
  }

  std::array<std::uint64_t, 64> inline_{};
  std::vector<std::uint64_t> heap_;
  std::uint64_t* slots_ = inline_.data();
  std::size_t size_ = inline_.size();
  std::size_t count_ = 0;
};

// The branch points still to explore: the first 32 in the matcher itself.
class Pending {
 public:
  using Pos = std::pair<std::size_t, std::size_t>;

  bool empty() const { return count_ == 0; }
  void push(std::size_t i, std::size_t j) {
    if (count_ < inline_.size()) {
      inline_[count_] = {i, j};
    } else {
      heap_.emplace_back(i, j);
    }
    ++count_;
  }
  Pos pop() {
    --count_;
    if (count_ < inline_.size()) return inline_[count_];
    const Pos top = heap_.back();
    heap_.pop_back();
    return top;
  }

 private:
  std::array<Pos, 32> inline_{};
  std::vector<Pos> heap_;
  std::size_t count_ = 0;
};

class Matcher {
 public:
  Matcher(std::string_view pattern, std::string_view address) : p_(pattern), a_(address) {}

  bool run() {
    if (walk(0, 0)) return true;
    while (!stack_.empty()) {
      const auto [i, j] = stack_.pop();
      if (walk(i, j)) return true;
    }
    return false;
  }

 private:
  std::uint64_t key(std::size_t i, std::size_t j) const {
    return static_cast<std::uint64_t>(i) * (a_.size() + 1) + j + 1;
  }

  // Follows the one way on from (i, j) through literal bytes, "?" and sets until the pattern ends
  // (true on a whole match) or fails, or a branch point queues its ways on the stack.
  bool walk(std::size_t i, std::size_t j) {
    const std::size_t plen = p_.size();
    const std::size_t alen = a_.size();
    for (;;) {
      if (i == plen) return j == alen;
      const char c = p_[i];
      switch (c) {
        case '*': {
          while (i + 1 < plen && p_[i + 1] == '*') ++i;  // a run of "*" is one "*"
          if (!seen_.insert(key(i, j))) return false;
          // Zero bytes first; one byte more is explored later as a branch point of its own.
          if (j < alen && a_[j] != '/') stack_.push(i, j + 1);
          ++i;
          continue;
        }
        case '?':
          if (j >= alen || a_[j] == '/') return false;
          ++i;
          ++j;
          continue;
        case '[': {
          const std::size_t close = p_.find(']', i + 1);
          if (close == std::string_view::npos) return false;
          if (j >= alen || a_[j] == '/') return false;
          if (!in_set(p_.substr(i + 1, close - i - 1), static_cast<unsigned char>(a_[j]))) return false;
          i = close + 1;
          ++j;
          continue;
        }
        case '{': {
          const std::size_t close = p_.find('}', i + 1);
          if (close == std::string_view::npos) return false;
          if (!seen_.insert(key(i, j))) return false;
          // Alternatives go on the stack last first, so the leftmost is tried first.
          std::size_t end = close;
          for (;;) {
            const std::size_t comma = p_.rfind(',', end - 1);
            const std::size_t begin = comma == std::string_view::npos || comma <= i ? i + 1 : comma + 1;
            const std::string_view alt = p_.substr(begin, end - begin);
            if (a_.substr(j).starts_with(alt)) stack_.push(close + 1, j + alt.size());
            if (begin == i + 1) break;
            end = begin - 1;
          }
          return false;
        }
        default:
          if (j >= alen || a_[j] != c) return false;
          ++i;
          ++j;
          continue;
      }
    }
  }

  std::string_view p_;
  std::string_view a_;
  Pending stack_;
  Seen seen_;
};

}  // namespace

bool matches(std::string_view pattern, std::string_view address) {
  return Matcher(pattern, address).run();
}

}  // namespace dorvek::osc
