// Journaling mutators of a document: one change, one recorded operation.

#include <algorithm>

#include "dorvek_serial/fatal.hpp"
#include "edit_internal.hpp"
#include "vesk_contract/document.hpp"

namespace vesk {

namespace {

// An index equal to the size is allowed and means append: a list of three accepts 0 to 3. Anything
// larger is a caller error and asserts.
void check_index(size_t index, size_t size) {
  DORVEK_ASSERT(index <= size, "insertion index out of range");
}

// Gives the index and not an iterator, because the removal operations record the place an entry
// stood at. If a control occurs twice, the lowest index is found.
template <class List>
std::optional<size_t> position_of(const List& list, ControlId c) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].control == c) return i;
  return std::nullopt;
}

}  // namespace

void apply_amount(std::map<Edge, float>& amounts, const Edge& e, float amount) {
  // A missing entry therefore stands for 1.0, which remove_edge relies on. It also keeps the map
  // empty while all cables are at 1.0, so that amounts alone do not bring the JSON tail of the
  // document into play. The comparison is exact: 0.999 is stored.
  if (amount == 1.0f) amounts.erase(e);
  else amounts[e] = amount;
}

// ---- Identifiers ----------------------------------------------------------------------------

NodeId Document::alloc_node_id() {
  // The id is taken before recording because the operation has to carry the very id that was
  // handed out.
  const NodeId id = node_ids.allocate();
  journal.record([&] { return op::AllocNodeId{id}; });
  return id;
}
PortId Document::alloc_port_id() {
  const PortId id = port_ids.allocate();
  journal.record([&] { return op::AllocPortId{id}; });
  return id;
}
// Releasing goes straight to the allocator; unlike the two functions above, this adds no operation
// to the journal.
void Document::free_node_id(NodeId id) { node_ids.release(id); }
void Document::free_port_id(PortId id) { port_ids.release(id); }

// ---- Nodes ----------------------------------------------------------------------------------

void Document::insert_node(NodeId id, NodeRecord record) {
  // Records first, while the record is still whole: the operation takes a copy, and the next line
  // moves the original away.
  journal.record([&] { return op::InsertNode{id, record}; });
  insert_node_raw(id, std::move(record));
}

// The change without the journal. Ports are registered from record.ports before the record is
// moved into the map, since nothing may be read from it afterwards. An existing record under the
// same id is replaced.
void Document::insert_node_raw(NodeId id, NodeRecord record) {
  for (const auto& e : record.ports.entries) port_owners.register_port(e.id, id);
  record.revision.renew();  // the record may have been changed since it was copied out
  nodes.insert_or_assign(id, std::move(record));
}

std::optional<NodeRecord> Document::remove_node(NodeId id) {
  // The raw removal comes first because its result tells whether there is anything to record. An
  // unknown id leaves the journal untouched and gives nullopt. The operation gets a copy, as the
  // record itself goes to the caller.
  auto removed = remove_node_raw(id);
  if (removed) journal.record([&] { return op::RemoveNode{id, *removed}; });
  return removed;
}

// Takes the record out together with the facts held outside it: the owner, poly and summed entries
// of its ports and the voice entry of the node. Cables on those ports stay in edges, so a caller
// who wants them gone removes them itself through remove_edge.
std::optional<NodeRecord> Document::remove_node_raw(NodeId id) {
  auto it = nodes.find(id);
  if (it == nodes.end()) return std::nullopt;
  // Moved out before the erase, which destroys the map element; the port list is still needed for
  // the loop below.
  NodeRecord r = std::move(it->second);
  nodes.erase(it);
  for (const auto& e : r.ports.entries) {
    port_owners.remove(e.id);
    poly.erase(e.id);
    summed.erase(e.id);
  }
  voice.erase(id);
  return r;
}

// ---- Cables ---------------------------------------------------------------------------------

void Document::add_edge(const Edge& e) {
  // Read before push_back, so that it is the position the new cable gets: with four cables present
  // the operation says index 4.
  const size_t index = edges.size();
  edges.push_back(e);
  // Drops an amount that may still be stored under an equal cable, so the new one really starts at
  // the 1.0 the operation records.
  edge_amounts.erase(e);
  journal.record([&] { return op::AddEdge{e, index, 1.0f}; });
}

