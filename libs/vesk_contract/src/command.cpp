// The edit commands' JSON form: writing, reading with the reader's standard refusals, and the
// schema with the documentation texts.

#include "vesk_contract/command.hpp"

#include <span>
#include <tuple>

#include "command_docs.hpp"
#include "dorvek_serial/schema.hpp"
#include "dorvek_serial/text.hpp"
#include "schema_util.hpp"

namespace vesk {

// Position in this table is the command's number: command_name looks it up by the variant's index,
// and the reader turns a found name back into the index that picks the body. Entries must
// therefore stand in the order of EditCommandVariant and kDescs; Connect is 2 in all three. The
// assertions further down compare counts only, so two swapped names would still compile and write
// one kind's fields under another kind's name.
const std::array<std::string_view, kEditCommandKinds> kEditCommandNames = {
    "AddNode",       "RemoveNode",   "Connect",       "Disconnect",       "SetEdgeAmount",
    "SurfaceMacro",  "LoadSubgrid",  "Containerize",  "Inline",           "Paste",
    "SwapKind",      "SetArity",     "SetArray",      "SetSequence",      "SetNotes",
    "SetSample",     "SetParam",     "SetPosition",   "Rename",           "SetColor",
    "SetMuted",      "SetScene",     "RenameScene",   "RemoveScene",      "MoveScene",
    "SelectPattern", "AddPattern",   "DuplicatePattern", "RemovePattern", "RenamePattern",
    "SetMorphEnd",   "AssignMorph"};

// The index is used unchecked, so the command must hold a value; a variant left valueless would
// read outside the table.
std::string_view command_name(const EditCommand& c) { return kEditCommandNames[c.index()]; }

// The variant's own members, compiled here once. A move neither throws nor allocates, as the
// variant's; vectors of commands rely on that to move rather than copy when they grow.
static_assert(std::is_nothrow_move_constructible_v<EditCommandVariant> &&
              std::is_nothrow_move_assignable_v<EditCommandVariant>);
// A default command holds the variant's first alternative, the one the name table calls AddNode,
// so it is a real command and not an empty state.
EditCommand::EditCommand() = default;
EditCommand::EditCommand(const EditCommand&) = default;
// This noexcept is written by hand. If an alternative gained a throwing move, a throw here would
// end the program, which is why the assertion above has to hold.
EditCommand::EditCommand(EditCommand&&) noexcept = default;
EditCommand& EditCommand::operator=(const EditCommand&) = default;
EditCommand& EditCommand::operator=(EditCommand&&) noexcept = default;
EditCommand::~EditCommand() = default;
// The casts select the variant's own comparison. Comparing the two EditCommand objects directly
// would call this operator again without end.
bool EditCommand::operator==(const EditCommand& other) const {
  return static_cast<const EditCommandVariant&>(*this) == static_cast<const EditCommandVariant&>(other);
}

// Each use defines a copying and a moving constructor for one kind. Naming the alternative through
// in_place_type fixes the choice outright, so no conversion among the 32 alternatives is
// considered.
#define VESK_EDIT_COMMAND_KIND(Kind)                                                                      \
  EditCommand::EditCommand(const cmd::Kind& c) : EditCommandVariant(std::in_place_type<cmd::Kind>, c) {} \
  EditCommand::EditCommand(cmd::Kind&& c) : EditCommandVariant(std::in_place_type<cmd::Kind>, std::move(c)) {}
// Order does not matter in this list, unlike in the name table and kDescs. A kind left out has
// declared constructors without a body, which shows up as a link error where they are used.
VESK_EDIT_COMMAND_KIND(AddNode)
VESK_EDIT_COMMAND_KIND(RemoveNode)
VESK_EDIT_COMMAND_KIND(Connect)
VESK_EDIT_COMMAND_KIND(Disconnect)
VESK_EDIT_COMMAND_KIND(SetEdgeAmount)
VESK_EDIT_COMMAND_KIND(SurfaceMacro)
VESK_EDIT_COMMAND_KIND(LoadSubgrid)
VESK_EDIT_COMMAND_KIND(Containerize)
VESK_EDIT_COMMAND_KIND(Inline)
VESK_EDIT_COMMAND_KIND(Paste)
VESK_EDIT_COMMAND_KIND(SwapKind)
VESK_EDIT_COMMAND_KIND(SetArity)
VESK_EDIT_COMMAND_KIND(SetArray)
VESK_EDIT_COMMAND_KIND(SetSequence)
VESK_EDIT_COMMAND_KIND(SetNotes)
VESK_EDIT_COMMAND_KIND(SetSample)
VESK_EDIT_COMMAND_KIND(SetParam)
VESK_EDIT_COMMAND_KIND(SetPosition)
VESK_EDIT_COMMAND_KIND(Rename)
VESK_EDIT_COMMAND_KIND(SetColor)
VESK_EDIT_COMMAND_KIND(SetMuted)
VESK_EDIT_COMMAND_KIND(SetScene)
VESK_EDIT_COMMAND_KIND(RenameScene)
VESK_EDIT_COMMAND_KIND(RemoveScene)
VESK_EDIT_COMMAND_KIND(MoveScene)
VESK_EDIT_COMMAND_KIND(SelectPattern)
VESK_EDIT_COMMAND_KIND(AddPattern)
VESK_EDIT_COMMAND_KIND(DuplicatePattern)
VESK_EDIT_COMMAND_KIND(RemovePattern)
VESK_EDIT_COMMAND_KIND(RenamePattern)
VESK_EDIT_COMMAND_KIND(SetMorphEnd)
VESK_EDIT_COMMAND_KIND(AssignMorph)
#undef VESK_EDIT_COMMAND_KIND

std::string ModuleKind::debug() const { return "ModuleKind(" + dorvek::serial::debug_str(name) + ")"; }
// Meant for messages, not for storage: the JSON reader below takes the bare key string and does
// not look for the wrapper written here.
std::string SubgridRef::debug() const { return "SubgridRef(" + dorvek::serial::debug_str(key) + ")"; }

}  // namespace vesk

