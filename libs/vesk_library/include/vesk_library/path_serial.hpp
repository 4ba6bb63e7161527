#pragma once
// Paths in saved records: written as their text, which must be UTF-8.

#include <filesystem>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/text.hpp"

namespace dorvek::serial {

template <>
struct Serial<std::filesystem::path> {
  static std::filesystem::path read(In in) { return std::filesystem::path(read_string(in)); }
  static void write(Writer& w, const std::filesystem::path& p) {
    if (!valid_utf8(p.native())) fail("path contains invalid UTF-8 characters");
    w.string(p.native());
  }
};

}  // namespace dorvek::serial
