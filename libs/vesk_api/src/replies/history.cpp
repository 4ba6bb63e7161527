// The history, change-feed and journal records.

#include <variant>

#include "reply_schema.hpp"
#include "vesk_api/replies/history.hpp"

namespace dorvek::serial {
// A journaled request as its encoding writes it: {"tool": {every argument, unset ones null}}.
template <>
struct Serial<vesk::api::VeskRequest> {
  // Writes a typed request as JSON, words the scope of an edit, and declares the reply tables for
  // history, change feed and journal. A request is a variant, so it has an encoder of its own,
  // while the replies are described by member tables. The history tree, the results of moving
  // through it and the change feed share one kind of id, the history node: a `current`, `cursor`
  // or change `id` can be handed to `goto`. The journal counts its entries with a separate `seq`,
  // which must not be mixed with those ids.
  static void write(Writer& w, const vesk::api::VeskRequest& r) {
    w.begin_object();
    // The key has to go out before the value it names. For a `set_param` request this starts
    // {"set_param": and the visit below supplies the argument object.
    w.key(r.name());
    // The variant's active alternative decides which encoder runs. The lambda receives a const
    // reference, and decay_t strips both the const and the reference, because Serial is
    // specialized on the plain argument type. Every alternative needs an encoder, since std::visit
    // compiles the lambda for all of them.
    std::visit([&](const auto& args) { Serial<std::decay_t<decltype(args)>>::write(w, args); },
               r.variant());
    w.end_object();
  }
};
}  // namespace dorvek::serial

