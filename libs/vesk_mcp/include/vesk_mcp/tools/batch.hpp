#pragma once
// The service operation behind the batch tool, over the agent edit service: `apply_commands` (raw
// edit commands, each its own agent transaction with the edit layer's label for it, applied at the
// top level with the user library's parts at hand; the first refusal ends the batch). Copy and paste
// are the service's own (`GridService::copy_nodes`, `GridService::paste`).
//
// A refused batch command answers "command {k} rejected: {refusal}" and, when commands before it
// landed, "; commands 0–{k-1} stay applied" with the ids they added, so that a caller who retries
// does not add them twice. Texts are the service's own and reach the agent unchanged.
//
// Called with the service lock held for writing; each command takes and releases its own document
// access.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_agent/error.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_contract/command.hpp"

namespace vesk::mcp {

agent::Served<std::vector<std::string>> apply_commands(agent::GridService& service,
                                                       const std::vector<EditCommand>& commands);

}  // namespace vesk::mcp
