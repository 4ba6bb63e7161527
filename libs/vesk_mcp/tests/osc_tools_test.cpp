// The osc, bindings, load_bindings and save_bindings tools over HTTP on a headless host (no editor,
// no listener: the rows go through the service's own set), the mapping file at a temporary path
// (VESK_MIDI_CONFIG): the checks made before any lock, the fixed answers of a server without the
// application, the unbind's choice between one row and every row, and named sets by name.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/store.hpp"
#include "vesk_nodes/table.hpp"

namespace osc_tools_test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using vesk::NodeId;
using vesk::mcp::AdmissionLock;

// Posts tools/call requests as a client would, compares the JSON or refusal text that comes back,
// and then looks behind the server at the service, the document and the mapping file to see what
// the call left there. Each test builds its own OscServed, so no row carries over from one to the
// next. The ok and refused helpers both go through call and differ in the isError they demand.
// Mapping file text is compared whole, and the marker returned when the file can't be opened keeps
// a missing file distinct from an empty one.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The service served on a free loopback port, one client session, the mapping file in the test's
// home, two level knobs ("amp", "amp2").
struct OscServed {
  // Declared first because the path below is built from it; members are destroyed in reverse
  // order, so it also outlives the server and the service that use its directory.
  tools_rig::Home home;
  fs::path file = home.path / "midi.toml";
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  std::shared_ptr<vesk::agent::HeadlessHost> host = std::make_shared<vesk::agent::HeadlessHost>(reg);
  std::shared_ptr<vesk::mcp::SharedGrid> grid;
  std::optional<vesk::mcp::Server> server;
  std::optional<server_rig::Client> client;
  NodeId amp, amp2;
  int next = 2;

  // The variable belongs to the whole process, so it is set before the service is made, and two of
  // these must not be alive at once with different paths.
  OscServed() {
    ::setenv(vesk::midi::store::kPathVariable, file.c_str(), 1);
    // The outer lambda makes the one service and keeps it in grid, which hold_write and the
    // journal checks use later.
    auto spawned = vesk::mcp::Server::spawn(
        [this](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime rt) -> dorvek::api::SessionFactory {
          grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)),
                                       rt, vesk::nodes::shared_registry());
          // The factory captures its own shared pointer, so each session it makes works on that
          // same service and not on a new one.
          return [g = grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) {
            return vesk::mcp::mcp_server(g, tiers, peer);
          };
        },
        0, vesk::mcp::parse_tools("all"));
    if (!spawned) throw std::runtime_error("the server did not start");
    server.emplace(std::move(*spawned));
    client.emplace(server->port());
    if (!client->open()) throw std::runtime_error("no session");
    // The blocks go straight into the document, not through a tool. Tests that compare history
    // positions take their first reading after this, so these edits don't count.
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    amp = *b.add_node_at(vesk::kRootId, "vca", vesk::Pos{});
    (void)b.apply(vesk::cmd::Rename{amp, "amp"});
    amp2 = *b.add_node_at(vesk::kRootId, "vca", vesk::Pos{});
    (void)b.apply(vesk::cmd::Rename{amp2, "amp2"});
  }
  ~OscServed() { ::unsetenv(vesk::midi::store::kPathVariable); }

  // Returns the result member of the reply, whether the tool succeeded or refused. ADD_FAILURE is
  // used because the fatal ASSERT macros can't return from a function that has a value to return.
  json call(std::string_view tool, json args) {
    auto r = client->post(
        server_rig::request_body(next++, "tools/call", {{"name", tool}, {"arguments", std::move(args)}}));
    if (!r || r->status != 200) {
      ADD_FAILURE() << tool << ": no answer";
      return json::object();
    }
    return json::parse(r->body)["result"];
  }
  json ok(std::string_view tool, json args) {
    json r = call(tool, args);
    // The default is the failing value: a result with no isError counts as an error here, and as a
    // success in refused, so neither helper passes on a malformed reply.
    EXPECT_EQ(r.value("isError", true), false) << tool << " " << args.dump() << ": " << r.dump();
    if (r.contains("structuredContent")) return r["structuredContent"];
    // Exceptions are off, so text that isn't JSON gives a discarded value instead of a throw.
    return json::parse(r["content"][0].value("text", "null"), nullptr, false);
  }
  std::string refused(std::string_view tool, json args) {
    json r = call(tool, args);
    EXPECT_EQ(r.value("isError", false), true) << tool << " " << args.dump() << ": " << r.dump();
    return r["content"][0].value("text", "");
  }
  // Turns the callback style of acquire into a blocking call. The callback refers to the local
  // promise, which stays alive because get returns only once the value is set. The lock lasts as
  // long as the returned Held.
  AdmissionLock::Held hold_write() {
    std::promise<AdmissionLock::Held> in;
    grid->grid()->lock().acquire(
        AdmissionLock::Mode::write, nullptr, [&](AdmissionLock::Held h) { in.set_value(std::move(h)); }, {});
    return in.get_future().get();
  }
  size_t position() const { return host->document()->builder().history_position(); }
};

