#pragma once
// Text helpers of the format's readers: white space as Unicode defines it, and decimal integers
// with the reasons a reader gives for refusing them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "dorvek_serial/result.hpp"

namespace dorvek::kavel::detail {

// s without white space (ASCII and Unicode's other White_Space characters) at either end.
std::string_view trim(std::string_view s);

// A signed 32-bit decimal integer: an optional "+" or "-", then digits only.
std::optional<int32_t> parse_i32(std::string_view s);

// An unsigned decimal integer up to `max`: an optional "+", then digits only. Refusals:
// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type".
Result<uint64_t, std::string_view> parse_unsigned(std::string_view s, uint64_t max);

}  // namespace dorvek::kavel::detail
