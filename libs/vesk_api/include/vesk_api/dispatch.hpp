#pragma once
// Dispatch: a `VeskRequest` turned back into the call it records. `Dispatch` moves the request's
// arguments into the same-named operation of a `VeskApi` service and answers its reply as the
// matching `VeskResponse`, or the operation's `ApiError` unchanged. It decides nothing about a
// request: no validation, no defaults (an absent optional reaches the operation absent), no tier
// or mutating test. Since it goes through the service's own operations, a dispatched request takes
// the road an agent's call takes: the service lock, the transaction and the journaling rules.
//
// A dispatch is one-shot: built (it owns the request), started (the arguments are moved into the
// call; it then waits for the operation), finished (`done` has been called, once). Dropping it
// before `start` frees the request and calls nothing; dropping it while it waits abandons the
// call: whatever the operation already did stays done, and its reply, when it comes, is freed
// unread without calling `done`. A drop on one thread while the reply is being delivered on
// another waits for that delivery to end.
//
// `replay_run` plays copied journal entries through dispatch, one after the other, for the
// service's `replay`. A caller must not hold the service lock while a dispatch waits: every
// operation takes it itself.
//
// Include only from .cpp files: `VeskResponse` holds the patch document as a JSON value.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk_api/api.hpp"
#include "vesk_api/request.hpp"

namespace vesk::api {

// The reply type of each operation, as the tool table names it.
template <ToolId I>
struct ReplyOf;
#define VESK_TOOL(id_, name_, Camel_, tier_, kind_, Reply_, ...) \
  template <>                                                    \
  struct ReplyOf<ToolId::id_> {                                  \
    using type = Reply_;                                         \
  };
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
template <ToolId I>
using Reply = typename ReplyOf<I>::type;

namespace detail {
template <size_t... I>
std::variant<Reply<ToolId(I)>...> reply_variant_of(std::index_sequence<I...>);
}  // namespace detail

// The reply of any operation as one value: variant k holds operation k's reply and nothing else.
// Several operations share a reply type (38 answer text), so a response is known by its index,
// never by the type it holds. Lives in memory only.
class VeskResponse {
 public:
  using Variant = decltype(detail::reply_variant_of(std::make_index_sequence<kToolCount>{}));

  template <ToolId I>
  static VeskResponse of(Reply<I> reply) {
    return VeskResponse(Variant(std::in_place_index<size_t(I)>, std::move(reply)));
  }

  VeskResponse(VeskResponse&&) noexcept;
  VeskResponse& operator=(VeskResponse&&) noexcept;
  ~VeskResponse();

  ToolId tool() const { return ToolId(v_.index()); }
  template <ToolId I>
  const Reply<I>* get_if() const {
    return std::get_if<size_t(I)>(&v_);
  }
  template <ToolId I>
  Reply<I>* get_if() {
    return std::get_if<size_t(I)>(&v_);
  }

 private:
  explicit VeskResponse(Variant v);
  Variant v_;
};

class Dispatch {
 public:
  // Not started: holds the request. The service must outlive the dispatch's wait.
  Dispatch(VeskRequest request, VeskApi& service);
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  ~Dispatch();

  // Calls the operation named by the request with its arguments moved in, in declaration order.
  // `done` receives the response of the same index, or the operation's error unchanged, once,
  // on whichever thread the operation completes; not at all when this dispatch was dropped first.
  // Called at most once.
  void start(Done<VeskResponse> done);

  struct Waiting;

 private:
  std::optional<VeskRequest> request_;
  VeskApi* service_;
  Waiting* waiting_ = nullptr;
};

// ---- Replay ----------------------------------------------------------------------------------

// One journal entry, copied out of the journal for a replay.
struct ReplayEntry {
  uint64_t seq = 0;
  VeskRequest request;
};

// How a replay run ended without a failure.
struct ReplayCount {
  uint64_t replayed = 0;  // the requests whose operation answered a reply
  bool stopped = false;   // the stop check ended the run before every entry was tried
};

// Dispatches each entry's request in order onto the service, starting the next only when the one
// before has answered; a reply counts one and is freed unread. The first error ends the run (the
// entries behind it are freed untried) and becomes "replay stopped at seq {seq}: {message}". Before
// each entry `stop` is asked (when given); true ends the run there with `stopped` set, so a replay
// whose caller has gone does not play on. Requests applied before the end stay applied. No
// entries: a count of 0. `done` is called once, on the thread of the last completion.
//
// While a run starts one of its calls, `dispatched_by_replay()` is true on that thread, so the
// service knows the call as a replayed one when the operation is entered (and journals it not);
// the other calls that reach the service meanwhile are not marked. No lock is held by the run.
void replay_run(std::vector<ReplayEntry> entries, VeskApi& service, std::function<bool()> stop,
                Done<ReplayCount> done);

// True on the calling thread while a replay run is inside the call of one of its operations.
bool dispatched_by_replay();

}  // namespace vesk::api
