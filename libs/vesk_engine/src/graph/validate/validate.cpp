// The order of validation, the finding records and the sample checks.

#include "vesk_engine/graph/validate.hpp"

#include <array>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_engine/graph/validate_checks.hpp"

namespace vesk::graph::validate {

namespace {

// Runs the document checks in a fixed order, gathers their findings in one list and adds the
// sample findings last. validate goes through validate_with_samples with a NoSamples source, so
// both share the same sequence. The helpers here also name, place and classify findings for the
// other checks. slug() indexes this table by the number of the DiagnosticKind, so the entries must
// stay in the enum's order.
constexpr std::array<std::string_view, kDiagnosticKinds> kSlugs = {
    "schema_version",   "unknown_kind",          "ports_mismatch",
    "params_mismatch",  "param_not_finite",      "param_out_of_range",
    "arrays_mismatch",  "array_not_finite",      "array_out_of_range",
    "note_lane_refused", "ownership",            "terminal_outside_subgrid",
    "terminal_unmapped", "stray_port_mapping",   "exterior_port_backing",
    "cable_endpoint",   "cable_direction",       "cable_amount",
    "cable_crosses_boundary", "duplicate_cable", "no_audio_out",
    "feedback_cycle",   "coarse_in_loop",        "loop_budget",
    "poly_into_voices", "sum_into_voice",        "voice_seam",
    "voice_budget",     "macro_unresolved",      "macro_duplicate",
    "dead_signal_path", "voice_reads_no_pitch",  "voice_set_never_plays",
    "silent_patch",     "sample_missing",        "sample_changed",
    "sample_late",
};

// " — 2.0 s stereo", or nothing when the reference does not say how long the file is.
std::string describe(const SampleRef& ref) {
  if (ref.channels == 0) return {};
  // A rate of 0 gives a length of 0 instead of a division by zero, and the test below then drops
  // the text. 88200 frames at 44100 with two channels become 2.0 s stereo.
  const float duration =
      ref.sample_rate == 0 ? 0.0f : static_cast<float>(ref.frames) / static_cast<float>(ref.sample_rate);
  if (!(duration > 0)) return {};
  const std::string_view layout = ref.channels == 1 ? "mono" : ref.channels == 2 ? "stereo" : "multichannel";
  return fmt::format(" \u2014 {:.1f} s {}", duration, layout);
}

// Compares the samples a node's kind declares with what the source knows of them. One reference
// can yield a missing or a changed finding, never both, and a late finding besides.
void check_samples(const Document& doc, const Registry& registry, const samples::SampleSource& source,
                   Diagnostics& out) {
  for (const auto& [id, rec] : doc.nodes) {
    for (const SampleDecl& decl : registry.samples(rec.kind)) {
      const SampleRef* ref = rec.sample(ControlId{decl.control});
      if (ref == nullptr) continue;
      const samples::Resolved* resolved = source.resolved(*ref);
      // Without a resolution there is nothing to judge, and the late-read test is skipped too.
      if (resolved == nullptr) continue;
      // The failure is asked for first; only a sample that did not fail is compared with its
      // reference for changes.
      if (const auto failure = resolved->failure()) {
        const auto remedy = samples::remedy_text(*failure);
        out.push_back(Diagnostic::at_node(
            Diagnostic(fmt::format("{} wants {}{}, and {}{}", quoted_name(rec.name), ref->name, describe(*ref),
                                   samples::reason_text(*failure),
                                   remedy ? fmt::format(" \u2014 {}", *remedy) : std::string()),
                       Severity::Warning, DiagnosticKind::SampleMissing),
            id, rec.name));
      } else if (const auto report = samples::changed_report(*resolved, *ref)) {
        out.push_back(Diagnostic::at_node(
            Diagnostic(fmt::format("{} is playing {}, and {}", quoted_name(rec.name), ref->name, *report),
                       Severity::Warning, DiagnosticKind::SampleChanged),
            id, rec.name));
      }
      const SampleBufferRef buffer = source.buffer(*ref);
      // No buffer counts as no misses. The finding appears from the first late read on, and the
      // wording switches to the plural at two.
      const uint64_t misses = buffer ? buffer->misses() : 0;
      if (misses > 0)
        out.push_back(Diagnostic::at_node(
            Diagnostic(fmt::format("{} is playing {} from disk, and {} read{} did not arrive in time \u2014 a "
                                   "shorter slice, or a deeper cache on the block, gives the reader more room",
                                   quoted_name(rec.name), ref->name, misses, misses == 1 ? "" : "s"),
                       Severity::Warning, DiagnosticKind::SampleLate),
            id, rec.name));
    }
  }
}

}  // namespace

// `at` checks the index, so a kind past the table throws std::out_of_range instead of reading
// beyond it.
std::string_view slug(DiagnosticKind kind) { return kSlugs.at(static_cast<size_t>(kind)); }

// A kind not listed falls to the default and is no silence, so a new kind has to be added here to
// count. SampleMissing is listed, while SampleChanged and SampleLate are not.
bool is_silence(DiagnosticKind kind) {
  switch (kind) {
    case DiagnosticKind::VoiceBudget:
    case DiagnosticKind::DeadSignalPath:
    case DiagnosticKind::VoiceSetNeverPlays:
    case DiagnosticKind::SilentPatch:
    case DiagnosticKind::SampleMissing:
      return true;
    default:
      return false;
  }
}

// Takes the finding by value and returns it with the node filled in. The port stays as it was, and
// the name is copied, so the caller's view need not outlive the call.
Diagnostic Diagnostic::at_node(Diagnostic d, NodeId node, std::string_view name) {
  d.node = node;
  d.node_name = std::string(name);
  return d;
}

std::string quoted_name(std::string_view name) { return dorvek::serial::debug_str(name); }

std::string label(const NodeRecord& record) {
  // Avoids saying the kind twice: kind "osc" with name "osc 2" gives just the quoted name, while
  // the name "lead" gives osc "lead". The prefix match is case-sensitive.
  if (record.name.starts_with(record.kind)) return quoted_name(record.name);
  return fmt::format("{} {}", record.kind, quoted_name(record.name));
}

Diagnostics validate_with_samples(const Document& doc, const Registry& registry,
                                  const samples::SampleSource& samples) {
  Diagnostics out;
  // A foreign schema version is an error but does not end the run; the remaining checks still look
  // at the document.
  if (doc.schema_version != kDocumentSchema)
    out.emplace_back(fmt::format("document uses schema version {}; this build reads version {}",
                                 doc.schema_version, kDocumentSchema),
                     Severity::Error, DiagnosticKind::SchemaVersion);
  // The order of these calls is the order of the findings in the result, since each one is handed
  // the same list.
  nodes::check_nodes(doc, registry, out);
  edges::check_edges(doc, out);
  edges::check_audio_out(doc, out);
  edges::check_macros(doc, out);
  flat::check_flat_graph(doc, registry, out);
  check_samples(doc, registry, samples, out);
  return out;
}

Diagnostics validate(const Document& doc, const Registry& registry) {
  return validate_with_samples(doc, registry, samples::NoSamples{});
}

}  // namespace vesk::graph::validate
