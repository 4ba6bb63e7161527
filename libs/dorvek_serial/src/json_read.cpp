/*
 * Turns JNode trees into typed C++ values and words the complaint when a node does not fit. The
 * readers check a node's kind and range, and hand a mismatch to the message builders, which pass
 * text and an offset to fail_at. Enum reading goes through read_variant, whose result expect_unit
 * or expect_body then checks for a payload. The flow relies on failing calls not returning:
 * several readers have no statement after them. For input that came from text, text_error finally
 * picks between a syntax error and a reading fault.
 */
#include "dorvek_serial/json.hpp"

#include <cmath>

#include "dorvek_serial/text.hpp"

namespace dorvek::serial {

namespace {

// A TOML text can hold the infinities and NaN, which JSON's layout has no form for: they are named
// as TOML spells them.
std::string float_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return json_f64(v);
}

}  // namespace

// Strings pass through debug_str, so quotes and control characters inside them appear escaped.
// Containers are named by kind only, which keeps the message short whatever they hold.
std::string describe(const JNode& n) {
  switch (n.kind) {
    case JNode::Kind::Null: return "null";
    case JNode::Kind::Bool: return n.b ? "boolean `true`" : "boolean `false`";
    case JNode::Kind::UInt: return "integer `" + std::to_string(n.u) + "`";
    case JNode::Kind::Int: return "integer `" + std::to_string(n.i) + "`";
    case JNode::Kind::Float: return "floating point `" + float_text(n.f) + "`";
    case JNode::Kind::String: return "string " + debug_str(n.s);
    case JNode::Kind::Array: return "sequence";
    case JNode::Kind::Object: return "map";
  }
  return "value";
}

// A container is pointed at by its beginning and a scalar by its end. Length and missing-field
// messages use at_end instead, the place where the container closed without what was needed.
uint32_t at_value(const JNode& n) { return n.is_container() ? n.begin : n.end; }
uint32_t at_end(const JNode& n) { return n.end; }
uint32_t at_key(const JNode& member_value) { return member_value.key_end; }

