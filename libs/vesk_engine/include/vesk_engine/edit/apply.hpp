#pragma once
// What the edit-command interpreter answers, and the free helpers it shares with its callers:
// the grid a port lives in, default shell names, identifier-safe names, and the test that lets an
// inlined shell's terminal take over an enclosing terminal's exterior port.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_contract/report.hpp"
#include "vesk_engine/edit/error.hpp"

namespace vesk {

struct Companion;
class Registry;
struct ModuleSpec;

// The success of an edit command.
struct Applied {
  struct NewNode {
    NodeId id;
    bool operator==(const NewNode&) const = default;
  };
  struct NewNodes {
    std::vector<NodeId> ids;
    bool operator==(const NewNodes&) const = default;
  };
  struct Done {
    bool operator==(const Done&) const = default;
  };
  struct Swapped {
    NodeId id;
    SwapReport report;
    bool operator==(const Swapped&) const = default;
  };
  using Value = std::variant<NewNode, NewNodes, Done, Swapped>;
  Value value;

  template <class V>
    requires(!std::is_same_v<std::decay_t<V>, Applied> && std::is_constructible_v<Value, V>)
  Applied(V v) : value(std::move(v)) {}

  template <class V>
  const V* as() const {
    return std::get_if<V>(&value);
  }
  bool operator==(const Applied&) const = default;
};

using ApplyResult = dorvek::Result<Applied, ApplyError>;
using EditDone = dorvek::Result<dorvek::Ok, ApplyError>;
using NewId = dorvek::Result<NodeId, ApplyError>;

// One end of a cable named by its block and port name.
struct PortEnd {
  NodeId node;
  std::string port;
};

// Where a companion goes: given the document, the registry that sizes blocks, the grid whose
// blocks it avoids, the main node and the companion, a free cell (x, y).
using CompanionPlacement =
    std::function<Pos(const Document&, const Registry&, NodeId grid, NodeId main, const Companion&)>;

// The placement without a search: the main node's position plus the companion's offset.
Pos companion_offset_cell(const Document& doc, const Registry& sizing, NodeId grid, NodeId main,
                          const Companion& companion);

// An enclosing terminal that can stand in for an inlined shell's exterior port.
struct PassThrough {
  Edge edge;                           // the one cable on the exterior port
  NodeId terminal;                     // the enclosing scope's terminal at its other end
  std::optional<PortId> terminal_port; // that terminal's own exterior-port mapping
  bool operator==(const PassThrough&) const = default;
};

// The grid holding the port's block; `UnknownPortId` when no live block below the root owns it.
dorvek::Result<NodeId, ApplyError> port_scope(const Document& doc, PortId port);

// "subgrid 7" for the shell 7:2.
std::string shell_name(NodeId shell);

// Identifier-safe form of a text: ASCII letters and digits, single underscores between runs
// ("Osc 2 (Saw)" → "Osc_2_Saw"); empty when the text holds no ASCII letter or digit.
std::string slug(std::string_view text);

// The declaration of a terminal kind, or `UnknownKind`.
dorvek::Result<const ModuleSpec*, ApplyError> terminal_kind(const Registry& registry, std::string_view kind);

}  // namespace vesk
