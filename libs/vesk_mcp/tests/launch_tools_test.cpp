// The launch, scene and performance tools over HTTP, on a headless host (no editor): launches and
// the service's own session overlay, scenes, the knob morph, pattern banks and the tempo-link
// switch against a fake link handle. Which calls reach the journal and which set a current
// request, and the refusals that leave document, history, journal and launch state as they were.

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_agent/launches.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_nodes/table.hpp"

namespace launch_tools {

namespace fs = std::filesystem;
using json = nlohmann::json;
using vesk::NodeId;

// The tempo-sync adapter as a test sees it: the switch and the offset, clamped as the adapter
// clamps, and every call in order.
class FakeLink final : public vesk::agent::LinkHandle {
 public:
  // Reading is logged too, so a test can tell a plain read from a change by the call list alone.
  vesk::api::LinkView view() override {
    calls.push_back("view");
    return state;
  }
  // Switching on gives "searching" and nothing further: no peer is ever found here.
  vesk::api::LinkView set_enabled(bool on) override {
    calls.push_back(on ? "enable" : "disable");
    state.enabled = on;
    state.state = on ? "searching" : "off";
    return state;
  }
  // Values outside the range are moved to its edge, so 500 is stored as 200 and -12.5 is kept.
  vesk::api::LinkView set_offset_ms(double ms) override {
    calls.push_back("offset");
    state.offset_ms = std::clamp(ms, -200.0, 200.0);
    return state;
  }
  // Public, so a test can look at the handle directly as well as at the view the tool returns.
  vesk::api::LinkView state;
  std::vector<std::string> calls;
};

// The service over a headless host (with a fake link when asked), served on a free loopback port,
// and one client session.
struct Stage {
  // Members are destroyed in reverse order, so the client goes first, then the server, and this
  // directory outlives both. Keep the order when adding fields.
  tools_rig::Home home;
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  // Kept beside the server, so the helpers below can edit the very document the tools are serving.
  std::shared_ptr<vesk::agent::HeadlessHost> host = std::make_shared<vesk::agent::HeadlessHost>(reg);
  // Null unless the stage is made with linked set.
  std::shared_ptr<FakeLink> link;
  std::shared_ptr<vesk::mcp::SharedGrid> grid;
  std::optional<vesk::mcp::Server> server;
  std::optional<server_rig::ToolClient> client;

  // Works from the inside out: the host, then the server over it, then the client, which needs the
  // port the running server has taken.
  explicit Stage(bool linked = false) {
    std::shared_ptr<vesk::agent::DocumentHost> served = host;
    if (linked) {
      link = std::make_shared<FakeLink>();
      // Wraps the same headless host and adds only the link, so edits made through host still
      // reach the served document. Inside this block the name hides the flag parameter.
      auto linked = std::make_shared<server_rig::ForwardingHost>(host);
      linked->tempo_link = link;
      served = std::move(linked);
    }
    // served is captured by value, so the closure holds its own share of the host beyond the
    // constructor's local variable.
    server = server_rig::serve_tools(grid, [this, served](vesk::mcp::Runtime rt) {
      return vesk::mcp::service_on(served, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)), rt, vesk::nodes::shared_registry());
    });
    // GoogleTest's fatal assertions can't be used in a constructor, so a failed start is thrown
    // and fails the test that way.
    if (!server) throw std::runtime_error("the server did not start");
    client.emplace(server->port());
  }

  json ok(std::string_view tool, json args = json::object()) { return client->ok(tool, std::move(args)); }
  std::string refused(std::string_view tool, json args) { return client->refused(tool, std::move(args)); }

  // ---- The human's side ----
  NodeId add(std::string_view kind, std::string name = {}) {
    // The guard is held for the whole function, so the add and the rename happen under one hold of
    // the document.
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    const NodeId id = *b.add_node_at(vesk::kRootId, kind, vesk::Pos{});
    if (!name.empty()) (void)b.apply(vesk::cmd::Rename{id, std::move(name)});
    return id;
  }
  // ASSERT_TRUE ends only this helper. The failure is recorded, but the calling test runs on.
  void edit(const vesk::EditCommand& command, NodeId scope = vesk::kRootId) {
    auto guard = host->document();
    auto applied = guard->builder_mut().apply_in(scope, command);
    ASSERT_TRUE(applied) << applied.error().text();
  }
  // Returns the id of the new shell that now holds the given nodes. The nodes keep their own ids,
  // so tests go on using those.
  NodeId containerize(std::vector<NodeId> nodes) {
    auto guard = host->document();
    auto applied = guard->builder_mut().apply(vesk::cmd::Containerize{std::move(nodes), std::nullopt});
    EXPECT_TRUE(applied) << applied.error().text();
    return applied->as<vesk::Applied::NewNode>()->id;
  }
  // A copy, so a later edit can't change what a test has put aside for comparison.
  vesk::Document doc() const { return *host->snapshot(); }
  size_t position() const { return host->document()->builder().history_position(); }
  // The label of the entry the history stands at, which is how tests check that an edit made the
  // entry they expect. The guard needs a name here because b refers into the document past a
  // single expression.
  std::string label() const {
    auto guard = host->document();
    const vesk::GraphBuilder& b = guard->builder();
    return b.history().entry(b.history_position())->label;
  }
  bool undo() { return host->document()->builder_mut().undo().has_value(); }
  // Reaches the service without taking the grid's lock, so tests use it between client calls or
  // from a callback that runs inside one.
  vesk::agent::GridService& service() { return grid->grid()->unguarded(); }
  // Tool names in the order they were accepted, so one comparison checks both which calls were
  // journaled and in what order.
  std::vector<std::string> journaled() {
    std::vector<std::string> tools;
    for (const auto& e : service().journal.entries) tools.emplace_back(e.request.name());
    return tools;
  }
};

