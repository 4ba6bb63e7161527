#include "schema_util.hpp"

#include <string>

namespace vesk::detail {

nlohmann::json string_choice(std::initializer_list<ConstDoc> values, std::string_view doc) {
  nlohmann::json choices = nlohmann::json::array();
  for (const auto& v : values)
    choices.push_back(dorvek::serial::described(
        {{"type", "string"}, {"const", std::string(v.value)}}, v.doc));
  return dorvek::serial::described({{"oneOf", std::move(choices)}}, doc);
}

nlohmann::json single_key_object(std::string_view key, nlohmann::json value, std::string_view doc) {
  const std::string k(key);
  nlohmann::json s = {{"type", "object"},
                      {"properties", {{k, std::move(value)}}},
                      {"required", nlohmann::json::array({k})},
                      {"additionalProperties", false}};
  return dorvek::serial::described(std::move(s), doc);
}

}  // namespace vesk::detail
