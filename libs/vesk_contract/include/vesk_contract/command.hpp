#pragma once
// The edit vocabulary: 32 commands, each one transaction and one undo entry when the edit layer
// runs it. Commands are plain values; this header says what they carry, not how they run. Also the
// names that travel with them (`ModuleKind`, `SubgridRef`) and who made a transaction (`Author`).
//
// JSON form (a parsed value): {"AddNode": {"at": {"x": 0.0, "y": 0.0}, "kind": "sine_osc"}}, every
// field written, an empty optional as null; the schema is a `oneOf` of the 32 commands.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk_contract/node_record.hpp"

namespace vesk {

// A module kind's identifier ("sine_osc"). An open set; nothing here checks it. The default, the
// empty text, names no registered kind.
struct ModuleKind {
  std::string name;
  bool operator==(const ModuleKind&) const = default;
  // ModuleKind("sine_osc")
  std::string debug() const;
};

// The library key of a saved subgrid definition.
struct SubgridRef {
  std::string key;
  bool operator==(const SubgridRef&) const = default;
  // SubgridRef("bass/acid")
  std::string debug() const;
};

// Who made a transaction. JSON: "Human", {"Agent": "text"}, "Preset".
struct Author {
  enum class Kind : uint8_t { Human, Agent, Preset };
  Kind kind = Kind::Human;
  std::string agent;  // for Agent

