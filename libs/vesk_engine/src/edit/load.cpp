// The document gate and the ways a checked document enters a builder: as its whole content (with
// or without its saved history), as a preset replacing the content in one undo entry, or grafted
// in as a subgrid.

#include "vesk_engine/edit/load.hpp"

#include <fmt/format.h>

#include <map>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/fragment.hpp"
#include "vesk_format/migrate.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

namespace {

using dorvek::serial::debug_str;
using K = LoadError::Kind;

LoadError named(K kind, const NodeRecord& n) { return LoadError{kind, 0, 0, n.name, n.kind, {}}; }
LoadError invalid(std::string_view why, const NodeRecord& n) {
  return LoadError{K::InvalidSubgrid, 0, 0, n.name, {}, std::string(why)};
}
LoadError plain(K kind) { return LoadError{kind, 0, 0, {}, {}, {}}; }

// The ownership walk: nothing when the owner chain reaches the root.
std::optional<std::string_view> ownership_fault(const Document& doc, const NodeRecord& n) {
  if (!n.owner) return load_why::kNoOwner;
  std::optional<NodeId> owner = n.owner;
  // A chain without a loop passes through each node at most once, so the node count bounds the
  // walk. Example: two subgrids that own each other never lead to the root, the steps run out, and
  // the fault is kOwnerCycle instead of an endless loop.
  for (size_t steps = 0; steps < doc.nodes.size(); ++steps) {
    if (*owner == kRootId) return std::nullopt;
    const NodeRecord* shell = doc.node(*owner);
    if (!shell || shell->kind != "subgrid") return load_why::kOwnerNotSubgrid;
    // The node being checked gets kOwnerNotSubgrid here although the missing owner is its shell's.
    // The shell gets kNoOwner when its own turn comes, so which text is returned depends on the
    // order of the nodes.
    if (!shell->owner) return load_why::kOwnerNotSubgrid;
    owner = shell->owner;
  }
  // The loop tests before it advances, so the owner reached by the last advance still needs this
  // test.
  if (*owner == kRootId) return std::nullopt;
  return load_why::kOwnerCycle;
}

// The lookup comes first because every later check reads the spec. The order also decides the
// message: a node whose ports and params both differ is reported for its ports.
std::optional<LoadError> manifest_fault(const Registry& registry, const NodeRecord& n) {
  const ModuleSpec* spec = registry.get(n.kind);
  if (!spec) return named(K::UnknownKind, n);
  if (!registry.ports_match(*spec, n.ports)) return named(K::PortMismatch, n);
  if (!registry.params_match(*spec, n.params)) return named(K::ParamMismatch, n);
  if (const VariadicSpec* tail = registry.variadic(spec->id); tail && tail->lane_knob_template) {
    // Params beyond the spec's own list belong to the variadic tail, and there must be one for
    // each tail port. Example: a spec with 2 params and a node with 5 gives 3 extra, so the ports
    // must yield a tail of 3. The size test keeps the unsigned subtraction from wrapping when the
    // node has fewer params than the spec.
    const size_t extra = n.params.size() > spec->params.size() ? n.params.size() - spec->params.size() : 0;
    const auto tail_ports = spec->tail_len(tail, std::span<const PortEntry>(n.ports.entries));
    // Ports that give no tail length at all count as a param mismatch too.
    if (!tail_ports || extra != *tail_ports) return named(K::ParamMismatch, n);
  }
  if (!registry.arrays_match(*spec, n.arrays)) return named(K::ArrayMismatch, n);
  return std::nullopt;
}

}  // namespace

