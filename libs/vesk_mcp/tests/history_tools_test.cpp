// The history and journal tools over the shared service: undo, redo and goto on the history the
// human shares, the tree, the change feed, the journal, and replay onto a fresh patch.

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools_rig.hpp"
#include "vesk_api/request.hpp"

namespace {

using tools_rig::Out;
using GridRig = tools_rig::GridRig;
using vesk::mcp::SharedGrid;
namespace api = vesk::api;

// Returns the Out as it came, so a test can check a refusal as well as a success. The move-making
// helpers below do the same, while the reading helpers unwrap.
Out<api::NodeAdded> add_node(GridRig& rig, std::string kind) {
  api::VeskApiAddNodeParams p;
  p.kind = std::move(kind);
  p.with_companion = false;
  return rig.run<api::NodeAdded>([&](SharedGrid& g, auto done) { g.add_node(p, done); });
}
Out<std::string> remove_node(GridRig& rig, std::string node) {
  api::VeskApiRemoveNodeParams p;
  p.node = std::move(node);
  return rig.run<std::string>([&](SharedGrid& g, auto done) { g.remove_node(p, done); });
}
Out<api::UndoRedoResult> undo(GridRig& rig) {
  return rig.run<api::UndoRedoResult>([&](SharedGrid& g, auto done) { g.undo({}, done); });
}
Out<api::UndoRedoResult> redo(GridRig& rig) {
  return rig.run<api::UndoRedoResult>([&](SharedGrid& g, auto done) { g.redo({}, done); });
}
Out<api::GotoResult> go(GridRig& rig, uint64_t id) {
  api::VeskApiGotoParams p;
  p.id = id;
  return rig.run<api::GotoResult>([&](SharedGrid& g, auto done) { g.goto_(p, done); });
}
// Unwraps the reply, since reading the history is expected to succeed at any point of a test, even
// on a fresh patch.
api::HistoryView history(GridRig& rig) {
  auto r = rig.run<api::HistoryView>([&](SharedGrid& g, auto done) { g.history({}, done); });
  EXPECT_TRUE(r);
  return *r;
}
// Without a cursor the reply reports the present position and no changes. Tests take that cursor,
// let edits happen, and pass it back to get only what came after.
api::ChangesView changes(GridRig& rig, std::optional<uint64_t> cursor) {
  api::VeskApiChangesSinceParams p;
  p.cursor = cursor;
  auto r = rig.run<api::ChangesView>([&](SharedGrid& g, auto done) { g.changes_since(p, done); });
  EXPECT_TRUE(r);
  return *r;
}
api::JournalView journal(GridRig& rig) {
  auto r = rig.run<api::JournalView>([&](SharedGrid& g, auto done) { g.journal({}, done); });
  EXPECT_TRUE(r);
  return *r;
}
// An unset from_seq replays the journal from its start. A number starts at that entry, counted
// from 0.
Out<api::ReplayResult> replay(GridRig& rig, std::optional<uint64_t> from = std::nullopt) {
  api::VeskApiReplayParams p;
  p.from_seq = from;
  return rig.run<api::ReplayResult>([&](SharedGrid& g, auto done) { g.replay(p, done); });
}
bool has_node(const api::GraphView& g, const std::string& id) {
  for (const auto& n : g.nodes)
    if (n.id == id) return true;
  return false;
}
// Goes straight to the builder and not through a tool call, as an undo in the human's editor
// would. ASSERT_TRUE returns only from this helper, so a test goes on after a failure here.
void human_undo(GridRig& rig) { ASSERT_TRUE(rig.host->document()->builder_mut().undo()); }

TEST(HistoryTools, UndoRedoAndGotoMoveTheSharedHistory) {
  GridRig rig;
  auto none = undo(rig);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "nothing to undo");

