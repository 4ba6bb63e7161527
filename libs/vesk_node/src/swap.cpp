/*
 * Decides whether one module kind may replace another, which ports and params carry over, and how
 * close the two kinds are from 0 to 100. a is the outgoing kind, b the incoming one. Both matchers
 * start with pair_by_name, then try to rescue primary ports that found no namesake, and end with
 * finish, which reads the paired flags and so must run last. Cables count only where a cabled
 * callback is passed; the score ignores them.
 */
#include "vesk_node/swap.hpp"

#include <algorithm>
#include <cmath>

#include "vesk_node/note.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

namespace {

bool is_note_source(std::string_view kind) {
  return kind == "keyboard" || note_source_from_kind(kind).has_value();
}

// The index of the first port with this name and direction not yet paired.
std::optional<size_t> unpaired(const ModuleSpec& spec, const std::vector<bool>& paired,
                               std::string_view name, PortDir dir) {
  for (size_t i = 0; i < spec.ports.size(); ++i)
    if (!paired[i] && spec.ports[i].name == name && spec.ports[i].dir == dir) return i;
  return std::nullopt;
}

const std::optional<std::string_view>& primary(const ModuleSpec& spec, PortDir dir) {
  return dir == PortDir::Input ? spec.primary_in : spec.primary_out;
}

// The flags run parallel to a.ports and b.ports and must be set along with the index pair, or a
// port could be paired twice or also reported as dropped.
struct Pairing {
  KindMatch match;
  std::vector<bool> a_paired;
  std::vector<bool> b_paired;
};

// Takes the first free namesake in a for a port of b, so duplicates pair off in order, first with
// first. Pairs hold (a index, b index).
Pairing pair_by_name(const ModuleSpec& a, const ModuleSpec& b) {
  Pairing p;
  p.a_paired.assign(a.ports.size(), false);
  p.b_paired.assign(b.ports.size(), false);
  for (size_t j = 0; j < b.ports.size(); ++j) {
    if (auto i = unpaired(a, p.a_paired, b.ports[j].name, b.ports[j].dir)) {
      p.match.ports.emplace_back(*i, j);
      p.a_paired[*i] = true;
      p.b_paired[j] = true;
    }
  }
  return p;
}

void rescue(Pairing& p, size_t i, size_t j) {
  p.match.rescued.emplace_back(i, j);
  p.a_paired[i] = true;
  p.b_paired[j] = true;
}

void finish(Pairing& p, const ModuleSpec& a, const ModuleSpec& b) {
  for (size_t i = 0; i < a.ports.size(); ++i)
    if (!p.a_paired[i]) p.match.dropped_ports.push_back(i);
  for (size_t j = 0; j < b.ports.size(); ++j)
    if (!p.b_paired[j]) p.match.new_ports.push_back(j);
  // Params match by name alone; a_param keeps an old param from serving two new ones, so a surplus
  // namesake in b counts as new.
  std::vector<bool> a_param(a.params.size(), false);
  for (const ParamSpec& bp : b.params) {
    bool found = false;
    for (size_t i = 0; i < a.params.size(); ++i) {
      if (!a_param[i] && a.params[i].name == bp.name) {
        a_param[i] = true;
        p.match.params.emplace_back(a.params[i].control, bp.control);
        found = true;
        break;
      }
    }
    if (!found) p.match.new_params.push_back(bp.control);
  }
  for (size_t i = 0; i < a.params.size(); ++i)
    if (!a_param[i]) p.match.dropped_params.push_back(a.params[i].control);
}

}  // namespace

// An empty result means the swap is allowed; otherwise the text is the reason for refusing it.
std::optional<std::string_view> swappable(std::string_view a, std::string_view b) {
  if (a == "subgrid" || b == "subgrid")
    return "a subgrid's ports are grown from its interior, not from a manifest";
  if (kinds::is_boundary_terminal(a) || kinds::is_boundary_terminal(b))
    return "a boundary terminal is the exterior port it projects";
  if (is_note_source(a) != is_note_source(b))
    return "swapping a note source in or out re-polyphonizes the patch";
  return std::nullopt;
}

