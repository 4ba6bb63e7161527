#include "vesk_agent/service.hpp"

#include <algorithm>
#include <cmath>

#include "dorvek_serial/text.hpp"
#include "vesk_editor/editor/camera.hpp"
#include "vesk_editor/layout/seats.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_agent/resolve.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::agent {

using dorvek::serial::debug_str;
using dorvek::serial::display_f32;

uint64_t RequestJournal::append(api::VeskRequest request) {
  const uint64_t seq = next_seq++;
  entries.push_back(Entry{seq, std::move(request)});
  return seq;
}

GridService::GridService(std::shared_ptr<DocumentHost> host, storage::Storage storage, const Registry& registry)
    : host_(std::move(host)),
      registry_(&registry),
      seats_(std::make_unique<editor::layout::PlanSeats>(registry)),
      storage_(storage),
      offline_transport_(std::make_unique<Transport>()),
      samples_(std::move(storage), kOfflineRate),
      sample_loader_(std::make_unique<samples::Loader>()) {}

GridService::~GridService() = default;

std::unique_ptr<GridService> GridService::on(std::shared_ptr<DocumentHost> host, storage::Storage storage,
                                             const Registry& registry) {
  return std::unique_ptr<GridService>(new GridService(std::move(host), std::move(storage), registry));
}

void GridService::restore_allocators(GraphBuilder& builder, const IdAllocator<NodeId>& nodes,
                                     const IdAllocator<PortId>& ports) {
  Document& doc = builder.doc_mut();
  if (doc.node_ids == nodes && doc.port_ids == ports) return;
  doc.node_ids = nodes;
  doc.port_ids = ports;
}

ApplyResult GridService::transact_command(std::string label, NodeId scope, const EditCommand& command) {
  return transact(std::move(label), [&](GraphBuilder& b) { return b.apply_in(scope, command); });
}

namespace {

std::string known_kinds(const Registry& registry) {
  std::string out;
  for (const ModuleSpec* spec : registry.specs()) {
    if (!out.empty()) out += ", ";
    out += spec->id;
  }
  return out;
}

std::optional<std::string> not_finite(std::string_view what, std::optional<float> v) {
  if (!v || std::isfinite(*v)) return std::nullopt;
  return std::string(what) + " must be a finite number, got " + display_f32(*v);
}

std::string_view without_blanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A resolved cable and its label.
struct Cable {
  Edge edge;
  std::string label;
};

}  // namespace

// Block sizes for placement, through the same seat plan as the canvas, folds closed.
editor::BlockGeometry GridService::geometry() const { return editor::BlockGeometry(*registry_, *seats_); }

Pos GridService::spawn_at_in(std::optional<float> x, std::optional<float> y, NodeId scope) const {
  if (x && y) return Pos{*x, *y};
  Pos cell;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    cell = editor::place::spawn_cell_for(guard->doc(), geometry(), scope);
  }
  return Pos{x ? *x : cell.x, y ? *y : cell.y};
}

Served<api::NodeAdded> GridService::add_node_inner(std::string_view kind, std::optional<float> x,
                                                   std::optional<float> y, bool with_companion) {
  if (kind != "subgrid" && registry_->get(kind) == nullptr)
    return fail("unknown module kind " + debug_str(kind) + "; known kinds: " + known_kinds(*registry_));
  if (auto bad = not_finite("x", x)) return fail(std::move(*bad));
  if (auto bad = not_finite("y", y)) return fail(std::move(*bad));
  const Pos at = spawn_at_in(x, y, kRootId);
  const std::string kind_text(kind);
  NewId added = transact("add_node " + kind_text, [&](GraphBuilder& b) -> NewId {
    if (with_companion) return editor::place::add_placed(b, *registry_, geometry(), kRootId, kind_text, at);
    ApplyResult r = b.apply(cmd::AddNode{ModuleKind{kind_text}, at});
    if (!r) return dorvek::unexpected(r.error());
    const auto* node = r->as<Applied::NewNode>();
    DORVEK_ASSERT(node != nullptr, "AddNode reports its id");
    return node->id;
  });
  if (!added) return fail(ServiceError(added.error()).message);
  return node_added(*added);
}