// Two names give "`a` or `b`"; three give "one of `a`, `b`, `c`". An empty list gives a whole
// phrase, which unknown_variant must not prefix with "expected".
std::string one_of(std::span<const std::string_view> names) {
  auto tick = [](std::string_view s) { return "`" + std::string(s) + "`"; };
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

void invalid_type(const JNode& found, std::string_view expected) {
  invalid_type_desc(describe(found), expected, at_value(found));
}
void invalid_type(In found, std::string_view expected) { invalid_type(found.node, expected); }
void invalid_type_desc(std::string_view found, std::string_view expected, uint32_t at) {
  fail_at(at, "invalid type: " + std::string(found) + ", expected " + std::string(expected));
}
void invalid_value(const JNode& found, std::string_view expected) {
  invalid_value_desc(describe(found), expected, at_value(found));
}
void invalid_value_desc(std::string_view found, std::string_view expected, uint32_t at) {
  fail_at(at, "invalid value: " + std::string(found) + ", expected " + std::string(expected));
}
// The count is passed apart from the container because read_fields gives the index of the first
// element it lacked, not always the container's size as too_many_elements does.
void invalid_length(const JNode& container, size_t n, std::string_view expected) {
  fail_at(at_end(container), "invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}
void missing_field(const JNode& object, std::string_view name) {
  fail_at(at_end(object), "missing field `" + std::string(name) + "`");
}
void duplicate_field(const JNode& member_value, std::string_view name) {
  fail_at(at_key(member_value), "duplicate field `" + std::string(name) + "`");
}
void unknown_variant(uint32_t at, std::string_view name, std::span<const std::string_view> expected) {
  const std::string list = expected.empty() ? one_of(expected) : "expected " + one_of(expected);
  fail_at(at, "unknown variant `" + std::string(name) + "`, " + list);
}
void fail_on(const JNode& n, std::string message) { fail_at(at_end(n), std::move(message)); }

std::string struct_with(std::string_view what, size_t n) {
  return std::string(what) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// Call this only when the array holds more than n items, since items[n] is read for its offset.
void too_many_elements(In in, size_t n) {
  // From text: at the first character of the first extra element (its blanks before it read).
  if (in.source == Source::Text) fail_at(in.node.items[n].begin + 1, "trailing characters");
  invalid_length(in.node, in.node.items.size(), "fewer elements in array");
}

bool read_bool(In in) {
  if (in.node.kind != JNode::Kind::Bool) invalid_type(in, "a boolean");
  return in.node.b;
}

// An Int node is reported as a bad value rather than a bad type: it is an integer, only not one
// this reader can hold. to_node makes Int nodes for negative numbers alone.
uint64_t read_uint(In in, uint64_t max, std::string_view expected) {
  const JNode& n = in.node;
  if (n.kind == JNode::Kind::UInt) {
    if (n.u > max) invalid_value(n, expected);
    return n.u;
  }
  if (n.kind == JNode::Kind::Int) invalid_value(n, expected);
  invalid_type(in, expected);
}

int64_t read_int(In in, int64_t min, int64_t max, std::string_view expected) {
  const JNode& n = in.node;
  if (n.kind == JNode::Kind::UInt) {
    // Compared as unsigned before the cast, so a number of 2^63 or more is refused instead of
    // wrapping negative. This needs max to be non-negative, and min is not consulted on this
    // branch. With max 127, a node of 200 fails here.
    if (n.u > static_cast<uint64_t>(max)) invalid_value(n, expected);
    return static_cast<int64_t>(n.u);
  }
  if (n.kind == JNode::Kind::Int) {
    if (n.i < min || n.i > max) invalid_value(n, expected);
    return n.i;
  }
  invalid_type(in, expected);
}

// Integers are accepted as well; those beyond 2^53 may round to the nearest representable double.
double read_f64(In in) {
  const JNode& n = in.node;
  switch (n.kind) {
    case JNode::Kind::UInt: return static_cast<double>(n.u);
    case JNode::Kind::Int: return static_cast<double>(n.i);
    case JNode::Kind::Float: return n.f;
    default: invalid_type(in, "f64");
  }
}

// Unlike read_f64, this refuses NaN and infinities already in the node. Lost precision is
// accepted: the integer 16777217 reads as 16777216.
float read_f32(In in) {
  const JNode& n = in.node;
  float v = 0;
  switch (n.kind) {
    case JNode::Kind::UInt: v = static_cast<float>(n.u); break;
    case JNode::Kind::Int: v = static_cast<float>(n.i); break;
    case JNode::Kind::Float: v = static_cast<float>(n.f); break;
    default: invalid_type(in, "f32");
  }
  // A number beyond the 32-bit range would become infinite, which writes as null and could not be
  // read back: refuse it here, so that everything read can be written and read again.
  if (!std::isfinite(v)) invalid_value(n, "f32");
  return v;
}

std::string read_string(In in) {
  if (in.node.kind != JNode::Kind::String) invalid_type(in, "a string");
  return in.node.s;
}

// The test keeps the no-position marker intact: adding 1 to it would make a different number that
// no longer means "no position".
void expected_value(const JNode& n) { fail_at(n.begin == kNoOffset ? kNoOffset : n.begin + 1, "expected value"); }

// For objects whose member count is not one. An empty one is faulted at its end, a longer one
// right after its first value, where a single-key map would have closed.
void not_single_key(const JNode& n) {
  if (n.members.empty()) fail_at(n.end, "expected value");
  fail_at(n.members[0].second.end, "expected value");
}

// Accepts a bare name, which leaves the body null, or a map of one name to its payload. The body
// points into the node tree, so the tree has to outlive the returned VariantIn.
VariantIn read_variant(In in, std::span<const std::string_view> names) {
  const JNode& n = in.node;
  auto index_of = [&](const std::string& name, uint32_t at) -> size_t {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    unknown_variant(at, name, names);
  };
  if (n.kind == JNode::Kind::String) return VariantIn{index_of(n.s, n.end), nullptr, in.source, n.end};
  if (n.kind == JNode::Kind::Object) {
    if (n.members.size() != 1) {
      if (in.source == Source::Text) {
        // For text, the first key is looked up before the member count is faulted, so an unknown
        // name is reported ahead of the surplus members. The index itself is not used.
        if (!n.members.empty()) index_of(n.members[0].first, n.members[0].second.key_end);
        not_single_key(n);
      }
      invalid_value_desc("map", "map with a single key", kNoOffset);
    }
    const auto& m = n.members[0];
    return VariantIn{index_of(m.first, m.second.key_end), &m.second, in.source, m.second.key_end};
  }
  if (in.source == Source::Text) expected_value(n);
  invalid_type(in, "string or map");
}

// Both `"A"` and `{"A": null}` pass as a unit variant; any other payload is a type error.
void expect_unit(const VariantIn& v) {
  if (v.body && !v.body->is_null()) invalid_type(*v.body, "unit");
}

// Only the bare-name form is refused. A map whose value is null still yields that null node, and
// the payload's own reader decides about it.
In expect_body(const VariantIn& v, std::string_view expected) {
  if (!v.body) invalid_type_desc("unit variant", expected, v.name_end);
  return v.in();
}

size_t read_unit_enum(In in, std::span<const std::string_view> names) {
  const VariantIn v = read_variant(in, names);
  expect_unit(v);
  return v.index;
}

}  // namespace dorvek::serial

#include "dorvek_serial/fatal.hpp"

namespace dorvek::serial {
void fail_write(std::string_view message) {
  fatal("value serializes: " + std::string(message));
}
}  // namespace dorvek::serial

namespace dorvek::serial {
// The earlier problem wins: a fault at 10 beats a syntax error at 40, while a fault at 50 gives
// way to it. A fault without a usable offset also gives way, and is reported as a bare message
// only when the syntax is sound.
Error text_error(std::string_view text, const Parsed& parsed, const Fault* fault) {
  const bool fault_first = fault && fault->at != kNoOffset && fault->at != kCutOff &&
                           (!parsed.syntax || fault->at <= parsed.syntax_at);
  if (fault_first) return positioned(fault->what(), text, fault->at);
  if (parsed.syntax) return *parsed.syntax;
  return Error{fault ? fault->what() : std::string()};
}
}  // namespace dorvek::serial
