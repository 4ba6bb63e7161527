#pragma once
// Schema helpers shared by the format's types.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "dorvek_serial/schema.hpp"

namespace dorvek::kavel::detail {

using nlohmann::json;

// A field's default as the schema states it.
struct FieldDefault {
  std::string_view field;
  json value;
};

// A record's object schema with the defaults of its defaulted fields. Required: the required
// fields and, where the schema describes written values, every field that has a default (it is
// always written).
template <class R, class... F>
json object_schema(serial::SchemaGen& g, const serial::RecordDesc<R, F...>& d,
                   std::initializer_list<FieldDefault> defaults = {}) {
  json s = serial::record_schema(g, d);
  json required = json::array();
  serial::for_each_field(d.fields, [&](const auto& f, size_t) {
    bool has_default = false;
    for (const auto& fd : defaults) {
      if (fd.field != f.name) continue;
      s["properties"][std::string(f.name)]["default"] = fd.value;
      has_default = true;
    }
    if (f.presence == serial::Presence::Required ||
        (has_default && g.contract() == serial::Contract::Write))
      required.push_back(std::string(f.name));
  });
  if (required.empty()) s.erase("required");
  else s["required"] = std::move(required);
  return s;
}

// {"type": "string", "const": name} with a description.
inline json string_const(std::string_view name, std::string_view doc) {
  return serial::described({{"type", "string"}, {"const", std::string(name)}}, doc);
}

// An object with one required property and nothing else: a variant with a payload.
inline json single_key(std::string_view key, json value, std::string_view doc) {
  return serial::described({{"type", "object"},
                            {"properties", {{std::string(key), std::move(value)}}},
                            {"required", json::array({std::string(key)})},
                            {"additionalProperties", false}},
                           doc);
}

}  // namespace dorvek::kavel::detail

// A schema's name and id for one of the format's types; used where that type's Schema<T> is defined.
#define DORVEK_KAVEL_SCHEMA_NAME(T, Name)            \
  std::string Schema<T>::name() { return Name; }     \
  std::string Schema<T>::id() { return "dorvek_kavel::" Name; }
