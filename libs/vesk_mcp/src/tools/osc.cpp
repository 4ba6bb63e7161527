// The OSC and bindings tools: `osc` by action (the read lock for bindings, enable, disable and seen;
// the write lock for bind, unbind, learn and cancel_learn), `bindings` under the write lock (it
// steers the agent's own view), `load_bindings` and `save_bindings` under the read lock. None sets
// a current request or reaches the journal: bindings are machine-local, not patch edits. Checks
// that need nothing but the arguments refuse before any lock is taken.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "protocol.hpp"
#include "vesk_api/args/types.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace vesk::mcp {

// A namespace of its own: the tool sources share a unit.
namespace osc_tool {

using namespace protocol;
using api::OscAction;
using OscParams = api::VeskApiOscParams;
using OscServed = agent::Served<api::OscBindingsView>;

// An argument the action needs is missing: kind code 1, as a malformed call.
ApiError needs(OscAction action, std::string_view what) {
  return ApiError{fmt::format("osc(action: {}) needs `{}`", api::debug_name(action), what), 1};
}

// An absent state stays absent, so the service can tell "not given" from a chosen On, Off or
// Toggle.
std::optional<LaunchState::Kind> state_of(const std::optional<api::LaunchStateArg>& state) {
  if (!state) return std::nullopt;
  switch (*state) {
    case api::LaunchStateArg::On: return LaunchState::Kind::On;
    case api::LaunchStateArg::Off: return LaunchState::Kind::Off;
    case api::LaunchStateArg::Toggle: return LaunchState::Kind::Toggle;
  }
  return std::nullopt;
}

// Flattens the optional arguments into a row description: missing flags become false and a missing
// address becomes an empty string. Bind and Unbind both build their row here, so the same
// arguments describe the same row when it is made and when it is removed.
agent::OscRowArgs row_args(const OscParams& a) {
  agent::OscRowArgs r;
  r.address = a.address.value_or(std::string());
  r.node = a.node;
  r.control = a.control;
  r.slot = a.slot;
  r.transport = a.transport;
  r.launch = a.launch;
  r.randomize = a.randomize;
  r.take = a.take.value_or(false);
  r.array = a.array;
  r.full_range = a.full_range.value_or(false);
  r.state = state_of(a.state);
  r.pattern = a.pattern;
  r.from_top = a.from_top.value_or(false);
  r.quantize = a.quantize;
  r.range = a.range;
  r.invert = a.invert.value_or(false);
  return r;
}

// The service call of an action (the arguments are checked).
OscServed call(agent::GridService& s, const OscParams& a) {
  // `osc` sends only the actions that `read_call` does not handle to this function, so the reading
  // cases below are not reached from there.
  switch (a.action) {
    case OscAction::Bind: return s.bind_osc(row_args(a));
    case OscAction::Unbind: {
      // `control`, `array` and `full_range` alone name no target: every row on the address goes.
      const bool targeted = a.node || a.slot || a.transport || a.launch || a.randomize || a.take.has_value();
      // An empty `target` means the address alone decides. Otherwise `osc_target` derives it from
      // the same row arguments that Bind uses. Presence is what counts: `take` makes the call
      // targeted as soon as it is given, even as false.
      std::optional<std::string> target;
      if (targeted) target = s.osc_target(row_args(a));
      return s.unbind_osc(*a.address, target);
    }
    case OscAction::Learn:
      // Learning needs no address, so none is passed on and `osc` does not ask for one.
      return s.osc_learn(agent::OscLearnArgs{.node = a.node,
                                             .control = a.control,
                                             .launch = a.launch,
                                             .randomize = a.randomize,
                                             .full_range = a.full_range.value_or(false),
                                             .transport = a.transport,
                                             .take = a.take.value_or(false)});
    case OscAction::CancelLearn: return s.osc_cancel_learn();
    case OscAction::Bindings: return s.osc_bindings();
    case OscAction::Enable: return s.osc_set_enabled(true);
    case OscAction::Disable: return s.osc_set_enabled(false);
    case OscAction::Seen:
      if (a.address) return s.osc_seen(std::string_view(*a.address));
      return s.osc_seen(std::nullopt);
  }
  return agent::fail("");
}

// Takes the service as const, which is what lets it run under the read lock. Its cases must match
// the list in `osc`: an action routed here without a case of its own ends in the assertion.
OscServed read_call(const agent::GridService& s, const OscParams& a) {
  switch (a.action) {
    case OscAction::Bindings: return s.osc_bindings();
    case OscAction::Enable: return s.osc_set_enabled(true);
    case OscAction::Disable: return s.osc_set_enabled(false);
    case OscAction::Seen:
      // No address is passed as `nullopt`, which keeps it apart from an address that is given.
      if (a.address) return s.osc_seen(std::string_view(*a.address));
      return s.osc_seen(std::nullopt);
    default: break;
  }
  DORVEK_ASSERT(false, "only the reading actions run under the read lock");
  return agent::fail("");
}


// Carries the same code 1 as `needs`, so an impossible combination is reported like a missing
// argument.
ApiError refuse(std::string text) { return ApiError{std::move(text), 1}; }

// The one change a `bindings` call asks for, or none; the refusals of impossible combinations.
dorvek::Result<std::optional<agent::BindingChange>, ApiError> change_of(const api::VeskApiBindingsParams& a) {
  using Kind = agent::BindingChange::Kind;
  constexpr std::string_view kOneEach =
      "bindings: `keep`, `clear_unscoped` and `edit` are one change each \u2014 give one";
  // For `clear_unscoped` and `remove`, false is the same as absent: `remove: false` does not count
  // as a change.
  const bool clear = a.clear_unscoped.value_or(false);
  const bool remove = a.remove.value_or(false);
  if (a.keep) {
    if (clear || a.edit) return dorvek::unexpected(refuse(std::string(kOneEach)));
    return std::optional<agent::BindingChange>(agent::BindingChange{.kind = Kind::Keep, .key = *a.keep});
  }
  if (clear) {
    if (a.edit) return dorvek::unexpected(refuse(std::string(kOneEach)));
    return std::optional<agent::BindingChange>(agent::BindingChange{.kind = Kind::ClearUnscoped});
  }
  // Without a row key the row arguments have nothing to act on and are refused. A call with none
  // of them is valid: it yields success with an empty optional, and `bindings` then only shows the
  // view.
  if (!a.edit) {
    if (a.range || a.scale || a.address || a.cc || a.device || remove)
      return dorvek::unexpected(
          refuse("bindings: `range`, `scale`, `address`, `cc`, `device` and `remove` need `edit` \u2014 the row's key"));
    return std::optional<agent::BindingChange>();
  }
  // `cc` and `device` together describe one source and count once. So `edit` with `cc` and
  // `device` gives 1 and passes, `edit` with `range` and `scale` gives 2, and `edit` alone gives
  // 0; the last two are refused.
  const bool source = a.cc || a.device;
  const int given = int{a.range.has_value()} + int{a.scale.has_value()} + int{remove} + int{a.address.has_value()} +
                    int{source};
  if (given != 1)
    return dorvek::unexpected(
        refuse("bindings: `edit` takes exactly one of `range`, `scale`, `address`, `cc` / `device`, `remove: true`"));
  agent::BindingChange c{.key = *a.edit};
  if (a.range) {
    // The size is checked before the two elements are read. Their order is not checked here.
    if (a.range->size() != 2) return dorvek::unexpected(refuse("bindings: `range` is two numbers, [low, high]"));
    c.kind = Kind::Range;
    c.low = (*a.range)[0];
    c.high = (*a.range)[1];
  } else if (a.scale) {
    c.kind = Kind::Scale;
    c.scale = *a.scale;
  } else if (remove) {
    c.kind = Kind::Remove;
  } else if (a.address) {
    c.kind = Kind::Address;
    c.address = *a.address;
  } else {
    // 130 to 65535 pass here and are refused by the row's own edit.
    if (a.cc && *a.cc > 65535)
      return dorvek::unexpected(refuse("bindings: `cc` is 0..=127, or 128 = pitch bend, 129 = aftertouch"));
    c.kind = Kind::Controller;
    // The value is at most 65535 at this point, so the cast to 16 bits loses nothing. If only
    // `device` was given, `c.cc` keeps its default.
    if (a.cc) c.cc = static_cast<uint16_t>(*a.cc);
    c.device = a.device;
  }
  return std::optional<agent::BindingChange>(std::move(c));
}

}  // namespace osc_tool

