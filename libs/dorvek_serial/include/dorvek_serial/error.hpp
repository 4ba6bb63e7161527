#pragma once
// The refusal of a reader: one sentence in the reader's standard words, with the position in the
// text for syntax errors.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"

namespace dorvek::serial {

struct Error {
  std::string message;     // e.g. "missing field `to`"
  uint32_t line = 0;       // 1-based; 0 when the error has no position
  uint32_t column = 0;

  // The message, followed by " at line L column C" when it has a position.
  std::string to_string() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Res = Result<T, Error>;

// Raised inside readers and writers to end the reading at the first fault; the public entry points
// (from_json_text, from_json_value, …) turn it into an Error value. Never crosses a library's API.
// `at` is the byte offset in the text the fault is reported at (see positioned), or UINT32_MAX.
struct Fault : std::runtime_error {
  explicit Fault(std::string message, uint32_t offset = UINT32_MAX)
      : std::runtime_error(std::move(message)), at(offset) {}
  uint32_t at;
};

[[noreturn]] void fail(std::string message);
// The same, at a byte offset of the text being read (UINT32_MAX: none).
[[noreturn]] void fail_at(uint32_t offset, std::string message);

}  // namespace dorvek::serial