void Document::add_edge_with_amount(const Edge& e, float amount) {
  insert_edge_with_amount(e, edges.size(), amount);
}

// The index is checked before it is turned into an iterator, since an iterator past the end would
// be undefined behaviour. The operation keeps the amount even when it is 1.0 and apply_amount
// stores nothing.
void Document::insert_edge_with_amount(const Edge& e, size_t index, float amount) {
  check_index(index, edges.size());
  edges.insert(edges.begin() + static_cast<std::ptrdiff_t>(index), e);
  apply_amount(edge_amounts, e, amount);
  journal.record([&] { return op::AddEdge{e, index, amount}; });
}

// Removes the first equal cable and returns false, with no operation, when there is none. Position
// and amount are gathered on the way because both are gone afterwards and the operation needs them
// to describe what was removed.
bool Document::remove_edge(const Edge& e) {
  auto it = std::find(edges.begin(), edges.end(), e);
  if (it == edges.end()) return false;
  // Has to be computed before the erase, which invalidates the iterator.
  const size_t index = static_cast<size_t>(it - edges.begin());
  edges.erase(it);
  // Stands when no entry is stored. A cable with a stored 0.5 is recorded with 0.5, a cable
  // without an entry with 1.0.
  float amount = 1.0f;
  if (auto a = edge_amounts.find(e); a != edge_amounts.end()) {
    amount = a->second;
    edge_amounts.erase(a);
  }
  journal.record([&] { return op::RemoveEdge{e, index, amount}; });
  return true;
}

// The cable must exist, otherwise an amount would be stored for nothing. The old amount is read
// before the new one is applied, as the operation holds both.
bool Document::set_edge_amount(const Edge& e, float amount) {
  if (std::find(edges.begin(), edges.end(), e) == edges.end()) return false;
  const float old = edge_amount(e);
  apply_amount(edge_amounts, e, amount);
  journal.record([&] { return op::SetEdgeAmount{e, old, amount}; });
  return true;
}

// Same checks and effect as set_edge_amount, but the journal does not learn of the change. Use it
// where no operation is wanted.
bool Document::set_edge_amount_unrecorded(const Edge& e, float amount) {
  if (std::find(edges.begin(), edges.end(), e) == edges.end()) return false;
  apply_amount(edge_amounts, e, amount);
  return true;
}

// ---- Ports ----------------------------------------------------------------------------------

void Document::insert_port(NodeId node, PortId port, std::string name, PortDir dir, size_t index) {
  NodeRecord* r = node_mut(node);
  DORVEK_ASSERT(r, "insert_port on a missing node");
  check_index(index, r->ports.entries.size());
  // Recorded before the insertion because the name is moved into the new entry below; afterwards
  // the operation would copy a moved-from string.
  journal.record([&] { return op::AddPort{node, port, name, dir, index}; });
  r->ports.entries.insert(r->ports.entries.begin() + static_cast<std::ptrdiff_t>(index),
                          PortEntry{port, std::move(name), dir});
  // Keeps port_owners in step with the port lists. insert_node_raw does the same for ports that
  // arrive with a whole node.
  port_owners.register_port(port, node);
}

// Looks the node up just to learn the end position and leaves the insertion and the recording to
// insert_port, so one operation is recorded and not two.
void Document::add_port(NodeId node, PortId port, std::string name, PortDir dir) {
  NodeRecord* r = node_mut(node);
  DORVEK_ASSERT(r, "add_port on a missing node");
  insert_port(node, port, std::move(name), dir, r->ports.entries.size());
}

// False means that the node or the port was not found, and nothing has changed. Besides the entry
// it clears the same outside facts as remove_node_raw does for a port; a new per-port table needs
// a line in both places.
bool Document::remove_port(NodeId node, PortId port) {
  NodeRecord* r = node_mut(node);
  if (!r) return false;
  auto& entries = r->ports.entries;
  auto it = std::find_if(entries.begin(), entries.end(), [&](const PortEntry& e) { return e.id == port; });
  if (it == entries.end()) return false;
  const size_t index = static_cast<size_t>(it - entries.begin());
  // Saves name and direction for the operation before the erase shifts the later entries over this
  // one.
  PortEntry removed = std::move(*it);
  entries.erase(it);
  port_owners.remove(port);
  poly.erase(port);
  summed.erase(port);
  journal.record([&] { return op::RemovePort{node, port, removed.name, removed.dir, index}; });
  return true;
}

