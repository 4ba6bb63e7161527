/*
 * Holds the document behind a shared pointer and turns edits into undoable transactions. Between
 * begin and commit the document journals its operations; commit moves them into the history as one
 * record, while rollback applies their inverses. Writes go through exclusive, which copies the
 * document first if someone else still shares it, so snapshots handed out earlier do not change.
 * Undo, redo and history jumps commit an open transaction before they move.
 */
#include "vesk_engine/edit/builder.hpp"

#include <atomic>
#include <cmath>

#include "dorvek_serial/fatal.hpp"
#include "vesk_contract/journal.hpp"

namespace vesk {

namespace {

// Switches recording off and takes the journaled operations, leaving the journal empty.
std::vector<DocOp> take_journal(Document& doc) {
  // Recording has to stop here, or the inverse operations that rollback applies next would be
  // journaled as new edits.
  doc.journal.recording = false;
  std::vector<DocOp> ops = std::move(doc.journal.ops);
  doc.journal.ops.clear();
  return ops;
}

}  // namespace

GraphBuilder::GraphBuilder(const Registry& registry)
    : registry_(&registry), doc_(std::make_shared<Document>(Document::create())) {}

Document GraphBuilder::into_document() && {
  // Moves the document out when nobody shares it and copies it otherwise, leaving other holders
  // with theirs intact. The builder has no document afterwards.
  Document out = doc_.use_count() == 1 ? std::move(*doc_) : *doc_;
  doc_.reset();
  take_journal(out);
  return out;
}

// The counter is shared by all builders in the process, so two builders do not show the same stamp
// for different contents. Only uniqueness matters, hence the relaxed order.
uint64_t GraphBuilder::fresh_writes() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The reference is good until the next copy: once the document is shared again, a later call may
// return a different object.
Document& GraphBuilder::exclusive() {
  writes_ = fresh_writes();  // the caller may change the document through what it is given
  if (doc_.use_count() > 1) doc_ = std::make_shared<Document>(*doc_);
  return *doc_;
}

// Transactions do not nest; one still open is committed, not discarded.
void GraphBuilder::begin(Author author, std::string label) {
  commit();
  open_ = OpenTx{std::move(author), std::move(label), std::nullopt, std::nullopt};
  exclusive().journal.recording = true;
}

std::optional<std::string> GraphBuilder::commit() {
  if (!open_) return std::nullopt;
  OpenTx tx = std::move(*open_);
  open_.reset();
  Document& doc = exclusive();
  std::vector<DocOp> ops = take_journal(doc);
  // A transaction that changed nothing leaves no history entry and does not count as a change.
  if (ops.empty()) return std::nullopt;
  TransactionRecord record{tx.author, tx.label, tx.scope.value_or(kRootId), std::nullopt, std::move(ops)};
  history_.push(std::move(record).with_provenance(std::move(tx.provenance)), doc);
  ++changes_;
  return std::move(tx.label);
}

void GraphBuilder::rollback() {
  if (!open_) return;
  open_.reset();
  Document& doc = exclusive();
  const std::vector<DocOp> ops = take_journal(doc);
  // Newest first, since a later operation may rest on an earlier one, as a cable does on its node.
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    const auto reverted = doc.apply_op(inverted(*it));
    DORVEK_ASSERT(reverted.has_value(), "a journaled operation reverts on its own document");
  }
  free_fresh_ids(ops, doc);
}

std::optional<std::string> GraphBuilder::undo() {
  commit();
  const TransactionRecord* undone = history_.undo(exclusive());
  if (!undone) return std::nullopt;
  ++changes_;
  return undone->label;
}

std::optional<std::string> GraphBuilder::redo() {
  commit();
  const TransactionRecord* redone = history_.redo(exclusive());
  if (!redone) return std::nullopt;
  ++changes_;
  return redone->label;
}

bool GraphBuilder::goto_history(size_t entry) {
  commit();
  if (!history_.tree().node(entry)) return false;
  // Jumping to the current entry succeeds without counting as a change.
  if (entry == history_position()) return true;
  const bool moved = history_.go_to(entry, exclusive());
  if (moved) ++changes_;
  return moved;
}

bool GraphBuilder::set_param_value_unrecorded(const ParamRef& param, float value) {
  // A non-finite value would reach the audio at the next compile and make the saved file unreadable.
  if (!std::isfinite(value)) return false;
  // Adds no history entry and leaves changes_ alone, though exclusive still renews writes_. The
  // finite test comes first so a refused value touches neither.
  return exclusive().set_param_value_unrecorded(param, value);
}

bool GraphBuilder::set_edge_amount_unrecorded(const Edge& edge, float amount) {
  if (!std::isfinite(amount)) return false;
  return exclusive().set_edge_amount_unrecorded(edge, amount);
}

}  // namespace vesk