  auto a = add_node(rig, "gain");
  ASSERT_TRUE(a) << a.error().message;
  auto u = undo(rig);
  ASSERT_TRUE(u) << u.error().message;
  EXPECT_EQ(u->label, "add_node gain");
  EXPECT_FALSE(has_node(u->graph, a->id));
  // The add made one entry and the undo above took it back, so a second undo is refused.
  EXPECT_FALSE(undo(rig));
  auto r = redo(rig);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "add_node gain");
  EXPECT_TRUE(has_node(r->graph, a->id));

  // Back at the root, the next add becomes entry 2 beside entry 1. Entry 2 has no child, so redo
  // is refused, and goto is the way back to the gain on the branch that was left.
  ASSERT_TRUE(undo(rig));
  ASSERT_TRUE(add_node(rig, "lfo"));  // a new branch
  auto no_redo = redo(rig);
  ASSERT_FALSE(no_redo);
  EXPECT_EQ(no_redo.error().message, "nothing to redo (see history for other branches)");
  auto back = go(rig, 1);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(uint64_t{back->current}, 1u);
  EXPECT_TRUE(has_node(back->graph, a->id));

  // One id just not in the tree and the largest a uint64_t can hold. The message must print both
  // in full, so an id narrowed or wrapped on the way would show.
  for (uint64_t bad : {uint64_t{99}, ~uint64_t{0}}) {
    auto missing = go(rig, bad);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no history node " + std::to_string(bad) + " (see history for live ids)");
  }
  // Going to the entry that is already current is accepted and leaves the graph alone.
  auto same = go(rig, 1);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->graph.nodes.size(), back->graph.nodes.size());
  // The two entries are the gain and the lfo. The undos, redos and gotos between them, accepted or
  // refused, add none.
  EXPECT_TRUE(rig.service().journal.entries.size() == 2u) << "history moves are never journaled";
}

TEST(HistoryTools, TheTreeShowsWhoMadeEachEntryAndWhatAskedForIt) {
  GridRig rig;
  // Even an untouched patch has one entry, the root with id 0, which is current and can't be
  // undone.
  const api::HistoryView fresh = history(rig);
  EXPECT_EQ(uint64_t{fresh.current}, 0u);
  EXPECT_TRUE(fresh.undo.empty());
  EXPECT_TRUE(fresh.redo.empty());
  ASSERT_EQ(fresh.tree.size(), 1u);
  const api::HistoryEntryView& root = fresh.tree[0];
  // Joined with ||, so the check fails if even one of the optional fields is set on the root.
  EXPECT_FALSE(root.parent || root.author || root.label || root.scope || root.redo_child || root.request);
  EXPECT_TRUE(root.current);

  ASSERT_TRUE(add_node(rig, "gain"));
  rig.add("lfo");  // the human's canvas edit
  const api::HistoryView v = history(rig);
  // The root, the tool's edit and the canvas edit. On this unbranched tree an entry's index is
  // also its id, which the lookups below rely on.
  ASSERT_EQ(v.tree.size(), 3u);
  EXPECT_EQ(uint64_t{v.current}, 2u);
  EXPECT_EQ(v.undo.size(), 2u);
  const api::HistoryEntryView& tool = v.tree[1];
  EXPECT_EQ(tool.author, "agent:mcp");
  EXPECT_EQ(tool.scope, "root");
  ASSERT_TRUE(tool.request);
  // dump() without an indent writes no spaces, and nlohmann::json keeps object keys sorted, so the
  // stored text must be compact with its keys in that same order to survive the round trip.
  EXPECT_EQ(*tool.request, nlohmann::json::parse(*tool.request).dump()) << "compact JSON";
  EXPECT_EQ(nlohmann::json::parse(*tool.request)["add_node"]["kind"], "gain");
  EXPECT_EQ(uint64_t{*tool.parent}, 0u);
  EXPECT_EQ(uint64_t{*v.tree[0].redo_child}, 1u);
  const api::HistoryEntryView& canvas = v.tree[2];
  EXPECT_EQ(canvas.author, "human");
  EXPECT_FALSE(canvas.request);
  EXPECT_TRUE(canvas.current);
  EXPECT_FALSE(tool.current);
}

