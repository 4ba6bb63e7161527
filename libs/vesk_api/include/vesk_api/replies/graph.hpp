#pragma once
// The patch as `get_graph` reads it, and what `add_node`, `insert_patch` and `load_subgrid` answer.
// Owned snapshots: nothing here refers back into the document. Identifiers are "index:generation"
// text ("7:0"). Which keys a record may leave out is declared with its fields (reply.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_api/replies/reply.hpp"
#include "vesk_contract/note_lane.hpp"

namespace vesk::api {

// How far behind something runs.
struct LatencyView {
  uint32_t frames = 0;
  float ms = 0;
};

// One port of a node; also the element of `set_arity`'s answer. A shell's port (a subgrid, the
// root) declares no signal, channel count or mode switch.
struct PortView {
  std::string id;
  std::string name;
  std::string dir;  // "input" or "output"
  std::optional<std::string> knob;
  std::optional<std::string> signal;
  std::optional<uint8_t> channels;
  bool switches_mode = false;
  bool summed = false;
};

// One knob of a node with its value.
struct ParamView {
  uint16_t control = 0;
  std::string name;
  float value = 0;
  std::optional<std::string> label;
};

// One node's authored contents of an array control; also the element of `randomize_array`'s answer.
struct ArrayView {
  uint16_t control = 0;
  std::string name;
  std::vector<float> values;
};

// One node's authored note lane.
struct NotesView {
  uint16_t control = 0;
  std::string name;
  vesk::NoteLane lane;
};

// One cable.
struct EdgeView {
  std::string from_node;
  std::string from_node_name;
  std::string from_port;
  std::string to_node;
  std::string to_node_name;
  std::string to_port;
  float amount = 1;
};

// One reason the patch can only be silent, or one note block the voice budget clamps.
struct SilenceView {
  std::string kind;
  std::string node;
  std::string node_name;
  std::optional<std::string> port;
  std::string message;
};

// One node of the graph.
struct NodeView {
  std::string id;
  std::string kind;
  std::string name;
  float x = 0;
  float y = 0;
  std::vector<PortView> ports;
  std::vector<ParamView> params;
  std::vector<ArrayView> arrays;
  std::vector<NotesView> notes;
  std::optional<LatencyView> latency;
  std::optional<std::string> sample_changed;
  std::optional<std::string> owner;
};

struct GraphView {
  std::vector<NodeView> nodes;
  std::vector<EdgeView> edges;
  std::vector<SilenceView> silence;
  std::vector<std::string> outputs;
  std::vector<std::string> inputs;
  std::optional<LatencyView> latency;
};

// A module that an `add_node` brought along, and where it was cabled.
struct CompanionAdded {
  std::string id;
  std::string name;
  std::string kind;
  std::string from_port;
  std::string to_port;
  float amount = 1;
};

// The node that `add_node`, `insert_patch` or `load_subgrid` placed.
struct NodeAdded {
  std::string id;
  std::string name;
  std::vector<PortView> ports;
  std::vector<CompanionAdded> companions;
};

}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::LatencyView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::PortView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ParamView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::ArrayView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::NotesView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::EdgeView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::SilenceView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::NodeView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::GraphView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::CompanionAdded)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::NodeAdded)
