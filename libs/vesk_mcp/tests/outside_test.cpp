// The server against outside clients: the official MCP SDK client over streamable HTTP, and the
// MCP conformance suite's server scenarios. Both run on the system's node with the packages that
// scripts/setup.sh installs; each skips with the reason where either is missing.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/router.hpp"
#include "vesk_nodes/table.hpp"

namespace {

namespace fs = std::filesystem;
using server_rig::Rig;

// The shell's `command -v` exits 0 when it finds node on the PATH. Both its streams go to
// /dev/null, so a probe on a machine without node adds nothing to the test output.
bool have_node() { return std::system("command -v node >/dev/null 2>&1") == 0; }

// Runs a command, handing each line of its output to `line`; gives the output and the exit status.
std::pair<std::string, int> run_lines(const std::string& cmd, const std::function<void(const std::string&)>& line) {
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  // A command that cannot start gives status -1 and its text as output, so the callers' check for
  // status 0 fails and prints the reason.
  if (!p) return {"could not start: " + cmd, -1};
  char buf[8192];
  // fgets stops at a newline or after 8191 characters, so a longer line reaches `line` in several
  // pieces, each as if it were a line of its own.
  while (std::fgets(buf, sizeof buf, p)) {
    std::string l(buf);
    output += l;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    // The callback runs on the test's thread while the command is still going, which lets a test
    // act on the server in the middle of a client's session.
    line(l);
  }
  const int st = ::pclose(p);
  // A child ended by a signal has no exit status of its own and is reported as -1, never as 0.
  return {output, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

// The names of the routed tools, of every tier or of the edit tier alone.
nlohmann::json routed_names(bool edit_only) {
  // Starting from an explicit array keeps an empty result as [] in the dumped spec; a default json
  // would be written as null.
  nlohmann::json out = nlohmann::json::array();
  for (size_t i = 0; i < vesk::api::kToolCount; ++i) {
    const auto id = vesk::api::ToolId(i);
    if (!vesk::api::routed(id)) continue;
    if (edit_only && vesk::api::row(id).tier != "edit") continue;
    out.push_back(std::string(vesk::api::row(id).name));
  }
  return out;
}

// The node script is the client and does the checking; this side serves the grid, writes the
// expected names and calls to a file, and narrows the tools when the script asks for it. The test
// passes on the script's exit status and its closing line.
TEST(SdkClient, InitializesListsCallsHearsTheListChangeAndEndsTheSession) {
  const fs::path dir = VESK_MCP_SDK_DIR;
  if (!have_node()) GTEST_SKIP() << "node is not installed";
  if (!fs::exists(dir / "node_modules/@modelcontextprotocol/sdk/package.json")) {
    GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in " << dir.string() << " (run scripts/setup.sh)";
  }
  // The agent edit service over a headless host, served.
  tools_rig::Home home;
  auto host = std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  auto served = vesk::mcp::Server::spawn(
      [&](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
        auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)), rt, vesk::nodes::shared_registry());
        // The grid is made once and captured by the returned factory, so the servers made for
        // different peers work on the same service, each with its own peer.
        return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(grid, tiers, peer); };
      },
      0, vesk::mcp::parse_tools("all"));
  ASSERT_TRUE(served);
  struct {
    std::optional<vesk::mcp::Server> server;
  } rig{std::move(*served)};
  using nlohmann::json;
  const json add = {{"AddNode", {{"kind", "gain"}, {"at", {{"x", 8}, {"y", 0}}}}}};
  // The second command of the batch that must fail: it names a node the calls before it have not
  // made. The expected error text counts commands from 0, so in [add, refused] it is command 1.
  const json refused = {{"RemoveNode", {{"node", "99:0"}}}};
  // The lists give the client the names to expect before and after the narrowing. In the calls,
  // "$0", "$1" and "$2" follow the order of the add_node calls: saw_osc, gain, then mixer. The
  // nodes added through apply do not count, so the mixer is "$2" although two more gains were
  // added before it.
  const json spec = {
      {"all", routed_names(false)},
      {"edit", routed_names(true)},
      {"calls",
       json::array({{{"name", "add_node"}, {"arguments", {{"kind", "saw_osc"}}}, {"text", "\"id\""}},
                    {{"name", "add_node"}, {"arguments", {{"kind", "gain"}, {"with_companion", false}}}, {"text", "\"id\""}},
                    {{"name", "connect"},
                     {"arguments", {{"from_node", "$0"}, {"from_port", "out"}, {"to_node", "$1"}, {"to_port", "in"}, {"amount", 0.5}}},
                     {"text", "(amount 0.5)"}},
                    {{"name", "apply"}, {"arguments", {{"commands", json::array({add, add})}}}, {"text", "\"applied\":2"}},
                    {{"name", "apply"}, {"arguments", {{"commands", json::array({add, refused})}}}, {"error", "command 1 rejected: "}},
                    {{"name", "remove_node"}, {"arguments", {{"node", "1:0"}}}, {"text", "removed "}},
                    // Replies that are arrays.
                    {{"name", "add_node"}, {"arguments", {{"kind", "mixer"}, {"with_companion", false}}}, {"text", "\"id\""}},
                    {{"name", "set_arity"}, {"arguments", {{"node", "$2"}, {"n", 4}}}, {"text", "\"in 4\""}},
                    {{"name", "swap_candidates"}, {"arguments", {{"node", "$2"}}}, {"text", "\"switch\""}},
                    {{"name", "get_graph"}, {"arguments", json::object()}, {"text", "\"nodes\""}},
                    {{"name", "help"}, {"arguments", {{"tool", "add_node"}}}, {"text", "add_node"}}})}};
  // The process id in the name keeps test processes running at the same time from writing over
  // each other's spec.
  const fs::path spec_file = fs::temp_directory_path() / ("vesk_mcp_sdk_" + std::to_string(::getpid()) + ".json");
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before node opens it.
  std::ofstream(spec_file) << spec.dump();
  // `timeout` ends a client that hangs after 120 seconds with a non-zero status, so the test fails
  // instead of blocking. Stderr joins stdout so that the failure message shows both.
  const std::string cmd = "timeout 120 node '" VESK_MCP_SDK_CLIENT "' '" + dir.string() + "' '" + rig.server->endpoint() +
                          "' '" + spec_file.string() + "' 2>&1";
  auto [output, status] = run_lines(cmd, [&](const std::string& l) {
    // The client prints this line when it is ready for the tool list to change. The comparison is
    // exact, which works because run_lines has already cut the line ending.
    if (l == "SET_TOOLS edit") rig.server->set_tools(std::vector<std::string>{"edit"});
  });
  fs::remove(spec_file);
  EXPECT_EQ(status, 0) << output;
  // The closing line is required besides status 0, so a script that ends early without an error
  // does not pass.
  EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
}

