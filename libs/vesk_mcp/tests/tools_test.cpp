// The tool pipeline over the agent edit service and the nine graph edit tools: the journal and the
// current request, error conversion, the read lock of copy_nodes, the reply texts, paste and the
// batch edits.

#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools_rig.hpp"
#include "vesk_api/request.hpp"
#include "vesk_contract/command.hpp"
#include "vesk_mcp/pipeline/scratch.hpp"

namespace {

using tools_rig::Out;
using GridRig = tools_rig::GridRig;
using vesk::mcp::SharedGrid;
namespace api = vesk::api;

// Each test sends tool calls through `SharedGrid` and checks the reply against what the edit left
// behind: the journal of the service, the history of the document and the provenance on its newest
// entry. `cable` and `connect` make the usual edit, a cable from port `out` to port `in`, with an
// amount only where one is given. Blocks set up by `rig.add` go straight to the graph builder and
// so leave the journal untouched. `rig.run` blocks until the answer is there; the two tests about
// waiting therefore call the grid directly and hold the write lock from a second thread.
api::VeskApiConnectParams cable(vesk::NodeId from, vesk::NodeId to, std::optional<float> amount = std::nullopt) {
  api::VeskApiConnectParams p;
  p.from_node = from.text();
  p.from_port = "out";
  p.to_node = to.text();
  p.to_port = "in";
  p.amount = amount;
  return p;
}

// Hands back the result unjudged, because several tests want the refusal. The lambda's reference
// to `p` stays good since `run` waits for the answer.
Out<std::string> connect(GridRig& rig, api::VeskApiConnectParams p) {
  return rig.run<std::string>([&](SharedGrid& g, auto done) { g.connect(p, done); });
}

// Follows one good and one refused `connect` through the journal, its numbering and the history.
TEST(Pipeline, AConnectJournalsOneEntryAndAFailingOneNothing) {
  GridRig rig;
  const vesk::NodeId osc = rig.add("saw_osc", "osc");
  const vesk::NodeId gain = rig.add("gain", "gain");
  // The service is reached without its lock, so the test reads it only between calls, when none is
  // running.
  auto& s = rig.service();
  ASSERT_TRUE(s.journal.recording) << "the served service records";

  auto ok = connect(rig, cable(osc, gain, 0.5f));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, "connected " + osc.text() + ".out -> " + gain.text() + ".in (amount 0.5)");
  // One entry, although two blocks were added before: those did not come through the pipeline.
  ASSERT_EQ(s.journal.entries.size(), 1u);
  EXPECT_EQ(s.journal.entries[0].seq, 0u);
  EXPECT_EQ(s.journal.entries[0].request.tool(), api::ToolId::connect);
  EXPECT_EQ(s.journal.next_seq, 1u);
  EXPECT_FALSE(s.current_request().has_value()) << "the current request is empty between calls";
  // The transaction carried the request as its provenance.
  const vesk::TransactionRecord* e = rig.entry();
  // `rig.entry()` has let go of the document by the time it returns, so the record is read here
  // while no other call runs.
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->provenance.has_value());
  const auto prov = nlohmann::json::parse(e->provenance->text);
  EXPECT_EQ(prov["connect"]["from_node"], osc.text());
  // 0.5 is exact in binary, so the float sent and the number parsed from JSON compare equal.
  EXPECT_EQ(prov["connect"]["amount"], 0.5);

  // A failing call: the service's text unchanged, kind code 2, nothing journaled, no number used.
  auto missing = cable(vesk::NodeId(99, 0), gain);
  // Asks the service itself, past the pipeline, to learn the expected text; the test then needs no
  // copy of the wording.
  auto direct = s.connect(missing.from_node, "out", missing.to_node, "in", std::nullopt);
  ASSERT_FALSE(direct);
  auto bad = connect(rig, missing);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, direct.error().message);
  EXPECT_EQ(bad.error().kind, 2);
  EXPECT_EQ(s.journal.entries.size(), 1u);
  // Still 1 after two refusals, the direct one and the piped one, so the next recorded call would
  // follow entry 0 without a gap.
  EXPECT_EQ(s.journal.next_seq, 1u);
  EXPECT_FALSE(s.current_request().has_value());
}

