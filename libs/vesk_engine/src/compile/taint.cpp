/*
 * Works out which nodes of a resolved patch run once per voice and how many voice slots each
 * terminal's set receives. The run function first has graph::taint give the nodes their states and
 * turns a violation into a compile error, then puts the sockets of post nodes to the seam test.
 * Only a patch that passes both gets its per-voice marks, voice sets and poly ports. Sets are
 * built in module order and share one voice budget, so an earlier terminal claims its voices
 * first.
 */
#include "vesk_engine/compile/taint.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_node/note.hpp"

namespace vesk::compile {

using graph::NodeContext;
using graph::VoiceRole;

namespace {

constexpr uint32_t kMaxSlots = 256;

const std::string& name_at(const Resolved& r, size_t m) { return r.flat.nodes[m].record->name; }

}  // namespace

// Pairs the n-th input entry of the record with the n-th declared input, so the two lists must
// keep the same order. An input beyond the declared ones keeps the socket's default signal.
std::vector<graph::Socket> sockets_of(const Resolved& resolved, const Graph& graph, size_t module) {
  const NodeRecord& rec = *resolved.flat.nodes[module].record;
  std::vector<Signal> declared;
  for (const PortSpec& p : resolved.specs[module]->ports)
    if (p.dir == PortDir::Input) declared.push_back(p.signal);
  std::vector<graph::Socket> out;
  size_t n = 0;
  for (const PortEntry& e : rec.ports.entries) {
    if (e.dir != PortDir::Input) continue;
    graph::Socket s;
    s.name = e.name;
    if (n < declared.size()) s.signal = declared[n];
    // Sources are recorded as modules, not ports, so two cables from one module give two equal
    // entries.
    for (const Source& src : graph.sources(module, n)) s.sources.push_back(resolved.ports.at(src.port).module);
    out.push_back(std::move(s));
    ++n;
  }
  return out;
}

std::string seam_message(const graph::Seam& seam, const Resolved& resolved,
                         const std::vector<size_t>& terminals, size_t module) {
  // The seam numbers its sets by position in terminals, hence the double lookup to reach a name.
  // The last name stays empty when one set is involved.
  return graph::seam_message(
      seam, name_at(resolved, module), name_at(resolved, terminals[seam.set]),
      seam.two_sets ? std::string_view(name_at(resolved, terminals[seam.other])) : std::string_view());
}

dorvek::Result<Taint, CompileError> run(const Registry& registry, const CompileOptions& options,
                                        const Resolved& resolved, const Graph& graph) {
  const auto& nodes = resolved.flat.nodes;
  const size_t count = nodes.size();

  auto contexts = graph::taint(resolved.roles, graph.voice_successors);
  if (!contexts) {
    const graph::VoiceViolation& v = contexts.error();
    std::string from = name_at(resolved, v.from), to = name_at(resolved, v.to);
    if (v.kind == graph::VoiceViolation::Kind::PolyIntoMono)
      return dorvek::unexpected(CompileError::PolyIntoMono{std::move(from), std::move(to)});
    return dorvek::unexpected(CompileError::SumIntoVoice{std::move(from), std::move(to)});
  }
  graph::Contexts& c = *contexts;

  std::vector<size_t> terminals;
  for (size_t m = 0; m < count; ++m)
    if (resolved.roles[m] == VoiceRole::Terminal) terminals.push_back(m);

  for (size_t m = 0; m < count; ++m) {
    // Only post nodes are tested; the first refusal ends the compile.
    if (!c.state[m].is_post()) continue;
    const auto sockets = sockets_of(resolved, graph, m);
    if (const auto seam = graph::seam_refusal(c, sockets))
      return dorvek::unexpected(
          CompileError::SeamPitch{name_at(resolved, m), seam_message(*seam, resolved, terminals, m)});
  }

  Taint t;
  t.per_voice.assign(count, 0);
  for (size_t m = 0; m < count; ++m) {
    if (!c.state[m].is_voice()) continue;
    // A voice node that plays notes itself is not marked per voice, but its outputs can still be
    // poly.
    if (!resolved.plays_notes[m]) {
      t.per_voice[m] = 1;
      ++t.per_voice_count;
    }
    const NodeRecord& rec = *nodes[m].record;
    const bool terminal = registry.is_terminal(rec.kind);
    for (const PortEntry& e : rec.ports.entries) {
      // A per-voice node contributes inputs and outputs alike; a note player contributes outputs
      // only, and a terminal among them only outputs named after a note source.
      if (!t.per_voice[m]) {
        if (e.dir != PortDir::Output) continue;
        if (terminal && !note_source_from_port(e.name)) continue;
      }
      t.poly_set.insert(e.id);
    }
  }

  size_t budget = options.voice_budget;
  t.sets.reserve(terminals.size());
  for (size_t terminal : terminals) {
    SetSpec s;
    s.terminal = terminal;
    s.config = VoiceConfig::of(*nodes[terminal].record);
    // A terminal that feeds no voice node keeps the default slots and draws nothing from the
    // budget.
    if (!graph.voice_successors[terminal].empty()) {
      const uint32_t unison = std::max<uint32_t>(1, s.config.unison);
      if (s.config.mode == 0) {
        // With a budget of 16, a first set asking for 12 voices at unison 2 gets 24 slots and
        // leaves 4; a second asking for 8 voices gets those 4.
        const size_t voices = std::min<size_t>(budget, s.config.voices);
        s.slots = static_cast<uint32_t>(std::min<size_t>(unison * voices, kMaxSlots));
        // An exhausted budget still leaves the set one slot.
        if (s.slots == 0) s.slots = 1;
      } else {
        s.slots = unison;
      }
      // Slots are turned back into voices here, at least one per set, and the subtraction is
      // capped so the unsigned budget cannot wrap.
      budget -= std::min<size_t>(budget, std::max<size_t>(1, s.slots / unison));
    }
    t.sets.push_back(s);
  }
  for (const graph::FlatEdge& e : resolved.flat.edges) {
    const PortRef& from = resolved.ports.at(e.from);
    if (!resolved.terminal[from.module] || !from.output) continue;
    const auto name = nodes[from.module].record->ports.name_of(e.from);
    if (name != "gate") continue;
    for (SetSpec& s : t.sets)
      if (s.terminal == from.module) s.gate_used = true;
  }
  // Without a poly port the total stays at its initial value, whatever the sets hold.
  if (!t.poly_set.empty())
    for (const SetSpec& s : t.sets) t.total_slots += s.slots;

  t.poly_ports.assign(t.poly_set.begin(), t.poly_set.end());
  // The far end of a cable from a poly port counts as poly too, even on a node outside the voices.
  for (const graph::FlatEdge& e : resolved.flat.edges)
    if (t.poly_set.contains(e.from)) t.poly_ports.push_back(e.to);
  // Sorting comes first because unique only drops neighbours, and a destination may already be in
  // poly_set.
  std::sort(t.poly_ports.begin(), t.poly_ports.end());
  t.poly_ports.erase(std::unique(t.poly_ports.begin(), t.poly_ports.end()), t.poly_ports.end());

  t.state = std::move(c.state);
  t.order = std::move(c.order);
  t.phases = std::move(c.phases);
  return t;
}

}  // namespace vesk::compile
