// The structure-edit records: grouping, dissolving, pasting, retyping and a batch apply.

#include "reply_schema.hpp"
#include "vesk_api/replies/structure.hpp"

namespace vesk::api {

// Builds the whole reply from the swap's report, so that `from`, `to`, `lossless` and `summary`
// agree with the `report` sent beside them. The arguments are taken by value and moved into the
// result, so a caller that passes temporaries pays for no copy of the strings or the port list.
SwapResult SwapResult::of(std::string node, std::string name, vesk::SwapReport report,
                          std::vector<PortView> ports) {
  // The order below matters: the names, the lossless flag and the summary are all read from
  // `report` before it is moved into the result. Reading them after the move would read a
  // moved-from object.
  SwapResult r;
  r.node = std::move(node);
  r.name = std::move(name);
  r.from = report.from.name;
  r.to = report.to.name;
  r.lossless = report.is_lossless();
  // A lossless swap skips this and leaves `summary` as the new result had it, which is how the
  // field keeps its promise to be empty in that case.
  if (!r.lossless) r.summary = report.summary();
  r.report = std::move(report);
  r.ports = std::move(ports);
  return r;
}

namespace {

using dorvek::serial::field;
using dorvek::serial::record;

// `subgrid` is the id to use in later calls. `ports` lists only what the crossing cables made
// necessary, so a cable running wholly inside the moved nodes adds nothing to it.
constexpr auto kContainerizeResult = record<ContainerizeResult>(
    "ContainerizeResult", "What `containerize` built: the new subgrid and the interface it grew.",
    field("subgrid", &ContainerizeResult::subgrid, "Stable node id of the new subgrid, `\"index:generation\"`."),
    field("name", &ContainerizeResult::name),
    field("ports", &ContainerizeResult::ports,
          "The boundary ports generated for the crossing cables, each named after the source it carries."),
    field("moved", &ContainerizeResult::moved, "How many nodes moved inside."));

// The subgrid is gone by the time this is read, so it is given by name only, while the freed nodes
// are given by id because they can still be addressed.
constexpr auto kInlineResult = record<InlineResult>(
    "InlineResult", "What `inline` dissolved: the subgrid's name and the nodes freed into the parent graph.",
    field("name", &InlineResult::name),
    field("nodes", &InlineResult::nodes, "Stable ids of the nodes now living in the parent graph."));

// Because the order is the fragment's, old and new nodes can be matched by position: the second id
// in `nodes` is the copy of the fragment's second node.
constexpr auto kPasteResult = record<PasteResult>(
    "PasteResult",
    "What `paste` grafted: the ids the fragment landed under. They are fresh, never the ids the "
    "fragment was copied from, so pasting one fragment twice gives two parts that can each be "
    "addressed; they are listed in the fragment's own order.",
    field("nodes", &PasteResult::nodes,
          "Stable ids of the nodes now living in the target graph, `\"index:generation\"`, in the "
          "fragment's order."));

// `SwapResult::of` fills this record. The one-line `summary` is for reading, and `report` holds
// the same outcome in full.
constexpr auto kSwapResult = record<SwapResult>(
    "SwapResult",
    "What `swap_kind` did: the node in its new state, and what the swap failed to carry, with the "
    "same report the editor prints, whole.",
    field("node", &SwapResult::node, "Stable node id, `\"index:generation\"` — unchanged by the swap."),
    field("name", &SwapResult::name),
    field("from", &SwapResult::from),
    field("to", &SwapResult::to),
    field("lossless", &SwapResult::lossless, "Nothing was lost or moved; `summary` is empty."),
    field("summary", &SwapResult::summary,
          "One line naming every loss: cables dropped, a cable moved to the primary port, a knob "
          "clamped, a table that did not fit, a macro slot cleared. Empty when lossless."),
    field("report", &SwapResult::report),
    field("ports", &SwapResult::ports,
          "The node's ports now, so fresh ones can be cabled without another `get_graph` call."));

// This is a forecast, where `SwapResult` tells what happened, so it has a summary but neither a
// report nor ports.
constexpr auto kSwapCandidate = record<SwapCandidate>(
    "SwapCandidate", "One kind `swap_candidates` offers for a node; the list comes ranked best first.",
    field("kind", &SwapCandidate::kind),
    field("category", &SwapCandidate::category),
    field("compatibility", &SwapCandidate::compatibility,
          "`0..=100` — how much of the node's cables and knobs this kind keeps."),
    field("summary", &SwapCandidate::summary, "What the swap would lose or move, one line; empty when lossless."),
    field("lossless", &SwapCandidate::lossless));

// Since a rejected command fails the whole call, this reply exists only when every command went
// through: a batch of 5 answers 5, never 3.
constexpr auto kApplyResult = record<ApplyResult>(
    "ApplyResult", "What a batch `apply` did.",
    field("applied", &ApplyResult::applied,
          "How many commands were applied (all of them — application stops at\nthe first rejected "
          "command, which fails the whole call)."),
    field("nodes_added", &ApplyResult::nodes_added,
          "Ids (`\"index:generation\"`) of nodes the batch added, in order."));

}  // namespace
}  // namespace vesk::api

// The macro turns the type name into the schema name and puts `vesk_api::` before it for the id,
// so renaming one of these types changes both.
VESK_API_REPLY_RECORD(ContainerizeResult, vesk::api::kContainerizeResult)
VESK_API_REPLY_RECORD(InlineResult, vesk::api::kInlineResult)
VESK_API_REPLY_RECORD(PasteResult, vesk::api::kPasteResult)
VESK_API_REPLY_RECORD(SwapResult, vesk::api::kSwapResult)
VESK_API_REPLY_RECORD(SwapCandidate, vesk::api::kSwapCandidate)
VESK_API_REPLY_RECORD(ApplyResult, vesk::api::kApplyResult)