// Runs three edits under different journal flags; the sequence numbers show which of them counted.
TEST(Pipeline, OnlyWhileRecordingIsAJournaledKindAppendedAndAReplayDoesNotStopIt) {
  GridRig rig;
  const vesk::NodeId osc = rig.add("saw_osc", "osc");
  const vesk::NodeId gain = rig.add("gain", "gain");
  auto& s = rig.service();
  // With recording off the edit itself still succeeds; it just leaves no entry.
  s.journal.recording = false;
  ASSERT_TRUE(connect(rig, cable(osc, gain)));
  EXPECT_TRUE(s.journal.entries.empty());
  s.journal.recording = true;
  // Only the flag is set, no replay is under way, so the `disconnect` below is an outside call
  // made during a replay.
  s.journal.replaying = true;
  api::VeskApiDisconnectParams d{osc.text(), "out", gain.text(), "in"};
  // A replay running keeps only its own calls out of the journal: this one is another's.
  ASSERT_TRUE(rig.run<std::string>([&](SharedGrid& g, auto done) { g.disconnect(d, done); }));
  ASSERT_EQ(s.journal.entries.size(), 1u);
  // Number 0 goes to the `disconnect`, so the unrecorded `connect` before it used none up.
  EXPECT_EQ(s.journal.entries[0].seq, 0u);
  s.journal.replaying = false;
  // The same cable can be made again only because the `disconnect` took it away; a second one
  // beside it would be refused.
  ASSERT_TRUE(connect(rig, cable(osc, gain)));
  ASSERT_EQ(s.journal.entries.size(), 2u);
  EXPECT_EQ(s.journal.entries[1].seq, 1u);
}

TEST(Tools, RepliesEchoTheCallersTexts) {
  GridRig rig;
  vesk::NodeId lfo;
  // Adds blocks until an index of at least 7 comes up, because the removal at the end spells the
  // id as a literal.
  while (true) {
    lfo = rig.add("lfo");
    if (lfo.index >= 7) break;
  }
  // Should the ids ever skip 7, the test stops here and not at a puzzling reply further down.
  ASSERT_EQ(lfo.text(), "7:0");
  {
    // The guard lives only in this block, so the document is free again before the tool calls
    // below.
    auto guard = rig.host->document();
    (void)guard->builder_mut().apply(vesk::cmd::Rename{lfo, "lfo"});
  }
  const vesk::NodeId gain = rig.add("gain", "gain");
  // rename: the name trimmed in the reply as in the document
  api::VeskApiRenameNodeParams rn{gain.text(), "  lead  "};
  auto renamed = rig.run<std::string>([&](SharedGrid& g, auto done) { g.rename_node(rn, done); });
  ASSERT_TRUE(renamed) << renamed.error().message;
  // The reply gives the old name and the id, then the new name without the blanks around it.
  EXPECT_EQ(*renamed, "renamed gain (" + gain.text() + ") to lead");
  // set_modulation_amount and disconnect with the texts as given
  const vesk::NodeId osc = rig.add("saw_osc", "osc");
  ASSERT_TRUE(connect(rig, cable(osc, gain)));
  api::VeskApiSetModulationAmountParams amt{osc.text(), "out", gain.text(), "in", -0.25f};
  auto set = rig.run<std::string>([&](SharedGrid& g, auto done) { g.set_modulation_amount(amt, done); });
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(*set, osc.text() + ".out -> " + gain.text() + ".in amount = -0.25");
  // A cable that exists is refused even though no amount is given: `connect` does not double as an
  // update, which is the job of `set_modulation_amount`.
  auto plain = connect(rig, cable(osc, gain));
  EXPECT_FALSE(plain) << "the cable is there already";
  api::VeskApiDisconnectParams d{osc.text(), "out", gain.text(), "in"};
  auto off = rig.run<std::string>([&](SharedGrid& g, auto done) { g.disconnect(d, done); });
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, "disconnected " + osc.text() + ".out -> " + gain.text() + ".in");
  auto again = connect(rig, cable(osc, gain));
  ASSERT_TRUE(again);
  // Without an amount the reply ends at the port; with 0.5 it would end in "(amount 0.5)", as in
  // the first test.
  EXPECT_EQ(*again, "connected " + osc.text() + ".out -> " + gain.text() + ".in");
  // remove: " 7:0" echoed with its blank
  for (const char* text : {" 7:0"}) {
    api::VeskApiRemoveNodeParams rm{text};
    auto removed = rig.run<std::string>([&](SharedGrid& g, auto done) { g.remove_node(rm, done); });
    ASSERT_TRUE(removed) << removed.error().message;
    // The lookup accepts the leading blank and finds block 7:0, while the reply repeats the text
    // as it was typed. The name comes from the rename above.
    EXPECT_EQ(*removed, std::string("removed lfo (") + text + ")");
  }
}

