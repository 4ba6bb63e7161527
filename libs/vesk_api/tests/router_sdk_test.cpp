// The router served over stdio against the official MCP TypeScript SDK client (tests/sdk/client.mjs),
// through the system's node and the SDK package the tool framework's tests install (scripts/setup.sh
// runs `npm ci` there). Skips where either is missing.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dorvek_serial/json_value.hpp"
#include "fake_service.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/router.hpp"

namespace {

TEST(RouterSdkClient, ListsAndCallsEveryRoute) {
  namespace fs = std::filesystem;
  const fs::path sdk = VESK_API_SDK_DIR;
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  if (!fs::exists(sdk / "node_modules/@modelcontextprotocol/sdk/package.json")) {
    GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in " << sdk.string() << " (run scripts/setup.sh)";
  }
  // Every routed tool with its record's default fields as arguments.
  nlohmann::json calls = nlohmann::json::object();
  for (size_t i = 0; i < vesk::api::kToolCount; ++i) {
    const auto id = vesk::api::ToolId(i);
    if (!vesk::api::routed(id)) continue;
    const vesk::api::VeskRequest r = vesk_api_fake::default_request(id);
    calls[std::string(r.name())] =
        std::visit([](const auto& a) { return *dorvek::serial::try_to_json_value(a); }, r.variant());
  }
  const fs::path file = fs::temp_directory_path() / ("vesk_api_sdk_" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << calls.dump();
  const std::string cmd = "timeout 120 node '" VESK_API_SDK_CLIENT "' '" + sdk.string() +
                          "' '" VESK_API_STDIO_CANNED "' '" + file.string() + "' 2>&1";
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr) << "node could not be started";
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  const int st = ::pclose(p);
  fs::remove(file);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << output;
  EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
}

}  // namespace
