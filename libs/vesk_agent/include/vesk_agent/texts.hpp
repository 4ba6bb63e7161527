#pragma once
// The text forms every agent operation shares: identifiers ("7:0"), transaction authors
// ("human", "agent:mcp", "preset") and cable labels ("connect osc 1.out -> gain 2.in").

#include <string>
#include <string_view>

#include "vesk_contract/command.hpp"
#include "vesk_contract/document.hpp"

namespace vesk::agent {

// The author of every transaction the service makes: the agent "mcp".
inline constexpr std::string_view kAgentName = "mcp";
Author agent_author();

// "7:0".
template <class Tag>
std::string id_str(GenId<Tag> id) {
  return id.text();
}
// "human", "agent:{name}", "preset".
std::string author_str(const Author& author);
// "{verb} {from node}.{from port} -> {to node}.{to port}": the display names of the blocks that own
// the two ports (empty for a port without a live owner) and the port texts as the caller wrote them.
std::string edge_label(const Document& doc, std::string_view verb, PortId from, std::string_view from_text,
                       PortId to, std::string_view to_text);

}  // namespace vesk::agent
