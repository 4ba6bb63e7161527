// The history and journal tools as a client meets them: the agent edit service over a headless host,
// served on 127.0.0.1 at a free port, called over streamable HTTP; the host plays the human's
// canvas edits and undos between and inside the calls. What the wire shows is checked: null keys
// written as null, a canvas change with no request key, cursors and ids as full 64-bit numbers, a
// replay cancelled by its client, a second session editing while a replay runs.

#include "server_rig.hpp"
#include "tools_rig.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vesk_agent/headless.hpp"
#include "vesk_mcp/pipeline/abandon.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace history_server_test {

using nlohmann::json;
using server_rig::Client;
using server_rig::request_body;

// What one tool call answered: its value, or its error text.
struct Answer {
  // Set only after a 200 answer that is not marked as a tool error. A status of 0 means that no
  // HTTP answer arrived.
  bool ok = false;
  json value;
  std::string error;
  int status = 0;
};

// One session of the served service.
struct Session {
  server_rig::ToolClient tools;
  explicit Session(uint16_t port) : tools(port) {}

  // The optional id becomes the id of the request, which a test must know beforehand if it wants
  // to cancel the call.
  Answer call(const std::string& tool, json args = json::object(), std::optional<int> id = std::nullopt) {
    Answer a;
    const auto r = tools.post_call(tool, std::move(args), id);
    if (!r) {
      a.error = "no answer";
      return a;
    }
    a.status = r->status;
    // A refusal by the HTTP layer may not be a JSON-RPC reply, so its body is kept as the error
    // text without being parsed.
    if (r->status != 200) {
      a.error = r->body;
      return a;
    }
    const json body = json::parse(r->body);
    const json& result = body.at("result");
    // A failing tool still answers with status 200; the flag inside the result tells it apart, and
    // a missing flag counts as success.
    if (result.value("isError", false)) {
      a.error = result["content"][0]["text"].get<std::string>();
      return a;
    }
    a.ok = true;
    a.value = server_rig::reply_value(result);
    return a;
  }
  Answer add_node(const std::string& kind) { return call("add_node", {{"kind", kind}, {"with_companion", false}}); }
};

// Members are destroyed in reverse order, so the server goes before the grid and the host, and the
// home directory goes last. Keep the declarations in this order.
struct Served {
  tools_rig::Home home;
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  std::shared_ptr<vesk::agent::HeadlessHost> host = std::make_shared<vesk::agent::HeadlessHost>(reg);
  std::shared_ptr<vesk::mcp::SharedGrid> grid;
  std::optional<vesk::mcp::Server> server;

  Served() {
    // The callback uses `host` and `home` through `this`; both are ready, since members are
    // initialised before the constructor's body runs.
    server = server_rig::serve_tools(grid, [this](vesk::mcp::Runtime runtime) {
      return vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)),
                                   std::move(runtime), vesk::nodes::shared_registry());
    });
  }
  ~Served() {
    if (server) server->shutdown();
  }
  uint16_t port() const { return server->port(); }
  // Goes straight to the service, past the HTTP server. The tests use it between calls, not while
  // one is in progress.
  vesk::agent::GridService& service() { return grid->grid()->unguarded(); }

  // The human's canvas edits and undos.
  vesk::NodeId human_add(std::string_view kind, vesk::NodeId scope = vesk::kRootId) {
    // The guard lives until the function returns, so the edit is complete before the document is
    // released. Such an edit passes through no tool and therefore has no request and no journal
    // entry.
    auto guard = host->document();
    return *guard->builder_mut().add_node_at(scope, kind, vesk::Pos{});
  }
  // A fatal check inside a helper leaves only the helper; the calling test goes on, with the
  // failure recorded.
  void human_undo() { ASSERT_TRUE(host->document()->builder_mut().undo()); }
};

bool has_node(const json& graph, const std::string& id) {
  for (const json& n : graph.at("nodes"))
    if (n.at("id") == id) return true;
  return false;
}

