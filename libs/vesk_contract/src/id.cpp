/*
 * Parses, prints and serialises the ids that address parts of a patch, and keeps the lookup and
 * recycling rules behind them. An id pairs a slot index with a generation; releasing it bumps the
 * slot's generation, so old copies stop matching. JSON reading goes through the Serial
 * specialisations: ids accept several shapes, while records such as ParamRef and Edge use one
 * field descriptor for reading, writing and schema. The text helpers at the top feed both the
 * error messages and the published schemas, so a wording change there shows up in both.
 */
#include "vesk_contract/id.hpp"

#include "text_util.hpp"

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/schema.hpp"

namespace vesk {

// Splits at the first colon, trims white space round each half and parses both as 32-bit unsigned
// numbers: "7:0" gives {7, 0}. A missing colon or a half that does not parse gives nullopt, so
// callers choose how to report it.
std::optional<std::pair<uint32_t, uint32_t>> parse_id(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto index = detail::parse_u32(detail::trim_white_space(text.substr(0, colon)));
  const auto generation = detail::parse_u32(detail::trim_white_space(text.substr(colon + 1)));
  if (!index || !generation) return std::nullopt;
  return std::pair{*index, *generation};
}

template <class Tag>
std::string GenId<Tag>::debug() const {
  return std::string(Tag::name) + " { index: " + std::to_string(index) + ", generation: " + std::to_string(generation) +
         " }";
}
// The template body lives in this source file, so other files can link only against the tags
// instantiated here. A new tag needs its own line.
template std::string GenId<NodeTag>::debug() const;
template std::string GenId<PortTag>::debug() const;

// Shared by id_expectation and id_schema, so the error text and the schema describe an id in the
// same words.
const std::string_view kIdDescription =
    "a generational id as \"index:generation\", e.g. \"7:0\" for index 7, generation 0";

std::string id_expectation(std::string_view type_name) {
  return std::string(type_name) + " \u2014 " + std::string(kIdDescription);
}

std::string ParamRef::debug() const {
  return "ParamRef { node: " + node.debug() + ", control: " + control.debug() + " }";
}

std::string Edge::debug() const {
  return "Edge { from: " + from.debug() + ", to: " + to.debug() + " }";
}

// A value other than Input prints as Output, so a further enumerator would need its own case here.
std::string_view port_dir_name(PortDir d) { return d == PortDir::Input ? "Input" : "Output"; }

// ---- PortTable ------------------------------------------------------------------------------

std::optional<PortId> PortTable::port_by_name(std::string_view name) const {
  // Linear scan in which the first match wins. If an input and an output share a name, the one
  // listed earlier is returned; use port_by_name_and_dir to pick a side.
  for (const auto& e : entries)
    if (e.name == name) return e.id;
  return std::nullopt;
}

std::optional<PortId> PortTable::port_by_name_and_dir(std::string_view name, PortDir dir) const {
  for (const auto& e : entries)
    if (e.name == name && e.dir == dir) return e.id;
  return std::nullopt;
}

// The views point into the names held by entries, in table order. They dangle once the table is
// destroyed or its entries change.
std::vector<std::string_view> PortTable::names() const {
  std::vector<std::string_view> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

std::optional<PortDir> PortTable::dir_of(PortId id) const {
  for (const auto& e : entries)
    if (e.id == id) return e.dir;
  return std::nullopt;
}

// The returned view borrows the entry's string, so it must not outlive the table or a change to
// its entries.
std::optional<std::string_view> PortTable::name_of(PortId id) const {
  for (const auto& e : entries)
    if (e.id == id) return std::string_view(e.name);
  return std::nullopt;
}

// Also reports the position within entries, which counts inputs and outputs together rather than
// per direction.
std::optional<PortTable::Found> PortTable::entry_of(PortId id) const {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].id == id) return Found{entries[i].name, i, entries[i].dir};
  return std::nullopt;
}

// ---- IdAllocator ----------------------------------------------------------------------------

template <class Id>
void IdAllocator<Id>::release(Id id) {
  // The range test comes first because it guards the lookup after it. Releasing the same id twice
  // stops here: the first call moved the slot on, so the generation no longer matches.
  if (!(id.index < generations.size() && generations[id.index] == id.generation))
    dorvek::fatal("double free or stale id");
  // Releasing {3, 0} sets generations[3] to 1 and queues slot 3 as free. Copies of {3, 0} still in
  // use elsewhere now fail the comparison in is_live.
  generations[id.index] += 1;  // unsigned: 4294967295 wraps to 0
  free.push_back(id.index);
}

// Costs a scan of the free list on top of the generation check.
template <class Id>
bool IdAllocator<Id>::is_live(Id id) const {
  if (id.index >= generations.size() || generations[id.index] != id.generation) return false;
  // A matching generation is not enough. After {3, 0} is released the slot already holds
  // generation 1, so {3, 1} would match although slot 3 is still in the free list.
  for (uint32_t f : free)
    if (f == id.index) return false;
  return true;
}

