#pragma once
// Base64 text of bytes: the standard alphabet with padding (RFC 4648 section 4), as tool results
// carry audio and images inline.

#include <cstdint>
#include <span>
#include <string>

namespace dorvek::serial {

std::string base64(std::span<const uint8_t> bytes);

}  // namespace dorvek::serial
