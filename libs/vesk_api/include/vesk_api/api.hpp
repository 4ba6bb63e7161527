#pragma once
// `VeskApi`: the typed interface through which an agent reads, edits, hears, organises and performs
// the live patch. One asynchronous operation per row of the tool table, in table order: it takes
// its argument record by value and completes exactly once, on any thread, through `done` with its
// reply or an `ApiError`. An operation may hand its work to another thread and complete later, so
// waiting for the service lock holds no caller. Operations may be called in any order, several at
// once; the implementation (the one over the agent edit service) must allow that.
//
// The interface supplies the body of one operation, `help`, which reads only the tool table and
// its argument: it takes no lock and touches no service, so it answers while other operations hold
// the service lock.

#include <functional>
#include <string>
#include <vector>

#include "dorvek_api/meta/service.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_api/params.hpp"
#include "vesk_api/replies.hpp"

namespace vesk::api {

using dorvek::api::ApiError;

// How an operation completes: called once, with the reply or the failure.
template <class T>
using Done = std::function<void(dorvek::Result<T, ApiError>)>;

// Every operation as the implementation supplies it.
class VeskApiOperations {
 public:
  virtual ~VeskApiOperations() = default;

#define VESK_TOOL(id_, name_, Camel_, tier_, kind_, Reply_, ...) \
  virtual void id_(VeskApi##Camel_##Params args, Done<Reply_> done) = 0;
#define VESK_ARG(...)
#define VESK_END(id_)
#include "vesk_api/tools.inc"
#undef VESK_TOOL
#undef VESK_ARG
#undef VESK_END
};

class VeskApi : public VeskApiOperations {
 public:
  // Without `tool`, the index of all four tiers, whatever tiers the server advertises; with it,
  // that tool's reference, or the not-found error listing every tool.
  void help(VeskApiHelpParams args, Done<std::string> done) final;

  // The answer `help` completes with.
  static dorvek::Result<std::string, ApiError> answer_help(const VeskApiHelpParams& args);
};

}  // namespace vesk::api
