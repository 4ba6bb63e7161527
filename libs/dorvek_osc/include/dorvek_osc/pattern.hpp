#pragma once
// OSC 1.0 addresses: which addresses may be registered (`validate_address`), the registry of
// addresses with their values (`AddressSpace`), and the matcher that decides whether an incoming
// address pattern names a registered address (`matches`).
//
// Pattern syntax, compared byte by byte: "*" any run of bytes without "/" (possibly empty); "?"
// one byte that is not "/"; "[set]" one byte other than "/" in the set ("a-z" ranges, a leading "!"
// negates, "-" first or last is itself, "[]" holds nothing, "[!]" everything); "{a,b,}" the first
// alternative, compared literally ("/" included), that leads to a whole match (an empty
// alternative matches the empty text); any other byte itself. A "[" or "{" without its closing
// bracket never matches. Matching walks literal runs in a loop and keeps its branch points on an
// explicit stack, so neither a long address nor many "*" deepen the call stack, and it remembers
// the branch points it has explored (so many "*" cost no more than pattern × address steps). Short
// searches allocate nothing: the first branch points are kept inside the matcher.
//
// Nothing here takes a lock; an `AddressSpace` is guarded by whatever guards its user's table.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvek::osc {

// Why an address may not be registered.
struct AddressError {
  enum class Kind : unsigned char { NoLeadingSlash, Reserved };
  Kind kind = Kind::NoLeadingSlash;
  char32_t character = 0;  // Reserved only

  // "an address begins with '/'", or "'*' is reserved and cannot appear in an address" (control
  // characters escaped: '\t', '\u{7f}').
  std::string text() const;
  bool operator==(const AddressError&) const = default;
};

// An address may be registered when it begins with "/" and holds no reserved character: the
// control characters (U+0000 to U+001F, U+007F to U+009F), space, "#", "*", ",", "?", "[", "]",
// "{" and "}". "/", "!" and "-" are allowed.
std::optional<AddressError> validate_address(std::string_view address);

// True when `pattern` (an incoming message's address) matches `address` (a registered one).
bool matches(std::string_view pattern, std::string_view address);

// Registered addresses with a value each, in registration order, at most one entry an address.
// The user dispatches by walking `entries()` and acting on every entry whose address the incoming
// pattern `matches`, not only the first.
template <class V>
class AddressSpace {
 public:
  struct Entry {
    std::string address;
    V value;
  };

  // Validates the address; an invalid one changes nothing (the value is discarded). An address
  // registered again keeps its place and takes the new value.
  std::optional<AddressError> register_address(std::string_view address, V value) {
    if (auto e = validate_address(address)) return e;
    for (Entry& entry : entries_) {
      if (entry.address == address) {
        entry.value = std::move(value);
        return std::nullopt;
      }
    }
    entries_.push_back(Entry{std::string(address), std::move(value)});
    return std::nullopt;
  }

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace dorvek::osc
