#include <unordered_map>
#include <variant>

#include "dorvek_api/meta/tool_spec.hpp"
#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/text.hpp"

namespace dorvek::api {

namespace {

// The schema of an argument record as declared, or why it cannot be one.
using Outcome = std::variant<SharedJson, std::string>;

// This thread's memo: record type → generated root schema, and → the checked and stripped input
// schema (or the reason it failed). Only this thread reads or writes it, so it takes no lock.
struct Memo {
  std::unordered_map<std::type_index, SharedJson> roots;
  std::unordered_map<std::type_index, Outcome> inputs;
};
thread_local Memo memo;

nlohmann::json without_title(const nlohmann::json& root) {
  nlohmann::json s = root;
  s.erase("title");
  s.erase("description");
  return s;
}

// MCP requires a tool's schema under `label` to be rooted in type "object".
Outcome check_and_strip(const nlohmann::json& root, std::string_view label) {
  const auto t = root.find("type");
  if (t == root.end()) {
    return "Schema is missing 'type' field. MCP specification requires " + std::string(label) +
           " to have root type 'object'.";
  }
  if (!t->is_string()) {
    return "Schema 'type' field has unexpected format: " + serial::value_text(*t) +
           "; expected \"object\".";
  }
  const std::string& found = t->get_ref<const std::string&>();
  if (found != "object") {
    return "MCP specification requires tool " + std::string(label) +
           " to have root type 'object', but found '" + found + "'.";
  }
  return std::make_shared<const nlohmann::json>(without_title(root));
}

SharedJson root_schema(std::type_index key, SchemaFn generate) {
  if (auto it = memo.roots.find(key); it != memo.roots.end()) return it->second;
  nlohmann::json root = generate();
  DORVEK_ASSERT(root.is_object(), "a schema document is an object");
  auto shared = std::make_shared<const nlohmann::json>(std::move(root));
  memo.roots[key] = shared;
  return shared;
}

}  // namespace

namespace detail {

Tool declare(std::type_index args, SchemaFn generate, std::string_view name,
             std::string_view description, SharedJson output_schema) {
  auto it = memo.inputs.find(args);
  if (it == memo.inputs.end()) {
    const SharedJson root = root_schema(args, generate);
    it = memo.inputs.emplace(args, check_and_strip(*root, "inputSchema")).first;
  }
  if (const auto* reason = std::get_if<std::string>(&it->second)) {
    fatal("invalid input schema for tool " + serial::debug_str(name) + ": " + *reason);
  }
  return Tool{name, description, std::get<SharedJson>(it->second), std::move(output_schema)};
}

SharedJson object_schema(nlohmann::json root) {
  const auto t = root.find("type");
  if (!root.is_object() || t == root.end() || *t != "object") return nullptr;
  return std::make_shared<const nlohmann::json>(without_title(root));
}

}  // namespace detail

nlohmann::json tool_json(const Tool& tool) {
  nlohmann::json j = {{"name", std::string(tool.name)},
                      {"description", std::string(tool.description)},
                      {"inputSchema", *tool.input_schema}};
  if (tool.output_schema) j["outputSchema"] = *tool.output_schema;
  return j;
}

}  // namespace dorvek::api