// Everything a refusal must leave as it was.
struct Kept {
  // The whole document, compared by value, so a change that makes no history entry is caught as
  // well.
  vesk::Document doc;
  // Catches the opposite case, an entry made although the document ended up the same.
  size_t position;
  size_t journal;
  // The launches view as the client sees it. Asking for it is not journaled, so taking or checking
  // a Kept doesn't disturb the journal count.
  json launches;
  explicit Kept(Stage& s)
      : doc(s.doc()), position(s.position()), journal(s.service().journal.entries.size()), launches(s.ok("launches")) {}
  // Uses EXPECT throughout, so one run reports every part that moved. The text passed as what
  // tells apart the cases of a loop.
  void check(Stage& s, std::string_view what) const {
    EXPECT_EQ(s.doc(), doc) << what;
    EXPECT_EQ(s.position(), position) << what;
    EXPECT_EQ(s.service().journal.entries.size(), journal) << what;
    EXPECT_EQ(s.ok("launches"), launches) << what;
  }
};

// Keeps the list's order, so comparing the result checks the order of the blocks too.
std::vector<std::string> nodes_of(const json& list) {
  std::vector<std::string> out;
  for (const json& item : list) out.push_back(item["node"]);
  return out;
}

// Only the start of the refusal. The grids listed after it are sampled by the test below.
const std::string kBarRefusal =
    "\"Bar\" is not a grid \u2014 say \"bar\", \"immediate\", or one of ";

TEST(LaunchTools, AGridThatDoesNotReadIsRefusedQuotedAndChangesNothing) {
  Stage s;
  const NodeId a = s.add("gain", "a");
  // The scene must exist before the loop, so that the scene and fire_scene calls get as far as the
  // bad grid and aren't refused for a missing name. In the braces, the inner pairs form one object
  // and the brace around them a list of one action.
  s.ok("scene", {{"action", "set"}, {"name", "one"}, {"actions", {{{"node", "a"}, {"state", "off"}}}}});
  const Kept kept(s);
  // "Bar" differs from the accepted "bar" only in its capital, so this also shows that grid names
  // are matched by case.
  const std::pair<std::string_view, json> calls[] = {
      {"launch", {{"node", a.text()}, {"state", "off"}, {"quantize", "Bar"}}},
      {"scene", {{"action", "set"}, {"name", "one"}, {"actions", {{{"node", "a"}, {"state", "on"}, {"quantize", "Bar"}}}}}},
      {"fire_scene", {{"name", "one"}, {"quantize", "Bar"}}},
  };
  for (const auto& [tool, args] : calls) {
    const std::string text = s.refused(tool, args);
    EXPECT_TRUE(text.starts_with(kBarRefusal)) << tool << ": " << text;
    EXPECT_NE(text.find("1/8"), std::string::npos) << "the division labels are listed";
    // Checked after each call, so a change made by one refusal can't be hidden by the next.
    kept.check(s, tool);
  }
}

TEST(LaunchTools, ALaunchSaysExactlyOneThingAndOnlyAGivenDivisionMeetsTheBar) {
  Stage s;
  const NodeId a = s.add("gain", "a");
  const Kept kept(s);
  EXPECT_EQ(s.refused("launch", {{"node", "a"}}), "give `state` (on/off/toggle) or `pattern` (a name)");
  EXPECT_EQ(s.refused("launch", {{"node", "a"}, {"state", "off"}, {"pattern", "1"}}),
            "give `state` or `pattern`, not both \u2014 a launch says one thing");
  EXPECT_EQ(s.refused("launch", {{"node", "nobody"}, {"state", "off"}}),
            "no node named \"nobody\" in the graph (see get_graph; ids are \"index:generation\")");
  kept.check(s, "refused launches");
  EXPECT_TRUE(s.journaled().empty());

  // The session grid is set to eighths on a 4/4 bar, then the bar becomes 17/16, which eighths
  // cannot divide: a launch naming "1/8" is refused, one that omits its grid lands on eighths.
  s.ok("set_transport", {{"launch_quantize", "1/8"}});
  s.ok("set_transport", {{"time_signature", "17/16"}});
  const std::string refusal = s.refused("launch", {{"node", "a"}, {"state", "off"}, {"quantize", "1/8"}});
  // The expected text comes from the library's own check with the bar length 4.25, so its wording
  // isn't repeated here.
  EXPECT_EQ(refusal, vesk::check_expressible("1/8", 4.25f).error());
  // With no quantize given, the session's grid is used as it stands, without the check that
  // refused the same "1/8" a moment ago.
  const json armed = s.ok("launch", {{"node", "a"}, {"state", "off"}});
  EXPECT_EQ(armed["launch_quantize"], "1/8");
  ASSERT_EQ(armed["armed"].size(), 1u);
  EXPECT_EQ(armed["armed"][0], json({{"node", a.text()}, {"name", "a"}, {"muted", true}}));
  // One launch entry for the one that was accepted. The refused launches above have left none.
  EXPECT_EQ(s.journaled(), (std::vector<std::string>{"set_transport", "set_transport", "launch"}));
}

