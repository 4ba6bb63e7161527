#pragma once
// The outside programs the window tests drive (xdotool and the like): whether one is installed,
// and what a command writes to its standard output.

#include <stdio.h>

#include <cstdlib>
#include <string>

namespace vesk::gui::window_tests {

inline bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A command's standard output, its last line break dropped.
inline std::string sh(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace vesk::gui::window_tests
