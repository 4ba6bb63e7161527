#pragma once
// VESK_API_REPLY_RECORD for records kept in a namespace of their own (vesk::api::midi,
// vesk::api::osc): the schema name is the bare type name. Include only from .cpp files.

#include "reply_schema.hpp"

#define VESK_API_SCOPED_REPLY_RECORD(NS, T, K)                                            \
  namespace dorvek::serial {                                                              \
  void Serial<vesk::api::NS::T>::write(Writer& w, const vesk::api::NS::T& v) {            \
    vesk::api::write_reply(w, K, v);                                                      \
  }                                                                                       \
  std::string Schema<vesk::api::NS::T>::name() { return #T; }                             \
  std::string Schema<vesk::api::NS::T>::id() { return "vesk_api::" #NS "::" #T; }        \
  nlohmann::json Schema<vesk::api::NS::T>::build(SchemaGen& g) { return record_schema(g, K); } \
  }
