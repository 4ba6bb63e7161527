#pragma once
// Building tool declarations and the schema functions of a service table from the types behind
// them, with dorvek_serial's schema generator and its one set of settings (2020-12 dialect,
// "$schema" set, named types filed once under "$defs", the reading contract, the root titled with
// its type's name). Include only from .cpp files: the header is heavy.
//
// The input schema of an argument record is generated once per thread and record type, checked
// (its root must have the type "object", as MCP requires; anything else is a programming fault of
// the tool interface and a fatal assertion naming the tool) and stripped of its root "title" and
// "description"; afterwards declaring the tool again on that thread costs a lookup and a reference.
// Each thread keeps its own memo, so threads share no schema object and take no shared lock.
//
// Reply schemas are generated afresh on each call and published only for a reply whose schema root
// is an object: MCP clients refuse a tool list in which one output schema is rooted otherwise
// (lists, texts, any value), and such replies are sent as text alone.

#include <typeindex>

#include "dorvek_api/meta/service.hpp"
#include "dorvek_api/meta/tool.hpp"
#include "dorvek_serial/schema.hpp"

namespace dorvek::api {

using serial::OpaqueArray;
using serial::OpaqueObject;

// The schema document of T as the tool framework generates it: the schema function of a service
// table row (`MethodMeta::args_schema`, `reply_schema`).
template <class T>
nlohmann::json schema_of() {
  return serial::schema_of<T>(serial::Contract::Read);
}

namespace detail {
Tool declare(std::type_index args, SchemaFn generate, std::string_view name,
             std::string_view description, SharedJson output_schema);
SharedJson object_schema(nlohmann::json root);
}  // namespace detail

// The declaration of one tool over its argument record type.
template <class Args>
Tool tool_spec(std::string_view name, std::string_view description,
               SharedJson output_schema = nullptr) {
  return detail::declare(std::type_index(typeid(Args)), &schema_of<Args>, name, description,
                         std::move(output_schema));
}

// The reply schema of a reply type without its root "title" and "description", or null when its
// root is not an object schema.
template <class Reply>
SharedJson output_schema_for() {
  return detail::object_schema(schema_of<Reply>());
}

// The same two from a service table row, whose schema functions are `schema_of` of its argument
// record (`args`, the record's type) and of its reply: nothing is instantiated per type here.
inline Tool tool_spec(const MethodMeta& row, std::type_index args, SharedJson output_schema = nullptr) {
  return detail::declare(args, row.args_schema, row.name, row.short_desc, std::move(output_schema));
}
inline SharedJson output_schema_for(const MethodMeta& row) {
  return detail::object_schema(row.reply_schema());
}

}  // namespace dorvek::api