bool Document::rename_port(NodeId node, PortId port, std::string name) {
  NodeRecord* r = node_mut(node);
  if (!r) return false;
  for (auto& e : r->ports.entries) {
    if (e.id != port) continue;
    // After the exchange e.name is the new name and old the former one, which is how the operation
    // below can name both. Renaming to the same name is recorded too.
    std::string old = std::exchange(e.name, std::move(name));
    journal.record([&] { return op::SetPortName{node, port, std::move(old), e.name}; });
    return true;
  }
  return false;
}

// ---- Control entries ------------------------------------------------------------------------

void Document::insert_param(NodeId node, size_t index, ControlId c, std::string name, float value) {
  NodeRecord* r = node_mut(node);
  DORVEK_ASSERT(r, "insert_param on a missing node");
  check_index(index, r->params.size());
  // Copies the name into the operation before the insertion moves it. The same order is needed in
  // insert_array and insert_sequence.
  journal.record([&] { return op::AddParam{node, index, c, name, value}; });
  r->params.insert(r->params.begin() + static_cast<std::ptrdiff_t>(index), ParamValue{c, std::move(name), value});
}

std::optional<ParamValue> Document::remove_param(NodeId node, ControlId c) {
  NodeRecord* r = node_mut(node);
  if (!r) return std::nullopt;
  // The index found here is used twice: for the erase and as the recorded position. It stays valid
  // as a number although the list shrinks.
  const auto i = position_of(r->params, c);
  if (!i) return std::nullopt;
  ParamValue removed = std::move(r->params[*i]);
  r->params.erase(r->params.begin() + static_cast<std::ptrdiff_t>(*i));
  journal.record([&] { return op::RemoveParam{node, *i, c, removed.name, removed.value}; });
  return removed;
}

bool Document::rename_param(const ParamRef& p, std::string name) {
  ParamValue* slot = param_slot(p);
  if (!slot) return false;
  std::string old = std::exchange(slot->name, std::move(name));
  journal.record([&] { return op::SetParamName{p.node, p.control, std::move(old), slot->name}; });
  return true;
}

// Returns the former value, so nullopt means that the parameter does not exist. Setting an equal
// value still counts as a change and is recorded.
std::optional<float> Document::set_param_value(const ParamRef& p, float value) {
  ParamValue* slot = param_slot(p);
  if (!slot) return std::nullopt;
  const float old = std::exchange(slot->value, value);
  journal.record([&] { return op::SetParamValue{p, old, value}; });
  return old;
}

// Writes the value without an operation, as set_edge_amount_unrecorded does for cables. The former
// value is not reported.
bool Document::set_param_value_unrecorded(const ParamRef& p, float value) {
  ParamValue* slot = param_slot(p);
  if (!slot) return false;
  slot->value = value;
  return true;
}

void Document::insert_array(NodeId node, size_t index, ControlId c, std::string name, std::vector<float> values) {
  NodeRecord* r = node_mut(node);
  DORVEK_ASSERT(r, "insert_array on a missing node");
  check_index(index, r->arrays.size());
  journal.record([&] { return op::AddArray{node, index, c, name, values}; });
  r->arrays.insert(r->arrays.begin() + static_cast<std::ptrdiff_t>(index),
                   ArrayValue{c, std::move(name), std::move(values)});
}

std::optional<std::vector<float>> Document::set_array_values(const ParamRef& p, std::vector<float> values) {
  NodeRecord* r = node_mut(p.node);
  if (!r) return std::nullopt;
  const auto i = position_of(r->arrays, p.control);
  if (!i) return std::nullopt;
  // Has to come before the exchange: it copies the old values out of the record and the new ones
  // out of the argument, and the next line moves both.
  journal.record([&] { return op::SetArrayValues{p, r->arrays[*i].values, values}; });
  return std::exchange(r->arrays[*i].values, std::move(values));
}

