#pragma once
// A service that implements every operation of `VeskApi` the same way, generated from the tool
// table: it notes which operation was entered (and whether a replay marked the call), keeps the
// arguments it received, then answers at once with a reply of the operation's type (text replies
// read the operation's index), fails with the error set for that call, or keeps its completion
// for the test to run later. `help` is the interface's own. The operations and the sample requests
// compile once, in vesk_api_testkit (testkit/fake_service.cpp).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vesk_api/dispatch.hpp"
#include "vesk_api/meta.hpp"

namespace vesk_api_fake {

using dorvek::api::ApiError;
using vesk::api::Done;
using vesk::api::Params;
using vesk::api::Reply;
using vesk::api::ToolId;
using vesk::api::VeskRequest;

class FakeService : public vesk::api::VeskApi {
 public:
  struct Call {
    ToolId tool;
    bool replayed;  // entered while a replay run marked the call
    bool operator==(const Call&) const = default;
  };

  FakeService() { calls.reserve(64); }

  std::vector<Call> calls;
  std::optional<VeskRequest> last;          // the arguments of the last call, as received
  std::map<size_t, ApiError> fail_at;       // by call number (0 = the first call)
  bool hold = false;                        // keep completions in `pending` instead of answering
  std::function<void()> pending;            // the kept completion: answers the sample reply

  // Runs and clears the kept completion.
  void complete() {
    auto p = std::move(pending);
    pending = nullptr;
    p();
  }

// `help` is final in the interface: every other operation answers through `answer`.
#define VESK_SERVICE_OP(id_) void id_(Params<ToolId::id_> args, Done<Reply<ToolId::id_>> done) override;
#include "ops_but_help.inc"

 private:
  // Notes the call, then answers, fails or keeps the completion (testkit/fake_service.cpp).
  template <ToolId I>
  void answer(Params<I> args, Done<Reply<I>> done);
};

// A request of tool k with every argument given, optional ones included: texts, numbers and lists
// that are not empty, named values as their types make them.
VeskRequest full_request(ToolId id);

// A request of tool k with its record's default fields.
VeskRequest default_request(ToolId id);

}  // namespace vesk_api_fake
