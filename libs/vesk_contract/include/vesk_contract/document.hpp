#pragma once
// The patch document: node records with their control-keyed values, cables with amounts, the eight
// macro slots, the identifier allocators, voice facts, scenes and the knob morph. A plain value:
// no thread, lock or clock of its own.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_contract/journal.hpp"
#include "vesk_contract/node_record.hpp"

namespace vesk {

// ---- The document ---------------------------------------------------------------------------

inline constexpr uint32_t kDocumentSchema = 2;
inline constexpr NodeId kRootId{0, 0};

using MacroSlots = std::array<std::optional<ParamRef>, kMacroSlots>;

class Document;

// What is written: nodes as (id, record) pairs, maps as pair lists; nothing that can be rebuilt.
struct DocumentRepr {
  uint32_t schema_version = kDocumentSchema;
  std::vector<std::pair<NodeId, NodeRecord>> nodes;
  std::vector<Edge> edges;
  MacroSlots macros;
  IdAllocator<NodeId> node_ids;
  IdAllocator<PortId> port_ids;
  std::vector<std::pair<PortId, bool>> poly;
  std::vector<std::pair<Edge, float>> edge_amounts;
  struct NoVoice {
    bool operator==(const NoVoice&) const = default;
  };
  NoVoice voice;  // holds nothing: read from any value, written as null
  std::vector<Scene> scenes;
  Morph morph;
  bool operator==(const DocumentRepr&) const = default;
};

class Document {
 public:
  uint32_t schema_version = kDocumentSchema;
  std::map<NodeId, NodeRecord> nodes;
  std::vector<Edge> edges;
  std::map<Edge, float> edge_amounts;  // a cable without an entry has amount 1.0
  MacroSlots macros;
  IdAllocator<NodeId> node_ids;
  IdAllocator<PortId> port_ids;
  PortOwners port_owners;              // in memory only; rebuilt on reading
  std::map<PortId, bool> poly;         // per-voice ports (saved)
  std::set<PortId> summed;             // inputs summing voices (derived, not saved)
  std::map<NodeId, NodeId> voice;      // block → its voice owner (derived, not saved)
  std::vector<Scene> scenes;
  Morph morph;
  Journal journal;

  // A new document holding only the root node "0:0".
  static Document create();

  // Written shape of a copy (the document is left unchanged) and the way back (checks nothing).
  DocumentRepr to_repr() const;
  static Document from_repr(DocumentRepr repr);

  // ---- Queries: never fail; absent things give nothing or the stated default ----
  const NodeRecord* node(NodeId id) const;
  // The record for changing, with a fresh `Revision`; records are changed through it or the
  // primitive edits below, never through `nodes` directly, so that their revisions follow.
  NodeRecord* node_mut(NodeId id);
  std::optional<std::pair<size_t, const Scene*>> scene(std::string_view name) const;
  bool is_poly(PortId p) const;
  bool is_summed(PortId p) const;
  std::optional<NodeId> voiced_by(NodeId n) const;
  std::vector<NodeId> voice_owners() const;
  std::optional<NodeId> port_owner(PortId p) const { return port_owners.owner_of(p); }
  float edge_amount(const Edge& e) const;  // 1.0 when none is stored
  std::optional<PortId> port_by_name(NodeId n, std::string_view name) const;
  std::optional<PortId> port_by_name_and_dir(NodeId n, std::string_view name, PortDir dir) const;
  ParamValue* param_slot(const ParamRef& p);
  std::optional<NodeId> first_of_kind_in(NodeId scope, std::string_view kind) const;
  // Muted itself or through an enclosing shell below the root; an owner cycle answers false.
  bool effectively_muted(NodeId n) const;

  // ---- Primitive edits: each journals one operation while a transaction records ----
  // Absent targets give an empty result and change nothing, except the insertions into a node,
  // whose absence is a programming fault; so is an insertion index past the end of its list.

  NodeId alloc_node_id();
  PortId alloc_port_id();
  void free_node_id(NodeId id);  // fatal "double free or stale id" when not live
  void free_port_id(PortId id);

  void insert_node(NodeId id, NodeRecord record);
  void insert_node_raw(NodeId id, NodeRecord record);        // not journaled
  std::optional<NodeRecord> remove_node(NodeId id);
  std::optional<NodeRecord> remove_node_raw(NodeId id);      // not journaled

  void add_edge(const Edge& e);
  void add_edge_with_amount(const Edge& e, float amount);
  void insert_edge_with_amount(const Edge& e, size_t index, float amount);
  bool remove_edge(const Edge& e);
  bool set_edge_amount(const Edge& e, float amount);

  void insert_port(NodeId node, PortId port, std::string name, PortDir dir, size_t index);
  void add_port(NodeId node, PortId port, std::string name, PortDir dir);
  bool remove_port(NodeId node, PortId port);
  bool rename_port(NodeId node, PortId port, std::string name);