// Rescue here joins only the two primaries of a direction, and only when neither found a namesake.
KindMatch match_kinds(const ModuleSpec& a, const ModuleSpec& b) {
  Pairing p = pair_by_name(a, b);
  for (PortDir dir : {PortDir::Input, PortDir::Output}) {
    const auto& b_name = primary(b, dir);
    const auto& a_name = primary(a, dir);
    if (!b_name || !a_name) continue;
    const auto j = unpaired(b, p.b_paired, *b_name, dir);
    const auto i = unpaired(a, p.a_paired, *a_name, dir);
    if (i && j) rescue(p, *i, *j);
  }
  finish(p, a, b);
  return std::move(p.match);
}

// Unlike match_kinds, this can rescue a port that isn't a's primary, so that b's primary takes
// over a live cable. The preference is a's primary if cabled, then the first free cabled port of
// that direction, then a's primary uncabled.
KindMatch match_kinds_with_cables(const ModuleSpec& a, const ModuleSpec& b, const CabledPort& cabled) {
  Pairing p = pair_by_name(a, b);
  for (PortDir dir : {PortDir::Input, PortDir::Output}) {
    const auto& b_name = primary(b, dir);
    if (!b_name) continue;
    const auto j = unpaired(b, p.b_paired, *b_name, dir);
    if (!j) continue;
    const auto& a_name = primary(a, dir);
    const std::optional<size_t> a_primary =
        a_name ? unpaired(a, p.a_paired, *a_name, dir) : std::nullopt;
    std::optional<size_t> chosen;
    if (a_primary && cabled(a.ports[*a_primary].name, dir)) {
      chosen = a_primary;
    } else {
      for (size_t i = 0; i < a.ports.size() && !chosen; ++i)
        if (!p.a_paired[i] && a.ports[i].dir == dir && cabled(a.ports[i].name, dir)) chosen = i;
      if (!chosen) chosen = a_primary;
    }
    if (chosen) rescue(p, *chosen, *j);
  }
  finish(p, a, b);
  return std::move(p.match);
}

KindMatch match_kinds_with_cables(const ModuleSpec& a, const ModuleSpec& b, const Document& doc,
                                  NodeId node) {
  return match_kinds_with_cables(a, b, [&](std::string_view name, PortDir dir) {
    const auto port = doc.port_by_name_and_dir(node, name, dir);
    if (!port) return false;
    return std::any_of(doc.edges.begin(), doc.edges.end(),
                       [&](const Edge& e) { return e.from == *port || e.to == *port; });
  });
}

namespace {

// The signal of a kind's primary port of a direction, when it declares one and has it.
std::optional<Signal> primary_signal(const ModuleSpec& spec, PortDir dir) {
  const auto& name = primary(spec, dir);
  if (!name) return std::nullopt;
  for (const PortSpec& p : spec.ports)
    if (p.dir == dir && p.name == *name) return p.signal;
  return std::nullopt;
}

// Only two concrete, different signals in the same direction clash; Any or a missing primary on
// either side passes.
bool signals_compatible(const ModuleSpec& a, const ModuleSpec& b) {
  for (PortDir dir : {PortDir::Input, PortDir::Output}) {
    const auto b_signal = primary_signal(b, dir);
    if (!b_signal) continue;
    const auto a_signal = primary_signal(a, dir);
    if (!a_signal || *a_signal == Signal::Any || *b_signal == Signal::Any) continue;
    if (*a_signal != *b_signal) return false;
  }
  return true;
}

}  // namespace

// A rescued port is worth 0.8 of a named one. With 4 old ports, 2 named and 1 rescued, ports give
// 50 * 2.8 / 4 = 35; 3 of 4 params add 15, and the same category and compatible signals bring the
// score to 80. Shares are of a's counts, so extras in b cost nothing and exchanging the arguments
// can change the score.
uint8_t swap_compatibility(const ModuleSpec& a, const ModuleSpec& b) {
  const KindMatch m = match_kinds(a, b);
  double score = 0;
  score += a.ports.empty()
               ? 50.0
               : 50.0 * (static_cast<double>(m.ports.size()) + 0.8 * static_cast<double>(m.rescued.size())) /
                     static_cast<double>(a.ports.size());
  score += a.params.empty() ? 20.0
                            : 20.0 * static_cast<double>(m.params.size()) / static_cast<double>(a.params.size());
  if (a.category == b.category) score += 20.0;
  if (signals_compatible(a, b)) score += 10.0;
  return static_cast<uint8_t>(std::clamp(std::round(score), 0.0, 100.0));
}

}  // namespace vesk