// The wording for the user. Which fields are filled depends on the kind: the versions only for
// SchemaVersion, the node's name for faults tied to one node, and `why` for InvalidSubgrid and
// Damaged.
std::string LoadError::text() const {
  switch (kind) {
    case K::SchemaVersion:
      return fmt::format("patch uses schema version {}; this build reads version {}", found, supported);
    case K::UnknownKind: return fmt::format("node {} has unknown module kind {}", debug_str(node), debug_str(node_kind));
    case K::PortMismatch:
      return fmt::format("node {} ({}) has ports that don't match this build's manifest — the patch is stale",
                         debug_str(node), node_kind);
    case K::ParamMismatch:
      return fmt::format("node {} ({}) has params that don't match this build's manifest — the patch is stale",
                         debug_str(node), node_kind);
    case K::ArrayMismatch:
      return fmt::format("node {} ({}) has array data that doesn't match this build's manifest — the patch is stale",
                         debug_str(node), node_kind);
    case K::DanglingEdge: return "patch has a cable endpoint that belongs to no node";
    case K::CrossScopeEdge: return "patch has a cable crossing a subgrid boundary";
    case K::InvalidSubgrid: return fmt::format("node {}: {}", debug_str(node), why);
    case K::Damaged: return why;
  }
  // Reached only if `kind` holds a value outside the enum's listed ones, because every case above
  // returns.
  return why;
}

std::string LoadError::debug() const {
  switch (kind) {
    // Doubled braces in the format string print as single ones, so the output has the form
    // SchemaVersion { found: .., supported: .. }.
    case K::SchemaVersion: return fmt::format("SchemaVersion {{ found: {}, supported: {} }}", found, supported);
    case K::UnknownKind: return fmt::format("UnknownKind {{ node: {}, kind: {} }}", debug_str(node), debug_str(node_kind));
    case K::PortMismatch: return fmt::format("PortMismatch {{ node: {}, kind: {} }}", debug_str(node), debug_str(node_kind));
    case K::ParamMismatch: return fmt::format("ParamMismatch {{ node: {}, kind: {} }}", debug_str(node), debug_str(node_kind));
    case K::ArrayMismatch: return fmt::format("ArrayMismatch {{ node: {}, kind: {} }}", debug_str(node), debug_str(node_kind));
    case K::DanglingEdge: return "DanglingEdge";
    case K::CrossScopeEdge: return "CrossScopeEdge";
    case K::InvalidSubgrid: return fmt::format("InvalidSubgrid {{ why: {}, node: {} }}", debug_str(why), debug_str(node));
    case K::Damaged: return fmt::format("Damaged({})", debug_str(why));
  }
  return why;
}

