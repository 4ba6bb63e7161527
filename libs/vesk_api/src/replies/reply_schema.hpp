#pragma once
// The schemas of the reply helper types, and the one macro that defines a reply record's writer
// and schema from its record. Include only from .cpp files.

#include <nlohmann/json.hpp>

#include "dorvek_serial/schema.hpp"
#include "vesk_api/replies/reply.hpp"

namespace dorvek::serial {

template <>
struct Schema<vesk::api::Uint> : Schema<USize> {};

template <class T>
struct Schema<vesk::api::Nullable<T>> : InlineSchema<vesk::api::Nullable<T>> {
  static std::string name() { return "Nullable_" + Schema<T>::name(); }
  static nlohmann::json build(SchemaGen& g) { return nullable(g.sub<T>()); }
};

}  // namespace dorvek::serial

#define VESK_API_REPLY_RECORD(T, K)                                                     \
  namespace dorvek::serial {                                                            \
  void Serial<vesk::api::T>::write(Writer& w, const vesk::api::T& v) {                  \
    vesk::api::write_reply(w, K, v);                                                    \
  }                                                                                     \
  std::string Schema<vesk::api::T>::name() { return #T; }                               \
  std::string Schema<vesk::api::T>::id() { return "vesk_api::" #T; }                    \
  nlohmann::json Schema<vesk::api::T>::build(SchemaGen& g) { return record_schema(g, K); } \
  }
