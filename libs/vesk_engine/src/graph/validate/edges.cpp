// The cable checks, the root output check and the macro checks: the document as stored, before
// any flattening, so every cable of every subgrid is looked at as the user drew it.

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_engine/graph/validate_checks.hpp"

namespace vesk::graph::validate::edges {

namespace {

// The node holding a port and the port's direction there, when both are known.
struct End {
  const NodeRecord* node = nullptr;
  std::optional<PortDir> dir;
};

End end_of(const Document& doc, PortId port) {
  End e;
  if (const auto owner = doc.port_owner(port)) e.node = doc.node(*owner);
  if (e.node != nullptr) e.dir = e.node->ports.dir_of(port);
  return e;
}

}  // namespace

void check_edges(const Document& doc, Diagnostics& out) {
  std::map<Edge, size_t> seen;
  for (const Edge& edge : doc.edges) {
    auto add = [&](std::string message, DiagnosticKind kind) {
      Diagnostic d(std::move(message), Severity::Error, kind);
      d.edge = edge;
      out.push_back(std::move(d));
    };
    if (++seen[edge] == 2) add("the same cable is authored more than once", DiagnosticKind::DuplicateCable);
    if (const float depth = doc.edge_amount(edge); !std::isfinite(depth))
      add(fmt::format("cable amount is {} \u2014 not a usable value", dorvek::serial::display_f32(depth)),
          DiagnosticKind::CableAmount);
    const End from = end_of(doc, edge.from);
    const End to = end_of(doc, edge.to);
    if (to.node == nullptr || !from.dir || !to.dir) {
      add("cable endpoint belongs to no node", DiagnosticKind::CableEndpoint);
      continue;
    }
    if (*from.dir != PortDir::Output || *to.dir != PortDir::Input)
      add(fmt::format("cable {}\u2192{} must run output\u2192input", quoted_name(from.node->name), quoted_name(to.node->name)),
          DiagnosticKind::CableDirection);
    if (!from.node->owner || !to.node->owner)
      add("cable endpoint on the root node", DiagnosticKind::CableEndpoint);
    else if (*from.node->owner != *to.node->owner)
      add(fmt::format("cable {}\u2192{} crosses a subgrid boundary", quoted_name(from.node->name), quoted_name(to.node->name)),
          DiagnosticKind::CableCrossesBoundary);
  }
}

// g++ 12 takes the message's string, built in place from the literal, for a copy past the end of
// its inline buffer; it is not. The standard library's headers silence these checks for their own
// code, but g++ 12 does not keep such pragmas in a precompiled header, which this unit starts from.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
void check_audio_out(const Document& doc, Diagnostics& out) {
  for (const auto& [id, rec] : doc.nodes)
    if (id != kRootId && rec.owner == kRootId && rec.kind == "audio_out") return;
  out.emplace_back("patch has no audio_out at the root scope", Severity::Error, DiagnosticKind::NoAudioOut);
}
#pragma GCC diagnostic pop

void check_macros(const Document& doc, Diagnostics& out) {
  std::map<ParamRef, size_t> routed;
  for (size_t slot = 0; slot < doc.macros.size(); ++slot) {
    const auto& target = doc.macros[slot];
    if (!target) continue;
    const NodeRecord* rec = doc.node(target->node);
    if (rec == nullptr || !rec->param(target->control)) {
      out.emplace_back(fmt::format("macro slot {} routes to a param that no longer exists", slot), Severity::Error,
                       DiagnosticKind::MacroUnresolved);
      continue;
    }
    const auto [it, fresh] = routed.try_emplace(*target, slot);
    if (!fresh) {
      out.push_back(Diagnostic::at_node(
          Diagnostic(fmt::format("macro slots {} and {} both route to a param of {}", it->second, slot, quoted_name(rec->name)),
                     Severity::Warning, DiagnosticKind::MacroDuplicate),
          target->node, rec->name));
      it->second = slot;
    }
  }
}

}  // namespace vesk::graph::validate::edges
