#pragma once
// The JSON value as a reader sees it: members in written order, repeated keys kept, numbers
// classified the way the text spelled them. Produced by the strict text parser, or converted from an
// already parsed value (json_value.hpp) or a TOML table (toml.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/error.hpp"

namespace dorvek::serial {

struct JNode {
  enum class Kind : uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool b = false;
  uint64_t u = 0;   // UInt: a non-negative integer
  int64_t i = 0;    // Int: a negative integer
  double f = 0;     // Float: a number written with a fraction or exponent (or too large an integer)
  std::string s;
  std::vector<JNode> items;
  std::vector<std::pair<std::string, JNode>> members;

  bool is_null() const { return kind == Kind::Null; }
  bool is_number() const { return kind == Kind::UInt || kind == Kind::Int || kind == Kind::Float; }
  // The first member with this key, or null.
  const JNode* find(std::string_view key) const;
};

// Where a value came from. A few refusals differ between a stream of JSON text and a value that
// was parsed before (extra array elements, enums given as neither string nor object).
enum class Source : uint8_t { Text, Value };

// What every reader takes: a node and its source.
struct In {
  const JNode& node;
  Source source = Source::Text;
  In at(const JNode& child) const { return In{child, source}; }
};

// Containers nested this deep are refused with "recursion limit exceeded" (127 levels read).
inline constexpr int kMaxDepth = 128;

// Strict JSON text parser (RFC 8259, no comments, no trailing commas).
Res<JNode> parse_json(std::string_view text);

}  // namespace dorvek::serial
