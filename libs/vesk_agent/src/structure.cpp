// Structure edits and parts: grouping blocks into a shell and dissolving one, copy and paste, the
// port tail, retyping a block and ranking the kinds it could take, inserting a whole document as a
// shell, and keeping shells as parts of the library.

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_agent/lookup.hpp"
#include "vesk_agent/resolve.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_engine/edit/fragment.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk::agent {

using dorvek::serial::debug_str;

namespace {

// The block an id text names, under an access the caller holds.
struct Found {
  NodeId id;
  // Points into the document, so it is good only while the caller's guard lives. Callers copy the
  // id, owner and name out before they let the guard go.
  const NodeRecord* record = nullptr;
};

// Resolves the text first and then looks the record up. A Found that comes back has a non-null
// record, which is why callers dereference it without a check.
Served<Found> find(const Document& doc, std::string_view text) {
  auto id = gesture::resolve_node(doc, text);
  if (!id) return fail(id.error());
  const NodeRecord* record = doc.node(*id);
  if (record == nullptr) return fail("unknown node");
  return Found{*id, record};
}

// The refusal of a block that is no subgrid shell, naming it as the agent wrote it.
std::string not_a_shell(const NodeRecord& record, std::string_view text) {
  return fmt::format("node {} ({}) is a {}, not a subgrid", record.name, text, record.kind);
}

// The read-back of a block the human removed after the agent's edit landed.
std::string gone_since(NodeId id, std::string_view done) {
  return fmt::format("{}, but node {} is no longer in the graph \u2014 it was removed since; see get_graph", done,
                     id.text());
}

// Keeps the order of the record's own port entries and describes each port by the block's kind.
// The record is read in place, so the caller holds the guard until this returns.
std::vector<api::PortView> port_views(const Registry& registry, const NodeRecord& record) {
  std::vector<api::PortView> out;
  out.reserve(record.ports.entries.size());
  for (const PortEntry& port : record.ports.entries)
    out.push_back(port_view(registry, record.kind, port.id, port.name, port.dir));
  return out;
}

// Appends to the list, so ids already in it stay. An edit that reports neither one new node nor
// several adds nothing.
void add_ids(const Applied& applied, std::vector<std::string>& out) {
  if (const auto* one = applied.as<Applied::NewNode>()) {
    out.push_back(one->id.text());
  } else if (const auto* many = applied.as<Applied::NewNodes>()) {
    for (NodeId id : many->ids) out.push_back(id.text());
  }
}

// For commands that make exactly one shell. A refusal is passed on as the transaction's error,
// while a success that reports anything other than one new node breaks the command's contract and
// asserts.
NewId new_node_of(ApplyResult applied, std::string_view command) {
  if (!applied) return dorvek::unexpected(std::move(applied.error()));
  const auto* node = applied->as<Applied::NewNode>();
  DORVEK_ASSERT(node != nullptr, fmt::format("{} reports the shell it made", command));
  return node->id;
}

}  // namespace

// Works in three steps: ids and scope are resolved under one guard, the edit runs with that guard
// released, and a second guard reads the shell back. The graph can change between the steps, so
// only ids are carried across, never record pointers.
Served<api::ContainerizeResult> GridService::containerize(const std::vector<std::string>& nodes,
                                                          std::optional<float> x, std::optional<float> y) {
  std::vector<NodeId> ids;
  NodeId scope;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    const Document& doc = guard->doc();
    ids.reserve(nodes.size());
    // One id that does not resolve refuses the whole call, before anything has been edited.
    for (const std::string& text : nodes) {
      auto id = gesture::resolve_node(doc, text);
      if (!id) return fail(id.error());
      ids.push_back(*id);
    }
    if (ids.empty()) return fail("no nodes to containerize");
    const NodeRecord* first = doc.node(ids.front());
    if (first == nullptr || !first->owner) return fail("the root node cannot be containerized");
    // The command runs in the scope that holds the first block. The owners of the other blocks are
    // not compared here.
    scope = *first->owner;
  }
  std::optional<Pos> at;
  // A position needs both coordinates. With x = 120 and no y, `at` stays empty and the command
  // gets no position at all.
  if (x && y) at = Pos{*x, *y};
  NewId shell = transact(fmt::format("containerize {} nodes", nodes.size()), [&](GraphBuilder& b) {
    return new_node_of(b.apply_in(scope, cmd::Containerize{ids, at}), "Containerize");
  });
  if (!shell) return fail(ServiceError(shell.error()).message);
  const std::unique_ptr<DocGuard> guard = host_->document();
  const NodeRecord* record = guard->doc().node(*shell);
  if (record == nullptr) return fail(gone_since(*shell, "the subgrid was made"));
  api::ContainerizeResult out;
  out.subgrid = shell->text();
  out.name = record->name;
  // The ports come from the record as it stands after the edit, since the caller could not know
  // them beforehand.
  out.ports = port_views(*registry_, *record);
  out.moved = nodes.size();
  return out;
}

