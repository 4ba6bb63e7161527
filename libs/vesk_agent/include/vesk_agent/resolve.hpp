#pragma once
// How an agent's text becomes a block or a port of the live document, and how one port is
// described back. Read only; the caller holds the document (a host's guard) while they run.
//
// - `resolve_block`: an id text ("7:0", blanks around each side and one leading "+" allowed) names
//   that node and never falls back to a block of that name; any other text is a block name, matched
//   byte for byte over the whole document, and must be held by exactly one block.
// - `resolve_port_target`: "<node>.<port>" split at the first dot; the node part an id text or a
//   name, the port part an exact port name of either direction.
// - `port_view`: the `PortView` of one port from the registry's declaration; `summed` is left false
//   (the graph view sets it from a compile).
//
// Texts inserted "quoted" are written as string literals (\" \\ \t \r \n \0, other control
// characters as \u{hex}).

#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"
#include "vesk_api/replies/graph.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::agent {

dorvek::Result<NodeId, std::string> resolve_block(const Document& doc, std::string_view text);
dorvek::Result<PortId, std::string> resolve_port_target(const Document& doc, std::string_view text);
api::PortView port_view(const Registry& registry, std::string_view kind, PortId port, std::string_view name,
                        PortDir dir);

}  // namespace vesk::agent
