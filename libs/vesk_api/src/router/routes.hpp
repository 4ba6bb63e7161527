#pragma once
// The tool router's routes, built in parts: each part (part_0.cpp …) instantiates the call adapters
// of its share of the tool table, so that no one unit holds all ninety and the parts compile side
// by side. router.cpp adds the parts in table order.

#include <algorithm>
#include <array>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/use_awaitable.hpp>

#include "dorvek_api/mcp/json_response.hpp"
#include "dorvek_api/mcp/route.hpp"
#include "dorvek_api/meta/tool_spec.hpp"
#include "dorvek_serial/fatal.hpp"
#include "vesk_api/dispatch.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/router.hpp"

namespace vesk::api {
namespace router_detail {

using dorvek::api::CallAdapter;
using dorvek::api::CallOutcome;
using dorvek::api::ToolRouter;

enum class ReplyKind : uint8_t { json, text, media, none };

inline constexpr ReplyKind kReplyKind[] = {
#define VESK_TOOL(id_, name_, Camel_, tier_, kind_, ...) ReplyKind::kind_,
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
};

template <class T>
struct is_list : std::false_type {};
template <class T>
struct is_list<std::vector<T>> : std::true_type {};

// Replies that are lists: JSON arrays, with no structured content and no output schema.
inline constexpr bool kListReply[] = {
#define VESK_TOOL(id_, name_, Camel_, tier_, kind_, Reply_, ...) is_list<Reply_>::value,
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
};

// Every tool is routed but `analyze`, which is no tool.
constexpr bool is_routed(ToolId id) { return id != ToolId::analyze; }

// Structured replies declared without an output schema. The document is any JSON value, whose
// schema has no object root; the families whose alternatives include a list, a text or another
// root (`take`, `gesture`, `midi`, `list_library`) have an `anyOf` root.
inline constexpr ToolId kWithoutOutputSchema[] = {
    ToolId::get_document,  ToolId::undo,    ToolId::redo,         ToolId::history,
    ToolId::goto_,         ToolId::journal, ToolId::replay,       ToolId::list_library,
    ToolId::gesture,       ToolId::stop_capture, ToolId::take,    ToolId::load_gesture,
    ToolId::load_sequence, ToolId::midi,    ToolId::osc};

constexpr bool declares_output_schema(ToolId id) {
  return kReplyKind[size_t(id)] == ReplyKind::json && !kListReply[size_t(id)] &&
         std::ranges::find(kWithoutOutputSchema, id) == std::end(kWithoutOutputSchema);
}

// Starts operation I on the service.
template <ToolId I>
struct Op;
#define VESK_TOOL(id_, ...)                                                        \
  template <>                                                                      \
  struct Op<ToolId::id_> {                                                         \
    static void start(VeskApi& s, Params<ToolId::id_> a, Done<Reply<ToolId::id_>> d) { \
      s.id_(std::move(a), std::move(d));                                           \
    }                                                                              \
  };
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END

// What a tool's call awaits, whichever the tool: the response of its operation.
using Outcome = dorvek::Result<VeskResponse, ApiError>;
// Starts the operation of a request of one tool, with a completion taking the response.
using StartFn = void (*)(VeskApi& s, VeskRequest&& request, Done<VeskResponse> done);
// The tool result of one tool's response.
using RespondFn = CallOutcome (*)(Outcome response);

// Awaits the operation of `request` started by `start`: the completion, from whichever thread the
// service calls it on, resumes the caller on its own executor, where `respond` makes the result.
// One coroutine serves every tool (router.cpp): the tools differ only in `start` and `respond`.
asio::awaitable<CallOutcome> await_call(std::shared_ptr<VeskApi> service, VeskRequest request, StartFn start,
                                        RespondFn respond);

template <ToolId I>
void start(VeskApi& s, VeskRequest&& request, Done<VeskResponse> done) {
  Params<I>* args = request.get_if<I>();
  DORVEK_ASSERT(args != nullptr, "a tool's call starts a request of that tool");
  Op<I>::start(s, std::move(*args), [done = std::move(done)](dorvek::Result<Reply<I>, ApiError> outcome) {
    if (outcome) {
      done(VeskResponse::of<I>(std::move(*outcome)));
    } else {
      done(dorvek::unexpected(std::move(outcome.error())));
    }
  });
}

template <ToolId I>
CallOutcome respond(Outcome response) {
  if (!response) return dorvek::api::error_response(std::move(response.error()));
  Reply<I>* reply = response->template get_if<I>();
  DORVEK_ASSERT(reply != nullptr, "a tool's operation answers that tool's reply");
  if constexpr (kReplyKind[size_t(I)] == ReplyKind::text) {
    return dorvek::api::text_response(std::move(*reply));
  } else if constexpr (kReplyKind[size_t(I)] == ReplyKind::media) {
    // The view's blocks are the whole result: no structured content.
    dorvek::api::ToolResult result;
    result.content = std::move(*reply).into_content_blocks();
    return result;
  } else {
    static_assert(kReplyKind[size_t(I)] == ReplyKind::json);
    return dorvek::api::json_response(dorvek::Result<Reply<I>, ApiError>(std::move(*reply)));
  }
}

// The -32602 refusal of arguments that do not read, with the reader's sentence (as
// `dorvek::api::typed_adapter` words it). Shared by every tool (router.cpp).
asio::awaitable<CallOutcome> refuse_arguments(std::string reason);

// Reads the arguments, then awaits the call: `dorvek::api::typed_adapter`'s steps, with the
// coroutines shared by every tool instead of one per tool.
template <ToolId I>
CallAdapter adapter(std::shared_ptr<VeskApi> service) {
  return [service = std::move(service)](const nlohmann::json& arguments) -> asio::awaitable<CallOutcome> {
    dorvek::serial::Res<Params<I>> args = dorvek::serial::from_json_value<Params<I>>(arguments);
    if (!args) return refuse_arguments(args.error().to_string());
    return await_call(service, VeskRequest(std::move(*args)), &start<I>, &respond<I>);
  };
}

template <ToolId I>
void add_route(ToolRouter& router, const std::shared_ptr<VeskApi>& service) {
  const dorvek::api::MethodMeta& m = row(I);
  dorvek::api::SharedJson output;
  if constexpr (declares_output_schema(I)) {
    output = dorvek::api::output_schema_for<Reply<I>>();
    DORVEK_ASSERT(output != nullptr, "an object reply publishes its schema");
  }
  router.add(dorvek::api::tool_spec<Params<I>>(m.name, m.short_desc, std::move(output)),
             adapter<I>(service));
}

template <ToolId I>
void add_route_if_routed(ToolRouter& router, const std::shared_ptr<VeskApi>& service) {
  if constexpr (is_routed(I)) add_route<I>(router, service);
}

// The parts, and the share of the table each one routes: tools [part_begin(k), part_begin(k + 1)).
inline constexpr size_t kRouteParts = 4;
constexpr size_t part_begin(size_t part) { return kToolCount * part / kRouteParts; }

// Adds the routes of part `Part`'s tools, in table order.
template <size_t Part>
void add_part(ToolRouter& router, const std::shared_ptr<VeskApi>& service) {
  constexpr size_t begin = part_begin(Part), end = part_begin(Part + 1);
  [&]<size_t... K>(std::index_sequence<K...>) {
    (add_route_if_routed<ToolId(begin + K)>(router, service), ...);
  }(std::make_index_sequence<end - begin>{});
}

void add_part_0(ToolRouter& router, const std::shared_ptr<VeskApi>& service);
void add_part_1(ToolRouter& router, const std::shared_ptr<VeskApi>& service);
void add_part_2(ToolRouter& router, const std::shared_ptr<VeskApi>& service);
void add_part_3(ToolRouter& router, const std::shared_ptr<VeskApi>& service);

}  // namespace router_detail
}  // namespace vesk::api
