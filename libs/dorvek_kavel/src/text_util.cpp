#include "text_util.hpp"

namespace dorvek::kavel::detail {

namespace {

// The length of the white-space character at the start of s, or 0.
size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The length of the white-space character at the end of s, or 0.
size_t space_at_end(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (space_at_start(s.substr(s.size() - n)) == n) return n;
  return 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
  while (size_t n = space_at_start(s)) s.remove_prefix(n);
  while (size_t n = space_at_end(s)) s.remove_suffix(n);
  return s;
}

std::optional<int32_t> parse_i32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

Result<uint64_t, std::string_view> parse_unsigned(std::string_view s, uint64_t max) {
  if (s.empty()) return unexpected(std::string_view("cannot parse integer from empty string"));
  if (s[0] == '+') {
    s.remove_prefix(1);
    if (s.empty()) return unexpected(std::string_view("invalid digit found in string"));
  }
  // Digit by digit: the first digit that is no digit, or that makes the value too large, ends it.
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return unexpected(std::string_view("invalid digit found in string"));
    const uint64_t d = uint64_t(c - '0');
    if (v > max / 10 || v * 10 > max - d)
      return unexpected(std::string_view("number too large to fit in target type"));
    v = v * 10 + d;
  }
  return v;
}

}  // namespace dorvek::kavel::detail
