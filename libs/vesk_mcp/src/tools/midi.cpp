// The `midi` tool: the machine's MIDI inputs and its controller rows, the lock chosen by the action.
// A missing argument is refused before anything else, naming the action as its enumeration name.
// `devices` takes no lock; `identify` listens on a blocking worker without the lock; `mappings`
// reads; every map and unmap takes the write lock for its one service call, with no current request
// and no journal (bindings are machine-local, not patch edits).

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include <asio/post.hpp>
#include <fmt/format.h>

#include "protocol.hpp"
#include "vesk_agent/midi_inputs.hpp"
#include "vesk_api/args/types.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace vesk::mcp {

// A namespace of its own: the tool sources share a unit.
namespace midi_tool {

using namespace protocol;
using api::MidiAction;
using api::MidiReply;
using MidiParams = api::VeskApiMidiParams;
using RowsServed = agent::Served<api::MidiMappingsView>;

// An argument the action needs is missing: kind code 1, as a malformed call.
ApiError needs(MidiAction action, std::string_view what) {
  return ApiError{fmt::format("midi(action: {}) needs `{}`", api::debug_name(action), what), 1};
}

// The checks that need nothing but the arguments, in the order the action needs them.
std::optional<ApiError> missing(const MidiParams& a) {
  switch (a.action) {
    case MidiAction::Devices:
    case MidiAction::Mappings:
    case MidiAction::Identify:
      return std::nullopt;
    case MidiAction::Map:
      if (!a.cc) return needs(a.action, "cc");
      if (!a.node) return needs(a.action, "node");
      if (!a.control) return needs(a.action, "control");
      return std::nullopt;
    case MidiAction::MapLaunch:
      if (!a.cc) return needs(a.action, "cc");
      if (!a.node && !a.scene) return needs(a.action, "node (or scene)");
      return std::nullopt;
    case MidiAction::MapRandomize:
      if (!a.cc) return needs(a.action, "cc");
      if (!a.node) return needs(a.action, "node");
      return std::nullopt;
    case MidiAction::Unmap:
    case MidiAction::UnmapLaunch:
    case MidiAction::UnmapRandomize:
    case MidiAction::MapTake:
    case MidiAction::UnmapTake:
      if (!a.cc) return needs(a.action, "cc");
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<LaunchState::Kind> state_of(const std::optional<api::LaunchStateArg>& state) {
  if (!state) return std::nullopt;
  switch (*state) {
    case api::LaunchStateArg::On: return LaunchState::Kind::On;
    case api::LaunchStateArg::Off: return LaunchState::Kind::Off;
    case api::LaunchStateArg::Toggle: return LaunchState::Kind::Toggle;
  }
  return std::nullopt;
}

// The row edit of a map or unmap action (the arguments are checked).
RowsServed edit_rows(agent::GridService& s, const MidiParams& a) {
  const uint32_t cc = *a.cc;
  switch (a.action) {
    case MidiAction::Map:
      return s.map_cc(cc, *a.node, *a.control, a.scale, a.invert.value_or(false), a.device);
    case MidiAction::Unmap:
      return s.unmap_cc(cc, a.device);
    case MidiAction::MapLaunch:
      return s.map_launch(cc, a.node, a.scene, a.device, state_of(a.state), a.pattern, a.from_top.value_or(false),
                          a.quantize);
    case MidiAction::UnmapLaunch:
      return s.unmap_launch(cc, a.device);
    case MidiAction::MapRandomize:
      return s.map_randomize(cc, *a.node, a.array, a.full_range.value_or(false), a.device);
    case MidiAction::UnmapRandomize:
      return s.unmap_randomize(cc, a.device);
    case MidiAction::MapTake:
      return s.map_take(cc, a.device);
    case MidiAction::UnmapTake:
      return s.unmap_take(cc, a.device);
    case MidiAction::Devices:
    case MidiAction::Mappings:
    case MidiAction::Identify:
      break;
  }
  DORVEK_ASSERT(false, "only map and unmap actions edit rows");
  return agent::fail("");
}

}  // namespace midi_tool

void SharedGrid::use_midi(dorvek::midi::MidiSystem& system, dorvek::midi::Sleep sleep) {
  midi_ = std::make_shared<MidiInputs>(MidiInputs{&system, std::move(sleep)});
}

void SharedGrid::midi(api::VeskApiMidiParams args, api::Done<api::MidiReply> done) {
  using namespace midi_tool;
  if (auto refused = missing(args)) {
    done(dorvek::unexpected(std::move(*refused)));
    return;
  }
  dorvek::midi::MidiSystem& system = midi_ ? *midi_->system : dorvek::midi::platform();
  switch (args.action) {
    case MidiAction::Devices: {
      (void)take_starting_call();
      auto listed = agent::midi_devices(system);
      if (!listed) return done(dorvek::unexpected(fail(std::move(listed.error().message))));
      return done(MidiReply::devices(std::move(*listed)));
    }
    case MidiAction::Identify: {
      (void)take_starting_call();
      const float seconds = agent::identify_seconds(args.seconds);
      dorvek::midi::Sleep sleep = midi_ && midi_->sleep ? midi_->sleep : dorvek::midi::Sleep(dorvek::midi::sleep_for);
      asio::post(grid_->runtime().blocking, [done = std::move(done), seconds, listener = &system,
                                             sleep = std::move(sleep), keep = midi_]() mutable {
        dorvek::Result<MidiReply, ApiError> out = dorvek::unexpected(fail("identify task failed: unknown failure"));
        try {
          auto heard = agent::identify_cc(seconds, *listener, sleep);
          if (heard) {
            out = MidiReply::identified(std::move(*heard));
          } else {
            out = dorvek::unexpected(fail(std::move(heard.error().message)));
          }
        } catch (const std::exception& e) {
          out = dorvek::unexpected(fail(std::string("identify task failed: ") + e.what()));
        } catch (...) {
        }
        done(std::move(out));
      });
      return;
    }
    case MidiAction::Mappings:
      return run_read<ToolId::midi, api::MidiMappingsView, MidiReply>(
          *grid_, std::move(args),
          [](const agent::GridService& s, const MidiParams&) -> RowsServed { return s.midi_mappings(); },
          [](api::MidiMappingsView view, const MidiParams&) { return MidiReply::mappings(std::move(view)); },
          std::move(done));
    default:
      break;
  }
  // A row edit: the write lock for the one service call, no current request, no journal.
  auto finish = std::make_shared<api::Done<MidiReply>>(std::move(done));
  grid_->write<MidiReply>(
      take_starting_call(),
      [args = std::move(args), finish](agent::GridService& s, Held held) {
        RowsServed out = edit_rows(s, args);
        held.release();
        if (!out) return (*finish)(dorvek::unexpected(fail(std::move(out.error().message))));
        (*finish)(MidiReply::mappings(std::move(*out)));
      },
      [finish](dorvek::Result<MidiReply, ApiError> r) { (*finish)(std::move(r)); });
}

}  // namespace vesk::mcp