TEST(HistoryOverHttp, UndoRedoAndGotoMoveTheSharedHistory) {
  Served s;
  // Fatal, because port() dereferences the optional server.
  ASSERT_TRUE(s.server);
  Session c(s.port());
  EXPECT_EQ(c.call("undo").error, "nothing to undo");

  const Answer a = c.add_node("gain");
  ASSERT_TRUE(a.ok) << a.error;
  const std::string gain = a.value.at("id");
  const Answer u = c.call("undo");
  ASSERT_TRUE(u.ok) << u.error;
  // The label is made of the tool's name and the block's kind, and the reply carries the graph as
  // it stands after the undo.
  EXPECT_EQ(u.value.at("label"), "add_node gain");
  EXPECT_FALSE(has_node(u.value.at("graph"), gain));
  const Answer r = c.call("redo");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(has_node(r.value.at("graph"), gain));

  ASSERT_TRUE(c.call("undo").ok);
  ASSERT_TRUE(c.add_node("lfo").ok);  // a new branch beside the undone entry
  // The lfo is now the current entry and has nothing after it. The undone gain still exists as a
  // sibling, which redo does not reach but goto does.
  EXPECT_EQ(c.call("redo").error, "nothing to redo (see history for other branches)");
  // Ids count up from the root at 0, so the gain is 1 and the lfo 2.
  const Answer back = c.call("goto", {{"id", 1}});
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.value.at("current"), 1u);
  EXPECT_TRUE(has_node(back.value.at("graph"), gain));
  const Answer same = c.call("goto", {{"id", 1}});
  ASSERT_TRUE(same.ok) << same.error;
  EXPECT_EQ(same.value.at("graph"), back.value.at("graph")) << "goto to the current node changes nothing";

  // The large ids would expose a cut to 32 bits: 1 << 40 would turn into 0, the root, and the call
  // would succeed instead of naming the id in full.
  for (uint64_t bad : {uint64_t{99}, uint64_t{1} << 40, ~uint64_t{0}}) {
    EXPECT_EQ(c.call("goto", {{"id", bad}}).error,
              "no history node " + std::to_string(bad) + " (see history for live ids)");
  }
  const Answer journal = c.call("journal");
  ASSERT_TRUE(journal.ok);
  // The two entries are the two add_node calls; the undos, the redo and the gotos between them add
  // none.
  EXPECT_EQ(journal.value.at("entries").size(), 2u) << "history moves are never journaled";
}

TEST(HistoryOverHttp, TheTreeWritesNullsForTheRootAndTheRequestOfEachToolEdit) {
  Served s;
  ASSERT_TRUE(s.server);
  Session c(s.port());
  const Answer fresh = c.call("history");
  ASSERT_TRUE(fresh.ok) << fresh.error;
  EXPECT_EQ(fresh.value.at("current"), 0u);
  EXPECT_EQ(fresh.value.at("undo"), json::array());
  EXPECT_EQ(fresh.value.at("redo"), json::array());
  ASSERT_EQ(fresh.value.at("tree").size(), 1u);
  const json& root = fresh.value["tree"][0];
  for (const char* key : {"parent", "author", "label", "scope", "redo_child", "request"}) {
    // Checked first and fatally, since indexing a const json object with a missing key is
    // undefined. It also separates a key written as null from one left out.
    ASSERT_TRUE(root.contains(key)) << key;
    EXPECT_TRUE(root[key].is_null()) << key;
  }
  EXPECT_EQ(root.at("current"), true);

  ASSERT_TRUE(c.add_node("gain").ok);
  // The human makes a subgrid "bass" and edits inside it.
  const vesk::NodeId bass = [&] {
    // Adding and renaming are two history entries made under one guard. The guard must be released
    // before human_add takes the document again, which is why this is a lambda of its own.
    auto guard = s.host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    const vesk::NodeId shell = *b.add_node_at(vesk::kRootId, "subgrid", vesk::Pos{});
    (void)b.apply(vesk::cmd::Rename{shell, "bass"});
    return shell;
  }();
  s.human_add("lfo", bass);
  const Answer v = c.call("history");
  ASSERT_TRUE(v.ok) << v.error;
  const json& tree = v.value.at("tree");
  // The root is 0, the agent's gain 1, the new subgrid 2, its renaming 3 and the lfo inside it 4.
  ASSERT_EQ(tree.size(), 5u);
  const json& tool = tree[1];
  EXPECT_EQ(tool.at("author"), "agent:mcp");
  EXPECT_EQ(tool.at("scope"), "root");
  ASSERT_TRUE(tool.at("request").is_string());
  const std::string request = tool["request"];
  // The history gives the request as a string holding JSON. Parsing and dumping it again must
  // reproduce it exactly, so it has no extra spaces and its keys are in sorted order.
  EXPECT_EQ(request, json::parse(request).dump()) << "compact JSON";
  EXPECT_EQ(json::parse(request)["add_node"]["kind"], "gain");
  const json& inner = tree[4];
  EXPECT_EQ(inner.at("author"), "human");
  // The scope is shown by the name the human gave the subgrid, not by its id.
  EXPECT_EQ(inner.at("scope"), "subgrid 'bass'");
  EXPECT_TRUE(inner.at("request").is_null()) << "a canvas edit carries no request";
  EXPECT_EQ(inner.at("current"), true);
  EXPECT_EQ(v.value.at("current"), 4u);
}

