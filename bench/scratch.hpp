#pragma once
// A scratch folder that stands in for the machine's folders during one benchmark, removed after.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "vesk_library/storage.hpp"

namespace vesk::bench {

struct Scratch {
  std::filesystem::path root;
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    ::unsetenv("VESK_PREFS");
  }
  ~Scratch() { std::filesystem::remove_all(root); }
  storage::Storage storage() const { return storage::Storage(std::make_shared<storage::Fs>(root)); }
};

}  // namespace vesk::bench
