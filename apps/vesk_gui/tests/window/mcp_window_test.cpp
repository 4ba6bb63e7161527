// The program in its window with "--mcp --port 0", met by an agent through the official MCP SDK
// client: its edit lands in the window's document as one undo entry, the tier change from the
// settings path reaches the client, and a web page's foreign Host header is refused.

#include <stdio.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "mcp_client.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/mcp.hpp"
#include "vesk_gui/window.hpp"

namespace vesk::gui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool have_display() {
  const char* x11 = std::getenv("DISPLAY");
  return x11 != nullptr && *x11 != '\0';
}

bool have_node() { return std::system("command -v node >/dev/null 2>&1") == 0; }

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

// Runs a command, handing each line of its output to `line`; its output and exit status.
std::pair<std::string, int> run_lines(const std::string& cmd, const std::function<void(const std::string&)>& line) {
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {"could not start: " + cmd, -1};
  char buf[8192];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string l(buf);
    output += l;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    line(l);
  }
  const int st = ::pclose(p);
  return {output, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

TEST(McpWindow, AnAgentsEditLandsInTheWindowsDocumentAndHistoryAndAForeignHostIsRefused) {
  if (!have_display()) GTEST_SKIP() << "no display: these tests run under xvfb-run (scripts/setup.sh installs xvfb)";
  if (!have_node()) GTEST_SKIP() << "node is not installed";
  const fs::path sdk = VESK_GUI_SDK_DIR;
  if (!fs::exists(sdk / "node_modules/@modelcontextprotocol/sdk/package.json"))
    GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in " << sdk.string() << " (run scripts/setup.sh)";
  testing::ScratchHome home;

  // What the GUI thread hands the script thread, and what the script asks of the GUI thread.
  std::mutex mutex;
  std::optional<McpStatus> status;
  size_t nodes_at_start = 0;
  std::atomic<bool> set_tools{false}, tools_set{false}, look{false}, looked{false}, script_done{false};
  size_t nodes_after_agent = 0, nodes_after_undo = 0;

  RunnerHooks hooks;
  hooks.wait = 5ms;
  std::thread script;
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    if (n == 1) {
      {
        std::lock_guard lock(mutex);
        if (app.mcp_host()) status = app.mcp_host()->status();
        nodes_at_start = app.shared().lock()->builder.doc().nodes.size();
      }
      script = std::thread([&] {
        // The agent through the SDK client; the tier change comes from the settings' path.
        std::string endpoint;
        {
          std::lock_guard lock(mutex);
          if (status && status->state == "serving") endpoint = status->endpoint;
        }
        if (!endpoint.empty()) {
          const std::string cmd = "timeout 60 node '" VESK_GUI_MCP_CLIENT "' '" + sdk.string() + "' '" + endpoint +
                                  "' 2>&1";
          auto [output, exit] = run_lines(cmd, [&](const std::string& l) {
            if (l == "SET_TOOLS") set_tools = true;
          });
          EXPECT_EQ(exit, 0) << output;
          EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
          EXPECT_TRUE(tools_set.load());

          // A web page in a browser reaches the loopback port too, with its own Host header.
          const uint16_t port = testing::endpoint_port(endpoint);
          const testing::RawAnswer page = testing::post_with_host(port, "evil.example:" + std::to_string(port));
          EXPECT_EQ(page.status, 403);
          EXPECT_FALSE(page.session) << "a refused page got a session";
        }
        look = true;
        EXPECT_TRUE(eventually([&] { return looked.load(); }));
        script_done = true;
      });
    }
    if (set_tools.exchange(false)) {
      app.mcp_host()->set_tools({"edit", "perform"});
      tools_set = true;
    }
    if (look.exchange(false)) {
      auto editor = app.shared().lock();
      nodes_after_agent = editor->builder.doc().nodes.size();
      editor->undo();
      nodes_after_undo = editor->builder.doc().nodes.size();
      looked = true;
    }
    if (script_done) platform.close();
  };
  const std::vector<std::string> args{"--mcp", "--port", "0", "--no-link", "--no-osc"};
  ::testing::internal::CaptureStderr();
  const int exit = run(args, glfw_runner(std::move(hooks)));
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (script.joinable()) script.join();

  EXPECT_EQ(exit, 0);
  ASSERT_TRUE(status);
  ASSERT_EQ(status->state, "serving") << status->line();
  EXPECT_EQ(testing::endpoint_port(status->endpoint) != 0, true) << "--port 0 serves on a port the status names";
  EXPECT_NE(err.find("vesk-gui: " + status->line() + "\n"), std::string::npos) << err;
  EXPECT_EQ(nodes_after_agent, nodes_at_start + 1) << "the agent's block is in the window's document, alone";
  EXPECT_EQ(nodes_after_undo, nodes_at_start) << "one undo of the editor takes it away";
  EXPECT_FALSE(testing::accepts(testing::endpoint_port(status->endpoint))) << "the server outlived the window";
}

}  // namespace
}  // namespace vesk::gui
