#pragma once
// What a tool call answers: a tool result (content blocks, optional structured content, the error
// flag) or a JSON-RPC error, and the wrappers that turn a tool's outcome into one.
//
// A tool that fails answers with a result flagged as an error whose one text block is the error's
// message: the agent sees a failed call with its reason, never a protocol error. The protocol
// errors of a call are "tool not found" and unreadable arguments (-32602) and a reply that cannot
// be written (-32603, "result failed to serialize: …").
//
// Structured replies (json_response.hpp) travel as one text block holding the reply's JSON written
// compactly with sorted keys, and, when that JSON is an object, as the structured content too.
// Lists, texts and other values go out as the text block alone: MCP clients refuse structured
// content that is no object. The reply's JSON is written once, as that text, straight from the
// reply's writer; the answer to the call (`result_reply_text`) writes it out in both places.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dorvek_api/meta/service.hpp"
#include "dorvek_api/meta/tool.hpp"
#include "dorvek_serial/result.hpp"

namespace dorvek::api {

// The JSON-RPC error codes the server answers with.
namespace rpc {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
}  // namespace rpc

// A protocol-level refusal: code and message, never data.
struct RpcError {
  int code = rpc::kInternalError;
  std::string message;
  bool operator==(const RpcError&) const = default;
};

// One content block of a result: a text, or a base64 image or audio payload with its MIME type.
struct ContentBlock {
  enum class Kind : uint8_t { Text, Image, Audio };
  Kind kind = Kind::Text;
  std::string text;       // Text
  std::string data;       // Image, Audio: base64
  std::string mime_type;  // Image, Audio

  static ContentBlock of_text(std::string t) { return {Kind::Text, std::move(t), {}, {}}; }
  static ContentBlock image(std::string base64, std::string mime) {
    return {Kind::Image, {}, std::move(base64), std::move(mime)};
  }
  static ContentBlock audio(std::string base64, std::string mime) {
    return {Kind::Audio, {}, std::move(base64), std::move(mime)};
  }
  bool operator==(const ContentBlock&) const = default;
};

// The result of one tool call (a complete result, without metadata).
struct ToolResult {
  std::vector<ContentBlock> content;
  // The first block is a text holding a JSON object, which is the structured content too.
  bool structured = false;
  bool is_error = false;
};

using CallOutcome = Result<ToolResult, RpcError>;

// A text reply: one text block holding the text (an empty text gives an empty block), or the
// error's message with the error flag set.
ToolResult text_response(Result<std::string, ApiError> outcome);
// A failed operation: one text block holding the message unchanged, the error flag set.
ToolResult error_response(ApiError error);
// A reply already turned into JSON: its compact text with sorted keys as one text block, the value
// itself as structured content when it is an object. A text in the value (or a key) that is not
// valid UTF-8 cannot be written: -32603 "result failed to serialize: …".
CallOutcome json_value_response(const nlohmann::json& value);
// A reply's JSON already written as that text (`object`: it is an object).
ToolResult json_text_response(std::string text, bool object);

// The result as the protocol writes it: "content", "isError" and, when set, "structuredContent".
// Given the result to keep, the blocks' texts and payloads are moved into the value, not copied.
nlohmann::json result_json(const ToolResult& result);
nlohmann::json result_json(ToolResult&& result);

// The JSON-RPC answer to the call `id` carrying the result, as the server sends it: the compact
// text of {"id", "jsonrpc": "2.0", "result": result_json(result)} with sorted keys, written
// straight from the blocks into one buffer (the structured content is the first block's text).
std::string result_reply_text(const nlohmann::json& id, const ToolResult& result);

}  // namespace dorvek::api
