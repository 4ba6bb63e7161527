#pragma once
// What a compile is asked for, and why it refuses: one value per refusal, each with the text the
// user sees and a debug form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_engine/runtime/arena.hpp"

namespace vesk::compile {

struct CompileOptions {
  size_t max_block = 512;     // the largest block in frames the plan will be asked to run
  size_t voice_budget = 256;  // voices all voice sets together may be given
  float sample_rate = 48000;  // frames per second
};

struct CompileError {
  struct UnknownKind {
    NodeId node;
    std::string kind;
    bool operator==(const UnknownKind&) const = default;
  };
  struct ManifestMismatch {
    NodeId node;
    bool operator==(const ManifestMismatch&) const = default;
  };
  struct DanglingEdge {
    PortId port;
    bool operator==(const DanglingEdge&) const = default;
  };
  struct BadEdgeDirection {
    PortId from;
    PortId to;
    bool operator==(const BadEdgeDirection&) const = default;
  };
  struct NoAudioOut {
    bool operator==(const NoAudioOut&) const = default;
  };
  struct Cycle {
    std::vector<std::string> nodes;
    std::string message;
    bool operator==(const Cycle&) const = default;
  };
  struct CoarseInIsland {
    std::vector<std::string> nodes;
    std::string message;
    bool operator==(const CoarseInIsland&) const = default;
  };
  struct PolyIntoMono {
    std::string from;  // module names
    std::string to;
    bool operator==(const PolyIntoMono&) const = default;
  };
  struct SumIntoVoice {
    std::string from;
    std::string to;
    bool operator==(const SumIntoVoice&) const = default;
  };
  struct SeamPitch {
    std::string node;  // the refused module's name
    std::string message;
    bool operator==(const SeamPitch&) const = default;
  };
  struct UnmappedTerminal {
    NodeId node;
    bool operator==(const UnmappedTerminal&) const = default;
  };
  // The text of a slot-arena refusal.
  struct Arena {
    std::string text;
    bool operator==(const Arena&) const = default;
  };

  // In discriminant order.
  using Value = std::variant<UnknownKind, ManifestMismatch, DanglingEdge, BadEdgeDirection, NoAudioOut,
                             Cycle, CoarseInIsland, PolyIntoMono, SumIntoVoice, SeamPitch,
                             UnmappedTerminal, Arena>;
  Value value;

  template <class V>
    requires(!std::is_same_v<std::decay_t<V>, CompileError> && std::is_constructible_v<Value, V>)
  CompileError(V v) : value(std::move(v)) {}
  // A slot-arena refusal, kept as its text.
  CompileError(const ArenaError& e) : value(Arena{e.message()}) {}

  // The user's text.
  std::string text() const;
  // The derived debug form: "UnknownKind { node: NodeId { … }, kind: \"x\" }", "Arena(\"…\")".
  std::string debug() const;
  size_t discriminant() const { return value.index(); }
  template <class V>
  const V* as() const {
    return std::get_if<V>(&value);
  }
  bool operator==(const CompileError&) const = default;
};

}  // namespace vesk::compile
