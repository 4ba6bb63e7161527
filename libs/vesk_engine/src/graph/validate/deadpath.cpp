// The dead-path analysis: which modules can only ever emit zero, reasoned from cables, cable
// depths, knob values and what unpatched inputs read; then the modules where silence starts and
// the outputs nothing live reaches. Runs no signal processing.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/graph/validate_checks.hpp"

namespace vesk::graph::validate::deadpath {

namespace {

constexpr std::string_view kSourcesSilent =
    "every source feeding it can only emit zero \u2014 the other warnings name the sockets to fix";

// An input its module cannot sound without: if it reads only zero, the module is dead. decl points
// into the registry's spec, so the registry must outlive every Gate.
struct Gate {
  PortId port;
  const PortSpec* decl = nullptr;
};

// Why a module was judged dead and the input to blame, which the warning then names and points at.
struct Death {
  ZeroCause cause = ZeroCause::Unpatched;
  Gate input;
};

// Finds the cables ending at one input by binary search, so incoming must already be sorted by
// input. equal_range calls the comparator with the port id on either side, hence the compile-time
// test of the first argument's type.
auto run_into(const std::vector<Incoming>& incoming, PortId input) {
  return std::equal_range(incoming.begin(), incoming.end(), input, [](const auto& a, const auto& b) {
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, PortId>)
      return a < b.input;
    else
      return a.input < b;
  });
}

}  // namespace

// Returns why an input can only read zero under the current alive flags, or nullopt when something
// nonzero may arrive. A knob's value counts even beside cables, while the unfed value counts only
// without any. For example, a knob at 0 with a live source at depth 0 gives DepthZero, and with
// only dead sources SourcesSilent.
std::optional<ZeroCause> zero_cause(const NodeRecord& record, PortId input, const PortSpec& decl,
                                    const std::vector<Incoming>& incoming, const std::vector<uint8_t>& alive) {
  const auto [first, last] = run_into(incoming, input);
  const bool cabled = first != last;
  if (decl.knob || !cabled) {
    const float value = decl.knob ? record.param(ControlId{decl.knob->control}).value_or(decl.knob->default_value)
                                  : decl.unfed;
    if (value != 0) return std::nullopt;  // NaN included
  }
  bool live_source = false;
  for (auto it = first; it != last; ++it) {
    if (!alive[it->source]) continue;
    live_source = true;
    // One live source at a nonzero depth is enough; a negative or NaN depth also passes this test.
    if (it->depth != 0) return std::nullopt;
  }
  if (!cabled) return decl.knob ? ZeroCause::KnobAtZero : ZeroCause::Unpatched;
  return live_source ? ZeroCause::DepthZero : ZeroCause::SourcesSilent;
}

std::string local_reason(const PortSpec& decl, ZeroCause cause) {
  const std::string name = quoted_name(decl.name);
  switch (cause) {
    case ZeroCause::Unpatched:
      if (decl.description.empty()) return fmt::format("patch something into {}", name);
      return fmt::format("patch something into {} \u2014 {}", name, decl.description);
    case ZeroCause::KnobAtZero:
      return fmt::format("its {} knob is at 0 \u2014 turn it up, or cable a modulator into it", name);
    case ZeroCause::DepthZero:
      return fmt::format("every cable into {} is at 0 depth \u2014 drag a depth ring up", name);
    case ZeroCause::SourcesSilent:
      break;
  }
  return std::string(kSourcesSilent);
}

