#pragma once
// The tool tests' rig: the agent edit service over a headless host on the shared registry, with a
// storage home of its own, behind the pipeline (`SharedGrid`), and a way to wait for an operation.

#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "vesk_agent/headless.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace tools_rig {

struct Home {
  std::filesystem::path path;
  Home() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::temp_directory_path() /
           ("vesk_mcp_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Home() { std::filesystem::remove_all(path); }
};

template <class T>
using Out = dorvek::Result<T, vesk::api::ApiError>;

struct GridRig {
  Home home;
  asio::thread_pool workers{4};
  asio::thread_pool blocking{2};
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  std::shared_ptr<vesk::agent::HeadlessHost> host = std::make_shared<vesk::agent::HeadlessHost>(reg);
  std::shared_ptr<vesk::mcp::SharedGrid> grid = vesk::mcp::service_on(
      host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)), runtime(),
      vesk::nodes::shared_registry());

  GridRig() = default;
  // Over a storage backend of the test's own: `make(home)` gives it.
  template <class Make>
  explicit GridRig(Make make)
      : grid(vesk::mcp::service_on(host, vesk::storage::Storage(make(home.path)), runtime(),
                                   vesk::nodes::shared_registry())) {}

  vesk::mcp::Runtime runtime() {
    return vesk::mcp::Runtime{workers.get_executor(), blocking.get_executor(),
                              std::make_shared<vesk::mcp::RenderSlots>(1, workers.get_executor())};
  }

  ~GridRig() {
    workers.join();
    blocking.join();
  }

  vesk::agent::GridService& service() { return grid->grid()->unguarded(); }

  // Starts an operation and waits for it: `call(grid, done)`.
  template <class T, class Call>
  Out<T> run(Call call) {
    auto p = std::make_shared<std::promise<Out<T>>>();
    auto f = p->get_future();
    call(*grid, [p](Out<T> r) { p->set_value(std::move(r)); });
    return f.get();
  }

  // The human adds a block at the top level and names it.
  vesk::NodeId add(std::string_view kind, std::string name = {}) {
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    const vesk::NodeId id = *b.add_node_at(vesk::kRootId, kind, vesk::Pos{});
    if (!name.empty()) (void)b.apply(vesk::cmd::Rename{id, std::move(name)});
    return id;
  }
  vesk::Document doc() const { return *host->snapshot(); }
  size_t position() const { return host->document()->builder().history_position(); }
  const vesk::TransactionRecord* entry() const {
    auto guard = host->document();
    const vesk::GraphBuilder& b = guard->builder();
    return b.history().entry(b.history_position());
  }
};

}  // namespace tools_rig