TEST(HistoryOverHttp, TheChangeFeedFollowsTheHumanAndSurvivesAnyCursor) {
  Served s;
  ASSERT_TRUE(s.server);
  Session c(s.port());
  // Without a cursor the tool reports the present position and no changes, which the later steps
  // use to mark a starting point.
  const Answer start = c.call("changes_since");
  ASSERT_TRUE(start.ok) << start.error;
  EXPECT_EQ(start.value.at("cursor"), 0u);
  EXPECT_EQ(start.value.at("changes"), json::array());
  EXPECT_EQ(start.value.at("resync"), false);
  const Answer again = c.call("changes_since", {{"cursor", 0}});
  EXPECT_EQ(again.value.at("changes"), json::array());
  EXPECT_EQ(again.value.at("resync"), false);
  const vesk::NodeId first = s.human_add("gain");
  const Answer one = c.call("changes_since", {{"cursor", 0}});
  // Cursor 0 must work as a real position rather than as "none given": passing it back has to
  // bring the edit made since.
  ASSERT_EQ(one.value.at("changes").size(), 1u) << "the cursor passed back after one human edit";
  EXPECT_EQ(one.value["changes"][0].at("direction"), "applied");
  EXPECT_EQ(one.value["changes"][0].at("ops")[0], "add node " + first.text() + " (gain)");
  EXPECT_EQ(one.value.at("cursor"), 1u);

  ASSERT_TRUE(c.add_node("gain").ok);
  ASSERT_TRUE(c.add_node("lfo").ok);
  // Read after both tool edits, so that the next feed holds just the two undos.
  const uint64_t cursor = c.call("changes_since").value.at("cursor");
  s.human_undo();
  s.human_undo();
  const Answer undone = c.call("changes_since", {{"cursor", cursor}});
  ASSERT_TRUE(undone.ok) << undone.error;
  const json& two = undone.value.at("changes");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].at("direction"), "undone");
  // The lfo was added last and so is undone first.
  EXPECT_EQ(two[0].at("label"), "add_node lfo") << "newest first";
  EXPECT_EQ(two[1].at("label"), "add_node gain");
  EXPECT_TRUE(two[0].at("request").is_string());

  ASSERT_TRUE(c.call("redo").ok);
  // Taken after the redo, which therefore does not show up in the feed below.
  const uint64_t at = c.call("changes_since").value.at("cursor");
  s.human_undo();
  const vesk::NodeId lfo = s.human_add("lfo");
  const Answer feed = c.call("changes_since", {{"cursor", at}});
  ASSERT_TRUE(feed.ok) << feed.error;
  const json& both = feed.value.at("changes");
  ASSERT_EQ(both.size(), 2u) << feed.value.dump();
  // The undone entry comes before the applied one, the order in which a client has to follow them.
  EXPECT_EQ(both[0].at("direction"), "undone");
  EXPECT_EQ(both[1].at("direction"), "applied");
  EXPECT_EQ(both[1].at("author"), "human");
  EXPECT_FALSE(both[1].contains("request")) << "a canvas change has no request key";
  EXPECT_EQ(both[1].at("ops")[0], "add node " + lfo.text() + " (lfo)");

  // Any number is a cursor: one of no history, or of a history that was replaced, asks for a resync.
  for (uint64_t stale : {uint64_t{999}, ~uint64_t{0}}) {
    // Neither value can be matched to this history, yet the call has to succeed and say so in its
    // reply.
    const Answer v = c.call("changes_since", {{"cursor", stale}});
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.value.at("resync"), true) << stale;
  }
  const uint64_t before = c.call("changes_since").value.at("cursor");
  // The old cursor now belongs to a history that is gone. The edit after the replacement makes
  // sure that there is something new, which the reply still must not list as a change since that
  // cursor.
  s.host->replace_document(vesk::GraphBuilder(s.reg), vesk::PatchMeta{}, std::nullopt, "opened");
  s.human_add("gain");
  const Answer after = c.call("changes_since", {{"cursor", before}});
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(after.value.at("changes"), json::array());
  EXPECT_EQ(after.value.at("resync"), true);
  // The upper half counts replacements and the lower half the position: one replacement and one
  // edit give 4294967296 + 1 = 4294967297.
  EXPECT_EQ(after.value.at("cursor").get<uint64_t>(), (uint64_t{1} << 32) + 1) << "the epoch above bit 32";
  // The cursor from a resync reply is good for the next call, so a client resyncs once and then
  // follows the feed again.
  const Answer settled = c.call("changes_since", {{"cursor", after.value.at("cursor")}});
  EXPECT_EQ(settled.value.at("resync"), false);
  EXPECT_EQ(settled.value.at("changes"), json::array());
}

