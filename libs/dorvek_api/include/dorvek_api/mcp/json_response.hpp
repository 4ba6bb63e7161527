#pragma once
// The wrapper of a structured reply: a reply type with its JSON form (`Serial<Reply>`), or a free
// JSON value, into a tool result (result.hpp). Include only from .cpp files: the header is heavy.

#include "dorvek_api/mcp/result.hpp"
#include "dorvek_serial/json_value.hpp"

namespace dorvek::api {

// A reply the text of its JSON value (keys sorted, 32-bit floats widened, non-finite numbers as
// null), written by a SortedTextWriter with no value built, as `json_value_response` would write
// it. A reply whose writer fails gives -32603 "result failed to serialize: {writer's message}"; one
// holding text that is not UTF-8 is refused by `json_value_response`, which names where.
// Writes a reply to the writer given (`Serial<Reply>::write` of the reply behind the pointer).
using WriteReply = void (*)(serial::Writer& w, const void* reply);

// The same over a reply and its writer, for every reply type (result.cpp).
CallOutcome written_reply_response(WriteReply write, const void* reply);

template <class Reply>
CallOutcome json_reply_response(const Reply& reply) {
  return written_reply_response(
      [](serial::Writer& w, const void* r) { serial::Serial<Reply>::write(w, *static_cast<const Reply*>(r)); },
      &reply);
}

// An error gives `error_response`; a reply `json_reply_response`.
template <class Reply>
CallOutcome json_response(Result<Reply, ApiError> outcome) {
  if (!outcome) return error_response(outcome.error());
  return json_reply_response(*outcome);
}

// A reply that is any JSON value (the patch document) passes through unchanged.
inline CallOutcome json_response(Result<nlohmann::json, ApiError> outcome) {
  if (!outcome) return error_response(outcome.error());
  return json_value_response(*outcome);
}

}  // namespace dorvek::api