TEST(LaunchTools, OfflineLaunchesSettleOrWaitAndTheOverlayReadsBack) {
  Stage s;
  const NodeId a = s.add("gain", "a");
  const NodeId seq = s.add("sequencer", "seq");
  const NodeId quiet = s.add("gain", "quiet");
  // Muted in the document itself, to show that the view's muted list covers those blocks and not
  // just launched ones.
  s.edit(vesk::cmd::SetMuted{quiet, true});
  s.edit(vesk::cmd::AddPattern{seq, std::string("b")});  // "1" and "b", b selected
  // Taken after the setup edits and compared at the end, so anything a launch wrote into the
  // document would show.
  const std::string before = s.service().document_json().dump();

  // A fresh patch: nothing armed, no overrides, exactly the document's mutes.
  const json fresh = s.ok("launches");
  // An exact match, so the view must also leave out the "patterns" key while no block has a
  // pattern override.
  EXPECT_EQ(fresh, json({{"armed", json::array()}, {"muted", {{{"node", quiet.text()}, {"name", "quiet"}}}},
                         {"launch_quantize", "now"}}));

  // Off on the bar, then on now: nothing waits and the block plays.
  s.ok("launch", {{"node", "a"}, {"state", "off"}, {"quantize", "bar"}});
  // The first launch names the block and this one gives its id, yet both mean the same target: the
  // immediate "on" clears the waiting "off". The block was never muted, so only quiet stays in the
  // list.
  json view = s.ok("launch", {{"node", a.text()}, {"state", "on"}, {"quantize", "now"}});
  EXPECT_TRUE(view["armed"].empty()) << view;
  EXPECT_EQ(nodes_of(view["muted"]), (std::vector<std::string>{quiet.text()}));

  // A waiting mute and a waiting pattern switch of one block are both listed, oldest first.
  s.ok("launch", {{"node", "seq"}, {"state", "toggle"}, {"quantize", "2 bars"}});
  // The toggle waits as muted true because seq was playing. The pattern would land first, after
  // one bar against two, but the list follows the order of the requests.
  view = s.ok("launch", {{"node", "seq"}, {"pattern", "1"}, {"quantize", "bar"}});
  EXPECT_EQ(view["armed"], json::parse(R"([{"node": ")" + seq.text() + R"(", "name": "seq", "muted": true},
                                           {"node": ")" + seq.text() + R"(", "name": "seq", "muted": false, "pattern": "1"}])"));
  // Now the immediate pattern switch replaces the waiting one; the mute still waits.
  view = s.ok("launch", {{"node", "seq"}, {"pattern", "1"}, {"quantize", "now"}});
  ASSERT_EQ(view["armed"].size(), 1u);
  EXPECT_EQ(view["armed"][0]["muted"], true);
  // The override appears once the switch has settled. The document still has "b" selected, which
  // is why selected and playing part ways in the bank below.
  EXPECT_EQ(view["patterns"], json::parse(R"([{"node": ")" + seq.text() + R"(", "name": "seq", "pattern": "1"}])"));
  const json bank = s.ok("pattern", {{"node", "seq"}, {"action", "list"}});
  EXPECT_EQ(bank["patterns"], json::parse(R"([{"name": "1", "selected": false, "playing": true},
                                              {"name": "b", "selected": true, "playing": false}])"));

  // Launches never touch the document or its history; launch alone is journaled.
  EXPECT_EQ(s.service().document_json().dump(), before);
  // The five launches made above. The launches and pattern list calls between them add no entry.
  EXPECT_EQ(s.journaled(), std::vector<std::string>(5, "launch"));
}

