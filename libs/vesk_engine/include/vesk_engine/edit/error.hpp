#pragma once
// Why an edit command was refused: one value per reason, with the text the editor's status line and
// the agent show unchanged, and a debug form for logs. The error owns everything it names, so it
// stays valid after the document changes.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "vesk_contract/command.hpp"
#include "vesk_contract/id.hpp"

namespace vesk {

// The grid an edit runs in, named by the root's id or a subgrid shell's. Debug form
// "GraphId(NodeId { index: 0, generation: 0 })".
struct GraphId {
  NodeId id;
  auto operator<=>(const GraphId&) const = default;
  std::string debug() const { return "GraphId(" + id.debug() + ")"; }
};

struct ApplyError {
  struct UnknownKind {
    ModuleKind kind;
    bool operator==(const UnknownKind&) const = default;
  };
  struct UnknownNode {
    NodeId id;
    bool operator==(const UnknownNode&) const = default;
  };
  struct UnknownPortId {
    PortId id;
    bool operator==(const UnknownPortId&) const = default;
  };
  struct UnknownPort {
    NodeId node;
    std::string port;
    std::vector<std::string> available;  // the node's port names in table order
    bool operator==(const UnknownPort&) const = default;
  };
  struct UnknownParam {
    NodeId node;
    ControlId control;
    bool operator==(const UnknownParam&) const = default;
  };
  struct BadDirection {
    PortId from;
    PortId to;
    bool operator==(const BadDirection&) const = default;
  };
  struct DuplicateEdge {
    PortId from;
    PortId to;
    bool operator==(const DuplicateEdge&) const = default;
  };
  struct UnknownEdge {
    PortId from;
    PortId to;
    bool operator==(const UnknownEdge&) const = default;
  };
  struct RootIsImmutable {
    std::string why;  // a constant of the refusing command
    bool operator==(const RootIsImmutable&) const = default;
  };
  struct NonFiniteParam {
    ParamRef param;
    bool operator==(const NonFiniteParam&) const = default;
  };
  struct NonFiniteAmount {
    PortId from;
    PortId to;
    bool operator==(const NonFiniteAmount&) const = default;
  };
  struct UnknownArray {
    NodeId node;
    ControlId control;
    bool operator==(const UnknownArray&) const = default;
  };
  struct UnknownSample {
    NodeId node;
    ControlId control;
    bool operator==(const UnknownSample&) const = default;
  };
  struct ArrayLength {
    ParamRef array;
    size_t len = 0;
    size_t min = 0;
    size_t max = 0;
    bool operator==(const ArrayLength&) const = default;
  };
  struct NonFiniteArray {
    ParamRef array;
    bool operator==(const NonFiniteArray&) const = default;
  };
  struct NoteLane {
    ParamRef control;
    std::string why;
    bool operator==(const NoteLane&) const = default;
  };
  struct WrongArrayKind {
    ParamRef control;
    bool notes = false;  // the control holds a note lane (else a step sequence)
    bool operator==(const WrongArrayKind&) const = default;
  };
  struct UnknownScope {
    GraphId scope;
    bool operator==(const UnknownScope&) const = default;
  };
  struct TerminalOutsideSubgrid {
    bool operator==(const TerminalOutsideSubgrid&) const = default;
  };
  struct CrossScope {
    PortId from;
    PortId to;
    bool operator==(const CrossScope&) const = default;
  };
  struct OutOfScope {
    NodeId id;
    bool operator==(const OutOfScope&) const = default;
  };
  struct EmptySelection {
    bool operator==(const EmptySelection&) const = default;
  };
  struct NotASubgrid {
    NodeId id;
    bool operator==(const NotASubgrid&) const = default;
  };
  struct CannotSwap {
    NodeId node;
    std::string why;  // a constant of the swap planner
    bool operator==(const CannotSwap&) const = default;
  };
  struct NotVariadic {
    NodeId node;
    std::string why;
    bool operator==(const NotVariadic&) const = default;
  };
  struct Arity {
    NodeId node;
    size_t n = 0;
    size_t min = 0;
    size_t max = 0;
    bool operator==(const Arity&) const = default;
  };
  struct Library {
    std::string message;
    bool operator==(const Library&) const = default;
  };
  struct NotAPatch {
    std::string message;
    bool operator==(const NotAPatch&) const = default;
  };
  struct Unsupported {
    std::string what;  // a constant naming the unsupported thing
    bool operator==(const Unsupported&) const = default;
  };
  struct Scene {
    std::string text;
    bool operator==(const Scene&) const = default;
  };
  struct Pattern {
    std::string text;
    bool operator==(const Pattern&) const = default;
  };
  struct Morph {
    std::string text;
    bool operator==(const Morph&) const = default;
  };

  // In discriminant order.
  using Value = std::variant<UnknownKind, UnknownNode, UnknownPortId, UnknownPort, UnknownParam, BadDirection,
                             DuplicateEdge, UnknownEdge, RootIsImmutable, NonFiniteParam, NonFiniteAmount,
                             UnknownArray, UnknownSample, ArrayLength, NonFiniteArray, NoteLane, WrongArrayKind,
                             UnknownScope, TerminalOutsideSubgrid, CrossScope, OutOfScope, EmptySelection,
                             NotASubgrid, CannotSwap, NotVariadic, Arity, Library, NotAPatch, Unsupported, Scene,
                             Pattern, Morph>;
  Value value;

  // One per reason. Built, copied, moved and destroyed in error.cpp: the variant's members are
  // large, and every unit that hands an error on would build them again.
  ApplyError(UnknownKind e);
  ApplyError(UnknownNode e);
  ApplyError(UnknownPortId e);
  ApplyError(UnknownPort e);
  ApplyError(UnknownParam e);
  ApplyError(BadDirection e);
  ApplyError(DuplicateEdge e);
  ApplyError(UnknownEdge e);
  ApplyError(RootIsImmutable e);
  ApplyError(NonFiniteParam e);
  ApplyError(NonFiniteAmount e);
  ApplyError(UnknownArray e);
  ApplyError(UnknownSample e);
  ApplyError(ArrayLength e);
  ApplyError(NonFiniteArray e);
  ApplyError(NoteLane e);
  ApplyError(WrongArrayKind e);
  ApplyError(UnknownScope e);
  ApplyError(TerminalOutsideSubgrid e);
  ApplyError(CrossScope e);
  ApplyError(OutOfScope e);
  ApplyError(EmptySelection e);
  ApplyError(NotASubgrid e);
  ApplyError(CannotSwap e);
  ApplyError(NotVariadic e);
  ApplyError(Arity e);
  ApplyError(Library e);
  ApplyError(NotAPatch e);
  ApplyError(Unsupported e);
  ApplyError(Scene e);
  ApplyError(Pattern e);
  ApplyError(Morph e);
  ApplyError(const ApplyError&);
  ApplyError(ApplyError&&) noexcept;
  ApplyError& operator=(const ApplyError&);
  ApplyError& operator=(ApplyError&&) noexcept;
  ~ApplyError();

  // The user's text: "node 7:0 has no port \"x\"; its ports are: in, out".
  std::string text() const;
  // The debug form: "UnknownParam(NodeId { index: 7, generation: 0 }, ControlId(3))",
  // "UnknownPort { node: …, port: \"x\", available: [\"in\", \"out\"] }", "EmptySelection".
  std::string debug() const;
  size_t discriminant() const { return value.index(); }
  template <class V>
  const V* as() const {
    return std::get_if<V>(&value);
  }
  bool operator==(const ApplyError&) const;
};

}  // namespace vesk
