#pragma once
// The argument records of the tools: `VeskApi` + the tool name in upper camel case + `Params`, one
// per row of the tool table, their fields the row's arguments in the row's order. A record is
// `Params<ToolId::x>` under its own name; each tool's fields and readers specialise it as they
// arrive, and until then its record is empty.

#include <optional>
#include <string>
#include <string_view>

#include "dorvek_serial/schema_fwd.hpp"
#include "vesk_api/declaration.hpp"

namespace vesk::api {

template <ToolId I>
struct Params {};

// `help`: the one argument, a tool's name; absent, the index.
template <>
struct Params<ToolId::help> {
  std::optional<std::string> tool;
};

#define VESK_TOOL(id, name, Camel, ...) using VeskApi##Camel##Params = Params<ToolId::id>;
#define VESK_ARG(...)
#define VESK_END(id)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END

// "VeskApiAddNodeParams" for `add_node`.
std::string_view params_name(ToolId id);

}  // namespace vesk::api

namespace dorvek::serial {
// Each record's schema: named after the record, filed, "Arguments of [`VeskApi::x`]." as its
// description.
template <vesk::api::ToolId I>
struct Schema<vesk::api::Params<I>> {
  static std::string name() { return std::string(vesk::api::params_name(I)); }
  static std::string id() { return "vesk_api::" + name(); }
  static constexpr bool is_inline = false;
  static nlohmann::json build(SchemaGen& g);
};
}  // namespace dorvek::serial