TEST(LaunchTools, APatternLaunchOnAShellArmsEveryBankedMemberThatHasIt) {
  Stage s;
  const NodeId one = s.add("sequencer", "one");
  const NodeId two = s.add("sequencer", "two");
  const NodeId three = s.add("gain", "three");
  s.edit(vesk::cmd::AddPattern{one, std::string("verse")});
  s.edit(vesk::cmd::AddPattern{two, std::string("chorus")});
  // The shell has no bank itself. Of its members only one holds "verse": two has a bank without
  // it, and three has no bank at all.
  const NodeId shell = s.containerize({one, two, three});

  const json view = s.ok("launch", {{"node", shell.text()}, {"pattern", "verse"}, {"quantize", "bar"}});
  // The entry names the member and not the shell the launch was aimed at.
  ASSERT_EQ(view["armed"].size(), 1u) << view;
  EXPECT_EQ(view["armed"][0]["node"], one.text());
  EXPECT_EQ(view["armed"][0]["pattern"], "verse");
  const Kept kept(s);
  // The name asked for ends in a quote mark, which the refusal shows with a backslash before it.
  EXPECT_EQ(s.refused("launch", {{"node", shell.text()}, {"pattern", "bridge\""}}), "no pattern \"bridge\\\"\" on that block");
  kept.check(s, "a pattern no member has");
  EXPECT_EQ(s.service().offline_launches.launches.size(), 1u);
}

TEST(LaunchTools, ScenesReadBackWithTheirActiveMatch) {
  Stage s;
  const NodeId a = s.add("gain", "a");
  const NodeId b = s.add("gain", "b");
  // Removed further down, after the scene naming it is stored, so that scene is left with an
  // action for a block that is no longer there.
  const NodeId gone = s.add("gain", "gone");
  s.ok("scene", {{"action", "set"}, {"name", "all on"}, {"actions", {{{"node", "a"}, {"state", "on"}}, {{"node", "b"}, {"state", "on"}}}}});
  s.ok("scene", {{"action", "set"}, {"name", "b off"},
                 {"actions", {{{"node", "a"}, {"state", "on"}}, {{"node", b.text()}, {"state", "off"}, {"quantize", "2 bars"}, {"from_top", true}}}}});
  s.ok("scene", {{"action", "set"}, {"name", "empty"}, {"actions", json::array()}});
  s.ok("scene", {{"action", "set"}, {"name", "ghost"}, {"actions", {{{"node", "gone"}, {"state", "on"}}}}});
  {
    // A toggle can only come from outside the edit layer (an older file, say).
    auto guard = s.host->document();
    // Written straight into the document, because the scene tool refuses a toggle.
    guard->builder_mut().doc_mut().scenes.push_back(
        vesk::Scene{"flip", {vesk::Launch{vesk::LaunchTarget::of_node(a), vesk::LaunchState::toggle(), {}, false}}});
  }
  s.edit(vesk::cmd::RemoveNode{gone});

  json view = s.ok("scenes");
  ASSERT_EQ(view["scenes"].size(), 5u);
  // Keyed by name, so the comparison below doesn't depend on the order of the scenes.
  std::map<std::string, bool> active;
  for (const json& scene : view["scenes"]) active[scene["name"]] = scene["active"];
  // Only "all on" matches, as a and b both play. "b off" wants b muted, "empty" has nothing to
  // match, "ghost" names no living block, and a toggle describes no state that could be compared.
  EXPECT_EQ(active, (std::map<std::string, bool>{{"all on", true}, {"b off", false}, {"empty", false}, {"ghost", false}, {"flip", false}}));
  EXPECT_EQ(view["scenes"][1]["actions"][1],
            json({{"node", b.text()}, {"name", "b"}, {"state", "off"}, {"quantize", "2 bars"}, {"from_top", true}}));
  EXPECT_EQ(view["scenes"][0]["actions"][0]["quantize"], "bar") << "an omitted grid is stored as one bar";
  // An action whose block is gone is still listed, with its old id and an empty name.
  EXPECT_EQ(view["scenes"][3]["actions"][0], json({{"node", gone.text()}, {"name", ""}, {"state", "on"}, {"quantize", "bar"}, {"from_top", false}}));
  EXPECT_EQ(view["scenes"][4]["actions"][0]["state"], "toggle");

  // The session overlay decides: muting b now makes "b off" the scene that plays.
  s.ok("launch", {{"node", "b"}, {"state", "off"}, {"quantize", "now"}});
  view = s.ok("scenes");
  EXPECT_EQ(view["scenes"][0]["active"], false);
  // Both of its actions hold now: a still plays and b is muted by the overlay, though the document
  // has neither muted.
  EXPECT_EQ(view["scenes"][1]["active"], true);
}

