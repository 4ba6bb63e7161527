#pragma once
// The reply types the tool table names. Each is a named record with its own schema (its name as
// schema name, filed under "$defs", no title of its own). The graph, structure, history, session,
// catalogue, sample, library, media, performance, capture, binding and OSC records are declared in
// replies/, the take, gesture, midi and library-listing families in families/. `Gesture` and
// `SequenceDoc` are the document model's own, `RenderAudioResponse` the event format's.

#include <nlohmann/json_fwd.hpp>

#include "dorvek_serial/schema_fwd.hpp"
#include "dorvek_kavel/render.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/sequence_doc.hpp"
#include "vesk_api/replies/catalogue.hpp"
#include "vesk_api/replies/graph.hpp"
#include "vesk_api/replies/history.hpp"
#include "vesk_api/replies/library.hpp"
#include "vesk_api/replies/media.hpp"
#include "vesk_api/replies/samples.hpp"
#include "vesk_api/replies/session.hpp"
#include "vesk_api/replies/structure.hpp"
#include "vesk_api/replies/perform.hpp"
#include "vesk_api/replies/capture.hpp"
#include "vesk_api/replies/midi.hpp"
#include "vesk_api/replies/osc.hpp"
#include "vesk_api/families/replies.hpp"

namespace dorvek::serial {
// The patch document as `get_document` answers it: any JSON value, the schema of `AnyValue`.
template <>
struct Schema<nlohmann::json> {
  static std::string name();
  static std::string id();
  static constexpr bool is_inline = true;
  static nlohmann::json build(SchemaGen& g);
};
}  // namespace dorvek::serial
