#pragma once
// The tool router's routes, built in parts: each part (part_0.cpp …) instantiates the call adapters
// of its share of the tool table, so that no one unit holds all ninety and the parts compile side
// by side. router.cpp adds the parts in table order.

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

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

// A tool's call is read and answered by code of its own (the templates below, one small class of
// each per tool); the waiting in between is one coroutine for every tool (`run_call`, router.cpp).

// What an operation answered, turned into the call's outcome on the caller's executor.
struct Answer {
  virtual ~Answer() = default;
  virtual CallOutcome outcome() && = 0;
};

// Receives the answer, from whichever thread the service completes the operation on.
using Answered = std::function<void(std::unique_ptr<Answer>)>;

// A call whose arguments have been read: starts the operation once.
struct Call {
  virtual ~Call() = default;
  virtual void start(VeskApi& service, Answered answered) && = 0;
};

// Reads a call's arguments: the call, or -32602 "failed to deserialize parameters: …".
using ReadCall = dorvek::Result<std::unique_ptr<Call>, dorvek::api::RpcError> (*)(const nlohmann::json& arguments);

// Reads the arguments with `read`, starts the operation on the service and awaits its answer,
// which resumes the caller on its own executor.
asio::awaitable<CallOutcome> run_call(std::shared_ptr<VeskApi> service, const nlohmann::json& arguments,
                                      ReadCall read);

template <ToolId I>
struct AnswerOf final : Answer {
  explicit AnswerOf(dorvek::Result<Reply<I>, ApiError> o) : reply(std::move(o)) {}
  CallOutcome outcome() && override {
    if constexpr (kReplyKind[size_t(I)] == ReplyKind::text) {
      return dorvek::api::text_response(std::move(reply));
    } else if constexpr (kReplyKind[size_t(I)] == ReplyKind::media) {
      // The view's blocks are the whole result: no structured content.
      if (!reply) return dorvek::api::error_response(std::move(reply.error()));
      dorvek::api::ToolResult result;
      result.content = std::move(*reply).into_content_blocks();
      return result;
    } else {
      static_assert(kReplyKind[size_t(I)] == ReplyKind::json);
      return dorvek::api::json_response(std::move(reply));
    }
  }
  dorvek::Result<Reply<I>, ApiError> reply;
};

template <ToolId I>
struct CallOf final : Call {
  explicit CallOf(Params<I> a) : args(std::move(a)) {}
  void start(VeskApi& s, Answered answered) && override {
    Op<I>::start(s, std::move(args), [answered = std::move(answered)](dorvek::Result<Reply<I>, ApiError> r) {
      answered(std::make_unique<AnswerOf<I>>(std::move(r)));
    });
  }
  Params<I> args;
};

template <ToolId I>
dorvek::Result<std::unique_ptr<Call>, dorvek::api::RpcError> read_call(const nlohmann::json& arguments) {
  dorvek::serial::Res<Params<I>> args = dorvek::serial::from_json_value<Params<I>>(arguments);
  if (!args) {
    return dorvek::unexpected(dorvek::api::RpcError{
        dorvek::api::rpc::kInvalidParams,
        std::string(dorvek::api::kArgumentErrorPrefix) + args.error().to_string()});
  }
  return std::unique_ptr<Call>(std::make_unique<CallOf<I>>(std::move(*args)));
}

template <ToolId I>
CallAdapter adapter(std::shared_ptr<VeskApi> service) {
  return [service = std::move(service)](const nlohmann::json& arguments) {
    return run_call(service, arguments, &read_call<I>);
  };
}

template <ToolId I>
void add_route(ToolRouter& router, const std::shared_ptr<VeskApi>& service) {
  const dorvek::api::MethodMeta& m = row(I);
  dorvek::api::SharedJson output;
  if constexpr (declares_output_schema(I)) {
    output = dorvek::api::output_schema_for(m);
    DORVEK_ASSERT(output != nullptr, "an object reply publishes its schema");
  }
  router.add(dorvek::api::tool_spec(m, std::type_index(typeid(Params<I>)), std::move(output)),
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
