#pragma once
// The service operations behind three graph tools that work on fragments and raw commands, over the
// agent edit service: `copy_nodes` (the selected blocks as a patch fragment, read under one document
// access, no transaction), `paste` (a fragment landed in the top level or a subgrid shell as one
// agent transaction labelled "paste"), and `apply_commands` (raw edit commands, each its own agent
// transaction with the edit layer's label for it, applied at the top level with the user library's
// parts at hand; the first refusal ends the batch).
//
// A refused batch command answers "command {k} rejected: {refusal}" and, when commands before it
// landed, "; commands 0–{k-1} stay applied" with the ids they added, so that a caller who retries
// does not add them twice. Texts are the service's own and reach the agent unchanged.
//
// Called with the service lock held as the pipeline fixes it (copy_nodes reading, the others
// writing); each takes and releases its own document accesses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_agent/error.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_contract/command.hpp"

namespace vesk::mcp {

agent::Served<std::string> copy_nodes(const agent::GridService& service, const std::vector<std::string>& nodes);
agent::Served<std::vector<std::string>> paste(agent::GridService& service, std::string_view patch,
                                              std::optional<float> x, std::optional<float> y,
                                              const std::optional<std::string>& subgrid);
agent::Served<std::vector<std::string>> apply_commands(agent::GridService& service,
                                                       const std::vector<EditCommand>& commands);

}  // namespace vesk::mcp
