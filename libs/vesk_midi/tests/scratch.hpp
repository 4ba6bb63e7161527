#pragma once
// A scratch folder for one test, removed with its content afterwards; an environment variable set
// for one test; a file system whose new files fail.

#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "vesk_library/storage.hpp"
#include "dorvek_testkit/env_var.hpp"

namespace vesk::midi::testing {

class Scratch {
 public:
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-midi-test-XXXXXX").string();
    EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return root_ / p; }

 private:
  std::filesystem::path root_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

using dorvek::testkit::EnvVar;

// A file system on which every new file after the first `allowed` fails, as a full or read-only
// volume's would.
struct FailingCreates : storage::Fs {
  FailingCreates(std::filesystem::path home, int allowed) : storage::Fs(std::move(home)), left(allowed) {}
  storage::IoOr<std::unique_ptr<WriteSeek>> create(const std::filesystem::path& path) const override {
    if (left.fetch_sub(1) > 0) return storage::Fs::create(path);
    return dorvek::unexpected(storage::IoError::from_errno(EROFS));
  }
  mutable std::atomic<int> left;
};

}  // namespace vesk::midi::testing
