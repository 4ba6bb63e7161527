// Every reply of the `gesture` tool through the official MCP SDK client over streamable HTTP: the
// records as structured content, the bare list and confirmation texts as text content alone (a
// client refuses structured content that is not an object). Runs on the system's node with the
// package scripts/setup.sh installs; skips with the reason where either is missing.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools_rig.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_nodes/table.hpp"

namespace gesture_sdk {

namespace fs = std::filesystem;

// The shell's own lookup, with its output thrown away: a zero status means that node is on the
// PATH.
bool node_runs() { return std::system("command -v node >/dev/null 2>&1") == 0; }

// Gives back the output and the exit code. A command that could not start, or that a signal ended,
// gives -1, so it can't pass for a clean exit of 0.
std::pair<std::string, int> run_client(const std::string& cmd) {
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {"could not start: " + cmd, -1};
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  const int st = ::pclose(p);
  return {output, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

TEST(GestureSdk, TheClientAcceptsEveryGestureReply) {
  const fs::path dir = VESK_MCP_SDK_DIR;
  if (!node_runs()) GTEST_SKIP() << "node is not installed";
  if (!fs::exists(dir / "node_modules/@modelcontextprotocol/sdk/package.json")) {
    GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in " << dir.string() << " (run scripts/setup.sh)";
  }
  tools_rig::Home home;
  auto host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  // Declared outside the block because the lanes below address this node, while the document guard
  // has to end before the server starts answering calls on the same host.
  vesk::NodeId svf;
  {
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    (void)b.add_node_at(vesk::kRootId, "audio_out", vesk::Pos{});
    svf = *b.add_node_at(vesk::kRootId, "svf", vesk::Pos{4, 0});
  }
  auto deck = std::make_shared<vesk::GestureDeck>();
  deck->set_sample_rate(48000);
  host->set_gesture_deck(deck);
  auto served = vesk::mcp::Server::spawn(
      [&](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
        // Built once per server and captured by value in the factory, so every session works on
        // the same grid. A gesture queued in one call is therefore still there for the next.
        auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)), rt, vesk::nodes::shared_registry());
        return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
      },
      0, vesk::mcp::parse_tools("all"));
  ASSERT_TRUE(served);
  std::optional<vesk::mcp::Server> server{std::move(*served)};

  using nlohmann::json;
  // Nested pairs that start with a string become a JSON object; the explicit array keeps the
  // single lane inside a list.
  const json g = {{"lanes", json::array({{{"param", svf.text() + ".cutoff"}, {"type", "ramp"}, {"to", 2000}, {"dur", 4}}})}};
  const auto call = [](std::string action, json args, std::string text, bool structured) {
    args["action"] = action;
    return json{{"name", "gesture"}, {"arguments", args}, {"text", text}, {"structured", structured}};
  };
  // The order matters. The first list needs an empty deck, the first queue takes id 1 and the next
  // takes id 2. Nothing here plays the deck, so gesture 1 stays live until its tag is cancelled,
  // and clear at the end finds nothing left.
  const json spec = {
      {"calls",
       json::array({call("list", json::object(), "[]", false),
                    call("queue", {{"gesture", g}, {"tag", "x"}, {"at_s", 5}}, "\"gesture_id\":1", true),
                    call("list", json::object(), "\"gesture_id\":1", false),
                    call("get", {{"gesture_id", 1}}, "\"lanes\"", true),
                    call("describe", {{"gesture", g}}, "\"kind\":\"ramp\"", true),
                    call("cancel", {{"tag", "nobody"}}, "no gesture is tagged", false),
                    call("cancel", {{"tag", "x"}}, "cancelled 1 gesture(s) tagged", false),
                    call("queue", {{"gesture", g}}, "\"gesture_id\":2", true),
                    call("cancel", {{"gesture_id", 2}}, "cancelled gesture 2", false),
                    call("clear", json::object(), "no gestures were running", false),
                    {{"name", "save_gesture"}, {"arguments", {{"gesture", g}, {"name", "riser"}}}, {"text", "saved 1 lane(s)"}, {"structured", false}},
                    {{"name", "load_gesture"}, {"arguments", {{"name", "riser"}}}, {"text", "\"lanes\""}, {"structured", true}}})}};
  const fs::path spec_file = home.path / "calls.json";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // client reads it.
  std::ofstream(spec_file) << spec.dump();
  const fs::path client = fs::path(VESK_MCP_SDK_CLIENT).parent_path() / "gesture_client.mjs";
  // The time limit turns a hanging client into a nonzero status, and 2>&1 brings its error text
  // into the failure message.
  const std::string cmd = "timeout 120 node '" + client.string() + "' '" + dir.string() + "' '" + server->endpoint() +
                          "' '" + spec_file.string() + "' 2>&1";
  auto [output, status] = run_client(cmd);
  EXPECT_EQ(status, 0) << output;
  // Checked besides the status, so a client that exits early with 0 does not pass.
  EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
}

}  // namespace gesture_sdk
