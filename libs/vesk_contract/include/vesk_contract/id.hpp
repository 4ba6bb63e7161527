#pragma once
// How everything in a patch is addressed: generational node and port ids, control numbers, knob
// addresses, cables, port tables, the port-to-node index and the generational allocator.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"

namespace vesk {

// ---- Generational identifiers ---------------------------------------------------------------

struct NodeTag {
  static constexpr std::string_view name = "NodeId";
};
struct PortTag {
  static constexpr std::string_view name = "PortId";
};

// A slot index and how many times that slot was released before. Ordered by index, then
// generation. Text form "index:generation" ("7:0").
template <class Tag>
struct GenId {
  uint32_t index = 0;
  uint32_t generation = 0;

  constexpr GenId() = default;
  constexpr GenId(uint32_t i, uint32_t g) : index(i), generation(g) {}

  auto operator<=>(const GenId&) const = default;

  std::string text() const { return std::to_string(index) + ":" + std::to_string(generation); }
  // NodeId { index: 7, generation: 0 }. Out of line (src/id.cpp): text for errors and logs, which
  // need not be compiled again in every unit that names an id.
  std::string debug() const;
};

using NodeId = GenId<NodeTag>;
using PortId = GenId<PortTag>;

// Parses "index:generation": each part trimmed of Unicode white space, one optional '+', ASCII
// digits (leading zeros allowed), at most 4294967295. Nothing for anything else.
std::optional<std::pair<uint32_t, uint32_t>> parse_id(std::string_view text);

// The refusal expectation: "NodeId — a generational id as \"index:generation\", e.g. …".
std::string id_expectation(std::string_view type_name);
// The 77-character description shared by the NodeId and PortId schemas.
extern const std::string_view kIdDescription;

// A control's number, declared by the module kind and the same in every instance of it.
struct ControlId {
  uint16_t value = 0;
  auto operator<=>(const ControlId&) const = default;
  std::string debug() const { return "ControlId(" + std::to_string(value) + ")"; }
};

// One knob of one node instance.
struct ParamRef {
  NodeId node;
  ControlId control;
  auto operator<=>(const ParamRef&) const = default;
  std::string debug() const;
};

// One cable, from an output port to an input port; also the cable's address.
struct Edge {
  PortId from;
  PortId to;
  auto operator<=>(const Edge&) const = default;
  std::string debug() const;
};

enum class PortDir : uint8_t { Input, Output };
std::string_view port_dir_name(PortDir d);

// ---- Port tables ----------------------------------------------------------------------------

struct PortEntry {
  PortId id;
  std::string name;
  PortDir dir = PortDir::Input;
  bool operator==(const PortEntry&) const = default;
};

// A node's ports in the node's port order. Neither names nor ids are forced unique: every lookup
// takes the first matching entry. Lookups scan without allocating (except `names`).
struct PortTable {
  std::vector<PortEntry> entries;

  struct Found {
    std::string_view name;
    size_t position;
    PortDir dir;
  };

  std::optional<PortId> port_by_name(std::string_view name) const;
  std::optional<PortId> port_by_name_and_dir(std::string_view name, PortDir dir) const;
  std::vector<std::string_view> names() const;
  std::optional<PortDir> dir_of(PortId id) const;
  std::optional<std::string_view> name_of(PortId id) const;
  std::optional<Found> entry_of(PortId id) const;

  bool operator==(const PortTable&) const = default;
};

}  // namespace vesk

template <class Tag>
struct std::hash<vesk::GenId<Tag>> {
  size_t operator()(const vesk::GenId<Tag>& id) const noexcept {
    return std::hash<uint64_t>{}((uint64_t{id.index} << 32) | id.generation);
  }
};
template <>
struct std::hash<vesk::ControlId> {
  size_t operator()(vesk::ControlId c) const noexcept { return std::hash<uint16_t>{}(c.value); }
};
template <>
struct std::hash<vesk::ParamRef> {
  size_t operator()(const vesk::ParamRef& p) const noexcept {
    return std::hash<vesk::NodeId>{}(p.node) * 31u + p.control.value;
  }
};
template <>
struct std::hash<vesk::Edge> {
  size_t operator()(const vesk::Edge& e) const noexcept {
    return std::hash<vesk::PortId>{}(e.from) * 1000003u ^ std::hash<vesk::PortId>{}(e.to);
  }
};

