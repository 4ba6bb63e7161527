/*
 * Gives nlohmann::json the name, id and schema body of AnyValue by forwarding, so both types share
 * one schema definition.
 */
#include <nlohmann/json.hpp>

#include "dorvek_serial/schema.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/replies.hpp"

namespace dorvek::serial {

std::string Schema<nlohmann::json>::name() { return Schema<AnyValue>::name(); }
std::string Schema<nlohmann::json>::id() { return Schema<AnyValue>::id(); }
nlohmann::json Schema<nlohmann::json>::build(SchemaGen& g) { return Schema<AnyValue>::build(g); }

}  // namespace dorvek::serial