TEST(HistoryTools, TheChangeFeedFollowsWhatTheHumanDid) {
  GridRig rig;
  const api::ChangesView start = changes(rig, std::nullopt);
  EXPECT_EQ(uint64_t{start.cursor}, 0u);
  EXPECT_TRUE(start.changes.empty());
  EXPECT_FALSE(start.resync);
  const api::ChangesView again = changes(rig, start.cursor);
  EXPECT_TRUE(again.changes.empty());
  EXPECT_FALSE(again.resync);

  ASSERT_TRUE(add_node(rig, "gain"));
  ASSERT_TRUE(add_node(rig, "lfo"));
  // Taken after both adds, so that they stay out of the next reply and only the undos show.
  const uint64_t cursor = changes(rig, std::nullopt).cursor;
  human_undo(rig);
  human_undo(rig);
  const api::ChangesView undone = changes(rig, cursor);
  ASSERT_EQ(undone.changes.size(), 2u);
  EXPECT_EQ(undone.changes[0].direction, "undone");
  EXPECT_EQ(undone.changes[0].label, "add_node lfo") << "newest first";
  EXPECT_EQ(undone.changes[1].label, "add_node gain");
  // The author is the one who made the entry, not the one who undid it: the human did the undo
  // here, yet the agent is named.
  EXPECT_EQ(undone.changes[0].author, "agent:mcp");
  EXPECT_TRUE(undone.changes[0].request.has_value());
  EXPECT_FALSE(undone.resync);

  // The redo returns to the gain and the cursor is taken there. The undo and the human's add then
  // lead to a different branch, so the feed must describe a path: gain undone first, new lfo
  // applied second.
  ASSERT_TRUE(rig.host->document()->builder_mut().redo());
  const uint64_t at = changes(rig, std::nullopt).cursor;
  human_undo(rig);
  const vesk::NodeId wobble = rig.add("lfo");
  const api::ChangesView moved = changes(rig, at);
  ASSERT_EQ(moved.changes.size(), 2u);
  EXPECT_EQ(moved.changes[0].direction, "undone");
  EXPECT_EQ(moved.changes[1].direction, "applied");
  EXPECT_EQ(moved.changes[1].author, "human");
  EXPECT_FALSE(moved.changes[1].request.has_value()) << "a canvas change has no request";
  ASSERT_FALSE(moved.changes[1].ops.empty());
  EXPECT_EQ(moved.changes[1].ops[0], "add node " + wobble.text() + " (lfo)");
}

TEST(HistoryTools, TheJournalListsTheAcceptedRequests) {
  GridRig rig;
  const api::JournalView empty = journal(rig);
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_TRUE(empty.recording);
  auto a = add_node(rig, "gain");
  ASSERT_TRUE(a);
  const api::JournalView one = journal(rig);
  ASSERT_EQ(one.entries.size(), 1u);
  EXPECT_EQ(one.entries[0].seq, 0u);
  EXPECT_EQ(one.entries[0].label, "add_node gain");
  EXPECT_EQ(one.entries[0].request.tool(), api::ToolId::add_node);
  // The undo takes the gain out of the graph but leaves its entry: the journal lists what was
  // accepted, not what is still in effect.
  ASSERT_TRUE(undo(rig));
  EXPECT_EQ(journal(rig).entries.size(), 1u);
}

// Two add_nodes, then the removal of a block the human made: replayed onto an empty patch, the
// third finds nothing to remove.
struct Recorded {
  // The serialized document from before the first edit, given to set_document later to make the
  // service fresh again.
  std::string empty;
  // The ids given out while recording. The replay tests look for these same ids afterwards, so a
  // replay must hand out equal ones.
  std::string first, second;
};
// Leaves three journal entries, seq 0 to 2, from four edits: the human's own add goes past the
// tools and is not journaled.
Recorded record_three(GridRig& rig) {
  Recorded r;
  r.empty = rig.service().document_json().dump();
  auto a = add_node(rig, "gain");
  auto b = add_node(rig, "lfo");
  EXPECT_TRUE(a && b);
  r.first = a->id;
  r.second = b->id;
  const vesk::NodeId human = rig.add("gain", "mine");
  EXPECT_TRUE(remove_node(rig, human.text()));
  EXPECT_EQ(rig.service().journal.entries.size(), 3u);
  return r;
}

