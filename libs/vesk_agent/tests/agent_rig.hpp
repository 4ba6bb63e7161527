#pragma once
// A service over a headless host on the shared registry, with a storage home of its own under the
// temporary folder, and shortcuts for the human's side of the document.

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dorvek_serial/json.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::agent::testing {

struct ScratchHome {
  std::filesystem::path path;
  ScratchHome() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::temp_directory_path() /
           ("vesk_agent_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchHome() { std::filesystem::remove_all(path); }
};

struct AgentRig {
  ScratchHome home;
  const Registry& reg = nodes::shared_registry();
  std::shared_ptr<HeadlessHost> host = std::make_shared<HeadlessHost>(reg);
  storage::Storage storage{std::make_shared<storage::Fs>(home.path)};
  std::unique_ptr<GridService> service = GridService::on(host, storage, reg);

  // The human adds a block at the top level (one undo entry) and names it when a name is given.
  NodeId add(std::string_view kind, std::string name = {}, Pos at = {}) {
    auto guard = host->document();
    GraphBuilder& b = guard->builder_mut();
    const NodeId id = *b.add_node_at(kRootId, kind, at);
    if (!name.empty()) (void)b.apply(cmd::Rename{id, std::move(name)});
    return id;
  }
  PortId port(NodeId node, std::string_view name) const { return *doc().port_by_name(node, name); }
  Document doc() const { return *host->snapshot(); }
  std::string text() const { return dorvek::serial::to_json_text(doc()); }
  size_t position() const { return host->document()->builder().history_position(); }
  const TransactionRecord* entry() const {
    auto guard = host->document();
    const GraphBuilder& b = guard->builder();
    return b.history().entry(b.history_position());
  }
  std::string last_label() const {
    const TransactionRecord* e = entry();
    return e ? e->label : std::string();
  }
  bool undo() { return host->document()->builder_mut().undo().has_value(); }
};

}  // namespace vesk::agent::testing
