#pragma once
// The wrapper of a structured reply: a reply type with its JSON form (`Serial<Reply>`), or a free
// JSON value, into a tool result (result.hpp). Include only from .cpp files: the header is heavy.

#include "dorvek_api/mcp/result.hpp"
#include "dorvek_serial/json_value.hpp"

namespace dorvek::api {

// An error gives `error_response`; a reply its JSON value (keys sorted, 32-bit floats widened,
// non-finite numbers as null) through `json_value_response`. A reply whose writer fails gives
// -32603 "result failed to serialize: {writer's message}".
template <class Reply>
CallOutcome json_response(Result<Reply, ApiError> outcome) {
  if (!outcome) return error_response(outcome.error());
  serial::Res<nlohmann::json> value = serial::try_to_json_value(*outcome);
  if (!value) {
    return unexpected(RpcError{rpc::kInternalError, "result failed to serialize: " + value.error().message});
  }
  return json_value_response(std::move(*value));
}

// A reply that is any JSON value (the patch document) passes through unchanged.
inline CallOutcome json_response(Result<nlohmann::json, ApiError> outcome) {
  if (!outcome) return error_response(outcome.error());
  return json_value_response(std::move(*outcome));
}

}  // namespace dorvek::api