void SharedGrid::osc(api::VeskApiOscParams args, api::Done<api::OscBindingsView> done) {
  using namespace osc_tool;
  // `call` dereferences the address for Unbind, and `row_args` would turn a missing one into an
  // empty string for Bind, so both are stopped here.
  if ((args.action == OscAction::Bind || args.action == OscAction::Unbind) && !args.address) {
    done(dorvek::unexpected(needs(args.action, "address")));
    return;
  }
  // This switch picks the lock. An action must be listed here only if its service call works on a
  // const service.
  switch (args.action) {
    case OscAction::Bindings:
    case OscAction::Enable:
    case OscAction::Disable:
    case OscAction::Seen:
      return run_read<ToolId::osc, api::OscBindingsView, api::OscBindingsView>(*grid_, std::move(args), read_call,
                                                                                same, std::move(done));
    // Bind, Unbind, Learn and CancelLearn land here, and so does any action added later without a
    // case above, which then gets the write lock.
    default:
      return run_write<ToolId::osc, api::OscBindingsView, api::OscBindingsView>(*grid_, std::move(args), call, same,
                                                                                 std::move(done));
  }
}

void SharedGrid::bindings(api::VeskApiBindingsParams args, api::Done<api::BindingsView> done) {
  using namespace osc_tool;
  // Worked out while `args` is still whole, because the arguments are moved into the run call
  // below.
  auto change = change_of(args);
  if (!change) {
    done(dorvek::unexpected(std::move(change.error())));
    return;
  }
  run_write<ToolId::bindings, api::BindingsView, api::BindingsView>(
      *grid_, std::move(args),
      [change = std::move(*change)](agent::GridService& s, const api::VeskApiBindingsParams& a) {
        return s.bindings_view(a.goto_, a.panel, change);
      },
      same, std::move(done));
}

// The reply is the MIDI mappings view, not the OSC one that `osc` returns.
void SharedGrid::load_bindings(api::VeskApiLoadBindingsParams args, api::Done<api::MidiMappingsView> done) {
  using namespace osc_tool;
  run_read<ToolId::load_bindings, api::MidiMappingsView, api::MidiMappingsView>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiLoadBindingsParams& a) { return s.load_bindings(a.name); },
      same, std::move(done));
}

// Answers with the same view type as `load_bindings`, and likewise needs the service only as
// const.
void SharedGrid::save_bindings(api::VeskApiSaveBindingsParams args, api::Done<api::MidiMappingsView> done) {
  using namespace osc_tool;
  run_read<ToolId::save_bindings, api::MidiMappingsView, api::MidiMappingsView>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiSaveBindingsParams& a) { return s.save_bindings(a.name); },
      same, std::move(done));
}

}  // namespace vesk::mcp