namespace {

// Returns the first fault found, so the order of the passes matters: ownership and terminals per
// node, then the ports those terminals back, then cables, then general integrity.
// `root_port_terminals` relaxes a single rule, the one that bars port_in and port_out from the
// root.
std::optional<LoadError> validate(const Registry& registry, const Document& doc, bool root_port_terminals) {
  // The version must match exactly, older ones included, so a document has to be migrated before
  // it comes here.
  if (doc.schema_version != kDocumentSchema)
    return LoadError{K::SchemaVersion, doc.schema_version, kDocumentSchema, {}, {}, {}};

  // Exterior ports mapped so far, by (scope, port).
  std::map<std::pair<NodeId, PortId>, size_t> mapped;
  for (const auto& [id, n] : doc.nodes) {
    if (id == kRootId) continue;
    // This has to pass before the owner is dereferenced below, because a record may lack one.
    if (auto why = ownership_fault(doc, n)) return invalid(*why, n);
    const NodeId owner = *n.owner;
    if (const auto dir = kinds::boundary_dir(n.kind)) {
      const bool port_terminal = n.kind == "port_in" || n.kind == "port_out";
      // Only port_in and port_out are barred from the root. Any other kind with a boundary
      // direction may stand there, but it still needs a mapping to one of the root's ports.
      if (port_terminal && owner == kRootId && !root_port_terminals) return invalid(load_why::kTerminalAtRoot, n);
      if (!n.terminal_port) return invalid(load_why::kNoMapping, n);
      const NodeRecord* scope = doc.node(owner);
      // The terminal's direction must equal that of the exterior port it stands for on the
      // enclosing scope, otherwise a signal would enter through an output or leave through an
      // input.
      if (!scope || scope->ports.dir_of(*n.terminal_port) != dir) return invalid(load_why::kMisdirected, n);
      ++mapped[{owner, *n.terminal_port}];
    } else {
      if (n.terminal_port) return invalid(load_why::kStrayMapping, n);
      // A subgrid skips the manifest check. Its ports are judged in the next pass, against the
      // terminals inside it.
      if (n.kind == "subgrid") continue;
    }
    if (auto fault = manifest_fault(registry, n)) return fault;
  }

  // Needs the finished counts, so it can't be merged into the loop above: a subgrid may be visited
  // before the terminals it contains.
  for (const auto& [id, n] : doc.nodes) {
    if (id != kRootId && n.kind != "subgrid") continue;
    for (const PortEntry& p : n.ports.entries) {
      const auto it = mapped.find({id, p.id});
      // Exactly one terminal must back each exterior port. None at all and two for the same port
      // are both reported as kUnbacked.
      if (it == mapped.end() || it->second != 1) return invalid(load_why::kUnbacked, n);
      // A port listed twice under one id is backed once, not twice.
      it->second = 0;
    }
  }

  for (const Edge& e : doc.edges) {
    const auto from = doc.port_owner(e.from);
    const auto to = doc.port_owner(e.to);
    const NodeRecord* a = from ? doc.node(*from) : nullptr;
    const NodeRecord* b = to ? doc.node(*to) : nullptr;
    if (!a || !b) return plain(K::DanglingEdge);
    // Cables join blocks of the same grid only. A signal enters or leaves a subgrid through its
    // ports and the terminals mapped to them.
    if (a->owner != b->owner) return plain(K::CrossScopeEdge);
  }

  // Runs last, on a document whose owners, ports and cables have already passed. Its text is kept
  // as `why` and shown to the user unchanged.
  if (auto fault = integrity_fault(doc)) return LoadError{K::Damaged, 0, 0, {}, {}, std::move(*fault)};
  return std::nullopt;
}

}  // namespace

std::optional<LoadError> validate_document(const Registry& registry, const Document& doc) {
  return validate(registry, doc, false);
}

// A fragment may keep port_in and port_out at its root, where a whole document may not. Every
// other rule is the same.
std::optional<LoadError> validate_fragment(const Registry& registry, const Document& doc) {
  return validate(registry, doc, true);
}

// Migration works on the caller's document in place and has to run first, since validation accepts
// the current schema only. When a fault is returned, the document may already have been changed.
std::optional<LoadError> admit_document(const Registry& registry, Document& doc) {
  migrate_document(registry, doc);
  return validate_document(registry, doc);
}

// ---- Entering a builder ------------------------------------------------------------------------

dorvek::Result<GraphBuilder, LoadError> GraphBuilder::from_document(const Registry& registry, Document doc) {
  if (auto e = admit_document(registry, doc)) return dorvek::unexpected(std::move(*e));
  GraphBuilder b(registry);
  // Drops any journal that came with the document or was filled during migration, so the builder
  // starts without leftover operations.
  doc.journal = Journal{};
  b.doc_ = std::make_shared<Document>(std::move(doc));
  return b;
}

dorvek::Result<GraphBuilder, LoadError> GraphBuilder::from_document_with_history(const Registry& registry,
                                                                                Document doc, History history) {
  doc.journal = Journal{};
  // Recording is on for the migration alone, so the journal holds exactly the operations that
  // migration made. It goes off again before the document is handed to the builder.
  doc.journal.recording = true;
  migrate_document(registry, doc);
  doc.journal.recording = false;
  std::vector<DocOp> ops = std::move(doc.journal.ops);
  // A moved-from vector has no guaranteed content, so it is cleared explicitly.
  doc.journal.ops.clear();
  if (auto e = validate_document(registry, doc)) return dorvek::unexpected(std::move(*e));
  GraphBuilder b(registry);
  b.doc_ = std::make_shared<Document>(std::move(doc));
  b.history_ = std::move(history);
  // The migration's operations go on top of the saved history as an entry of their own, and the
  // change count rises with it. If migration recorded nothing, the history stays as it was given.
  if (!ops.empty()) {
    TransactionRecord record{Author::by_agent("schema-migrator"), "migrate patch to schema v2", kRootId,
                             std::nullopt, std::move(ops)};
    b.history_.push(std::move(record), *b.doc_);
    ++b.changes_;
  }
  return b;
}

