#pragma once
// One primitive change of a document. Every kind carries the state before and after (or the whole
// item with its position), so that it can be inverted and replayed without the document it came
// from. JSON form: {"SetMuted":{"node":"7:0","old":false,"new":true}}.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_contract/node_record.hpp"

namespace vesk {

// A banked node's selected slot and the selected pattern's name.
using BankHeader = std::pair<uint32_t, std::string>;

namespace op {

// A field named `new` in the JSON form is `new_` here.
struct AllocNodeId {
  NodeId id;
  bool operator==(const AllocNodeId&) const = default;
};
struct AllocPortId {
  PortId id;
  bool operator==(const AllocPortId&) const = default;
};
struct InsertNode {
  NodeId id;
  NodeRecord record;
  bool operator==(const InsertNode&) const = default;
};
struct RemoveNode {
  NodeId id;
  NodeRecord record;
  bool operator==(const RemoveNode&) const = default;
};
struct AddEdge {
  Edge edge;
  uint64_t index = 0;
  float amount = 1.0f;
  bool operator==(const AddEdge&) const = default;
};
struct RemoveEdge {
  Edge edge;
  uint64_t index = 0;
  float amount = 1.0f;
  bool operator==(const RemoveEdge&) const = default;
};
struct AddPort {
  NodeId node;
  PortId port;
  std::string name;
  PortDir dir;
  uint64_t index = 0;
  bool operator==(const AddPort&) const = default;
};
struct RemovePort {
  NodeId node;
  PortId port;
  std::string name;
  PortDir dir;
  uint64_t index = 0;
  bool operator==(const RemovePort&) const = default;
};
struct SetParamValue {
  ParamRef param;
  float old = 0;
  float new_ = 0;
  bool operator==(const SetParamValue&) const = default;
};
struct AddParam {
  NodeId node;
  uint64_t index = 0;
  ControlId control;
  std::string name;
  float value = 0;
  bool operator==(const AddParam&) const = default;
};
struct RemoveParam {
  NodeId node;
  uint64_t index = 0;
  ControlId control;
  std::string name;
  float value = 0;
  bool operator==(const RemoveParam&) const = default;
};
struct AddArray {
  NodeId node;
  uint64_t index = 0;
  ControlId control;
  std::string name;
  std::vector<float> values;
  bool operator==(const AddArray&) const = default;
};
struct RemoveArray {
  NodeId node;
  uint64_t index = 0;
  ControlId control;
  std::string name;
  std::vector<float> values;
  bool operator==(const RemoveArray&) const = default;
};
struct SetArrayValues {
  ParamRef array;
  std::vector<float> old;
  std::vector<float> new_;
  bool operator==(const SetArrayValues&) const = default;
};
struct AddSequence {
  NodeId node;
  uint64_t index = 0;
  ControlId control;
  std::string name;
  Sequence sequence;
  bool operator==(const AddSequence&) const = default;
};
struct RemoveSequence {
  NodeId node;
  uint64_t index = 0;
  ControlId control;
  std::string name;
  Sequence sequence;
  bool operator==(const RemoveSequence&) const = default;
};
struct SetSequence {
  ParamRef control;
  Sequence old;
  Sequence new_;
  bool operator==(const SetSequence&) const = default;
};
struct SetNotes {
  ParamRef control;
  std::string name;
  std::optional<NoteLane> old;
  std::optional<NoteLane> new_;
  bool operator==(const SetNotes&) const = default;
};
struct SetSample {
  ParamRef control;
  std::string name;
  std::optional<SampleRef> old;
  std::optional<SampleRef> new_;
  bool operator==(const SetSample&) const = default;
};
struct SetEdgeAmount {
  Edge edge;
  float old = 0;
  float new_ = 0;
  bool operator==(const SetEdgeAmount&) const = default;
};
struct SetPosition {
  NodeId node;
  Pos old;
  Pos new_;
  bool operator==(const SetPosition&) const = default;
};
struct SetName {
  NodeId node;
  std::string old;
  std::string new_;
  bool operator==(const SetName&) const = default;
};
struct SetPortName {
  NodeId node;
  PortId port;
  std::string old;
  std::string new_;
  bool operator==(const SetPortName&) const = default;
};
struct SetParamName {
  NodeId node;
  ControlId control;
  std::string old;
  std::string new_;
  bool operator==(const SetParamName&) const = default;
};
struct SetColor {
  NodeId node;
  std::optional<Color> old;
  std::optional<Color> new_;
  bool operator==(const SetColor&) const = default;
};
struct SetMuted {
  NodeId node;
  bool old = false;
  bool new_ = false;
  bool operator==(const SetMuted&) const = default;
};
struct SetTerminalPort {
  NodeId node;
  std::optional<PortId> old;
  std::optional<PortId> new_;
  bool operator==(const SetTerminalPort&) const = default;
};
struct SetOwner {
  NodeId node;
  std::optional<NodeId> old;
  std::optional<NodeId> new_;
  bool operator==(const SetOwner&) const = default;
};
struct SetMacroSlot {
  uint8_t slot = 0;
  std::optional<ParamRef> old;
  std::optional<ParamRef> new_;
  bool operator==(const SetMacroSlot&) const = default;
};
struct InsertScene {
  uint64_t index = 0;
  Scene scene;
  bool operator==(const InsertScene&) const = default;
};
struct RemoveScene {
  uint64_t index = 0;
  Scene scene;
  bool operator==(const RemoveScene&) const = default;
};
struct ReplaceScene {
  uint64_t index = 0;
  Scene old;
  Scene new_;
  bool operator==(const ReplaceScene&) const = default;
};
struct SelectPattern {
  NodeId node;
  uint32_t old_slot = 0;
  std::string old_name;
  uint32_t new_slot = 0;
  std::string new_name;
  bool operator==(const SelectPattern&) const = default;
};
struct InsertPatternSlot {
  NodeId node;
  uint64_t index = 0;
  PatternSlot slot;
  bool operator==(const InsertPatternSlot&) const = default;
};
struct RemovePatternSlot {
  NodeId node;
  uint64_t index = 0;
  PatternSlot slot;
  bool operator==(const RemovePatternSlot&) const = default;
};
struct SetPatternName {
  NodeId node;
  uint32_t slot = 0;
  std::string old;
  std::string new_;
  bool operator==(const SetPatternName&) const = default;
};
struct SetBankHeader {
  NodeId node;
  std::optional<BankHeader> old;
  std::optional<BankHeader> new_;
  bool operator==(const SetBankHeader&) const = default;
};
struct SetMorphEnd {
  MorphEnd end;
  std::vector<MorphValue> old;
  std::vector<MorphValue> new_;
  bool operator==(const SetMorphEnd&) const = default;
};
struct SetMorphSlot {
  std::optional<uint8_t> old;
  std::optional<uint8_t> new_;
  bool operator==(const SetMorphSlot&) const = default;
};

}  // namespace op

// The variant a DocOp is. Code that wants its traits (std::variant_size, variant_alternative) names
// this type: the traits are not defined for the class below.
using DocOpVariant = std::variant<op::AllocNodeId, op::AllocPortId, op::InsertNode, op::RemoveNode, op::AddEdge, op::RemoveEdge, op::AddPort, op::RemovePort, op::SetParamValue, op::AddParam, op::RemoveParam, op::AddArray, op::RemoveArray, op::SetArrayValues, op::AddSequence, op::RemoveSequence, op::SetSequence, op::SetNotes, op::SetSample, op::SetEdgeAmount, op::SetPosition, op::SetName, op::SetPortName, op::SetParamName, op::SetColor, op::SetMuted, op::SetTerminalPort, op::SetOwner, op::SetMacroSlot, op::InsertScene, op::RemoveScene, op::ReplaceScene, op::SelectPattern, op::InsertPatternSlot, op::RemovePatternSlot, op::SetPatternName, op::SetBankHeader, op::SetMorphEnd, op::SetMorphSlot>;

// A DocOp is its variant, under a class of its own so that what every holder of ops needs (building
// one from a kind, copying, moving, comparing) is compiled once, in op.cpp, rather than in every
// unit that hands ops on: for 39 kinds the variant's machinery behind each is hundreds of
// functions. The destructor stays inline: it runs for every operation an edit undoes, rolls back
// or drops from the history, where a call apiece costs more than compiling it here and there
// saves. std::visit, std::get, std::get_if, std::holds_alternative and index() take it as they
// take the variant.
struct DocOp : DocOpVariant {
  // An AllocNodeId of the default id, as the variant's default.
  DocOp();
  DocOp(const op::AllocNodeId& o);
  DocOp(op::AllocNodeId&& o);
  DocOp(const op::AllocPortId& o);
  DocOp(op::AllocPortId&& o);
  DocOp(const op::InsertNode& o);
  DocOp(op::InsertNode&& o);
  DocOp(const op::RemoveNode& o);
  DocOp(op::RemoveNode&& o);
  DocOp(const op::AddEdge& o);
  DocOp(op::AddEdge&& o);
  DocOp(const op::RemoveEdge& o);
  DocOp(op::RemoveEdge&& o);
  DocOp(const op::AddPort& o);
  DocOp(op::AddPort&& o);
  DocOp(const op::RemovePort& o);
  DocOp(op::RemovePort&& o);
  DocOp(const op::SetParamValue& o);
  DocOp(op::SetParamValue&& o);
  DocOp(const op::AddParam& o);
  DocOp(op::AddParam&& o);
  DocOp(const op::RemoveParam& o);
  DocOp(op::RemoveParam&& o);
  DocOp(const op::AddArray& o);
  DocOp(op::AddArray&& o);
  DocOp(const op::RemoveArray& o);
  DocOp(op::RemoveArray&& o);
  DocOp(const op::SetArrayValues& o);
  DocOp(op::SetArrayValues&& o);
  DocOp(const op::AddSequence& o);
  DocOp(op::AddSequence&& o);
  DocOp(const op::RemoveSequence& o);
  DocOp(op::RemoveSequence&& o);
  DocOp(const op::SetSequence& o);
  DocOp(op::SetSequence&& o);
  DocOp(const op::SetNotes& o);
  DocOp(op::SetNotes&& o);
  DocOp(const op::SetSample& o);
  DocOp(op::SetSample&& o);
  DocOp(const op::SetEdgeAmount& o);
  DocOp(op::SetEdgeAmount&& o);
  DocOp(const op::SetPosition& o);
  DocOp(op::SetPosition&& o);
  DocOp(const op::SetName& o);
  DocOp(op::SetName&& o);
  DocOp(const op::SetPortName& o);
  DocOp(op::SetPortName&& o);
  DocOp(const op::SetParamName& o);
  DocOp(op::SetParamName&& o);
  DocOp(const op::SetColor& o);
  DocOp(op::SetColor&& o);
  DocOp(const op::SetMuted& o);
  DocOp(op::SetMuted&& o);
  DocOp(const op::SetTerminalPort& o);
  DocOp(op::SetTerminalPort&& o);
  DocOp(const op::SetOwner& o);
  DocOp(op::SetOwner&& o);
  DocOp(const op::SetMacroSlot& o);
  DocOp(op::SetMacroSlot&& o);
  DocOp(const op::InsertScene& o);
  DocOp(op::InsertScene&& o);
  DocOp(const op::RemoveScene& o);
  DocOp(op::RemoveScene&& o);
  DocOp(const op::ReplaceScene& o);
  DocOp(op::ReplaceScene&& o);
  DocOp(const op::SelectPattern& o);
  DocOp(op::SelectPattern&& o);
  DocOp(const op::InsertPatternSlot& o);
  DocOp(op::InsertPatternSlot&& o);
  DocOp(const op::RemovePatternSlot& o);
  DocOp(op::RemovePatternSlot&& o);
  DocOp(const op::SetPatternName& o);
  DocOp(op::SetPatternName&& o);
  DocOp(const op::SetBankHeader& o);
  DocOp(op::SetBankHeader&& o);
  DocOp(const op::SetMorphEnd& o);
  DocOp(op::SetMorphEnd&& o);
  DocOp(const op::SetMorphSlot& o);
  DocOp(op::SetMorphSlot&& o);
  DocOp(const DocOp&);
  DocOp(DocOp&&) noexcept;
  DocOp& operator=(const DocOp&);
  DocOp& operator=(DocOp&&) noexcept;
  ~DocOp() = default;
  bool operator==(const DocOp&) const;
};

inline constexpr size_t kDocOpKinds = 39;
// The kind names in declaration order.
extern const std::array<std::string_view, kDocOpKinds> kDocOpNames;
std::string_view kind_name(const DocOp& op);

}  // namespace vesk

namespace dorvek::serial {

template <>
struct Serial<vesk::DocOp> {
  static vesk::DocOp read(In in);
  static void write(Writer& w, const vesk::DocOp& op);
};

}  // namespace dorvek::serial
