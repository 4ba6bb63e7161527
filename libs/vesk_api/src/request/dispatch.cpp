// The response of any operation, and dispatch: each request's call of its operation.

#include "vesk_api/dispatch.hpp"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "dorvek_serial/fatal.hpp"
#include "vesk_api/request.hpp"

namespace vesk::api {

static_assert(std::variant_size_v<VeskResponse::Variant> == kToolCount);

// ---- VeskResponse -----------------------------------------------------------------------------

VeskResponse::VeskResponse(Variant v) : v_(std::move(v)) {}
VeskResponse::VeskResponse(VeskResponse&&) noexcept = default;
// Made of the destruction and the move: the variant's own assignment would add another 90-way
// visit inlining every reply's member-wise assignment, for the same value.
VeskResponse& VeskResponse::operator=(VeskResponse&& o) noexcept {
  if (this != &o) {
    std::destroy_at(&v_);
    std::construct_at(&v_, std::move(o.v_));
  }
  return *this;
}
VeskResponse::~VeskResponse() = default;

// ---- Dispatch ---------------------------------------------------------------------------------
//
// A started dispatch and the operation's completion share one cell: the caller's `done` and where
// the delivery stands. The cell goes when both sides are through with it (the dispatch dropped or
// finished, the operation completed). A thread keeps one spare cell, so a dispatch started on the
// thread that the last one completed on allocates nothing of its own.

struct Dispatch::Waiting {
  enum : int { kWaiting, kDelivering, kDelivered, kAbandoned };
  std::atomic<int> state{kWaiting};
  std::atomic<int> refs{2};
  std::thread::id deliverer;
  Done<VeskResponse> done;
};

namespace {

using Waiting = Dispatch::Waiting;
using Outcome = dorvek::Result<VeskResponse, ApiError>;

struct SpareCell {
  Waiting* cell = nullptr;
  ~SpareCell() { delete cell; }
};
thread_local SpareCell t_spare;

Waiting* take_cell() {
  if (Waiting* w = std::exchange(t_spare.cell, nullptr)) return w;
  return new Waiting;
}

void release(Waiting* w) {
  if (w->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  w->done = nullptr;
  w->state.store(Waiting::kWaiting, std::memory_order_relaxed);
  w->refs.store(2, std::memory_order_relaxed);
  if (!t_spare.cell) {
    t_spare.cell = w;
  } else {
    delete w;
  }
}

void deliver(Waiting* w, Outcome outcome) {
  w->deliverer = std::this_thread::get_id();
  int expected = Waiting::kWaiting;
  if (w->state.compare_exchange_strong(expected, Waiting::kDelivering, std::memory_order_acq_rel)) {
    // `done` may drop the dispatch, so it runs from here, not from the cell.
    Done<VeskResponse> done = std::move(w->done);
    done(std::move(outcome));
    w->state.store(Waiting::kDelivered, std::memory_order_release);
    w->state.notify_all();
  }
  release(w);
}

// What operation I completes with. Holds only the cell, so it sits inside the std::function.
template <ToolId I>
Done<Reply<I>> completion(Waiting* w) {
  return [w](dorvek::Result<Reply<I>, ApiError> r) {
    if (r) {
      deliver(w, VeskResponse::of<I>(std::move(r).value()));
    } else {
      deliver(w, dorvek::unexpected(r.error()));
    }
  };
}

}  // namespace

Dispatch::Dispatch(VeskRequest request, VeskApi& service)
    : request_(std::move(request)), service_(&service) {}

Dispatch::~Dispatch() {
  Waiting* w = waiting_;
  if (!w) return;
  int expected = Waiting::kWaiting;
  if (!w->state.compare_exchange_strong(expected, Waiting::kAbandoned, std::memory_order_acq_rel) &&
      expected == Waiting::kDelivering && w->deliverer != std::this_thread::get_id()) {
    while (w->state.load(std::memory_order_acquire) == Waiting::kDelivering)
      w->state.wait(Waiting::kDelivering, std::memory_order_acquire);
  }
  release(w);
}

void Dispatch::start(Done<VeskResponse> done) {
  DORVEK_ASSERT(request_.has_value() && !waiting_, "a dispatch is started once");
  Waiting* w = take_cell();
  w->done = std::move(done);
  waiting_ = w;
  VeskApi& service = *service_;
  VeskRequest::Variant& v = request_->variant();
  // The arguments leave the request before the call: an operation that completes at once may
  // drop this dispatch from its `done`, so nothing of it is touched after the call.
  switch (ToolId(v.index())) {
#define VESK_TOOL(id_, ...)                                                      \
  case ToolId::id_: {                                                            \
    auto args = std::move(*std::get_if<size_t(ToolId::id_)>(&v));                \
    request_.reset();                                                            \
    service.id_(std::move(args), completion<ToolId::id_>(w));                    \
    return;                                                                      \
  }
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
  }
  DORVEK_ASSERT(false, "a request holds one of the table's tools");
}

}  // namespace vesk::api
