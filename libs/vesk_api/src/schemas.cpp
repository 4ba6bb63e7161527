#include <nlohmann/json.hpp>

#include "dorvek_serial/schema.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/replies.hpp"

namespace dorvek::serial {

std::string Schema<nlohmann::json>::name() { return Schema<AnyValue>::name(); }
std::string Schema<nlohmann::json>::id() { return Schema<AnyValue>::id(); }
nlohmann::json Schema<nlohmann::json>::build(SchemaGen& g) { return Schema<AnyValue>::build(g); }

// Replies whose fields have not arrived: a described object under their own name.
#define VESK_API_REPLY_SCHEMA(T)                                                       \
  std::string Schema<vesk::api::T>::name() { return #T; }                              \
  std::string Schema<vesk::api::T>::id() { return "vesk_api::" #T; }                   \
  nlohmann::json Schema<vesk::api::T>::build(SchemaGen&) { return {{"type", "object"}}; }
VESK_API_REPLIES(VESK_API_REPLY_SCHEMA)
#undef VESK_API_REPLY_SCHEMA

}  // namespace dorvek::serial
