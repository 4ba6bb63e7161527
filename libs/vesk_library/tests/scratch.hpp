#pragma once
// Test fixtures: a scratch folder removed afterwards, and environment variables set for one test
// and restored after it, so no test reaches the real home folder.

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vesk_library/storage.hpp"
#include "dorvek_testkit/env_var.hpp"

namespace vesk::testing {

// A machine that names none of its standard folders.
struct NoFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

// A file system that refuses every rename, as a full or read-only volume would.
struct NoRename : storage::Fs {
  using storage::Fs::Fs;
  storage::IoStatus rename(const std::filesystem::path&, const std::filesystem::path&) const override {
    return dorvek::unexpected(storage::IoError::from_errno(EACCES));
  }
};

class Scratch {
 public:
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
    const char* made = ::mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    root_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return root_ / p; }

 private:
  std::filesystem::path root_;
};

using dorvek::testkit::EnvVar;

// The storage of a machine whose every folder lies in the scratch folder.
inline storage::Storage scratch_storage(const Scratch& s) {
  return storage::Storage(std::make_shared<storage::Fs>(s.root()));
}

inline std::string read_file(const std::filesystem::path& p) {
  auto r = storage::Fs().read(p);
  return r ? *r : std::string("<missing>");
}

inline void put_file(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  ASSERT_TRUE(storage::Fs().write(p, text).has_value()) << p;
}

// The id of a process that has ended and been reaped (a child that exits at once).
inline uint32_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  EXPECT_GT(child, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<uint32_t>(child);
}

}  // namespace vesk::testing
