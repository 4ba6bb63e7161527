// The take tool on the application's road, over HTTP: with a live editor a captured phrase lands
// through the editor (its status line and the clip's launch are what this test reads), and the
// record-arm setting read and changed is the editor's own control, refused while its take runs.

// The tool table's headers come first: its reply names are then looked up before the edit layer's
// names of the same spelling are seen.
#include "server_rig.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_mcp/server/editor_host.hpp"
#include "vesk_mcp/server/editor_port.hpp"

namespace take_editor_test {

using namespace vesk;
using json = nlohmann::json;

constexpr float kRate = 48000;
constexpr uint64_t kBeat = 24000;

// A real editor behind the editor host with a deck whose clock the test advances, served on a free
// loopback port, and one client session.
struct LiveStage {
  tools_rig::Home home;
  const Registry& reg = nodes::shared_registry();
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
      GraphBuilder(reg), reg, storage::Storage(std::make_shared<storage::Fs>(home.path)))};
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  std::shared_ptr<Transport> transport = std::make_shared<Transport>();
  std::shared_ptr<mcp::SharedGrid> grid;
  std::optional<mcp::Server> server;
  std::optional<server_rig::ToolClient> client;

  LiveStage() {
    deck->set_sample_rate(kRate);
    deck->set_transport(transport);
    server = server_rig::serve_tools(grid, [this](mcp::Runtime rt) {
      return mcp::service_on(mcp::EditorHost::live(mcp::editor_port(shared), deck, transport, nullptr, nullptr),
                             std::move(rt));
    });
    if (!server) throw std::runtime_error("the server did not start");
    client.emplace(server->port());
  }
  ~LiveStage() {
    client.reset();
    server->shutdown();
  }

  json ok(json args) { return client->ok("take", std::move(args)); }
  std::string refused(json args) { return client->refused("take", std::move(args)); }
  void advance(uint64_t frames) { transport->advance(frames, kRate); }
  void play(uint8_t key, bool on) {
    deck->rolling().note(TransportSnapshot::of(*transport, kRate), key, on, 0, on ? 0.8f : 0.0f);
  }
};

TEST(TakesOnTheEditor, ACaptureLandsThroughTheEditorAndTheSettingIsTheEditorsControl) {
  LiveStage s;
  {
    auto e = s.shared.lock();
    const NodeId keys = *e->builder.add_node_at(kRootId, "keyboard", Pos{});
    (void)e->builder.apply(cmd::Rename{keys, "keys"});
    (void)e->take_outbox();
  }
  s.advance(4 * kBeat);
  s.play(60, true);
  s.advance(kBeat);
  s.play(60, false);
  s.advance(3 * kBeat);

  json landed = s.ok({{"action", "capture"}, {"length_bars", 1}});
  EXPECT_EQ(landed["landed"], json::array({"notes (1 notes)"}));
  EXPECT_EQ(landed["cycle_beats"], 4.0);
  ASSERT_EQ(landed["sequence"]["lanes"].size(), 1u);
  EXPECT_EQ(landed["sequence"]["lanes"][0]["name"], "notes");
  // The editor landed it: its status line says so and it asked for the clip's launch.
  bool status = false, launch = false;
  for (editor::EditorEvent& event : s.shared.lock()->take_outbox()) {
    if (auto* line = std::get_if<editor::EditorEvent::Status>(&event.value))
      status = status || line->text == landed["summary"].get<std::string>();
    launch = launch || std::holds_alternative<editor::EditorEvent::CycleLaunch>(event.value);
  }
  EXPECT_TRUE(status);
  EXPECT_TRUE(launch);

  // The setting is the person's control.
  json view = s.ok({{"action", "set"}, {"div", "1/8"}, {"quantize", "2 bars"}});
  EXPECT_EQ(view, json({{"quantize", "bar"}, {"count", 2}, {"div", "1/8"}}));
  EXPECT_EQ(s.shared.lock()->record_arm.div, "1/8");
  s.shared.lock()->recording = 1;  // the person's take runs
  EXPECT_EQ(s.refused({{"action", "set"}, {"div", "1/4"}}),
            "a take is already recording \u2014 its grid and length were read when it was armed, so changing them now "
            "would move the control without moving the take. Stop the take first (`take` with action `stop`).");
  EXPECT_EQ(s.shared.lock()->record_arm.div, "1/8");
  EXPECT_EQ(s.ok({{"action", "get"}})["div"], "1/8");
  EXPECT_TRUE(s.grid->grid()->unguarded().journal.entries.empty());
}

}  // namespace take_editor_test
