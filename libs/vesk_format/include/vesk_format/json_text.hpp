#pragma once
// Any JSON value kept as its compact text: read from whatever value stands there, written back
// unchanged (numbers in their shortest form). For values the system carries without reading them.

#include <string>

#include "dorvek_serial/json.hpp"

namespace vesk {

struct JsonText {
  std::string text = "null";  // compact JSON text of one value
  bool operator==(const JsonText&) const = default;
};

}  // namespace vesk

namespace dorvek::serial {

template <>
struct Serial<vesk::JsonText> {
  static vesk::JsonText read(In in);
  static void write(Writer& w, const vesk::JsonText& v) { w.raw(v.text); }
};

// The compact text of a value as the reader sees it; nesting past the reader's limit is refused.
std::string compact_text(In in);

}  // namespace dorvek::serial
