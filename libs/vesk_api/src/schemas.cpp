#include <nlohmann/json.hpp>

#include "dorvek_serial/schema.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/params.hpp"
#include "vesk_api/replies.hpp"

namespace vesk::api {

namespace {

constexpr std::string_view kParamsNames[] = {
#define VESK_TOOL(id_, name_, Camel_, ...) "VeskApi" #Camel_ "Params",
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
};

constexpr std::string_view kToolNames[] = {
#define VESK_TOOL(id_, name_, ...) name_,
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
};


}  // namespace

std::string_view params_name(ToolId id) { return kParamsNames[size_t(id)]; }

}  // namespace vesk::api

namespace dorvek::serial {

template <vesk::api::ToolId I>
nlohmann::json Schema<vesk::api::Params<I>>::build(SchemaGen& g) {
  if constexpr (I == vesk::api::ToolId::help) {
    // The field's documentation is the table's.
    const auto desc = record<vesk::api::VeskApiHelpParams>(
        "VeskApiHelpParams", "Arguments of [`VeskApi::help`].",
        field("tool", &vesk::api::VeskApiHelpParams::tool,
              vesk::api::row(vesk::api::ToolId::help).args[0].doc));
    return record_schema(g, desc);
  } else {
    return {{"type", "object"},
            {"description",
             "Arguments of [`VeskApi::" + std::string(vesk::api::kToolNames[size_t(I)]) + "`]."}};
  }
}

#define VESK_TOOL(id_, ...) template struct Schema<vesk::api::Params<vesk::api::ToolId::id_>>;
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END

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
