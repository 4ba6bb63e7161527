#pragma once
// Files the desktop hands to the program. On Linux the desktop starts `vesk-gui %F`: the files come
// as arguments that do not begin with "-", and `deliver` puts them on the one process-wide list,
// oldest first, before the patch is chosen at start-up. `take_patch` empties the list and gives the
// newest path whose extension is "veskpatch" in any ASCII case; every other path taken is dropped
// without a word.
//
// Any thread: the list is behind its own mutex.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vesk::gui::open_with {

// Appends the paths, in order.
void deliver(std::span<const std::string> paths);
// The newest patch path on the list, which it leaves empty; nothing when none is a patch file.
std::optional<std::filesystem::path> take_patch();

}  // namespace vesk::gui::open_with
