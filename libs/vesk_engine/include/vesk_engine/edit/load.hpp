#pragma once
// The gate every document from outside passes before it enters the edit layer (a patch file, a
// preset, a library part, a pasted fragment, an import, the default grid): the structural checks
// of ownership, boundary terminals, manifests, exterior ports and cables, then the integrity of
// its id allocators. Advisory findings (a missing output, loops) are the compiler's validation and
// never refuse a document. Reads only; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "vesk_contract/document.hpp"

namespace vesk {

class Registry;

// Why a document was refused. The error owns copies of every text it names.
struct LoadError {
  enum class Kind : uint8_t {
    SchemaVersion = 0,  // found, supported
    UnknownKind,        // node, kind
    PortMismatch,       // node, kind
    ParamMismatch,      // node, kind
    ArrayMismatch,      // node, kind
    DanglingEdge,
    CrossScopeEdge,
    InvalidSubgrid,     // why, node
    Damaged,            // why: the integrity sentence, remedy included
  };
  Kind kind = Kind::DanglingEdge;
  uint32_t found = 0;
  uint32_t supported = 0;
  std::string node;       // the node's name
  std::string node_kind;  // its kind
  std::string why;

  // "patch uses schema version 3; this build reads version 2", "node \"Osc\" has unknown module
  // kind \"warp_osc\"", "node \"Bus\": ownership cycle — a subgrid contains itself", …
  std::string text() const;
  // "SchemaVersion { found: 3, supported: 2 }", "UnknownKind { node: \"Osc\", kind: \"x\" }", …
  std::string debug() const;
  bool operator==(const LoadError&) const = default;
};

// The fixed reasons of `InvalidSubgrid`.
namespace load_why {
inline constexpr std::string_view kNoOwner = "node has no owning graph";
inline constexpr std::string_view kOwnerNotSubgrid = "owning graph is no live subgrid";
inline constexpr std::string_view kOwnerCycle = "ownership cycle — a subgrid contains itself";
inline constexpr std::string_view kTerminalAtRoot = "boundary terminal outside a subgrid";
inline constexpr std::string_view kNoMapping = "terminal has no exterior port mapping";
inline constexpr std::string_view kMisdirected = "terminal's exterior port is missing or misdirected";
inline constexpr std::string_view kStrayMapping = "only boundary nodes carry an exterior port mapping";
inline constexpr std::string_view kUnbacked = "exterior port not backed by exactly one interior boundary node";
}  // namespace load_why

// Nothing when the document may enter the edit layer; else the first refusal, the checks in
// their fixed order (schema, nodes by ascending id, exterior ports, cables, integrity).
std::optional<LoadError> validate_document(const Registry& registry, const Document& doc);

// The same for a pasted fragment, whose top-level `port_in` and `port_out` blocks are allowed: pasted
// into a shell they become its terminals (the paste itself refuses them at the root).
std::optional<LoadError> validate_fragment(const Registry& registry, const Document& doc);

// `migrate_document` then `validate_document`: a document from outside as the edit layer takes it.
std::optional<LoadError> admit_document(const Registry& registry, Document& doc);

}  // namespace vesk