namespace dorvek::serial {

using namespace vesk;

namespace {

// ---- Field readers: the standard forms, with null told as a unit value ----------------------

[[noreturn]] void cmd_invalid_type(In in, std::string_view expected) {
  // Never returns, and the readers below count on that: after their check they use the node's
  // fields directly. A null amount, for example, is refused as "unit value" where "f32" was
  // expected.
  invalid_type_desc(in.node.is_null() ? "unit value" : describe(in.node), expected, at_value(in.node));
}

// Checks the kind first so that a refusal carries the wording above; converting the number is left
// to read_f32.
float cmd_f32(In in) {
  if (!in.node.is_number()) cmd_invalid_type(in, "f32");
  return read_f32(in);
}
// Both integer kinds get past the type check, so a negative number is not a type error here and
// goes on to read_uint.
uint8_t cmd_u8(In in) {
  if (in.node.kind != JNode::Kind::UInt && in.node.kind != JNode::Kind::Int)
    cmd_invalid_type(in, "u8");
  // 255 is the largest uint8_t, so the cast loses nothing from a value within the limit.
  return static_cast<uint8_t>(read_uint(in, 255, "u8"));
}
// The limit is the full 64-bit range, so this reader puts no useful bound on an arity or a scene
// index; those rules belong to whoever applies the command.
uint64_t cmd_usize(In in) {
  if (in.node.kind != JNode::Kind::UInt && in.node.kind != JNode::Kind::Int)
    cmd_invalid_type(in, "usize");
  return read_uint(in, UINT64_MAX, "usize");
}
// Strict: the numbers 0 and 1 and the text "true" are refused, not converted.
bool cmd_bool(In in) {
  if (in.node.kind != JNode::Kind::Bool) cmd_invalid_type(in, "a boolean");
  return in.node.b;
}
// Returns a copy, so the command does not depend on the parsed tree. An empty text passes, which
// means naming rules such as those for scenes are not enforced here.
std::string cmd_string(In in) {
  if (in.node.kind != JNode::Kind::String) cmd_invalid_type(in, "a string");
  return in.node.s;
}
// An empty array gives an empty list. The first element that is not a number ends the read, so no
// partial list is returned.
std::vector<float> cmd_f32_list(In in) {
  if (in.node.kind != JNode::Kind::Array) cmd_invalid_type(in, "a sequence");
  std::vector<float> out;
  out.reserve(in.node.items.size());
  // Reading through in.at(item) ties a refusal to the offending element and not to the whole
  // array.
  for (const auto& item : in.node.items) out.push_back(cmd_f32(in.at(item)));
  return out;
}
// Three bytes: "an array of length 3"; a longer array is refused with its whole length.
Color cmd_color(In in) {
  static constexpr std::string_view kExpected = "an array of length 3";
  if (in.node.kind != JNode::Kind::Array) cmd_invalid_type(in, kExpected);
  Color out{};
  for (size_t i = 0; i < out.size(); ++i) {
    // Elements are read before the length is known to be right: [10, 20] reads both and is refused
    // at i = 2 with length 2, while [10, "x"] is refused for its second element.
    if (i >= in.node.items.size()) invalid_length(in.node, i, kExpected);
    out[i] = cmd_u8(in.at(in.node.items[i]));
  }
  // Reached only when the first three elements were good, so [1, 2, 3, 4] is refused for its
  // length but [1, "x", 3, 4] for its second element.
  if (in.node.items.size() > out.size()) too_many_elements(in, out.size());
  return out;
}

// ---- The 32 bodies --------------------------------------------------------------------------

constexpr auto kAddNode = record<cmd::AddNode>("AddNode", "",
    field("kind", &cmd::AddNode::kind), field("at", &cmd::AddNode::at));
// A field without a reading(...) clause uses its own type's reader; the clause puts one of the
// cmd_ readers in its place.
constexpr auto kRemoveNode = record<cmd::RemoveNode>("RemoveNode", "",
    field("node", &cmd::RemoveNode::node));
// The text before the fields documents the whole command and ends up on its choice in the schema,
// not on a property.
constexpr auto kConnect = record<cmd::Connect>("Connect", docs::kConnect,
    field("from", &cmd::Connect::from), field("to", &cmd::Connect::to));
constexpr auto kDisconnect = record<cmd::Disconnect>("Disconnect", "",
    field("edge", &cmd::Disconnect::edge));
constexpr auto kSetEdgeAmount = record<cmd::SetEdgeAmount>("SetEdgeAmount", docs::kSetEdgeAmount,
    field("edge", &cmd::SetEdgeAmount::edge),
    field("amount", &cmd::SetEdgeAmount::amount).reading(cmd_f32));
// The slot reader accepts 0 to 255; how many slots the bank has is not checked at this level.
constexpr auto kSurfaceMacro = record<cmd::SurfaceMacro>("SurfaceMacro", docs::kSurfaceMacro,
    field("param", &cmd::SurfaceMacro::param),
    field("bank_slot", &cmd::SurfaceMacro::bank_slot).reading(cmd_u8));
constexpr auto kLoadSubgrid = record<cmd::LoadSubgrid>("LoadSubgrid", "",
    field("def", &cmd::LoadSubgrid::def), field("at", &cmd::LoadSubgrid::at));
// The third argument of field() documents that one property and travels separately from the
// command's own text.
constexpr auto kContainerize = record<cmd::Containerize>("Containerize", docs::kContainerize,
    field("nodes", &cmd::Containerize::nodes),
    field("at", &cmd::Containerize::at, docs::kContainerizeAt));
constexpr auto kInline = record<cmd::Inline>("Inline", docs::kInline,
    field("subgrid", &cmd::Inline::subgrid));
// The fragment is taken as plain text and is not parsed here, so a malformed patch document passes
// this reader and has to be refused when the command is applied.
constexpr auto kPaste = record<cmd::Paste>("Paste", docs::kPaste,
    field("patch", &cmd::Paste::patch).reading(cmd_string), field("at", &cmd::Paste::at));
constexpr auto kSwapKind = record<cmd::SwapKind>("SwapKind", docs::kSwapKind,
    field("node", &cmd::SwapKind::node), field("kind", &cmd::SwapKind::kind));
constexpr auto kSetArity = record<cmd::SetArity>("SetArity", docs::kSetArity,
    field("node", &cmd::SetArity::node), field("n", &cmd::SetArity::n).reading(cmd_usize));
constexpr auto kSetArray = record<cmd::SetArray>("SetArray", "",
    field("array", &cmd::SetArray::array),
    field("values", &cmd::SetArray::values).reading(cmd_f32_list));
constexpr auto kSetSequence = record<cmd::SetSequence>("SetSequence", docs::kSetSequence,
    field("control", &cmd::SetSequence::control), field("sequence", &cmd::SetSequence::sequence));
constexpr auto kSetNotes = record<cmd::SetNotes>("SetNotes", docs::kSetNotes,
    field("control", &cmd::SetNotes::control), field("lane", &cmd::SetNotes::lane));
constexpr auto kSetSample = record<cmd::SetSample>("SetSample", docs::kSetSample,
    field("control", &cmd::SetSample::control), field("sample", &cmd::SetSample::sample));
constexpr auto kSetParam = record<cmd::SetParam>("SetParam", "",
    field("param", &cmd::SetParam::param), field("value", &cmd::SetParam::value).reading(cmd_f32));
constexpr auto kSetPosition = record<cmd::SetPosition>("SetPosition", "",
    field("node", &cmd::SetPosition::node), field("at", &cmd::SetPosition::at));
constexpr auto kRename = record<cmd::Rename>("Rename", "",
    field("node", &cmd::Rename::node), field("name", &cmd::Rename::name).reading(cmd_string));
constexpr auto kSetColor = record<cmd::SetColor>("SetColor", docs::kSetColor,
    field("node", &cmd::SetColor::node), field("color", &cmd::SetColor::color).reading(cmd_color));
constexpr auto kSetMuted = record<cmd::SetMuted>("SetMuted", docs::kSetMuted,
    field("node", &cmd::SetMuted::node), field("muted", &cmd::SetMuted::muted).reading(cmd_bool));
constexpr auto kSetScene = record<cmd::SetScene>("SetScene", docs::kSetScene,
    field("name", &cmd::SetScene::name).reading(cmd_string),
    field("actions", &cmd::SetScene::actions));
// Both fields use the same reader, so exchanging the two member pointers would reverse renames
// without any refusal. The same care applies to RenamePattern.
constexpr auto kRenameScene = record<cmd::RenameScene>("RenameScene", docs::kRenameScene,
    field("from", &cmd::RenameScene::from).reading(cmd_string),
    field("to", &cmd::RenameScene::to).reading(cmd_string));
constexpr auto kRemoveScene = record<cmd::RemoveScene>("RemoveScene", docs::kRemoveScene,
    field("name", &cmd::RemoveScene::name).reading(cmd_string));
// The index is not compared with the scene list, which is unknown here; the documentation text
// defines an index past the end as the end.
constexpr auto kMoveScene = record<cmd::MoveScene>("MoveScene", docs::kMoveScene,
    field("name", &cmd::MoveScene::name).reading(cmd_string),
    field("index", &cmd::MoveScene::index).reading(cmd_usize));
constexpr auto kSelectPattern = record<cmd::SelectPattern>("SelectPattern", docs::kSelectPattern,
    field("node", &cmd::SelectPattern::node),
    field("name", &cmd::SelectPattern::name, docs::kSelectPatternName).reading(cmd_string));
constexpr auto kAddPattern = record<cmd::AddPattern>("AddPattern", docs::kAddPattern,
    field("node", &cmd::AddPattern::node),
    field("name", &cmd::AddPattern::name, docs::kAddPatternName).reading(cmd_string));
constexpr auto kDuplicatePattern = record<cmd::DuplicatePattern>("DuplicatePattern", docs::kDuplicatePattern,
    field("node", &cmd::DuplicatePattern::node),
    field("name", &cmd::DuplicatePattern::name).reading(cmd_string));
constexpr auto kRemovePattern = record<cmd::RemovePattern>("RemovePattern", docs::kRemovePattern,
    field("node", &cmd::RemovePattern::node),
    field("name", &cmd::RemovePattern::name).reading(cmd_string));
constexpr auto kRenamePattern = record<cmd::RenamePattern>("RenamePattern", docs::kRenamePattern,
    field("node", &cmd::RenamePattern::node),
    field("from", &cmd::RenamePattern::from).reading(cmd_string),
    field("to", &cmd::RenamePattern::to).reading(cmd_string));
constexpr auto kSetMorphEnd = record<cmd::SetMorphEnd>("SetMorphEnd", docs::kSetMorphEnd,
    field("end", &cmd::SetMorphEnd::end), field("values", &cmd::SetMorphEnd::values));
constexpr auto kAssignMorph = record<cmd::AssignMorph>("AssignMorph", docs::kAssignMorph,
    field("slot", &cmd::AssignMorph::slot).reading(cmd_u8));

// The order must equal the variant's, because reading and writing pair std::get<I> of this tuple
// with alternative I. The schema takes its key from the record's own name while the JSON writer
// takes it from kEditCommandNames, so the two spellings must also agree.
constexpr auto kDescs = std::make_tuple(
    kAddNode, kRemoveNode, kConnect, kDisconnect, kSetEdgeAmount, kSurfaceMacro, kLoadSubgrid,
    kContainerize, kInline, kPaste, kSwapKind, kSetArity, kSetArray, kSetSequence, kSetNotes,
    kSetSample, kSetParam, kSetPosition, kRename, kSetColor, kSetMuted, kSetScene, kRenameScene,
    kRemoveScene, kMoveScene, kSelectPattern, kAddPattern, kDuplicatePattern, kRemovePattern,
    kRenamePattern, kSetMorphEnd, kAssignMorph);
// A new kind has to be added to this tuple and to the variant before the file compiles again. The
// name table is not covered: a missing name there would leave an empty entry at the end.
static_assert(std::tuple_size_v<decltype(kDescs)> == kEditCommandKinds);
static_assert(std::variant_size_v<EditCommandVariant> == kEditCommandKinds);

// Turns the run-time index into a compile-time one by trying I = 0, 1, 2 and so on. Index 2 fails
// twice, then is read with kConnect.
template <size_t I>
EditCommand read_body(size_t index, In body) {
  // Ends the recursion at compile time; without this branch the next step would ask the tuple for
  // an element past its last, which does not compile.
  if constexpr (I == kEditCommandKinds) {
    (void)index;
    (void)body;
    // Not reached from read below, whose index comes from a match in the name table and is
    // therefore below the count.
    fail_on(body.node, "unreachable command kind");
  } else {
    // The record read is a plain cmd struct, and the per-kind constructor defined above wraps it
    // as a command.
    if (index == I) return EditCommand(read_record(body, std::get<I>(kDescs)));
    return read_body<I + 1>(index, body);
  }
}

// ---- Schema pieces --------------------------------------------------------------------------

// A field's schema: counts are machine words ("uint"); the rest as their types describe themselves.
template <class M>
nlohmann::json member_schema(SchemaGen& g) {
  // The optional layer is peeled off before the other tests, so an optional count recurses and
  // comes out as a nullable machine word; tested later, it would be described by its wrapper type
  // instead.
  if constexpr (is_optional<M>::value) {
    return nullable(member_schema<typename inner_type<M>::type>(g));
  } else if constexpr (std::is_same_v<M, uint64_t>) {
    // Keyed on the exact type uint64_t, so an 8-bit slot falls through to the general case.
    return Schema<USize>::build(g);
  } else {
    return g.sub<M>();
  }
}

// {"type":"object","properties":{…},"required":[…]}: every field required when describing what
// is written, the optional ones left out when describing what is read. Built by one function over
// the fields' names, documentation and schemas rather than once per body.
struct BodyField {
  std::string_view name;
  std::string_view doc;
  bool optional;
  // The member's type survives only in this pointer, chosen per field as &member_schema<Member>.
  // That lets the loop below be ordinary code that knows nothing of the types.
  nlohmann::json (*schema)(SchemaGen& g);
};

nlohmann::json body_schema_of(SchemaGen& g, std::span<const BodyField> fields) {
  nlohmann::json props = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  for (const BodyField& f : fields) {
    props[std::string(f.name)] = described(f.schema(g), f.doc);
    // For AddPattern, whose name may be None, the written form requires node and name, and the
    // read form requires node alone.
    if (!f.optional || g.contract() == Contract::Write) required.push_back(std::string(f.name));
  }
  nlohmann::json s = {{"type", "object"}, {"properties", std::move(props)}};
  // The key is left out when nothing is required, which can happen in the read form if a command's
  // fields are all optional.
  if (!required.empty()) s["required"] = std::move(required);
  return s;
}

template <class R, class... F>
nlohmann::json body_schema(SchemaGen& g, const RecordDesc<R, F...>& d) {
  // A C++ array cannot have zero elements, so a record without fields needs its own branch and
  // passes an empty span.
  if constexpr (sizeof...(F) == 0) {
    return body_schema_of(g, {});
  } else {
    return std::apply([&](const F&... f) {
      // The array lives only for this call. That is enough, because body_schema_of copies the
      // names into the JSON value and keeps no view of the array.
      const BodyField fields[] = {BodyField{f.name, f.doc, is_optional<typename F::Member>::value,
                                            &member_schema<typename F::Member>}...};
      return body_schema_of(g, fields);
    }, d.fields);
  }
}

}  // namespace

// ---- ModuleKind, SubgridRef, Author ---------------------------------------------------------

ModuleKind Serial<ModuleKind>::read(In in) { return ModuleKind{cmd_string(in)}; }
// Any string is accepted, the empty one included; whether the library holds such a key is not
// decided here.
SubgridRef Serial<SubgridRef>::read(In in) { return SubgridRef{cmd_string(in)}; }

namespace {
// The positions are the case numbers in read below. The writer spells the same names out again, so
// a renamed author kind has to change in both places.
constexpr std::string_view kAuthorNames[] = {"Human", "Agent", "Preset"};
}

// Human and Preset carry no body and Agent must carry a string, so each case checks the form its
// name allows before building the author.
Author Serial<Author>::read(In in) {
  const VariantIn v = read_variant(in, kAuthorNames);
  switch (v.index) {
    case 0: expect_unit(v); return Author::human();
    case 1: return Author::by_agent(read_string(expect_body(v, "newtype variant")));
    // Index 2, Preset, arrives here. A name added to the table needs its own case, or it would be
    // read as Preset.
    default: expect_unit(v); return Author::preset();
  }
}

// Mirrors read: Human and Preset are bare strings, and Agent carries the agent's text as its body.
void Serial<Author>::write(Writer& w, const Author& a) {
  switch (a.kind) {
    case Author::Kind::Human: w.string("Human"); break;
    case Author::Kind::Agent: write_variant(w, "Agent", [&] { w.string(a.agent); }); break;
    case Author::Kind::Preset: w.string("Preset"); break;
  }
}

// ---- EditCommand ----------------------------------------------------------------------------

EditCommand Serial<EditCommand>::read(In in) {
  // The accepted form is an object with one key, such as {"Connect": {"from": ..., "to": ...}}.
  // The checks run from the outside in, so a text with several mistakes is refused for the
  // outermost one.
  const JNode& n = in.node;
  // Returns the position in the name table, or refuses the name at the given place. There is no
  // return after the refusal, so unknown_variant must not come back.
  auto kind_index = [&](const std::string& name, uint32_t at) -> size_t {
    for (size_t i = 0; i < kEditCommandNames.size(); ++i)
      if (kEditCommandNames[i] == name) return i;
    unknown_variant(at, name, kEditCommandNames);
  };
  if (n.kind == JNode::Kind::String) {
    // Called for its refusal alone: "Foo" is reported as an unknown name, while "Connect" gets
    // through and is refused on the next line for lacking a body.
    kind_index(n.s, n.end);  // a known name still needs its fields
    invalid_type_desc("unit variant", "struct variant", n.end);
  }
  if (n.kind != JNode::Kind::Object) cmd_invalid_type(in, "string or map");
  // Refuses both {} and an object with two commands, which also makes the access to members[0]
  // below valid.
  if (n.members.size() != 1) invalid_value_desc("map", "map with a single key", at_value(n));
  const auto& [key, body] = n.members[0];
  // The name is checked before the body's type, so {"Foo": null} is reported as an unknown name
  // and {"Connect": null} as a unit value in place of a struct variant.
  const size_t index = kind_index(key, body.key_end);
  if (body.kind != JNode::Kind::Object) cmd_invalid_type(in.at(body), "struct variant");
  return read_body<0>(index, in.at(body));
}

void Serial<EditCommand>::write(Writer& w, const EditCommand& c) {
  w.begin_object();
  w.key(command_name(c));
  // Tries the indices in order and stops at the first match, because || skips the rest once a
  // record is written. The conditional matters too: std::get<I>(c) throws for an alternative the
  // command does not hold, so it may be evaluated for the matching index alone.
  [&]<size_t... I>(std::index_sequence<I...>) {
    (void)((c.index() == I ? (write_record(w, std::get<I>(kDescs), std::get<I>(c)), true) : false) || ...);
  }(std::make_index_sequence<kEditCommandKinds>{});
  w.end_object();
}

// ---- Schemas --------------------------------------------------------------------------------

std::string Schema<ModuleKind>::name() { return "ModuleKind"; }
std::string Schema<ModuleKind>::id() { return "vesk_contract::command::ModuleKind"; }
// No list of allowed values is given: the set is open, so the schema admits any string, just as
// the reader does.
nlohmann::json Schema<ModuleKind>::build(SchemaGen&) {
  return described({{"type", "string"}}, docs::kModuleKind);
}

std::string Schema<SubgridRef>::name() { return "SubgridRef"; }
std::string Schema<SubgridRef>::id() { return "vesk_contract::command::SubgridRef"; }
// The text sits on the type and not on one command's field, so it describes the key wherever this
// schema is used.
nlohmann::json Schema<SubgridRef>::build(SchemaGen&) {
  return described({{"type", "string"}}, docs::kSubgridRef);
}

std::string Schema<EditCommand>::name() { return "EditCommand"; }
std::string Schema<EditCommand>::id() { return "vesk_contract::command::EditCommand"; }
nlohmann::json Schema<EditCommand>::build(SchemaGen& g) {
  nlohmann::json choices = nlohmann::json::array();
  // Each choice is an object whose single key is the command's name, the same outer shape the
  // reader demands. The command's text goes on the choice, and the field texts sit inside its
  // body.
  for_each_field(kDescs, [&](const auto& d, size_t) {
    choices.push_back(detail::single_key_object(d.name, body_schema(g, d), d.doc));
  });
  return {{"oneOf", std::move(choices)}};
}

}  // namespace dorvek::serial
