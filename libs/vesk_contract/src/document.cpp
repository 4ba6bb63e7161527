/*
 * Looks up and edits the nodes, ports, cables and control values of a patch, converts it to and
 * from a plain list form, and checks it for damage. Each node record holds its own control lists
 * and may name an owner, and mute and cycle checks follow those owner links upwards. Mutable
 * access goes through node_mut, which renews the record's revision, while const lookups leave it
 * alone. The integrity checks compare records, cables and id allocators with each other, and
 * integrity_fault runs them in turn and words the first fault found.
 */
#include "vesk_contract/document.hpp"

#include <algorithm>
#include <atomic>

namespace vesk {

namespace {

// Returns a pointer into the list, valid only until the list is changed, or null if no entry has
// this control.
template <class List>
auto first_with(const List& list, ControlId c) -> decltype(&list.front()) {
  for (const auto& e : list)
    if (e.control == c) return &e;
  return nullptr;
}

// Sets, replaces or removes one control's payload and hands back the previous one. An empty
// payload means remove, and the member pointer selects which field of Entry holds the payload. An
// empty result means there was no entry before.
template <class Entry, class Payload>
std::optional<Payload> set_entry(std::vector<Entry>& list, ControlId c, std::string_view name,
                                 std::optional<Payload> payload, Payload Entry::*member) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->control != c) continue;
    // The old value is moved out first, since both branches below destroy it. A replacement keeps
    // the entry's existing name; the name argument is used only for a new entry.
    Payload old = std::move((*it).*member);
    if (payload) (*it).*member = std::move(*payload);
    else list.erase(it);
    return old;
  }
  if (!payload) return std::nullopt;
  // Inserting before the first larger id keeps an ascending list ascending: with controls 2, 5 and
  // 9, control 7 goes before 9. With no larger id, the entry goes at the end.
  auto at = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.control.value > c.value; });
  Entry e;
  e.control = c;
  e.name = std::string(name);
  e.*member = std::move(*payload);
  list.insert(at, std::move(e));
  return std::nullopt;
}

}  // namespace

uint64_t Revision::next() noexcept {
  static std::atomic<uint64_t> last{0};
  // fetch_add returns the value before the addition, so the first revision is 1. Relaxed order is
  // enough because only distinct numbers are needed, not ordering of other memory.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::optional<float> NodeRecord::param(ControlId c) const {
  const auto* e = first_with(params, c);
  return e ? std::optional<float>(e->value) : std::nullopt;
}
const std::vector<float>* NodeRecord::array(ControlId c) const {
  const auto* e = first_with(arrays, c);
  return e ? &e->values : nullptr;
}
const Sequence* NodeRecord::sequence(ControlId c) const {
  const auto* e = first_with(sequences, c);
  return e ? &e->sequence : nullptr;
}
const NoteLane* NodeRecord::note_lane(ControlId c) const {
  const auto* e = first_with(notes, c);
  return e ? &e->lane : nullptr;
}
const SampleRef* NodeRecord::sample(ControlId c) const {
  const auto* e = first_with(samples, c);
  return e ? &e->sample : nullptr;
}

std::vector<std::pair<uint32_t, std::string>> NodeRecord::pattern_slots() const {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const auto& p : patterns) out.emplace_back(p.slot, p.name);
  // The current pattern's name is kept outside the patterns list and has to be merged in. If it is
  // empty, the current slot is not listed from here.
  if (!pattern_name.empty()) out.emplace_back(pattern, pattern_name);
  // Should a stored pattern share the current slot, the stable sort keeps the stored one first.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::optional<std::string_view> NodeRecord::pattern_name_of(uint32_t slot) const {
  // The current pattern takes precedence over the stored list. The returned view points into this
  // record and does not outlive a change to that name.
  if (!pattern_name.empty() && pattern == slot) return std::string_view(pattern_name);
  for (const auto& p : patterns)
    if (p.slot == slot) return std::string_view(p.name);
  return std::nullopt;
}

std::optional<uint32_t> NodeRecord::pattern_slot_of(std::string_view name) const {
  if (!pattern_name.empty() && pattern_name == name) return pattern;
  for (const auto& p : patterns)
    if (p.name == name) return p.slot;
  return std::nullopt;
}

std::optional<NoteLane> set_control_entry(std::vector<NoteLaneValue>& list, ControlId c,
                                          std::string_view name, std::optional<NoteLane> payload) {
  return set_entry(list, c, name, std::move(payload), &NoteLaneValue::lane);
}
std::optional<SampleRef> set_control_entry(std::vector<SampleValue>& list, ControlId c,
                                           std::string_view name, std::optional<SampleRef> payload) {
  return set_entry(list, c, name, std::move(payload), &SampleValue::sample);
}

// ---- Document -------------------------------------------------------------------------------

