// The osc tool on the application's road, over HTTP: a real editor behind the editor host and an
// OSC input standing in for the application's, owning dorvek_osc's listener on 127.0.0.1 (a free
// port) and the OSC router with its learning table, and applying fired knobs to the editor's
// document. Learn is armed on and cleared from the editor; the listener's switch, what it heard
// and a bound address moving its knob are checked with Debian's `oscsend` as the sender (skipped
// where it is missing).

// The tool table's headers come first: its reply names are then looked up before the edit layer's
// names of the same spelling are seen.
#include "server_rig.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dorvek_osc/recv.hpp"
#include "tools_rig.hpp"
#include "vesk_api/replies/osc.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_engine/edit/deck.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_mcp/server/editor_host.hpp"
#include "vesk_mcp/server/editor_port.hpp"
#include "vesk_midi/learn.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/osc_router.hpp"
#include "vesk_midi/store.hpp"

namespace osc_editor_test {

using namespace vesk;
using json = nlohmann::json;

// Fired knobs land on the editor's document, unrecorded, as a live controller's would.
class KnobSink final : public midi::OscSink {
 public:
  explicit KnobSink(editor::shell::SharedEditor& shared) : shared_(shared) {}
  void fire(const midi::OscFire& action) override {
    if (action.kind != midi::OscFire::Kind::Knob) return;
    (void)shared_.lock()->builder.set_param_value_unrecorded(ParamRef{action.node, action.control}, action.value);
  }

 private:
  editor::shell::SharedEditor& shared_;
};

// The application's OSC input as far as the agent sees it: the real listener on a loopback port
// chosen by the system, its packets pumped into the router on a thread of the input's own.
class ListeningInput final : public agent::OscHandle {
 public:
  ListeningInput(editor::shell::SharedEditor& shared, const Registry& registry)
      : shared_(shared), registry_(registry), sink_(shared) {}
  ~ListeningInput() override { stop(); }

  api::osc::OscServerView view() override {
    std::lock_guard lock(mutex_);
    api::osc::OscServerView v;
    v.enabled = enabled_;
    v.state = listener_ ? "listening" : "off";
    v.port = listener_ ? listener_->local_address().port : 0;
    v.received = received_.load();
    v.parse_errors = listener_ ? listener_->dropped() : 0;
    return v;
  }
  api::osc::OscServerView set_enabled(bool on) override {
    stop();
    if (on) {
      std::lock_guard lock(mutex_);
      enabled_ = true;
      auto bound = dorvek::osc::Listener::bind("127.0.0.1", 0);
      if (bound) {
        listener_.emplace(std::move(*bound));
        stopping_ = false;
        pump_ = std::thread([this] { pump(); });
      }
    }
    return view();
  }
  std::vector<api::osc::OscSeenView> seen(const std::string& filter) override {
    std::vector<api::osc::OscSeenView> out;
    for (const midi::OscSeen& row : midi::osc_seen_matching(router_.ranked(seconds()), filter))
      out.push_back(api::osc::OscSeenView{row.address, row.value, row.activity, row.messages, row.age_seconds});
    return out;
  }
  // What the shell does when the bindings changed: the table built again from the rows in play.
  void reload() {
    midi::MidiMap rows;
    Document doc;
    {
      auto e = shared_.lock();
      rows = e->bindings.cut();
      doc = e->builder.doc();
    }
    router_.replace(midi::OscTable::build(rows, doc, registry_));
  }
  uint16_t port() {
    std::lock_guard lock(mutex_);
    return listener_ ? listener_->local_address().port : 0;
  }

 private:
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
  void stop() {
    stopping_ = true;
    if (pump_.joinable()) pump_.join();
    std::lock_guard lock(mutex_);
    listener_.reset();
    enabled_ = false;
  }
  // The listener is only reset after this thread is joined.
  void pump() {
    dorvek::osc::Listener* listener = nullptr;
    {
      std::lock_guard lock(mutex_);
      listener = &*listener_;
    }
    while (!stopping_) {
      auto in = listener->recv_timeout(std::chrono::milliseconds(50));
      if (!in) continue;
      for (const dorvek::osc::TimedMessage& m : in->packet.messages()) {
        router_.handle(*m.message, sink_, 0, seconds());
        ++received_;
      }
    }
  }

