#pragma once
// The one declaration of the agent tool interface, and the names every generated part shares.
//
// `tools.inc` declares the ninety operations of `VeskApi` once, in table order (= operation order =
// request variant order). Each code generator defines the three macros below, includes the file
// and undefines them:
//
//   VESK_TOOL(id, "name", Camel, "tier", reply_kind, ReplyType, "reply type name", SHORT, MORE)
//     id         the C++ identifier of the operation (the tool name; `inline_`, `goto_` where the
//                name is a keyword)
//     Camel      the tool name in upper camel case: the argument record is VeskApi##Camel##Params
//     "tier"     one of VESK_API_TIERS, or "" for the one operation that is no tool (`analyze`)
//     reply_kind json | text | media | none (no tool)
//     ReplyType  the C++ reply type; "reply type name" its name as the help reference prints it
//                (a list is written `Name[]`, any JSON value `AnyValue`, text `string`)
//     SHORT      the short description: one paragraph, the advertised tool description
//     MORE       what the long description adds: "" or VESK_PARA("…") paragraphs; the long
//                description is SHORT MORE, so it always begins with the short one
//   VESK_ARG(id, "name", Kind, req | opt, "documentation")   the next argument of the last tool,
//                in record-field order; Kind is an ArgKind enumerator
//   VESK_END(id)                                             closes the tool
//
// `help` is declared last; its body belongs to the interface (api.hpp), every other operation's to
// the implementation.

#include <cstddef>
#include <cstdint>

// One further paragraph of a long description.
#define VESK_PARA(text) "\n\n" text

namespace vesk::api {

// What an argument holds: the plain kinds, then the named types, then lists of named types. `U64`
// and `Size` hold the same unsigned 64-bit number; a size refuses as "usize" and is advertised as
// an unsigned machine word ("uint").
enum class ArgKind : uint8_t {
  Text,
  TextList,
  F32,
  F32List,
  F64,
  Flag,
  U32,
  U64,
  Size,
  Json,
  Gesture,
  Sequence,
  SequenceDoc,
  NoteLane,
  CompositeKavel,
  OutputFormat,
  LaunchStateArg,
  CameraFit,
  LibraryKind,
  SceneAction,
  PatternAction,
  MorphAction,
  GestureAction,
  TakeAction,
  MidiAction,
  OscAction,
  NoteSpecList,
  SeqBindingList,
  EditCommandList,
  WarpMarkerList,
  SceneActionArgList,
};

// The operations by table index.
enum class ToolId : uint8_t {
#define VESK_TOOL(id, ...) id,
#define VESK_ARG(...)
#define VESK_END(id)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
};

inline constexpr size_t kToolCount = size_t(ToolId::help) + 1;

}  // namespace vesk::api
