/*
 * Checks slash-separated shelf names, splits them into folder and leaf, and maps them to file
 * paths under a root. `shelf_file` does no checking itself, so a name must pass `is_shelf_name`
 * before it is used to build a path.
 */
#include "vesk_format/name.hpp"

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"

namespace vesk::name {

bool is_shelf_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos)
    return false;
  size_t start = 0;
  while (true) {
    const size_t end = name.find('/', start);
    const std::string_view piece = name.substr(start, end == std::string_view::npos ? end : end - start);
    // An empty piece covers a leading, trailing or doubled slash: `a//b` splits into `a`, then an
    // empty piece, and is refused.
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::filesystem::path shelf_file(const std::filesystem::path& root, std::string_view name,
                                 std::string_view extension) {
  std::filesystem::path out = root;
  size_t start = 0;
  size_t end;
  while ((end = name.find('/', start)) != std::string_view::npos) {
    out /= std::string(name.substr(start, end - start));
    start = end + 1;
  }
  std::string file(name.substr(start));
  // The extension comes without its dot and is appended, not substituted, so `kick.v2` keeps its
  // `.v2`.
  file += '.';
  file += extension;
  return out / file;
}

std::string_view shelf_leaf(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Gives everything before the last slash, `a/b` for `a/b/c`, and nothing for a name without a
// folder. The view points into `name` and must not outlive its text.
std::optional<std::string_view> shelf_folder(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return name.substr(0, slash);
}

std::string shelf_name_error(std::string_view name, std::string_view noun, std::string_view example) {
  using dorvek::serial::debug_str;
  return fmt::format(
      "{} is not a usable {} name \u2014 use a name relative to the shelf, e.g. {} or \"folder/{}\": "
      "no leading \"/\", no \"..\", no empty folder.",
      debug_str(name), noun, debug_str(example), example);
}

}  // namespace vesk::name