TEST(Conformance, TheServerScenariosPass) {
  const fs::path dir = VESK_MCP_CONFORMANCE_DIR;
  if (!have_node()) GTEST_SKIP() << "node is not installed";
  const fs::path cli = dir / "node_modules/@modelcontextprotocol/conformance/dist/index.js";
  if (!fs::exists(cli)) GTEST_SKIP() << "@modelcontextprotocol/conformance is not installed in " << dir.string() << " (run scripts/setup.sh)";
  Rig rig;
  ASSERT_TRUE(rig.server);
  // The scenarios speak to localhost, as a client on this machine would.
  const std::string url = "http://localhost:" + std::to_string(rig.port()) + "/mcp";
  // Each scenario is a fresh process against the same server. The checks are EXPECTs, so one
  // failing scenario does not keep the later ones from running.
  for (const char* scenario : {"server-initialize", "ping", "tools-list", "dns-rebinding-protection"}) {
    // The `cd` makes ./node20.mjs resolve inside the package directory, and `&&` turns a failed
    // `cd` into a failed status.
    const std::string cmd = "cd '" + dir.string() + "' && timeout 120 node --import ./node20.mjs '" + cli.string() +
                            "' server --url '" + url + "' --scenario " + scenario + " 2>&1";
    auto [output, status] = run_lines(cmd, [](const std::string&) {});
    EXPECT_EQ(status, 0) << scenario << "\n" << output;
    // The output is searched as well as the status, so a failure that is printed but not reflected
    // in the exit code still fails the test.
    EXPECT_EQ(output.find("FAILURE"), std::string::npos) << scenario << "\n" << output;
  }
}

}  // namespace
