#pragma once
// The shaped layout of every document written to disk: small or flat values stay on one line,
// large nested ones break into one item per line with two-space indentation. Works on compact JSON
// text (no white space), so strings and numbers come out byte for byte as the writer made them.

#include <cstddef>
#include <string>
#include <string_view>

#include "dorvek_serial/json.hpp"

namespace vesk::shape {

// The widest a container may stand on one line, from column 0, before it is broken.
inline constexpr size_t kLineWidth = 100;

// The shaped text of one compact JSON text; no line feed is added at the end.
std::string reshape(std::string_view compact);

// Appends the shaped form of the one value starting at `pos` of `compact`, whose first character
// stands at `column` and whose nesting depth is `depth`; returns the position just after the value.
size_t emit(std::string_view compact, size_t pos, size_t depth, size_t column, std::string& out);

// Compact text of a value through its writer, then reshaped. Writers of the system's own documents
// cannot fail: a failure stops the program.
template <class T>
std::string to_shaped_string(const T& value) {
  return reshape(dorvek::serial::to_json_text(value));
}

}  // namespace vesk::shape