  static Author human() { return {Kind::Human, {}}; }
  static Author by_agent(std::string text) { return {Kind::Agent, std::move(text)}; }
  static Author preset() { return {Kind::Preset, {}}; }
  bool operator==(const Author&) const = default;
};

namespace cmd {

struct AddNode {
  ModuleKind kind;
  Pos at;
  bool operator==(const AddNode&) const = default;
};
struct RemoveNode {
  NodeId node;
  bool operator==(const RemoveNode&) const = default;
};
// Adds a cable from an output to an input; fan-in sums, an existing cable stays.
struct Connect {
  PortId from;
  PortId to;
  bool operator==(const Connect&) const = default;
};
struct Disconnect {
  Edge edge;
  bool operator==(const Disconnect&) const = default;
};
// Depth on a knob-carrying input, gain on a plain one; 1.0 is unity.
struct SetEdgeAmount {
  Edge edge;
  float amount = 1.0f;
  bool operator==(const SetEdgeAmount&) const = default;
};
struct SurfaceMacro {
  ParamRef param;
  uint8_t bank_slot = 0;  // 0 to 7, checked by the edit layer
  bool operator==(const SurfaceMacro&) const = default;
};
struct LoadSubgrid {
  SubgridRef def;
  Pos at;
  bool operator==(const LoadSubgrid&) const = default;
};
// Moves a selection into a fresh shell at `at` (nothing: the selection's centroid).
struct Containerize {
  std::vector<NodeId> nodes;
  std::optional<Pos> at;
  bool operator==(const Containerize&) const = default;
};
// Dissolves a shell into its parent.
struct Inline {
  NodeId subgrid;
  bool operator==(const Inline&) const = default;
};
// Grafts a patch fragment (a whole patch file as text) with its top-left corner at `at`.
struct Paste {
  std::string patch;
  Pos at;
  bool operator==(const Paste&) const = default;
};
struct SwapKind {
  NodeId node;
  ModuleKind kind;
  bool operator==(const SwapKind&) const = default;
};
// The length of a growable block's variadic port tail.
struct SetArity {
  NodeId node;
  uint64_t n = 0;
  bool operator==(const SetArity&) const = default;
};
struct SetArray {
  ParamRef array;
  std::vector<float> values;
  bool operator==(const SetArray&) const = default;
};
struct SetSequence {
  ParamRef control;
  Sequence sequence;
  bool operator==(const SetSequence&) const = default;
};
struct SetNotes {
  ParamRef control;
  NoteLane lane;
  bool operator==(const SetNotes&) const = default;
};
// Nothing clears the control's sample.
struct SetSample {
  ParamRef control;
  std::optional<SampleRef> sample;
  bool operator==(const SetSample&) const = default;
};
struct SetParam {
  ParamRef param;
  float value = 0;
  bool operator==(const SetParam&) const = default;
};
struct SetPosition {
  NodeId node;
  Pos at;
  bool operator==(const SetPosition&) const = default;
};
struct Rename {
  NodeId node;
  std::string name;
  bool operator==(const Rename&) const = default;
};
// Nothing restores the kind's default colour.
struct SetColor {
  NodeId node;
  std::optional<Color> color;
  bool operator==(const SetColor&) const = default;
};
struct SetMuted {
  NodeId node;
  bool muted = false;
  bool operator==(const SetMuted&) const = default;
};
// Adds or replaces a named scene.
struct SetScene {
  std::string name;
  std::vector<Launch> actions;
  bool operator==(const SetScene&) const = default;
};
struct RenameScene {
  std::string from;
  std::string to;
  bool operator==(const RenameScene&) const = default;
};
struct RemoveScene {
  std::string name;
  bool operator==(const RemoveScene&) const = default;
};
// An index past the end means the end.
struct MoveScene {
  std::string name;
  uint64_t index = 0;
  bool operator==(const MoveScene&) const = default;
};
struct SelectPattern {
  NodeId node;
  std::string name;
  bool operator==(const SelectPattern&) const = default;
};
// Nothing picks the smallest free digit name.
struct AddPattern {
  NodeId node;
  std::optional<std::string> name;
  bool operator==(const AddPattern&) const = default;
};
struct DuplicatePattern {
  NodeId node;
  std::optional<std::string> name;
  bool operator==(const DuplicatePattern&) const = default;
};
struct RemovePattern {
  NodeId node;
  std::string name;
  bool operator==(const RemovePattern&) const = default;
};
// Scene actions naming the pattern follow in the same transaction.
struct RenamePattern {
  NodeId node;
  std::string from;
  std::string to;
  bool operator==(const RenamePattern&) const = default;
};
// An empty list clears the end.
struct SetMorphEnd {
  MorphEnd end = MorphEnd::A;
  std::vector<MorphValue> values;
  bool operator==(const SetMorphEnd&) const = default;
};
// Nothing unassigns the morph.
struct AssignMorph {
  std::optional<uint8_t> slot;
  bool operator==(const AssignMorph&) const = default;
};

}  // namespace cmd

// The variant an EditCommand is. Code that wants its traits (std::variant_size,
// variant_alternative) names this type: the traits are not defined for the class below.
using EditCommandVariant =
    std::variant<cmd::AddNode, cmd::RemoveNode, cmd::Connect, cmd::Disconnect, cmd::SetEdgeAmount,
                 cmd::SurfaceMacro, cmd::LoadSubgrid, cmd::Containerize, cmd::Inline, cmd::Paste,
                 cmd::SwapKind, cmd::SetArity, cmd::SetArray, cmd::SetSequence, cmd::SetNotes,
                 cmd::SetSample, cmd::SetParam, cmd::SetPosition, cmd::Rename, cmd::SetColor,
                 cmd::SetMuted, cmd::SetScene, cmd::RenameScene, cmd::RemoveScene, cmd::MoveScene,
                 cmd::SelectPattern, cmd::AddPattern, cmd::DuplicatePattern, cmd::RemovePattern,
                 cmd::RenamePattern, cmd::SetMorphEnd, cmd::AssignMorph>;

// An EditCommand is its variant, under a class of its own so that building one from a command,
// copying, moving, comparing and destroying it are compiled once, in command.cpp, rather than in
// every unit that hands commands on: for 32 kinds the variant's machinery behind each is hundreds
// of functions. std::visit, std::get, std::get_if, std::holds_alternative and index() take it as
// they take the variant.
struct EditCommand : EditCommandVariant {
  // An AddNode of no kind at the origin, as the variant's default.
  EditCommand();
  EditCommand(const cmd::AddNode& c);
  EditCommand(cmd::AddNode&& c);
  EditCommand(const cmd::RemoveNode& c);
  EditCommand(cmd::RemoveNode&& c);
  EditCommand(const cmd::Connect& c);
  EditCommand(cmd::Connect&& c);
  EditCommand(const cmd::Disconnect& c);
  EditCommand(cmd::Disconnect&& c);
  EditCommand(const cmd::SetEdgeAmount& c);
  EditCommand(cmd::SetEdgeAmount&& c);
  EditCommand(const cmd::SurfaceMacro& c);
  EditCommand(cmd::SurfaceMacro&& c);
  EditCommand(const cmd::LoadSubgrid& c);
  EditCommand(cmd::LoadSubgrid&& c);
  EditCommand(const cmd::Containerize& c);
  EditCommand(cmd::Containerize&& c);
  EditCommand(const cmd::Inline& c);
  EditCommand(cmd::Inline&& c);
  EditCommand(const cmd::Paste& c);
  EditCommand(cmd::Paste&& c);
  EditCommand(const cmd::SwapKind& c);
  EditCommand(cmd::SwapKind&& c);
  EditCommand(const cmd::SetArity& c);
  EditCommand(cmd::SetArity&& c);
  EditCommand(const cmd::SetArray& c);
  EditCommand(cmd::SetArray&& c);
  EditCommand(const cmd::SetSequence& c);
  EditCommand(cmd::SetSequence&& c);
  EditCommand(const cmd::SetNotes& c);
  EditCommand(cmd::SetNotes&& c);
  EditCommand(const cmd::SetSample& c);
  EditCommand(cmd::SetSample&& c);
  EditCommand(const cmd::SetParam& c);
  EditCommand(cmd::SetParam&& c);
  EditCommand(const cmd::SetPosition& c);
  EditCommand(cmd::SetPosition&& c);
  EditCommand(const cmd::Rename& c);
  EditCommand(cmd::Rename&& c);
  EditCommand(const cmd::SetColor& c);
  EditCommand(cmd::SetColor&& c);
  EditCommand(const cmd::SetMuted& c);
  EditCommand(cmd::SetMuted&& c);
  EditCommand(const cmd::SetScene& c);
  EditCommand(cmd::SetScene&& c);
  EditCommand(const cmd::RenameScene& c);
  EditCommand(cmd::RenameScene&& c);
  EditCommand(const cmd::RemoveScene& c);
  EditCommand(cmd::RemoveScene&& c);
  EditCommand(const cmd::MoveScene& c);
  EditCommand(cmd::MoveScene&& c);
  EditCommand(const cmd::SelectPattern& c);
  EditCommand(cmd::SelectPattern&& c);
  EditCommand(const cmd::AddPattern& c);
  EditCommand(cmd::AddPattern&& c);
  EditCommand(const cmd::DuplicatePattern& c);
  EditCommand(cmd::DuplicatePattern&& c);
  EditCommand(const cmd::RemovePattern& c);
  EditCommand(cmd::RemovePattern&& c);
  EditCommand(const cmd::RenamePattern& c);
  EditCommand(cmd::RenamePattern&& c);
  EditCommand(const cmd::SetMorphEnd& c);
  EditCommand(cmd::SetMorphEnd&& c);
  EditCommand(const cmd::AssignMorph& c);
  EditCommand(cmd::AssignMorph&& c);
  EditCommand(const EditCommand&);
  EditCommand(EditCommand&&) noexcept;
  EditCommand& operator=(const EditCommand&);
  EditCommand& operator=(EditCommand&&) noexcept;
  ~EditCommand();
  bool operator==(const EditCommand&) const;
};

inline constexpr size_t kEditCommandKinds = 32;
// The command names in declaration order.
extern const std::array<std::string_view, kEditCommandKinds> kEditCommandNames;
std::string_view command_name(const EditCommand& c);

}  // namespace vesk

namespace dorvek::serial {

template <>
struct Serial<vesk::ModuleKind> {
  static vesk::ModuleKind read(In in);
  static void write(Writer& w, const vesk::ModuleKind& k) { w.string(k.name); }
};
template <>
struct Serial<vesk::SubgridRef> {
  static vesk::SubgridRef read(In in);
  static void write(Writer& w, const vesk::SubgridRef& r) { w.string(r.key); }
};
template <>
struct Serial<vesk::Author> {
  static vesk::Author read(In in);
  static void write(Writer& w, const vesk::Author& a);
};
// Read from a parsed value (`from_json_value`), written as one (`to_json_value`: keys sorted,
// floats widened). Text goes through the same reader.
template <>
struct Serial<vesk::EditCommand> {
  static vesk::EditCommand read(In in);
  static void write(Writer& w, const vesk::EditCommand& c);
};

DORVEK_DECLARE_SCHEMA(vesk::ModuleKind)
DORVEK_DECLARE_SCHEMA(vesk::SubgridRef)
DORVEK_DECLARE_SCHEMA(vesk::EditCommand)

}  // namespace dorvek::serial
