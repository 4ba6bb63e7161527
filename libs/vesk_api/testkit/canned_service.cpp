// The canned service's operations, compiled once for the tests, the canned program and the tool
// interface's benchmarks (tests/canned_service.hpp).

#include "canned_service.hpp"

namespace vesk_api_canned {

template <ToolId I>
void CannedService::answer(Params<I> args, Done<va::Reply<I>> done) {
  std::optional<ApiError> fail;
  bool spoil = false;
  {
    // The lock covers only the recording and the flags; `done` runs after its release, so a
    // completion may call the service again without deadlock.
    std::lock_guard lk(m_);
    calls_.push_back({I, VeskRequest(args)});
    // Swapping with empty values makes both settings one-shot: a failing call also uses up a
    // pending spoil.
    fail.swap(fail_);
    std::swap(spoil, spoil_);
  }
  if (fail) return done(dorvek::unexpected(std::move(*fail)));
  auto reply = canned<I>(args);
  if (spoil) {
    // The byte 0xff never occurs in valid UTF-8. Replies without nodes pass unchanged.
    if constexpr (requires { reply.graph.nodes; }) reply.graph.nodes[0].name = "\xff";
    if constexpr (requires { reply.nodes[0].name; }) reply.nodes[0].name = "\xff";
  }
  done(std::move(reply));
}

#define VESK_SERVICE_OP(id_)                                                                \
  void CannedService::id_(Params<ToolId::id_> args, Done<va::Reply<ToolId::id_>> done) {     \
    answer<ToolId::id_>(std::move(args), std::move(done));                                   \
  }
#include "ops_but_help.inc"

}  // namespace vesk_api_canned
