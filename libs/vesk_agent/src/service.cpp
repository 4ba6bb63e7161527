/*
 * Carries out graph edits on behalf of an agent, reports what they did, and hands out the sample
 * store under its lock. Most edits resolve their text arguments under a short document guard, drop
 * it, and then run a labelled transaction. Adding a node holds one guard across measuring, editing
 * and updating the kept placement shapes, which are trusted only while the document's write
 * counter matches. The sample methods share a store and a list of files being read, both guarded
 * by one mutex; the returned LockedStore keeps that mutex held, and the loader's callback takes it
 * too.
 */
#include "vesk_agent/service.hpp"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <span>
#include <variant>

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

// The number is taken before the request is moved in, and it rises by one with each append. The
// caller gets the number its entry was stored under.
uint64_t RequestJournal::append(api::VeskRequest request) {
  const uint64_t seq = next_seq++;
  entries.push_back(Entry{seq, std::move(request)});
  return seq;
}

// The registry is kept by address and has to outlive the service. Storage is copied into storage_
// and then moved into samples_; members are initialised in the order the class declares them, so
// storage_ has to be declared ahead of samples_.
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

// Puts the id allocators back to copies taken before an edit, so ids drawn by an edit that failed
// are not used up. It must run under the same guard as the failed edit, or ids taken by another
// writer in between would be given out again.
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

// A returned text means refuse, and no value means the number may be used. An absent coordinate
// passes, since placement fills it in later.
std::optional<std::string> not_finite(std::string_view what, std::optional<float> v) {
  if (!v || std::isfinite(*v)) return std::nullopt;
  return std::string(what) + " must be a finite number, got " + display_f32(*v);
}

// The result is a view into the argument, so it must be copied if it is to outlive that text. A
// name made only of blanks comes back empty.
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

// Fills in whichever coordinate is missing from a free cell in the scope. With x at 40 and no y,
// the result is 40 and the cell's y; with both given, the document is not opened.
Pos GridService::spawn_at_in(std::optional<float> x, std::optional<float> y, NodeId scope) const {
  if (x && y) return Pos{*x, *y};
  Pos cell;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    cell = editor::place::spawn_cell_for(guard->doc(), geometry(), scope);
  }
  return Pos{x ? *x : cell.x, y ? *y : cell.y};
}

// The top-level shapes placement searches (every block's rectangle and every cable's segment), as
// the document stood when its `writes` number read `writes`. An add measures them once and extends
// them by what it added, so a run of adds measures the patch once, not once an add.
struct GridService::TopShapes {
  // False until the first measure and again after an edit that could not be followed. The other
  // two fields mean nothing while it is false.
  bool valid = false;
  uint64_t writes = 0;
  editor::place::GridShapes shapes;
};