void Document::insert_sequence(NodeId node, size_t index, ControlId c, std::string name, Sequence sequence) {
  NodeRecord* r = node_mut(node);
  DORVEK_ASSERT(r, "insert_sequence on a missing node");
  check_index(index, r->sequences.size());
  journal.record([&] { return op::AddSequence{node, index, c, name, sequence}; });
  r->sequences.insert(r->sequences.begin() + static_cast<std::ptrdiff_t>(index),
                      SequenceValue{c, std::move(name), std::move(sequence)});
}

std::optional<SequenceValue> Document::remove_sequence(NodeId node, ControlId c) {
  NodeRecord* r = node_mut(node);
  if (!r) return std::nullopt;
  const auto i = position_of(r->sequences, c);
  if (!i) return std::nullopt;
  // The entry is moved out whole, since both the operation and the caller receive name and
  // sequence after it has left the list.
  SequenceValue removed = std::move(r->sequences[*i]);
  r->sequences.erase(r->sequences.begin() + static_cast<std::ptrdiff_t>(*i));
  journal.record([&] { return op::RemoveSequence{node, *i, c, removed.name, removed.sequence}; });
  return removed;
}

std::optional<Sequence> Document::set_sequence_value(const ParamRef& p, Sequence sequence) {
  NodeRecord* r = node_mut(p.node);
  if (!r) return std::nullopt;
  const auto i = position_of(r->sequences, p.control);
  if (!i) return std::nullopt;
  // Copies old and new sequence before the exchange moves them, as in set_array_values.
  journal.record([&] { return op::SetSequence{p, r->sequences[*i].sequence, sequence}; });
  return std::exchange(r->sequences[*i].sequence, std::move(sequence));
}

bool Document::set_note_lane(const ParamRef& p, std::string name, std::optional<NoteLane> lane) {
  NodeRecord* r = node_mut(p.node);
  if (!r) return false;
  // name and lane are passed without a move, because the operation below still needs them.
  auto old = set_control_entry(r->notes, p.control, name, lane);
  // Clearing a lane that was not there changes nothing and is not recorded. The result is still
  // true: false is kept for a missing node.
  if (!old && !lane) return true;
  journal.record([&] { return op::SetNotes{p, std::move(name), std::move(old), std::move(lane)}; });
  return true;
}

// The counterpart of set_note_lane for samples, with the same results: true whenever the node
// exists, and no operation when there is neither an old nor a new reference.
bool Document::set_sample_ref(const ParamRef& p, std::string name, std::optional<SampleRef> sample) {
  NodeRecord* r = node_mut(p.node);
  if (!r) return false;
  auto old = set_control_entry(r->samples, p.control, name, sample);
  if (!old && !sample) return true;
  journal.record([&] { return op::SetSample{p, std::move(name), std::move(old), std::move(sample)}; });
  return true;
}

// ---- Node attributes ------------------------------------------------------------------------

std::optional<std::string> Document::set_name(NodeId node, std::string name) {
  NodeRecord* r = node_mut(node);
  if (!r) return std::nullopt;
  std::string old = std::exchange(r->name, std::move(name));
  // old is copied here and not moved, since it is also the return value.
  journal.record([&] { return op::SetName{node, old, r->name}; });
  return old;
}

std::optional<Pos> Document::set_position(NodeId node, Pos pos) {
  NodeRecord* r = node_mut(node);
  if (!r) return std::nullopt;
  const Pos old = std::exchange(r->pos, pos);
  journal.record([&] { return op::SetPosition{node, old, pos}; });
  return old;
}

// Two levels of optional: the outer one is empty when the node is missing, the inner one when the
// node had no colour. Callers have to test the outer one first. set_terminal_port and set_owner
// follow the same pattern.
std::optional<std::optional<Color>> Document::set_color(NodeId node, std::optional<Color> color) {
  NodeRecord* r = node_mut(node);
  if (!r) return std::nullopt;
  const auto old = std::exchange(r->color, color);
  journal.record([&] { return op::SetColor{node, old, color}; });
  return old;
}

