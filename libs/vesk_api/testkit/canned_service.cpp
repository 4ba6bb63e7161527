// The canned service's operations, compiled once for the tests, the canned program and the tool
// interface's benchmarks (tests/canned_service.hpp).

#include "canned_service.hpp"

namespace vesk_api_canned {

template <ToolId I>
void CannedService::answer(Params<I> args, Done<va::Reply<I>> done) {
  std::optional<ApiError> fail;
  bool spoil = false;
  {
    std::lock_guard lk(m_);
    calls_.push_back({I, VeskRequest(args)});
    fail.swap(fail_);
    std::swap(spoil, spoil_);
  }
  if (fail) return done(dorvek::unexpected(std::move(*fail)));
  auto reply = canned<I>(args);
  if (spoil) {
    if constexpr (requires { reply.graph.nodes; }) reply.graph.nodes[0].name = "\xff";
    if constexpr (requires { reply.nodes[0].name; }) reply.nodes[0].name = "\xff";
  }
  done(std::move(reply));
}

#define VESK_CANNED_PROBE_help ~, 1
#define VESK_CANNED_SECOND_(a, b, ...) b
#define VESK_CANNED_SECOND(...) VESK_CANNED_SECOND_(__VA_ARGS__)
#define VESK_CANNED_IS_HELP(id_) VESK_CANNED_SECOND(VESK_CANNED_PROBE_##id_, 0, ~)
#define VESK_CANNED_CAT_(a, b) a##b
#define VESK_CANNED_CAT(a, b) VESK_CANNED_CAT_(a, b)
#define VESK_CANNED_OP_1(id_)
#define VESK_CANNED_OP_0(id_)                                                                \
  void CannedService::id_(Params<ToolId::id_> args, Done<va::Reply<ToolId::id_>> done) {     \
    answer<ToolId::id_>(std::move(args), std::move(done));                                   \
  }
#define VESK_TOOL(id_, ...) VESK_CANNED_CAT(VESK_CANNED_OP_, VESK_CANNED_IS_HELP(id_))(id_)
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END

}  // namespace vesk_api_canned
