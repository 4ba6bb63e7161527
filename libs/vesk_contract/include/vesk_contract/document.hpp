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