// The whole-graph views of a large patch hand the allocator's free pages back once they are
// answered (the compile and copies behind them would stay in the worker's arena); a small patch's
// scratch stays for the next call.
TEST(Tools, TheWholeGraphViewsOfALargePatchGiveTheirScratchBack) {
  struct Case {
    const char* tool;
    size_t blocks;
    // How far the counter of returned scratch moves during the one call, not its total.
    uint64_t given_back;
  };
  // `kLargeView` blocks is the smallest patch tried as large, so the limit itself must already
  // count as large.
  const Case cases[] = {{"get_graph", vesk::mcp::kLargeView, 1},
                        {"get_graph", 8, 0},
                        {"get_document", vesk::mcp::kLargeView, 1},
                        {"get_document", 8, 0}};
  for (const Case& c : cases) {
    GridRig rig;
    // The builder adds exactly one block a time, without the companions that the `add_node` tool
    // brings for a `vca`, so the sizes below can be exact.
    for (size_t i = 0; i < c.blocks; ++i) rig.add("vca");
    // The counter belongs to no rig and carries over from case to case, hence the difference.
    const uint64_t before = vesk::mcp::scratch_given_back();
    if (std::string_view(c.tool) == "get_graph") {
      const auto view = rig.run<api::GraphView>([](SharedGrid& g, auto done) { g.get_graph({}, done); });
      ASSERT_TRUE(view);
      EXPECT_EQ(view->nodes.size(), c.blocks);
    } else {
      const auto doc = rig.run<nlohmann::json>([](SharedGrid& g, auto done) { g.get_document({}, done); });
      ASSERT_TRUE(doc);
      // For 8 blocks this is 9, while `get_graph` above gives 8, as it leaves the root out.
      EXPECT_EQ(doc->at("nodes").size(), c.blocks + 1) << "the blocks and the root";
    }
    EXPECT_EQ(vesk::mcp::scratch_given_back() - before, c.given_back) << c.tool << " over " << c.blocks << " blocks";
  }
}

TEST(Tools, AddNodeAnswersTheNewNodeAndItsCompanions) {
  GridRig rig;
  api::VeskApiAddNodeParams vca;
  vca.kind = "vca";
  // `with_companion` is left unset here, and companions come along; they are dropped only on an
  // explicit false.
  auto with = rig.run<api::NodeAdded>([&](SharedGrid& g, auto done) { g.add_node(vca, done); });
  ASSERT_TRUE(with) << with.error().message;
  EXPECT_FALSE(with->companions.empty());
  vca.with_companion = false;
  auto bare = rig.run<api::NodeAdded>([&](SharedGrid& g, auto done) { g.add_node(vca, done); });
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->companions.empty());
  // One entry for each call: the companions of the first block get none of their own.
  EXPECT_EQ(rig.service().journal.entries.size(), 2u);
  api::VeskApiAddNodeParams nope;
  nope.kind = "no_such_kind";
  auto refused = rig.run<api::NodeAdded>([&](SharedGrid& g, auto done) { g.add_node(nope, done); });
  ASSERT_FALSE(refused);
  // `rfind` from position 0 tests the start of the text only, so new kinds in the list do not
  // break the test.
  EXPECT_EQ(refused.error().message.rfind("unknown module kind \"no_such_kind\"; known kinds: ", 0), 0u);
}