Served<api::NodeAdded> GridService::node_added(NodeId id) const {
  const std::unique_ptr<DocGuard> guard = host_->document();
  const Document& doc = guard->doc();
  const NodeRecord* node = doc.node(id);
  if (node == nullptr)
    return fail("node " + id.text() + " was added (the edit landed), but it is no longer in the graph \u2014 "
                "it was removed since; see get_graph");
  api::NodeAdded out;
  out.id = id.text();
  out.name = node->name;
  for (const PortEntry& port : node->ports.entries)
    out.ports.push_back(port_view(*registry_, node->kind, port.id, port.name, port.dir));
  for (const Edge& edge : doc.edges) {
    const auto to_name = node->ports.name_of(edge.to);
    if (!to_name) continue;
    const auto owner = doc.port_owner(edge.from);
    if (!owner) continue;
    const NodeRecord* source = doc.node(*owner);
    if (source == nullptr) continue;
    const auto from_name = source->ports.name_of(edge.from);
    if (!from_name) continue;
    api::CompanionAdded companion;
    companion.id = owner->text();
    companion.name = source->name;
    companion.kind = source->kind;
    companion.from_port = std::string(*from_name);
    companion.to_port = std::string(*to_name);
    companion.amount = doc.edge_amount(edge);
    out.companions.push_back(std::move(companion));
  }
  return out;
}

Served<std::string> GridService::remove_node(std::string_view node) {
  NodeId id;
  std::string name;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    auto resolved = gesture::resolve_node(guard->doc(), node);
    if (!resolved) return fail(resolved.error());
    id = *resolved;
    if (const NodeRecord* record = guard->doc().node(id)) name = record->name;
  }
  ApplyResult r = transact_command("remove_node " + name, kRootId, cmd::RemoveNode{id});
  if (!r) return fail(ServiceError(r.error()).message);
  return name;
}

Served<std::string> GridService::rename_node(std::string_view node, std::string_view name) {
  const std::string wanted(without_blanks(name));
  if (wanted.empty()) return fail("a block needs a name");
  NodeId id;
  std::string current;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    auto resolved = gesture::resolve_node(guard->doc(), node);
    if (!resolved) return fail(resolved.error());
    id = *resolved;
    if (const NodeRecord* record = guard->doc().node(id)) current = record->name;
  }
  if (current == wanted) return current;
  ApplyResult r = transact_command("rename " + current + " \u2192 " + wanted, kRootId, cmd::Rename{id, wanted});
  if (!r) return fail(ServiceError(r.error()).message);
  return current;
}

namespace {

dorvek::Result<Cable, std::string> cable_of(DocumentHost& host, std::string_view verb, std::string_view from_node,
                                            std::string_view from_port, std::string_view to_node,
                                            std::string_view to_port, bool must_exist) {
  const std::unique_ptr<DocGuard> guard = host.document();
  const Document& doc = guard->doc();
  auto ends = gesture::resolve_endpoints(doc, from_node, from_port, to_node, to_port);
  if (!ends) return dorvek::unexpected(ends.error());
  const Edge edge{ends->first, ends->second};
  if (must_exist && std::find(doc.edges.begin(), doc.edges.end(), edge) == doc.edges.end())
    return dorvek::unexpected("no cable " + std::string(from_node) + "." + std::string(from_port) + " -> " +
                              std::string(to_node) + "." + std::string(to_port) + " to set an amount on");
  return Cable{edge, edge_label(doc, verb, edge.from, from_port, edge.to, to_port)};
}

std::optional<std::string> amount_not_finite(float amount) {
  if (std::isfinite(amount)) return std::nullopt;
  return "amount must be finite, got " + display_f32(amount);
}

}  // namespace

