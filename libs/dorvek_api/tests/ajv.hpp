#pragma once
// Runs ajv (2020-12, strict, union types allowed, the generator's number formats registered) over
// generated schemas, through the system's node and the packages installed next to the tests
// (scripts/setup.sh runs `npm ci` there). Where either is missing, the check says why instead.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ajv_check {

struct Run {
  std::optional<std::string> skipped;  // why ajv could not run
  int status = 0;                      // node's exit status: 0 when every case passed
  std::string output;                  // one line per case
};

// An entry of `cases`: {"name": …, "schema": …, "valid": [instances], "invalid": [instances]}.
inline Run validate(const nlohmann::json& cases) {
  namespace fs = std::filesystem;
  const fs::path dir = DORVEK_API_JS_DIR;
  if (std::system("command -v node >/dev/null 2>&1") != 0) return {"node is not installed"};
  if (!fs::exists(dir / "node_modules/ajv/dist/2020.js")) {
    return {"ajv is not installed in " + dir.string() + " (run scripts/setup.sh)"};
  }
  const fs::path file = fs::temp_directory_path() /
                        ("dorvek_api_ajv_" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << cases.dump();
  const std::string cmd = "node '" + (dir / "validate.mjs").string() + "' '" + file.string() + "' 2>&1";
  Run run;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {"node could not be started"};
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) run.output.append(buf, n);
  const int st = ::pclose(p);
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  fs::remove(file);
  return run;
}

}  // namespace ajv_check

// Validates `cases` with ajv inside a test: skips with the reason where ajv cannot run.
#define EXPECT_AJV_ACCEPTS(cases)                                  \
  do {                                                             \
    const ajv_check::Run ajv_run_ = ajv_check::validate(cases);    \
    if (ajv_run_.skipped) GTEST_SKIP() << *ajv_run_.skipped;       \
    EXPECT_EQ(ajv_run_.status, 0) << ajv_run_.output;              \
  } while (false)
