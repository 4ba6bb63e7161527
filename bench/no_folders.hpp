#pragma once
// A machine with no folders: no library, preferences or mapping file to read. Shared by the
// benchmarks of an editor on the real file system with nothing on it.

#include <filesystem>
#include <optional>

#include "vesk_library/storage.hpp"

namespace vesk::bench {

struct NoFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

}  // namespace vesk::bench
