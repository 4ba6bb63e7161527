#pragma once
// Validation: reads a patch document and explains everything that is broken, will not run as
// drawn, or runs but stays silent or thin. Advisory only: it never changes the document, never
// refuses and never stops at the first problem; every check runs and every finding is returned,
// in a fixed order. A pure function of the document, the registry and the sample source: any
// thread, no lock, never the audio thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::graph::validate {

enum class Severity : uint8_t { Warning, Error };

// What sort of finding it is, in this order.
enum class DiagnosticKind : uint8_t {
  SchemaVersion,
  UnknownKind,
  PortsMismatch,
  ParamsMismatch,
  ParamNotFinite,
  ParamOutOfRange,
  ArraysMismatch,
  ArrayNotFinite,
  ArrayOutOfRange,
  NoteLaneRefused,
  Ownership,
  TerminalOutsideSubgrid,
  TerminalUnmapped,
  StrayPortMapping,
  ExteriorPortBacking,
  CableEndpoint,
  CableDirection,
  CableAmount,
  CableCrossesBoundary,
  DuplicateCable,
  NoAudioOut,
  FeedbackCycle,
  CoarseInLoop,
  LoopBudget,
  PolyIntoVoices,
  SumIntoVoice,
  VoiceSeam,
  VoiceBudget,
  MacroUnresolved,
  MacroDuplicate,
  DeadSignalPath,
  VoiceReadsNoPitch,
  VoiceSetNeverPlays,
  SilentPatch,
  SampleMissing,
  SampleChanged,
  SampleLate,
};
inline constexpr size_t kDiagnosticKinds = 37;

// The kind as snake_case text ("voice_budget"); the texts of the kinds the agent sees are fixed.
std::string_view slug(DiagnosticKind kind);
// The five kinds that the editor's silence messages and the agent's silence list take.
bool is_silence(DiagnosticKind kind);

// One finding: a finished sentence and what it is about.
struct Diagnostic {
  std::string message;
  std::optional<NodeId> node;
  std::optional<std::string> node_name;  // the block's display name when validated
  std::optional<PortId> port;
  std::optional<Edge> edge;
  Severity severity = Severity::Warning;
  DiagnosticKind kind = DiagnosticKind::SchemaVersion;

  Diagnostic(std::string message, Severity severity, DiagnosticKind kind)
      : message(std::move(message)), severity(severity), kind(kind) {}

  // The finding attached to a block: `node` and `node_name` set.
  static Diagnostic at_node(Diagnostic d, NodeId node, std::string_view name);

  bool operator==(const Diagnostic&) const = default;
};

using Diagnostics = std::vector<Diagnostic>;

// Every finding of the document, sample findings included.
Diagnostics validate_with_samples(const Document& doc, const Registry& registry,
                                  const samples::SampleSource& samples);
// Every finding but the sample ones.
Diagnostics validate(const Document& doc, const Registry& registry);

}  // namespace vesk::graph::validate
