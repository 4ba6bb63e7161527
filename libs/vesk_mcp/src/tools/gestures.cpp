// The gesture and sequence tools: `gesture` (by action), `set_sequence`, `load_sequence`,
// `save_sequence`, `queue_sequence`, `save_gesture` and `load_gesture`.

#include <fmt/core.h>

#include "protocol.hpp"
#include "vesk_agent/gestures.hpp"
#include "vesk_agent/sequences.hpp"
#include "vesk_api/args/types.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace vesk::mcp {

namespace {

using namespace protocol;
using api::GestureAction;
using api::GestureReply;

// "gesture(action: Get) needs `gesture_id`".
agent::Served<GestureReply> gesture_needs(GestureAction action, std::string_view what) {
  return agent::fail(fmt::format("gesture(action: {}) needs `{}`", api::debug_name(action), what));
}

// Brings the differently typed service results to the tool's single reply type: an error passes
// through as it is, a value goes through `wrap`. `T` is deduced from both arguments, so the
// builder must take exactly the type the service call returns, by value.
template <class T>
agent::Served<GestureReply> gesture_reply(agent::Served<T> out, GestureReply (*wrap)(T)) {
  if (!out) return dorvek::unexpected(std::move(out.error()));
  return wrap(std::move(*out));
}

// Runs inside `run_read` with a const service, and that includes Queue, Cancel and Clear. Missing
// arguments are refused in here, as errors of the service call, not before it.
agent::Served<GestureReply> gesture_action(const agent::GridService& s, const api::VeskApiGestureParams& a) {
  switch (a.action) {
    case GestureAction::Queue: {
      // After these two checks exactly one of `gesture` and `name` is present, which the choice
      // further down relies on.
      if (a.gesture && a.name) return agent::fail("pass either a saved gesture's name or a gesture, not both");
      if (!a.gesture && !a.name) return gesture_needs(a.action, "gesture or name");
      std::optional<Gesture> saved;
      if (a.name) {
        // The saved gesture is read before anything is queued, so a failed read leaves the queue
        // as it was.
        auto read = persist::load_gesture(s.storage(), *a.name);
        if (!read) return agent::fail(std::move(read.error()));
        saved = std::move(*read);
      }
      // `saved` is filled whenever `a.gesture` is absent, so `*saved` is read only when it holds a
      // value.
      return gesture_reply(agent::queue_gesture(s, a.gesture ? *a.gesture : *saved, a.at_s, a.loop_mode, a.tag,
                                                a.cancel_mode),
                           &GestureReply::queued);
    }
    case GestureAction::List:
      return gesture_reply(agent::list_gestures(s), &GestureReply::list);
    case GestureAction::Get:
      if (!a.gesture_id) return gesture_needs(a.action, "gesture_id");
      return gesture_reply(agent::get_gesture(s, *a.gesture_id), &GestureReply::gesture);
    case GestureAction::Describe:
      // Both optionals are passed on as they came; unlike Queue, no check is made here on having
      // both or neither.
      return gesture_reply(agent::describe_gesture(s, a.gesture, a.name), &GestureReply::description);
    case GestureAction::Cancel:
      // The id comes before the tag: a call with both cancels by id alone and ignores the tag.
      if (a.gesture_id) return gesture_reply(agent::cancel_gesture(s, *a.gesture_id), &GestureReply::done);
      if (a.tag) return gesture_reply(agent::cancel_gestures_by_tag(s, *a.tag), &GestureReply::done);
      return gesture_needs(a.action, "gesture_id or tag");
    case GestureAction::Clear:
      return gesture_reply(agent::clear_gestures(s), &GestureReply::done);
  }
  // Reached only if the action matches no case. As the switch has no `default`, a compiler with
  // switch warnings can point out a new action that has no case yet.
  return gesture_needs(a.action, "action");
}

}  // namespace

// The template arguments after the tool id are the type the service call returns and the type
// `done` receives. `gesture_action` has already built the reply, so the two are equal and `same`
// stands in for a conversion.
void SharedGrid::gesture(api::VeskApiGestureParams args, api::Done<GestureReply> done) {
  run_read<ToolId::gesture, GestureReply, GestureReply>(*grid_, std::move(args), gesture_action, same,
                                                        std::move(done));
}

// The edit returns a count and a unit, and the second function builds the text from them and the
// call's own arguments. Node `a`, array `b`, count 16 and unit `step` give "set a.b to a sequence
// over 16 step(s)".
void SharedGrid::set_sequence(api::VeskApiSetSequenceParams args, api::Done<std::string> done) {
  run_edit<ToolId::set_sequence, agent::SequenceSet, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSetSequenceParams& a) {
        return agent::set_sequence(s, a.node, a.array, a.sequence);
      },
      [](agent::SequenceSet set, const api::VeskApiSetSequenceParams& a) {
        return fmt::format("set {}.{} to a sequence over {} {}(s)", a.node, a.array, set.count, set.unit);
      },
      std::move(done));
}

// Takes the edit path, because the call gets the node as well as the name and needs the service
// non-const. `load_gesture` only hands back what is stored and can use the read path.
void SharedGrid::load_sequence(api::VeskApiLoadSequenceParams args, api::Done<SequenceDoc> done) {
  run_edit<ToolId::load_sequence, SequenceDoc, SequenceDoc>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiLoadSequenceParams& a) {
        return agent::load_sequence(s, a.name, a.node);
      },
      same, std::move(done));
}

// Uses the read path although it saves something: the service is needed only as const.
void SharedGrid::save_sequence(api::VeskApiSaveSequenceParams args, api::Done<std::string> done) {
  run_read<ToolId::save_sequence, std::string, std::string>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiSaveSequenceParams& a) {
        return agent::save_sequence(s, a.name, a.sequence, a.gesture, a.node);
      },
      same, std::move(done));
}

// Queueing takes the read path here too, just as the Queue action of `gesture` does.
void SharedGrid::queue_sequence(api::VeskApiQueueSequenceParams args, api::Done<api::GestureQueued> done) {
  run_read<ToolId::queue_sequence, api::GestureQueued, api::GestureQueued>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiQueueSequenceParams& a) {
        return agent::queue_sequence(s, a.name, a.sequence, a.cycle_s, a.at_s, a.loop_mode, a.tag, a.cancel_mode,
                                     a.bind);
      },
      same, std::move(done));
}

void SharedGrid::save_gesture(api::VeskApiSaveGestureParams args, api::Done<std::string> done) {
  run_read<ToolId::save_gesture, std::string, std::string>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiSaveGestureParams& a) {
        return agent::save_gesture(s, a.gesture, a.name);
      },
      same, std::move(done));
}

void SharedGrid::load_gesture(api::VeskApiLoadGestureParams args, api::Done<Gesture> done) {
  run_read<ToolId::load_gesture, Gesture, Gesture>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiLoadGestureParams& a) -> agent::Served<Gesture> {
        auto read = persist::load_gesture(s.storage(), a.name);
        if (!read) return agent::fail(std::move(read.error()));
        return std::move(*read);
      },
      same, std::move(done));
}

}  // namespace vesk::mcp
