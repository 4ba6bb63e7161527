#pragma once
// The outside check of the files the tests write: Python's tomllib reads a file and lists every
// value it holds (path, type and value, texts as hex of their UTF-8 bytes, floats with 17 digits),
// and the project's TOML parser must list the same. Without python3 (3.11 or later, for tomllib)
// the check is skipped with a message.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dorvek_serial/toml.hpp"

namespace vesk::midi::testing {

inline constexpr const char* kTomllibScript = R"(import sys
try:
    import tomllib
except ImportError:
    sys.exit(3)
with open(sys.argv[1], 'rb') as f:
    doc = tomllib.load(f)
out = []
def walk(path, v):
    if isinstance(v, dict):
        if not v:
            out.append(path + '={}')
        for k, x in v.items():
            walk(path + '.' + k.encode('utf-8').hex(), x)
    elif isinstance(v, list):
        if not v:
            out.append(path + '=[]')
        for i, x in enumerate(v):
            walk(path + '[%d]' % i, x)
    elif isinstance(v, bool):
        out.append(path + '=b:' + ('true' if v else 'false'))
    elif isinstance(v, int):
        out.append(path + '=i:%d' % v)
    elif isinstance(v, float):
        out.append(path + '=f:%.17g' % v)
    elif isinstance(v, str):
        out.append(path + '=s:' + v.encode('utf-8').hex())
    else:
        out.append(path + '=?')
walk('', doc)
out.sort()
sys.stdout.write('\n'.join(out) + '\n')
)";

inline std::string hex_of(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += fmt::format("{:02x}", c);
  return out;
}

inline void dump_node(const std::string& path, const dorvek::serial::JNode& n, std::vector<std::string>& out) {
  using K = dorvek::serial::JNode::Kind;
  switch (n.kind) {
    case K::Object:
      if (n.members.empty()) out.push_back(path + "={}");
      for (const auto& [k, v] : n.members) dump_node(path + "." + hex_of(k), v, out);
      break;
    case K::Array:
      if (n.items.empty()) out.push_back(path + "=[]");
      for (size_t i = 0; i < n.items.size(); ++i) dump_node(fmt::format("{}[{}]", path, i), n.items[i], out);
      break;
    case K::Bool: out.push_back(path + (n.b ? "=b:true" : "=b:false")); break;
    case K::UInt: out.push_back(fmt::format("{}=i:{}", path, n.u)); break;
    case K::Int: out.push_back(fmt::format("{}=i:{}", path, n.i)); break;
    case K::Float: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", n.f);
      out.push_back(path + "=f:" + buf);
      break;
    }
    case K::String: out.push_back(path + "=s:" + hex_of(n.s)); break;
    case K::Null: out.push_back(path + "=?"); break;
  }
}

// The project parser's listing of a TOML text.
inline std::string our_listing(std::string_view text) {
  auto node = dorvek::serial::parse_toml(text);
  if (!node) return "parse error: " + node.error().to_string();
  std::vector<std::string> lines;
  dump_node("", *node, lines);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// tomllib's listing of the file, or nothing (with the reason in `why`) when it cannot run here.
inline std::optional<std::string> tomllib_listing(const std::filesystem::path& file, std::string& why) {
  const auto script = std::filesystem::temp_directory_path() / fmt::format("vesk_tomllib_{}.py", ::getpid());
  std::ofstream(script) << kTomllibScript;
  const std::string command = fmt::format("python3 '{}' '{}' 2>&1", script.string(), file.string());
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    why = "popen failed";
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = ::pclose(pipe);
  std::filesystem::remove(script);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 127) {
    why = "python3 is not installed";
    return std::nullopt;
  }
  if (code == 3) {
    why = "python3 has no tomllib (3.11 or later needed)";
    return std::nullopt;
  }
  if (code != 0) return "tomllib failed: " + out;
  return out;
}

// Whether tomllib can be run here (asked once).
inline const std::optional<std::string>& tomllib_missing() {
  static const std::optional<std::string> missing = [] () -> std::optional<std::string> {
    const auto probe = std::filesystem::temp_directory_path() / fmt::format("vesk_tomllib_probe_{}.toml", ::getpid());
    std::ofstream(probe) << "a = 1\n";
    std::string why;
    auto listed = tomllib_listing(probe, why);
    std::filesystem::remove(probe);
    if (!listed) return why;
    return std::nullopt;
  }();
  return missing;
}

// Expects tomllib to read the file and find what the project's parser finds; a no-op where tomllib
// is missing (the tests that exist for the outside check skip with the reason).
inline void expect_tomllib_agrees(const std::filesystem::path& file) {
  if (tomllib_missing()) return;
  std::string why;
  auto theirs = tomllib_listing(file, why);
  ASSERT_TRUE(theirs) << why;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(*theirs, our_listing(text.str())) << "in " << file;
}

}  // namespace vesk::midi::testing