  editor::shell::SharedEditor& shared_;
  const Registry& registry_;
  KnobSink sink_;
  midi::OscRouter router_;
  std::mutex mutex_;
  std::optional<dorvek::osc::Listener> listener_;
  bool enabled_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> received_{0};
  std::thread pump_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A real editor behind the editor host with the listening input, served on a free loopback port,
// one client session, the mapping file in the test's home.
struct LiveStage {
  tools_rig::Home home;
  std::filesystem::path file = home.path / "midi.toml";
  const Registry& reg = nodes::shared_registry();
  bool env_set = [this] { return ::setenv(midi::store::kPathVariable, file.c_str(), 1) == 0; }();
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
      GraphBuilder(reg), reg, storage::Storage(std::make_shared<storage::Fs>(home.path)))};
  std::shared_ptr<ListeningInput> input = std::make_shared<ListeningInput>(shared, reg);
  std::shared_ptr<mcp::SharedGrid> grid;
  std::optional<mcp::Server> server;
  std::optional<server_rig::Client> client;
  int next = 2;

  LiveStage() {
    auto spawned = mcp::Server::spawn(
        [this](std::shared_ptr<dorvek::api::Tiers> tiers, mcp::Runtime rt) -> dorvek::api::SessionFactory {
          auto host = mcp::EditorHost::live(mcp::editor_port(shared), std::make_shared<GestureDeck>(),
                                            std::make_shared<Transport>(), nullptr, input);
          grid = mcp::service_on(host, std::move(rt));
          return [g = grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return mcp::mcp_server(g, tiers, peer); };
        },
        0, mcp::parse_tools("all"));
    if (!spawned) throw std::runtime_error("the server did not start");
    server.emplace(std::move(*spawned));
    client.emplace(server->port());
    if (!client->open()) throw std::runtime_error("no session");
  }
  ~LiveStage() {
    client.reset();
    server->shutdown();
    (void)input->set_enabled(false);
    ::unsetenv(midi::store::kPathVariable);
  }

  json call(json args, std::string_view tool = "osc") {
    auto r = client->post(server_rig::request_body(next++, "tools/call", {{"name", tool}, {"arguments", std::move(args)}}));
    if (!r || r->status != 200) {
      ADD_FAILURE() << tool << ": no answer";
      return json::object();
    }
    return json::parse(r->body)["result"];
  }
  json ok(json args, std::string_view tool = "osc") {
    json r = call(args, tool);
    EXPECT_EQ(r.value("isError", true), false) << args.dump() << ": " << r.dump();
    if (r.contains("structuredContent")) return r["structuredContent"];
    return json::parse(r["content"][0].value("text", "null"), nullptr, false);
  }
  std::string refused(json args, std::string_view tool = "osc") {
    json r = call(args, tool);
    EXPECT_EQ(r.value("isError", false), true) << args.dump() << ": " << r.dump();
    return r["content"][0].value("text", "");
  }
  NodeId add(std::string_view kind, std::string name) {
    auto e = shared.lock();
    const NodeId id = *e->builder.add_node_at(kRootId, kind, Pos{});
    (void)e->builder.apply(cmd::Rename{id, std::move(name)});
    return id;
  }
  float level(NodeId node) {
    auto e = shared.lock();
    const NodeRecord* record = e->builder.doc().node(node);
    for (const ParamValue& p : record->params)
      if (p.name == "level") return p.value;
    return -1.0f;
  }
};

bool have_oscsend() { return std::system("command -v oscsend >/dev/null 2>&1") == 0; }

// Debian's liblo sender: one message with one float.
bool oscsend(uint16_t port, const std::string& address, float value) {
  const std::string command =
      "oscsend 127.0.0.1 " + std::to_string(port) + " " + address + " f " + std::to_string(value) + " 2>&1";
  return std::system(command.c_str()) == 0;
}