TEST(Tools, CopyThenPasteLandsFreshIdsAndPasteIsNeverJournaled) {
  GridRig rig;
  const vesk::NodeId osc = rig.add("saw_osc", "osc");
  const vesk::NodeId gain = rig.add("gain", "gain");
  ASSERT_TRUE(connect(rig, cable(osc, gain)));
  auto& s = rig.service();
  // Already counts the `connect` above; the later checks ask that it stays put.
  const size_t journaled = s.journal.entries.size();

  api::VeskApiCopyNodesParams cp{{osc.text(), gain.text()}};
  auto text = rig.run<std::string>([&](SharedGrid& g, auto done) { g.copy_nodes(cp, done); });
  ASSERT_TRUE(text) << text.error().message;
  const size_t position = rig.position();
  EXPECT_EQ(s.journal.entries.size(), journaled) << "copy_nodes changes nothing";

  api::VeskApiPasteParams p;
  p.patch = *text;
  // The same text goes in twice, so ids taken over from the text would clash with the originals or
  // between the two pastes.
  auto first = rig.run<api::PasteResult>([&](SharedGrid& g, auto done) { g.paste(p, done); });
  auto second = rig.run<api::PasteResult>([&](SharedGrid& g, auto done) { g.paste(p, done); });
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(second);
  ASSERT_EQ(first->nodes.size(), 2u);
  ASSERT_EQ(second->nodes.size(), 2u);
  for (const auto& id : first->nodes) {
    EXPECT_NE(id, osc.text());
    EXPECT_NE(id, gain.text());
    EXPECT_EQ(std::count(second->nodes.begin(), second->nodes.end(), id), 0);
  }
  EXPECT_EQ(rig.position(), position + 2) << "two pastes, two entries";
  EXPECT_EQ(s.journal.entries.size(), journaled) << "paste is not journaled";
  // Its transaction still carries the request (a mutating kind the journal does not keep).
  const vesk::TransactionRecord* e = rig.entry();
  // Provenance and journal are separate: a paste names its request in the history and still leaves
  // the journal as it was.
  ASSERT_TRUE(e && e->provenance);
  EXPECT_TRUE(nlohmann::json::parse(e->provenance->text).contains("paste"));
  EXPECT_EQ(e->label, "paste");

  // Into a block that is no subgrid shell; an empty copy.
  p.subgrid = " " + gain.text();
  auto into = rig.run<api::PasteResult>([&](SharedGrid& g, auto done) { g.paste(p, done); });
  ASSERT_FALSE(into);
  EXPECT_EQ(into.error().message, "node gain ( " + gain.text() + ") is a gain, not a subgrid");
  api::VeskApiCopyNodesParams none{};
  auto empty = rig.run<std::string>([&](SharedGrid& g, auto done) { g.copy_nodes(none, done); });
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "no nodes to copy");
}

TEST(Tools, CopyNodesWaitsForARunningEditAndSeesIt) {
  GridRig rig;
  const vesk::NodeId osc = rig.add("saw_osc", "osc");
  // An edit holds the write lock until the test lets it go.
  std::promise<void> inside, go;
  // `inside` tells the test that the edit has the lock, and `go` tells the edit to finish.
  std::shared_future<void> go_f = go.get_future().share();
  std::thread editor([&] {
    rig.grid->grid()->write<int>(
        nullptr,
        [&](vesk::agent::GridService& s, vesk::mcp::AdmissionLock::Held) {
          inside.set_value();
          go_f.wait();
          (void)s.rename_node(osc.text(), "osc edited");
        },
        {});
  });
  // Without this wait the copy could get the lock first and answer at once, and the timeout check
  // would fail.
  inside.get_future().wait();
  auto copied = std::make_shared<std::promise<Out<std::string>>>();
  auto copied_f = copied->get_future();
  // Called on the grid and not through `rig.run`, which would block before the test could release
  // the edit. The callback shares ownership of the promise, so the promise lives as long as either
  // needs it.
  rig.grid->copy_nodes(api::VeskApiCopyNodesParams{{osc.text()}}, [copied](Out<std::string> r) { copied->set_value(std::move(r)); });
  EXPECT_EQ(copied_f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "the copy read beside the edit";
  go.set_value();
  auto text = copied_f.get();
  // Joined before the assertions: a failed `ASSERT` returns from the test, and destroying a thread
  // still joinable ends the program.
  editor.join();
  ASSERT_TRUE(text) << text.error().message;
  // The new name is written only after `go`, so finding it shows that the copy read the graph
  // after the edit and not at the time of the call.
  EXPECT_NE(text->find("osc edited"), std::string::npos) << *text;
}

TEST(Pipeline, ACallAbandonedWhileItWaitsForTheLockNeverRuns) {
  GridRig rig;
  std::promise<void> inside, go;
  std::shared_future<void> go_f = go.get_future().share();
  std::thread editor([&] {
    rig.grid->grid()->write<int>(
        nullptr,
        [&](vesk::agent::GridService&, vesk::mcp::AdmissionLock::Held) {
          inside.set_value();
          go_f.wait();
        },
        {});
  });
  inside.get_future().wait();
  auto abandon = std::make_shared<vesk::mcp::Abandon>();
  // `add_node` is not handed the token, so it has to be announced before the call it belongs to.
  vesk::mcp::starting_call(abandon);  // as the transport hands a call to its session
  auto added = std::make_shared<std::promise<Out<api::NodeAdded>>>();
  auto added_f = added->get_future();
  api::VeskApiAddNodeParams p;
  p.kind = "gain";
  rig.grid->add_node(p, [added](Out<api::NodeAdded> r) { added->set_value(std::move(r)); });
  // The call is waiting behind the edit; the edit itself holds the lock and does not count as
  // queued.
  EXPECT_EQ(rig.grid->grid()->lock().queued(), 1u);
  abandon->fire();  // the client cancelled
  // The edit still holds the lock here, so this answer can come only from the abandoning and not
  // from the call's turn.
  auto r = added_f.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, vesk::mcp::kAbandoned);
  // The waiting place is gone as well, so the release below finds nothing to admit.
  EXPECT_EQ(rig.grid->grid()->lock().queued(), 0u);
  go.set_value();
  editor.join();
  // The root may be there, so one node is allowed; an added `gain` would make two.
  EXPECT_TRUE(rig.doc().nodes.size() <= 1u) << "the abandoned add_node never ran";
  EXPECT_TRUE(rig.service().journal.entries.empty());
}

