#pragma once
// What the GUI library's tests of editor frames share: the variables that point the editor's
// files elsewhere cleared for a test, and an editor on a machine without platform folders.

#include <filesystem>
#include <memory>
#include <optional>

#include "dorvek_testkit/env_var.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::ui::test {

struct NoFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

struct QuietEnv {
  dorvek::testkit::EnvVar library{"VESK_LIBRARY", std::nullopt};
  dorvek::testkit::EnvVar prefs{"VESK_PREFS", std::nullopt};
  dorvek::testkit::EnvVar midi{"VESK_MIDI_CONFIG", std::nullopt};
  dorvek::testkit::EnvVar home{"VESK_HOME", std::nullopt};
};

inline std::unique_ptr<editor::Editor> quiet_editor() {
  return std::make_unique<editor::Editor>(GraphBuilder(nodes::shared_registry()), nodes::shared_registry(),
                                          storage::Storage(std::make_shared<NoFolders>()));
}

}  // namespace vesk::ui::test
