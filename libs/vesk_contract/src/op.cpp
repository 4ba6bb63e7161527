/*
 * Turns document operations into JSON and back, each as an object whose single key is the kind's
 * name and whose value holds the kind's fields. One index ties the parts together: a kind's
 * position in DocOpVariant is also its position in kDocOpNames and in kDescs. Writing takes name
 * and field descriptor from the alternative the operation holds; reading looks the name up, then
 * lets read_body walk to the descriptor at that index and wrap the result in a DocOp. A new kind
 * needs a name and a descriptor at the variant's position, a constructor pair, and a branch in
 * Document::apply_op.
 */
#include "vesk_contract/op.hpp"

namespace vesk {

// Entry i names the variant alternative whose index() is i, so InsertNode must sit at position 2
// in both. Nothing here checks the order: too many names fail to compile, but too few leave empty
// views at the end. Swapping two names still round-trips, since reading and writing share this
// table, yet it changes the meaning of JSON written before the swap. These strings are the keys in
// that JSON, so renaming one has the same effect.
const std::array<std::string_view, kDocOpKinds> kDocOpNames = {
    "AllocNodeId",
    "AllocPortId",
    "InsertNode",
    "RemoveNode",
    "AddEdge",
    "RemoveEdge",
    "AddPort",
    "RemovePort",
    "SetParamValue",
    "AddParam",
    "RemoveParam",
    "AddArray",
    "RemoveArray",
    "SetArrayValues",
    "AddSequence",
    "RemoveSequence",
    "SetSequence",
    "SetNotes",
    "SetSample",
    "SetEdgeAmount",
    "SetPosition",
    "SetName",
    "SetPortName",
    "SetParamName",
    "SetColor",
    "SetMuted",
    "SetTerminalPort",
    "SetOwner",
    "SetMacroSlot",
    "InsertScene",
    "RemoveScene",
    "ReplaceScene",
    "SelectPattern",
    "InsertPatternSlot",
    "RemovePatternSlot",
    "SetPatternName",
    "SetBankHeader",
    "SetMorphEnd",
    "SetMorphSlot"};

// The view points at a string literal in the table, so it outlives the operation it was taken
// from.
std::string_view kind_name(const DocOp& op) { return kDocOpNames[op.index()]; }

// The variant's own members, compiled here once. A move neither throws nor allocates, as the
// variant's; vectors of ops rely on that to move rather than copy when they grow.
static_assert(std::is_nothrow_move_constructible_v<DocOpVariant> && std::is_nothrow_move_assignable_v<DocOpVariant>);
DocOp::DocOp() = default;
DocOp::DocOp(const DocOp&) = default;
DocOp::DocOp(DocOp&&) noexcept = default;
DocOp& DocOp::operator=(const DocOp&) = default;
DocOp& DocOp::operator=(DocOp&&) noexcept = default;
// The casts pick the variant's own comparison, which wants the same alternative and equal
// contents. Comparing the DocOp objects themselves would call this operator again without end.
bool DocOp::operator==(const DocOp& other) const {
  return static_cast<const DocOpVariant&>(*this) == static_cast<const DocOpVariant&>(other);
}

// Defines the copying and the moving constructor of one kind. Naming the alternative with
// in_place_type selects it exactly, with no overload resolution among the alternatives. The moving
// form is the one read_body uses on a freshly read record.
#define VESK_DOC_OP_KIND(Kind)                                                             \
  DocOp::DocOp(const op::Kind& o) : DocOpVariant(std::in_place_type<op::Kind>, o) {}       \
  DocOp::DocOp(op::Kind&& o) : DocOpVariant(std::in_place_type<op::Kind>, std::move(o)) {}
VESK_DOC_OP_KIND(AllocNodeId)
VESK_DOC_OP_KIND(AllocPortId)
VESK_DOC_OP_KIND(InsertNode)
VESK_DOC_OP_KIND(RemoveNode)
VESK_DOC_OP_KIND(AddEdge)
VESK_DOC_OP_KIND(RemoveEdge)
VESK_DOC_OP_KIND(AddPort)
VESK_DOC_OP_KIND(RemovePort)
VESK_DOC_OP_KIND(SetParamValue)
VESK_DOC_OP_KIND(AddParam)
VESK_DOC_OP_KIND(RemoveParam)
VESK_DOC_OP_KIND(AddArray)
VESK_DOC_OP_KIND(RemoveArray)
VESK_DOC_OP_KIND(SetArrayValues)
VESK_DOC_OP_KIND(AddSequence)
VESK_DOC_OP_KIND(RemoveSequence)
VESK_DOC_OP_KIND(SetSequence)
VESK_DOC_OP_KIND(SetNotes)
VESK_DOC_OP_KIND(SetSample)
VESK_DOC_OP_KIND(SetEdgeAmount)
VESK_DOC_OP_KIND(SetPosition)
VESK_DOC_OP_KIND(SetName)
VESK_DOC_OP_KIND(SetPortName)
VESK_DOC_OP_KIND(SetParamName)
VESK_DOC_OP_KIND(SetColor)
VESK_DOC_OP_KIND(SetMuted)
VESK_DOC_OP_KIND(SetTerminalPort)
VESK_DOC_OP_KIND(SetOwner)
VESK_DOC_OP_KIND(SetMacroSlot)
VESK_DOC_OP_KIND(InsertScene)
VESK_DOC_OP_KIND(RemoveScene)
VESK_DOC_OP_KIND(ReplaceScene)
VESK_DOC_OP_KIND(SelectPattern)
VESK_DOC_OP_KIND(InsertPatternSlot)
VESK_DOC_OP_KIND(RemovePatternSlot)
VESK_DOC_OP_KIND(SetPatternName)
VESK_DOC_OP_KIND(SetBankHeader)
VESK_DOC_OP_KIND(SetMorphEnd)
VESK_DOC_OP_KIND(SetMorphSlot)
#undef VESK_DOC_OP_KIND

}  // namespace vesk