std::optional<bool> Document::set_muted(NodeId node, bool muted) {
  // The root node cannot be muted. The refusal looks the same to the caller as a missing node.
  if (node == kRootId) return std::nullopt;
  NodeRecord* r = node_mut(node);
  if (!r) return std::nullopt;
  const bool old = std::exchange(r->muted, muted);
  journal.record([&] { return op::SetMuted{node, old, muted}; });
  return old;
}

std::optional<std::optional<PortId>> Document::set_terminal_port(NodeId node, std::optional<PortId> port) {
  NodeRecord* r = node_mut(node);
  if (!r) return std::nullopt;
  // The port is stored as given; whether it is one of the node's ports is not examined here.
  const auto old = std::exchange(r->terminal_port, port);
  journal.record([&] { return op::SetTerminalPort{node, old, port}; });
  return old;
}

std::optional<std::optional<NodeId>> Document::set_owner(NodeId node, std::optional<NodeId> owner) {
  NodeRecord* r = node_mut(node);
  if (!r) return std::nullopt;
  // Changes the owner field and nothing else. The ownership chain is not searched for cycles here;
  // banked_members guards itself against them.
  const auto old = std::exchange(r->owner, owner);
  journal.record([&] { return op::SetOwner{node, old, owner}; });
  return old;
}

// ---- Macro slots, scenes, morph -------------------------------------------------------------

std::optional<ParamRef> Document::set_macro_slot(uint8_t slot, std::optional<ParamRef> target) {
  // Asserts where other setters return nullopt, because an empty result already means that the
  // slot had no target.
  DORVEK_ASSERT(slot < macros.size(), "macro slot index out of range");
  const auto old = std::exchange(macros[slot], target);
  journal.record([&] { return op::SetMacroSlot{slot, old, target}; });
  return old;
}

void Document::insert_scene(size_t index, Scene scene) {
  // An index past the end is clamped and not refused: index 9 with two scenes becomes 2. The
  // operation records the clamped position, so it names the place the scene really took.
  const size_t at = std::min(index, scenes.size());
  journal.record([&] { return op::InsertScene{at, scene}; });
  scenes.insert(scenes.begin() + static_cast<std::ptrdiff_t>(at), std::move(scene));
}

std::optional<Scene> Document::remove_scene(size_t index) {
  // Here the index is not clamped, as that would remove a different scene from the one asked for.
  if (index >= scenes.size()) return std::nullopt;
  Scene removed = std::move(scenes[index]);
  scenes.erase(scenes.begin() + static_cast<std::ptrdiff_t>(index));
  journal.record([&] { return op::RemoveScene{index, removed}; });
  return removed;
}

std::optional<Scene> Document::replace_scene(size_t index, Scene scene) {
  if (index >= scenes.size()) return std::nullopt;
  // An equal scene is no change and leaves no operation, yet the result is filled as after a
  // replacement. An empty result is left for a bad index.
  if (scenes[index] == scene) return scene;
  journal.record([&] { return op::ReplaceScene{index, scenes[index], scene}; });
  return std::exchange(scenes[index], std::move(scene));
}

std::vector<MorphValue> Document::set_morph_end(MorphEnd end, std::vector<MorphValue> values) {
  auto& list = morph.end(end);
  // Equal values end the call without an operation. The returned list is then the argument, which
  // equals what was stored.
  if (list == values) return values;
  journal.record([&] { return op::SetMorphEnd{end, list, values}; });
  return std::exchange(list, std::move(values));
}

dorvek::Result<std::optional<uint8_t>, std::string> Document::set_morph_slot(std::optional<uint8_t> slot) {
  // An empty slot passes this test and clears the choice. The error side is used for a number of
  // kMacroSlots or more; a successful result holds the former slot, which may itself be empty.
  if (slot && *slot >= kMacroSlots) return dorvek::unexpected(std::string("slot out of range"));
  if (morph.slot == slot) return morph.slot;
  journal.record([&] { return op::SetMorphSlot{morph.slot, slot}; });
  return std::exchange(morph.slot, slot);
}

// ---- Pattern banks --------------------------------------------------------------------------

