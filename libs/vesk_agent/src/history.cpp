// The history operations of the service, the change feed and the journal view, and the one-line
// summaries of primitive operations.

#include "vesk_agent/history.hpp"

#include <fmt/core.h>

#include "dorvek_serial/text.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_agent/view.hpp"
#include "vesk_contract/morph.hpp"

namespace vesk::agent {

namespace {

using dorvek::serial::debug_str;
using dorvek::serial::display_f32;

std::string num(float v) { return display_f32(v); }
std::string q(std::string_view s) { return debug_str(s); }
std::string node(NodeId id) { return id.text(); }
std::string port(PortId id) { return id.text(); }

// Joins the lambdas into one callable whose overloads std::visit chooses between by operation
// type. There is no catch-all among them, so a new operation type fails to compile until it gets
// its own lambda.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the pack from the braces, since lambda types cannot be written out by name.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Gives one line for each operation a reader would care about. The two id allocations return
// nothing, and changes_since leaves them out of its list.
std::optional<std::string> op_summary(const DocOp& op) {
  using R = std::optional<std::string>;
  // Each lambda spells out R because std::visit needs the same return type from all of them, while
  // the bodies return strings or nullopt.
  return std::visit(
      Overloaded{
          [](const op::AllocNodeId&) -> R { return std::nullopt; },
          [](const op::AllocPortId&) -> R { return std::nullopt; },
          [](const op::InsertNode& o) -> R { return fmt::format("add node {} ({})", node(o.id), o.record.kind); },
          [](const op::RemoveNode& o) -> R { return fmt::format("remove node {} ({})", node(o.id), o.record.kind); },
          [](const op::AddEdge& o) -> R { return fmt::format("connect {} -> {}", port(o.edge.from), port(o.edge.to)); },
          [](const op::RemoveEdge& o) -> R {
            return fmt::format("disconnect {} -> {}", port(o.edge.from), port(o.edge.to));
          },
          [](const op::AddPort& o) -> R { return fmt::format("add port {} on {}", q(o.name), node(o.node)); },
          [](const op::RemovePort& o) -> R { return fmt::format("remove port {} on {}", q(o.name), node(o.node)); },
          [](const op::SetParamValue& o) -> R {
            return fmt::format("set param {}.{} {} -> {}", node(o.param.node), o.param.control.value, num(o.old),
                               num(o.new_));
          },
          [](const op::AddParam& o) -> R {
            return fmt::format("add param {} = {} on {}", q(o.name), num(o.value), node(o.node));
          },
          [](const op::RemoveParam& o) -> R { return fmt::format("remove param {} on {}", q(o.name), node(o.node)); },
          [](const op::AddArray& o) -> R {
            return fmt::format("add array {} ({} values) on {}", q(o.name), o.values.size(), node(o.node));
          },
          [](const op::RemoveArray& o) -> R { return fmt::format("remove array {} on {}", q(o.name), node(o.node)); },
          [](const op::SetArrayValues& o) -> R {
            return fmt::format("set array {}.{} ({} values)", node(o.array.node), o.array.control.value,
                               o.new_.size());
          },
          [](const op::AddSequence& o) -> R { return fmt::format("add sequence {} on {}", q(o.name), node(o.node)); },
          [](const op::RemoveSequence& o) -> R {
            return fmt::format("remove sequence {} on {}", q(o.name), node(o.node));
          },
          [](const op::SetSequence& o) -> R {
            return fmt::format("set sequence {}.{}", node(o.control.node), o.control.control.value);
          },
          [](const op::SetNotes& o) -> R {
            // An operation without new notes is reported as setting 0 notes.
            return fmt::format("set {} notes on {}.{}", o.new_ ? o.new_->notes.size() : 0, node(o.control.node),
                               o.control.control.value);
          },
          [](const op::SetSample& o) -> R {
            // The missing sample has to be handled first, as the line below reads its name.
            if (!o.new_) return fmt::format("clear the sample of {}.{}", node(o.control.node), o.control.control.value);
            return fmt::format("load sample {} into {}.{}", q(o.new_->name), node(o.control.node),
                               o.control.control.value);
          },
          [](const op::SetEdgeAmount& o) -> R {
            return fmt::format("set amount {} -> {} {} -> {}", port(o.edge.from), port(o.edge.to), num(o.old),
                               num(o.new_));
          },
          [](const op::SetPosition& o) -> R {
            return fmt::format("move {} to ({}, {})", node(o.node), num(o.new_.x), num(o.new_.y));
          },
          [](const op::SetName& o) -> R { return fmt::format("rename {} to {}", node(o.node), q(o.new_)); },
          [](const op::SetPortName& o) -> R {
            return fmt::format("rename a port of {} to {}", node(o.node), q(o.new_));
          },
          [](const op::SetParamName& o) -> R {
            return fmt::format("rename {}.{} to {}", node(o.node), o.old, o.new_);
          },
          [](const op::SetColor& o) -> R { return fmt::format("recolor {}", node(o.node)); },
          [](const op::SetMuted& o) -> R { return fmt::format("{} {}", o.new_ ? "mute" : "unmute", node(o.node)); },
          [](const op::SetTerminalPort& o) -> R { return fmt::format("remap terminal port of {}", node(o.node)); },
          [](const op::SetOwner& o) -> R { return fmt::format("move {} into another graph", node(o.node)); },
          [](const op::SetMacroSlot& o) -> R { return fmt::format("set macro slot {}", unsigned{o.slot}); },
          [](const op::InsertScene& o) -> R { return fmt::format("add scene {}", q(o.scene.name)); },
          [](const op::RemoveScene& o) -> R { return fmt::format("delete scene {}", q(o.scene.name)); },
          [](const op::ReplaceScene& o) -> R {
            // A rename wins over other changes: an operation that alters both the name and the
            // contents is summarized as a rename only.
            if (o.old.name != o.new_.name) return fmt::format("rename scene {} to {}", q(o.old.name), q(o.new_.name));
            return fmt::format("edit scene {}", q(o.new_.name));
          },
          [](const op::SelectPattern& o) -> R {
            return fmt::format("select pattern {} on {}", q(o.new_name), node(o.node));
          },
          [](const op::InsertPatternSlot& o) -> R {
            return fmt::format("add pattern {} on {}", q(o.slot.name), node(o.node));
          },
          [](const op::RemovePatternSlot& o) -> R {
            return fmt::format("delete pattern {} on {}", q(o.slot.name), node(o.node));
          },
          [](const op::SetPatternName& o) -> R {
            return fmt::format("rename pattern {} to {} on {}", q(o.old), q(o.new_), node(o.node));
          },
          [](const op::SetBankHeader& o) -> R {
            // Only the new header decides the wording: none means the bank goes away, and any
            // header reads as opening one.
            if (!o.new_) return fmt::format("dissolve the pattern bank on {}", node(o.node));
            return fmt::format("open a pattern bank on {}", node(o.node));
          },
          [](const op::SetMorphEnd& o) -> R {
            // An empty set of knobs is how clearing a morph end is expressed, so it gets its own
            // wording instead of "0 knobs".
            if (o.new_.empty()) return fmt::format("clear morph {}", morph_end_debug(o.end));
            return fmt::format("capture morph {} ({} knobs)", morph_end_debug(o.end), o.new_.size());
          },
          [](const op::SetMorphSlot& o) -> R {
            if (!o.new_) return std::string("unassign the morph");
            // Slots count from 0 and are shown from 1, so slot 0 reads "macro 1", the same
            // numbering as gesture labels use.
            return fmt::format("assign the morph to macro {}", unsigned{*o.new_} + 1);
          },
      },
      op);
}

// ---- The service's history operations -------------------------------------------------------

Served<api::UndoRedoResult> GridService::undo() {
  std::optional<std::string> label;
  {
    // The inner block ends the guard before graph() is called. With a host such as HeadlessHost, a
    // second guard taken on the same thread while this one lives would deadlock. Another thread
    // can get in between the two steps, so the returned graph may already show a later edit.
    const std::unique_ptr<DocGuard> guard = host_->document();
    label = guard->builder_mut().undo();
  }
  if (!label) return fail("nothing to undo");
  return api::UndoRedoResult{std::move(*label), graph()};
}

Served<api::UndoRedoResult> GridService::redo() {
  std::optional<std::string> label;
  {
    // Same scoping as in undo: the guard must be gone before the graph is built.
    const std::unique_ptr<DocGuard> guard = host_->document();
    label = guard->builder_mut().redo();
  }
  if (!label) return fail("nothing to redo (see history for other branches)");
  return api::UndoRedoResult{std::move(*label), graph()};
}

// `id` is the slot index that history() lists as an entry's id. An id the builder cannot go to is
// reported as a failure, without building a graph.
Served<api::GotoResult> GridService::goto_history(uint64_t id) {
  bool moved = false;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    moved = guard->builder_mut().goto_history(static_cast<size_t>(id));
  }
  if (!moved) return fail(fmt::format("no history node {} (see history for live ids)", id));
  return api::GotoResult{id, graph()};
}

api::HistoryView GridService::history() const {
  // Held for the whole function, so that the labels, the tree and the current position all
  // describe the same moment.
  const std::unique_ptr<DocGuard> guard = host_->document();
  const History& history = guard->builder().history();
  const Document& doc = guard->doc();
  const History::Tree& tree = history.tree();
  api::HistoryView view;
  view.current = tree.current();
  view.undo = history.undo_labels();
  view.redo = history.redo_labels();
  const auto& slots = tree.nodes();
  for (size_t i = 0; i < slots.size(); ++i) {
    // Empty slots are skipped but still counted, so ids stay equal to slot indices: slots 0 and 2
    // around an empty slot 1 are listed as 0 and 2.
    if (!slots[i]) continue;
    api::HistoryEntryView entry;
    entry.id = i;
    if (slots[i]->parent) entry.parent = api::Uint(*slots[i]->parent);
    // The child marked active is the branch shown for redo; other children appear only through
    // their own parent links.
    if (slots[i]->active) entry.redo_child = api::Uint(*slots[i]->active);
    entry.current = i == tree.current();
    // A node without a record is still listed, so that the parent links of its children lead
    // somewhere; its author, label, scope and request keep their defaults.
    if (const TransactionRecord* record = history.entry(i)) {
      entry.author = author_str(record->author);
      entry.label = record->label;
      // The scope is named from the document as it is now, not as it was when the entry was made.
      entry.scope = scope_name(doc, record->scope);
      if (record->provenance) entry.request = record->provenance->text;
    }
    view.tree.push_back(std::move(entry));
  }
  return view;
}

// Tells a client what happened since its cursor. Without a cursor it returns only the current one,
// which is how a client starts following; each later reply carries the cursor for the next call.
api::ChangesView GridService::changes_since(std::optional<uint64_t> cursor) const {
  const std::unique_ptr<DocGuard> guard = host_->document();
  const History& history = guard->builder().history();
  const Document& doc = guard->doc();
  const uint64_t epoch = guard->epoch();
  const size_t current = history.tree().current();
  api::ChangesView view;
  // Set before the early returns, so that a client told to resync also receives a usable cursor.
  view.cursor = encode_cursor(HistoryCursor{epoch, current});
  if (!cursor) return view;
  const HistoryCursor from = decode_cursor(*cursor);
  // Node numbers belong to one document's history. After a replacement the same number could name
  // an unrelated entry, so the epoch is compared before the node is used.
  if (from.epoch != epoch) {
    view.resync = true;
    return view;
  }
  // If the cursor is at node 5 and the current node is 7, both children of 3, the path undoes 5
  // and applies 7. Node 3 itself is in neither list.
  const HistoryPath path = path_between(history, static_cast<size_t>(from.node), current);
  const auto add = [&](size_t index, std::string_view direction) {
    const TransactionRecord* record = history.entry(index);
    // Nodes on the path without a record have nothing to report and are passed over.
    if (record == nullptr) return;
    api::ChangeView change;
    change.id = index;
    change.direction = std::string(direction);
    change.author = author_str(record->author);
    change.label = record->label;
    change.scope = scope_name(doc, record->scope);
    // Operations without a summary add no line, so a change can show fewer lines than it has
    // operations, or none at all.
    for (const DocOp& op : record->ops)
      if (std::optional<std::string> line = op_summary(op)) change.ops.push_back(std::move(*line));
    if (record->provenance) change.request = record->provenance->text;
    view.changes.push_back(std::move(change));
  };
  // Undone entries come first, from the cursor's position back towards the common ancestor, then
  // applied ones outwards from it. A client that follows the list in this order retraces the
  // actual path.
  for (size_t index : path.undone) add(index, "undone");
  for (size_t index : path.applied) add(index, "applied");
  // When the two points share no ancestor, the path holds just the two end points. They are still
  // listed, but the flag says the list is not the full story and the client has to read the
  // document again.
  view.resync = !path.connected;
  return view;
}

// Takes no document guard, because it reads only the service's own journal. Each entry carries
// both the short label and the full request.
api::JournalView GridService::journal_view() const {
  api::JournalView view;
  // A replay keeps only its own calls out of the journal: the others are still recorded.
  view.recording = journal.recording;
  view.entries.reserve(journal.entries.size());
  for (const RequestJournal::Entry& e : journal.entries)
    view.entries.push_back(api::JournalEntryView{e.seq, e.request.label(), e.request});
  return view;
}

// Both tests are needed. A document that came with nodes but no history fails the first, and one
// whose nodes were all taken out again fails the second as long as its history has entries. The
// root node is always allowed.
bool GridService::is_fresh() const {
  const std::unique_ptr<DocGuard> guard = host_->document();
  for (const auto& [id, record] : guard->doc().nodes)
    if (id != kRootId) return false;
  return guard->builder().history().is_empty();
}

}  // namespace vesk::agent
