#pragma once
// What the editor's tests share: a scratch folder, environment variables set for one test, a
// machine without platform folders, and editors over them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "dorvek_testkit/env_var.hpp"

namespace vesk::editor::test {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with its content at the end.
struct Scratch {
  fs::path path;
  Scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = fs::temp_directory_path() /
           ("vesk_editor_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Scratch() { fs::remove_all(path); }
  fs::path operator/(const std::string& leaf) const { return path / leaf; }
};

using dorvek::testkit::EnvVar;

// A machine whose platform offers no folders at all: no library, no preferences, no mapping file.
struct NoFolders : storage::Fs {
  std::optional<fs::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

inline storage::Storage no_folders() { return storage::Storage(std::make_shared<NoFolders>()); }
inline storage::Storage home_at(const fs::path& home) { return storage::Storage(std::make_shared<storage::Fs>(home)); }

// The variables that point the editor's files elsewhere, cleared for a test.
struct QuietEnv {
  EnvVar library{"VESK_LIBRARY", std::nullopt};
  EnvVar prefs{"VESK_PREFS", std::nullopt};
  EnvVar midi{"VESK_MIDI_CONFIG", std::nullopt};
  EnvVar home{"VESK_HOME", std::nullopt};
};

// The status lines the editor queued, in order; the outbox is taken whole.
inline std::vector<std::string> take_statuses(Editor& editor) {
  std::vector<std::string> lines;
  for (const EditorEvent& event : editor.take_outbox())
    if (const auto* s = std::get_if<EditorEvent::Status>(&event.value)) lines.push_back(s->text);
  return lines;
}

inline std::unique_ptr<Editor> editor_on(storage::Storage storage) {
  const Registry& registry = nodes::shared_registry();
  return std::make_unique<Editor>(GraphBuilder(registry), registry, std::move(storage));
}

}  // namespace vesk::editor::test