  void insert_param(NodeId node, size_t index, ControlId c, std::string name, float value);
  std::optional<ParamValue> remove_param(NodeId node, ControlId c);
  bool rename_param(const ParamRef& p, std::string name);
  std::optional<float> set_param_value(const ParamRef& p, float value);
  void insert_array(NodeId node, size_t index, ControlId c, std::string name, std::vector<float> values);
  std::optional<std::vector<float>> set_array_values(const ParamRef& p, std::vector<float> values);
  void insert_sequence(NodeId node, size_t index, ControlId c, std::string name, Sequence sequence);
  std::optional<SequenceValue> remove_sequence(NodeId node, ControlId c);
  std::optional<Sequence> set_sequence_value(const ParamRef& p, Sequence sequence);
  bool set_note_lane(const ParamRef& p, std::string name, std::optional<NoteLane> lane);
  bool set_sample_ref(const ParamRef& p, std::string name, std::optional<SampleRef> sample);

  std::optional<std::string> set_name(NodeId node, std::string name);
  std::optional<Pos> set_position(NodeId node, Pos pos);
  std::optional<std::optional<Color>> set_color(NodeId node, std::optional<Color> color);
  std::optional<bool> set_muted(NodeId node, bool muted);  // the root is never muted
  std::optional<std::optional<PortId>> set_terminal_port(NodeId node, std::optional<PortId> port);
  std::optional<std::optional<NodeId>> set_owner(NodeId node, std::optional<NodeId> owner);

  std::optional<ParamRef> set_macro_slot(uint8_t slot, std::optional<ParamRef> target);  // slot < 8

  // Scenes and morph journal only real changes.
  void insert_scene(size_t index, Scene scene);  // the index is clamped to the end
  std::optional<Scene> remove_scene(size_t index);
  std::optional<Scene> replace_scene(size_t index, Scene scene);
  std::vector<MorphValue> set_morph_end(MorphEnd end, std::vector<MorphValue> values);
  // The previous slot; a slot above 7 is refused with "slot out of range" and changes nothing,
  // since no document holding it could be read back.
  dorvek::Result<std::optional<uint8_t>, std::string> set_morph_slot(std::optional<uint8_t> slot);

  // Live knob and cable-depth motion: nothing journaled.
  bool set_param_value_unrecorded(const ParamRef& p, float value);
  bool set_edge_amount_unrecorded(const Edge& e, float amount);

  // ---- Pattern banks (journal only real changes) ----
  bool open_bank(NodeId node, uint32_t slot, std::string name);
  bool clear_bank(NodeId node);
  bool insert_pattern_slot(NodeId node, PatternSlot slot);
  std::optional<PatternSlot> remove_pattern_slot(NodeId node, uint32_t slot);
  std::optional<std::string> set_pattern_name(NodeId node, uint32_t slot, std::string name);
  std::optional<uint32_t> select_pattern(NodeId node, uint32_t slot);
  // (node, slot) of every banked node the name reaches from `node` (itself, or inside a shell).
  std::vector<std::pair<NodeId, uint32_t>> banked_members(NodeId node, std::string_view name) const;

  // ---- Voice facts (written after each compile; never journaled) ----
  void set_poly(PortId p, bool poly);
  void set_summed(PortId p, bool summed);
  void set_voiced_by(NodeId n, std::optional<NodeId> owner);

  // ---- Replay ----
  // Writes an operation's new state without journaling. An operation that does not fit the
  // document (only a damaged saved history holds one) is refused with its message and changes
  // nothing: "SetParamValue on a missing param", "swap target is in the bank", "index out of range".
  dorvek::Result<dorvek::Ok, std::string> apply_op(const DocOp& op);

  bool operator==(const Document&) const = default;
};

// ---- Integrity of a document read from outside ----------------------------------------------
//
// Reading checks nothing; the loaders call these before a document goes into use.

// A node whose chain of owners never reaches a node without an owner.
std::optional<NodeId> find_owner_cycle(const Document& doc);
// A cable whose end is not a port of any node.
std::optional<Edge> find_dangling_cable(const Document& doc);
// What is wrong with an allocator's free list, given the ids in use: an index outside
// `generations`, an index listed twice, or an index still in use by a node or port.
std::optional<std::string> node_allocator_fault(const Document& doc);
std::optional<std::string> port_allocator_fault(const Document& doc);
// The first of the above as one sentence naming the item, an em dash, and the remedy.
std::optional<std::string> integrity_fault(const Document& doc);

}  // namespace vesk

namespace dorvek::serial {

#define VESK_DOCUMENT_SERIAL(T)                \
  template <>                                  \
  struct Serial<T> {                           \
    static T read(In in);                      \
    static void write(Writer& w, const T& v);  \
  };
VESK_DOCUMENT_SERIAL(vesk::DocumentRepr)
VESK_DOCUMENT_SERIAL(vesk::Document)
#undef VESK_DOCUMENT_SERIAL

// Adds the document's members to an object the caller opened (a patch file adds its own around).
void write_document_members(Writer& w, const vesk::Document& doc);

}  // namespace dorvek::serial
