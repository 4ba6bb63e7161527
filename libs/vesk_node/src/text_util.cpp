/*
 * Checks the complete text against a strict number grammar by hand before strtof converts it,
 * since strtof alone would also take leading white space, hex digits and trailing characters.
 */
#include "text_util.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace vesk::detail {

std::optional<float> read_f32(std::string_view s) {
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  const std::string_view body = s.substr(i);
  if (iequals_ascii(body, "inf") || iequals_ascii(body, "infinity"))
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  if (iequals_ascii(body, "nan")) return std::numeric_limits<float>::quiet_NaN();
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point count together, so .5 and 5. pass but a lone point fails.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // strtof needs a terminated string, which a view doesn't promise. An overflow such as 1e99 comes
  // back as infinity, not as nullopt.
  const std::string text(s);
  return std::strtof(text.c_str(), nullptr);
}

}  // namespace vesk::detail
