#pragma once
// Small text helpers shared by the readers of this library's text forms.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::detail {

// s without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view s);
// Length in bytes of the Unicode White_Space character at the start of s, or 0.
size_t white_space_len(std::string_view s);

// An unsigned decimal: an optional leading '+', then ASCII digits only, at most `max`.
std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t max);
inline std::optional<uint32_t> parse_u32(std::string_view s) {
  const auto v = parse_unsigned(s, 0xFFFFFFFFu);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}
inline std::optional<uint16_t> parse_u16(std::string_view s) {
  const auto v = parse_unsigned(s, 0xFFFFu);
  if (!v) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

// The nearest whole number, halves away from zero (2.5 → 3, -2.5 → -3).
inline float round_half_away(float x) noexcept { return std::round(x); }

}  // namespace vesk::detail
