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
#include "vesk_api/args/types.hpp"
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
  // Every other action of the family tools, and the preset listing: each variant of each family.
  nlohmann::json more = nlohmann::json::array();
  auto actions = [&]<class Action>(const char* tool, size_t count) {
    for (size_t a = 1; a < count; ++a) {
      more.push_back({tool, {{"action", *dorvek::serial::try_to_json_value(Action(a))}}});
    }
  };
  actions.operator()<vesk::api::TakeAction>("take", 6);
  actions.operator()<vesk::api::GestureAction>("gesture", 6);
  actions.operator()<vesk::api::MidiAction>("midi", 11);
  more.push_back({"list_library", {{"kind", "presets"}}});
  const std::string stem = (fs::temp_directory_path() / ("vesk_api_sdk_" + std::to_string(::getpid()))).string();
  const fs::path file = stem + ".json", more_file = stem + "_more.json";
  std::ofstream(file) << calls.dump();
  std::ofstream(more_file) << more.dump();
  const std::string cmd = "timeout 120 node '" VESK_API_SDK_CLIENT "' '" + sdk.string() +
                          "' '" VESK_API_STDIO_CANNED "' '" + file.string() + "' '" + more_file.string() + "' 2>&1";
  std::string output;
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr) << "node could not be started";
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  const int st = ::pclose(p);
  fs::remove(file);
  fs::remove(more_file);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << output;
  EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
  EXPECT_NE(output.find("ok listed " + std::to_string(vesk::api::kToolCount - 1) + " tools"), std::string::npos)
      << output;
  EXPECT_NE(output.find(R"(ok take {"action":"capture"})"), std::string::npos) << output;
  EXPECT_NE(output.find(R"(ok list_library {"kind":"presets"})"), std::string::npos) << output;
}

}  // namespace
