#pragma once
// The JSON value as a reader sees it: members in written order, repeated keys kept, numbers
// classified the way the text spelled them. Produced by the strict text parser, or converted from an
// already parsed value (json_value.hpp) or a TOML table (toml.hpp).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/error.hpp"

namespace dorvek::serial {

// A byte offset into the text a node was parsed from; nodes made from a parsed value have none.
inline constexpr uint32_t kNoOffset = UINT32_MAX;
// The end of a container the text was cut off inside: later than any position in the text.
inline constexpr uint32_t kCutOff = UINT32_MAX - 1;

struct JNode {
  enum class Kind : uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };
  Kind kind = Kind::Null;
  // Where the node stands in its text: its first byte, one past its last byte, and (for an object
  // member) one past the closing quote of its key; `depth` counts the containers it lies in,
  // itself included.
  uint32_t begin = kNoOffset;
  uint32_t end = kNoOffset;
  uint32_t key_end = kNoOffset;
  uint32_t depth = 0;
  bool b = false;
  uint64_t u = 0;   // UInt: a non-negative integer
  int64_t i = 0;    // Int: a negative integer
  double f = 0;     // Float: a number written with a fraction or exponent (or too large an integer)
  std::string s;
  std::vector<JNode> items;
  std::vector<std::pair<std::string, JNode>> members;

  JNode() = default;
  JNode(const JNode&) = default;
  JNode(JNode&&) noexcept = default;
  JNode& operator=(const JNode&) = default;
  JNode& operator=(JNode&&) noexcept = default;
  // Takes nested containers apart without recursion, so any depth of text can be dropped.
  ~JNode();

  bool is_null() const { return kind == Kind::Null; }
  bool is_container() const { return kind == Kind::Array || kind == Kind::Object; }
  bool is_number() const { return kind == Kind::UInt || kind == Kind::Int || kind == Kind::Float; }
  // The first member with this key, or null.
  const JNode* find(std::string_view key) const;
};

// Where a value came from. A few refusals differ between a stream of JSON text and a value that
// was parsed before (extra array elements, enums given as neither string nor object).
enum class Source : uint8_t { Text, Value };

// Containers read this deep are refused with "recursion limit exceeded" (127 levels read); what a
// reader skips may nest deeper.
inline constexpr uint32_t kMaxDepth = 128;

// A container read below the depth limit: "recursion limit exceeded".
[[noreturn]] void too_deep(const JNode& n);

// What every reader takes: a node and its source.
struct In {
  const JNode& node;
  Source source = Source::Text;
  In at(const JNode& child) const {
    if (child.depth >= kMaxDepth && child.is_container()) too_deep(child);
    return In{child, source};
  }
};

// Strict JSON text parser (RFC 8259, no comments, no trailing commas). Nodes carry their positions.
Res<JNode> parse_json(std::string_view text);

// The same, building of the root object only the members named in `keys`: every other member's
// value is read for its syntax (a text the full parse refuses is refused alike) and dropped unbuilt.
// A root that is not an object is read whole.
Res<JNode> parse_json_members(std::string_view text, std::span<const std::string_view> keys);

// The same, keeping what was read before a syntax error: `root` holds every value completed
// before the error (containers cut off end at kCutOff), `syntax` the error and `syntax_at` the
// offset of the byte it names. `has_root` is false when not even the first value began.
struct Parsed {
  JNode root;
  bool has_root = false;
  std::optional<Error> syntax;
  uint32_t syntax_at = kNoOffset;
};
Parsed parse_json_partial(std::string_view text);

// The line and column of a reader's fault at `offset`: the bytes read before it counted, as the
// reader reports a value that ends there.
Error positioned(std::string message, std::string_view text, uint32_t offset);

}  // namespace dorvek::serial
