#pragma once
// Declaring that a type describes itself in JSON Schema, without the heavy JSON header:
//
//   template <> struct dorvek::serial::Schema<NodeId> {
//     static std::string name();          // "NodeId": title, and name under "$defs"
//     static std::string id();            // identity key, e.g. "vesk_contract::id::NodeId"
//     static constexpr bool is_inline = false;
//     static nlohmann::json build(SchemaGen&);
//   };

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace dorvek::serial {

class SchemaGen;
template <class T, class = void>
struct Schema;

}  // namespace dorvek::serial

// Declares the Schema of a filed (non-inline) type; define name(), id() and build() in a .cpp.
// Use inside namespace dorvek::serial.
#define DORVEK_DECLARE_SCHEMA(T)                \
  template <>                                  \
  struct Schema<T> {                           \
    static std::string name();                 \
    static std::string id();                   \
    static constexpr bool is_inline = false;   \
    static nlohmann::json build(SchemaGen& g); \
  };