Document Document::create() {
  Document d;
  // The root must be the first id taken from the new allocator, because other code finds it under
  // kRootId.
  const NodeId root = d.node_ids.allocate();
  NodeRecord r;
  r.kind = "root";
  r.name = "root";
  d.nodes.emplace(root, std::move(r));
  return d;
}

// voice and summed are not carried over here or in from_repr, so they do not survive a round trip.
// port_owners is also left out, but from_repr rebuilds it from the port entries.
DocumentRepr Document::to_repr() const {
  DocumentRepr r;
  r.schema_version = schema_version;
  r.nodes.assign(nodes.begin(), nodes.end());
  r.edges = edges;
  r.macros = macros;
  r.node_ids = node_ids;
  r.port_ids = port_ids;
  r.poly.assign(poly.begin(), poly.end());
  r.edge_amounts.assign(edge_amounts.begin(), edge_amounts.end());
  r.scenes = scenes;
  r.morph = morph;
  return r;
}

Document Document::from_repr(DocumentRepr repr) {
  Document d;
  // Ports are registered before the next loop, which moves the records and their port lists out of
  // repr.
  for (const auto& [id, record] : repr.nodes)
    for (const auto& e : record.ports.entries) d.port_owners.register_port(e.id, id);
  for (auto& [id, record] : repr.nodes) {
    record.revision.renew();
    // If an id is listed twice, the later record replaces the earlier one. Edge amounts and poly
    // flags below follow the same rule.
    d.nodes.insert_or_assign(id, std::move(record));
  }
  for (const auto& [e, a] : repr.edge_amounts) d.edge_amounts.insert_or_assign(e, a);
  for (const auto& [p, f] : repr.poly) d.poly.insert_or_assign(p, f);
  d.schema_version = repr.schema_version;
  d.edges = std::move(repr.edges);
  d.macros = repr.macros;
  d.node_ids = std::move(repr.node_ids);
  d.port_ids = std::move(repr.port_ids);
  d.scenes = std::move(repr.scenes);
  d.morph = std::move(repr.morph);
  return d;
}

const NodeRecord* Document::node(NodeId id) const {
  auto it = nodes.find(id);
  return it == nodes.end() ? nullptr : &it->second;
}
// The revision is renewed even if the caller then changes nothing, so plain reads should go
// through node.
NodeRecord* Document::node_mut(NodeId id) {
  auto it = nodes.find(id);
  if (it == nodes.end()) return nullptr;
  // The caller may change the record through the pointer.
  it->second.revision.renew();
  return &it->second;
}

// Gives the position along with the pointer; the pointer holds only until scenes is changed. With
// duplicate names the first scene wins.
std::optional<std::pair<size_t, const Scene*>> Document::scene(std::string_view name) const {
  for (size_t i = 0; i < scenes.size(); ++i)
    if (scenes[i].name == name) return std::pair{i, &scenes[i]};
  return std::nullopt;
}

bool Document::is_poly(PortId p) const {
  auto it = poly.find(p);
  // An entry may be stored as false, so finding the port is not enough, unlike in is_summed.
  return it != poly.end() && it->second;
}
bool Document::is_summed(PortId p) const { return summed.count(p) != 0; }

std::optional<NodeId> Document::voiced_by(NodeId n) const {
  auto it = voice.find(n);
  if (it == voice.end()) return std::nullopt;
  return it->second;
}

std::vector<NodeId> Document::voice_owners() const {
  // Several nodes can share an owner; the set lists each owner once, in id order.
  std::set<NodeId> owners;
  for (const auto& [n, owner] : voice) owners.insert(owner);
  return {owners.begin(), owners.end()};
}

float Document::edge_amount(const Edge& e) const {
  auto it = edge_amounts.find(e);
  // A cable with no stored amount counts as full strength, 1.0.
  return it == edge_amounts.end() ? 1.0f : it->second;
}

std::optional<PortId> Document::port_by_name(NodeId n, std::string_view name) const {
  const NodeRecord* r = node(n);
  return r ? r->ports.port_by_name(name) : std::nullopt;
}
std::optional<PortId> Document::port_by_name_and_dir(NodeId n, std::string_view name, PortDir dir) const {
  const NodeRecord* r = node(n);
  return r ? r->ports.port_by_name_and_dir(name, dir) : std::nullopt;
}

// Because it goes through node_mut, this renews the node's revision even when the control is not
// found.
ParamValue* Document::param_slot(const ParamRef& p) {
  NodeRecord* r = node_mut(p.node);
  if (!r) return nullptr;
  for (auto& e : r->params)
    if (e.control == p.control) return &e;
  return nullptr;
}

// Considers direct children of scope only, not nodes nested deeper, and returns the first match in
// map order.
std::optional<NodeId> Document::first_of_kind_in(NodeId scope, std::string_view kind) const {
  for (const auto& [id, r] : nodes)
    if (r.owner && *r.owner == scope && r.kind == kind) return id;
  return std::nullopt;
}