TEST(Tools, ApplyStopsAtTheFirstRefusalAndSaysWhatStayedApplied) {
  GridRig rig;
  auto& s = rig.service();
  const size_t start = rig.position();
  api::VeskApiApplyParams p;
  // Command 0 is valid, command 1 removes a block that does not exist, and command 2 would be
  // valid but must not be reached.
  p.commands = {vesk::EditCommand(vesk::cmd::AddNode{vesk::ModuleKind{"saw_osc"}, vesk::Pos{2, 2}}),
                vesk::EditCommand(vesk::cmd::RemoveNode{vesk::NodeId(99, 0)}),
                vesk::EditCommand(vesk::cmd::AddNode{vesk::ModuleKind{"gain"}, vesk::Pos{4, 2}})};
  auto r = rig.run<api::ApplyResult>([&](SharedGrid& g, auto done) { g.apply(p, done); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("command 1 rejected: ", 0), 0u) << r.error().message;
  const vesk::Document doc = rig.doc();
  // A refusal carries no list of added nodes, so the id is found by its kind in the document.
  std::string first_id;
  for (const auto& [id, node] : doc.nodes) {
    if (node.kind == "saw_osc") first_id = id.text();
  }
  ASSERT_FALSE(first_id.empty()) << "the first command stays applied";
  // The range is written out even for a single command, "0–0", and names the id so that the caller
  // can find what stayed.
  EXPECT_NE(r.error().message.find("; commands 0\u20130 stay applied (they added " + first_id + ")"), std::string::npos)
      << r.error().message;
  // Commands land as entries of their own, so one step also shows that the third was never
  // applied.
  EXPECT_EQ(rig.position(), start + 1) << "the first command is its own entry";
  EXPECT_TRUE(s.journal.entries.empty()) << "a failed apply is not journaled";

  api::VeskApiApplyParams none;
  auto empty = rig.run<api::ApplyResult>([&](SharedGrid& g, auto done) { g.apply(none, done); });
  // An empty batch is a success: nothing applied and no history entry, yet it is journaled, as the
  // last count shows.
  ASSERT_TRUE(empty);
  EXPECT_EQ(uint64_t(empty->applied), 0u);
  EXPECT_TRUE(empty->nodes_added.empty());
  EXPECT_EQ(rig.position(), start + 1);

  api::VeskApiApplyParams two;
  two.commands = {vesk::EditCommand(vesk::cmd::AddNode{vesk::ModuleKind{"gain"}, vesk::Pos{6, 2}}),
                  vesk::EditCommand(vesk::cmd::AddNode{vesk::ModuleKind{"gain"}, vesk::Pos{8, 2}})};
  auto ok = rig.run<api::ApplyResult>([&](SharedGrid& g, auto done) { g.apply(two, done); });
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(uint64_t(ok->applied), 2u);
  EXPECT_EQ(ok->nodes_added.size(), 2u);
  // Journaling goes by call and not by command: the batch of two adds one entry, the empty batch
  // the other, and the refused one none.
  EXPECT_EQ(s.journal.entries.size(), 2u) << "the empty and the full batch";
}

}  // namespace