// Polls until `done` holds or two seconds pass.
bool within_two_seconds(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

TEST(OscOnTheEditor, LearnIsArmedOnTheEditorOnceTheListenerListensAndClearedThere) {
  LiveStage s;
  const NodeId amp = s.add("vca", "amp");
  EXPECT_EQ(s.refused({{"action", "learn"}, {"node", "amp"}, {"control", "level"}}),
            "the OSC listener is off \u2014 osc(action: enable) first");
  json view = s.ok({{"action", "enable"}});
  ASSERT_EQ(view["server"]["state"], "listening") << view.dump();
  EXPECT_NE(view["server"]["port"], 0);

  const std::string one = "learn takes node+control (a knob), launch (a block), randomize (a block), transport (a "
                          "verb) or take \u2014 exactly one";
  EXPECT_EQ(s.refused({{"action", "learn"}}), one);
  EXPECT_EQ(s.refused({{"action", "learn"}, {"node", "amp"}}), one);
  EXPECT_EQ(s.refused({{"action", "learn"}, {"control", "level"}}), one);
  EXPECT_EQ(s.refused({{"action", "learn"}, {"node", "amp"}, {"control", "level"}, {"take", true}}), one);
  EXPECT_EQ(s.refused({{"action", "learn"}, {"transport", "Play"}}),
            "\"Play\" is not a transport target (play, stop, toggle, tempo)");
  EXPECT_FALSE(s.shared.lock()->osc_learn.has_value()) << "nothing armed by a refusal";

  view = s.ok({{"action", "learn"}, {"node", "amp"}, {"control", "level"}});
  EXPECT_EQ(view["learning"], json({{"node", amp.text()}, {"control", "level"}, {"label", "amp \u2014 level"}}));
  {
    auto e = s.shared.lock();
    ASSERT_TRUE(e->osc_learn.has_value());
    EXPECT_EQ(e->osc_learn->kind, editor::OscLearnTarget::Kind::Knob);
    EXPECT_EQ(e->osc_learn->knob.node, amp);
  }
  view = s.ok({{"action", "learn"}, {"transport", "tempo"}});
  EXPECT_EQ(view["learning"], json({{"transport", "tempo"}, {"label", "transport \u00b7 tempo"}}));

  view = s.ok({{"action", "cancel_learn"}});
  EXPECT_FALSE(view.contains("learning")) << view.dump();
  EXPECT_FALSE(s.shared.lock()->osc_learn.has_value());
  view = s.ok({{"action", "cancel_learn"}});
  EXPECT_TRUE(view.contains("rows")) << "nothing armed: the view, not an error";

  view = s.ok({{"action", "disable"}});
  EXPECT_EQ(view["server"]["state"], "off");
}

TEST(OscOnTheEditor, OscsendIsHeardUnboundThenMovesTheKnobItIsBoundTo) {
  if (!have_oscsend()) GTEST_SKIP() << "oscsend (Debian's liblo-tools) is not installed";
  LiveStage s;
  const NodeId amp = s.add("vca", "amp");
  ASSERT_EQ(s.ok({{"action", "enable"}})["server"]["state"], "listening");
  const uint16_t port = s.input->port();
  s.input->reload();

  ASSERT_TRUE(oscsend(port, "/x", 0.25f));
  json seen;
  ASSERT_TRUE(within_two_seconds([&] {
    seen = s.ok({{"action", "seen"}});
    return seen.contains("seen");
  })) << seen.dump();
  ASSERT_EQ(seen["seen"].size(), 1u) << seen.dump();
  EXPECT_EQ(seen["seen"][0]["address"], "/x");
  EXPECT_EQ(seen["seen"][0]["value"], 0.25);
  EXPECT_EQ(seen["seen"][0]["messages"], 1);
  EXPECT_EQ(s.ok({{"action", "seen"}, {"address", " X "}})["seen"].size(), 1u) << "the filter ignores case and blanks";
  EXPECT_FALSE(s.ok({{"action", "seen"}, {"address", "/y"}}).contains("seen"));

  // Bound, the address moves the knob: the application's input reloads its table as the shell does.
  json bound = s.ok({{"action", "bind"}, {"address", "/x"}, {"node", "amp"}, {"control", "level"}});
  ASSERT_EQ(bound["rows"].size(), 1u) << bound.dump();
  EXPECT_FALSE(bound["rows"][0].contains("dangling")) << bound.dump();
  s.input->reload();
  const float before = s.level(amp);
  ASSERT_TRUE(oscsend(port, "/x", 0.25f));
  EXPECT_TRUE(within_two_seconds([&] { return s.level(amp) != before; }))
      << "level stayed at " << before;
  EXPECT_FLOAT_EQ(s.level(amp), 0.25f) << "0.25 of the sender's [0, 1] is 0.25 of the level's span";
  const json view = s.ok({{"action", "bindings"}});
  EXPECT_EQ(view["server"]["received"], 2) << view.dump();
}

TEST(OscOnTheEditor, TheBindingsToolEditsTheEditorsSetAndItsGotoLeavesTheHumansViewAlone) {
  LiveStage s;
  const NodeId amp = s.add("vca", "amp");
  const NodeId other = s.add("vca", "other");
  // Rows written before bindings were kept per patch: no patch of their own.
  midi::MidiMap old_rows;
  old_rows.mapping.push_back(midi::CcMapping{.cc = 2, .node = amp.text(), .control = "level"});
  old_rows.mapping.push_back(midi::CcMapping{.cc = 3, .node = amp.text(), .control = "level"});
  std::ofstream(s.file, std::ios::binary) << midi::write_map(old_rows);

  json view = s.ok(json::object(), "bindings");
  ASSERT_EQ(view["unscoped"].size(), 2u) << view.dump();
  EXPECT_EQ(view["unscoped"][0]["key"], "unscoped cc2");
  EXPECT_FALSE(view.contains("went") || view.contains("changed"));
  view = s.ok({{"keep", "unscoped cc2"}}, "bindings");
  EXPECT_EQ(view["changed"], "Kept cc2 for this patch") << view.dump();
  ASSERT_EQ(view["rows"].size(), 1u);
  EXPECT_EQ(view["rows"][0]["key"], "cc2");
  EXPECT_EQ(view["unscoped"].size(), 1u);
  view = s.ok({{"clear_unscoped", true}}, "bindings");
  EXPECT_EQ(view["changed"], "Cleared 1 binding(s) from other patches") << view.dump();
  EXPECT_FALSE(view.contains("unscoped"));
  {
    auto e = s.shared.lock();
    ASSERT_EQ(e->bindings.cut().mapping.size(), 1u) << "the editor's own set took the changes";
    EXPECT_EQ(e->bindings.cut().mapping[0].patch, e->document_meta.patch_id);
  }

  // The human has their own view; the agent's goto frames the block in the agent's view only.
  {
    auto e = s.shared.lock();
    const NodeId chosen[] = {other};
    e->select_nodes(chosen);
    e->pan = {12.0f, 34.0f};
    e->zoom = 1.5f;
  }
  view = s.ok({{"goto", "cc2"}, {"panel", true}}, "bindings");
  EXPECT_EQ(view["went"].get<std::string>().rfind("CC 2 \u2192 ", 0), 0u) << view.dump();
  EXPECT_EQ(view["panel"], true);
  auto& session = s.grid->grid()->unguarded().session;
  EXPECT_EQ(session.selection, std::vector<NodeId>{amp});
  {
    auto e = s.shared.lock();
    EXPECT_EQ(e->selection.nodes(), std::vector<NodeId>{other});
    EXPECT_EQ(e->pan, (std::pair<float, float>{12.0f, 34.0f}));
    EXPECT_EQ(e->zoom, 1.5f);
    EXPECT_FALSE(e->bindings_panel.open);
  }
}

}  // namespace osc_editor_test