void check(const Document& doc, const Registry& registry, const std::vector<FlatNode>& modules,
           const CablePorts& cables, const PortTableIndex& ports, const Successors& successors, Diagnostics& out) {
  const size_t count = modules.size();
  std::vector<Incoming> incoming;
  for (const auto& [from, to] : cables) {
    const auto a = ports.find(from);
    const auto b = ports.find(to);
    if (a == ports.end() || b == ports.end() || a->second.dir != PortDir::Output || b->second.dir != PortDir::Input)
      continue;
    incoming.push_back({to, a->second.module, doc.edge_amount(Edge{from, to})});
  }
  // run_into searches this list by input, so it must be sorted before the first zero_cause call;
  // the stable sort keeps the cables of one input in cable order.
  std::stable_sort(incoming.begin(), incoming.end(), [](const Incoming& a, const Incoming& b) { return a.input < b.input; });

  std::vector<std::vector<Gate>> gates(count);
  for (size_t k = 0; k < count; ++k) {
    const ModuleSpec* spec = registry.get(modules[k].record->kind);
    if (spec == nullptr) continue;
    const auto& entries = modules[k].record->ports.entries;
    const size_t n = std::min(entries.size(), spec->ports.size());
    for (size_t i = 0; i < n; ++i) {
      const PortSpec& decl = spec->ports[i];
      // Ports are paired with the spec by position, so name and direction must agree too; an entry
      // that differs from its declaration is left ungated and cannot kill its module.
      if (decl.needs_feed && entries[i].name == decl.name && entries[i].dir == decl.dir)
        gates[k].push_back({entries[i].id, &decl});
    }
  }

  // Starts with every module alive and only ever turns flags off, so the loop ends: a module's
  // successors are pushed again just once, when it dies. A single dead gate kills it, however many
  // others are fed. Starting from alive also means that a loop whose gates feed each other at
  // nonzero depth stays alive, since no member is the first to fail.
  std::vector<uint8_t> alive(count, 1);
  std::vector<std::optional<Death>> deaths(count);
  std::vector<size_t> stack(count);
  for (size_t k = 0; k < count; ++k) stack[k] = k;
  while (!stack.empty()) {
    const size_t k = stack.back();
    stack.pop_back();
    if (!alive[k]) continue;
    const NodeRecord& rec = *modules[k].record;
    const auto& g = gates[k];
    for (size_t i = 0; i < g.size(); ++i) {
      auto cause = zero_cause(rec, g[i].port, *g[i].decl, incoming, alive);
      if (!cause) continue;
      Death death{*cause, g[i]};
      // Silent sources are a consequence of trouble elsewhere, so the later gates are searched for
      // a cause that can be fixed at this module. With gate 0 fed by dead sources and gate 1
      // unpatched, the death is blamed on gate 1.
      for (size_t j = i; j < g.size() && death.cause == ZeroCause::SourcesSilent; ++j) {
        const auto later = j == i ? cause : zero_cause(rec, g[j].port, *g[j].decl, incoming, alive);
        if (later && *later != ZeroCause::SourcesSilent) death = {*later, g[j]};
      }
      alive[k] = 0;
      deaths[k] = death;
      for (size_t s : successors[k]) stack.push_back(s);
      break;
    }
  }

  // The modules from which an "audio_out" can be reached.
  std::vector<std::vector<size_t>> predecessors(count);
  for (size_t k = 0; k < count; ++k)
    for (size_t s : successors[k]) predecessors[s].push_back(k);
  // Walks the cables backwards from the outputs, marking each module before it is pushed so that
  // loops terminate. Dead modules that no output hears are then left unreported.
  std::vector<uint8_t> reach(count, 0);
  for (size_t k = 0; k < count; ++k) {
    if (modules[k].record->kind != "audio_out" || reach[k]) continue;
    reach[k] = 1;
    std::vector<size_t> walk{k};
    while (!walk.empty()) {
      const size_t m = walk.back();
      walk.pop_back();
      for (size_t p : predecessors[m])
        if (!reach[p]) {
          reach[p] = 1;
          walk.push_back(p);
        }
    }
  }

  for (size_t k = 0; k < count; ++k) {
    const NodeRecord& rec = *modules[k].record;
    if (alive[k] || rec.kind == "audio_out" || !reach[k]) continue;
    const Death& death = *deaths[k];
    // The module only passes on silence that began upstream, so warning here would repeat the
    // finding for every module down the chain.
    if (death.cause == ZeroCause::SourcesSilent) continue;
    Diagnostic d = Diagnostic::at_node(
        Diagnostic(fmt::format("{} can only emit silence: {}", label(rec), local_reason(*death.input.decl, death.cause)),
                   Severity::Warning, DiagnosticKind::DeadSignalPath),
        modules[k].id, rec.name);
    d.port = death.input.port;
    out.push_back(std::move(d));
  }

  // An unpatched output is worth a warning only once there is something to cable into it; a patch
  // holding nothing but outputs and terminals stays quiet.
  const bool busy = std::any_of(modules.begin(), modules.end(), [&](const FlatNode& m) {
    return m.record->kind != "audio_out" && !registry.is_terminal(m.record->kind);
  });
  for (size_t k = 0; k < count; ++k) {
    const NodeRecord& rec = *modules[k].record;
    if (alive[k] || rec.kind != "audio_out") continue;
    DORVEK_ASSERT(deaths[k].has_value(), "a dead node has a cause");
    const Death& death = *deaths[k];
    std::string reason;
    if (death.cause == ZeroCause::Unpatched) {
      if (!busy) continue;
      reason = fmt::format("cable a block's output into {}", quoted_name(death.input.decl->name));
    } else {
      reason = local_reason(*death.input.decl, death.cause);
    }
    out.push_back(Diagnostic::at_node(
        Diagnostic(fmt::format("nothing reaches {} \u2014 the patch is silent: {}", label(rec), reason),
                   Severity::Warning, DiagnosticKind::SilentPatch),
        modules[k].id, rec.name));
  }
}

}  // namespace vesk::graph::validate::deadpath
