#pragma once
// The tool router's routes (router.cpp). What is the tool's own is small: the reader of its argument
// record and the call of its operation. The answer is the reply type's, and every tool waits in
// the same coroutine, so the ninety routes cost little more to compile than their readers.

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

// A tool's call is read by code of its own (`read_call`, `CallOf`: the argument record is the
// tool's); its answer is handled by code of its reply type's (`AnswerOf`, `Deliver`: 38 tools answer
// text), and the waiting in between is one coroutine for every tool (`run_call`, router.cpp).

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

// Reads a call's arguments from the arguments object's reader into the call; a reader's failure
// is a fault (dorvek_serial/json.hpp).
using ReadCall = std::unique_ptr<Call> (*)(dorvek::serial::In arguments);

// Reads the arguments with `read` (a failure is -32602 "failed to deserialize parameters: …", the
// operation not started), starts the operation on the service and awaits its answer, which
// resumes the caller on its own executor.
asio::awaitable<CallOutcome> run_call(std::shared_ptr<VeskApi> service, const nlohmann::json& arguments,
                                      ReadCall read);

// The kind of answer a reply type gives: text, the view's own media blocks, or its JSON.
template <class R>
constexpr ReplyKind reply_kind_of() {
  if constexpr (std::is_same_v<R, std::string>) {
    return ReplyKind::text;
  } else if constexpr (requires(R r) { std::move(r).into_content_blocks(); }) {
    return ReplyKind::media;
  } else {
    return ReplyKind::json;
  }
}

// A failed operation's answer, whatever its reply type.
struct FailedAnswer final : Answer {
  explicit FailedAnswer(ApiError e) : error(std::move(e)) {}
  CallOutcome outcome() && override { return dorvek::api::error_response(std::move(error)); }
  ApiError error;
};

// A reply's answer.
template <class R>
struct AnswerOf final : Answer {
  explicit AnswerOf(R r) : reply(std::move(r)) {}
  CallOutcome outcome() && override {
    if constexpr (reply_kind_of<R>() == ReplyKind::text) {
      return dorvek::api::text_response(std::move(reply));
    } else if constexpr (reply_kind_of<R>() == ReplyKind::media) {
      // The view's blocks are the whole result: no structured content.
      dorvek::api::ToolResult result;
      result.content = std::move(reply).into_content_blocks();
      return result;
    } else if constexpr (std::is_same_v<R, nlohmann::json>) {
      return dorvek::api::json_value_response(reply);
    } else {
      return dorvek::api::json_reply_response(reply);
    }
  }
  R reply;
};

// The operation's completion: its answer handed on.
template <class R>
struct Deliver {
  Answered answered;
  void operator()(dorvek::Result<R, ApiError>&& r) const {
    if (!r) {
      answered(std::make_unique<FailedAnswer>(r.error()));
    } else {
      answered(std::make_unique<AnswerOf<R>>(std::move(*r)));
    }
  }
};

template <ToolId I>
struct CallOf final : Call {
  static_assert(kReplyKind[size_t(I)] == ReplyKind::none ||
                    kReplyKind[size_t(I)] == reply_kind_of<Reply<I>>(),
                "the tool table's reply kind is its reply type's");
  explicit CallOf(Params<I> a) : args(std::move(a)) {}
  void start(VeskApi& s, Answered answered) && override {
    Op<I>::start(s, std::move(args), Done<Reply<I>>(Deliver<Reply<I>>{std::move(answered)}));
  }
  Params<I> args;
};

template <ToolId I>
std::unique_ptr<Call> read_call(dorvek::serial::In arguments) {
  return std::make_unique<CallOf<I>>(dorvek::serial::Serial<Params<I>>::read(arguments));
}

// Every tool's call adapter: the tool's reader over the one coroutine.
struct Adapter {
  std::shared_ptr<VeskApi> service;
  ReadCall read;
  asio::awaitable<CallOutcome> operator()(const nlohmann::json& arguments) const {
    return run_call(service, arguments, read);
  }
};

template <ToolId I>
void add_route(ToolRouter& router, const std::shared_ptr<VeskApi>& service) {
  const dorvek::api::MethodMeta& m = row(I);
  dorvek::api::SharedJson output;
  if constexpr (declares_output_schema(I)) {
    output = dorvek::api::output_schema_for(m);
    DORVEK_ASSERT(output != nullptr, "an object reply publishes its schema");
  }
  router.add(dorvek::api::tool_spec(m, std::type_index(typeid(Params<I>)), std::move(output)),
             CallAdapter(Adapter{service, &read_call<I>}));
}

template <ToolId I>
void add_route_if_routed(ToolRouter& router, const std::shared_ptr<VeskApi>& service) {
  if constexpr (is_routed(I)) add_route<I>(router, service);
}

// Adds the routes of every tool, in table order.
inline void add_routes(ToolRouter& router, const std::shared_ptr<VeskApi>& service) {
  [&]<size_t... K>(std::index_sequence<K...>) {
    (add_route_if_routed<ToolId(K)>(router, service), ...);
  }(std::make_index_sequence<kToolCount>{});
}

}  // namespace router_detail
}  // namespace vesk::api
