// The input schemas of the argument records, from the tool table: one property per argument with
// the argument's documentation (its first paragraph: the help prints the rest), sorted by the JSON
// value; "required" lists the required arguments in order; an optional argument is nullable.
// The fields that carry a whole structure the schema leaves undescribed (a document, a gesture, a
// sequence, edit commands) are advertised as any object or any array of objects, while their
// readers stay their own; `analyze` is never advertised, and its gesture keeps its own schema.

#include <nlohmann/json.hpp>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/schema.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/params.hpp"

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

using dorvek::serial::OpaqueArray;
using dorvek::serial::OpaqueObject;
using dorvek::serial::SchemaGen;
using dorvek::serial::USize;

nlohmann::json kind_schema(SchemaGen& g, ArgKind kind, ToolId tool) {
  switch (kind) {
    case ArgKind::Text: return g.sub<std::string>();
    case ArgKind::TextList: return g.sub<std::vector<std::string>>();
    case ArgKind::F32: return g.sub<float>();
    case ArgKind::F32List: return g.sub<std::vector<float>>();
    case ArgKind::F64: return g.sub<double>();
    case ArgKind::Flag: return g.sub<bool>();
    case ArgKind::U32: return g.sub<uint32_t>();
    case ArgKind::U64: return g.sub<uint64_t>();
    case ArgKind::Size: return g.sub<USize>();
    case ArgKind::Json: return g.sub<OpaqueObject>();
    case ArgKind::Gesture:
      return tool == ToolId::analyze ? g.sub<vesk::Gesture>() : g.sub<OpaqueObject>();
    case ArgKind::Sequence: return g.sub<OpaqueObject>();
    case ArgKind::SequenceDoc: return g.sub<OpaqueObject>();
    case ArgKind::NoteLane: return g.sub<vesk::NoteLane>();
    case ArgKind::CompositeKavel: return g.sub<dorvek::kavel::CompositeKavel>();
    case ArgKind::OutputFormat: return g.sub<dorvek::kavel::OutputFormat>();
    case ArgKind::LaunchStateArg: return g.sub<LaunchStateArg>();
    case ArgKind::CameraFit: return g.sub<CameraFit>();
    case ArgKind::LibraryKind: return g.sub<LibraryKind>();
    case ArgKind::SceneAction: return g.sub<SceneAction>();
    case ArgKind::PatternAction: return g.sub<PatternAction>();
    case ArgKind::MorphAction: return g.sub<MorphAction>();
    case ArgKind::GestureAction: return g.sub<GestureAction>();
    case ArgKind::TakeAction: return g.sub<TakeAction>();
    case ArgKind::MidiAction: return g.sub<MidiAction>();
    case ArgKind::OscAction: return g.sub<OscAction>();
    case ArgKind::NoteSpecList: return g.sub<std::vector<vesk::NoteSpec>>();
    case ArgKind::SeqBindingList: return g.sub<std::vector<vesk::SeqBinding>>();
    case ArgKind::EditCommandList: return g.sub<OpaqueArray>();
    case ArgKind::WarpMarkerList: return g.sub<std::vector<WarpMarker>>();
    case ArgKind::SceneActionArgList: return g.sub<std::vector<SceneActionArg>>();
  }
  DORVEK_ASSERT(false, "an argument kind with a schema");
  return nullptr;
}

std::string_view first_paragraph(std::string_view doc) {
  return doc.substr(0, doc.find("\n\n"));
}

nlohmann::json record_schema(SchemaGen& g, ToolId id) {
  const auto& meta = row(id);
  const auto kinds = arg_kinds(id);
  nlohmann::json s = {{"type", "object"}};
  nlohmann::json props = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  for (size_t i = 0; i < meta.args.size(); ++i) {
    const auto& arg = meta.args[i];
    nlohmann::json p = kind_schema(g, kinds[i], id);
    if (arg.optional) p = dorvek::serial::nullable(std::move(p));
    props[std::string(arg.name)] = dorvek::serial::described(std::move(p), first_paragraph(arg.doc));
    if (!arg.optional) required.push_back(std::string(arg.name));
  }
  if (!props.empty()) s["properties"] = std::move(props);
  if (!required.empty()) s["required"] = std::move(required);
  return dorvek::serial::described(
      std::move(s), "Arguments of [`VeskApi::" + std::string(meta.name) + "`].");
}

}  // namespace

std::string_view params_name(ToolId id) { return kParamsNames[size_t(id)]; }

}  // namespace vesk::api

namespace dorvek::serial {

template <vesk::api::ToolId I>
nlohmann::json Schema<vesk::api::Params<I>>::build(SchemaGen& g) {
  return vesk::api::record_schema(g, I);
}

#define VESK_TOOL(id_, ...) template struct Schema<vesk::api::Params<vesk::api::ToolId::id_>>;
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END

}  // namespace dorvek::serial