namespace {

// A record without an owner does not count as top level.
bool at_top(const NodeRecord& node) { return node.owner && *node.owner == kRootId; }

// The block an operation changes, where it names one.
std::optional<NodeId> block_of(const DocOp& op) {
  // The choice is made at compile time from the members an operation has, and the first form that
  // fits wins. An operation with none of these forms yields no block, which extend_top takes as a
  // change it cannot follow. A new operation that has such a member but also affects other blocks
  // would need its own case.
  return std::visit(
      [](const auto& o) -> std::optional<NodeId> {
        if constexpr (requires { { o.node } -> std::convertible_to<NodeId>; }) return o.node;
        else if constexpr (requires { { o.param.node } -> std::convertible_to<NodeId>; }) return o.param.node;
        else if constexpr (requires { { o.array.node } -> std::convertible_to<NodeId>; }) return o.array.node;
        else if constexpr (requires { { o.control.node } -> std::convertible_to<NodeId>; }) return o.control.node;
        else return std::nullopt;
      },
      static_cast<const DocOpVariant&>(op));
}

// Extends `shapes` (the top level before `ops`) to the document after them: the blocks they
// inserted and the cables they added, measured as `shapes_of` measures them. False, leaving the
// shapes partly extended, when an operation may have changed what they hold (anything but
// inserting blocks and changing those, adding cables and setting their amounts).
bool extend_top(editor::place::GridShapes& shapes, const Document& doc, const editor::BlockGeometry& geometry,
                std::span<const DocOp> ops) {
  // Operations are sorted into inserted blocks and added cables first, and measured only
  // afterwards from the finished document. A block inserted and then changed in the same run is
  // therefore measured in its final state.
  std::vector<NodeId> inserted;
  std::vector<Edge> cables;
  for (const DocOp& op : ops) {
    if (const auto* insert = std::get_if<op::InsertNode>(&op)) {
      inserted.push_back(insert->id);
    } else if (const auto* add = std::get_if<op::AddEdge>(&op)) {
      cables.push_back(add->edge);
    } else if (!std::holds_alternative<op::AllocNodeId>(op) && !std::holds_alternative<op::AllocPortId>(op) &&
               !std::holds_alternative<op::SetEdgeAmount>(op)) {
      const std::optional<NodeId> block = block_of(op);
      // A change is accepted only on a block inserted earlier in this run. After an insert of
      // block 9, a change to 9 is fine, but a change to an older block 4 returns false, because
      // the rectangle kept for 4 may no longer be right.
      if (!block || std::find(inserted.begin(), inserted.end(), *block) == inserted.end()) return false;
    }
  }
  for (NodeId id : inserted)
    if (const NodeRecord* node = doc.node(id); node != nullptr && at_top(*node))
      shapes.blocks.push_back(geometry.block_rect_as(*node, 0, Pos{}));
  for (const Edge& edge : cables) {
    const auto from = doc.port_owner(edge.from);
    const auto to = doc.port_owner(edge.to);
    // A cable whose port no longer has an owner is skipped, and so is one with an end outside the
    // top level, since the shapes cover that level alone.
    if (!from || !to) continue;
    const NodeRecord* a = doc.node(*from);
    const NodeRecord* b = doc.node(*to);
    if (!a || !b || !at_top(*a) || !at_top(*b)) continue;
    const editor::Rect ra = geometry.block_rect_as(*a, 0, Pos{});
    const editor::Rect rb = geometry.block_rect_as(*b, 0, Pos{});
    // The segment runs from the source's x1 to the target's x0, each at half height. A source from
    // (0,0) to (3,4) and a target from (6,2) to (8,4) give a line from (3,2) to (6,3).
    shapes.cables.push_back(editor::place::Segment{ra.x1, (ra.y0 + ra.y1) / 2, rb.x0, (rb.y0 + rb.y1) / 2});
  }
  return true;
}

}  // namespace

