#pragma once
// The tool table of the agent tool interface: `VESK_API_META`, the service "VeskApi" with one row
// per operation in declaration order (tools.inc), and `VESK_API_TIERS`, the ordered tier names.
//
// 90 rows: 89 tools (edit 34, organise 28, perform 17, session 10) and `analyze` at index 45, which
// is no tool (no tier, no flag: never listed, routed or answered by help). `help` is the last row.
// Replies: 49 structured JSON, 38 plain text, 2 media (`screenshot`, `listen`). 241 arguments, 138
// of them optional. Tiers only shape the tool list: every tool is callable whichever tiers are
// advertised, so they are no safety switch.
//
// The table is a constant built into the program (constinit): nothing in it is allocated at run
// time, and any thread reads it without a lock. The schema functions of a row are only called
// when tools are declared.

#include <array>
#include <span>
#include <string_view>

#include "dorvek_api/meta/service.hpp"
#include "vesk_api/declaration.hpp"

namespace vesk::api {

extern const dorvek::api::ServiceMeta VESK_API_META;

inline constexpr std::array<std::string_view, 4> VESK_API_TIERS = {"edit", "organise", "perform",
                                                                   "session"};

// The kind of each argument of the table, in the table's argument order (row by row).
std::span<const ArgKind> arg_kinds(ToolId id);

// The row of an operation.
const dorvek::api::MethodMeta& row(ToolId id);

}  // namespace vesk::api
