// The program that serves a patch file: started on a free port, it prints its endpoint, answers an
// MCP client's edits, and stops cleanly on SIGTERM; a bad command line or patch is refused.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server_rig.hpp"

// Runs the server executable as a real child process and judges it from outside, by its printed
// lines, its HTTP answers and its exit status. A `Child` owns both the process and the read end of
// a pipe that carries its output. Tests read what they need first and wait for the exit
// afterwards; a child nobody waited for is killed and reaped on destruction, so a failed assertion
// leaves no server running.
extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;

  explicit Child(std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    // Stdout and stderr share the pipe, so a test needn't know which one carries a message.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // With the parent's write end closed, only the child's copies remain, so reading ends when it
    // exits.
    out = ::fdopen(fds[0], "r");
  }
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out) std::fclose(out);
  }
  std::string line() {
    char buf[4096];
    if (!out || !std::fgets(buf, sizeof buf, out)) return {};
    return buf;
  }
  int wait() {
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Forgotten once reaped, so the destructor can't signal a process that has since taken the
    // number.
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST(ServeApp, ServesAPatchFileAndStopsOnSigterm) {
  Child app({VESK_MCP_SERVE, VESK_MCP_DEMO_PATCH, "--port", "0", "--tools", "all"});
  ASSERT_GT(app.pid, 0);
  const std::string line = app.line();
  const size_t at = line.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line;
  // 17 is the length of the prefix searched for; `stoi` stops at the slash after the digits.
  const int port = std::stoi(line.substr(at + 17));
  EXPECT_NE(line.find("/mcp"), std::string::npos);

  server_rig::Client c{uint16_t(port)};
  ASSERT_TRUE(c.open());
  auto added = nlohmann::json::parse(
      c.post(server_rig::request_body(2, "tools/call", {{"name", "add_node"}, {"arguments", {{"kind", "gain"}}}}))->body);
  EXPECT_EQ(added["result"]["isError"], false) << added.dump();
  EXPECT_TRUE(added["result"]["structuredContent"].contains("id")) << added.dump();

  ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0);
}

TEST(ServeApp, RefusesABadCommandLineOrPatch) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{VESK_MCP_SERVE}, "no patch file given"},
      {{VESK_MCP_SERVE, VESK_MCP_DEMO_PATCH, "--port", "70000"}, "--port takes a number from 0 to 65535"},
      {{VESK_MCP_SERVE, VESK_MCP_DEMO_PATCH, "--bogus"}, "unknown option --bogus"},
      {{VESK_MCP_SERVE, "/nonexistent/none.veskpatch"}, "vesk_mcp_serve: "},
  };
  for (const Case& k : cases) {
    Child app(k.args);
    ASSERT_GT(app.pid, 0);
    std::string all;
    // A blank line still holds its newline, so an empty string means end of output.
    for (std::string l = app.line(); !l.empty(); l = app.line()) all += l;
    EXPECT_EQ(app.wait(), 1) << all;
    EXPECT_NE(all.find(k.says), std::string::npos) << all;
  }
}

}  // namespace
