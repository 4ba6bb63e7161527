#pragma once
// The property every reader fuzz target checks: text that reads writes back, and what is written
// reads again to the same text, from text and from a parsed value; a refusal read from text names
// its line and column.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/json_value.hpp"

namespace vesk::fuzz {

[[noreturn]] inline void broken(const char* what, std::string_view detail, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n--- text:\n%.*s\n", what, static_cast<int>(detail.size()), detail.data(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

template <class T>
int read_back(const uint8_t* data, size_t size) {
  namespace serial = dorvek::serial;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = serial::from_json_text<T>(text);
  if (!first) {
    if (first.error().message.empty() || first.error().line == 0)
      broken("a refusal without its position", first.error().to_string(), text);
    return 0;
  }
  const std::string written = serial::to_json_text(*first);
  auto again = serial::from_json_text<T>(written);
  if (!again) broken("written text does not read back", again.error().to_string(), written);
  if (serial::to_json_text(*again) != written) broken("read back differently", serial::to_json_text(*again), written);
  auto via_value = serial::from_json_value<T>(serial::to_json_value(*first));
  if (!via_value) broken("its parsed value does not read back", via_value.error().to_string(), written);
  if (serial::to_json_text(*via_value) != written)
    broken("its parsed value reads back differently", serial::to_json_text(*via_value), written);
  return 0;
}

}  // namespace vesk::fuzz