TEST(OscTool, ChecksOnTheArgumentsAloneAnswerWithoutWaitingForTheLock) {
  OscServed s;
  const std::vector<std::tuple<std::string, json, std::string>> cases = {
      {"osc", {{"action", "bind"}, {"node", "amp"}}, "osc(action: Bind) needs `address`"},
      {"osc", {{"action", "unbind"}}, "osc(action: Unbind) needs `address`"},
      {"bindings", {{"keep", "unscoped cc1"}, {"clear_unscoped", true}},
       "bindings: `keep`, `clear_unscoped` and `edit` are one change each \u2014 give one"},
      {"bindings", {{"keep", "unscoped cc1"}, {"edit", "cc1"}},
       "bindings: `keep`, `clear_unscoped` and `edit` are one change each \u2014 give one"},
      {"bindings", {{"clear_unscoped", true}, {"edit", "cc1"}},
       "bindings: `keep`, `clear_unscoped` and `edit` are one change each \u2014 give one"},
      {"bindings", {{"range", {0.2, 0.8}}},
       "bindings: `range`, `scale`, `address`, `cc`, `device` and `remove` need `edit` \u2014 the row's key"},
      {"bindings", {{"remove", true}},
       "bindings: `range`, `scale`, `address`, `cc`, `device` and `remove` need `edit` \u2014 the row's key"},
      {"bindings", {{"edit", "/x"}},
       "bindings: `edit` takes exactly one of `range`, `scale`, `address`, `cc` / `device`, `remove: true`"},
      {"bindings", {{"edit", "/x"}, {"range", {0, 1}}, {"scale", 0.5}},
       "bindings: `edit` takes exactly one of `range`, `scale`, `address`, `cc` / `device`, `remove: true`"},
      {"bindings", {{"edit", "cc1"}, {"cc", 2}, {"remove", true}},
       "bindings: `edit` takes exactly one of `range`, `scale`, `address`, `cc` / `device`, `remove: true`"},
      {"bindings", {{"edit", "/x"}, {"range", {0.5}}}, "bindings: `range` is two numbers, [low, high]"},
      {"bindings", {{"edit", "cc1"}, {"cc", 70000}}, "bindings: `cc` is 0..=127, or 128 = pitch bend, 129 = aftertouch"},
  };
  {
    // A check that needed the lock could not answer while this is held. The scope ends before the
    // edits below, which do need it.
    AdmissionLock::Held held = s.hold_write();
    for (const auto& [tool, args, text] : cases) EXPECT_EQ(s.refused(tool, args), text) << tool << " " << args.dump();
  }
  EXPECT_FALSE(fs::exists(s.file));

  // A cc above 129 but within 16 bits passes the tool and is the row edit's to refuse.
  vesk::midi::MidiMap rows;
  // Written straight to the file, so the edit has to read it from there. The node is given as id
  // text, not as the block's name.
  rows.mapping.push_back(vesk::midi::CcMapping{.cc = 1, .node = s.amp.text(), .control = "level"});
  std::ofstream(s.file, std::ios::binary) << vesk::midi::write_map(rows);
  const std::string before = text_of(s.file);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(s.refused("bindings", {{"edit", "cc1"}, {"cc", 200}}).rfind("200 is not a MIDI source", 0), 0u);
  EXPECT_EQ(text_of(s.file), before);
  // Source and device together count as one change. The key follows both: cc1 becomes cc2@MPK.
  json moved = s.ok("bindings", {{"edit", "cc1"}, {"cc", 2}, {"device", "MPK"}});
  EXPECT_TRUE(moved.contains("changed")) << moved.dump();
  EXPECT_EQ(moved["rows"][0]["key"], "cc2@MPK") << moved.dump();
  EXPECT_EQ(moved["rows"][0]["device"], "MPK");
}

TEST(OscTool, AServerWithoutTheApplicationSaysWhereEachVerbRuns) {
  OscServed s;
  const std::string no_input =
      "OSC input runs in the standalone app \u2014 this server has no listener to start; bindings written here are "
      "played there";
  EXPECT_EQ(s.refused("osc", {{"action", "enable"}}), no_input);
  EXPECT_EQ(s.refused("osc", {{"action", "disable"}}), no_input);
  EXPECT_EQ(s.refused("osc", {{"action", "learn"}, {"take", true}}),
            "OSC learn needs the running app \u2014 this server has no listener; use osc(action: bind) with an "
            "address instead");
  EXPECT_EQ(s.refused("osc", {{"action", "cancel_learn"}}),
            "OSC learn runs in the app \u2014 this server has none pending");
  EXPECT_EQ(s.refused("osc", {{"action", "seen"}}), "seen needs the running app \u2014 this server has no listener");
  // The rows themselves are read and written all the same.
  json view = s.ok("osc", {{"action", "bindings"}});
  // Comparing the whole object also proves that optional members such as server, note and unsaved
  // are absent.
  EXPECT_EQ(view, json({{"config_path", s.file.string()}, {"rows", json::array()}}));
}