TEST(LaunchTools, CaptureStoresTheTopLevelMutesThenThePatternsAtAnyDepth) {
  Stage s;
  // Taken before the first block is added: the refused capture must not leave an empty scene or a
  // history entry behind.
  const Kept empty(s);
  EXPECT_EQ(s.refused("scene", {{"action", "capture"}, {"name", "x"}}), "nothing to capture \u2014 this patch has no blocks");
  empty.check(s, "capture on an empty patch");

  const NodeId a = s.add("gain", "a");
  const NodeId seq = s.add("sequencer", "seq");
  const NodeId inner = s.add("gain", "inner");
  // The new pattern becomes the selected one, so "two" is what the capture should find.
  s.edit(vesk::cmd::AddPattern{seq, std::string("two")});
  const NodeId shell = s.containerize({seq, inner});
  // Mutes a in the overlay only. The capture has to store "off" for it although the document says
  // it plays.
  s.ok("launch", {{"node", "a"}, {"state", "off"}, {"quantize", "now"}});
  // Two scenes, so that a re-capture moving "first" to the end would be noticed.
  s.ok("scene", {{"action", "set"}, {"name", "first"}, {"actions", json::array()}});
  s.ok("scene", {{"action", "set"}, {"name", "second"}, {"actions", json::array()}});

  json view = s.ok("scene", {{"action", "capture"}, {"name", "first"}});
  EXPECT_EQ(s.label(), "scene first");
  ASSERT_EQ(view["scenes"].size(), 2u);
  EXPECT_EQ(view["scenes"][0]["name"], "first") << "a re-capture keeps its place";
  const json& actions = view["scenes"][0]["actions"];
  // First the top level, a and the shell, then the one pattern bank. inner gets no action, as it
  // sits inside the shell and has no bank, and seq gets one for its pattern but none for its mute.
  ASSERT_EQ(actions.size(), 3u) << actions;
  EXPECT_EQ(actions[0], json({{"node", a.text()}, {"name", "a"}, {"state", "off"}, {"quantize", "bar"}, {"from_top", false}}));
  EXPECT_EQ(actions[1]["node"], shell.text());
  EXPECT_EQ(actions[1]["state"], "on");
  EXPECT_EQ(actions[2], json({{"node", seq.text()}, {"name", "seq"}, {"state", "pattern"}, {"pattern", "two"},
                              {"quantize", "bar"}, {"from_top", false}}));
  // A scene just captured matches what is playing, so it is active at once.
  EXPECT_EQ(view["scenes"][0]["active"], true);
  // The one entry is the launch made before the capture.
  EXPECT_TRUE(s.journaled().size() == 1u) << "scene is never journaled";
}