namespace {

// Keeps the bank sorted by slot number: 4 goes into 1, 3, 5 in front of the 5. With no larger
// number the search ends at end() and the slot is appended.
void insert_slot_in_order(std::vector<PatternSlot>& patterns, PatternSlot slot) {
  auto it = std::find_if(patterns.begin(), patterns.end(), [&](const PatternSlot& s) { return s.slot > slot.slot; });
  patterns.insert(it, std::move(slot));
}

}  // namespace

// The selected pattern lives in the node's own fields and the others are parked in patterns; this
// trades one for the other without recording. Example: live 0 and parked 1 and 2, asked for 2.
// Slot 2 is taken out, the live fields are packed as slot 0, the fields are filled from 2, and the
// parked list becomes 0, 1. Params and samples take no part and stay as they are for all patterns.
void swap_pattern_raw(NodeRecord& r, uint32_t slot) {
  auto it = std::find_if(r.patterns.begin(), r.patterns.end(), [&](const PatternSlot& s) { return s.slot == slot; });
  DORVEK_ASSERT(it != r.patterns.end(), "swap target is in the bank");
  PatternSlot target = std::move(*it);
  r.patterns.erase(it);
  // Must be packed before the assignments below overwrite the fields, and with the old pattern
  // number, which is replaced last.
  PatternSlot live{r.pattern, std::move(r.pattern_name), std::move(r.arrays), std::move(r.sequences),
                   std::move(r.notes)};
  r.arrays = std::move(target.arrays);
  r.sequences = std::move(target.sequences);
  r.notes = std::move(target.notes);
  r.pattern_name = std::move(target.name);
  r.pattern = target.slot;
  insert_slot_in_order(r.patterns, std::move(live));
}

// A non-empty pattern_name is the mark of an open bank, so the name given here should not be
// empty. What the node already holds in arrays, sequences and notes stays in place and becomes the
// content of the given slot.
bool Document::open_bank(NodeId node, uint32_t slot, std::string name) {
  NodeRecord* r = node_mut(node);
  if (!r || !r->pattern_name.empty() || !r->patterns.empty()) return false;
  r->pattern = slot;
  r->pattern_name = std::move(name);
  journal.record([&] { return op::SetBankHeader{node, std::nullopt, BankHeader{slot, r->pattern_name}}; });
  return true;
}

// Closes a bank that has no parked slots left, so no pattern can be lost. The live content remains
// in the node.
bool Document::clear_bank(NodeId node) {
  NodeRecord* r = node_mut(node);
  if (!r || r->pattern_name.empty() || !r->patterns.empty()) return false;
  BankHeader old{r->pattern, std::exchange(r->pattern_name, std::string())};
  // With the number at 0 and the name empty, the header no longer causes the node's JSON tail to
  // be written.
  r->pattern = 0;
  journal.record([&] { return op::SetBankHeader{node, std::move(old), std::nullopt}; });
  return true;
}

bool Document::insert_pattern_slot(NodeId node, PatternSlot slot) {
  NodeRecord* r = node_mut(node);
  if (!r) return false;
  // Behind every slot of an equal or smaller number.
  auto it = std::find_if(r->patterns.begin(), r->patterns.end(), [&](const PatternSlot& s) { return s.slot > slot.slot; });
  const size_t at = static_cast<size_t>(it - r->patterns.begin());
  // Records the position as well as the slot, so the place among equal numbers is known exactly.
  // It precedes the insertion, which moves the slot.
  journal.record([&] { return op::InsertPatternSlot{node, at, slot}; });
  r->patterns.insert(r->patterns.begin() + static_cast<std::ptrdiff_t>(at), std::move(slot));
  return true;
}

// Searches the parked slots. The live pattern is not among them, so its number gives nullopt
// unless a parked slot shares it.
std::optional<PatternSlot> Document::remove_pattern_slot(NodeId node, uint32_t slot) {
  NodeRecord* r = node_mut(node);
  if (!r) return std::nullopt;
  auto it = std::find_if(r->patterns.begin(), r->patterns.end(), [&](const PatternSlot& s) { return s.slot == slot; });
  if (it == r->patterns.end()) return std::nullopt;
  const size_t index = static_cast<size_t>(it - r->patterns.begin());
  PatternSlot removed = std::move(*it);
  r->patterns.erase(it);
  journal.record([&] { return op::RemovePatternSlot{node, index, removed}; });
  return removed;
}

