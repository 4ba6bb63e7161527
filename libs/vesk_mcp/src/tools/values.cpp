// The value tools over the agent edit service: knobs, selectors, macros, step arrays, note lanes,
// the step-lane roll and the transport.

#include "protocol.hpp"
#include "vesk_api/replies/texts.hpp"
#include "vesk_editor/editor/randomize.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace vesk::mcp {

using tool_shapes::run_edit;
using tool_shapes::same;
using api::ToolId;

// Applies value edits through the agent service and turns the outcome into a reply. Every method
// uses run_edit with two steps: the first lambda makes the service call, the second shapes a
// successful result. Where the service reports bare success, the reply text is built from the
// request itself, so it repeats what was asked for and not a value read back. Where the service
// returns a view, `same` passes it on.
void SharedGrid::set_param(api::VeskApiSetParamParams args, api::Done<std::string> done) {
  run_edit<ToolId::set_param, dorvek::Ok, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSetParamParams& a) { return s.set_param(a.node, a.control, a.value); },
      [](dorvek::Ok, const api::VeskApiSetParamParams& a) { return api::set_param_text(a.node, a.control, a.value); },
      std::move(done));
}

// The service answers with the float the label resolved to, and the reply names both, so a caller
// who sent a label also learns its number.
void SharedGrid::set_enum(api::VeskApiSetEnumParams args, api::Done<std::string> done) {
  run_edit<ToolId::set_enum, float, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSetEnumParams& a) { return s.set_enum(a.node, a.control, a.label); },
      [](float value, const api::VeskApiSetEnumParams& a) {
        return api::set_enum_text(a.node, a.control, a.label, value);
      },
      std::move(done));
}

void SharedGrid::set_macro(api::VeskApiSetMacroParams args, api::Done<api::TransportView> done) {
  run_edit<ToolId::set_macro, api::TransportView, api::TransportView>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSetMacroParams& a) { return s.set_macro(a.slot, a.value); }, same,
      std::move(done));
}

void SharedGrid::set_array(api::VeskApiSetArrayParams args, api::Done<std::string> done) {
  run_edit<ToolId::set_array, dorvek::Ok, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSetArrayParams& a) { return s.set_array(a.node, a.array, a.values); },
      [](dorvek::Ok, const api::VeskApiSetArrayParams& a) {
        // The count is the length of the request's list: a request with 16 values reports 16,
        // whatever length the stored array has.
        return api::set_array_text(a.node, a.array, a.values.size());
      },
      std::move(done));
}

void SharedGrid::set_notes(api::VeskApiSetNotesParams args, api::Done<std::string> done) {
  run_edit<ToolId::set_notes, dorvek::Ok, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSetNotesParams& a) { return s.set_notes(a.node, a.array, a.lane); },
      [](dorvek::Ok, const api::VeskApiSetNotesParams& a) {
        // Count, resolution and position mode come from the submitted lane. The last argument is a
        // plain flag, true for Free and false for any other position mode.
        return api::set_notes_text(a.node, a.array, a.lane.notes.size(), a.lane.resolution,
                                   a.lane.positions == Positions::Free);
      },
      std::move(done));
}

void SharedGrid::randomize_array(api::VeskApiRandomizeArrayParams args,
                                 api::Done<std::vector<api::ArrayView>> done) {
  // Drawn before the request is built: the request kept as provenance and journaled holds the
  // seed that rolled, so a replay rolls the same values.
  if (!args.seed) args.seed = editor::Dice::fresh();
  // The arguments are moved away here, so the seed has to be filled in above; a seed set later
  // would miss the request.
  run_edit<ToolId::randomize_array, std::vector<api::ArrayView>, std::vector<api::ArrayView>>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiRandomizeArrayParams& a) {
        // No array name leaves this nullopt, leaving the choice of arrays to the service; the
        // reply is a list because more than one may come back.
        std::optional<std::string_view> array;
        if (a.array) array = *a.array;
        // Dereferencing the seed relies on the fill-in above. A request with only a node arrives
        // as (node, nullopt, false, the drawn seed), since a missing full_range counts as false.
        return s.randomize_array(a.node, array, a.full_range.value_or(false), *a.seed);
      },
      same, std::move(done));
}

void SharedGrid::set_transport(api::VeskApiSetTransportParams args, api::Done<api::TransportView> done) {
  run_edit<ToolId::set_transport, api::TransportView, api::TransportView>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSetTransportParams& a) {
        // The fields travel as one change in one service call, so a request for both tempo and
        // play state is a single edit. Designated initializers must follow the declaration order
        // of TransportChange, so a new field has to be placed accordingly.
        return s.set_transport(agent::GridService::TransportChange{
            .bpm = a.bpm,
            .playing = a.playing,
            .bar_beats = a.bar_beats,
            .time_signature = a.time_signature,
            .beats = a.beats,
            .launch_quantize = a.launch_quantize,
        });
      },
      same, std::move(done));
}

}  // namespace vesk::mcp
