#pragma once
// Names from a table shown inside one-line messages.

#include <string>
#include <string_view>

#include "dorvek_serial/text.hpp"

namespace dorvek::api {

// The name as the quoted form writes it, without the quotes: plain names stand as they are, while
// quotes, backslashes and control characters are escaped, so the message stays on one line.
inline std::string one_line(std::string_view s) {
  std::string q = serial::debug_str(s);
  return q.substr(1, q.size() - 2);
}

}  // namespace dorvek::api
