#pragma once
// The reply types the tool table names. Each is a named record with its own schema (its name as
// schema name, filed under "$defs", no title of its own); their fields arrive with the tools that
// answer with them. `Gesture` and `SequenceDoc` are the document model's own, `RenderAudioResponse`
// the event format's.

#include <nlohmann/json_fwd.hpp>

#include "dorvek_serial/schema_fwd.hpp"
#include "dorvek_kavel/render.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/sequence_doc.hpp"

namespace vesk::api {

#define VESK_API_REPLIES(X)                                                                      \
  X(ModuleInfo) X(GraphView) X(NodeAdded) X(ContainerizeResult) X(InlineResult) X(PasteResult)  \
  X(SwapResult) X(PortView) X(SwapCandidate) X(ArrayView) X(SampleAnalysis) X(ZeroCrossings)    \
  X(TransportView) X(LinkView) X(LaunchesView) X(ScenesView) X(PatternsView) X(MorphView)       \
  X(ApplyResult) X(AnalyzeResult) X(UndoRedoResult) X(HistoryView)       \
  X(ChangesView) X(GotoResult) X(JournalView) X(ReplayResult) X(LibraryListing) X(PackView)     \
  X(CameraView) X(ScreenshotView) X(ListenView) X(GestureReply) X(CaptureResult) X(TakeReply)   \
  X(MidiMappingsView) X(GestureQueued) X(MidiReply) X(OscBindingsView) X(BindingsView)

#define VESK_API_DECLARE_REPLY(T) \
  struct T {};
VESK_API_REPLIES(VESK_API_DECLARE_REPLY)
#undef VESK_API_DECLARE_REPLY

}  // namespace vesk::api

namespace dorvek::serial {
// The patch document as `get_document` answers it: any JSON value, the schema of `AnyValue`.
template <>
struct Schema<nlohmann::json> {
  static std::string name();
  static std::string id();
  static constexpr bool is_inline = true;
  static nlohmann::json build(SchemaGen& g);
};
#define VESK_API_REPLY_SCHEMA(T) DORVEK_DECLARE_SCHEMA(vesk::api::T)
VESK_API_REPLIES(VESK_API_REPLY_SCHEMA)
#undef VESK_API_REPLY_SCHEMA
}  // namespace dorvek::serial
