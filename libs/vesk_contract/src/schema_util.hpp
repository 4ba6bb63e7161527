#pragma once
// Schema pieces shared by this library's time-based types. Include only from .cpp files.

#include <initializer_list>
#include <string_view>

#include "dorvek_serial/schema.hpp"

namespace vesk::detail {

// One string constant of an enumeration and its description (may be empty).
struct ConstDoc {
  std::string_view value;
  std::string_view doc;
};

// {"oneOf": [{"type": "string", "const": v, "description": d}, …], "description": doc}.
nlohmann::json string_choice(std::initializer_list<ConstDoc> values, std::string_view doc);

// An object with the one required property `key` holding `value`, and nothing else.
nlohmann::json single_key_object(std::string_view key, nlohmann::json value, std::string_view doc);

}  // namespace vesk::detail
