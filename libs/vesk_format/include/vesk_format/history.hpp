#pragma once
// The undo history of a document: the generic tree with `TransactionRecord` entries (the primitive
// operations one edit made, who made it, its label, its grid and what asked for it), undone and
// redone on a `Document`. Owned by the edit layer, used under the editor's lock.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_history/tree.hpp"
#include "vesk_contract/command.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_format/json_text.hpp"

namespace vesk {

// One committed transaction. JSON keys in field order; "provenance" only when present.
struct TransactionRecord {
  Author author;
  std::string label;
  NodeId scope = kRootId;             // the grid the edit was made in
  std::optional<JsonText> provenance;  // what asked for an agent's edit
  std::vector<DocOp> ops;              // in the order applied

  // The record with its provenance replaced.
  TransactionRecord with_provenance(std::optional<JsonText> value) const&;
  TransactionRecord with_provenance(std::optional<JsonText> value) &&;
  bool operator==(const TransactionRecord&) const = default;
};

std::string_view history_label(const TransactionRecord& r);

// Frees, in the document's allocators, every id the operations allocated: called when a
// transaction can never come back (evicted from the history, or rolled back before commit).
void free_fresh_ids(const std::vector<DocOp>& ops, Document& doc);

// Replays a record's operations (inverses, last first) on a document; the first refusal is the
// error "{kind}: {reason}" and leaves the operations before it applied.
dorvek::Result<dorvek::Ok, std::string> try_apply_record(const TransactionRecord& r, Document& doc);
dorvek::Result<dorvek::Ok, std::string> try_revert_record(const TransactionRecord& r, Document& doc);

class History {
 public:
  using Tree = dorvek::history::History<TransactionRecord>;

  // Built in history.cpp: the tree's nodes hold every kind of operation, whose handling (the
  // operation variant's) is instantiated once there rather than in every unit that names a history.
  explicit History(size_t bound = dorvek::history::kDefaultBound);
  explicit History(Tree tree);

  // Pushes a committed record; evicted records give their fresh ids back to the document.
  size_t push(TransactionRecord record, Document& doc);
  // Undo, redo and jumps on the document; a record that does not replay on a history that was
  // checked against its document is a programming fault.
  const TransactionRecord* undo(Document& doc);
  const TransactionRecord* redo(Document& doc);
  bool go_to(size_t index, Document& doc);

  std::vector<std::string> redo_labels() const { return tree_.redo_labels(); }
  std::vector<std::string> undo_labels() const { return tree_.undo_labels(); }
  const TransactionRecord* entry(size_t index) const { return tree_.entry(index); }
  bool is_empty() const { return tree_.is_empty(); }
  const Tree& tree() const { return tree_; }

 private:
  Tree tree_;
};

// Why a history read from a file cannot be used with its document, or nothing when it can: the
// document's own damage first (`integrity_fault`), then an id-allocating operation naming an id
// the document does not hold allocated, that another entry allocates too, or that a node or port
// uses while its entry is undone; then a replay on a copy (the current path reverted, every entry
// applied and reverted down and back) whose first refusal names the entry.
std::optional<std::string> history_misfit(const History& history, const Document& doc);

}  // namespace vesk

namespace dorvek::serial {

template <>
struct Serial<vesk::TransactionRecord> {
  static vesk::TransactionRecord read(In in);
  static void write(Writer& w, const vesk::TransactionRecord& r);
};
template <>
struct Serial<vesk::History> {
  static vesk::History read(In in);
  static void write(Writer& w, const vesk::History& h);
};

}  // namespace dorvek::serial
