/*
 * Turns text that names a block or a port into an id of the document, or into a sentence saying
 * why it cannot, and fills port descriptions from the registry. Text in id form is taken as an id
 * and not looked up as a name; other text must match exactly one node. Duplicate names are
 * refused, and the caller is told to use an id.
 */
#include "vesk_agent/resolve.hpp"

#include <vector>

#include "dorvek_serial/text.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"

namespace vesk::agent {

using dorvek::serial::debug_str;
using dorvek::unexpected;

namespace {

// The ids of every node named `name`, ascending.
std::vector<NodeId> named(const Document& doc, std::string_view name) {
  // Nothing sorts here; the ascending order comes from the order in which doc.nodes is walked.
  std::vector<NodeId> out;
  for (const auto& [id, node] : doc.nodes)
    if (node.name == name) out.push_back(id);
  return out;
}

std::string joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace

dorvek::Result<NodeId, std::string> resolve_block(const Document& doc, std::string_view text) {
  if (parse_id(text)) return gesture::resolve_node(doc, text);
  const std::vector<NodeId> ids = named(doc, text);
  if (ids.empty())
    return unexpected("no node named " + debug_str(text) + " in the graph (see get_graph; ids are \"index:generation\")");
  if (ids.size() == 1) return ids.front();
  // Lists every candidate id, so the caller can repeat the request without another lookup.
  std::string list;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) list += ", ";
    list += ids[i].text();
  }
  return unexpected(std::to_string(ids.size()) + " blocks are named " + debug_str(text) + " \u2014 use the id: " + list);
}

dorvek::Result<PortId, std::string> resolve_port_target(const Document& doc, std::string_view text) {
  // Splits at the first dot: "lpf.out" gives "lpf" and "out", and "a.b.c" gives node "a" and port
  // "b.c". A node with a dot in its name is therefore reached by id.
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos)
    return unexpected("malformed port specifier " + debug_str(text) +
                      " (expected \"<node>.<port>\", e.g. \"lpf.out\" or \"3:0.out\")");
  const std::string_view node_part = text.substr(0, dot);
  const std::string_view port_part = text.substr(dot + 1);
  NodeId node;
  if (const auto parsed = parse_id(node_part)) {
    node = NodeId{parsed->first, parsed->second};
    // An id can parse and still belong to no node, for instance after a removal. The dereference
    // below relies on this check.
    if (doc.node(node) == nullptr)
      return unexpected("no node " + std::string(node_part) + " in the graph (see get_graph)");
  } else {
    const std::vector<NodeId> ids = named(doc, node_part);
    if (ids.empty()) return unexpected("no node named " + debug_str(node_part) + " in the graph (see get_graph)");
    if (ids.size() > 1)
      return unexpected("ambiguous node name " + debug_str(node_part) + "; specify by node id instead (e.g. \"3:0." +
                        std::string(port_part) + "\")");
    node = ids.front();
  }
  // Both branches have shown that the node exists, so the pointer is not null here.
  const NodeRecord& record = *doc.node(node);
  if (const auto port = record.ports.port_by_name(port_part)) return *port;
  return unexpected("node " + record.name + " has no port " + debug_str(port_part) +
                    "; its ports are: " + joined(record.ports.names()));
}

api::PortView port_view(const Registry& registry, std::string_view kind, PortId port, std::string_view name,
                        PortDir dir) {
  api::PortView view;
  view.id = port.text();
  view.name = std::string(name);
  view.dir = dir == PortDir::Input ? "input" : "output";
  // A fixed port can supply knob, signal, channels and mode, a tail port only its signal. For
  // anything else the view keeps just id, name and direction.
  const PortDecl decl = registry.port_decl(kind, name, dir);
  if (decl.kind == PortDecl::Kind::Fixed && decl.fixed != nullptr) {
    const PortSpec& spec = *decl.fixed;
    if (spec.knob) view.knob = std::string(spec.knob->name);
    if (const auto signal = signal_text(spec.signal)) view.signal = std::string(*signal);
    // Two channels are left out, so an unset field means either two or no declared count, while 1
    // is written out.
    if (spec.channels && *spec.channels != 2) view.channels = *spec.channels;
    view.switches_mode = spec.switches_mode;
  } else if (decl.kind == PortDecl::Kind::Tail && decl.tail != nullptr) {
    if (const auto signal = signal_text(decl.tail->signal)) view.signal = std::string(*signal);
  }
  return view;
}

}  // namespace vesk::agent
