#pragma once
// Helpers for the validation tests: findings filtered by kind, and their messages.

#include <string>
#include <vector>

#include "graph_fixture.hpp"
#include "vesk_engine/graph/validate.hpp"

namespace vesk::graph::validate::test {

inline std::vector<Diagnostic> of_kind(const Diagnostics& all, DiagnosticKind kind) {
  std::vector<Diagnostic> out;
  for (const Diagnostic& d : all)
    if (d.kind == kind) out.push_back(d);
  return out;
}

inline std::vector<std::string> messages(const Diagnostics& all) {
  std::vector<std::string> out;
  for (const Diagnostic& d : all) out.push_back(d.message);
  return out;
}

inline std::vector<DiagnosticKind> kinds(const Diagnostics& all) {
  std::vector<DiagnosticKind> out;
  for (const Diagnostic& d : all) out.push_back(d.kind);
  return out;
}

}  // namespace vesk::graph::validate::test
