#pragma once
// The argument records of the tools: `VeskApi` + the tool name in upper camel case + `Params`, one
// per row of the tool table (`analyze` included), generated from the one declaration (tools.inc):
// the row's arguments as fields, in the row's order and under the argument names, a required
// argument held as its value and an optional one as std::optional (`Params<ToolId::x>` is the
// record of `x`).
//
// Reading (from the parsed arguments object, `from_json_value`): keys are visited in byte order;
// a key that names no field is passed over; an optional field given null is not given; no default
// is filled in; each present value is read by its field's kind (the first that fails ends the
// read, with the reader's sentence); only then is a missing required field refused, the first in
// field order ("missing field `node`"). A value of the wrong kind is refused as
//   text "a string", float32 "f32", float64 "f64", uint32 "u32", uint64 "u64", size "usize",
//   boolean "a boolean", list "a sequence"; a whole record that is not an object or an array
//   "struct VeskApiSetParamParams";
// a negative or too large integer being an invalid value, a number with a fraction or exponent an
// invalid type for the integer kinds; a number in a string is no number. Ranges, identifiers,
// paths and quantisation texts stay text for the service to judge; the document of
// `set_document` is any JSON value, null included, kept as its text.
//
// Writing gives the argument object as the request encoding carries it: every field under its
// name in field order, a field not given as null.
//
// Each record describes itself as an input schema (schemas: the record's name, "Arguments of
// [`VeskApi::x`]." as its description, the fields' documentation from the tool table).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_kavel/composite.hpp"
#include "dorvek_kavel/render.hpp"
#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"
#include "vesk_api/args/types.hpp"
#include "vesk_api/declaration.hpp"
#include "vesk_contract/command.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_contract/sequence_doc.hpp"
#include "vesk_format/json_text.hpp"

namespace vesk::api {

// The C++ type that holds an argument of each kind.
template <ArgKind K>
struct ArgTypeOf;
#define VESK_API_ARG_TYPE(K, ...)    \
  template <>                        \
  struct ArgTypeOf<ArgKind::K> {     \
    using type = __VA_ARGS__;        \
  };
VESK_API_ARG_TYPE(Text, std::string)
VESK_API_ARG_TYPE(TextList, std::vector<std::string>)
VESK_API_ARG_TYPE(F32, float)
VESK_API_ARG_TYPE(F32List, std::vector<float>)
VESK_API_ARG_TYPE(F64, double)
VESK_API_ARG_TYPE(Flag, bool)
VESK_API_ARG_TYPE(U32, uint32_t)
VESK_API_ARG_TYPE(U64, uint64_t)
VESK_API_ARG_TYPE(Size, uint64_t)
VESK_API_ARG_TYPE(Json, JsonText)
VESK_API_ARG_TYPE(Gesture, vesk::Gesture)
VESK_API_ARG_TYPE(Sequence, vesk::Sequence)
VESK_API_ARG_TYPE(SequenceDoc, vesk::SequenceDoc)
VESK_API_ARG_TYPE(NoteLane, vesk::NoteLane)
VESK_API_ARG_TYPE(CompositeKavel, dorvek::kavel::CompositeKavel)
VESK_API_ARG_TYPE(OutputFormat, dorvek::kavel::OutputFormat)
VESK_API_ARG_TYPE(LaunchStateArg, LaunchStateArg)
VESK_API_ARG_TYPE(CameraFit, CameraFit)
VESK_API_ARG_TYPE(LibraryKind, LibraryKind)
VESK_API_ARG_TYPE(SceneAction, SceneAction)
VESK_API_ARG_TYPE(PatternAction, PatternAction)
VESK_API_ARG_TYPE(MorphAction, MorphAction)
VESK_API_ARG_TYPE(GestureAction, GestureAction)
VESK_API_ARG_TYPE(TakeAction, TakeAction)
VESK_API_ARG_TYPE(MidiAction, MidiAction)
VESK_API_ARG_TYPE(OscAction, OscAction)
VESK_API_ARG_TYPE(NoteSpecList, std::vector<vesk::NoteSpec>)
VESK_API_ARG_TYPE(SeqBindingList, std::vector<vesk::SeqBinding>)
VESK_API_ARG_TYPE(EditCommandList, std::vector<vesk::EditCommand>)
VESK_API_ARG_TYPE(WarpMarkerList, std::vector<WarpMarker>)
VESK_API_ARG_TYPE(SceneActionArgList, std::vector<SceneActionArg>)
#undef VESK_API_ARG_TYPE

template <ArgKind K>
using ArgType = typename ArgTypeOf<K>::type;

template <ToolId I>
struct Params;

#define VESK_API_FIELD_req(K) ArgType<ArgKind::K>
#define VESK_API_FIELD_opt(K) std::optional<ArgType<ArgKind::K>>
#define VESK_TOOL(id_, ...) \
  template <>               \
  struct Params<ToolId::id_> {
#define VESK_ARG(id_, name_, kind_, presence_, doc_) VESK_API_FIELD_##presence_(kind_) id_{};
#define VESK_END(id_)                               \
  bool operator==(const Params&) const = default; \
  }                                                 \
  ;
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
#undef VESK_API_FIELD_req
#undef VESK_API_FIELD_opt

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

template <vesk::api::ToolId I>
struct Serial<vesk::api::Params<I>> {
  static vesk::api::Params<I> read(In in);
  static void write(Writer& w, const vesk::api::Params<I>& p);
};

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
