#pragma once
// The declaration of one advertised tool: the MCP tool object.
//
// A declaration holds the tool's name and description (texts of program lifetime, referred to,
// not copied), the JSON Schema of its arguments and, for a tool whose reply is a structured JSON
// object, the schema of that reply. Schemas are immutable JSON objects shared by reference: every
// declaration of one tool built on one thread holds the same input-schema object. Build
// declarations with `tool_spec<Args>` and reply schemas with `output_schema_for<Reply>`
// (tool_spec.hpp). A declaration has no title, annotations, icons or metadata.

#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace dorvek::api {

// An immutable JSON value shared by reference (schemas are always objects).
using SharedJson = std::shared_ptr<const nlohmann::json>;

struct Tool {
  std::string_view name;
  std::string_view description;
  SharedJson input_schema;
  SharedJson output_schema;  // null: the tool publishes no reply schema
};

// The tool as a tool listing writes it: "name", "description", "inputSchema" and, when there is
// one, "outputSchema".
nlohmann::json tool_json(const Tool& tool);

}  // namespace dorvek::api
