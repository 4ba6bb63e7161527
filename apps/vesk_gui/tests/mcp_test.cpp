// The MCP host over the real server: on, off, a taken port, a new port, the tool tiers, an agent's
// edit in the editor's own document and history, a call in flight when the host goes; and the hosts'
// creation order in the program's creation step.

#include "vesk_gui/mcp.hpp"

#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "mcp_client.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::gui {
namespace {

using namespace std::chrono_literals;
using testing::accepts;
using testing::endpoint_port;
using testing::HeldPort;
using testing::McpClient;
using testing::ScratchHome;

// A host over a real editor, its log lines kept.
struct HostRig {
  // The declaration order is a rule: shared is built from home.storage, so home has to come first,
  // and it is destroyed after the editor that uses it.
  ScratchHome home;
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
      default_patch::empty_grid(nodes::shared_registry()), nodes::shared_registry(), home.storage)};
  std::vector<std::string> log;

  // Each call builds a new deck and a new transport around the one shared editor, so two hosts
  // from the same rig would edit one document but play on separate transports. The last two
  // handles are null.
  mcp::McpHandles handles() {
    return mcp::McpHandles{shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(), nullptr, nullptr};
  }
  // The log callback captures this, so the rig has to outlive its host. With the empty default
  // spawner the host starts a server on a real port.
  std::unique_ptr<mcp::McpHost> host(McpConfig settings, mcp::Spawner spawn = {}) {
    return std::make_unique<mcp::McpHost>(handles(), std::move(settings), std::move(spawn),
                                          [this](const std::string& line) { log.push_back(line); });
  }
  // The temporary lock lives until the end of the return expression, so the count is read under it
  // and the editor is free again when the caller goes on.
  size_t nodes() { return shared.lock()->builder.doc().nodes.size(); }
};

