#pragma once
// A scratch folder as the home (VESK_HOME) of one benchmark, with no library or preferences path
// of the caller's own; the variable is unset and the folder removed at the end.

#include <stdlib.h>

#include "scratch_dir.hpp"

namespace vesk::bench {

struct ScratchHome : ScratchDir {
  ScratchHome() {
    ::setenv("VESK_HOME", root.c_str(), 1);
    ::unsetenv("VESK_LIBRARY");
    ::unsetenv("VESK_PREFS");
  }
  ~ScratchHome() { ::unsetenv("VESK_HOME"); }
};

}  // namespace vesk::bench