namespace vesk {

// The document's index from each port to the node whose table holds it. In memory only.
class PortOwners {
 public:
  // Records the port's owner, replacing an earlier one.
  void register_port(PortId port, NodeId node) { owners_[port] = node; }
  void remove(PortId port) { owners_.erase(port); }
  std::optional<NodeId> owner_of(PortId port) const {
    auto it = owners_.find(port);
    if (it == owners_.end()) return std::nullopt;
    return it->second;
  }
  size_t size() const { return owners_.size(); }
  void clear() { owners_.clear(); }
  bool operator==(const PortOwners&) const = default;

 private:
  std::unordered_map<PortId, NodeId> owners_;
};

// ---- Generational allocator -----------------------------------------------------------------

// Hands out ids; a released index comes back with its generation raised by one, the most recently
// released first. `generations[i]` is index i's current generation; `free` is a stack.
template <class Id>
struct IdAllocator {
  std::vector<uint32_t> generations;
  std::vector<uint32_t> free;

  Id allocate() {
    // An allocator read from a damaged file may list indices it never handed out, or one index
    // twice: skip the former rather than read outside `generations`, and drop the other copies
    // of the latter so that no id is handed out twice.
    while (!free.empty()) {
      const uint32_t i = free.back();
      free.pop_back();
      if (i >= generations.size()) continue;
      std::erase(free, i);
      return Id(i, generations[i]);
    }
    generations.push_back(0);
    return Id(static_cast<uint32_t>(generations.size() - 1), 0);
  }

  // Releases a live id. Releasing a stale or already released id is a programming fault.
  void release(Id id);

  // True when the id is live: handed out, current generation, not released.
  bool is_live(Id id) const;

  // True when every free index is below the length of `generations` and listed once.
  bool is_sound() const;

  bool operator==(const IdAllocator&) const = default;
};

}  // namespace vesk

// ---- JSON forms -----------------------------------------------------------------------------

namespace dorvek::serial {

template <class Tag>
struct Serial<vesk::GenId<Tag>> {
  static vesk::GenId<Tag> read(In in);
  static void write(Writer& w, const vesk::GenId<Tag>& id) { w.string(id.text()); }
};
template <>
struct Serial<vesk::ControlId> {
  static vesk::ControlId read(In in);
  static void write(Writer& w, vesk::ControlId c) { w.uint(c.value); }
};
template <>
struct Serial<vesk::ParamRef> {
  static vesk::ParamRef read(In in);
  static void write(Writer& w, const vesk::ParamRef& p);
};
template <>
struct Serial<vesk::Edge> {
  static vesk::Edge read(In in);
  static void write(Writer& w, const vesk::Edge& e);
};
template <>
struct Serial<vesk::PortDir> {
  static vesk::PortDir read(In in);
  static void write(Writer& w, vesk::PortDir d) { w.string(vesk::port_dir_name(d)); }
};
template <>
struct Serial<vesk::PortEntry> {
  static vesk::PortEntry read(In in);
  static void write(Writer& w, const vesk::PortEntry& e);
};
template <>
struct Serial<vesk::PortTable> {
  static vesk::PortTable read(In in);
  static void write(Writer& w, const vesk::PortTable& t);
};
template <class Id>
struct Serial<vesk::IdAllocator<Id>> {
  static vesk::IdAllocator<Id> read(In in);
  static void write(Writer& w, const vesk::IdAllocator<Id>& a);
};

DORVEK_DECLARE_SCHEMA(vesk::NodeId)
DORVEK_DECLARE_SCHEMA(vesk::PortId)
DORVEK_DECLARE_SCHEMA(vesk::ControlId)
DORVEK_DECLARE_SCHEMA(vesk::ParamRef)
DORVEK_DECLARE_SCHEMA(vesk::Edge)
DORVEK_DECLARE_SCHEMA(vesk::PortDir)

}  // namespace dorvek::serial
