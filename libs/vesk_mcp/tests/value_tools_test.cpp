// The value tools through the pipeline: replies that echo the caller's texts, which requests the
// journal keeps, the seed a roll records and replays, and the live transport and macro bank
// written from two sessions while the audio side advances the clock.

#include <atomic>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_api/request.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_nodes/table.hpp"

namespace value_tools_test {

using tools_rig::Out;
using GridRig = tools_rig::GridRig;
using vesk::mcp::SharedGrid;
namespace api = vesk::api;

// A block of `kind` at 7:0, after six the human added and removed.
vesk::NodeId seventh(GridRig& rig, std::string_view kind, std::string name) {
  // The spare blocks go only after the seventh is in, so it can't take over the place of one of
  // them and comes out as 7:0, which the tests below write out as a literal.
  std::vector<vesk::NodeId> spare;
  for (int i = 0; i < 6; ++i) spare.push_back(rig.add("gain"));
  const vesk::NodeId id = rig.add(kind, std::move(name));
  auto guard = rig.host->document();
  for (vesk::NodeId s : spare) (void)guard->builder_mut().apply(vesk::cmd::RemoveNode{s});
  EXPECT_EQ(id.text(), "7:0");
  return id;
}

// The lambda borrows p, so p has to live until run returns. It does, because run hands back the
// answer itself. The three helpers below rely on the same thing.
Out<std::string> set_param(GridRig& rig, std::string node, std::string control, float value) {
  api::VeskApiSetParamParams p{std::move(node), std::move(control), value};
  return rig.run<std::string>([&](SharedGrid& g, auto done) { g.set_param(p, done); });
}
Out<std::string> set_enum(GridRig& rig, std::string node, std::string control, std::string label) {
  api::VeskApiSetEnumParams p{std::move(node), std::move(control), std::move(label)};
  return rig.run<std::string>([&](SharedGrid& g, auto done) { g.set_enum(p, done); });
}
Out<api::TransportView> set_macro(GridRig& rig, uint32_t slot, float value) {
  api::VeskApiSetMacroParams p{slot, value};
  return rig.run<api::TransportView>([&](SharedGrid& g, auto done) { g.set_macro(p, done); });
}
Out<std::vector<api::ArrayView>> randomize(GridRig& rig, std::string node, std::optional<uint64_t> seed) {
  api::VeskApiRandomizeArrayParams p;
  p.node = std::move(node);
  p.seed = seed;
  return rig.run<std::vector<api::ArrayView>>([&](SharedGrid& g, auto done) { g.randomize_array(p, done); });
}
// This is a reference to the live list, not a copy, so each use in a test sees the entries of the
// calls made up to then.
const std::vector<vesk::agent::RequestJournal::Entry>& journal(GridRig& rig) {
  return rig.service().journal.entries;
}

TEST(ValueTools, SetParamRepliesWithTheCallersTextsAndIsJournaledOnlyOnSuccess) {
  GridRig rig;
  seventh(rig, "lfo", "lfo 1");
  auto missing = set_param(rig, "9:0", "offset", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no node 9:0 in the graph (see get_graph)");
  EXPECT_TRUE(journal(rig).empty());
  EXPECT_EQ(rig.service().journal.next_seq, 0u) << "a failure takes no sequence number";

  auto set = set_param(rig, "7:0", "offset", 1);
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(*set, "set 7:0.offset = 1");
  // The leading blank and the plus sign don't stop the lookup: the call succeeds. The reply is put
  // together from the raw texts, so "set " followed by " 7:0" gives two spaces, and the control
  // reads "+3" and not a resolved name.
  EXPECT_EQ(*set_param(rig, " 7:0", "+3", 0.5f), "set  7:0.+3 = 0.5") << "the texts as sent";
  ASSERT_EQ(journal(rig).size(), 2u);
  EXPECT_EQ(journal(rig)[0].seq, 0u);
  EXPECT_EQ(journal(rig)[0].request.label(), "set_param 7:0.offset = 1");
  EXPECT_EQ(journal(rig)[0].request.tool(), api::ToolId::set_param);
}

TEST(ValueTools, SetEnumKeepsTheLabelAsSentAndIsNeverJournaled) {
  GridRig rig;
  seventh(rig, "lfo", "lfo 1");
  auto r = set_enum(rig, "7:0", "shape", " SAW ");
  ASSERT_TRUE(r) << r.error().message;
  // The label is matched without regard to case or outer blanks and resolves to choice 2. The
  // reply still carries " SAW " whole, hence two spaces on either side of the word.
  EXPECT_EQ(*r, "set 7:0.shape =  SAW  (2)");
  // The history entry is worded as a set_param with the resolved number and the block's name. Only
  // the provenance still tells that the request was a set_enum.
  EXPECT_EQ(rig.entry()->label, "set_param lfo 1.shape = 2");
  ASSERT_TRUE(rig.entry()->provenance);
  EXPECT_NE(rig.entry()->provenance->text.find("set_enum"), std::string::npos)
      << "the entry's provenance is the set_enum request";
  EXPECT_FALSE(set_enum(rig, "7:0", "shape", "zig"));
  // This covers both calls above, the accepted one and the refused one.
  EXPECT_TRUE(journal(rig).empty());
}

TEST(ValueTools, SetMacroAnswersTheTransportViewAndIsJournaled) {
  GridRig rig;
  auto view = set_macro(rig, 4, 2.0f);
  ASSERT_TRUE(view);
  // A value above the range is clamped, 2.0 to 1.0, while a slot out of range is refused: slot 8
  // below fails and adds no journal entry.
  EXPECT_EQ(view->macros[4], 1.0f);
  EXPECT_EQ(view->bpm, 120.0f);
  EXPECT_EQ(journal(rig).size(), 1u);
  EXPECT_FALSE(set_macro(rig, 8, 0.5f));
  EXPECT_EQ(journal(rig).size(), 1u);
}

TEST(ValueTools, ArrayAndLaneRepliesCountWhatWasSent) {
  GridRig rig;
  const vesk::NodeId notes = seventh(rig, "note_seq", "notes 1");
  const vesk::NodeId seq = rig.add("step_seq", "seq 1");
  api::VeskApiSetArrayParams a{seq.text(), "0", std::vector<float>(16, 0.5f)};
  auto set = rig.run<std::string>([&](SharedGrid& g, auto done) { g.set_array(a, done); });
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(*set, "set " + seq.text() + ".0 to 16 value(s)");
  // A lane without notes is accepted, and the reply still gives its length: 0 notes over 16 ticks.
  api::VeskApiSetNotesParams n{notes.text(), "notes", vesk::NoteLane{.resolution = 16}};
  auto lane = rig.run<std::string>([&](SharedGrid& g, auto done) { g.set_notes(n, done); });
  ASSERT_TRUE(lane) << lane.error().message;
  EXPECT_EQ(*lane, "set 7:0.notes to 0 note(s) over 16 tick(s)");
  EXPECT_EQ(journal(rig).size(), 2u);
}

TEST(ValueTools, ARollRecordsItsSeedAndAReplayRollsTheSameValues) {
  GridRig rig;
  // The empty document is saved before the first edit, so that the replay can start from the state
  // the journal started from.
  const std::string empty = rig.service().document_json().dump();
  api::VeskApiAddNodeParams add;
  add.kind = "step_seq";
  add.with_companion = false;
  auto added = rig.run<api::NodeAdded>([&](SharedGrid& g, auto done) { g.add_node(add, done); });
  ASSERT_TRUE(added);
  // The journal now holds the add at index 0. This roll becomes index 1 and the one without a seed
  // index 2, which is how they are looked up below.
  auto seeded = randomize(rig, added->id, 99);
  ASSERT_TRUE(seeded);
  auto fresh = randomize(rig, added->id, std::nullopt);
  ASSERT_TRUE(fresh) << fresh.error().message;
  ASSERT_EQ(journal(rig).size(), 3u);
  const nlohmann::json kept = *journal(rig)[1].request.serialize();
  EXPECT_EQ(kept["randomize_array"]["seed"], 99u);
  const nlohmann::json drawn = *journal(rig)[2].request.serialize();
  // The request was sent without a seed. The one that was drawn must be in the journal, or a
  // replay would roll other values.
  ASSERT_TRUE(drawn["randomize_array"].contains("seed")) << drawn.dump();

  // Putting the old document back leaves the journal alone, so the replay still finds its three
  // requests: the add and two rolls.
  ASSERT_TRUE(rig.service().set_document(empty));
  api::VeskApiReplayParams p;
  auto replayed = rig.run<api::ReplayResult>([&](SharedGrid& g, auto done) { g.replay(p, done); });
  ASSERT_TRUE(replayed) << replayed.error().message;
  EXPECT_EQ(uint64_t{replayed->replayed}, 3u);
  const vesk::Document doc = rig.doc();
  const vesk::NodeRecord* node = doc.node(vesk::NodeId{1, 0});
  ASSERT_NE(node, nullptr);
  // The second roll overwrote the first, so the array is compared with the fresh one. The match is
  // exact, without a tolerance, since the same seed has to give the same floats.
  EXPECT_EQ(*node->array(vesk::ControlId{0}), fresh->front().values);
}

TEST(ValueTools, TwoSessionsWriteTheLiveClockAndBankWhileTheAudioSideAdvancesIt) {
  tools_rig::Home home;
  asio::thread_pool workers{4};
  asio::thread_pool blocking{1};
  // A host sharing a live transport and macro bank, as the application's does.
  auto host = std::make_shared<server_rig::ForwardingHost>(
      std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry()));
  host->clock = std::make_shared<vesk::Transport>();
  host->bank = std::make_shared<vesk::MacroBank>();
  auto grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)),
                                    vesk::mcp::Runtime{workers.get_executor(), blocking.get_executor(),
                                                       std::make_shared<vesk::mcp::RenderSlots>(1, workers.get_executor())}, vesk::nodes::shared_registry());
  // Two handles on one grid: both sessions write the same transport, bank and journal.
  SharedGrid first(grid->grid());
  SharedGrid second(grid->grid());
  std::atomic<bool> stop{false};
  // This thread takes no document guard. It moves the clock and reads the bank while the sessions
  // write them. From here to the joins only EXPECT is used, because an ASSERT that returned early
  // would destroy a joinable std::thread and end the process.
  std::thread audio([&] {
    float sum = 0;
    while (!stop.load()) {
      host->clock->advance(128, 48000);
      sum += host->bank->get(3) + static_cast<float>(host->clock->position().in_bar);
    }
    EXPECT_TRUE(std::isfinite(sum));
  });
  const auto session = [](SharedGrid& g, int n, bool tempo) {
    for (int i = 0; i < n; ++i) {
      // A new promise for each call, waited on before the next round, keeps one request in flight
      // per session. The callback's reference to it also stays valid, and the last write of each
      // session is the one with i = 199.
      std::promise<bool> done;
      if (tempo) {
        api::VeskApiSetTransportParams p;
        p.bpm = 100.0f + static_cast<float>(i % 40);
        p.time_signature = i % 2 ? "7/8" : "4/4";
        g.set_transport(p, [&](Out<api::TransportView> r) { done.set_value(bool(r)); });
      } else {
        g.set_macro(api::VeskApiSetMacroParams{3, static_cast<float>(i % 10) / 10.0f},
                    [&](Out<api::TransportView> r) { done.set_value(bool(r)); });
      }
      EXPECT_TRUE(done.get_future().get());
    }
  };
  std::thread a([&] { session(first, 200, true); });
  std::thread b([&] { session(second, 200, false); });
  a.join();
  b.join();
  // The audio loop stops only after both writers have finished, so it runs alongside all 400
  // writes.
  stop = true;
  audio.join();
  // The last round has i = 199: 100 + 199 % 40 = 139 bpm, 199 is odd so the signature is 7/8, and
  // 199 % 10 / 10 gives the 0.9 of the macro.
  EXPECT_EQ(host->clock->bpm(), 139.0f);
  EXPECT_EQ(host->clock->time_signature().text(), "7/8");
  EXPECT_FLOAT_EQ(host->bank->get(3), 0.9f);
  EXPECT_EQ(grid->grid()->unguarded().journal.entries.size(), 400u);
  workers.join();
  blocking.join();
}

}  // namespace value_tools_test
