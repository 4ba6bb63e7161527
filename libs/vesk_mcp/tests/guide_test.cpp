// The agent guide against the tools as they answer today: every tool, argument, reply field and
// module that the guide names in backticks exists, and every call it writes out, `tool(arg: …)`,
// names arguments of that tool.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vesk_api/meta.hpp"
#include "vesk_mcp/pipeline/session.hpp"
#include "vesk_nodes/table.hpp"

namespace {

// Property names, definition names and enumerated texts anywhere in a schema.
void gather_schema_words(const nlohmann::json& schema, std::set<std::string>& out) {
  // An array has no names of its own, but its items can be schemas, so the walk passes through it.
  if (schema.is_array()) {
    for (const auto& item : schema) gather_schema_words(item, out);
    return;
  }
  if (!schema.is_object()) return;
  for (const auto& [key, value] : schema.items()) {
    // The keys below these two are names, so they are taken here. The recursion at the end of the
    // loop then enters the same object and reaches what each named schema holds.
    if ((key == "properties" || key == "$defs") && value.is_object())
      for (const auto& [name, _] : value.items()) out.insert(name);
    // The type checks on this and the next keyword matter because a property may itself be called
    // "enum" or "const": its value is then a schema object, which is not an array or a string.
    if (key == "enum" && value.is_array())
      for (const auto& word : value)
        if (word.is_string()) out.insert(word.get<std::string>());
    if (key == "const" && value.is_string()) out.insert(value.get<std::string>());
    gather_schema_words(value, out);
  }
}

// Decides which spans the test looks up: ASCII letters, digits and underscores with no leading
// digit. `add_node` is a word, while `3x`, `a.b` and the empty text are not.
bool guide_is_word(std::string_view s) {
  if (s.empty() || !(s[0] == '_' || (s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The result views the caller's characters, so it must not outlive them.
std::string_view guide_trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The argument names of a written call's parentheses: the text before the first colon of each
// top-level, comma-separated piece (values may nest brackets, braces and quoted text).
std::vector<std::string_view> guide_call_keys(std::string_view inside) {
  std::vector<std::string_view> keys;
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  // Cuts at `start`, which it reads by reference, so it has to run before `start` moves on. Given
  // `kind: "a,b", at: [1, 2]` the pieces yield `kind` and `at`. A piece without a colon is taken
  // whole, because substr accepts npos as its length.
  auto piece = [&](size_t end) {
    const std::string_view p = guide_trimmed(inside.substr(start, end - start));
    keys.push_back(guide_trimmed(p.substr(0, p.find(':'))));
  };
  for (size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    // Inside quotes a bracket or comma is plain text, so the depth stays as it was.
    if (quoted) {
      if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[' || c == '{' || c == '(') {
      ++depth;
    } else if (c == ']' || c == '}' || c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      piece(i);
      start = i + 1;
    }
  }
  // No comma follows the last piece, so it is closed here. Even empty text makes one piece, with
  // an empty key.
  piece(inside.size());
  return keys;
}

TEST(Guide, EveryToolAndArgumentItNamesIsInTheToolTable) {
  // The transparent comparator lets find and contains take a string_view without building a
  // string.
  std::map<std::string, std::set<std::string>, std::less<>> arguments;  // by tool
  std::set<std::string, std::less<>> known;
  for (const dorvek::api::MethodMeta& row : vesk::api::VESK_API_META.tools()) {
    // Indexing creates the entry even for a tool without arguments, so that its name is still
    // found below.
    std::set<std::string>& mine = arguments[std::string(row.name)];
    for (const dorvek::api::ArgMeta& arg : row.args) {
      mine.insert(std::string(arg.name));
      known.insert(std::string(arg.name));
    }
    std::set<std::string> words;
    // Either schema may be absent, hence the checks before the calls.
    if (row.args_schema) gather_schema_words(row.args_schema(), words);
    if (row.reply_schema) gather_schema_words(row.reply_schema(), words);
    known.insert(words.begin(), words.end());
  }
  for (std::string_view tier : vesk::api::VESK_API_TIERS) known.insert(std::string(tier));
  const vesk::Registry& registry = vesk::nodes::shared_registry();
  // Added by hand, so the guide may use the word whether or not a spec carries it.
  known.insert("subgrid");
  for (const vesk::ModuleSpec* spec : registry.specs()) {
    known.insert(std::string(spec->id));
    for (const vesk::PortSpec& port : spec->ports) {
      known.insert(std::string(port.name));
      if (port.knob) known.insert(std::string(port.knob->name));
    }
    for (const vesk::ArraySpec& array : registry.arrays(spec->id)) known.insert(std::string(array.name));
  }

  const std::string_view guide = vesk::mcp::agent_guide();
  std::vector<std::string> unknown;
  size_t calls = 0;
  for (size_t open = guide.find('`'); open != std::string_view::npos; open = guide.find('`', open + 1)) {
    const size_t close = guide.find('`', open + 1);
    // Fatal, because the span arithmetic below needs a real closing position.
    ASSERT_NE(close, std::string_view::npos) << "an unclosed backquote at byte " << open;
    const std::string_view span = guide.substr(open + 1, close - open - 1);
    // Moves past the closing backquote; otherwise the next search would take it for an opening one
    // and read the prose between two spans.
    open = close;
    const size_t paren = span.find('(');
    // The test for a parenthesis comes first, which also keeps back() away from an empty span.
    if (paren != std::string_view::npos && span.back() == ')' && guide_is_word(span.substr(0, paren))) {
      ++calls;
      const auto tool = arguments.find(span.substr(0, paren));
      if (tool == arguments.end()) {
        unknown.push_back(std::string(span) + " (no such tool)");
        continue;
      }
      // Drops the name and both parentheses: in `goto(id: 1)` the parenthesis is at 4 and the size
      // is 11, so 5 characters remain, "id: 1".
      for (std::string_view key : guide_call_keys(span.substr(paren + 1, span.size() - paren - 2)))
        if (!tool->second.contains(std::string(key))) unknown.push_back(std::string(span) + " (no argument " + std::string(key) + ")");
    } else if (guide_is_word(span) && !arguments.contains(span) && !known.contains(span)) {
      unknown.push_back(std::string(span));
    }
  }
  // The message is built only when the check fails, and it lists all the unknown names at once.
  EXPECT_TRUE(unknown.empty()) << [&] {
    std::string all;
    for (const std::string& u : unknown) all += "\n  `" + u + "`";
    return "the guide names what the tools do not have:" + all;
  }();
  // Without this the test would also pass on a guide in which no call was recognised.
  EXPECT_GT(calls, 0u) << "the guide writes out calls, whose arguments are checked";
}

}  // namespace
