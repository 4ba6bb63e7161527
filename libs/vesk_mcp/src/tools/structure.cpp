// The structure tools over the agent edit service: each one service call in the shape the pipeline
// fixes for it, the service's answer as the reply.

#include <string>
#include <utility>
#include <vector>

#include "vesk_mcp/tools/shared_grid.hpp"

#include "protocol.hpp"

namespace vesk::mcp {

using api::ToolId;
using tool_shapes::run_edit;
using tool_shapes::run_read;
using tool_shapes::same;

// Turns structural requests on the grid into single calls of the agent service. Each method moves
// its arguments into a pipeline shape, which hands them back by const reference to a captureless
// lambda that picks out the fields the service wants. Calls that change the patch go through
// run_edit; the candidate listing and the subgrid save go through run_read, whose lambda sees a
// const service. The service's type is also the reply type, so `same` stands where other tools
// build a text.
void SharedGrid::containerize(api::VeskApiContainerizeParams args, api::Done<api::ContainerizeResult> done) {
  run_edit<ToolId::containerize, api::ContainerizeResult, api::ContainerizeResult>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiContainerizeParams& a) { return s.containerize(a.nodes, a.x, a.y); },
      same, std::move(done));
}

// The trailing underscore is needed because `inline` is a C++ keyword; the tool id carries it for
// the same reason.
void SharedGrid::inline_(api::VeskApiInlineParams args, api::Done<api::InlineResult> done) {
  run_edit<ToolId::inline_, api::InlineResult, api::InlineResult>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiInlineParams& a) { return s.inline_shell(a.subgrid); }, same,
      std::move(done));
}

void SharedGrid::swap_kind(api::VeskApiSwapKindParams args, api::Done<api::SwapResult> done) {
  run_edit<ToolId::swap_kind, api::SwapResult, api::SwapResult>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSwapKindParams& a) { return s.swap_kind(a.node, a.kind); }, same,
      std::move(done));
}

void SharedGrid::set_arity(api::VeskApiSetArityParams args, api::Done<std::vector<api::PortView>> done) {
  using Ports = std::vector<api::PortView>;
  run_edit<ToolId::set_arity, Ports, Ports>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSetArityParams& a) { return s.set_arity(a.node, a.n); }, same,
      std::move(done));
}

// Lists candidates without swapping anything, so it takes the read shape; swap_kind makes the
// change.
void SharedGrid::swap_candidates(api::VeskApiSwapCandidatesParams args,
                                 api::Done<std::vector<api::SwapCandidate>> done) {
  using Rows = std::vector<api::SwapCandidate>;
  run_read<ToolId::swap_candidates, Rows, Rows>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiSwapCandidatesParams& a) {
        // An absent query stays nullopt, which the service can tell apart from an empty string. A
        // present one is passed as a view into the request's own string, so it must not be kept
        // beyond this call.
        std::optional<std::string_view> query;
        if (a.query) query = *a.query;
        return s.swap_candidates(a.node, query);
      },
      same, std::move(done));
}

void SharedGrid::insert_patch(api::VeskApiInsertPatchParams args, api::Done<api::NodeAdded> done) {
  run_edit<ToolId::insert_patch, api::NodeAdded, api::NodeAdded>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiInsertPatchParams& a) { return s.insert_patch(a.name, a.x, a.y); },
      same, std::move(done));
}

void SharedGrid::load_subgrid(api::VeskApiLoadSubgridParams args, api::Done<api::NodeAdded> done) {
  run_edit<ToolId::load_subgrid, api::NodeAdded, api::NodeAdded>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiLoadSubgridParams& a) { return s.load_subgrid(a.name, a.x, a.y); },
      same, std::move(done));
}

// Goes through run_read although it saves something: the lambda gets a const service, so a save
// that had to change the service would not compile here. The string the service returns is the
// reply.
void SharedGrid::save_subgrid(api::VeskApiSaveSubgridParams args, api::Done<std::string> done) {
  run_read<ToolId::save_subgrid, std::string, std::string>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiSaveSubgridParams& a) {
        return s.save_subgrid(a.node, a.name, a.description, a.creator);
      },
      same, std::move(done));
}

}  // namespace vesk::mcp
