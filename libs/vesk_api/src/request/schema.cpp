// The request encoding's schema, built from the tool table.

#include <span>

#include <nlohmann/json.hpp>

#include "dorvek_serial/schema.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/params.hpp"
#include "vesk_api/request.hpp"

namespace dorvek::serial {

namespace {

using vesk::api::ArgKind;
using vesk::api::ToolId;

// The schema of an argument's own type: the opaque stand-ins of the tools' input schemas
// (documents, gestures, sequences, edit commands) are typed in full here, a document being any
// JSON value.
template <ArgKind K>
nlohmann::json typed(SchemaGen& g) {
  if constexpr (K == ArgKind::Size) {
    return g.sub<USize>();
  } else if constexpr (K == ArgKind::Json) {
    return g.sub<AnyValue>();
  } else {
    return g.sub<vesk::api::ArgType<K>>();
  }
}

// The argument object of one tool, filled field by field in declaration order: each property
// carries the first paragraph of its documentation, an optional one admits null and stays out of
// "required".
class ArgumentObject {
 public:
  explicit ArgumentObject(ToolId id) : args_(vesk::api::row(id).args) {}

  void add(nlohmann::json schema) {
    const auto& arg = args_[next_++];
    if (arg.optional) schema = nullable(std::move(schema));
    const std::string_view doc = arg.doc.substr(0, arg.doc.find("\n\n"));
    properties_[std::string(arg.name)] = described(std::move(schema), doc);
    if (!arg.optional) required_.push_back(std::string(arg.name));
  }

  nlohmann::json done() && {
    nlohmann::json s = {{"type", "object"}};
    if (!properties_.empty()) s["properties"] = std::move(properties_);
    if (!required_.empty()) s["required"] = std::move(required_);
    return s;
  }

 private:
  std::span<const dorvek::api::ArgMeta> args_;
  size_t next_ = 0;
  nlohmann::json properties_ = nlohmann::json::object();
  nlohmann::json required_ = nlohmann::json::array();
};

template <ToolId I>
nlohmann::json arguments(SchemaGen& g);

#define VESK_TOOL(id_, ...)                                    \
  template <>                                                  \
  nlohmann::json arguments<ToolId::id_>(SchemaGen & g) {       \
    ArgumentObject object(ToolId::id_);
#define VESK_ARG(id_, name_, kind_, ...) object.add(typed<ArgKind::kind_>(g));
#define VESK_END(id_)             \
  return std::move(object).done(); \
  }
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END

// The alternative of one tool around its argument object; built once for all of them.
nlohmann::json alternative(ToolId id, nlohmann::json arguments) {
  const auto& row = vesk::api::row(id);
  const std::string name(row.name);
  nlohmann::json alt = {{"type", "object"},
                        {"properties", {{name, std::move(arguments)}}},
                        {"required", nlohmann::json::array({name})},
                        {"additionalProperties", false}};
  return described(std::move(alt), row.short_desc);
}

}  // namespace

std::string Schema<vesk::api::VeskRequest>::name() { return "VeskRequest"; }
std::string Schema<vesk::api::VeskRequest>::id() { return "vesk_api::VeskRequest"; }

nlohmann::json Schema<vesk::api::VeskRequest>::build(SchemaGen& g) {
  nlohmann::json one_of = nlohmann::json::array();
#define VESK_TOOL(id_, ...) one_of.push_back(alternative(ToolId::id_, arguments<ToolId::id_>(g)));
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
