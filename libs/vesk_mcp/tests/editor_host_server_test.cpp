// The editor host in the server: built on the server's thread once the port is bound, dropped by the
// server's shutdown before the application drops its editor.

// The tool table's headers come first: its reply names are then looked up before the edit layer's
// names of the same spelling are seen.
#include "server_rig.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "editor_double.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"

namespace editor_host_server_test {

using namespace vesk;
using editor_double::EditorDouble;

// The application builds the host on the server thread once the port is bound and the shared service
// over it at once; a tool call reaches the editor's own document and its release hands the editor
// the entry. Shutting the server down drops the service and the host, and with them the host's hold
// on the editor, before the application drops the editor.
TEST(EditorHost, TheServerBuildsItOnItsThreadAndShutdownDropsItBeforeTheEditorGoes) {
  auto editor = std::make_shared<EditorDouble>("server_start");
  auto deck = std::make_shared<GestureDeck>();
  auto transport = std::make_shared<Transport>();
  std::promise<std::pair<std::thread::id, std::weak_ptr<mcp::EditorHost>>> built;
  auto server = mcp::Server::spawn(
      [&](std::shared_ptr<dorvek::api::Tiers> tiers, mcp::Runtime runtime) -> dorvek::api::SessionFactory {
        auto host = mcp::EditorHost::live(editor, deck, transport, nullptr, nullptr);
        built.set_value({std::this_thread::get_id(), host});
        auto grid = mcp::service_on(host, std::move(runtime));
        return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return mcp::mcp_server(grid, tiers, peer); };
      },
      0, mcp::parse_tools("all"));
  ASSERT_TRUE(server.has_value()) << server.error().message();
  auto made = built.get_future();
  ASSERT_EQ(made.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [thread, host] = made.get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_FALSE(host.expired()) << "the host lives while the server serves";

  server_rig::Client client(server->port());
  ASSERT_TRUE(client.open());
  const auto reply = client.post(server_rig::request_body(
      2, "tools/call", {{"name", "add_node"}, {"arguments", {{"kind", "gain"}, {"with_companion", false}}}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(nlohmann::json::parse(reply->body)["result"].value("isError", false), false) << reply->body;
  const auto [landed, nodes] = editor->with([](EditorDouble& d) {
    return std::pair{d.landed_.size(), d.builder_.doc().nodes.size()};
  });
  EXPECT_EQ(landed, 1u) << "the editor heard the agent's entry once";
  EXPECT_EQ(nodes, 2u);

  server->shutdown();
  EXPECT_TRUE(host.expired()) << "shutdown left the host alive";
  EXPECT_EQ(editor.use_count(), 1) << "something still holds the editor after shutdown";
}

}  // namespace editor_host_server_test
