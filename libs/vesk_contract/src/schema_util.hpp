#pragma once
// Schema pieces shared by this library's time-based types. Include only from .cpp files.

#include <initializer_list>
#include <string_view>

#include "dorvek_serial/schema.hpp"

namespace vesk::detail {

using dorvek::serial::ConstDoc;
using dorvek::serial::string_choice;

// An object with the one required property `key` holding `value`, and nothing else.
nlohmann::json single_key_object(std::string_view key, nlohmann::json value, std::string_view doc);

}  // namespace vesk::detail
