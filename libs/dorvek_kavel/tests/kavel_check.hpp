#pragma once
// Reading as the tool layer does (text parsed into a value first, then read) and writing as the
// value model does (sorted keys, widened floats).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dorvek_serial/json_value.hpp"

namespace dorvek::kavel::testing {

using nlohmann::json;

// The read of `text` as a value: the value written back, or "error: " and the refusal.
template <class T>
std::string outcome(std::string_view text) {
  const auto r = serial::from_json_value<T>(json::parse(text));
  if (!r) return "error: " + r.error().to_string();
  return serial::value_text(serial::to_json_value(*r));
}

template <class T>
T read_value(std::string_view text) {
  auto r = serial::from_json_value<T>(json::parse(text));
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().to_string());
  return r ? std::move(*r) : T{};
}

template <class T>
std::string written(const T& v) {
  return serial::value_text(serial::to_json_value(v));
}

// What is written reads back to an equal value.
template <class T>
void expect_round_trip(const T& v, std::string_view context) {
  const auto back = serial::from_json_value<T>(serial::to_json_value(v));
  ASSERT_TRUE(back.has_value()) << context << ": " << back.error().to_string();
  EXPECT_TRUE(*back == v) << context << " reads back as " << written(*back);
}

}  // namespace dorvek::kavel::testing