std::optional<LoadError> GraphBuilder::load_patch(Document incoming, std::string label) {
  // Admission comes before the transaction begins, so a rejected patch returns with the current
  // content untouched and no transaction open.
  if (auto e = admit_document(*registry_, incoming)) return e;
  begin(author_, std::move(label));
  // The ids are collected first because each removal changes the node map, which must not happen
  // while it is being iterated.
  std::vector<NodeId> top;
  for (const auto& [id, n] : doc().nodes)
    if (id != kRootId && n.owner == kRootId) top.push_back(id);
  for (NodeId id : top) {
    const auto removed = apply_cmd(kRootId, EditCommand{cmd::RemoveNode{id}});
    DORVEK_ASSERT(removed.has_value(), "a migrated, validated patch applies");
  }
  Document& d = exclusive();
  for (uint8_t slot = 0; slot < kMacroSlots; ++slot)
    if (d.macros[slot]) d.set_macro_slot(slot, std::nullopt);
  // The old scenes and morph ends name only the blocks just removed.
  while (!d.scenes.empty()) d.remove_scene(d.scenes.size() - 1);
  for (MorphEnd end : {MorphEnd::A, MorphEnd::B})
    if (!d.morph.end(end).empty()) d.set_morph_end(end, {});
  // Copied nodes get ids of this document, and the map leads from each incoming id to its new one.
  // Macro targets still use incoming ids and must go through it.
  const std::map<NodeId, NodeId> copied = copy_scope(incoming, kRootId, d, kRootId);
  for (uint8_t slot = 0; slot < kMacroSlots; ++slot) {
    const auto& target = incoming.macros[slot];
    if (!target) continue;
    // Example: if slot 2 aims at incoming node 7 and that was copied as node 31, slot 2 now aims
    // at node 31 with the same control. A target that is not in the map leaves its slot empty.
    const auto it = copied.find(target->node);
    if (it != copied.end()) d.set_macro_slot(slot, ParamRef{it->second, target->control});
  }
  open_->scope = kRootId;
  commit();
  return std::nullopt;
}

dorvek::Result<NodeId, LoadError> GraphBuilder::insert_document_as_subgrid(NodeId scope, Document incoming,
                                                                          std::string name, Pos at) {
  if (auto e = admit_document(*registry_, incoming)) return dorvek::unexpected(std::move(*e));
  // Joins a transaction that is already open, or opens one of its own. Only the call that opened
  // it commits at the end, so a caller can combine this insert with other edits in one entry.
  const bool opened = !open_;
  if (opened) begin(author_, "insert " + name);
  Document& d = exclusive();
  NodeId shell;
  // A document that already amounts to one insertable subgrid is copied as that subgrid. Anything
  // else gets a new shell, and its root content is copied inside.
  if (const auto single = insertable_shell(incoming)) {
    shell = copy_shell_as_part(incoming, *single, d, scope, at, name);
  } else {
    shell = insert_subgrid_shell(scope, name, at);
    copy_scope(incoming, kRootId, d, shell);
  }
  DORVEK_ASSERT(open_.has_value(), "transaction open");
  // A scope set by an earlier edit in the same transaction is kept.
  if (!open_->scope) open_->scope = scope;
  if (opened) commit();
  return shell;
}

}  // namespace vesk