std::optional<std::string> Document::set_pattern_name(NodeId node, uint32_t slot, std::string name) {
  NodeRecord* r = node_mut(node);
  if (!r) return std::nullopt;
  std::string* target = nullptr;
  // The name has to be tested too: without a bank the number is 0, and a request for slot 0 would
  // otherwise match a node that has no patterns.
  if (!r->pattern_name.empty() && r->pattern == slot) {
    target = &r->pattern_name;
  } else {
    for (auto& s : r->patterns)
      if (s.slot == slot) {
        target = &s.name;
        break;
      }
  }
  if (!target) return std::nullopt;
  // An unchanged name is returned without an operation; compare before the exchange, which
  // overwrites the old name.
  if (*target == name) return name;
  std::string old = std::exchange(*target, std::move(name));
  journal.record([&] { return op::SetPatternName{node, slot, old, *target}; });
  return old;
}

std::optional<uint32_t> Document::select_pattern(NodeId node, uint32_t slot) {
  NodeRecord* r = node_mut(node);
  if (!r || r->pattern_name.empty()) return std::nullopt;
  // Choosing the live pattern is a success without a change, so nothing is recorded and the same
  // number comes back.
  if (slot == r->pattern) return slot;
  auto it = std::find_if(r->patterns.begin(), r->patterns.end(), [&](const PatternSlot& s) { return s.slot == slot; });
  if (it == r->patterns.end()) return std::nullopt;
  const uint32_t old_slot = r->pattern;
  // Both names are copied before the swap: it moves pattern_name out of the record and erases the
  // element behind the iterator.
  std::string old_name = r->pattern_name;
  std::string new_name = it->name;
  swap_pattern_raw(*r, slot);
  journal.record([&] { return op::SelectPattern{node, old_slot, std::move(old_name), slot, std::move(new_name)}; });
  return old_slot;
}

// Lists the nodes, with slot numbers, whose bank answers to a pattern name. A node with its own
// bank speaks for itself; any other node stands for everything it owns, directly or through other
// nodes.
std::vector<std::pair<NodeId, uint32_t>> Document::banked_members(NodeId node, std::string_view name) const {
  std::vector<std::pair<NodeId, uint32_t>> out;
  const NodeRecord* r = this->node(node);
  if (!r) return out;
  // The start node's own bank ends the search even when it has no pattern of that name, and the
  // list is then empty.
  if (!r->pattern_name.empty()) {
    if (auto s = r->pattern_slot_of(name)) out.emplace_back(node, *s);
    return out;
  }
  std::vector<NodeId> stack{node};
  // Each node is entered once, so an owner cycle from a damaged file cannot loop.
  std::set<NodeId> entered{node};
  while (!stack.empty()) {
    const NodeId parent = stack.back();
    stack.pop_back();
    for (const auto& [id, rec] : nodes) {
      // The order of the tests matters: a node is marked as entered when it proves to be a child
      // of parent, and not while it is merely passed over.
      if (!rec.owner || *rec.owner != parent || !entered.insert(id).second) continue;
      if (!rec.pattern_name.empty())
        if (auto s = rec.pattern_slot_of(name)) out.emplace_back(id, *s);
      // Pushed whether or not it has a bank, so banks below a banked child are found as well.
      stack.push_back(id);
    }
  }
  // The stack visits branches in no useful order; sorting by id gives a stable result.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// ---- Voice facts ----------------------------------------------------------------------------

void Document::set_poly(PortId p, bool on) {
  // Off is stored as the absence of an entry, so the map holds true values and no false ones. The
  // setters in this section do not write to the journal.
  if (on) poly[p] = true;
  else poly.erase(p);
}
void Document::set_summed(PortId p, bool on) {
  if (on) summed.insert(p);
  else summed.erase(p);
}
// An empty owner removes the entry. remove_node_raw does the same for a node that goes away.
void Document::set_voiced_by(NodeId n, std::optional<NodeId> owner) {
  if (owner) voice[n] = *owner;
  else voice.erase(n);
}

}  // namespace vesk