namespace dorvek::serial {

using namespace vesk;

namespace {

// Each descriptor from here on pairs the JSON keys of one kind with its members. Reading and
// writing both go through it, so a key changed here changes both directions at once.
constexpr auto kAllocNodeId = record<op::AllocNodeId>("variant DocOp::AllocNodeId", "",
    field("id", &op::AllocNodeId::id));
constexpr auto kAllocPortId = record<op::AllocPortId>("variant DocOp::AllocPortId", "",
    field("id", &op::AllocPortId::id));
constexpr auto kInsertNode = record<op::InsertNode>("variant DocOp::InsertNode", "",
    field("id", &op::InsertNode::id),
    field("record", &op::InsertNode::record));
// Carries the whole record although replay removes the node by id alone; the record is what an
// InsertNode of the same node would need.
constexpr auto kRemoveNode = record<op::RemoveNode>("variant DocOp::RemoveNode", "",
    field("id", &op::RemoveNode::id),
    field("record", &op::RemoveNode::record));
// The index is the position in the document's edge list, and on replay it may equal the list's
// length, which appends.
constexpr auto kAddEdge = record<op::AddEdge>("variant DocOp::AddEdge", "",
    field("edge", &op::AddEdge::edge),
    field("index", &op::AddEdge::index),
    defaulted("amount", &op::AddEdge::amount));
// Has the same keys as AddEdge, so an operation of one kind holds what the opposite one needs.
// Replay of the removal takes index and edge and drops the stored amount without reading this one.
constexpr auto kRemoveEdge = record<op::RemoveEdge>("variant DocOp::RemoveEdge", "",
    field("edge", &op::RemoveEdge::edge),
    field("index", &op::RemoveEdge::index),
    defaulted("amount", &op::RemoveEdge::amount));
constexpr auto kAddPort = record<op::AddPort>("variant DocOp::AddPort", "",
    field("node", &op::AddPort::node),
    field("port", &op::AddPort::port),
    field("name", &op::AddPort::name),
    field("dir", &op::AddPort::dir),
    field("index", &op::AddPort::index));
// Replay finds the port by its id within the node; name, dir and index are recorded but not
// consulted there.
constexpr auto kRemovePort = record<op::RemovePort>("variant DocOp::RemovePort", "",
    field("node", &op::RemovePort::node),
    field("port", &op::RemovePort::port),
    field("name", &op::RemovePort::name),
    field("dir", &op::RemovePort::dir),
    field("index", &op::RemovePort::index));
// The old and new pair recurs in the kinds that change a value. Replay writes the new side and
// does not compare the old side with the document. The C++ member is new_ because new is a
// keyword, while the JSON key stays plain.
constexpr auto kSetParamValue = record<op::SetParamValue>("variant DocOp::SetParamValue", "",
    field("param", &op::SetParamValue::param),
    field("old", &op::SetParamValue::old),
    field("new", &op::SetParamValue::new_));
constexpr auto kAddParam = record<op::AddParam>("variant DocOp::AddParam", "",
    field("node", &op::AddParam::node),
    field("index", &op::AddParam::index),
    field("control", &op::AddParam::control),
    field("name", &op::AddParam::name),
    field("value", &op::AddParam::value));
constexpr auto kRemoveParam = record<op::RemoveParam>("variant DocOp::RemoveParam", "",
    field("node", &op::RemoveParam::node),
    field("index", &op::RemoveParam::index),
    field("control", &op::RemoveParam::control),
    field("name", &op::RemoveParam::name),
    field("value", &op::RemoveParam::value));
constexpr auto kAddArray = record<op::AddArray>("variant DocOp::AddArray", "",
    field("node", &op::AddArray::node),
    field("index", &op::AddArray::index),
    field("control", &op::AddArray::control),
    field("name", &op::AddArray::name),
    field("values", &op::AddArray::values));
constexpr auto kRemoveArray = record<op::RemoveArray>("variant DocOp::RemoveArray", "",
    field("node", &op::RemoveArray::node),
    field("index", &op::RemoveArray::index),
    field("control", &op::RemoveArray::control),
    field("name", &op::RemoveArray::name),
    field("values", &op::RemoveArray::values));
// The array member names both node and control, so this kind has no node key of its own, unlike
// AddArray and RemoveArray.
constexpr auto kSetArrayValues = record<op::SetArrayValues>("variant DocOp::SetArrayValues", "",
    field("array", &op::SetArrayValues::array),
    field("old", &op::SetArrayValues::old),
    field("new", &op::SetArrayValues::new_));
constexpr auto kAddSequence = record<op::AddSequence>("variant DocOp::AddSequence", "",
    field("node", &op::AddSequence::node),
    field("index", &op::AddSequence::index),
    field("control", &op::AddSequence::control),
    field("name", &op::AddSequence::name),
    field("sequence", &op::AddSequence::sequence));
constexpr auto kRemoveSequence = record<op::RemoveSequence>("variant DocOp::RemoveSequence", "",
    field("node", &op::RemoveSequence::node),
    field("index", &op::RemoveSequence::index),
    field("control", &op::RemoveSequence::control),
    field("name", &op::RemoveSequence::name),
    field("sequence", &op::RemoveSequence::sequence));
constexpr auto kSetSequence = record<op::SetSequence>("variant DocOp::SetSequence", "",
    field("control", &op::SetSequence::control),
    field("old", &op::SetSequence::old),
    field("new", &op::SetSequence::new_));
constexpr auto kSetNotes = record<op::SetNotes>("variant DocOp::SetNotes", "",
    field("control", &op::SetNotes::control),
    field("name", &op::SetNotes::name),
    field("old", &op::SetNotes::old),
    field("new", &op::SetNotes::new_));
constexpr auto kSetSample = record<op::SetSample>("variant DocOp::SetSample", "",
    field("control", &op::SetSample::control),
    field("name", &op::SetSample::name),
    field("old", &op::SetSample::old),
    field("new", &op::SetSample::new_));
constexpr auto kSetEdgeAmount = record<op::SetEdgeAmount>("variant DocOp::SetEdgeAmount", "",
    field("edge", &op::SetEdgeAmount::edge),
    field("old", &op::SetEdgeAmount::old),
    field("new", &op::SetEdgeAmount::new_));
constexpr auto kSetPosition = record<op::SetPosition>("variant DocOp::SetPosition", "",
    field("node", &op::SetPosition::node),
    field("old", &op::SetPosition::old),
    field("new", &op::SetPosition::new_));
constexpr auto kSetName = record<op::SetName>("variant DocOp::SetName", "",
    field("node", &op::SetName::node),
    field("old", &op::SetName::old),
    field("new", &op::SetName::new_));
constexpr auto kSetPortName = record<op::SetPortName>("variant DocOp::SetPortName", "",
    field("node", &op::SetPortName::node),
    field("port", &op::SetPortName::port),
    field("old", &op::SetPortName::old),
    field("new", &op::SetPortName::new_));
constexpr auto kSetParamName = record<op::SetParamName>("variant DocOp::SetParamName", "",
    field("node", &op::SetParamName::node),
    field("control", &op::SetParamName::control),
    field("old", &op::SetParamName::old),
    field("new", &op::SetParamName::new_));
constexpr auto kSetColor = record<op::SetColor>("variant DocOp::SetColor", "",
    field("node", &op::SetColor::node),
    field("old", &op::SetColor::old),
    field("new", &op::SetColor::new_));
constexpr auto kSetMuted = record<op::SetMuted>("variant DocOp::SetMuted", "",
    field("node", &op::SetMuted::node),
    field("old", &op::SetMuted::old),
    field("new", &op::SetMuted::new_));
constexpr auto kSetTerminalPort = record<op::SetTerminalPort>("variant DocOp::SetTerminalPort", "",
    field("node", &op::SetTerminalPort::node),
    field("old", &op::SetTerminalPort::old),
    field("new", &op::SetTerminalPort::new_));
constexpr auto kSetOwner = record<op::SetOwner>("variant DocOp::SetOwner", "",
    field("node", &op::SetOwner::node),
    field("old", &op::SetOwner::old),
    field("new", &op::SetOwner::new_));
// The slot goes through read_macro_slot on reading. Replay tests it against the macro table again,
// because an operation can also be built in code without passing through here.
constexpr auto kSetMacroSlot = record<op::SetMacroSlot>("variant DocOp::SetMacroSlot", "",
    field("slot", &op::SetMacroSlot::slot).reading(read_macro_slot),
    field("old", &op::SetMacroSlot::old),
    field("new", &op::SetMacroSlot::new_));
constexpr auto kInsertScene = record<op::InsertScene>("variant DocOp::InsertScene", "",
    field("index", &op::InsertScene::index),
    field("scene", &op::InsertScene::scene));
constexpr auto kRemoveScene = record<op::RemoveScene>("variant DocOp::RemoveScene", "",
    field("index", &op::RemoveScene::index),
    field("scene", &op::RemoveScene::scene));
constexpr auto kReplaceScene = record<op::ReplaceScene>("variant DocOp::ReplaceScene", "",
    field("index", &op::ReplaceScene::index),
    field("old", &op::ReplaceScene::old),
    field("new", &op::ReplaceScene::new_));
// Replay uses node and new_slot; the old slot and the two names are recorded alongside.
constexpr auto kSelectPattern = record<op::SelectPattern>("variant DocOp::SelectPattern", "",
    field("node", &op::SelectPattern::node),
    field("old_slot", &op::SelectPattern::old_slot),
    field("old_name", &op::SelectPattern::old_name),
    field("new_slot", &op::SelectPattern::new_slot),
    field("new_name", &op::SelectPattern::new_name));
constexpr auto kInsertPatternSlot = record<op::InsertPatternSlot>("variant DocOp::InsertPatternSlot", "",
    field("node", &op::InsertPatternSlot::node),
    field("index", &op::InsertPatternSlot::index),
    field("slot", &op::InsertPatternSlot::slot));
constexpr auto kRemovePatternSlot = record<op::RemovePatternSlot>("variant DocOp::RemovePatternSlot", "",
    field("node", &op::RemovePatternSlot::node),
    field("index", &op::RemovePatternSlot::index),
    field("slot", &op::RemovePatternSlot::slot));
constexpr auto kSetPatternName = record<op::SetPatternName>("variant DocOp::SetPatternName", "",
    field("node", &op::SetPatternName::node),
    field("slot", &op::SetPatternName::slot),
    field("old", &op::SetPatternName::old),
    field("new", &op::SetPatternName::new_));
// Here old and new are optional pairs of slot and name. An absent new value makes replay reset the
// node's header to slot 0 with an empty name.
constexpr auto kSetBankHeader = record<op::SetBankHeader>("variant DocOp::SetBankHeader", "",
    field("node", &op::SetBankHeader::node),
    field("old", &op::SetBankHeader::old),
    field("new", &op::SetBankHeader::new_));
constexpr auto kSetMorphEnd = record<op::SetMorphEnd>("variant DocOp::SetMorphEnd", "",
    field("end", &op::SetMorphEnd::end),
    field("old", &op::SetMorphEnd::old),
    field("new", &op::SetMorphEnd::new_));
// Both sides are optional slots, and both go through the same reader as the slot of SetMacroSlot.
constexpr auto kSetMorphSlot = record<op::SetMorphSlot>("variant DocOp::SetMorphSlot", "",
    field("old", &op::SetMorphSlot::old).reading(read_macro_slot),
    field("new", &op::SetMorphSlot::new_).reading(read_macro_slot));

// Must list the descriptors in the variant's order. Reading indexes this tuple with a position
// found in kDocOpNames, and writing indexes it with the position of the held type in DocOpVariant.
constexpr auto kDescs = std::make_tuple(kAllocNodeId, kAllocPortId, kInsertNode, kRemoveNode, kAddEdge, kRemoveEdge, kAddPort, kRemovePort, kSetParamValue, kAddParam, kRemoveParam, kAddArray, kRemoveArray, kSetArrayValues, kAddSequence, kRemoveSequence, kSetSequence, kSetNotes, kSetSample, kSetEdgeAmount, kSetPosition, kSetName, kSetPortName, kSetParamName, kSetColor, kSetMuted, kSetTerminalPort, kSetOwner, kSetMacroSlot, kInsertScene, kRemoveScene, kReplaceScene, kSelectPattern, kInsertPatternSlot, kRemovePatternSlot, kSetPatternName, kSetBankHeader, kSetMorphEnd, kSetMorphSlot);

// Turns a run-time index into a compile-time one by trying I = 0, 1, 2 and so on until it equals
// index. For index 2, the instantiations for 0 and 1 pass the call on, and the one for 2 reads the
// body with kInsertNode. Callers start it at 0.
template <size_t I>
DocOp read_body(size_t index, In body) {
  // Ends the recursion one past the last kind. The test has to be if constexpr, since std::get
  // with that index would not compile.
  if constexpr (I == kDocOpKinds) {
    (void)index;
    (void)body;
    // Not reached with an index from kind_index, which is below the table's size. The branch has
    // no return value, so it relies on fail_on not coming back.
    fail_on(body.node, "unreachable operation kind");
  } else {
    if (index == I) return DocOp(read_record(body, std::get<I>(kDescs)));
    return read_body<I + 1>(index, body);
  }
}

// Finds the position of T among the variant's alternatives at compile time. A type that is not an
// alternative runs past the end and stops the build.
template <class T, size_t I = 0>
constexpr size_t variant_index_of() {
  if constexpr (std::is_same_v<T, std::variant_alternative_t<I, DocOpVariant>>) return I;
  else return variant_index_of<T, I + 1>();
}

}  // namespace

// Accepts an object with exactly one member, whose key is the kind and whose value is the body.
// Text and already parsed values can fail at different points, so the order of the checks decides
// which error a caller sees.
DocOp Serial<DocOp>::read(In in) {
  const JNode& n = in.node;
  auto kind_index = [&](const std::string& name, uint32_t at) -> size_t {
    // A linear, case-sensitive search; the position found selects the descriptor. An unknown name
    // is reported together with the list of names, at the offset the caller passes.
    for (size_t i = 0; i < kDocOpNames.size(); ++i)
      if (kDocOpNames[i] == name) return i;
    unknown_variant(at, name, kDocOpNames);
  };
  // A bare string cannot be an operation, because every kind has a body. The lookup is made for
  // its error alone: an unknown name is reported as such, while a known one such as "SetName" goes
  // on to the type error below.
  if (n.kind == JNode::Kind::String) {
    kind_index(n.s, n.end);
    invalid_type_desc("unit variant", "struct variant", n.end);
  }
  if (n.kind != JNode::Kind::Object) {
    if (in.source == Source::Text) expected_value(n);
    invalid_type(in, "string or map");
  }
  // A parsed value is checked for its single key before the body; text meets the body first.
  if (n.members.empty() || (in.source == Source::Value && n.members.size() != 1)) {
    if (in.source == Source::Text) not_single_key(n);
    invalid_value_desc("map", "map with a single key", kNoOffset);
  }
  // The first member alone is read; a further one makes the whole read fail below.
  const auto& [key, body] = n.members[0];
  DocOp op = read_body<0>(kind_index(key, body.key_end), in.at(body));
  // Only text can fail here. With a valid SetName body followed by a second key, this is the
  // error; with a faulty body, the body's error has already ended the read.
  if (n.members.size() != 1) not_single_key(n);
  return op;
}

// Key and body come from the same held alternative, so the name always stands at the same position
// as the descriptor used for the fields.
void Serial<DocOp>::write(Writer& w, const DocOp& op) {
  w.begin_object();
  w.key(kind_name(op));
  std::visit(
      [&](const auto& body) {
        using T = std::decay_t<decltype(body)>;
        // The visitor is instantiated once per kind, so the descriptor is picked at compile time
        // and its type matches the body.
        constexpr size_t I = variant_index_of<T>();
        write_record(w, std::get<I>(kDescs), body);
      },
      op);
  w.end_object();
}

}  // namespace dorvek::serial
