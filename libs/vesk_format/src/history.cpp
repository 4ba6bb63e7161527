/*
 * Runs transaction records forwards and backwards against a document, and tests whether a loaded
 * history fits the document stored with it. Undo, redo and jumps let the history tree choose the
 * records, then apply or revert their operations through callbacks. Those callbacks treat a
 * refusal as fatal, so a history from a file has to pass `history_misfit` first. Node and port ids
 * allocated by a record stay allocated while the tree holds it, and are freed when the tree drops
 * it.
 */
#include "vesk_format/history.hpp"

#include <map>
#include <set>

#include "dorvek_serial/fatal.hpp"
#include "vesk_contract/journal.hpp"

namespace vesk {

namespace {

using Outcome = dorvek::Result<dorvek::Ok, std::string>;

// The refusal, naming the operation unless the reason already does.
Outcome refused(const DocOp& op, const std::string& why) {
  const std::string_view kind = kind_name(op);
  if (why.starts_with(kind)) return dorvek::unexpected(why);
  return dorvek::unexpected(std::string(kind) + ": " + why);
}

// A refusal here comes after some operations of the record may already have changed the document,
// and nothing rolls them back, so the program stops instead of going on with a half-changed
// document.
void must(const Outcome& o, std::string_view what) {
  if (!o) dorvek::fatal(std::string(what) + " a checked history: " + o.error());
}

}  // namespace

TransactionRecord TransactionRecord::with_provenance(std::optional<JsonText> value) const& {
  TransactionRecord r = *this;
  r.provenance = std::move(value);
  return r;
}
// Called on a temporary, this moves the whole record out, operations included, where the overload
// above copies it and leaves its source unchanged.
TransactionRecord TransactionRecord::with_provenance(std::optional<JsonText> value) && {
  provenance = std::move(value);
  return std::move(*this);
}

std::string_view history_label(const TransactionRecord& r) { return r.label; }

// Only allocating operations matter here. An undone entry still needs its ids for a redo, so this
// must run only on records that have left the history.
void free_fresh_ids(const std::vector<DocOp>& ops, Document& doc) {
  for (const DocOp& op : ops) {
    if (const auto* n = std::get_if<op::AllocNodeId>(&op)) doc.free_node_id(n->id);
    else if (const auto* p = std::get_if<op::AllocPortId>(&op)) doc.free_port_id(p->id);
  }
}

// Stops at the first refusal and leaves the earlier operations applied. Callers must either give
// up the document or, like `history_misfit`, work on a copy.
Outcome try_apply_record(const TransactionRecord& r, Document& doc) {
  for (const DocOp& op : r.ops) {
    auto o = doc.apply_op(op);
    if (!o) return refused(op, o.error());
  }
  return dorvek::ok;
}

Outcome try_revert_record(const TransactionRecord& r, Document& doc) {
  // Later operations may depend on earlier ones, so the inverses run last to first: a record of A,
  // B, C is undone as inverse C, inverse B, inverse A.
  for (auto it = r.ops.rbegin(); it != r.ops.rend(); ++it) {
    const DocOp inverse = inverted(*it);
    auto o = doc.apply_op(inverse);
    if (!o) return refused(inverse, o.error());
  }
  return dorvek::ok;
}

History::History(size_t bound) : tree_(bound) {}

History::History(Tree tree) : tree_(std::move(tree)) {}

// The record's own operations are not applied here. `doc` is used only to free the ids of records
// that the tree discards during the push.
size_t History::push(TransactionRecord record, Document& doc) {
  return tree_.push(std::move(record), [&](TransactionRecord&& gone) { free_fresh_ids(gone.ops, doc); });
}

const TransactionRecord* History::undo(Document& doc) {
  return tree_.undo([&](const TransactionRecord& r) { must(try_revert_record(r, doc), "undo in"); });
}

const TransactionRecord* History::redo(Document& doc) {
  return tree_.redo([&](const TransactionRecord& r) { must(try_apply_record(r, doc), "redo in"); });
}

bool History::go_to(size_t index, Document& doc) {
  return tree_.go_to(
      index, [&](const TransactionRecord& r) { must(try_revert_record(r, doc), "a jump back in"); },
      [&](const TransactionRecord& r) { must(try_apply_record(r, doc), "a jump forward in"); });
}

// Returns the first reason found, or nothing when the history fits. The document's own integrity
// comes first, then the ids, then a full replay, which costs a document copy and a walk over the
// whole tree.
std::optional<std::string> history_misfit(const History& history, const Document& doc) {
  if (auto fault = integrity_fault(doc)) return fault;
  const History::Tree& tree = history.tree();
  const auto& slots = tree.nodes();
  // The revert loop below relies on this order: the current entry first, then its ancestors back
  // to the root at index 0.
  const std::vector<size_t> path = tree.ancestors(tree.current());
  const std::set<size_t> on_path(path.begin(), path.end());

  // Fresh ids: each held allocated by the document, allocated by one entry only, and unused by
  // the document while its entry is undone.
  std::map<NodeId, size_t> node_by;
  std::map<PortId, size_t> port_by;
  auto entry = [](size_t i) { return "entry " + std::to_string(i); };
  for (size_t i = 1; i < slots.size(); ++i) {
    if (!slots[i]) continue;
    // Entries off the path from the root to the current one are not in effect, whether they lie
    // ahead of it or on another branch.
    const bool undone = !on_path.contains(i);
    for (const DocOp& op : slots[i]->tx->ops) {
      if (const auto* n = std::get_if<op::AllocNodeId>(&op)) {
        if (!doc.node_ids.is_live(n->id)) return entry(i) + " allocates node " + n->id.text() + ", which the patch does not hold";
        // `emplace` keeps the first owner, so if entries 2 and 5 allocate the same node, the
        // message names 2 and then 5.
        if (auto [it, fresh] = node_by.emplace(n->id, i); !fresh)
          return entry(it->second) + " and " + entry(i) + " both allocate node " + n->id.text();
        if (undone && doc.node(n->id)) return entry(i) + " is undone but its node " + n->id.text() + " is in the patch";
      } else if (const auto* p = std::get_if<op::AllocPortId>(&op)) {
        if (!doc.port_ids.is_live(p->id)) return entry(i) + " allocates port " + p->id.text() + ", which the patch does not hold";
        if (auto [it, fresh] = port_by.emplace(p->id, i); !fresh)
          return entry(it->second) + " and " + entry(i) + " both allocate port " + p->id.text();
        if (undone && doc.port_owner(p->id)) return entry(i) + " is undone but its port " + p->id.text() + " is in the patch";
      }
    }
  }

  // Replay on a copy: back to the root, then every branch down and back.
  Document copy = doc;
  for (size_t i : path) {
    if (i == 0) break;
    if (auto o = try_revert_record(*slots[i]->tx, copy); !o) return entry(i) + " does not undo: " + o.error();
  }
  // One step of a depth-first walk: an entry already applied to `copy`, and the index of its next
  // child to try. An explicit stack keeps a long chain of edits from becoming deep recursion.
  struct Visit {
    size_t node;
    size_t next_child;
  };
  std::vector<Visit> stack{{0, 0}};
  while (!stack.empty()) {
    Visit& top = stack.back();
    const auto& children = slots[top.node]->children;
    if (top.next_child < children.size()) {
      // The child index advances before `push_back`, which may move the stack's storage and leave
      // `top` dangling.
      const size_t child = children[top.next_child++];
      if (auto o = try_apply_record(*slots[child]->tx, copy); !o) return entry(child) + " does not redo: " + o.error();
      stack.push_back({child, 0});
      continue;
    }
    const size_t done = top.node;
    stack.pop_back();
    if (done != 0) {
      // Reverting on the way out returns `copy` to the parent's state, from which the next sibling
      // starts. With 1 and 2 under the root and 3 under 1, the order is apply 1, apply 3, revert
      // 3, revert 1, apply 2, revert 2. The root has no record to revert.
      if (auto o = try_revert_record(*slots[done]->tx, copy); !o) return entry(done) + " does not undo: " + o.error();
    }
  }
  return std::nullopt;
}

}  // namespace vesk

namespace dorvek::serial {

using vesk::TransactionRecord;

namespace {
constexpr auto kTransactionRecord = record<TransactionRecord>(
    "TransactionRecord", "", field("author", &TransactionRecord::author), field("label", &TransactionRecord::label),
    field("scope", &TransactionRecord::scope), field("provenance", &TransactionRecord::provenance),
    field("ops", &TransactionRecord::ops));
}  // namespace

TransactionRecord Serial<TransactionRecord>::read(In in) { return read_record(in, kTransactionRecord); }

void Serial<TransactionRecord>::write(Writer& w, const TransactionRecord& r) {
  write_record_present(w, kTransactionRecord, r);
}

// Reading builds the tree without comparing it to a document; `decode_patch_meta` does that once
// both are read.
vesk::History Serial<vesk::History>::read(In in) { return vesk::History(Serial<vesk::History::Tree>::read(in)); }

void Serial<vesk::History>::write(Writer& w, const vesk::History& h) { Serial<vesk::History::Tree>::write(w, h.tree()); }

}  // namespace dorvek::serial
