/*
 * Flattens a document, checks it against the registry and produces per-module tables plus the
 * cable graph, or the first error met. The tables are indexed by a module's position in the flat
 * node list. Nodes are handled before edges, because edges are checked against the port table that
 * the node pass fills. A bad node is therefore reported ahead of a missing output, and that ahead
 * of a bad edge.
 */
#include "vesk_engine/compile/resolve.hpp"

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/graph/latency.hpp"

namespace vesk::compile {

using dorvek::unexpected;

// An input without cables gets one shared empty list, so a reference can be returned either way. A
// reference to a real entry lasts only as long as that entry stays in the map.
const std::vector<Source>& Graph::sources(size_t module, size_t input) const {
  static const std::vector<Source> none;
  const auto it = cable_inputs.find({module, input});
  return it == cable_inputs.end() ? none : it->second;
}

namespace {

// The order of the tests decides overlaps: a block delay is a sink even if the registry also calls
// its kind a terminal or a summer.
graph::VoiceRole role_of(const Registry& registry, std::string_view kind, Cut cut) {
  using graph::VoiceRole;
  if (kind == "audio_out" || cut == Cut::BlockDelay) return VoiceRole::Sink;
  if (registry.is_terminal(kind)) return VoiceRole::Terminal;
  if (registry.sums_voices(kind)) return VoiceRole::Summer;
  return VoiceRole::Plain;
}

}  // namespace

dorvek::Result<Resolution, CompileError> resolve(const Document& doc, const Registry& registry,
                                                 const CompileOptions&) {
  Resolution out;
  Resolved& r = out.resolved;
  r.flat = graph::flatten(doc);
  const auto& nodes = r.flat.nodes;
  const size_t count = nodes.size();
  if (!r.flat.unmapped.empty()) return unexpected(CompileError::UnmappedTerminal{r.flat.unmapped.front()});

  r.latency = graph::of_flat(r.flat, registry).grid();

  r.specs.reserve(count);
  r.cuts.reserve(count);
  r.plays_notes.reserve(count);
  r.roles.reserve(count);
  // Only a size hint; modules with more ports still fit.
  r.ports.reserve(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const NodeRecord& rec = *nodes[i].record;
    const ModuleSpec* spec = registry.get(rec.kind);
    if (!spec) return unexpected(CompileError::UnknownKind{nodes[i].id, rec.kind});
    if (!registry.ports_match(*spec, rec.ports)) return unexpected(CompileError::ManifestMismatch{nodes[i].id});
    const Cut cut = registry.cut_of(rec.kind);
    r.specs.push_back(spec);
    r.cuts.push_back(cut);
    r.plays_notes.push_back(registry.plays_notes(rec.kind) ? 1 : 0);
    r.roles.push_back(role_of(registry, rec.kind, cut));
    // Inputs and outputs are counted apart: ports in, out, in get ordinals 0, 0, 1. The input
    // ordinal is half of the key used for cable_inputs.
    size_t ins = 0, outs = 0;
    for (const PortEntry& e : rec.ports.entries) {
      const bool output = e.dir == PortDir::Output;
      r.ports.try_emplace(e.id, PortRef{i, output ? outs++ : ins++, output});
    }
  }
  r.terminal.reserve(count);
  for (graph::VoiceRole role : r.roles) r.terminal.push_back(role == graph::VoiceRole::Terminal ? 1 : 0);

  r.index.reserve(count);
  // Has to be complete before the patch ports are looked up, since at() throws on an id it does
  // not hold.
  for (size_t i = 0; i < count; ++i) r.index.try_emplace(nodes[i].id, i);
  for (const auto& [port, node] : r.flat.outputs) r.outputs.push_back(r.index.at(node));
  for (const auto& [port, node] : r.flat.inputs) r.inputs.push_back(r.index.at(node));
  if (r.outputs.empty()) return unexpected(CompileError::NoAudioOut{});
  const NodeRecord* root = doc.node(kRootId);
  DORVEK_ASSERT(root != nullptr, "flatten read it");
  auto name_of = [&](PortId port) { return std::string(root->ports.name_of(port).value_or("")); };
  r.is_output.assign(count, 0);
  for (size_t k = 0; k < r.outputs.size(); ++k) {
    r.output_names.push_back(name_of(r.flat.outputs[k].first));
    r.is_output[r.outputs[k]] = 1;
  }
  // If two patch inputs named the same module, input_of would keep the first.
  for (size_t k = 0; k < r.inputs.size(); ++k) {
    r.input_names.push_back(name_of(r.flat.inputs[k].first));
    r.input_of.try_emplace(r.inputs[k], k);
  }

  Graph& g = out.graph;
  g.data_ports = graph::document_data_ports(nodes, registry);
  g.voice_successors.assign(count, {});
  g.successors.assign(count, {});
  for (size_t k = 0; k < r.flat.edges.size(); ++k) {
    const graph::FlatEdge& e = r.flat.edges[k];
    const auto from = r.ports.find(e.from);
    if (from == r.ports.end()) return unexpected(CompileError::DanglingEdge{e.from});
    const auto to = r.ports.find(e.to);
    if (to == r.ports.end()) return unexpected(CompileError::DanglingEdge{e.to});
    if (!from->second.output || to->second.output)
      return unexpected(CompileError::BadEdgeDirection{e.from, e.to});
    const size_t src = from->second.module;
    const size_t dst = to->second.module;
    // Cables into one input pile up in edge order, and each remembers its position in the flat
    // edge list as its cable number.
    g.cable_inputs[{dst, to->second.ordinal}].push_back({e.from, e.amount, static_cast<uint32_t>(k)});
    const NodeRecord& src_rec = *nodes[src].record;
    const auto port_name = src_rec.ports.name_of(e.from);
    DORVEK_ASSERT(port_name.has_value(), "a resolved port is on its record");
    // Two cables between the same modules list the successor twice.
    if (graph::carries_voice(registry, src_rec, *port_name)) g.voice_successors[src].push_back(dst);
    // A cable from a data port still feeds its input through cable_inputs, but it puts no ordering
    // between the two modules.
    if (!g.data_ports.contains(e.from)) g.successors[src].push_back(dst);
  }
  return out;
}

}  // namespace vesk::compile
