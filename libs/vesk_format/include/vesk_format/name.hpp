#pragma once
// Shelf names: how a document on a library shelf is named and where its file lies. A shelf name is
// relative to its shelf: optional folders and a leaf joined by "/" ("basses/Acid Line" is the leaf
// "Acid Line" in the folder "basses"); the leaf is the file name without its extension. Every place
// that turns a user's, an agent's or a pack's name into a path tests it with `is_shelf_name` first.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::name {

// True when the name can name a file on a shelf: not empty, no NUL and no backslash, and split at
// every "/" no piece is empty, "." or ".." (so no leading or trailing "/", no "//", no way out of
// the shelf). Any other character may appear, spaces and non-ASCII letters included.
bool is_shelf_name(std::string_view name);

// The path of a name's file under `root`: each folder of the name as one path component, then the
// leaf, a dot and `extension`. The name is not checked here; callers check it first.
std::filesystem::path shelf_file(const std::filesystem::path& root, std::string_view name,
                                 std::string_view extension);

// The part after the last "/", or the whole name.
std::string_view shelf_leaf(std::string_view name);
// The part before the last "/", or nothing when the name has no "/".
std::optional<std::string_view> shelf_folder(std::string_view name);

// The refusal of an unusable name, e.g. for ("../x", "document", "Glass Pad"):
//   "../x" is not a usable document name — use a name relative to the shelf, e.g. "Glass Pad" or
//   "folder/Glass Pad": no leading "/", no "..", no empty folder.
std::string shelf_name_error(std::string_view name, std::string_view noun, std::string_view example);

}  // namespace vesk::name
