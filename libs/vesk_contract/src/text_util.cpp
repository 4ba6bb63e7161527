/*
 * Trims Unicode white space by decoding UTF-8 at the ends of a view, and parses bounded unsigned
 * decimals.
 */
#include "text_util.hpp"

#include "vesk_contract/white_space.hpp"

namespace vesk::detail {

size_t white_space_len(std::string_view s) {
  if (s.empty()) return 0;
  const auto c0 = static_cast<unsigned char>(s[0]);
  if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
  uint32_t cp = 0;
  size_t n = 0;
  if ((c0 & 0xE0) == 0xC0 && s.size() >= 2) {
    // The bytes C2 A0 give (2 << 6) | 0x20 = 0xA0, a no-break space of length 2.
    cp = ((c0 & 0x1Fu) << 6) | (static_cast<unsigned char>(s[1]) & 0x3Fu);
    n = 2;
  } else if ((c0 & 0xF0) == 0xE0 && s.size() >= 3) {
    cp = ((c0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[1]) & 0x3Fu) << 6) |
         (static_cast<unsigned char>(s[2]) & 0x3Fu);
    n = 3;
  } else {
    // Covers four-byte sequences, stray continuation bytes and cut-off characters; no white space
    // needs more than three bytes.
    return 0;
  }
  const bool ws = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                  cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
  return ws ? n : 0;
}

namespace {
// Length of a white-space character ending at the end of s, or 0.
size_t white_space_before(std::string_view s) {
  // Tries the last one, two, then three bytes, and accepts only a character filling that whole
  // suffix.
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (white_space_len(s.substr(s.size() - n)) == n) return n;
  return 0;
}
}  // namespace

std::string_view trim_white_space(std::string_view s) {
  for (size_t n; (n = white_space_len(s)) != 0;) s.remove_prefix(n);
  for (size_t n; (n = white_space_before(s)) != 0;) s.remove_suffix(n);
  return s;
}

std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t max) {
  // A lone "+" is left empty and refused.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checking after every digit keeps v small: under parse_u32's limit, the next v * 10 + 9 still
    // fits in 64 bits.
    if (v > max) return std::nullopt;
  }
  return v;
}

}  // namespace vesk::detail

namespace vesk {

std::string_view trim_white_space(std::string_view s) { return detail::trim_white_space(s); }

}  // namespace vesk