TEST(HistoryTools, ReplayNeedsAFreshServiceAndStopsAtTheFirstFailure) {
  GridRig rig;
  const Recorded rec = record_three(rig);
  auto refused = replay(rig);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "replay requires a fresh service (an empty patch) so state isn't" +
                                         std::string(22, ' ') +
                                         "double-applied \u2014 goto history node 0 first, then replay");
  // The refusal comes before anything runs: no entry is lost and the replaying flag is not left
  // on.
  EXPECT_EQ(rig.service().journal.entries.size(), 3u);
  EXPECT_FALSE(rig.service().journal.replaying);
  // The advice does not make a used history fresh: only a replaced empty document does.
  ASSERT_TRUE(go(rig, 0));
  EXPECT_FALSE(replay(rig));
  // Replacing the document resets the history but keeps the journal, so there are still three
  // entries to replay.
  ASSERT_TRUE(rig.service().set_document(rec.empty));

  // Seq 3 lies just past the last entry, 2. That counts as a success with nothing replayed, and it
  // leaves the patch fresh enough for the full replay below.
  auto nothing = replay(rig, 3);
  ASSERT_TRUE(nothing) << nothing.error().message;
  EXPECT_EQ(uint64_t{nothing->replayed}, 0u);

  auto stopped = replay(rig);
  ASSERT_FALSE(stopped);
  // rfind with position 0 tests for a prefix. What follows it is the failed request's own message,
  // which is not pinned down here.
  EXPECT_EQ(stopped.error().message.rfind("replay stopped at seq 2: ", 0), 0u) << stopped.error().message;
  const api::GraphView g = rig.service().graph();
  EXPECT_TRUE(has_node(g, rec.first)) << "the first two stay applied";
  EXPECT_TRUE(has_node(g, rec.second));
  EXPECT_EQ(rig.service().journal.entries.size(), 3u) << "replayed calls are not journaled again";
  const api::JournalView after = journal(rig);
  EXPECT_TRUE(after.recording);
  EXPECT_FALSE(rig.service().journal.replaying);
  // The count going from 3 to 4 shows that recording really works again after the failed replay.
  ASSERT_TRUE(add_node(rig, "gain"));
  EXPECT_EQ(rig.service().journal.entries.size(), 4u);
}

TEST(HistoryTools, AnAbandonedReplayStopsAndTheJournalRecordsAgain) {
  GridRig rig;
  const Recorded rec = record_three(rig);
  ASSERT_TRUE(rig.service().set_document(rec.empty));
  auto abandon = std::make_shared<vesk::mcp::Abandon>();
  // The client cancels while the first replayed request runs (its edit is the third access).
  rig.host->human_after(3, [abandon](vesk::GraphBuilder&) { abandon->fire(); });
  // Set just before the replay, so that this abandon goes with that call.
  vesk::mcp::starting_call(abandon);
  auto r = replay(rig);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, vesk::mcp::kAbandoned);
  EXPECT_FALSE(rig.service().journal.replaying);
  // The cancel fires while the first add is running. That add still completes and is not rolled
  // back, but the second is not begun.
  const api::GraphView g = rig.service().graph();
  EXPECT_TRUE(has_node(g, rec.first));
  EXPECT_FALSE(has_node(g, rec.second)) << "no request after the cancel";
  ASSERT_TRUE(add_node(rig, "gain"));
  EXPECT_EQ(rig.service().journal.entries.size(), 4u);
}

TEST(HistoryTools, AnotherSessionsEditDuringAReplayIsJournaled) {
  GridRig rig;
  const Recorded rec = record_three(rig);
  ASSERT_TRUE(rig.service().set_document(rec.empty));
  // While the first replayed request holds the lock, a second session asks for an add_node: it
  // waits for the lock and runs between the replay's requests.
  auto other = std::make_shared<std::promise<Out<api::NodeAdded>>>();
  auto other_f = other->get_future();
  // Another session's handle onto the same grid, so both share one lock, one document and one
  // journal.
  SharedGrid second(rig.grid->grid());
  // Declared outside the callback that starts it, so that it can be joined once the replay has
  // returned.
  std::thread caller;
  // The callback spins until the other call is in the lock's queue. Without that wait the thread
  // could start late and its edit land after the replay, which would prove nothing.
  rig.host->human_after(3, [&](vesk::GraphBuilder&) {
    // The promise is captured by value to stay alive until the reply arrives. The rest is by
    // reference, which holds because the thread is joined before the test ends.
    caller = std::thread([&, other] {
      api::VeskApiAddNodeParams p;
      p.kind = "gain";
      second.add_node(p, [other](Out<api::NodeAdded> r) { other->set_value(std::move(r)); });
    });
    while (rig.grid->grid()->lock().queued() == 0) std::this_thread::yield();
  });
  auto r = replay(rig);
  caller.join();
  ASSERT_TRUE(other_f.get());
  const auto& entries = rig.service().journal.entries;
  // Three recorded entries plus one. The replay's own adds leave none, so the pause in recording
  // covers the replay's requests and not every request made while it lasts.
  ASSERT_EQ(entries.size(), 4u) << "the other session's edit has its entry";
  EXPECT_EQ(entries[3].request.tool(), api::ToolId::add_node);
}

}  // namespace
