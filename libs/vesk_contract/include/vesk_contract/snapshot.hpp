#pragma once
// A self-contained, read-only picture of one grid level of a document: the nodes directly inside
// one shell, the cables leaving them, the macro slots and the schema version. It owns copies of
// everything, so the document may go as soon as it is built. Meant for an occasional view of the
// graph (the agent's), not for every frame.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_contract/document.hpp"

namespace vesk {

struct PortSnapshot {
  PortId id;
  std::string name;
  PortDir dir = PortDir::Input;
  bool poly = false;    // false when the port has no entry
  bool summed = false;
  bool operator==(const PortSnapshot&) const = default;
};

struct NodeSnapshot {
  NodeId id;
  std::string kind;
  std::string name;
  Pos pos;
  std::vector<PortSnapshot> ports;  // in port-table order
  std::vector<ParamValue> params;
  std::vector<ArrayValue> arrays;
  std::vector<SequenceValue> sequences;
  std::vector<NoteLaneValue> notes;
  std::vector<SampleValue> samples;
  std::vector<std::string> patterns;  // slot names by ascending slot, the live one included
  std::string pattern_name;           // as stored
  bool muted = false;                 // the node's own flag
  std::optional<NodeId> voiced_by;
  bool operator==(const NodeSnapshot&) const = default;
};

// One end of a cable.
struct EndpointSnapshot {
  NodeId node;
  std::string node_name;
  PortId port;
  std::string port_name;  // empty when the owner's table has no entry with that id
  bool operator==(const EndpointSnapshot&) const = default;
};

struct EdgeSnapshot {
  EndpointSnapshot from;
  EndpointSnapshot to;
  float amount = 1.0f;
  bool operator==(const EdgeSnapshot&) const = default;
};

struct GraphSnapshot {
  std::vector<NodeSnapshot> nodes;  // owner == shell, ascending id
  std::vector<EdgeSnapshot> edges;  // source port on one of those nodes, in the document's order
  MacroSlots macros;                // all eight, wherever they point
  NodeId shell;
  uint32_t schema_version = 0;
  // Cables left out because an end has no live owner (a document that failed its integrity
  // check, from a file, the clipboard or the agent); loading refuses such documents later.
  uint32_t skipped_edges = 0;
  bool operator==(const GraphSnapshot&) const = default;

  // The level directly inside `shell` (the root 0:0 for the top grid). Reads the document only.
  static GraphSnapshot of(const Document& doc, NodeId shell);
};

}  // namespace vesk
