// The fake service's operations and its sample requests, compiled once for the tests, the canned
// program and the tool interface's benchmarks (tests/fake_service.hpp).

#include "fake_service.hpp"

#include <cstdlib>
#include <type_traits>

namespace vesk_api_fake {

// The reply operation I answers: text replies are its index, every other reply a fresh value.
template <ToolId I>
Reply<I> sample_reply() {
  if constexpr (std::is_same_v<Reply<I>, std::string>) {
    return std::to_string(size_t(I));
  } else {
    return Reply<I>{};
  }
}

template <ToolId I>
void FakeService::answer(Params<I> args, Done<Reply<I>> done) {
  const size_t n = calls.size();
  calls.push_back({I, vesk::api::dispatched_by_replay()});
  last.emplace(std::move(args));
  if (auto e = fail_at.find(n); e != fail_at.end()) {
    done(dorvek::unexpected(e->second));
    return;
  }
  if (hold) {
    pending = [done = std::move(done)] { done(sample_reply<I>()); };
    return;
  }
  done(sample_reply<I>());
}

#define VESK_SERVICE_OP(id_)                                                          \
  void FakeService::id_(Params<ToolId::id_> args, Done<Reply<ToolId::id_>> done) {   \
    answer<ToolId::id_>(std::move(args), std::move(done));                           \
  }
#include "ops_but_help.inc"

namespace {

// A value for every argument kind: texts, numbers and lists that are not empty, named values as
// their types make them.
template <vesk::api::ArgKind K>
vesk::api::ArgType<K> sample_value() {
  using vesk::api::ArgKind;
  if constexpr (K == ArgKind::Text) {
    return "7:0";
  } else if constexpr (K == ArgKind::TextList) {
    return {"3:0", "4:0"};
  } else if constexpr (K == ArgKind::F32) {
    return 0.1f;
  } else if constexpr (K == ArgKind::F32List) {
    return {0.5f, -1.0f, 0.1f};
  } else if constexpr (K == ArgKind::F64) {
    return 0.1;
  } else if constexpr (K == ArgKind::Flag) {
    return true;
  } else if constexpr (K == ArgKind::U32) {
    return 3;
  } else if constexpr (K == ArgKind::U64 || K == ArgKind::Size) {
    return 12;
  } else if constexpr (K == ArgKind::Json) {
    return vesk::JsonText{R"({"z":[1,2.5,null],"a":{"c":true,"b":"x"}})"};
  } else if constexpr (requires(vesk::api::ArgType<K> v) { v.emplace_back(); }) {
    return vesk::api::ArgType<K>(2);  // two values of the element's own making
  } else {
    return vesk::api::ArgType<K>{};
  }
}

}  // namespace

// A request of tool k with every argument given, optional ones included.
VeskRequest full_request(ToolId id) {
  switch (id) {
#define VESK_TOOL(id_, ...)        \
  case ToolId::id_: {              \
    Params<ToolId::id_> p;
#define VESK_ARG(id_, name_, kind_, ...) p.id_ = sample_value<vesk::api::ArgKind::kind_>();
#define VESK_END(id_)   \
  return VeskRequest(p); \
  }
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
  }
  std::abort();
}

// A request of tool k with its record's default fields.
VeskRequest default_request(ToolId id) {
  if (id == ToolId::set_document) {  // a document is JSON text: the least one is an empty object
    Params<ToolId::set_document> p;
    p.document.text = "{}";
    return VeskRequest(p);
  }
  switch (id) {
#define VESK_TOOL(id_, ...) \
  case ToolId::id_:         \
    return VeskRequest(Params<ToolId::id_>{});
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
  }
  std::abort();
}

}  // namespace vesk_api_fake