namespace vesk::api {

// Tests run from the most general to the most specific, so root wins even when a name or id is
// also passed. With root false and the id "3:0", a shell named Bass gives subgrid 'Bass', and one
// with no name left gives subgrid 3:0. The result owns its text, so the views need to live only
// for the call.
std::string scope_text(bool root, std::optional<std::string_view> shell_name, std::string_view shell_id) {
  if (root) return "root";
  // The test is whether a name is present, not whether it has any characters, so an empty name
  // still gives a pair of quotes and does not fall through to the id.
  if (shell_name) return "subgrid '" + std::string(*shell_name) + "'";
  return "subgrid " + std::string(shell_id);
}

namespace {

using dorvek::serial::defaulted;
using dorvek::serial::field;
using dorvek::serial::record;

// Undo and redo share this shape, and nothing in it says which of the two ran; the caller knows
// that from its own request.
constexpr auto kUndoRedoResult = record<UndoRedoResult>(
    "UndoRedoResult", "",
    field("label", &UndoRedoResult::label, "The label of the transaction that was undone/redone."),
    field("graph", &UndoRedoResult::graph, "The resulting patch."));

// There is no label here, since a jump may cross several transactions, or change branch, and no
// single label would fit.
constexpr auto kGotoResult = record<GotoResult>(
    "GotoResult", "",
    field("current", &GotoResult::current, "The history node the patch is now at."),
    field("graph", &GotoResult::graph, "The resulting patch."));

// The count is of journaled requests, which is the unit `from_seq` addresses, and not of history
// nodes.
constexpr auto kReplayResult = record<ReplayResult>(
    "ReplayResult", "What a `replay` did.",
    field("replayed", &ReplayResult::replayed, "How many journaled requests were re-applied."),
    field("graph", &ReplayResult::graph, "The resulting patch."));

// Id 0 is a real node, so the first edits have parent 0, which must be kept apart from the null
// parent of the root itself. A client that tests the parent for truth would take them for roots.
// Where a node has several children, `redo_child` tells which branch is active.
constexpr auto kHistoryEntryView = record<HistoryEntryView>(
    "HistoryEntryView", "One node of the history tree, linked to its parent. Id 0 is the initial patch.",
    field("id", &HistoryEntryView::id, "History node id — what `goto` accepts. Stable, never reused."),
    defaulted("parent", &HistoryEntryView::parent, "Parent node; `null` only on the root."),
    defaulted("author", &HistoryEntryView::author,
              "Who made the transaction: \"human\", \"agent:<name>\" or \"preset\"; null on the root."),
    defaulted("label", &HistoryEntryView::label),
    defaulted("scope", &HistoryEntryView::scope,
              "The graph the transaction targeted: \"root\", \"subgrid '<name>'\", or \"subgrid "
              "<id>\" once the shell is gone; null on the root."),
    field("current", &HistoryEntryView::current, "Where the patch currently is."),
    defaulted("redo_child", &HistoryEntryView::redo_child, "The child `redo` would step onto from this node."),
    defaulted("request", &HistoryEntryView::request,
              "Compact rendering of the typed request that produced this transaction (its JSON on "
              "one line); null for edits that came through no tool, and on the root."));

// Suppose node 1 follows 0 and has children 2 and 3, the patch stands on 1, and 3 is the active
// child. Then `undo` holds the label of 1 and `redo` the label of 3. Node 2 appears only in
// `tree`, so `goto` is the way to reach it.
constexpr auto kHistoryView = record<HistoryView>(
    "HistoryView", "",
    field("current", &HistoryView::current, "The current history node id."),
    field("undo", &HistoryView::undo, "Labels of the undo steps available from here, nearest first."),
    field("redo", &HistoryView::redo, "Labels of the redo steps along the active branch, nearest first."),
    field("tree", &HistoryView::tree,
          "The whole tree in chronological order; sibling branches under one parent are "
          "alternative continuations, and `goto` reaches any of them."));

// The same id can appear more than once in a feed, as an edit that is undone and later redone, so
// rows are steps and not distinct edits. On an "undone" row, passing the id to `goto` brings that
// edit back.
constexpr auto kChangeView = record<ChangeView>(
    "ChangeView", "One transaction in the change feed of `changes_since`.",
    field("id", &ChangeView::id, "The history node this transaction is; pass it to `goto` to stand there."),
    field("direction", &ChangeView::direction, "\"applied\" (a new edit or a redo) or \"undone\"."),
    field("author", &ChangeView::author, "Who made it: \"human\", \"agent:<name>\" or \"preset\"."),
    field("label", &ChangeView::label, "Display label, e.g. \"connect osc 1.out -> gain 2.in\"."),
    field("scope", &ChangeView::scope,
          "The graph it edited: \"root\", \"subgrid '<name>'\", or \"subgrid <id>\" once the shell "
          "is gone."),
    field("ops", &ChangeView::ops,
          "One line per primitive document operation, the operations that only allocate ids left "
          "out: enough to follow the change without re-reading the graph."),
    field("request", &ChangeView::request,
          "The originating typed request as JSON text, when the edit came through one (absent for "
          "canvas gestures)."));

// If the caller's cursor is 3 and the document now stands on 4, and both are children of 2, the
// walk undoes 3 and then applies 4, and the new cursor is 4. The changes must be followed in that
// order. `resync` has to be checked before they are used.
constexpr auto kChangesView = record<ChangesView>(
    "ChangesView", "What changed since a caller's cursor.",
    field("cursor", &ChangesView::cursor,
          "The history node the document stands on now; pass it back as `cursor` on the next call."),
    field("changes", &ChangesView::changes, "The transactions crossed since the caller's cursor, in walk order."),
    field("resync", &ChangesView::resync,
          "True when the cursor cannot be placed in the current tree (the patch was replaced or "
          "the branch was pruned): the delta is then not trustworthy; re-read with `get_graph` "
          "before following further."));

// The request has the shape that the encoder at the top writes, so the tool's name is the key and
// not a separate member.
constexpr auto kJournalEntryView = record<JournalEntryView>(
    "JournalEntryView", "One recorded request of the journal.",
    field("seq", &JournalEntryView::seq,
          "Monotonic sequence number (what `replay`'s `from_seq` addresses)."),
    field("label", &JournalEntryView::label, "The request's display label."),
    field("request", &JournalEntryView::request,
          "The typed request itself, exactly as accepted: an object with one key, the tool's name, "
          "holding its arguments."));

// `recording` describes the present moment, so a caller should not infer from it whether `entries`
// is empty.
constexpr auto kJournalView = record<JournalView>(
    "JournalView", "The request journal.",
    field("recording", &JournalView::recording,
          "Whether the service is currently recording (the server's opt-in)."),
    field("entries", &JournalView::entries, "Every recorded edit request, oldest first."));

}  // namespace
}  // namespace vesk::api

// Each struct is bound to its table here, in the one source file that can see the tables.
// ChangeView stands before ChangesView and JournalEntryView before JournalView, so that rows
// precede the lists holding them.
VESK_API_REPLY_RECORD(UndoRedoResult, vesk::api::kUndoRedoResult)
VESK_API_REPLY_RECORD(GotoResult, vesk::api::kGotoResult)
VESK_API_REPLY_RECORD(ReplayResult, vesk::api::kReplayResult)
VESK_API_REPLY_RECORD(HistoryEntryView, vesk::api::kHistoryEntryView)
VESK_API_REPLY_RECORD(HistoryView, vesk::api::kHistoryView)
VESK_API_REPLY_RECORD(ChangeView, vesk::api::kChangeView)
VESK_API_REPLY_RECORD(ChangesView, vesk::api::kChangesView)
VESK_API_REPLY_RECORD(JournalEntryView, vesk::api::kJournalEntryView)
VESK_API_REPLY_RECORD(JournalView, vesk::api::kJournalView)