TEST(LaunchTools, SceneEditsAreOneEntryEachAndRefusalsStoreNothing) {
  Stage s;
  s.add("gain", "a");
  s.add("gain", "b");
  for (const char* name : {"one", "two", "three"})
    s.ok("scene", {{"action", "set"}, {"name", name}, {"actions", {{{"node", "a"}, {"state", "on"}}}}});
  EXPECT_EQ(s.label(), "scene three");

  // One snapshot serves the whole table. Since no refusal may change anything, each case starts
  // from the same three scenes.
  const Kept kept(s);
  const std::pair<json, std::string> refusals[] = {
      {{{"action", "set"}, {"name", "one"}}, "`set` authors the list \u2014 pass `actions` (or use `capture`)"},
      {{{"action", "set"}, {"name", "one"}, {"actions", {{{"node", "a"}, {"state", "on"}}, {{"node", "b"}}}}},
       "a scene action needs `state` (on/off) or `pattern` (a name)"},
      {{{"action", "set"}, {"name", "one"}, {"actions", {{{"node", "a"}, {"state", "on"}, {"pattern", "p"}}}}},
       "a scene action takes `state` or `pattern`, not both"},
      // The third action fails: nothing of the first two is stored.
      {{{"action", "set"}, {"name", "one"},
        {"actions", {{{"node", "a"}, {"state", "off"}}, {{"node", "b"}, {"state", "off"}}, {{"node", "c"}, {"state", "off"}}}}},
       "no node named \"c\" in the graph (see get_graph; ids are \"index:generation\")"},
      {{{"action", "set"}, {"name", "one"}, {"actions", {{{"node", "a"}, {"state", "toggle"}}}}},
       "a scene stores on/off, never toggle \u2014 a toggle resolves against whatever was playing when you hit it, so "
       "the same scene would land differently every time"},
      {{{"action", "rename"}, {"name", "one"}}, "`rename` needs `to`, the new name"},
      {{{"action", "rename"}, {"name", "one"}, {"to", "two"}}, "this patch already has a scene named \"two\""},
      {{{"action", "move"}, {"name", "one"}}, "`move` needs `index`, the new position (0-based)"},
      {{{"action", "delete"}, {"name", "four"}}, "no scene \"four\" \u2014 the scenes here are: one, two, three"},
  };
  for (const auto& [args, text] : refusals) {
    EXPECT_EQ(s.refused("scene", args), text) << args;
    kept.check(s, args.dump());
  }

  // With three scenes, index 99 is taken as the last place, giving two, three, one. Renaming two
  // and deleting three then leaves deux, one.
  json view = s.ok("scene", {{"action", "move"}, {"name", "one"}, {"index", 99}});
  EXPECT_EQ(s.label(), "move scene one");
  EXPECT_EQ(view["scenes"][2]["name"], "one") << "past the end means last";
  view = s.ok("scene", {{"action", "rename"}, {"name", "two"}, {"to", "deux"}});
  EXPECT_EQ(s.label(), "rename scene to deux");
  view = s.ok("scene", {{"action", "delete"}, {"name", "three"}});
  EXPECT_EQ(s.label(), "delete scene three");
  std::vector<std::string> names;
  for (const json& scene : view["scenes"]) names.push_back(scene["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"deux", "one"}));
  // One entry each for the move, the rename and the delete, and none for the refusals before them.
  EXPECT_EQ(s.position(), kept.position + 3);
  EXPECT_TRUE(s.journaled().empty());
}

TEST(LaunchTools, FireSceneOfflineArmsOrSettlesTheLiveActionsOnly) {
  Stage s;
  const Kept none(s);
  EXPECT_EQ(s.refused("fire_scene", {{"name", "x"}}), "no scene \"x\" \u2014 this patch has no scenes");
  none.check(s, "no scenes");

  const NodeId a = s.add("gain", "a");
  const NodeId b = s.add("gain", "b");
  const NodeId c = s.add("gain", "c");
  // The quote mark and the line break test that a name passes through JSON and back unchanged.
  const std::string odd = "say \"hi\"\nthen";
  s.ok("scene", {{"action", "set"}, {"name", odd}, {"actions", {{{"node", "a"}, {"state", "off"}}, {{"node", "b"}, {"state", "off"}, {"quantize", "4 bars"}}}}});
  s.ok("scene", {{"action", "set"}, {"name", "c only"}, {"actions", {{{"node", "c"}, {"state", "off"}}}}});
  // Comes after the scene is stored, so "c only" keeps its action but has no block left to act on.
  s.edit(vesk::cmd::RemoveNode{c});
  const size_t position = s.position();

  // A name with a quote and a line break reads back intact and is quoted escaped in refusals.
  EXPECT_EQ(s.ok("scenes")["scenes"][0]["name"], odd);
  const Kept kept(s);
  // "say" is only the beginning of the stored name, and a partial match isn't enough. The list of
  // scenes carries the names as they are, line break included.
  EXPECT_EQ(s.refused("fire_scene", {{"name", "say"}}),
            "no scene \"say\" \u2014 the scenes here are: " + odd + ", c only");
  EXPECT_EQ(s.refused("fire_scene", {{"name", "c only"}}), "scene \"c only\" holds no live actions \u2014 re-capture it");
  kept.check(s, "refused fires");

  // Each action on its own grid: a waits for the bar, b for four.
  json view = s.ok("fire_scene", {{"name", odd}});
  // Both wait, in the scene's own order. a has no grid of its own in the scene, so it was stored
  // with one bar.
  EXPECT_EQ(nodes_of(view["armed"]), (std::vector<std::string>{a.text(), b.text()}));
  EXPECT_TRUE(view["muted"].empty());
  // "now" overrides every grid: both off at once, nothing left waiting.
  view = s.ok("fire_scene", {{"name", odd}, {"quantize", "now"}});
  EXPECT_TRUE(view["armed"].empty()) << view;
  // The immediate launches take the place of the two still waiting, so neither will land a second
  // time.
  EXPECT_EQ(nodes_of(view["muted"]), (std::vector<std::string>{a.text(), b.text()}));
  EXPECT_EQ(s.position(), position) << "firing edits nothing";
  EXPECT_TRUE(s.journaled().empty());
}

TEST(LaunchTools, TheMorphCapturesAssignsAndClearsAsOneEntryEach) {
  Stage s;
  EXPECT_EQ(s.refused("morph", {{"action", "capture_a"}}), "nothing to capture \u2014 this patch has no knobs");
  // Never edited, so its knobs have the same value at both ends and must stay out of the pairs.
  const NodeId lfo = s.add("lfo", "lfo");
  const NodeId gain = s.add("gain", "gain");

  const size_t start = s.position();
  json view = s.ok("morph", {{"action", "show"}});
  EXPECT_EQ(view, json({{"a", nullptr}, {"b", nullptr}, {"macro_slot", nullptr}, {"pairs", json::array()}}));
  EXPECT_EQ(s.position(), start) << "show makes no entry";

  s.ok("set_param", {{"node", gain.text()}, {"control", "level"}, {"value", 0.25}});
  view = s.ok("morph", {{"action", "capture_a"}});
  // The number of knobs held by end A. It is kept and not written out, as it depends on how many
  // knobs these two kinds of block have.
  const json count = view["a"];
  ASSERT_TRUE(count.is_number()) << view;
  EXPECT_EQ(s.label(), "capture morph A");
  // Nothing has changed since the first capture, so a count that grew would mean the knobs were
  // added to end A instead of replacing it.
  view = s.ok("morph", {{"action", "capture_a"}});
  EXPECT_EQ(view["a"], count) << "a second capture replaces end A";
  EXPECT_EQ(view["b"], nullptr);
  EXPECT_TRUE(view["pairs"].empty());

  s.ok("set_param", {{"node", gain.text()}, {"control", "level"}, {"value", 0.75}});
  view = s.ok("morph", {{"action", "capture_b"}});
  // Every knob of both blocks is captured twice, but only level differs, with 0.25 at A and 0.75
  // at B.
  ASSERT_EQ(view["pairs"].size(), 1u) << "equal values leave no pair: " << view;
  EXPECT_EQ(view["pairs"][0], json({{"node", gain.text()}, {"name", "gain"}, {"knob", "level"}, {"a", 0.25}, {"b", 0.75}}));
  s.edit(vesk::cmd::RemoveNode{gain});
  view = s.ok("morph", {{"action", "show"}});
  EXPECT_TRUE(view["pairs"].empty()) << "a deleted block leaves the pairs";
  EXPECT_EQ(view["a"], count) << "while the ends still count it";
  (void)lfo;

  const Kept kept(s);
  // The missing slot and the first one past the bank, 8, get the same refusal.
  for (const json& args : {json{{"action", "assign"}}, json{{"action", "assign"}, {"slot", 8}}})
    EXPECT_EQ(s.refused("morph", args), "`assign` needs `slot`, a macro bank slot 0-7") << args;
  kept.check(s, "assign without a slot");

  view = s.ok("morph", {{"action", "assign"}, {"slot", 3}});
  EXPECT_EQ(view["macro_slot"], 3);
  // Slots count from 0 and names from 1, so slot 3 is shown as "Macro 4".
  EXPECT_EQ(view["macro_name"], "Macro 4");
  EXPECT_EQ(s.label(), "morph on macro 4");
  view = s.ok("morph", {{"action", "clear"}});
  EXPECT_EQ(s.label(), "clear morph");
  EXPECT_EQ(view, json({{"a", nullptr}, {"b", nullptr}, {"macro_slot", nullptr}, {"pairs", json::array()}}));
  // A single undo brings back both ends and the macro slot, so clearing must have been one history
  // entry.
  ASSERT_TRUE(s.undo());
  view = s.ok("morph", {{"action", "show"}});
  EXPECT_EQ(view["a"], count);
  EXPECT_TRUE(view["b"].is_number());
  EXPECT_EQ(view["macro_slot"], 3);
  // Just the two set_param calls are journaled. None of the morph actions is, although they do
  // edit the document.
  EXPECT_EQ(s.journaled(), std::vector<std::string>(2, "set_param"));
}

TEST(LaunchTools, PatternBanksEditAndReadBackSelectedAndPlaying) {
  Stage s;
  const NodeId seq = s.add("sequencer", "seq");
  // The root can be given by its id, but it is not a block that can have patterns.
  EXPECT_EQ(s.refused("pattern", {{"node", "0:0"}, {"action", "list"}}), "the root holds no pattern bank");
  const Kept kept(s);
  EXPECT_EQ(s.refused("pattern", {{"node", "seq"}, {"action", "select"}}), "`select` needs `name` \u2014 the pattern's name");
  EXPECT_EQ(s.refused("pattern", {{"node", "seq"}, {"action", "rename"}, {"name", "1"}}), "`rename` needs `to`, the new name");
  EXPECT_EQ(s.refused("pattern", {{"node", "seq"}, {"action", "select"}, {"name", "x"}}),
            "no pattern \"x\" \u2014 this block has no bank (add_pattern opens one)")
      << "the edit layer's sentence, unprefixed";
  kept.check(s, "refused pattern edits");
  // Listing a block without a bank gives an empty list, while selecting from it is refused.
  EXPECT_EQ(s.ok("pattern", {{"node", "seq"}, {"action", "list"}})["patterns"], json::array());

  json view = s.ok("pattern", {{"node", seq.text()}, {"action", "add"}});
  EXPECT_EQ(s.label(), "add pattern");
  // The edit layer names the new pattern first ("1") and stashes the old content as "2".
  EXPECT_EQ(view, json::parse(R"({"node": ")" + seq.text() + R"(", "name": "seq", "patterns": [
      {"name": "2", "selected": false, "playing": false}, {"name": "1", "selected": true, "playing": true}]})"));
  s.ok("pattern", {{"node", "seq"}, {"action", "add"}, {"name", "c"}});
  // An action with a pattern and no state. It gives the rename below a reference to carry along.
  s.ok("scene", {{"action", "set"}, {"name", "s"}, {"actions", {{{"node", "seq"}, {"pattern", "c"}}}}});
  view = s.ok("pattern", {{"node", "seq"}, {"action", "rename"}, {"name", "c"}, {"to", "chorus"}});
  EXPECT_EQ(s.label(), "rename pattern to chorus");
  EXPECT_EQ(s.ok("scenes")["scenes"][0]["actions"][0]["pattern"], "chorus") << "the scene follows the rename";

  // A pattern launch moves what plays; the document's selection stays.
  s.ok("launch", {{"node", "seq"}, {"pattern", "1"}, {"quantize", "now"}});
  view = s.ok("pattern", {{"node", "seq"}, {"action", "list"}});
  EXPECT_EQ(view["patterns"], json::parse(R"([{"name": "2", "selected": false, "playing": false},
      {"name": "1", "selected": false, "playing": true}, {"name": "chorus", "selected": true, "playing": false}])"));

  // Deleting the selected pattern selects the lowest one left.
  view = s.ok("pattern", {{"node", "seq"}, {"action", "delete"}, {"name", "chorus"}});
  EXPECT_EQ(s.label(), "delete pattern chorus");
  // The patterns left are "2" and "1" in that order, and lowest means the first position, not the
  // smaller name.
  EXPECT_EQ(view["patterns"][0]["selected"], true);
  EXPECT_EQ(view["patterns"].size(), 2u);
  view = s.ok("pattern", {{"node", "seq"}, {"action", "select"}, {"name", "1"}});
  EXPECT_EQ(s.label(), "pattern 1");
  EXPECT_EQ(view["patterns"][1]["selected"], true);
  // Adding, renaming, deleting and selecting patterns all edit the document without an entry. Only
  // the launch leaves one.
  EXPECT_EQ(s.journaled(), std::vector<std::string>{"launch"});
}

TEST(LaunchTools, SetLinkRefusesWithoutAHandleEvenToReadBack) {
  Stage s;
  const std::string text =
      "Link is not available here \u2014 only the standalone's transport can join a session (run the app, "
      "`vesk-gui --mcp`); a plugin follows its host's transport and this server has none playing";
  // A call without arguments merely reads the state, but with no handle there is none to show, so
  // it gets the same refusal as a change.
  EXPECT_EQ(s.refused("set_link", json::object()), text);
  EXPECT_EQ(s.refused("set_link", {{"enabled", true}, {"offset_ms", 5}}), text);
  EXPECT_TRUE(s.journaled().empty());
}

TEST(LaunchTools, SetLinkSetsTheOffsetThenTheSwitchAndIsNeverJournaled) {
  Stage s(true);
  json view = s.ok("set_link");
  EXPECT_EQ(view["enabled"], false);
  // Without arguments the handle is only read, and neither setter is called.
  EXPECT_EQ(s.link->calls, std::vector<std::string>{"view"});
  view = s.ok("set_link", {{"offset_ms", 500}});
  EXPECT_EQ(view["offset_ms"], 200) << "the handle clamps";
  view = s.ok("set_link", {{"enabled", true}, {"offset_ms", -12.5}});
  EXPECT_EQ(view["enabled"], true);
  EXPECT_EQ(view["offset_ms"], -12.5) << "one view shows both";
  // In the last request the offset reaches the handle before the switch does, hence "offset" and
  // then "enable" at the end.
  EXPECT_EQ(s.link->calls, (std::vector<std::string>{"view", "offset", "view", "offset", "enable"}));
  EXPECT_TRUE(s.journaled().empty());
  // The link is not part of the patch, so nothing here makes a history entry.
  EXPECT_EQ(s.position(), 0u);
}

// JSON carries no NaN, so the non-finite offset is the service's to refuse.
TEST(LaunchTools, ANonFiniteOffsetIsRefusedBeforeTheSwitchIsTouched) {
  Stage s(true);
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // Calls the service directly, as the client could not send such a number. The true asks for
    // the switch as well, so a check made too late would turn the link on.
    auto r = vesk::agent::set_link(s.service(), true, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "offset_ms must be a number of milliseconds, \u2212200\u2026200");
  }
  // The call list is the real proof: the fake would turn infinity into an ordinary 200, so a value
  // let through might not stand out.
  EXPECT_TRUE(s.link->calls.empty());
  EXPECT_EQ(s.link->state.enabled, false);
}

