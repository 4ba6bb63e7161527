// The graph and document views: the top-level graph with the compiler's and validator's facts, the
// raw document, its replacement, and the MIDI mappings view of a binding set.

#include <nlohmann/json.hpp>

#include "dorvek_midi/message.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_agent/resolve.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_contract/snapshot.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/graph/latency.hpp"
#include "vesk_engine/graph/validate.hpp"
#include "vesk_engine/runtime/voices.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_midi/store.hpp"
#include "vesk_node/sample/warp.hpp"

namespace vesk::agent {

namespace {

// Turns the host's document and a MIDI binding set into the view structs the service answers with,
// and takes in a new document. The graph view reads immutable snapshots, so most of its work needs
// no document guard; root_ports and view_of hold one while they follow pointers or references into
// the document. Replacement runs from set_document, which parses, to adopt_opened, which lets the
// builder judge the document before the host is touched. Failures there come back as values, and
// the old document stays in place.
std::optional<api::LatencyView> latency_view(std::optional<uint32_t> frames, float rate) {
  // Zero frames count as no latency, so the view leaves the field empty instead of showing 0 ms.
  if (!frames || *frames == 0) return std::nullopt;
  // 480 frames at a rate of 48000 give 480 * 1000 / 48000 = 10 ms. A rate of zero or below gives 0
  // ms and avoids the division.
  const float ms = rate > 0 ? static_cast<float>(*frames) * 1000.0f / rate : 0.0f;
  return api::LatencyView{*frames, ms};
}

}  // namespace

// Falls back to kOfflineRate both when the host has no deck and when the deck reports no rate, so
// callers get a rate in either case.
float GridService::graph_rate() const {
  if (const std::shared_ptr<GestureDeck> deck = host_->gesture_deck())
    if (const auto rate = deck->sample_rate()) return *rate;
  return kOfflineRate;
}

// The answer mixes moments: nodes, edges and latency come from the first snapshot, the silence
// findings from a later one, and the root port names from the guarded document. An edit in between
// can therefore show in one part and not in another.
api::GraphView GridService::graph() const {
  std::shared_ptr<const Document> doc = host_->snapshot();
  const float rate = graph_rate();
  // The voice facts come from a compile of the snapshot, never written into the live document; a
  // patch that does not compile keeps the facts it carries.
  if (auto plan = compile::compile(*doc, *registry_, compile::CompileOptions{512, 256, rate})) {
    // The snapshot is shared and const, so the facts go into a copy. Pointing doc at that copy
    // makes the reads below, voiced_by among them, see the annotated version.
    auto annotated = std::make_shared<Document>(*doc);
    annotate_poly(*plan, *annotated);
    doc = std::move(annotated);
  }
  const GraphSnapshot top = GraphSnapshot::of(*doc, kRootId);
  const vesk::graph::Latency latency = vesk::graph::of_document(*doc, *registry_);

  // A file to read again (a sampler an undo brought back) is read off the lock: until it lands the
  // view says nothing of it.
  LockedStore store = loaded_samples(*doc);
  // Both this lookup and the validation near the end read the store, which is why it stays in
  // scope for the whole function.
  const auto report_of = samples::change_reports(*store);

  api::GraphView view;
  view.nodes.reserve(top.nodes.size());
  for (const NodeSnapshot& node : top.nodes) {
    api::NodeView n;
    n.id = node.id.text();
    n.kind = node.kind;
    n.name = node.name;
    n.x = node.pos.x;
    n.y = node.pos.y;
    n.ports.reserve(node.ports.size());
    for (const PortSnapshot& port : node.ports) {
      api::PortView p = port_view(*registry_, node.kind, port.id, port.name, port.dir);
      p.summed = doc->is_summed(port.id);
      n.ports.push_back(std::move(p));
    }
    // May be null for a kind the registry does not know. The parameters are still listed then,
    // only without labels.
    const ModuleSpec* spec = registry_->get(node.kind);
    n.params.reserve(node.params.size());
    for (const ParamValue& param : node.params) {
      // The label starts empty and is filled only if the spec has the knob and the knob has a
      // label for this exact value.
      api::ParamView p{param.control.value, param.name, param.value, std::nullopt};
      if (spec)
        if (const KnobSpec* knob = spec->knob(param.control.value))
          if (const auto label = knob->label_of(param.value)) p.label = std::string(*label);
      n.params.push_back(std::move(p));
    }
    for (const ArrayValue& a : node.arrays) n.arrays.push_back(api::ArrayView{a.control.value, a.name, a.values});
    for (const NoteLaneValue& lane : node.notes) n.notes.push_back(api::NotesView{lane.control.value, lane.name, lane.lane});
    n.latency = latency_view(latency.node(node.id), rate);
    if (const NodeRecord* record = doc->node(node.id))
      n.sample_changed = warp::change_report(*record, *registry_, report_of);
    if (const auto owner = doc->voiced_by(node.id)) n.owner = owner->text();
    view.nodes.push_back(std::move(n));
  }
  view.edges.reserve(top.edges.size());
  for (const EdgeSnapshot& edge : top.edges)
    view.edges.push_back(api::EdgeView{edge.from.node.text(), edge.from.node_name, edge.from.port_name,
                                       edge.to.node.text(), edge.to.node_name, edge.to.port_name, edge.amount});

  // The findings describe the document as it is now: a human edit since the snapshot shows here.
  const std::shared_ptr<const Document> live = host_->snapshot();
  // Runs on the live snapshot, so a finding can name a block that view.nodes does not list.
  for (const vesk::graph::validate::Diagnostic& d : vesk::graph::validate::validate_with_samples(*live, *registry_, *store)) {
    // Other kinds of diagnostic are dropped here; the view carries only those that explain
    // silence.
    if (!vesk::graph::validate::is_silence(d.kind)) continue;
    api::SilenceView s;
    s.kind = std::string(vesk::graph::validate::slug(d.kind));
    s.message = d.message;
    if (d.node) {
      s.node = d.node->text();
      // The name carried by the finding wins. The document is asked only when there is none, and
      // if the block is missing there too, the id stands alone.
      if (d.node_name) s.node_name = *d.node_name;
      else if (const NodeRecord* record = live->node(*d.node)) s.node_name = record->name;
    }
    // The finding has only the port id, so the name is reached through the owning block. If one of
    // the lookups fails, the port stays unset and the finding is still reported.
    if (d.port)
      if (const auto owner = live->port_owner(*d.port))
        if (const NodeRecord* record = live->node(*owner))
          if (const auto name = record->ports.name_of(*d.port)) s.port = std::string(*name);
    view.silence.push_back(std::move(s));
  }
  view.outputs = root_ports(PortDir::Output);
  view.inputs = root_ports(PortDir::Input);
  view.latency = latency_view(latency.grid(), rate);
  return view;
}

// Lists the names in the order of the root's port entries, filtered by direction. A document
// without a root record gives an empty list.
std::vector<std::string> GridService::root_ports(PortDir dir) const {
  std::vector<std::string> names;
  // root points into the guarded document, so the guard has to outlive the loop.
  const std::unique_ptr<DocGuard> guard = host_->document();
  const NodeRecord* root = guard->doc().node(kRootId);
  if (root == nullptr) return names;
  for (const PortEntry& port : root->ports.entries)
    if (port.dir == dir) names.push_back(port.name);
  return names;
}

// A document that fails to serialize is treated as a broken invariant and asserted, not returned
// as an error.
nlohmann::json GridService::document_json() const {
  const std::shared_ptr<const Document> doc = host_->snapshot();
  auto value = dorvek::serial::try_to_json_value(*doc);
  DORVEK_ASSERT(value.has_value(), "document serializes");
  return std::move(*value);
}

// Text that does not parse returns before the host is involved. Otherwise the document goes on
// with an empty history, default metadata and no folder, so no undo step of the previous document
// carries over.
Served<dorvek::Ok> GridService::set_document(std::string_view json_text) {
  auto repr = dorvek::serial::from_json_text<DocumentRepr>(json_text);
  if (!repr) return fail("not a valid patch document: " + repr.error().to_string());
  return adopt_opened(Document::from_repr(std::move(*repr)), History(kHistoryBound), PatchMeta{}, std::nullopt,
                      "document replaced");
}

Served<dorvek::Ok> GridService::adopt_opened(Document doc, History history, PatchMeta meta,
                                             std::optional<std::filesystem::path> folder, std::string note) {
  // The builder has to accept the document and its history first. Replacing before this check
  // would lose the current document to one that is then refused.
  auto builder = GraphBuilder::from_document_with_history(*registry_, std::move(doc), std::move(history));
  if (!builder) return fail("patch rejected: " + builder.error().text());
  host_->replace_document(std::move(*builder), std::move(meta), std::move(folder), std::move(note));
  return dorvek::Ok{};
}

// The guard is held to the end because each resolve call below checks its row against this
// document.
api::MidiMappingsView GridService::view_of(const midi::ActiveBindings& bindings) const {
  const std::unique_ptr<DocGuard> guard = host_->document();
  const Document& doc = guard->doc();
  api::MidiMappingsView view;
  std::optional<std::filesystem::path> file;
  if (bindings.name()) {
    // A named set shows its own file and an unnamed one the default config path. If no path can be
    // worked out, config_path is left unset.
    if (auto path = persist::bindings_path(bindings.storage(), *bindings.name())) file = std::move(*path);
  } else {
    file = midi::store::config_path(bindings.storage());
  }
  if (file) view.config_path = file->string();
  view.bindings = bindings.name();
  // Only a named set can be unsaved; edits to the unnamed set still report false.
  view.unsaved = bindings.name().has_value() && bindings.edited();
  // Inverts the result: the error text of a failed resolve is kept, and a row that resolves leaves
  // the field empty.
  const auto dangling = [](const auto& resolved) -> api::Nullable<std::string> {
    api::Nullable<std::string> out;
    if (!resolved) out.emplace(resolved.error());
    return out;
  };
  const auto device = [](const std::optional<std::string>& d) {
    api::Nullable<std::string> out;
    if (d) out.emplace(*d);
    return out;
  };
  // The rows in play for the open patch: rows another patch made are not this patch's to show.
  const midi::MidiMap& map = bindings.cut();
  for (const midi::CcMapping& row : map.mapping) {
    api::midi::MidiMappingView v;
    v.device = device(row.device);
    v.cc = row.cc;
    // The number covers more than plain controllers: 74 reads as "cc74", 128 as "pitch_bend" and
    // 129 as "aftertouch".
    v.source = dorvek::midi::source_name(row.cc);
    v.node = row.node;
    v.control = row.control;
    v.scale = row.scale;
    v.invert = row.invert;
    // A row whose target is gone is still listed, with the reason beside it, so it can be seen and
    // repaired.
    v.dangling = dangling(midi::resolve(row, doc, *registry_));
    view.mappings.push_back(std::move(v));
  }
  for (const midi::LaunchMapping& row : map.launch) {
    api::midi::MidiLaunchView v;
    v.device = device(row.device);
    v.cc = row.cc;
    v.source = dorvek::midi::source_name(row.cc);
    if (row.node) v.node.emplace(*row.node);
    v.scene = row.scene;
    v.state = LaunchState::name(row.state.kind);
    v.pattern = row.pattern;
    // The row's own pattern wins. The one inside the launch state is used only when the row has
    // none and the state is of the Pattern kind.
    if (!v.pattern && row.state.kind == LaunchState::Kind::Pattern) v.pattern = row.state.pattern;
    v.from_top = row.from_top;
    if (row.quantize) v.quantize.emplace(*row.quantize);
    v.dangling = dangling(midi::resolve_launch(row, doc));
    view.launches.push_back(std::move(v));
  }
  for (const midi::RandomizeMapping& row : map.randomize) {
    api::midi::MidiRandomizeView v;
    v.device = device(row.device);
    v.cc = row.cc;
    v.source = dorvek::midi::source_name(row.cc);
    v.node = row.node;
    v.array = row.array;
    v.full_range = row.full_range;
    v.dangling = dangling(midi::resolve_randomize(row, doc, *registry_));
    view.randomizes.push_back(std::move(v));
  }
  // Take rows get no dangling check, as the view carries no block or control for them.
  for (const midi::TakeMapping& row : map.take) {
    api::midi::MidiTakeView v;
    v.device = device(row.device);
    v.cc = row.cc;
    v.source = dorvek::midi::source_name(row.cc);
    view.takes.push_back(std::move(v));
  }
  return view;
}

}  // namespace vesk::agent
