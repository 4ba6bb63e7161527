// The stdio test program against the official MCP TypeScript SDK client (tests/sdk/client.mjs),
// through the system's node and the packages installed next to the script (scripts/setup.sh runs
// `npm ci` there). Skips where either is missing.

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(McpSdkClient, InitializesListsCallsAndHearsListChanges) {
  namespace fs = std::filesystem;
  const fs::path dir = DORVEK_API_SDK_DIR;
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  if (!fs::exists(dir / "node_modules/@modelcontextprotocol/sdk/package.json")) {
    GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in " << dir.string() << " (run scripts/setup.sh)";
  }
  const std::string cmd = "timeout 120 node '" + (dir / "client.mjs").string() + "' '" DORVEK_API_STDIO_TOY "' 2>&1";
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr) << "node could not be started";
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  const int st = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << output;
  EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
}

}  // namespace