// Works in three accesses to the document: one to search for a place if a coordinate is missing,
// one to make the edit, and one in node_added to read the result back. Others may write between
// them, so each access checks the state it relies on.
Served<api::NodeAdded> GridService::add_node_inner(std::string_view kind, std::optional<float> x,
                                                   std::optional<float> y, bool with_companion) {
  // "subgrid" is accepted without a registry entry; other kinds must be known to the registry.
  if (kind != "subgrid" && registry_->get(kind) == nullptr)
    return fail("unknown module kind " + debug_str(kind) + "; known kinds: " + known_kinds(*registry_));
  if (auto bad = not_finite("x", x)) return fail(std::move(*bad));
  if (auto bad = not_finite("y", y)) return fail(std::move(*bad));
  const editor::BlockGeometry sizes = geometry();
  // Made on the first add and kept by the service afterwards, so that later adds can reuse the
  // measure.
  if (!top_shapes_) top_shapes_ = std::make_unique<TopShapes>();
  TopShapes& top = *top_shapes_;
  // The shapes of the document as it stands: those kept while it is unchanged since, else measured.
  const auto current = [&](const GraphBuilder& b) {
    // Any write since the last measure changes the counter and forces a new one. An unchanged
    // counter makes this call free.
    if (top.valid && top.writes == b.writes()) return;
    top.shapes = editor::place::shapes_of(b.doc(), sizes, kRootId);
    top.writes = b.writes();
    top.valid = true;
    ++placement_remeasures_;
  };
  Pos at;
  if (x && y) {
    // A fully placed add needs no search, so it neither opens the document nor measures it here.
    at = Pos{*x, *y};
  } else {
    const std::unique_ptr<DocGuard> guard = host_->document();
    current(guard->builder());
    const Pos cell = editor::place::spawn_cell_in(top.shapes);
    at = Pos{x ? *x : cell.x, y ? *y : cell.y};
  }
  const std::string kind_text(kind);
  // `transact` as it is written in the header, with the shapes brought along under the same access.
  NodeId added_id;
  {
    // This is a copy, because it is moved into the transaction while current_request_ keeps its
    // value.
    std::optional<JsonText> provenance = current_request_;
    const std::unique_ptr<DocGuard> guard = host_->document();
    GraphBuilder& builder = guard->builder_mut();
    // Companions are placed against the shapes, which the human may have changed since the place
    // was chosen; an add without them measures nothing here, so a placed add never holds the
    // document for a measure of the whole patch.
    if (with_companion) current(builder);
    // Must be read before the transaction, because the edit itself moves the write counter.
    // Afterwards it would no longer show whether the shapes matched the document the add started
    // from.
    const bool kept = top.valid && top.writes == builder.writes();
    // Both allocators are copied by value so that the failure branch below can put them back.
    const IdAllocator<NodeId> node_ids = builder.doc().node_ids;
    const IdAllocator<PortId> port_ids = builder.doc().port_ids;
    NewId added = builder.transact_provenanced(
        agent_author(), "add_node " + kind_text, std::move(provenance), [&](GraphBuilder& b) -> NewId {
          // Without companions a single command is enough, and the new id is read from what that
          // command reports.
          if (!with_companion) {
            ApplyResult r = b.apply(cmd::AddNode{ModuleKind{kind_text}, at});
            if (!r) return dorvek::unexpected(r.error());
            const auto* node = r->as<Applied::NewNode>();
            DORVEK_ASSERT(node != nullptr, "AddNode reports its id");
            return node->id;
          }
          // Each companion is placed against the shapes before the edit and what the edit has added
          // so far (its own journal), as `add_placed` would measure them afresh.
          return b.add_with_companions_by(
              kRootId, kind_text, *registry_, at, kRootId,
              [&](const Document& doc, const Registry&, NodeId in, NodeId main, const Companion& companion) {
                DORVEK_ASSERT(in == kRootId, "companions of a top-level add stay at the top level");
                // The sizes are noted because the whole journal is replayed for each companion.
                // With 10 blocks kept and two inserted so far, the search sees 12 and the list is
                // then cut back to 10; without the cut, the next companion would count those two
                // twice.
                const size_t blocks = top.shapes.blocks.size();
                const size_t cables = top.shapes.cables.size();
                // If the journal holds something that cannot be followed, the cell is found by
                // measuring the document itself instead of the extended shapes.
                const bool extended = extend_top(top.shapes, doc, sizes, doc.journal.ops);
                const Pos cell = extended ? editor::place::companion_cell_in(top.shapes, doc, sizes, main, companion)
                                          : editor::place::companion_cell(doc, sizes, in, main, companion);
                top.shapes.blocks.resize(blocks);
                top.shapes.cables.resize(cables);
                return cell;
              });
        });
    // A failed add gives its ids back and drops the kept shapes, so the next search measures
    // afresh. The guard is still held, so no other writer can have drawn ids in between.
    if (!added) {
      restore_allocators(builder, node_ids, port_ids);
      top.valid = false;
      return fail(ServiceError(added.error()).message);
    }
    // Read under the guard that made the edit, so this is the entry the add has just recorded. Its
    // operations are what the shapes must be extended by.
    const TransactionRecord* entry = builder.history().entry(builder.history_position());
    // Shapes that stood for the document before the add stand for it after, extended by the add;
    // others are measured again when a place is next searched.
    if (kept && entry != nullptr && extend_top(top.shapes, builder.doc(), sizes, entry->ops)) {
      // The shapes now stand for the document after the add. In a run of adds the next one finds
      // this number unchanged and skips the measure.
      top.writes = builder.writes();
    } else {
      top.valid = false;
    }
    added_id = *added;
  }
  // node_added takes a guard of its own, so the block above has to close first.
  return node_added(added_id);
}

// Describes a node as the document holds it now, under a fresh guard. The node may have been
// removed since the add, so a missing record is reported as an edit that landed and not as a
// failed add.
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
  // Companions are found by their cables and not from the add's own record: every cable that ends
  // on one of this node's ports and has a known source gives an entry. A source joined by two
  // cables is listed twice, once for each pair of ports.
  for (const Edge& edge : doc.edges) {
    const auto to_name = node->ports.name_of(edge.to);
    // A port that is not this node's has no name here, which filters out cables that end
    // elsewhere.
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
    // The name is copied before the removal, because both the label and the returned text need it
    // once the record is gone.
    if (const NodeRecord* record = guard->doc().node(id)) name = record->name;
  }
  ApplyResult r = transact_command("remove_node " + name, kRootId, cmd::RemoveNode{id});
  if (!r) return fail(ServiceError(r.error()).message);
  return name;
}

// Returns the name the block had before, not the new one, so the caller can say what was renamed.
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
  // An unchanged name ends here without a transaction. Asking for " Bass " on a block called
  // "Bass" trims to the same name and leaves no history entry.
  if (current == wanted) return current;
  ApplyResult r = transact_command("rename " + current + " \u2192 " + wanted, kRootId, cmd::Rename{id, wanted});
  if (!r) return fail(ServiceError(r.error()).message);
  return current;
}