bool Document::effectively_muted(NodeId n) const {
  NodeId current = n;
  // The step limit ends the walk even if the owner links form a cycle, in which case the answer is
  // false unless a muted node was met.
  for (size_t step = 0; step <= nodes.size(); ++step) {
    const NodeRecord* r = node(current);
    if (!r) return false;
    if (r->muted) return true;
    // The walk stops below the root, so muting the root does not mute its children; it counts only
    // when n is the root itself.
    if (!r->owner || *r->owner == kRootId) return false;
    current = *r->owner;
  }
  return false;
}

// ---- Integrity ------------------------------------------------------------------------------

std::optional<NodeId> find_owner_cycle(const Document& doc) {
  for (const auto& [id, r] : doc.nodes) {
    NodeId current = id;
    bool ended = false;
    // Without a cycle, a chain visits each node at most once, plus one step for an owner that does
    // not exist, so it ends within size + 1 steps. With three nodes where A and B own each other,
    // four steps from A never end and A is returned. The node returned may merely lead into the
    // cycle rather than lie on it.
    for (size_t step = 0; step <= doc.nodes.size(); ++step) {
      const NodeRecord* cur = doc.node(current);
      if (!cur || !cur->owner) {
        ended = true;
        break;
      }
      current = *cur->owner;
    }
    if (!ended) return id;
  }
  return std::nullopt;
}

std::optional<Edge> find_dangling_cable(const Document& doc) {
  for (const auto& e : doc.edges) {
    for (PortId p : {e.from, e.to}) {
      const auto owner = doc.port_owner(p);
      const NodeRecord* r = owner ? doc.node(*owner) : nullptr;
      // An owner entry alone is not enough: the owning node must exist and still list the port.
      if (!r || !r->ports.dir_of(p)) return e;
    }
  }
  return std::nullopt;
}

namespace {

template <class Id>
std::optional<std::string> allocator_fault(const IdAllocator<Id>& a, const std::set<uint32_t>& in_use,
                                           std::string_view what) {
  std::set<uint32_t> seen;
  for (uint32_t i : a.free) {
    // Valid indexes lie below the generations size: with three generations, 0 to 2 can be freed
    // and 3 is a fault. A free index must also appear once and belong to no live id, or it could
    // be handed out while taken.
    if (i >= a.generations.size())
      return std::string(what) + " allocator frees index " + std::to_string(i) + ", which it never handed out";
    if (!seen.insert(i).second)
      return std::string(what) + " allocator frees index " + std::to_string(i) + " twice";
    if (in_use.count(i))
      return std::string(what) + " allocator frees index " + std::to_string(i) + ", which is still in use";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> node_allocator_fault(const Document& doc) {
  std::set<uint32_t> used;
  for (const auto& [id, r] : doc.nodes) {
    // The range test comes first so that the generation is read within bounds. An id with index 4
    // and generation 1 fails if generations[4] holds 2.
    if (id.index >= doc.node_ids.generations.size() || doc.node_ids.generations[id.index] != id.generation)
      return "node " + id.text() + " was not handed out by the node allocator";
    used.insert(id.index);
  }
  return allocator_fault(doc.node_ids, used, "the node");
}

std::optional<std::string> port_allocator_fault(const Document& doc) {
  // Indexes are gathered across all nodes, since ports share one allocator for the whole document.
  std::set<uint32_t> used;
  for (const auto& [id, r] : doc.nodes)
    for (const auto& e : r.ports.entries) {
      if (e.id.index >= doc.port_ids.generations.size() ||
          doc.port_ids.generations[e.id.index] != e.id.generation)
        return "port " + e.id.text() + " was not handed out by the port allocator";
      used.insert(e.id.index);
    }
  return allocator_fault(doc.port_ids, used, "the port");
}

// Returns the first fault only, so a damaged patch may have more. An empty result means that none
// of these checks failed.
std::optional<std::string> integrity_fault(const Document& doc) {
  constexpr std::string_view remedy = " \u2014 the patch is damaged; open an earlier copy of it";
  if (!doc.node(kRootId)) return std::string("the patch has no root node 0:0").append(remedy);
  if (auto n = find_owner_cycle(doc))
    return "node " + n->text() + " is enclosed by a cycle of subgrids" + std::string(remedy);
  if (auto e = find_dangling_cable(doc))
    return "the cable " + e->from.text() + " \u2192 " + e->to.text() + " ends at a port no block has" +
           std::string(remedy);
  if (auto f = node_allocator_fault(doc)) return *f + std::string(remedy);
  if (auto f = port_allocator_fault(doc)) return *f + std::string(remedy);
  return std::nullopt;
}

}  // namespace vesk