TEST(HistoryOverHttp, TheJournalOfANewServerIsEmptyAndRecording) {
  Served s;
  ASSERT_TRUE(s.server);
  Session c(s.port());
  const Answer empty = c.call("journal");
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.value.at("entries"), json::array());
  EXPECT_EQ(empty.value.at("recording"), true);
  ASSERT_TRUE(c.add_node("gain").ok);
  const Answer one = c.call("journal");
  ASSERT_EQ(one.value.at("entries").size(), 1u);
  const json& entry = one.value["entries"][0];
  // Sequence numbers start at 0, so three entries have the numbers 0 to 2.
  EXPECT_EQ(entry.at("seq"), 0u);
  EXPECT_EQ(entry.at("label"), "add_node gain");
  // Here the request is a JSON object, unlike in the history, where it is a string.
  EXPECT_EQ(entry.at("request").at("add_node").at("kind"), "gain") << entry.dump();
  ASSERT_TRUE(c.call("undo").ok);
  // The journal lists the calls that were made, so undoing an edit does not take its entry away.
  EXPECT_EQ(c.call("journal").value.at("entries").size(), 1u);
}

// Two add_nodes, then the removal of a block the human made: replayed onto an empty patch, the third
// finds nothing to remove. The patch is then emptied (the one way a used history becomes fresh).
struct Recorded {
  std::string empty;
  std::string first, second;
};
Recorded record_three(Served& s, Session& c) {
  Recorded r;
  // Saved before the first edit, so that the tests can load it later to get an empty patch with a
  // fresh history.
  r.empty = s.service().document_json().dump();
  const Answer a = c.add_node("gain");
  const Answer b = c.add_node("lfo");
  // These checks are not fatal because the function returns a value, and the fatal ones work only
  // in void functions.
  EXPECT_TRUE(a.ok && b.ok);
  r.first = a.value.value("id", "");
  r.second = b.value.value("id", "");
  // Made on the canvas and so absent from the journal, while its removal below is journaled as seq
  // 2. That is what makes a replay fail at exactly this entry.
  const vesk::NodeId mine = s.human_add("gain");
  EXPECT_TRUE(c.call("remove_node", {{"node", mine.text()}}).ok);
  EXPECT_EQ(c.call("journal").value.at("entries").size(), 3u);
  return r;
}
// Which of the two recorded blocks the patch holds.
std::pair<bool, bool> holds(Served& s, const Recorded& rec) {
  // The comparison by id relies on the replay giving the blocks the same ids as when they were
  // recorded.
  const vesk::api::GraphView g = s.service().graph();
  bool first = false, second = false;
  for (const auto& n : g.nodes) {
    first = first || n.id == rec.first;
    second = second || n.id == rec.second;
  }
  return {first, second};
}

TEST(HistoryOverHttp, ReplayNeedsAFreshServiceAndStopsAtTheFirstFailure) {
  Served s;
  ASSERT_TRUE(s.server);
  Session c(s.port());
  const Recorded rec = record_three(s, c);
  // The text is compared in full, including the run of 22 spaces inside it.
  EXPECT_EQ(c.call("replay").error, "replay requires a fresh service (an empty patch) so state isn't" +
                                        std::string(22, ' ') +
                                        "double-applied \u2014 goto history node 0 first, then replay");
  EXPECT_EQ(c.call("journal").value.at("entries").size(), 3u) << "the refusal leaves the journal";
  // Going to node 0 empties the patch but leaves the other entries in the history, so the replay
  // is refused again.
  ASSERT_TRUE(c.call("goto", {{"id", 0}}).ok);
  EXPECT_FALSE(c.call("replay").ok) << "the advice does not make a used history fresh";
  // Loading the document starts a new history and leaves the journal with its three entries, which
  // are what the replay reads.
  ASSERT_TRUE(s.service().set_document(rec.empty));

  // The last entry is seq 2, so nothing is replayed. This counts as success, still returns the
  // graph, and leaves the service fresh enough for the full replay that follows.
  const Answer nothing = c.call("replay", {{"from_seq", 3}});
  ASSERT_TRUE(nothing.ok) << nothing.error;
  EXPECT_EQ(nothing.value.at("replayed"), 0u);
  EXPECT_TRUE(nothing.value.at("graph").contains("nodes"));

  const Answer stopped = c.call("replay");
  ASSERT_FALSE(stopped.ok);
  // rfind with position 0 tests for a prefix, so the tool's own reason after the colon is left
  // open.
  EXPECT_EQ(stopped.error.rfind("replay stopped at seq 2: ", 0), 0u) << stopped.error;
  EXPECT_EQ(holds(s, rec), std::pair(true, true)) << "the first two stay applied";
  const Answer after = c.call("journal");
  EXPECT_EQ(after.value.at("recording"), true);
  EXPECT_EQ(after.value.at("entries").size(), 3u) << "replayed calls are not journaled again";
  // Shows that recording really works again and is not merely reported as on: three old entries
  // and one new one.
  ASSERT_TRUE(c.add_node("gain").ok);
  EXPECT_EQ(c.call("journal").value.at("entries").size(), 4u);
}