namespace {

// Resolves both ends and words the label under one guard, so the two describe the same state of
// the document. The guard is released on return, before the caller starts its transaction.
dorvek::Result<Cable, std::string> cable_of(DocumentHost& host, std::string_view verb, std::string_view from_node,
                                            std::string_view from_port, std::string_view to_node,
                                            std::string_view to_port, bool must_exist) {
  const std::unique_ptr<DocGuard> guard = host.document();
  const Document& doc = guard->doc();
  auto ends = gesture::resolve_endpoints(doc, from_node, from_port, to_node, to_port);
  if (!ends) return dorvek::unexpected(ends.error());
  const Edge edge{ends->first, ends->second};
  // Only setting an amount asks for an existing cable. connect is about to make it, and disconnect
  // leaves a missing one for its command to answer.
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

// Makes the cable and sets its amount in one transaction, so both belong to a single labelled
// edit.
Served<dorvek::Ok> GridService::connect(std::string_view from_node, std::string_view from_port,
                                        std::string_view to_node, std::string_view to_port,
                                        std::optional<float> amount) {
  auto cable = cable_of(*host_, "connect", from_node, from_port, to_node, to_port, false);
  if (!cable) return fail(cable.error());
  // Checked before the transaction starts, so an infinite or NaN amount is refused before any
  // cable is made.
  if (amount)
    if (auto bad = amount_not_finite(*amount)) return fail(std::move(*bad));
  const Edge edge = cable->edge;
  auto r = transact(std::move(cable->label), [&](GraphBuilder& b) -> EditDone {
    // The cable has to come first, since the amount is set on an existing edge. An error from
    // either step is returned as the result of the whole transaction.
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
  // The cable is looked up first, so when both the cable and the amount are wrong, the caller
  // hears about the cable.
  if (auto bad = amount_not_finite(amount)) return fail(std::move(*bad));
  const Edge edge = cable->edge;
  ApplyResult r = transact_command(std::move(cable->label), kRootId, cmd::SetEdgeAmount{edge, amount});
  if (!r) return fail(ServiceError(r.error()).message);
  return dorvek::Ok{};
}

// Loads the document's samples during the call and returns the store still locked. The mutex stays
// held for as long as the result lives, so a thread holding one must not call another of these
// sample methods, because the mutex cannot be taken twice.
LockedStore GridService::resolve_document(const Document& doc) const {
  const std::optional<std::filesystem::path> folder = host_->document_dir();
  std::optional<std::filesystem::path> library_root;
  // A library that does not open is no error: the root stays empty and loading goes on without it.
  // This and the folder are looked up before the mutex is taken, which keeps the lock shorter.
  if (auto library = userlib::UserLibrary::open(storage_)) library_root = library->root;
  std::unique_lock lock(samples_mutex_);
  samples_.load_document_with(doc, folder, library_root, registry_);
  samples_.release_unused(doc);
  return LockedStore(std::move(lock), samples_);
}

// Unlike resolve_document, this does not wait for files to be read. It posts the reads and returns
// the store as it stands, so a sample still being read may be missing until a later call.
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
    // A reference already being read is not posted again. The list is touched only under the
    // samples mutex, and the callback takes the entry out once the read is done.
    if (std::find(samples_reading_.begin(), samples_reading_.end(), job.reference()) != samples_reading_.end())
      continue;
    samples_reading_.push_back(job.reference());
    // The mutex is held while posting, and the callback takes it as well, so the loader must not
    // run the callback inside post. The callback also uses this service, which has to stay alive
    // until it has run.
    sample_loader_->post(std::move(job), [this](samples::LoadJob ran) {
      // The live document first, the store after: never both at once (the host may lock an editor).
      const std::shared_ptr<const Document> live = host_->snapshot();
      const std::lock_guard<std::mutex> store(samples_mutex_);
      // The entry is erased before the job is moved into settle, because its reference is read
      // from the job.
      std::erase(samples_reading_, ran.reference());
      (void)samples_.settle(std::move(ran));
      // If the live document dropped the sample during the read, what was just settled is released
      // again at once.
      samples_.release_unused(*live);
    });
  }
  samples_.release_unused(doc);
  return LockedStore(std::move(lock), samples_);
}

// Gives access to the store as it is, with no loading and no release. The lock rule of the other
// two methods holds here too.
LockedStore GridService::lock_samples() const { return LockedStore(std::unique_lock(samples_mutex_), samples_); }

}  // namespace vesk::agent
