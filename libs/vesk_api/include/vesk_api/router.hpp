#pragma once
// The tool router: what an agent sees of `VeskApi`. Per tool one route: the declaration (the tool's
// name, its short description from the tool table, its argument record's input schema and, for the
// tools whose reply is an object record, that record's output schema) and one call adapter.
//
// Every adapter works the same way: read the arguments object into the tool's argument record (a
// missing object reads as {}; keys naming no field are ignored; null is "not given"; a failure is
// -32602 "failed to deserialize parameters: {reader's sentence}" and the service is not called),
// call the `VeskApi` operation of the tool's name with the record, await its completion, and wrap
// it: a text reply as one text block; a record or list as its JSON (keys in byte order) in one text
// block, and as structured content too when it is an object; an `ApiError` as a result flagged as
// an error carrying its message. A reply whose writer fails is -32603 "result failed to serialize:
// {}". The adapter holds a reference to the service until the operation completes; it takes no
// lock of its own, so any number of calls may run at once.
//
// The tools come in table order, every one but `analyze` (no tool: a call to it is "tool not
// found"). Replies that are lists (`list_modules`, `set_arity`, `swap_candidates`,
// `randomize_array`, `browser_search`, `list_packs`) publish no output schema: MCP wants an object
// at the root of both. Nor do the structured replies whose schema has no object root:
// `get_document` (any JSON value) and the families `take`, `gesture`, `midi` and `list_library`,
// each an `anyOf` of its payloads; a family's record payload still goes out as structured content,
// its list or bare confirmation string as the text block alone. `undo`, `redo`, `history`,
// `goto`, `journal`, `replay`, `stop_capture`, `load_gesture`, `load_sequence` and `osc` answer
// structured JSON without publishing a schema, as their tools are documented.
//
// `listen` and `screenshot` answer media: the view's own blocks (its text summary, then the audio
// or image block) are the whole result, with no structured content and no output schema.

#include <memory>
#include <type_traits>

#include "dorvek_api/mcp/server.hpp"
#include "vesk_api/api.hpp"

namespace vesk::api {

// True for the tools the router serves.
bool routed(ToolId id);
// True for the routed tools whose declaration carries an output schema.
bool publishes_output_schema(ToolId id);

// A new router over the service.
dorvek::api::ToolRouter tool_router(std::shared_ptr<VeskApi> service);

template <class Api>
dorvek::api::ToolRouter vesk_api_tool_router(std::shared_ptr<Api> service) {
  static_assert(std::is_base_of_v<VeskApi, Api>, "the router serves a VeskApi");
  return tool_router(std::move(service));
}

}  // namespace vesk::api