TEST(HistoryOverHttp, AReplayCancelledByItsClientStopsAndTheJournalRecordsAgain) {
  Served s;
  ASSERT_TRUE(s.server);
  Session c(s.port());
  const Recorded rec = record_three(s, c);
  ASSERT_TRUE(s.service().set_document(rec.empty));
  // While the first replayed request runs (its edit is the third access), the client cancels the
  // replay over a connection of its own; the cancellation is taken before its answer comes back.
  constexpr int kReplayId = 77;
  // Atomic because the hook runs while the server is handling the replay, and the test's own
  // thread reads the value afterwards.
  std::atomic<int> cancel_status{0};
  s.host->human_after(3, [&](vesk::GraphBuilder&) {
    // The connection of `c` is busy waiting for the replay's answer, so the cancellation needs
    // another one.
    Client other(s.port());
    // Request ids belong to a session, so the notice must carry the session that started the
    // replay.
    other.session = c.tools.client.session;
    const auto r = other.post(server_rig::notification_body("notifications/cancelled", {{"requestId", kReplayId}}));
    // Tells the outcomes apart: 0 means that the hook did not run, -1 that no answer came, and 202
    // that the notice was accepted.
    cancel_status = r ? r->status : -1;
  });
  const Answer replay = c.call("replay", json::object(), kReplayId);
  EXPECT_FALSE(replay.ok);
  EXPECT_EQ(cancel_status.load(), 202);
  // If this flag stayed set, the edit below would be missing from the journal.
  EXPECT_FALSE(s.service().journal.replaying);
  // The first request was already running when the cancellation came, so it completes and its
  // block stays; the second is not started.
  EXPECT_EQ(holds(s, rec), std::pair(true, false)) << "no request after the cancel";
  ASSERT_TRUE(c.add_node("gain").ok);
  EXPECT_EQ(c.call("journal").value.at("entries").size(), 4u) << "an edit after the cancelled replay is journaled";
}

TEST(HistoryOverHttp, ASecondSessionsEditDuringAReplayIsJournaled) {
  Served s;
  ASSERT_TRUE(s.server);
  Session c(s.port());
  const Recorded rec = record_three(s, c);
  ASSERT_TRUE(s.service().set_document(rec.empty));
  // While the first replayed request holds the lock, a second session asks for an add_node: it waits
  // for the lock and runs between the replay's requests.
  Session second(s.port());
  // Declared after `second` on purpose: a future from std::async waits in its destructor, so the
  // task has ended before the session it uses is destroyed.
  std::future<Answer> other;
  s.host->human_after(3, [&](vesk::GraphBuilder&) {
    // Runs on a thread of its own, because the hook is called while the replay holds the lock that
    // this edit needs. Waiting here for the answer would block both, so the hook waits just until
    // the edit is queued.
    other = std::async(std::launch::async, [&] { return second.add_node("gain"); });
    while (s.grid->grid()->lock().queued() == 0) std::this_thread::yield();
  });
  (void)c.call("replay");
  // The future is valid only if the hook ran; get() on an empty one is undefined.
  ASSERT_TRUE(other.valid());
  const Answer added = other.get();
  ASSERT_TRUE(added.ok) << added.error;
  const Answer journal = c.call("journal");
  const json& entries = journal.value.at("entries");
  // Three recorded entries and the new one: the replay keeps its own requests out of the journal,
  // but not an edit that another session makes meanwhile.
  ASSERT_EQ(entries.size(), 4u) << "the other session's edit has its entry";
  EXPECT_EQ(entries[3].at("label"), "add_node gain");
  EXPECT_TRUE(entries[3].at("request").contains("add_node"));
}

}  // namespace history_server_test
