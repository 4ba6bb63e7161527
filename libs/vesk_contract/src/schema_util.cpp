/*
 * Builds the JSON schema of an object that must hold exactly one named property, refuses other
 * keys, and attaches the description to the finished object.
 */
#include "schema_util.hpp"

#include <string>

namespace vesk::detail {

nlohmann::json single_key_object(std::string_view key, nlohmann::json value, std::string_view doc) {
  const std::string k(key);
  nlohmann::json s = {{"type", "object"},
                      {"properties", {{k, std::move(value)}}},
                      {"required", nlohmann::json::array({k})},
                      {"additionalProperties", false}};
  return dorvek::serial::described(std::move(s), doc);
}

}  // namespace vesk::detail
