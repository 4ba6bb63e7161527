// The take and capture tools: `take` (by action, under the write lock), `start_capture` and
// `stop_capture` (under the read lock). None of them is a request of the journal or a current
// request: a take landed by `stop` is an undo entry of the agent without provenance.

#include <string>
#include <utility>

#include "protocol.hpp"
#include "vesk_agent/takes.hpp"
#include "vesk_api/args/types.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace vesk::mcp {

// A namespace of its own: the tool sources share a unit.
namespace take_tool {

using namespace protocol;
using api::TakeAction;
using api::TakeReply;
using TakeParams = api::VeskApiTakeParams;

agent::ArmChoice choice_of(const TakeParams& a) {
  return agent::ArmChoice{a.quantize, a.count, a.div, a.length_bars};
}

template <class T>
agent::Served<TakeReply> wrapped(agent::Served<T> out, TakeReply (*wrap)(T)) {
  if (!out) return dorvek::unexpected(std::move(out.error()));
  return wrap(std::move(*out));
}

agent::Served<TakeReply> take_action(agent::GridService& s, const TakeParams& a) {
  switch (a.action) {
    case TakeAction::Arm:
      return wrapped(agent::arm_record(s, *a.node, choice_of(a)), &TakeReply::done);
    case TakeAction::Curve:
      return wrapped(agent::arm_take(s, std::nullopt, choice_of(a)), &TakeReply::done);
    case TakeAction::Stop:
      return wrapped(agent::stop_record(s), &TakeReply::landed);
    case TakeAction::Capture: {
      std::optional<std::string_view> node;
      if (a.node) node = *a.node;
      return wrapped(agent::capture_last(s, node, a.length_bars), &TakeReply::landed);
    }
    case TakeAction::Get:
      return wrapped(agent::record_arm_get(s), &TakeReply::arm);
    case TakeAction::Set:
      return wrapped(agent::record_arm_set(s, choice_of(a)), &TakeReply::arm);
  }
  return agent::fail("unknown take action");
}

}  // namespace take_tool

void SharedGrid::take(api::VeskApiTakeParams args, api::Done<api::TakeReply> done) {
  using namespace take_tool;
  if (args.action == TakeAction::Arm && !args.node) {
    done(dorvek::unexpected(ApiError{"take(action: arm) needs `node`, the block to record into", 1}));
    return;
  }
  run_write<ToolId::take, TakeReply, TakeReply>(*grid_, std::move(args), take_action, same, std::move(done));
}

void SharedGrid::start_capture(api::VeskApiStartCaptureParams args, api::Done<std::string> done) {
  run_read<ToolId::start_capture, std::string, std::string>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiStartCaptureParams& a) {
        return agent::start_capture(s, a.params, a.notes, a.max_seconds);
      },
      same, std::move(done));
}

void SharedGrid::stop_capture(api::VeskApiStopCaptureParams args, api::Done<api::CaptureResult> done) {
  run_read<ToolId::stop_capture, api::CaptureResult, api::CaptureResult>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiStopCaptureParams& a) {
        return agent::stop_capture(s, a.save_as);
      },
      same, std::move(done));
}

}  // namespace vesk::mcp