Served<dorvek::Ok> GridService::connect(std::string_view from_node, std::string_view from_port,
                                        std::string_view to_node, std::string_view to_port,
                                        std::optional<float> amount) {
  auto cable = cable_of(*host_, "connect", from_node, from_port, to_node, to_port, false);
  if (!cable) return fail(cable.error());
  if (amount)
    if (auto bad = amount_not_finite(*amount)) return fail(std::move(*bad));
  const Edge edge = cable->edge;
  auto r = transact(std::move(cable->label), [&](GraphBuilder& b) -> EditDone {
    if (ApplyResult c = b.apply_in(kRootId, cmd::Connect{edge.from, edge.to}); !c)
      return dorvek::unexpected(c.error());
    if (amount)
      if (ApplyResult c = b.apply_in(kRootId, cmd::SetEdgeAmount{edge, *amount}); !c)
        return dorvek::unexpected(c.error());
    return dorvek::Ok{};
  });
  if (!r) return fail(ServiceError(r.error()).message);
  return dorvek::Ok{};
}

Served<dorvek::Ok> GridService::disconnect(std::string_view from_node, std::string_view from_port,
                                           std::string_view to_node, std::string_view to_port) {
  auto cable = cable_of(*host_, "disconnect", from_node, from_port, to_node, to_port, false);
  if (!cable) return fail(cable.error());
  const Edge edge = cable->edge;
  ApplyResult r = transact_command(std::move(cable->label), kRootId, cmd::Disconnect{edge});
  if (!r) return fail(ServiceError(r.error()).message);
  return dorvek::Ok{};
}

Served<dorvek::Ok> GridService::set_modulation_amount(std::string_view from_node, std::string_view from_port,
                                                      std::string_view to_node, std::string_view to_port,
                                                      float amount) {
  auto cable = cable_of(*host_, "set amount on", from_node, from_port, to_node, to_port, true);
  if (!cable) return fail(cable.error());
  if (auto bad = amount_not_finite(amount)) return fail(std::move(*bad));
  const Edge edge = cable->edge;
  ApplyResult r = transact_command(std::move(cable->label), kRootId, cmd::SetEdgeAmount{edge, amount});
  if (!r) return fail(ServiceError(r.error()).message);
  return dorvek::Ok{};
}

LockedStore GridService::resolve_document(const Document& doc) const {
  const std::optional<std::filesystem::path> folder = host_->document_dir();
  std::optional<std::filesystem::path> library_root;
  if (auto library = userlib::UserLibrary::open(storage_)) library_root = library->root;
  std::unique_lock lock(samples_mutex_);
  samples_.load_document_with(doc, folder, library_root, registry_);
  samples_.release_unused(doc);
  return LockedStore(std::move(lock), samples_);
}

LockedStore GridService::loaded_samples(const Document& doc) const {
  const std::optional<std::filesystem::path> folder = host_->document_dir();
  std::optional<std::filesystem::path> library_root;
  if (auto library = userlib::UserLibrary::open(storage_)) library_root = library->root;
  std::unique_lock lock(samples_mutex_);
  for (samples::LoadJob& job : samples_.plan_document(doc, folder, library_root, registry_)) {
    // No file found: nothing to read, and the finding is there at once.
    if (!job.finds_file()) {
      job.run();
      (void)samples_.settle(std::move(job));
      continue;
    }
    if (std::find(samples_reading_.begin(), samples_reading_.end(), job.reference()) != samples_reading_.end())
      continue;
    samples_reading_.push_back(job.reference());
    sample_loader_->post(std::move(job), [this](samples::LoadJob ran) {
      // The live document first, the store after: never both at once (the host may lock an editor).
      const std::shared_ptr<const Document> live = host_->snapshot();
      const std::lock_guard<std::mutex> store(samples_mutex_);
      std::erase(samples_reading_, ran.reference());
      (void)samples_.settle(std::move(ran));
      samples_.release_unused(*live);
    });
  }
  samples_.release_unused(doc);
  return LockedStore(std::move(lock), samples_);
}

LockedStore GridService::lock_samples() const { return LockedStore(std::unique_lock(samples_mutex_), samples_); }

}  // namespace vesk::agent
