#pragma once
// A scratch VESK_HOME for each test (its own folder under the temporary folder, the library and
// preferences variables unset), the files the application keeps there, and the entry called as a
// function with standard error captured.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dorvek_testkit/env_var.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/start.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::gui::testing {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct ScratchHome {
  fs::path path = [] {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path p = fs::temp_directory_path() / ("vesk_gui_" + std::to_string(::getpid()) + "_" +
                                             info->test_suite_name() + "_" + info->name());
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
  }();
  dorvek::testkit::EnvVar home{"VESK_HOME", path.string()};
  dorvek::testkit::EnvVar library{"VESK_LIBRARY", std::nullopt};
  dorvek::testkit::EnvVar prefs{"VESK_PREFS", std::nullopt};
  storage::Storage storage = storage::Storage::machine();

  ~ScratchHome() { fs::remove_all(path); }
  // Where config.toml lives under this home.
  fs::path config() const { return path / "config" / "dorvek-vesk" / "config.toml"; }
  bool empty() const { return fs::is_empty(path); }
};

// One run of the entry: its status, what it wrote to standard error, and what the runner saw.
struct Ran {
  int status = 0;
  std::string err;      // standard error but the MCP host's lines
  std::string mcp_log;  // the MCP host's lines ("vesk-gui: MCP …")
  bool created = false;
  std::optional<std::string> first_title;
  OpenPatch open;
  LaunchSettings launch;
  size_t nodes = 0;  // blocks in the editor's document
  Status status_line;
};

// Runs the entry with a runner that builds the application and runs `frames` frames (then looks at
// it through `look`, when given).
inline Ran run_entry(std::vector<std::string> args, int frames = 1,
                     const std::function<void(App&)>& look = {}) {
  Ran ran;
  const WindowRunner runner = [&](const WindowOptions&, const CreateStep& create)
      -> dorvek::Result<dorvek::Ok, std::string> {
    auto app = create(nullptr);
    ran.created = true;
    for (int i = 0; i < frames; ++i) {
      FrameOut out = app->frame();
      if (i == 0) ran.first_title = out.title;
    }
    ran.open = app->open_patch();
    ran.launch = app->launch;
    ran.status_line = app->status();
    ran.nodes = app->shared().lock()->builder.doc().nodes.size();
    if (look) look(*app);
    return dorvek::ok;
  };
  ::testing::internal::CaptureStderr();
  ran.status = run(args, runner);
  const std::string err = ::testing::internal::GetCapturedStderr();
  for (size_t at = 0; at < err.size();) {
    const size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
    (err.compare(at, 14, "vesk-gui: MCP ") == 0 ? ran.mcp_log : ran.err) += err.substr(at, end - at);
    at = end;
  }
  return ran;
}

}  // namespace vesk::gui::testing
