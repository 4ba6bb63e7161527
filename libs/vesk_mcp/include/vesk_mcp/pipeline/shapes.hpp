#pragma once
// Which shape of the tool pipeline each operation of the tool interface takes, and which requests
// the journal keeps.
//
//   edit        the edit protocol: write lock, the request as the current request while the
//               service runs, journaled when `journaled` (41 tools: the mutating ones but replay)
//   read        the read lock (32)
//   view_write  the write lock, no current request, no journal (11, replay among them)
//   render      the render protocol: the job built under the read lock, rendered off it (3)
//   per_action  the lock chosen by the action (midi, osc)
//   none        no lock: `help`, answered from the tool table
//
// `journaled` is true for exactly 21 request kinds. `NotYet` is the tool interface whose every
// operation answers "not implemented yet: {tool}" (kind code 2): the service handle derives from it,
// so a tool whose service has not arrived answers so rather than failing to build.

#include <cstdint>
#include <string>

#include "vesk_api/api.hpp"
#include "vesk_api/params.hpp"

namespace vesk::mcp {

enum class Shape : uint8_t { edit, read, view_write, render, per_action, none };

Shape shape_of(api::ToolId id);
bool journaled(api::ToolId id);

// The text of a tool whose service has not arrived.
std::string not_yet_text(api::ToolId id);

}  // namespace vesk::mcp

// The tool table names its reply types within the tool interface's namespace; they are looked up
// from a namespace outside `vesk`, where no other type of the same name is seen.
namespace vesk_mcp_not_yet {
using namespace vesk::api;
namespace api = vesk::api;

class NotYet : public api::VeskApi {
 public:
#define VESK_MCP_PROBE_help ~, 1
#define VESK_MCP_SECOND_(a, b, ...) b
#define VESK_MCP_SECOND(...) VESK_MCP_SECOND_(__VA_ARGS__)
#define VESK_MCP_IS_HELP(id_) VESK_MCP_SECOND(VESK_MCP_PROBE_##id_, 0, ~)
#define VESK_MCP_CAT_(a, b) a##b
#define VESK_MCP_CAT(a, b) VESK_MCP_CAT_(a, b)
#define VESK_MCP_OP_1(id_, Camel_, Reply_)
#define VESK_MCP_OP_0(id_, Camel_, Reply_) \
  void id_(api::VeskApi##Camel_##Params, api::Done<Reply_> done) override;
#define VESK_TOOL(id_, name_, Camel_, tier_, kind_, Reply_, ...) \
  VESK_MCP_CAT(VESK_MCP_OP_, VESK_MCP_IS_HELP(id_))(id_, Camel_, Reply_)
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
#undef VESK_MCP_OP_0
#undef VESK_MCP_OP_1
#undef VESK_MCP_CAT
#undef VESK_MCP_CAT_
#undef VESK_MCP_IS_HELP
#undef VESK_MCP_SECOND
#undef VESK_MCP_SECOND_
#undef VESK_MCP_PROBE_help
};

}  // namespace vesk_mcp_not_yet

namespace vesk::mcp {
using vesk_mcp_not_yet::NotYet;

}  // namespace vesk::mcp
