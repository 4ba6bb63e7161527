/*
 * Runs the calling gtest test again as a child process in a new network namespace and turns the
 * child's exit status and printed output into an Outcome. enter() runs in both processes and tells
 * them apart by an environment variable: the child prepares its loopback and goes on to the test
 * body, while the parent picks an unshare command, waits for the child and reports a pass, a
 * failure or a skip. The work on interfaces goes through shell commands.
 */
#include "netns.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace dorvek::link::netns {

namespace {

constexpr const char* kInside = "DORVEK_LINK_NETNS";

// The command that makes a namespace here, or nothing.
const std::optional<std::string>& unshare_command() {
  // Probed once per process by running `true` in a namespace. The plain form comes first; the
  // second maps the user to root for callers without that privilege.
  static const std::optional<std::string> cmd = []() -> std::optional<std::string> {
    if (!have("unshare")) return std::nullopt;
    if (sh("unshare -n true >/dev/null 2>&1")) return std::string("unshare -n");
    if (sh("unshare --map-root-user -n true >/dev/null 2>&1")) return std::string("unshare --map-root-user -n");
    return std::nullopt;
  }();
  return cmd;
}

std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // pclose gives a wait status, not an exit code, so callers can compare it with 0 and nothing
  // else. The output is read to its end first, or a child blocked on a full pipe would never exit.
  status = ::pclose(p);
  return out;
}

}  // namespace

bool sh(const std::string& command) {
  const int rc = std::system(command.c_str());
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

bool wait_carrier(const std::string& name) {
  return sh("for i in $(seq 200); do ip link show " + name +
            " 2>/dev/null | grep -q 'state UP' && exit 0; sleep 0.01; done; exit 1");
}

bool have(const std::string& program) { return sh("command -v " + program + " >/dev/null 2>&1"); }

Outcome enter() {
  if (std::getenv(kInside)) {
    if (!have("ip")) return {false, "the namespace cannot be set up: the program `ip` (iproute2) is missing"};
    if (!sh("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo"))
      return {false, "the namespace's loopback could not be set up with `ip`"};
    return {true, std::nullopt};
  }
  const auto& unshare = unshare_command();
  if (!unshare)
    return {false, "no network namespace can be made here (`unshare -n` and `unshare --map-root-user -n` both failed)"};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::array<char, 4096> exe{};
  const ssize_t len = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (len <= 0) return {false, "the test program cannot find itself to run in a namespace"};
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  int status = 0;
  const std::string out = run(std::string(kInside) + "=1 " + *unshare + " '" + std::string(exe.data(), len) +
                                  "' --gtest_filter=" + filter + " --gtest_color=no 2>&1",
                              status);
  const bool skipped = out.find("[  SKIPPED ] 1 test") != std::string::npos;
  // Exit status 0 is not enough: gtest also returns 0 when the filter matched no test, so the
  // summary must name one test passed or skipped.
  if (status != 0 || (!skipped && out.find("[  PASSED  ] 1 test") == std::string::npos)) {
    ADD_FAILURE() << "in its network namespace:\n" << out;
    return {};
  }
  if (skipped) {
    // gtest writes "file:line: Skipped" and the message on the lines after it.
    std::string message = "skipped in its network namespace";
    const auto at = out.find("Skipped\n");
    if (at != std::string::npos) {
      // 8 is the length of "Skipped\n".
      const auto begin = at + 8;
      const auto end = out.find("\n[", begin);
      message = out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      while (!message.empty() && message.back() == '\n') message.pop_back();
    }
    return {false, message};
  }
  return {};
}

}  // namespace dorvek::link::netns
