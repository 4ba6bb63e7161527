// The request encoding's schema, built from the tool table.

#include <nlohmann/json.hpp>

#include "dorvek_serial/schema.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/request.hpp"

namespace dorvek::serial {

namespace {

using vesk::api::ToolId;

// The argument object of tool I: its fields in declaration order, optional ones nullable and left
// out of "required".
template <ToolId I>
nlohmann::json arguments(SchemaGen&) {
  return {{"type", "object"}};
}

template <ToolId I>
nlohmann::json alternative(SchemaGen& g) {
  const auto& row = vesk::api::row(I);
  const std::string name(row.name);
  nlohmann::json alt = {{"type", "object"},
                        {"properties", {{name, arguments<I>(g)}}},
                        {"required", nlohmann::json::array({name})},
                        {"additionalProperties", false}};
  return described(std::move(alt), row.short_desc);
}

}  // namespace

std::string Schema<vesk::api::VeskRequest>::name() { return "VeskRequest"; }
std::string Schema<vesk::api::VeskRequest>::id() { return "vesk_api::VeskRequest"; }

nlohmann::json Schema<vesk::api::VeskRequest>::build(SchemaGen& g) {
  nlohmann::json one_of = nlohmann::json::array();
#define VESK_TOOL(id_, ...) one_of.push_back(alternative<ToolId::id_>(g));
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
  return {{"oneOf", std::move(one_of)},
          {"description",
           "Every [`VeskApi`] request as one **typed value** — a variant per method carrying the real "
           "parameter types. This is what enters machinery (dispatch, history provenance, journals, "
           "replay); JSON exists only at the transport edge. Wire shape: externally tagged by the "
           "method's wire name."}};
}

}  // namespace dorvek::serial
