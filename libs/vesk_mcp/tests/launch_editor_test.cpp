// The launch and scene tools on the application's road, over HTTP: with a live editor the service
// hands launches and scene fires to the editor's launch strip (the events its shell is asked to arm
// are what this test reads), reads the editor's overlay for launches, scenes, captures and pattern
// chips, passes the editor's refusals on unchanged, and keeps no launch state of its own.

// The tool table's headers come first: its reply names are then looked up before the edit layer's
// names of the same spelling are seen.
#include "server_rig.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_mcp/server/editor_host.hpp"
#include "vesk_mcp/server/editor_port.hpp"

namespace launch_editor_test {

using namespace vesk;
using json = nlohmann::json;

// A real editor behind the editor host, served on a free loopback port, and one client session.
struct LiveStage {
  tools_rig::Home home;
  const Registry& reg = nodes::shared_registry();
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
      GraphBuilder(reg), reg, storage::Storage(std::make_shared<storage::Fs>(home.path)))};
  std::shared_ptr<mcp::SharedGrid> grid;
  std::optional<mcp::Server> server;
  std::optional<server_rig::ToolClient> client;

  LiveStage() {
    server = server_rig::serve_tools(grid, [this](mcp::Runtime rt) {
      return mcp::service_on(mcp::EditorHost::live(mcp::editor_port(shared), std::make_shared<GestureDeck>(),
                                                   std::make_shared<Transport>(), nullptr, nullptr),
                             std::move(rt));
    });
    if (!server) throw std::runtime_error("the server did not start");
    client.emplace(server->port());
  }
  ~LiveStage() {
    client.reset();
    server->shutdown();
  }

  json ok(std::string_view tool, json args = json::object()) { return client->ok(tool, std::move(args)); }
  std::string refused(std::string_view tool, json args) { return client->refused(tool, std::move(args)); }

  // The human adds a block at the top level.
  NodeId add(std::string_view kind, std::string name) {
    auto e = shared.lock();
    const NodeId id = *e->builder.add_node_at(kRootId, kind, Pos{});
    (void)e->builder.apply(cmd::Rename{id, std::move(name)});
    return id;
  }
  // The launches the editor asked its shell to arm since the last look.
  std::vector<editor::EditorEvent::LaunchPattern> armed() {
    std::vector<editor::EditorEvent::LaunchPattern> out;
    for (editor::EditorEvent& event : shared.lock()->take_outbox())
      if (auto* launch = std::get_if<editor::EditorEvent::LaunchPattern>(&event.value)) out.push_back(*launch);
    return out;
  }
  agent::GridService& service() { return grid->grid()->unguarded(); }
};

TEST(LaunchesOnTheEditor, LaunchesGoToTheEditorsStripAndTheViewIsItsOverlay) {
  LiveStage s;
  const NodeId a = s.add("gain", "a");
  const NodeId b = s.add("gain", "b");
  s.shared.lock()->set_launch_quantize(LaunchQuantize::bars(2));
  (void)s.armed();

  // Off on the session grid: the editor asks its shell to arm it; nothing has landed yet.
  json view = s.ok("launch", {{"node", "a"}, {"state", "off"}});
  EXPECT_EQ(view, json({{"armed", json::array()}, {"muted", json::array()}, {"launch_quantize", "2 bars"}}));
  auto asked = s.armed();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target, LaunchTarget::of_node(a));
  EXPECT_EQ(asked[0].quantize, LaunchQuantize::bars(2));
  EXPECT_EQ(asked[0].action, editor::LaunchAction::Off);

  // The shell mirrors what it holds armed; then the launch lands on its line.
  s.shared.lock()->set_pending_mutes({{a, true}});
  view = s.ok("launches");
  EXPECT_EQ(view["armed"], json::parse(R"([{"node": ")" + a.text() + R"(", "name": "a", "muted": true}])"));
  {
    auto e = s.shared.lock();
    e->set_pending_mutes({});
    e->launch_landed(a, true);
  }
  // An immediate toggle lands at once on the editor's overlay.
  view = s.ok("launch", {{"node", b.text()}, {"state", "toggle"}, {"quantize", "now"}});
  EXPECT_TRUE(view["armed"].empty());
  EXPECT_EQ(view["muted"], json::parse(R"([{"node": ")" + a.text() + R"(", "name": "a"},
                                           {"node": ")" + b.text() + R"(", "name": "b"}])"));
  EXPECT_EQ(s.armed().size(), 1u);

  // The editor's refusal passes through; the service keeps no launch state of its own.
  EXPECT_EQ(s.refused("launch", {{"node", "a"}, {"pattern", "x"}}), "no pattern \"x\" on a");
  EXPECT_TRUE(s.armed().empty());
  EXPECT_TRUE(s.service().offline_launches.launches.empty());
  EXPECT_TRUE(s.service().offline_launches.muted.empty());
  EXPECT_EQ(s.service().journal.entries.size(), 2u);
}

TEST(LaunchesOnTheEditor, ScenesReadCaptureAndFireThroughTheEditor) {
  LiveStage s;
  const NodeId a = s.add("gain", "a");
  const NodeId seq = s.add("sequencer", "seq");
  {
    auto e = s.shared.lock();
    ASSERT_TRUE(e->builder.apply(cmd::AddPattern{seq, std::string("b")}));
    e->session_mutes[a] = true;  // a launch landed: a plays muted though the document says otherwise
    e->session_patterns[seq] = 0;
  }

  // A capture reads the editor's overlay, not the document's flags.
  json view = s.ok("scene", {{"action", "capture"}, {"name", "now"}});
  const json& actions = view["scenes"][0]["actions"];
  ASSERT_EQ(actions.size(), 3u) << actions;
  EXPECT_EQ(actions[0]["state"], "off");
  EXPECT_EQ(actions[2]["pattern"], "1");
  EXPECT_EQ(view["scenes"][0]["active"], true);
  const json chips = s.ok("pattern", {{"node", "seq"}, {"action", "list"}})["patterns"];
  EXPECT_EQ(chips, json::parse(R"([{"name": "1", "selected": false, "playing": true},
                                   {"name": "b", "selected": true, "playing": false}])"));

  s.shared.lock()->session_mutes[a] = false;
  EXPECT_EQ(s.ok("scenes")["scenes"][0]["active"], false);

  // Fires go to the editor; its refusals come back as it words them.
  (void)s.armed();
  view = s.ok("fire_scene", {{"name", "now"}, {"quantize", "bar"}});
  EXPECT_EQ(s.armed().size(), 3u);
  EXPECT_EQ(s.refused("fire_scene", {{"name", "later"}}), "no scene \"later\" \u2014 the scenes here are: now");
  {
    auto e = s.shared.lock();
    ASSERT_TRUE(e->builder.apply(cmd::RemoveNode{a}));
    ASSERT_TRUE(e->builder.apply(cmd::RemoveNode{seq}));
  }
  EXPECT_EQ(s.refused("fire_scene", {{"name", "now"}}),
            "scene \"now\" names only blocks this patch no longer has \u2014 re-capture it");
  EXPECT_TRUE(s.service().offline_launches.launches.empty());
  EXPECT_TRUE(s.service().journal.entries.empty()) << "scene and fire_scene are never journaled";
}

}  // namespace launch_editor_test