TEST(McpHost, ApplyServesFailsOrStaysOffAndSaysSoOnceEachTime) {
  HeldPort held;
  // Port 0 would mean a free port of the system's choice, and the case that has to fail would then
  // serve.
  ASSERT_NE(held.port, 0);
  const std::regex bound(R"(http://127\.0\.0\.1:(\d+)/mcp)");
  struct Case {
    const char* name;
    bool enabled;
    bool taken_port;  // else port 0, a free port the system picks
    const char* state;
  };
  const Case cases[] = {
      {"on, free port", true, false, "serving"},
      {"on, a port another socket holds", true, true, "failed"},
      {"off", false, false, "off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig rig;
    const uint16_t port = c.taken_port ? held.port : 0;
    auto host = rig.host(McpConfig{c.enabled, port, {"edit"}});
    EXPECT_EQ(host->status().state, "off") << "nothing starts before apply";
    EXPECT_TRUE(rig.log.empty());
    host->apply();
    const McpStatus status = host->status();
    EXPECT_EQ(status.state, c.state);
    // The port in the status stays the configured number, 0 in two of the cases, even when the
    // server has bound another; the bound one appears in the endpoint.
    EXPECT_EQ(status.port, port);
    EXPECT_EQ(status.enabled, c.enabled);
    EXPECT_EQ(status.tools, std::vector<std::string>{"edit"});
    ASSERT_EQ(rig.log.size(), 1u);
    EXPECT_EQ(rig.log[0], "vesk-gui: " + status.line() + "\n");
    if (std::string(c.state) == "serving") {
      // "--port 0": the status names the port the server bound, and it answers there.
      std::smatch m;
      ASSERT_TRUE(std::regex_match(status.endpoint, m, bound)) << status.endpoint;
      const uint16_t served = endpoint_port(status.endpoint);
      EXPECT_NE(served, 0);
      EXPECT_FALSE(status.error);
      EXPECT_EQ(status.line(), "MCP " + status.endpoint + " \u00b7 serving");
      EXPECT_TRUE(McpClient(served).open());
    } else if (std::string(c.state) == "failed") {
      EXPECT_EQ(status.endpoint, "http://127.0.0.1:" + std::to_string(held.port) + "/mcp");
      ASSERT_TRUE(status.error);
      EXPECT_NE(status.error->find("in use"), std::string::npos) << *status.error;
      EXPECT_EQ(rig.log[0], "vesk-gui: MCP " + status.endpoint + " \u00b7 failed: " + *status.error + "\n");
    } else {
      EXPECT_EQ(status.endpoint, "http://127.0.0.1:0/mcp");
      EXPECT_FALSE(status.error);
      host->apply();
      EXPECT_EQ(rig.log, (std::vector<std::string>(2, "vesk-gui: MCP http://127.0.0.1:0/mcp \u00b7 off\n")))
          << "one off line per apply";
    }
  }
}

TEST(McpHost, APortChangeWhileServingStopsTheOldServerAndAFailureWaitsForTheNextApply) {
  HostRig rig;
  auto host = rig.host(McpConfig{true, 0, {"edit"}});
  host->apply();
  ASSERT_EQ(host->status().state, "serving");
  const uint16_t first = endpoint_port(host->status().endpoint);
  ASSERT_TRUE(accepts(first));

  // A new port: the old server is gone (its port refuses connections) and the status names the new.
  const uint16_t next = testing::free_port();
  host->set_port(next);
  // apply() returns with the change complete: the checks below probe the closed old port and the
  // open new one at once, without waiting.
  host->apply();
  ASSERT_EQ(host->status().state, "serving") << host->status().line();
  EXPECT_EQ(host->status().endpoint, "http://127.0.0.1:" + std::to_string(next) + "/mcp");
  EXPECT_FALSE(accepts(first)) << "the old server still listens";
  EXPECT_TRUE(accepts(next));

  // A taken port: failed, and it stays failed (nothing retries) until the user applies again.
  HeldPort held;
  host->set_port(held.port);
  host->apply();
  EXPECT_EQ(host->state(), mcp::McpHost::State::Failed);
  // The server on the earlier port is gone as well, so a failed move leaves nothing serving and
  // does not fall back to the port that worked.
  EXPECT_FALSE(accepts(next));
  EXPECT_EQ(host->status().state, "failed");
  host->set_enabled(false);
  host->apply();
  EXPECT_EQ(host->status().state, "off");
  EXPECT_FALSE(host->status().error);
  // Four applies gave four lines: serving, serving again on the new port, failed, off.
  EXPECT_EQ(rig.log.size(), 4u);
}

// A server that counts what the host asks of it.
struct Counted {
  // One entry for each start, so the size is the number of starts and the entry is the tool list
  // that start received.
  std::vector<std::vector<std::string>> started_with;
  int set_tools_calls = 0;

  // The lambda and the servers it makes point back at this object, so it has to outlive the host
  // that holds the spawner. The server opens no socket; its endpoint is a fixed text.
  mcp::Spawner spawner() {
    return [this](const mcp::McpHandles&, uint16_t, std::span<const std::string> tools) -> mcp::SpawnResult {
      started_with.emplace_back(tools.begin(), tools.end());
      struct Server final : mcp::RunningServer {
        Counted* counted;
        explicit Server(Counted* c) : counted(c) {}
        std::string endpoint() const override { return "http://127.0.0.1:1/mcp"; }
        void set_tools(std::span<const std::string>) override { ++counted->set_tools_calls; }
      };
      return std::unique_ptr<mcp::RunningServer>(std::make_unique<Server>(this));
    };
  }
};

TEST(McpHost, ToolTiersGoToARunningServerOnlyWhenTheyChangeAndOtherwiseWaitForTheNextStart) {
  HostRig rig;
  Counted counted;
  auto host = rig.host(McpConfig{false, 0, {"edit"}}, counted.spawner());
  host->set_tools({"edit", "perform"});
  EXPECT_TRUE(counted.started_with.empty());
  EXPECT_EQ(host->status().tools, (std::vector<std::string>{"edit", "perform"}));
  host->set_enabled(true);
  host->apply();
  ASSERT_EQ(counted.started_with.size(), 1u);
  EXPECT_EQ(counted.started_with[0], (std::vector<std::string>{"edit", "perform"})) << "the list set while off";
  host->set_tools({"edit", "perform"});
  EXPECT_EQ(counted.set_tools_calls, 0) << "an equal list calls nothing";
  host->set_tools({"perform", "edit"});
  EXPECT_EQ(counted.set_tools_calls, 1) << "the order counts";
  // The comparison is with the list last sent, not with the one the server started with, or this
  // call would raise the count to 2.
  host->set_tools({"perform", "edit"});
  EXPECT_EQ(counted.set_tools_calls, 1);
}

TEST(McpHost, AnAgentsEditLandsInTheEditorsDocumentAsOneUndoEntry) {
  HostRig rig;
  auto host = rig.host(McpConfig{true, 0, {"edit"}});
  host->apply();
  ASSERT_EQ(host->state(), mcp::McpHost::State::Serving);
  const size_t before = rig.nodes();
  McpClient client(endpoint_port(host->status().endpoint));
  ASSERT_TRUE(client.open());
  // Without its companion the kind adds a single node, which the exact count below relies on.
  auto reply = client.call("add_node", {{"kind", "gain"}, {"with_companion", false}});
  // Two ways to fail are told apart: a call that got no reply gives an error here, while a tool
  // that refused the work answers with isError set in its result.
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_FALSE((*reply)["result"].value("isError", false)) << reply->dump();
  EXPECT_EQ(rig.nodes(), before + 1);
  // The temporary lock ends with this statement, so rig.nodes() can take its own on the next line.
  rig.shared.lock()->undo();
  EXPECT_EQ(rig.nodes(), before) << "one undo of the editor takes the agent's block away";
}

// An audio restart replaces the application's transport; the agent's transport tools must act on
// the new one, which the audio thread plays, and not on the one the server started with.
TEST(McpHost, TheAgentFollowsTheTransportAnAudioRestartHandsOver) {
  HostRig rig;
  auto host = rig.host(McpConfig{true, 0, {"edit", "perform"}});
  host->apply();
  ASSERT_EQ(host->state(), mcp::McpHost::State::Serving);
  const std::shared_ptr<Transport> first = host->handles().transport;
  McpClient client(endpoint_port(host->status().endpoint));
  ASSERT_TRUE(client.open());
  auto fresh = std::make_shared<Transport>();
  // The client was opened before the swap and is not reopened, so the running server has to pick
  // up the new transport by itself.
  host->set_transport(fresh);
  // 133 has to differ from the tempo a new Transport starts with, or the check on the first one
  // could not tell the two apart.
  auto reply = client.call("set_transport", {{"bpm", 133.0}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_FALSE((*reply)["result"].value("isError", false)) << reply->dump();
  EXPECT_FLOAT_EQ(fresh->tempo(), 133.0f);
  EXPECT_NE(first->tempo(), 133.0f);
  EXPECT_EQ(host->handles().transport, fresh);  // and the next start uses it
}

TEST(McpHost, DroppingTheHostWithACallInFlightEndsTheCallWithAnError) {
  HostRig rig;
  auto host = rig.host(McpConfig{true, 0, {"edit"}});
  host->apply();
  McpClient client(endpoint_port(host->status().endpoint));
  ASSERT_TRUE(client.open());
  // Both futures are declared outside the block below. A future from std::async waits for its task
  // when it is destroyed, and inside the block that wait would come while the editor is still
  // held, with the call waiting for the editor: neither could go on.
  std::future<bool> dropped;
  std::future<dorvek::Result<nlohmann::json, std::string>> call;
  {
    // The editor is held, so the call waits for it inside the server.
    auto held = rig.shared.lock();
    call = std::async(std::launch::async,
                      [&] { return client.call("add_node", {{"kind", "gain"}, {"with_companion", false}}); });
    std::this_thread::sleep_for(100ms);
    // The host is dropped on another thread because this one still holds the editor: reset() waits
    // for the server, and the server's call waits for the editor.
    dropped = std::async(std::launch::async, [&] {
      host.reset();
      return true;
    });
    std::this_thread::sleep_for(400ms);  // the server cuts connections still open after 250 ms
  }
  ASSERT_EQ(dropped.wait_for(10s), std::future_status::ready) << "the server's thread was never joined";
  const auto answer = call.get();
  EXPECT_FALSE(answer) << "the call answered after its server went: " << answer->dump();
}

// ---- The creation step ----

TEST(McpHost, TheCreationStepHostsTempoSyncThenOscThenMcpAndAFailedStartNeverStopsTheProgram) {
  ScratchHome home;
  HeldPort held;
  std::optional<McpStatus> status;
  bool link_handed = false;
  bool osc_handed = false;
  // The port is already held, so the MCP server cannot start; the exit status of 0 checked below
  // then shows that the program ran on regardless.
  auto ran = testing::run_entry({"--mcp", "--port", std::to_string(held.port), "--tools", "edit,perform"}, 1,
                                [&](App& app) {
                                  // A failed ASSERT leaves just this lambda, not the test. The
                                  // status then stays empty, and the ASSERT_TRUE(status) after the
                                  // run ends the test.
                                  ASSERT_NE(app.mcp_host(), nullptr);
                                  status = app.mcp_host()->status();
                                  const auto* link =
                                      dynamic_cast<const mcp::AgentLink*>(app.mcp_host()->handles().link.get());
                                  // The null checks matter, since two missing hosts would compare
                                  // equal and pass. The same goes for the OSC host below.
                                  link_handed = app.link_host() != nullptr && link != nullptr &&
                                                link->sync() == app.link_host();
                                  osc_handed = app.osc_host() != nullptr &&
                                               app.mcp_host()->handles().osc == app.osc_host();
                                });
  EXPECT_EQ(ran.status, 0);
  EXPECT_TRUE(ran.created);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, "failed");
  EXPECT_EQ(status->tools, (std::vector<std::string>{"edit", "perform"}));
  EXPECT_TRUE(link_handed) << "the tempo-sync host exists before the MCP host and is handed to it";
  EXPECT_TRUE(osc_handed) << "the OSC input exists before the MCP host and is handed to it";
  EXPECT_EQ(ran.mcp_log, "vesk-gui: " + status->line() + "\n");
  EXPECT_FALSE(fs::exists(home.config())) << "command-line settings are never written back";
}

}  // namespace
}  // namespace vesk::gui