// Checks that each free entry names an existing slot and that no slot is listed twice. With three
// generations, a free list of {0, 2} passes, while {0, 0} and {3} fail. An empty free list passes.
template <class Id>
bool IdAllocator<Id>::is_sound() const {
  std::vector<bool> seen(generations.size(), false);
  for (uint32_t f : free) {
    // The bounds test must stay ahead of seen[f], which is unchecked indexing.
    if (f >= generations.size() || seen[f]) return false;
    seen[f] = true;
  }
  return true;
}

template struct IdAllocator<NodeId>;
template struct IdAllocator<PortId>;

}  // namespace vesk

// ---- JSON forms -----------------------------------------------------------------------------

namespace dorvek::serial {

// Accepts three spellings of one id: "7:0", {"index": 7, "generation": 0} and [7, 0]. Other JSON
// kinds are refused with the expectation text for the tag.
template <class Tag>
vesk::GenId<Tag> Serial<vesk::GenId<Tag>>::read(In in) {
  const JNode& n = in.node;
  const std::string expected = vesk::id_expectation(Tag::name);
  switch (n.kind) {
    case JNode::Kind::String: {
      const auto id = vesk::parse_id(n.s);
      // The dereference on the next line relies on this call not returning.
      if (!id) invalid_value(n, expected);
      return {id->first, id->second};
    }
    case JNode::Kind::Object: {
      // Optionals tell an absent key from a value of 0, which is valid for both parts.
      std::optional<uint32_t> index, generation;
      // Members may come in either order and keys other than these two are skipped. If a key
      // appears twice in members, the later value wins.
      for (const auto& [k, v] : n.members) {
        if (k == "index") index = serial::read<uint32_t>(in.at(v));
        else if (k == "generation") generation = serial::read<uint32_t>(in.at(v));
      }
      if (!index || !generation)
        fail_on(n, std::string(Tag::name) + ": an id object needs both \"index\" and \"generation\"");
      return {*index, *generation};
    }
    case JNode::Kind::Array: {
      // Each element is read before the next is looked for: [7.5] is refused for its number.
      if (n.items.empty()) invalid_length(n, 0, expected);
      const auto index = serial::read<uint32_t>(in.at(n.items[0]));
      if (n.items.size() < 2) invalid_length(n, 1, expected);
      const auto generation = serial::read<uint32_t>(in.at(n.items[1]));
      // Surplus elements are refused only after both numbers have been read, so a bad number is
      // reported before a bad length.
      if (n.items.size() > 2) too_many_elements(in, 2);
      return {index, generation};
    }
    default:
      invalid_type(in, expected);
  }
}

template struct Serial<vesk::NodeId>;
template struct Serial<vesk::PortId>;

// A control id is a bare number with no generation, since controls are not allocated per instance.
vesk::ControlId Serial<vesk::ControlId>::read(In in) { return {serial::read<uint16_t>(in)}; }

namespace {
// One descriptor serves read, write and the schema, so renaming a field here changes the wire
// format and the published schema together.
constexpr auto kParamRef = record<vesk::ParamRef>(
    "ParamRef", "Addresses one param: a manifest control on a node instance.",
    field("node", &vesk::ParamRef::node), field("control", &vesk::ParamRef::control));

constexpr auto kEdge = record<vesk::Edge>(
    "Edge",
    "A cable. `from` is an output, `to` is an input (validation enforces this).\n\n"
    "The edge is the cable's own address: comparable, hashable and ordered, so\n"
    "it can key the per-edge attribute maps (the document's `cable_amount` lookup\n"
    "is the one in use today) and ride, unchanged, inside an operation's payload.",
    field("from", &vesk::Edge::from), field("to", &vesk::Edge::to));

// The result of read_unit_enum is cast straight to PortDir, so the order of these names has to
// follow the enumerators' values.
constexpr std::string_view kPortDirNames[] = {"Input", "Output"};
}  // namespace

vesk::ParamRef Serial<vesk::ParamRef>::read(In in) { return read_record(in, kParamRef); }
void Serial<vesk::ParamRef>::write(Writer& w, const vesk::ParamRef& p) { write_record(w, kParamRef, p); }
vesk::Edge Serial<vesk::Edge>::read(In in) { return read_record(in, kEdge); }
void Serial<vesk::Edge>::write(Writer& w, const vesk::Edge& e) { write_record(w, kEdge, e); }

vesk::PortDir Serial<vesk::PortDir>::read(In in) {
  return static_cast<vesk::PortDir>(read_unit_enum(in, kPortDirNames));
}

// A port entry is a 3-tuple: [id, name, dir].
vesk::PortEntry Serial<vesk::PortEntry>::read(In in) {
  // Each element is read before the length is tested for the next one, so the first problem from
  // the left is reported: an array with only an id fails with length 1, but only if that id is
  // valid.
  const JNode& n = in.node;
  if (n.kind != JNode::Kind::Array) invalid_type(in, "a tuple of size 3");
  if (n.items.size() < 1) invalid_length(n, 0, "a tuple of size 3");
  vesk::PortEntry e;
  e.id = serial::read<vesk::PortId>(in.at(n.items[0]));
  if (n.items.size() < 2) invalid_length(n, 1, "a tuple of size 3");
  e.name = serial::read<std::string>(in.at(n.items[1]));
  if (n.items.size() < 3) invalid_length(n, 2, "a tuple of size 3");
  e.dir = serial::read<vesk::PortDir>(in.at(n.items[2]));
  if (n.items.size() > 3) too_many_elements(in, 3);
  return e;
}
// Must emit id, name and direction in the order the reader takes them, since a tuple has no keys
// to sort them out.
void Serial<vesk::PortEntry>::write(Writer& w, const vesk::PortEntry& e) {
  w.begin_array();
  serial::write(w, e.id);
  w.string(e.name);
  serial::write(w, e.dir);
  w.end_array();
}

namespace {
constexpr auto kPortTable =
    record<vesk::PortTable>("PortTable", "", field("entries", &vesk::PortTable::entries));
}
vesk::PortTable Serial<vesk::PortTable>::read(In in) { return read_record(in, kPortTable); }
void Serial<vesk::PortTable>::write(Writer& w, const vesk::PortTable& t) { write_record(w, kPortTable, t); }

template <class Id>
vesk::IdAllocator<Id> Serial<vesk::IdAllocator<Id>>::read(In in) {
  using A = vesk::IdAllocator<Id>;
  // The descriptor depends on the template argument, so it sits inside the function. The writer
  // has its own copy; the field names in both must agree or saved allocators cannot be read back.
  static constexpr auto desc = record<A>("IdAllocator", "", field("generations", &A::generations),
                                         field("free", &A::free));
  return read_record(in, desc);
}
template <class Id>
void Serial<vesk::IdAllocator<Id>>::write(Writer& w, const vesk::IdAllocator<Id>& a) {
  using A = vesk::IdAllocator<Id>;
  static constexpr auto desc = record<A>("IdAllocator", "", field("generations", &A::generations),
                                         field("free", &A::free));
  write_record(w, desc, a);
}
template struct Serial<vesk::IdAllocator<vesk::NodeId>>;
template struct Serial<vesk::IdAllocator<vesk::PortId>>;

// ---- Schemas --------------------------------------------------------------------------------

namespace {
// Describes only the string spelling, though the reader also takes the object and array forms. The
// pattern matches "7:0" but not "7" or "7:".
nlohmann::json id_schema() {
  return {{"type", "string"}, {"pattern", "^\\d+:\\d+$"}, {"description", std::string(vesk::kIdDescription)}};
}
}  // namespace

std::string Schema<vesk::NodeId>::name() { return "NodeId"; }
std::string Schema<vesk::NodeId>::id() { return "vesk_contract::id::NodeId"; }
nlohmann::json Schema<vesk::NodeId>::build(SchemaGen&) { return id_schema(); }

std::string Schema<vesk::PortId>::name() { return "PortId"; }
std::string Schema<vesk::PortId>::id() { return "vesk_contract::id::PortId"; }
nlohmann::json Schema<vesk::PortId>::build(SchemaGen&) { return id_schema(); }

std::string Schema<vesk::ControlId>::name() { return "ControlId"; }
std::string Schema<vesk::ControlId>::id() { return "vesk_contract::id::ControlId"; }
// The bounds are those of the uint16_t that the reader parses.
nlohmann::json Schema<vesk::ControlId>::build(SchemaGen&) {
  return {{"type", "integer"},
          {"format", "uint16"},
          {"minimum", 0},
          {"maximum", 65535},
          {"description",
           "Manifest-declared control id, stable per module *type*. Controls need no\n"
           "per-instance allocation: a control is addressed through its node and its\n"
           "set is fixed by the module type."}};
}

std::string Schema<vesk::ParamRef>::name() { return "ParamRef"; }
std::string Schema<vesk::ParamRef>::id() { return "vesk_contract::id::ParamRef"; }
// The generator is passed on because a record is built from its fields; the id schemas above are
// self-contained and ignore it.
nlohmann::json Schema<vesk::ParamRef>::build(SchemaGen& g) { return record_schema(g, kParamRef); }

std::string Schema<vesk::Edge>::name() { return "Edge"; }
std::string Schema<vesk::Edge>::id() { return "vesk_contract::id::Edge"; }
nlohmann::json Schema<vesk::Edge>::build(SchemaGen& g) { return record_schema(g, kEdge); }

std::string Schema<vesk::PortDir>::name() { return "PortDir"; }
std::string Schema<vesk::PortDir>::id() { return "vesk_contract::id::PortDir"; }
// Lists the names again rather than using kPortDirNames, so a change to one must be made in both.
nlohmann::json Schema<vesk::PortDir>::build(SchemaGen&) { return string_enum_schema({"Input", "Output"}); }

}  // namespace dorvek::serial
