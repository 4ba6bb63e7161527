#pragma once
// JSON Schema (2020-12) documents for the types that cross the tool interface. A type's schema is
// filed once under "$defs" and referred to by "$ref" wherever it occurs, unless the type is inline
// (the standard value kinds). Values keep their keys sorted (nlohmann::json); "required" keeps
// declaration order. Include only from .cpp files.

#include <array>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"

namespace dorvek::serial {

inline constexpr const char* kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

// Where a type's written and read forms differ, which one a schema describes.
enum class Contract : uint8_t { Read, Write };

class SchemaGen {
 public:
  explicit SchemaGen(Contract contract = Contract::Read) : contract_(contract) {}

  Contract contract() const { return contract_; }

  // The schema to write where a T occurs: T's own schema when T is inline, "#" when T is the
  // document's root, else a reference to T's definition (filed on first use).
  template <class T>
  nlohmann::json sub() {
    using S = Schema<T>;
    if constexpr (S::is_inline) {
      return as_object(S::build(*this));
    } else {
      return filed(S::id(), &name_of<S>, &build_of<S>);
    }
  }

  // The whole document for root type T: its schema, titled with its name unless it carries a title of
// its own, with "$schema" and the filed definitions side by side under "$defs".
  template <class T>
  nlohmann::json document() {
    using S = Schema<T>;
    return document_of(S::id(), &name_of<S>, &build_of<S>);
  }

  // true → {}, false → {"not": {}}.
  static nlohmann::json as_object(nlohmann::json s);

 private:
  // The type's parts as plain functions: the work around them is the same for every type, so it
  // is compiled once (schema.cpp), not once per type.
  using NameFn = std::string (*)();
  using BuildFn = nlohmann::json (*)(SchemaGen&);
  template <class S>
  static std::string name_of() {
    return S::name();
  }
  template <class S>
  static nlohmann::json build_of(SchemaGen& g) {
    return S::build(g);
  }
  nlohmann::json filed(const std::string& id, NameFn name, BuildFn build);
  nlohmann::json document_of(const std::string& id, NameFn name, BuildFn build);

  std::string reserve(const std::string& id, const std::string& name);
  static nlohmann::json ref(const std::string& name) {
    return nlohmann::json{{"$ref", "#/$defs/" + name}};
  }

