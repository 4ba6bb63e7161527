#pragma once
// A scratch folder for one test, emptied first and removed after; its "home" stands in for the
// machine's folders.

#include <filesystem>
#include <memory>
#include <string>

#include "vesk_library/storage.hpp"

namespace vesk {
namespace {

struct Scratch {
  std::filesystem::path dir;
  explicit Scratch(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / ("vesk_shipped_" + name)) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  [[maybe_unused]] storage::Storage storage() const {
    return storage::Storage(std::make_shared<storage::Fs>(dir / "home"));
  }
};

}  // namespace
}  // namespace vesk
