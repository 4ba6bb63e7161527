#pragma once
// Helpers for reading and writing JSON forms in tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/json_value.hpp"

namespace vesk::testing {

// The value read from text; fails the test when the reader refuses.
template <class T>
T read_ok(std::string_view text) {
  auto r = dorvek::serial::from_json_text<T>(text);
  EXPECT_TRUE(r.has_value()) << text << " → " << (r ? "" : r.error().message);
  return r ? *r : T{};
}

// The refusal of reading text, or "(read)" when it was accepted.
template <class T>
std::string read_error(std::string_view text) {
  auto r = dorvek::serial::from_json_text<T>(text);
  return r ? std::string("(read)") : r.error().message;
}

// The refusal of reading an already parsed value, or "(read)".
template <class T>
std::string value_error(std::string_view text) {
  auto r = dorvek::serial::from_json_value<T>(nlohmann::json::parse(text));
  return r ? std::string("(read)") : r.error().message;
}

// Text read, then written back.
template <class T>
std::string round_trip(std::string_view text) {
  return dorvek::serial::to_json_text(read_ok<T>(text));
}

}  // namespace vesk::testing
