#pragma once
// The sentence the user library gives when a file operation fails.

#include <filesystem>
#include <string>
#include <string_view>

#include "vesk_library/storage.hpp"

namespace vesk::userlib {

// "can't {what} {path}: {reason}"
std::string cant(std::string_view what, const std::filesystem::path& p, const IoError& e);

}  // namespace vesk::userlib
