/*
 * Expands the tool table several times into parallel constexpr arrays and joins them into one
 * metadata row per tool. Arguments of all tools lie in one flat array; per-tool counts and their
 * running sum cut out each tool's slice. A `ToolId` is used directly as the row index, so the enum
 * and the table must keep the same order.
 */
#include "vesk_api/meta.hpp"

#include <nlohmann/json.hpp>

#include "dorvek_api/meta/tool_spec.hpp"
#include "dorvek_serial/fatal.hpp"
#include "vesk_api/params.hpp"
#include "vesk_api/replies.hpp"

namespace vesk::api {

namespace {

using dorvek::api::ArgMeta;
using dorvek::api::MethodMeta;
using dorvek::api::schema_of;

// Pasted with the presence word of an argument, so any word but `req` or `opt` fails to compile.
#define VESK_OPTIONAL_req false
#define VESK_OPTIONAL_opt true

// Every argument of the table, row after row.
constexpr ArgMeta kArgs[] = {
#define VESK_TOOL(...)
#define VESK_ARG(id_, name_, kind_, presence_, doc_) {name_, doc_, VESK_OPTIONAL_##presence_},
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
};

// Parallel to `kArgs`, so one slice fits both.
constexpr ArgKind kKinds[] = {
#define VESK_TOOL(...)
#define VESK_ARG(id_, name_, kind_, ...) ArgKind::kind_,
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
};

// The argument count of each row.
constexpr size_t kCounts[] = {
#define VESK_TOOL(...) 0
#define VESK_ARG(...) +1
#define VESK_END(id_) ,
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
};
static_assert(std::size(kCounts) == kToolCount);

// Running sum with one extra slot: counts 2, 0, 3 give 0, 2, 2, 5. A tool without arguments gets
// an empty slice.
constexpr std::array<size_t, kToolCount + 1> kFirst = [] {
  std::array<size_t, kToolCount + 1> first{};
  for (size_t i = 0; i < kToolCount; ++i) first[i + 1] = first[i] + kCounts[i];
  return first;
}();
static_assert(kFirst[kToolCount] == std::size(kArgs));

constexpr std::span<const ArgMeta> args_of(ToolId id) {
  return std::span<const ArgMeta>(kArgs).subspan(kFirst[size_t(id)], kCounts[size_t(id)]);
}

// reply_kind → is_tool, text_reply, media_reply
#define VESK_FLAGS_json .is_tool = true
#define VESK_FLAGS_text .is_tool = true, .text_reply = true
#define VESK_FLAGS_media .is_tool = true, .media_reply = true
#define VESK_FLAGS_none .is_tool = false

constexpr MethodMeta kRows[] = {
#define VESK_TOOL(id_, name_, Camel_, tier_, kind_, Reply_, reply_name_, short_, more_)            \
  {.name = name_, .method = name_, .short_desc = short_, .long_desc = short_ more_, .tier = tier_, \
   .args = args_of(ToolId::id_), .reply_type = reply_name_,                                      \
   .args_schema = &schema_of<Params<ToolId::id_>>, .reply_schema = &schema_of<Reply_>,           \
   VESK_FLAGS_##kind_},
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
};
static_assert(std::size(kRows) == kToolCount);
// Spot checks that enum and table have not drifted apart.
static_assert(kRows[size_t(ToolId::analyze)].name == "analyze");
static_assert(kRows[kToolCount - 1].name == "help");

}  // namespace

// `constinit` rules out dynamic initialization, so other static initializers can read it.
constinit const dorvek::api::ServiceMeta VESK_API_META{"VeskApi", kRows,
                                                       "libs/vesk_api/include/vesk_api/tools.inc"};

std::span<const ArgKind> arg_kinds(ToolId id) {
  return std::span<const ArgKind>(kKinds).subspan(kFirst[size_t(id)], kCounts[size_t(id)]);
}

// Unlike `arg_kinds`, this asserts the range before indexing.
const MethodMeta& row(ToolId id) {
  DORVEK_ASSERT(size_t(id) < kToolCount, "a tool id within the table");
  return kRows[size_t(id)];
}

}  // namespace vesk::api
