#pragma once
// Programming faults: print the message and stop the program. Never used for user errors.

#include <string_view>

namespace dorvek {

[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace dorvek

#define DORVEK_ASSERT(cond, message)            \
  do {                                          \
    if (!(cond)) ::dorvek::fatal(message);      \
  } while (false)