  Contract contract_;
  std::string root_id_;
  std::map<std::string, std::string> names_;  // identity key → definition name
  std::set<std::string> used_;
  nlohmann::json defs_ = nlohmann::json::object();
};

// Schema document of one type; each call is independent.
template <class T>
nlohmann::json schema_of(Contract contract = Contract::Read) {
  SchemaGen g(contract);
  return g.document<T>();
}

// Optional values: "type": "x" → ["x", "null"]; a list gains "null"; a reference or other
// subschema becomes {"anyOf": [s, {"type": "null"}]}.
nlohmann::json nullable(nlohmann::json s);

// Adds a "description" when the text is not empty.
nlohmann::json described(nlohmann::json s, std::string_view doc);

// ---- Standard value kinds (inline) ----------------------------------------------------------

template <class T>
struct InlineSchema {
  static std::string id() { return Schema<T>::name(); }
  static constexpr bool is_inline = true;
};

template <>
struct Schema<std::string> : InlineSchema<std::string> {
  static std::string name() { return "string"; }
  static nlohmann::json build(SchemaGen&) { return {{"type", "string"}}; }
};
template <>
struct Schema<bool> : InlineSchema<bool> {
  static std::string name() { return "Boolean"; }
  static nlohmann::json build(SchemaGen&) { return {{"type", "boolean"}}; }
};
template <>
struct Schema<float> : InlineSchema<float> {
  static std::string name() { return "float"; }
  static nlohmann::json build(SchemaGen&) { return {{"type", "number"}, {"format", "float"}}; }
};
template <>
struct Schema<double> : InlineSchema<double> {
  static std::string name() { return "double"; }
  static nlohmann::json build(SchemaGen&) { return {{"type", "number"}, {"format", "double"}}; }
};

template <class I>
struct Schema<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
    : InlineSchema<I> {
  static std::string name() {
    if constexpr (std::is_same_v<I, uint8_t>) return "uint8";
    else if constexpr (std::is_same_v<I, uint16_t>) return "uint16";
    else if constexpr (std::is_same_v<I, uint32_t>) return "uint32";
    else if constexpr (std::is_same_v<I, uint64_t>) return "uint64";
    else if constexpr (std::is_same_v<I, int16_t>) return "int16";
    else if constexpr (std::is_same_v<I, int32_t>) return "int32";
    else return "int64";
  }
  static nlohmann::json build(SchemaGen&) {
    nlohmann::json s = {{"type", "integer"}, {"format", name()}};
    if constexpr (std::is_unsigned_v<I>) s["minimum"] = 0;
    if constexpr (std::is_same_v<I, uint8_t> || std::is_same_v<I, uint16_t>) {
      s["maximum"] = std::numeric_limits<I>::max();
    }
    if constexpr (std::is_same_v<I, int16_t>) {
      s["minimum"] = -32768;
      s["maximum"] = 32767;
    }
    return s;
  }
};

// Machine-word unsigned integers ("uint").
struct USize {};
template <>
struct Schema<USize> : InlineSchema<USize> {
  static std::string name() { return "uint"; }
  static nlohmann::json build(SchemaGen&) {
    return {{"type", "integer"}, {"format", "uint"}, {"minimum", 0}};
  }
};

// Any JSON value.
struct AnyValue {};
template <>
struct Schema<AnyValue> : InlineSchema<AnyValue> {
  static std::string name() { return "AnyValue"; }
  static nlohmann::json build(SchemaGen&) { return true; }
};

// Schema-only stand-ins for arguments that carry a whole JSON structure the schema leaves
// undescribed (a document, a gesture, a list of commands): any array of objects, any object.
struct OpaqueArray {};
struct OpaqueObject {};
template <>
struct Schema<OpaqueArray> : InlineSchema<OpaqueArray> {
  static std::string name() { return "OpaqueArray"; }
  static nlohmann::json build(SchemaGen&) {
    return {{"type", "array"}, {"items", {{"type", "object"}}}};
  }
};
template <>
struct Schema<OpaqueObject> : InlineSchema<OpaqueObject> {
  static std::string name() { return "OpaqueObject"; }
  static nlohmann::json build(SchemaGen&) { return {{"type", "object"}}; }
};

template <class U>
struct Schema<std::vector<U>> : InlineSchema<std::vector<U>> {
  static std::string name() { return "Array_of_" + Schema<U>::name(); }
  static nlohmann::json build(SchemaGen& g) { return {{"type", "array"}, {"items", g.sub<U>()}}; }
};

template <class U, size_t N>
struct Schema<std::array<U, N>> : InlineSchema<std::array<U, N>> {
  static std::string name() { return "Array_size_" + std::to_string(N) + "_of_" + Schema<U>::name(); }
  static nlohmann::json build(SchemaGen& g) {
    return {{"type", "array"}, {"items", g.sub<U>()}, {"minItems", N}, {"maxItems", N}};
  }
};

template <class V>
struct Schema<std::map<std::string, V>> : InlineSchema<std::map<std::string, V>> {
  static std::string name() { return "Map_of_" + Schema<V>::name(); }
  static nlohmann::json build(SchemaGen& g) {
    return {{"type", "object"}, {"additionalProperties", g.sub<V>()}};
  }
};

template <class U>
struct Schema<std::optional<U>> : InlineSchema<std::optional<U>> {
  static std::string name() { return "Nullable_" + Schema<U>::name(); }
  static nlohmann::json build(SchemaGen& g) { return nullable(g.sub<U>()); }
};

// ---- Records --------------------------------------------------------------------------------

// One field as record_schema sees it; `schema` gives the schema where its member type occurs.
struct SchemaField {
  std::string_view name;
  std::string_view doc;
  Presence presence;
  nlohmann::json (*schema)(SchemaGen& g);
};

template <class M>
nlohmann::json sub_schema(SchemaGen& g) {
  return g.sub<M>();
}

// The object schema of record_schema from its fields, built once here rather than per record.
nlohmann::json record_schema_of(SchemaGen& g, std::string_view doc, std::span<const SchemaField> fields);

// {"type":"object","description":…,"properties":{…},"required":[…]} from a record's field list.
// Optional fields are nullable and not required; Default fields are not required. In the Write
// contract, Optional fields are required (they are always written, possibly null). A record
// without fields has neither "properties" nor "required".
template <class R, class... F>
nlohmann::json record_schema(SchemaGen& g, const RecordDesc<R, F...>& d) {
  if constexpr (sizeof...(F) == 0) {
    return record_schema_of(g, d.doc, {});
  } else {
    return std::apply([&](const F&... f) {
      const SchemaField fields[] = {
          SchemaField{f.name, f.doc, f.presence, &sub_schema<typename F::Member>}...};
      return record_schema_of(g, d.doc, fields);
    }, d.fields);
  }
}

// {"type":"string","enum":[…]} for an enumeration written as bare names.
nlohmann::json string_enum_schema(std::initializer_list<std::string_view> names,
                                  std::string_view doc = {});
nlohmann::json string_enum_schema(std::span<const std::string_view> names, std::string_view doc = {});

// One string constant of an enumeration and its description (may be empty).
struct ConstDoc {
  std::string_view value;
  std::string_view doc;
};

// {"oneOf": [{"type": "string", "const": v, "description": d}, …], "description": doc}: an
// enumeration written as bare names whose every name is documented.
nlohmann::json string_choice(std::initializer_list<ConstDoc> values, std::string_view doc = {});
// The same from parallel lists of names and their descriptions.
nlohmann::json string_choice(std::span<const std::string_view> names,
                             std::span<const std::string_view> docs, std::string_view doc = {});

}  // namespace dorvek::serial
