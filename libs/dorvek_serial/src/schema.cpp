/*
 * Builds JSON Schema documents as nlohmann trees. SchemaGen gives each type id a unique name and
 * files its schema once, so later uses become references; document_of builds the root type and
 * attaches the filed definitions. The free functions make the pieces that builders combine:
 * nullable types, records and string choices. document_of sets root_id_ before the root builder
 * runs, so a type that contains itself refers back to "#".
 */
#include "dorvek_serial/schema.hpp"

#include "dorvek_serial/fatal.hpp"

namespace dorvek::serial {

// A boolean schema has no place for further keys such as a title. True, which accepts everything,
// becomes {}, and false becomes {"not": {}}.
nlohmann::json SchemaGen::as_object(nlohmann::json s) {
  if (s.is_boolean()) {
    if (s.get<bool>()) return nlohmann::json::object();
    return nlohmann::json{{"not", nlohmann::json::object()}};
  }
  return s;
}

// If "Item" is taken the next tries are "Item2" and "Item3". The choice is remembered under the
// id, so two types with one name stay apart.
std::string SchemaGen::reserve(const std::string& id, const std::string& name) {
  std::string chosen = name;
  for (int n = 2; used_.count(chosen); ++n) chosen = name + std::to_string(n);
  used_.insert(chosen);
  names_[id] = chosen;
  return chosen;
}

nlohmann::json SchemaGen::filed(const std::string& id, NameFn name, BuildFn build) {
  if (id == root_id_) return nlohmann::json{{"$ref", "#"}};
  auto it = names_.find(id);
  if (it != names_.end()) return ref(it->second);
  // The name is reserved before the builder runs. A type that reaches itself while being built
  // then finds its name and returns a reference instead of recursing without end.
  const std::string chosen = reserve(id, name());
  defs_[chosen] = as_object(build(*this));
  return ref(chosen);
}

nlohmann::json SchemaGen::document_of(const std::string& id, NameFn name, BuildFn build) {
  root_id_ = id;
  nlohmann::json doc = as_object(build(*this));
  if (!doc.contains("title")) doc["title"] = name();
  doc["$schema"] = kSchemaDialect;
  if (!defs_.empty()) {
    if (!doc.contains("$defs")) doc["$defs"] = nlohmann::json::object();
    // Definitions the builder supplied itself are kept, except that a filed one replaces another
    // of the same name.
    if (doc["$defs"].is_object())
      for (auto& [k, v] : defs_.items()) doc["$defs"][k] = v;
  }
  return doc;
}

// {"type": "string"} becomes {"type": ["string", "null"]}, and a type that already allows null is
// unchanged. A schema with a $ref or without a type is wrapped in anyOf instead.
nlohmann::json nullable(nlohmann::json s) {
  if (s.is_object() && s.contains("type") && !s.contains("$ref")) {
    auto& t = s["type"];
    if (t.is_string()) {
      if (t.get<std::string>() != "null") t = nlohmann::json::array({t.get<std::string>(), "null"});
      return s;
    }
    if (t.is_array()) {
      bool has_null = false;
      for (const auto& x : t) has_null |= (x == "null");
      if (!has_null) t.push_back("null");
      return s;
    }
  }
  return nlohmann::json{{"anyOf", nlohmann::json::array({std::move(s), {{"type", "null"}}})}};
}

nlohmann::json described(nlohmann::json s, std::string_view doc) {
  if (!doc.empty()) s["description"] = std::string(doc);
  return s;
}

nlohmann::json record_schema_of(SchemaGen& g, std::string_view doc, std::span<const SchemaField> fields) {
  nlohmann::json s = {{"type", "object"}};
  nlohmann::json props = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  for (const SchemaField& f : fields) {
    props[std::string(f.name)] = described(f.schema(g), f.doc);
    // Required under either contract; an Optional field joins the list only for the write
    // contract, and a Default field never does.
    const bool req = f.presence == Presence::Required ||
                     (f.presence == Presence::Optional && g.contract() == Contract::Write);
    if (req) required.push_back(std::string(f.name));
  }
  if (!props.empty()) s["properties"] = std::move(props);
  if (!required.empty()) s["required"] = std::move(required);
  return described(std::move(s), doc);
}

nlohmann::json string_enum_schema(std::initializer_list<std::string_view> names, std::string_view doc) {
  return string_enum_schema(std::span<const std::string_view>(names.begin(), names.size()), doc);
}

nlohmann::json string_enum_schema(std::span<const std::string_view> names, std::string_view doc) {
  nlohmann::json e = nlohmann::json::array();
  for (auto n : names) e.push_back(std::string(n));
  return described({{"type", "string"}, {"enum", e}}, doc);
}

namespace {
nlohmann::json string_constant(std::string_view value, std::string_view doc) {
  return described({{"type", "string"}, {"const", std::string(value)}}, doc);
}
}  // namespace

// Each value is a const schema of its own, which gives it room for its own description;
// string_enum_schema has one description for the whole list.
nlohmann::json string_choice(std::initializer_list<ConstDoc> values, std::string_view doc) {
  nlohmann::json choices = nlohmann::json::array();
  for (const auto& v : values) choices.push_back(string_constant(v.value, v.doc));
  return described({{"oneOf", std::move(choices)}}, doc);
}

nlohmann::json string_choice(std::span<const std::string_view> names,
                             std::span<const std::string_view> docs, std::string_view doc) {
  // The two spans are paired by index, so a shorter docs would be read past its end.
  DORVEK_ASSERT(names.size() == docs.size(), "one description per name");
  nlohmann::json choices = nlohmann::json::array();
  for (size_t i = 0; i < names.size(); ++i) choices.push_back(string_constant(names[i], docs[i]));
  return described({{"oneOf", std::move(choices)}}, doc);
}

}  // namespace dorvek::serial