// The read tools never store a request; the edits do while they run.
TEST(LaunchTools, TheViewsSetNoCurrentRequestAndTheEditsDo) {
  Stage s;
  s.add("gain", "a");
  s.ok("scene", {{"action", "set"}, {"name", "x"}, {"actions", {{{"node", "a"}, {"state", "on"}}}}});
  // Empty means the callback never ran, and "none" means it ran while no request was set. Keeping
  // them apart stops a missed callback from passing as a view without a request.
  std::optional<std::string> seen;
  // Called again before each tool call, which clears the last result and looks at the current
  // request when that call first reaches the document.
  const auto watch = [&] {
    seen.reset();
    s.host->human_after(1, [&](vesk::GraphBuilder&) {
      const auto& request = s.service().current_request();
      seen = request ? request->text : std::string("none");
    });
  };
  watch();
  s.ok("scenes");
  EXPECT_EQ(seen, "none");
  watch();
  s.ok("launches");
  EXPECT_EQ(seen, "none");
  watch();
  s.ok("fire_scene", {{"name", "x"}});
  ASSERT_TRUE(seen);
  // fire_scene is not journaled, yet it has a current request while it runs: the two are separate,
  // and one doesn't follow from the other.
  EXPECT_NE(seen->find("fire_scene"), std::string::npos) << *seen;
  EXPECT_FALSE(s.service().current_request()) << "cleared after the call";

  s.ok("set_transport");
  // Compared with the whole list, so this also shows that the scene and fire_scene calls before it
  // left no entry.
  EXPECT_EQ(s.journaled(), std::vector<std::string>{"set_transport"}) << "journaled even without arguments";
}

}  // namespace launch_tools
