#pragma once
// A scratch folder for one benchmark, removed with everything in it at the end.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vesk::bench {

struct ScratchDir {
  std::filesystem::path root;
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(root); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

}  // namespace vesk::bench
