#pragma once
// A tool interface for tests whose every operation but `help` answers "not implemented yet:
// {tool}" (kind code 2): a test service overrides the few operations it watches.

#include <string>

#include <fmt/format.h>

#include "vesk_api/api.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/params.hpp"

namespace vesk::mcp::testing {

inline std::string not_yet_text(api::ToolId id) { return fmt::format("not implemented yet: {}", api::row(id).name); }

}  // namespace vesk::mcp::testing

// The tool table names its reply types within the tool interface's namespace; they are looked up
// from a namespace outside `vesk`, where no other type of the same name is seen.
namespace vesk_mcp_not_yet {
using namespace vesk::api;
namespace api = vesk::api;

// `help` keeps the interface's own body: the preprocessor tells it from the other rows by pasting
// its name onto a probe that only `help` completes.
class NotYet : public api::VeskApi {
 public:
#define VESK_MCP_PROBE_help ~, 1
#define VESK_MCP_SECOND_(a, b, ...) b
#define VESK_MCP_SECOND(...) VESK_MCP_SECOND_(__VA_ARGS__)
#define VESK_MCP_IS_HELP(id_) VESK_MCP_SECOND(VESK_MCP_PROBE_##id_, 0, ~)
#define VESK_MCP_CAT_(a, b) a##b
#define VESK_MCP_CAT(a, b) VESK_MCP_CAT_(a, b)
#define VESK_MCP_OP_1(id_, Camel_, Reply_)
#define VESK_MCP_OP_0(id_, Camel_, Reply_)                                                        \
  void id_(api::VeskApi##Camel_##Params, api::Done<Reply_> done) override {                       \
    done(dorvek::unexpected(                                                                      \
        api::ApiError{vesk::mcp::testing::not_yet_text(api::ToolId::id_), api::ApiError::kFailed})); \
  }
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

namespace vesk::mcp::testing {
using vesk_mcp_not_yet::NotYet;
}  // namespace vesk::mcp::testing
