#pragma once
// A scratch folder that stands in for the machine's folders during one benchmark, removed after.

#include <stdlib.h>

#include <memory>

#include "scratch_dir.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::bench {

struct Scratch : ScratchDir {
  Scratch() { ::unsetenv("VESK_PREFS"); }
  storage::Storage storage() const { return storage::Storage(std::make_shared<storage::Fs>(root)); }
};

}  // namespace vesk::bench