// The reply is put together before the edit, because once the shell is dissolved neither its name
// nor its list of inner blocks can be looked up by its id.
Served<api::InlineResult> GridService::inline_shell(std::string_view subgrid) {
  api::InlineResult out;
  NodeId shell;
  NodeId scope;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    const Document& doc = guard->doc();
    auto found = find(doc, subgrid);
    if (!found) return fail(found.error().message);
    const NodeRecord& record = *found->record;
    if (record.kind != "subgrid") return fail(not_a_shell(record, subgrid));
    if (!record.owner) return fail("the root node is not a subgrid");
    shell = found->id;
    scope = *record.owner;
    out.name = record.name;
    std::vector<NodeId> interior;
    // Takes direct children only: a block inside a nested shell has that shell as owner and is not
    // listed. Boundary terminals are left out too, so a shell holding two terminals and one other
    // block reports one id.
    for (const auto& [id, node] : doc.nodes)
      if (node.owner == shell && !kinds::is_boundary_terminal(node.kind)) interior.push_back(id);
    // Sorting makes the reply independent of the order in which the document iterates its nodes.
    std::sort(interior.begin(), interior.end());
    for (NodeId id : interior) out.nodes.push_back(id.text());
  }
  ApplyResult r = transact_command("inline " + out.name, scope, cmd::Inline{shell});
  if (!r) return fail(ServiceError(r.error()).message);
  return out;
}

// Resolving and writing out happen under one guard, so the fragment is cut from the same document
// the ids were found in. The ids keep the order of the request.
Served<std::string> GridService::copy_nodes(const std::vector<std::string>& nodes) const {
  const std::unique_ptr<DocGuard> guard = host_->document();
  const Document& doc = guard->doc();
  std::vector<NodeId> ids;
  ids.reserve(nodes.size());
  for (const std::string& text : nodes) {
    auto id = gesture::resolve_node(doc, text);
    if (!id) return fail(id.error());
    ids.push_back(*id);
  }
  if (ids.empty()) return fail("no nodes to copy");
  return fragment_text(doc, ids);
}

// Without a subgrid the patch lands at the root. A named one must be a shell, and only its id
// outlives the guard that checked it.
Served<std::vector<std::string>> GridService::paste(std::string_view patch, std::optional<float> x,
                                                   std::optional<float> y, const std::optional<std::string>& subgrid) {
  NodeId scope = kRootId;
  if (subgrid) {
    const std::unique_ptr<DocGuard> guard = host_->document();
    auto found = find(guard->doc(), *subgrid);
    if (!found) return fail(found.error().message);
    if (found->record->kind != "subgrid") return fail(not_a_shell(*found->record, *subgrid));
    scope = found->id;
  }
  // Both coordinates go in as optionals together with the scope, so the position is settled for
  // the place where the blocks will land and not for the root.
  const Pos at = spawn_at_in(x, y, scope);
  ApplyResult r = transact_command("paste", scope, cmd::Paste{std::string(patch), at});
  if (!r) return fail(ServiceError(r.error()).message);
  // add_ids skips outcomes it does not know, so without this check a paste of another outcome kind
  // would be answered with an empty list as if it had added nothing.
  DORVEK_ASSERT(r->as<Applied::NewNodes>() != nullptr, "Paste reports the nodes it landed");
  std::vector<std::string> out;
  add_ids(*r, out);
  return out;
}

// The guard is held through the whole loop, because the builder that ranks the kinds belongs to
// it. Rows keep the builder's order, and a missing query is passed as an empty text.
Served<std::vector<api::SwapCandidate>> GridService::swap_candidates(std::string_view node,
                                                                     std::optional<std::string_view> query) const {
  const std::unique_ptr<DocGuard> guard = host_->document();
  auto id = gesture::resolve_node(guard->doc(), node);
  if (!id) return fail(id.error());
  std::vector<api::SwapCandidate> out;
  for (const SwapCandidate& c : guard->builder().swap_candidates(*id, query.value_or(std::string_view{}))) {
    api::SwapCandidate row;
    row.kind = c.spec->id;
    row.category = std::string(category_name(c.spec->category));
    row.compatibility = c.compatibility;
    row.lossless = c.report.is_lossless();
    // Only a swap that loses something carries a summary; for a lossless one the field stays at
    // its default.
    if (!row.lossless) row.summary = c.report.summary();
    out.push_back(std::move(row));
  }
  return out;
}

Served<std::vector<api::PortView>> GridService::set_arity(std::string_view node, uint64_t n) {
  NodeId id;
  NodeId scope;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    auto found = find(guard->doc(), node);
    if (!found) return fail(found.error().message);
    // The command has to run in the scope that owns the block. The root has no owner, so there is
    // no scope to run it in.
    if (!found->record->owner) return fail("the root node has no port tail");
    id = found->id;
    scope = *found->record->owner;
  }
  ApplyResult r = transact_command(fmt::format("set_arity {} {}", node, n), scope, cmd::SetArity{id, n});
  if (!r) return fail(ServiceError(r.error()).message);
  const std::unique_ptr<DocGuard> guard = host_->document();
  const NodeRecord* record = guard->doc().node(id);
  if (record == nullptr) return fail(gone_since(id, "the port tail was set"));
  // Read anew after the edit, so the reply shows the ports the block really has now, including
  // changes that landed in between.
  return port_views(*registry_, *record);
}

