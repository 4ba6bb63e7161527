/*
 * Spells engine objects as the short strings the agent service reports: a refused edit, an author
 * and an edge between two ports. It reads what it is given and keeps no state.
 */
#include "vesk_agent/texts.hpp"

#include "vesk_agent/error.hpp"
#include "vesk_engine/edit/error.hpp"

namespace vesk::agent {

ServiceError::ServiceError(const ApplyError& refused) : message("edit rejected: " + refused.text()) {}

Author agent_author() { return Author::by_agent(std::string(kAgentName)); }

std::string author_str(const Author& author) {
  switch (author.kind) {
    case Author::Kind::Human:
      return "human";
    case Author::Kind::Agent:
      return "agent:" + author.agent;
    case Author::Kind::Preset:
      return "preset";
  }
  return "human";
}

namespace {
// Empty when the port has no owner or the owner has no record. The view points into the document's
// own record, so use it before the document changes.
std::string_view owner_name(const Document& doc, PortId port) {
  const std::optional<NodeId> owner = doc.port_owner(port);
  if (!owner) return {};
  const NodeRecord* node = doc.node(*owner);
  return node ? std::string_view(node->name) : std::string_view();
}
}  // namespace

// An ownerless source port still gives a label, such as "connect .out -> b.in".
std::string edge_label(const Document& doc, std::string_view verb, PortId from, std::string_view from_text,
                       PortId to, std::string_view to_text) {
  std::string out(verb);
  out += ' ';
  out += owner_name(doc, from);
  out += '.';
  out += from_text;
  out += " -> ";
  out += owner_name(doc, to);
  out += '.';
  out += to_text;
  return out;
}

}  // namespace vesk::agent