TEST(OscTool, UnbindWithOnlyAnAddressAndAControlRemovesEveryRowOnTheAddress) {
  OscServed s;
  const size_t position = s.position();
  json view = s.ok("osc", {{"action", "bind"}, {"address", "/x"}, {"node", "amp"}, {"control", "level"},
                           {"range", {0, 127}}, {"invert", true}});
  ASSERT_EQ(view["rows"].size(), 1u);
  // The block was named "amp" but comes back as its id. The integers 0 and 127 compare equal to
  // 0.0 and 127.0.
  EXPECT_EQ(view["rows"][0], json({{"address", "/x"}, {"node", s.amp.text()}, {"control", "level"},
                                   {"range", {0.0, 127.0}}, {"invert", true}}));
  view = s.ok("osc", {{"action", "bind"}, {"address", "/x"}, {"node", "amp2"}, {"control", "level"}});
  // A second bind on the same address adds a row and doesn't replace the first.
  EXPECT_EQ(view["note"], "/x now drives 2 targets");
  EXPECT_EQ(s.refused("osc", {{"action", "bind"}, {"address", "/y"}, {"slot", 8}}).rfind("macro slots are 0-7", 0),
            0u);
  // Slots count from 0 and the shown names from 1, so slot 7 is Macro 8. It is the third row,
  // after the two on /x.
  view = s.ok("osc", {{"action", "bind"}, {"address", "/y"}, {"slot", 7}});
  EXPECT_EQ(view["rows"][2]["macro_name"], "Macro 8");

  // A named target removes that row alone.
  view = s.ok("osc", {{"action", "unbind"}, {"address", "/x"}, {"node", "amp2"}, {"control", "level"}});
  EXPECT_FALSE(view.contains("note"));
  // Left are /x to amp and /y to the macro.
  EXPECT_EQ(view["rows"].size(), 2u);
  // Put back so that /x has two rows again; the next unbind takes both and leaves one of three.
  ASSERT_TRUE(s.ok("osc", {{"action", "bind"}, {"address", "/x"}, {"node", "amp2"}, {"control", "level"}}).is_object());
  // `control` names no target: both rows on /x go.
  view = s.ok("osc", {{"action", "unbind"}, {"address", "/x"}, {"control", "level"}});
  EXPECT_EQ(view["note"], "removed all 2 rows on /x \u2014 name a target to remove one");
  EXPECT_EQ(view["rows"].size(), 1u);
  EXPECT_EQ(s.refused("osc", {{"action", "unbind"}, {"address", "/x"}}),
            "no OSC binding on /x \u2014 the bindings are: /y -> Macro 8");
  // Neither the undo position nor the journal moves, though rows were added and removed.
  EXPECT_EQ(s.position(), position) << "bindings are no patch edit";
  EXPECT_TRUE(s.grid->grid()->unguarded().journal.entries.empty());
}

TEST(OscTool, NamedSetsAreSavedAndLoadedByName) {
  OscServed s;
  ASSERT_TRUE(s.ok("osc", {{"action", "bind"}, {"address", "/x"}, {"node", "amp"}, {"control", "level"}}).is_object());
  // Taken after the first bind, so it holds /x and must stay the same once a named set is in
  // force.
  const std::string default_set = text_of(s.file);
  // A slash inside a name is accepted, as the next call shows, but a name that climbs out with two
  // dots is refused.
  EXPECT_FALSE(s.refused("save_bindings", {{"name", "../x"}}).empty());
  json saved = s.ok("save_bindings", {{"name", "rig/live"}});
  EXPECT_EQ(saved["bindings"], "rig/live");
  EXPECT_FALSE(saved.contains("unsaved"));
  // Goes to the named set in force, where it stays unsaved until a save; the load below drops it.
  json bound = s.ok("osc", {{"action", "bind"}, {"address", "/z"}, {"slot", 0}});
  EXPECT_EQ(bound["bindings"], "rig/live");
  EXPECT_EQ(bound["unsaved"], true);
  EXPECT_EQ(text_of(s.file), default_set) << "a named set leaves midi.toml alone";
  EXPECT_FALSE(s.refused("load_bindings", {{"name", "nothing-here"}}).empty());
  EXPECT_EQ(s.ok("osc", {{"action", "bindings"}})["bindings"], "rig/live") << "the set in force stays";

  json loaded = s.ok("load_bindings", {{"name", "rig/live"}});
  EXPECT_EQ(loaded["bindings"], "rig/live");
  EXPECT_FALSE(loaded.contains("unsaved")) << "the unsaved row went with the set it was in";
  json rows = s.ok("bindings", json::object());
  // Only /x was there when the set was saved, so /z is gone.
  ASSERT_EQ(rows["rows"].size(), 1u);
  EXPECT_EQ(rows["rows"][0]["key"], "/x");
  EXPECT_EQ(rows["bindings"], "rig/live");
  EXPECT_EQ(rows["panel"], false);
}

}  // namespace osc_tools_test