Served<api::SwapResult> GridService::swap_kind(std::string_view node, std::string_view kind) {
  // The kind is checked before the document is opened, so a misspelt one costs no guard and is
  // answered with the full list of known kinds, sorted for reading.
  if (registry_->get(kind) == nullptr) {
    std::vector<std::string_view> kinds;
    for (const ModuleSpec* spec : registry_->specs()) kinds.push_back(spec->id);
    std::sort(kinds.begin(), kinds.end());
    return fail(fmt::format("unknown module kind {}; known kinds: {}", debug_str(kind), fmt::join(kinds, ", ")));
  }
  NodeId id;
  NodeId scope;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    auto found = find(guard->doc(), node);
    if (!found) return fail(found.error().message);
    if (!found->record->owner) return fail("the root node has no kind to swap");
    id = found->id;
    scope = *found->record->owner;
  }
  ApplyResult r =
      transact_command(fmt::format("swap_kind {} -> {}", node, kind), scope, cmd::SwapKind{id, ModuleKind{std::string(kind)}});
  if (!r) return fail(ServiceError(r.error()).message);
  // Points into `r`, which must therefore stay alive until the report is read in the last line.
  const auto* swapped = r->as<Applied::Swapped>();
  DORVEK_ASSERT(swapped != nullptr, "SwapKind reports its swap");
  const std::unique_ptr<DocGuard> guard = host_->document();
  const NodeRecord* record = guard->doc().node(id);
  if (record == nullptr) return fail(gone_since(id, "the kind was swapped"));
  return api::SwapResult::of(id.text(), record->name, swapped->report, port_views(*registry_, *record));
}

Served<api::NodeAdded> GridService::insert_patch(std::string_view name, std::optional<float> x,
                                                 std::optional<float> y) {
  auto text = document_text(name);
  if (!text) return fail(std::move(text.error().message));
  auto decoded = decode_patch_meta(text->text);
  if (!decoded) return fail(fmt::format("{} is not a valid patch: {}", text->label, decoded.error().to_string()));
  // Worked out once, before the document is moved away, and used for both the transaction's label
  // and the new shell's name.
  const std::string shown = decoded->meta.or_stem(text->name).name;
  const Pos at = spawn_at_in(x, y, kRootId);
  NewId shell = transact("insert " + shown, [&](GraphBuilder& b) -> NewId {
    // The decoded document is moved out here, so the closure can do its work only once.
    auto inserted = b.insert_document_as_subgrid(kRootId, std::move(decoded->document), shown, at);
    // Inside a transaction errors travel as ApplyError, so the insertion's own error text is
    // wrapped in one.
    if (!inserted) return dorvek::unexpected(ApplyError(ApplyError::NotAPatch{inserted.error().text()}));
    return *inserted;
  });
  if (!shell) return fail(fmt::format("could not insert {}: {}", text->label, shell.error().text()));
  return node_added(*shell);
}

Served<api::NodeAdded> GridService::load_subgrid(std::string_view name, std::optional<float> x,
                                                 std::optional<float> y) {
  const Pos at = spawn_at_in(x, y, kRootId);
  const std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(storage_);
  const std::string key(name);
  NewId shell = transact("load subgrid " + key, [&](GraphBuilder& b) {
    // The library must be set before the command runs, since the command names its part by key
    // alone. When no library opens, the builder keeps whatever it already has.
    if (library) b.set_library(std::make_unique<parts::Library>(library->parts()));
    return new_node_of(b.apply(cmd::LoadSubgrid{SubgridRef{key}, at}), "LoadSubgrid");
  });
  if (!shell)
    return fail(fmt::format("could not load subgrid {}: {}. {}; a part is a document whose root holds one shell "
                            "\u2014 build one with containerize and keep it with save_subgrid",
                            debug_str(name), shell.error().text(), document_names(document_catalog(storage_))));
  return node_added(*shell);
}

Served<std::string> GridService::save_subgrid(std::string_view node, std::string_view name,
                                              const std::optional<std::string>& description,
                                              const std::optional<std::string>& creator) const {
  NodeId id;
  std::shared_ptr<const Document> doc;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    auto found = find(guard->doc(), node);
    if (!found) return fail(found.error().message);
    if (found->record->kind != "subgrid") return fail(not_a_shell(*found->record, node));
    id = found->id;
    // Taken under the same guard that found the id, so the shell is sure to be in this snapshot.
    // The snapshot then outlives the guard, and the library is opened and written without holding
    // the document; edits made meanwhile do not reach the saved part.
    doc = guard->builder().snapshot();
  }
  const std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(storage_);
  if (!library) return fail("this system has no library to save subgrids in");
  parts::Library store = library->parts();
  const PatchMeta meta = persist::authored_meta(storage_, name, description.value_or(std::string()), creator);
  auto saved = vesk::save_subgrid(store, *doc, id, name, meta);
  if (!saved) return fail(saved.error().message());
  return fmt::format("saved subgrid {} to {}", debug_str(name), saved->string());
}

}  // namespace vesk::agent
