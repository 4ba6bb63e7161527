#include "dorvek_api/mcp/result.hpp"

#include "dorvek_api/mcp/json_response.hpp"

#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/text.hpp"
#include "dorvek_serial/writer.hpp"

namespace dorvek::api {

namespace {

// The JSON Pointer of a member key or element index, escaped as RFC 6901 asks.
void push_token(std::string& path, std::string_view token) {
  path += '/';
  for (char c : token) {
    if (c == '~') path += "~0";
    else if (c == '/') path += "~1";
    else path += c;
  }
}

enum class Bad { None, Text, Key };

// The first text or key (depth first, in written order) that is not valid UTF-8, and in `path`
// the pointer of that text or of the object holding that key.
Bad find_bad_text(const nlohmann::json& v, std::string& path) {
  if (v.is_string()) return serial::valid_utf8(v.get_ref<const std::string&>()) ? Bad::None : Bad::Text;
  if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) {
      const size_t mark = path.size();
      push_token(path, std::to_string(i));
      if (const Bad b = find_bad_text(v[i], path); b != Bad::None) return b;
      path.resize(mark);
    }
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const size_t mark = path.size();
      if (!serial::valid_utf8(it.key())) return Bad::Key;
      push_token(path, it.key());
      if (const Bad b = find_bad_text(it.value(), path); b != Bad::None) return b;
      path.resize(mark);
    }
  }
  return Bad::None;
}

}  // namespace

ToolResult text_response(Result<std::string, ApiError> outcome) {
  if (!outcome) return error_response(outcome.error());
  ToolResult r;
  r.content.push_back(ContentBlock::of_text(std::move(*outcome)));
  return r;
}

ToolResult error_response(ApiError error) {
  ToolResult r;
  r.content.push_back(ContentBlock::of_text(std::move(error.message)));
  r.is_error = true;
  return r;
}

CallOutcome json_value_response(const nlohmann::json& value) {
  std::string path;
  if (const Bad bad = find_bad_text(value, path); bad != Bad::None) {
    const std::string at = path.empty() ? "the reply" : "the value at " + serial::utf8_lossy(path);
    const std::string what = bad == Bad::Key ? "a key of " + at : at;
    return unexpected(RpcError{rpc::kInternalError,
                               "result failed to serialize: " + what + " is not valid UTF-8"});
  }
  return json_text_response(serial::value_text(value), value.is_object());
}

CallOutcome written_reply_response(WriteReply write, const void* reply) {
  serial::SortedTextWriter w;
  const serial::Res<bool> written = serial::catch_faults([&] {
    write(w, reply);
    return true;
  });
  if (!written) {
    return unexpected(RpcError{rpc::kInternalError, "result failed to serialize: " + written.error().message});
  }
  if (!w.valid_utf8()) {
    // The value as `to_json_value` builds it, for `json_value_response` to name the bad text.
    serial::ValueWriter v;
    try {
      write(v, reply);
    } catch (const serial::Fault& f) {
      serial::fail_write(f.what());
    }
    return json_value_response(v.take());
  }
  const bool object = w.is_object();
  return json_text_response(w.take(), object);
}

ToolResult json_text_response(std::string text, bool object) {
  ToolResult r;
  r.content.push_back(ContentBlock::of_text(std::move(text)));
  r.structured = object;
  return r;
}

namespace {
// The text of the structured content, or null when the result has none.
const std::string* structured_text(const ToolResult& result) {
  if (!result.structured) return nullptr;
  DORVEK_ASSERT(!result.content.empty() && result.content.front().kind == ContentBlock::Kind::Text,
                "structured content is the first block's text");
  return &result.content.front().text;
}

// The blocks copied from a result kept by the caller, or moved from one it gives up: a large
// payload (a `listen` capture) then reaches the protocol text with no copy on the way.
template <class Result>
nlohmann::json result_json_of(Result&& result) {
  constexpr bool moving = !std::is_lvalue_reference_v<Result>;
  auto take = [](auto& s) -> decltype(auto) {
    if constexpr (moving) return std::move(s);
    else return std::as_const(s);
  };
  // Read before the first block's text is taken.
  nlohmann::json structured;
  if (const std::string* text = structured_text(result)) {
    structured = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    DORVEK_ASSERT(structured.is_object(), "structured content is a JSON object");
  }
  nlohmann::json content = nlohmann::json::array();
  for (auto& b : result.content) {
    nlohmann::json block = nlohmann::json::object();
    switch (b.kind) {
      case ContentBlock::Kind::Text:
        block["type"] = "text";
        block["text"] = take(b.text);
        break;
      case ContentBlock::Kind::Image:
      case ContentBlock::Kind::Audio:
        block["type"] = b.kind == ContentBlock::Kind::Image ? "image" : "audio";
        block["data"] = take(b.data);
        block["mimeType"] = take(b.mime_type);
        break;
    }
    content.push_back(std::move(block));
  }
  nlohmann::json out = nlohmann::json::object();
  out["content"] = std::move(content);
  out["isError"] = result.is_error;
  if (result.structured) out["structuredContent"] = std::move(structured);
  return out;
}

const char* block_type(ContentBlock::Kind kind) {
  switch (kind) {
    case ContentBlock::Kind::Text: return "text";
    case ContentBlock::Kind::Image: return "image";
    case ContentBlock::Kind::Audio: return "audio";
  }
  return "text";
}
}  // namespace

nlohmann::json result_json(const ToolResult& result) { return result_json_of(result); }
nlohmann::json result_json(ToolResult&& result) { return result_json_of(std::move(result)); }

std::string result_reply_text(const nlohmann::json& id, const ToolResult& result) {
  const std::string* structured = structured_text(result);
  // Room for every text with a quarter more for escapes: one buffer for all but the rare reply
  // whose texts are mostly escapes.
  size_t size = 128 + (structured ? structured->size() : 0);
  for (const ContentBlock& b : result.content) {
    const size_t payload = b.text.size() + b.data.size();
    size += 64 + payload + payload / 4 + b.mime_type.size();
  }
  std::string out;
  out.reserve(size);
  // Keys in byte order, as the value's text has them.
  out += R"({"id":)";
  out += serial::value_text(id);
  out += R"(,"jsonrpc":"2.0","result":{"content":[)";
  bool first = true;
  for (const ContentBlock& b : result.content) {
    if (!first) out += ',';
    first = false;
    if (b.kind == ContentBlock::Kind::Text) {
      out += R"({"text":)";
      serial::append_json_string(out, b.text);
    } else {
      out += R"({"data":)";
      serial::append_json_string(out, b.data);
      out += R"(,"mimeType":)";
      serial::append_json_string(out, b.mime_type);
    }
    out += R"(,"type":")";
    out += block_type(b.kind);
    out += R"("})";
  }
  out += R"(],"isError":)";
  out += result.is_error ? "true" : "false";
  if (structured) {
    out += R"(,"structuredContent":)";
    out += *structured;
  }
  out += "}}";
  return out;
}

}  // namespace dorvek::api
