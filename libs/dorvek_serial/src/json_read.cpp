#include "dorvek_serial/json.hpp"

#include <cmath>

#include "dorvek_serial/text.hpp"

namespace dorvek::serial {

std::string describe(const JNode& n) {
  switch (n.kind) {
    case JNode::Kind::Null: return "null";
    case JNode::Kind::Bool: return n.b ? "boolean `true`" : "boolean `false`";
    case JNode::Kind::UInt: return "integer `" + std::to_string(n.u) + "`";
    case JNode::Kind::Int: return "integer `" + std::to_string(n.i) + "`";
    case JNode::Kind::Float: return "floating point `" + json_f64(n.f) + "`";
    case JNode::Kind::String: return "string " + debug_str(n.s);
    case JNode::Kind::Array: return "sequence";
    case JNode::Kind::Object: return "map";
  }
  return "value";
}

std::string describe(In in) {
  if (in.node.is_null() && in.source == Source::Value) return "unit value";
  return describe(in.node);
}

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
  invalid_type_desc(describe(found), expected);
}
void invalid_type(In found, std::string_view expected) { invalid_type_desc(describe(found), expected); }
void invalid_type_desc(std::string_view found, std::string_view expected) {
  fail("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}
void invalid_value(const JNode& found, std::string_view expected) {
  invalid_value_desc(describe(found), expected);
}
void invalid_value_desc(std::string_view found, std::string_view expected) {
  fail("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}
void invalid_length(size_t n, std::string_view expected) {
  fail("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}
void missing_field(std::string_view name) { fail("missing field `" + std::string(name) + "`"); }
void duplicate_field(std::string_view name) { fail("duplicate field `" + std::string(name) + "`"); }
void unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  const std::string list = expected.empty() ? one_of(expected) : "expected " + one_of(expected);
  fail("unknown variant `" + std::string(name) + "`, " + list);
}

std::string struct_with(std::string_view what, size_t n) {
  return std::string(what) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

void too_many_elements(In in) {
  if (in.source == Source::Text) fail("trailing characters");
  invalid_length(in.node.items.size(), "fewer elements in array");
}

bool read_bool(In in) {
  if (in.node.kind != JNode::Kind::Bool) invalid_type(in, "a boolean");
  return in.node.b;
}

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
    if (n.u > static_cast<uint64_t>(max)) invalid_value(n, expected);
    return static_cast<int64_t>(n.u);
  }
  if (n.kind == JNode::Kind::Int) {
    if (n.i < min || n.i > max) invalid_value(n, expected);
    return n.i;
  }
  invalid_type(in, expected);
}

double read_f64(In in) {
  const JNode& n = in.node;
  switch (n.kind) {
    case JNode::Kind::UInt: return static_cast<double>(n.u);
    case JNode::Kind::Int: return static_cast<double>(n.i);
    case JNode::Kind::Float: return n.f;
    default: invalid_type(in, "f64");
  }
}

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

VariantIn read_variant(In in, std::span<const std::string_view> names) {
  const JNode& n = in.node;
  auto index_of = [&](const std::string& name) -> size_t {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    unknown_variant(name, names);
  };
  if (n.kind == JNode::Kind::String) return VariantIn{index_of(n.s), nullptr, in.source};
  if (n.kind == JNode::Kind::Object) {
    if (n.members.size() != 1) {
      if (in.source == Source::Text) {
        if (!n.members.empty()) index_of(n.members[0].first);
        fail("expected value");
      }
      invalid_value_desc("map", "map with a single key");
    }
    return VariantIn{index_of(n.members[0].first), &n.members[0].second, in.source};
  }
  if (in.source == Source::Text) fail("expected value");
  invalid_type(in, "string or map");
}

void expect_unit(const VariantIn& v) {
  if (v.body && !v.body->is_null()) invalid_type(*v.body, "unit");
}

In expect_body(const VariantIn& v, std::string_view expected) {
  if (!v.body) invalid_type_desc("unit variant", expected);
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
