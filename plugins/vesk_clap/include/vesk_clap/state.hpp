#pragma once
// The plug-in state the host keeps in its project: one compact JSON object with "document" (the
// patch document in its own JSON form), "macro_values" (the host bank's eight values, shortest
// float text) and, when the editor has one, "patch_id". Reading takes the keys in any order and
// ignores other keys; a repeated key, a missing "document" or "macro_values", other than eight
// numbers, or anything but whitespace after the object is "invalid state payload". Main thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"
#include "vesk_clap/clap_abi.hpp"
#include "vesk_contract/document.hpp"

namespace vesk::clap::state {

inline constexpr const char* kInvalidPayload = "invalid state payload";
inline constexpr const char* kSerializationFailed = "state serialization failed";
inline constexpr const char* kStreamRefused = "the host's stream did not take the plug-in state — save the project again";

struct StatePayload {
  Document document;
  std::array<float, 8> macro_values{};
  std::optional<std::string> patch_id;
};

// The payload's bytes, or "state serialization failed".
dorvek::Result<std::string, std::string> encode(const Document& document, const std::array<float, 8>& macros,
                                                const std::optional<std::string>& patch_id);
// The payload, or "invalid state payload".
dorvek::Result<StatePayload, std::string> decode(std::string_view bytes);

// Every byte handed to the host's stream, however few it takes a call; false when a write takes
// none or reports an error.
bool write_all(const abi::OutputStream* stream, std::string_view bytes);
// The host's stream read to its end, or the read error's sentence.
dorvek::Result<std::string, std::string> read_all(const abi::InputStream* stream);

}  // namespace vesk::clap::state
