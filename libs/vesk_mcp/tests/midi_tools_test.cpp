// The midi tool over HTTP: a server on 127.0.0.1 over the agent edit service on a headless host
// (which keeps no binding set, so the rows go through the service's own set), the MIDI inputs on
// dorvek_midi's in-memory service, and the mapping file at a temporary path (VESK_MIDI_CONFIG).
// The argument checks and the lock each action takes, the rows through the server, and a second
// process holding the mapping file's lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dorvek_midi/fake.hpp"
#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_midi/store.hpp"
#include "vesk_nodes/table.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using vesk::NodeId;
using vesk::mcp::AdmissionLock;

std::string midi_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The service served on a free loopback port with the in-memory MIDI service, one client session,
// the mapping file in the test's home, and a level knob ("amp").
struct MidiServed {
  tools_rig::Home home;
  fs::path file = home.path / "midi.toml";
  const vesk::Registry& reg = vesk::nodes::shared_registry();
  std::shared_ptr<vesk::agent::HeadlessHost> host = std::make_shared<vesk::agent::HeadlessHost>(reg);
  dorvek::midi::FakeMidiSystem midi;
  std::mutex slept_mutex;
  std::vector<double> slept;  // each identify's listening time, as it was waited out
  std::shared_ptr<vesk::mcp::SharedGrid> grid;
  std::optional<vesk::mcp::Server> server;
  std::optional<server_rig::ToolClient> client;
  NodeId amp;

  MidiServed() {
    ::setenv(vesk::midi::store::kPathVariable, file.c_str(), 1);
    server = server_rig::serve_tools(grid, [this](vesk::mcp::Runtime rt) {
      auto g = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)), rt, vesk::nodes::shared_registry());
      g->use_midi(midi, [this](std::chrono::duration<double> t) {
        std::lock_guard lock(slept_mutex);
        slept.push_back(t.count());
      });
      return g;
    });
    if (!server) throw std::runtime_error("the server did not start");
    client.emplace(server->port());
    auto guard = host->document();
    vesk::GraphBuilder& b = guard->builder_mut();
    amp = *b.add_node_at(vesk::kRootId, "vca", vesk::Pos{});
    (void)b.apply(vesk::cmd::Rename{amp, "amp"});
  }
  ~MidiServed() { ::unsetenv(vesk::midi::store::kPathVariable); }

  json ok(json args) { return client->ok("midi", std::move(args)); }
  std::string refused(json args) { return client->refused("midi", std::move(args)); }
  // The service's write lock, held by the test until the Held goes.
  AdmissionLock::Held hold_write() {
    std::promise<AdmissionLock::Held> in;
    grid->grid()->lock().acquire(
        AdmissionLock::Mode::write, nullptr, [&](AdmissionLock::Held h) { in.set_value(std::move(h)); }, {});
    return in.get_future().get();
  }
  size_t position() const { return host->document()->builder().history_position(); }
};

TEST(MidiTool, MissingArgumentsAreRefusedBeforeAnyLockInTheOrderTheActionNeedsThem) {
  MidiServed s;
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"action", "map"}}, "midi(action: Map) needs `cc`"},
      {{{"action", "map"}, {"cc", 74}}, "midi(action: Map) needs `node`"},
      {{{"action", "map"}, {"cc", 74}, {"node", "1:0"}}, "midi(action: Map) needs `control`"},
      {{{"action", "map_launch"}, {"cc", 36}}, "midi(action: MapLaunch) needs `node (or scene)`"},
      {{{"action", "map_launch"}}, "midi(action: MapLaunch) needs `cc`"},
      {{{"action", "map_randomize"}, {"cc", 2}}, "midi(action: MapRandomize) needs `node`"},
      {{{"action", "unmap"}}, "midi(action: Unmap) needs `cc`"},
      {{{"action", "unmap_launch"}}, "midi(action: UnmapLaunch) needs `cc`"},
      {{{"action", "unmap_randomize"}}, "midi(action: UnmapRandomize) needs `cc`"},
      {{{"action", "map_take"}}, "midi(action: MapTake) needs `cc`"},
      {{{"action", "unmap_take"}}, "midi(action: UnmapTake) needs `cc`"},
  };
  {
    // Answered while an edit holds the write lock: none of them waits for it.
    AdmissionLock::Held held = s.hold_write();
    for (const auto& [args, text] : cases) EXPECT_EQ(s.refused(args), text) << args.dump();
  }
  EXPECT_FALSE(fs::exists(s.file));
  // A scene alone passes the checks; the service then looks for it.
  EXPECT_EQ(s.refused({{"action", "map_launch"}, {"cc", 36}, {"scene", "verse"}}),
            "no scene \"verse\" \u2014 this patch has no scenes");
  // The source is the service's to refuse, under the write lock.
  EXPECT_EQ(s.refused({{"action", "unmap"}, {"cc", 200}}),
            "200 is not a MIDI source (0..=127 are CCs, 128 = pitch bend, 129 = aftertouch)");
}

TEST(MidiTool, DevicesAndIdentifyNeverWaitForTheLock) {
  MidiServed s;
  AdmissionLock::Held held = s.hold_write();
  EXPECT_EQ(s.ok({{"action", "devices"}}), json::array()) << "no inputs: an empty list";
  s.midi.add_input({.id = "24:0", .name = "Keys"});
  EXPECT_EQ(s.ok({{"action", "devices"}}), json::parse(R"([{"id": "24:0", "name": "Keys"}])"));

  const std::string quiet = "nothing moved in {} s \u2014 turn the knob (or move the wheel) while the call is "
                            "listening, then try again";
  EXPECT_EQ(s.refused({{"action", "identify"}, {"seconds", 0}}), fmt::format(fmt::runtime(quiet), "0.1"));
  EXPECT_EQ(s.refused({{"action", "identify"}, {"seconds", 600}}), fmt::format(fmt::runtime(quiet), "60.0"));
  EXPECT_EQ(s.refused({{"action", "identify"}}), fmt::format(fmt::runtime(quiet), "5.0"));
  {
    std::lock_guard lock(s.slept_mutex);
    EXPECT_EQ(s.slept, (std::vector<double>{static_cast<double>(0.1f), 60.0, 5.0}));
  }
  s.midi.refuse_clients("no sequencer");
  EXPECT_EQ(s.refused({{"action", "devices"}}), "no MIDI client: no sequencer");
}

TEST(MidiTool, RowsGoThroughTheServicesOwnSetAndLeaveTheHistoryAlone) {
  MidiServed s;
  const size_t position = s.position();
  const std::string amp = s.amp.text();
  json view = s.ok({{"action", "map"}, {"cc", 74}, {"node", amp}, {"control", "level"}, {"device", "MPK"},
                    {"scale", 0.5}, {"invert", true}});
  ASSERT_EQ(view["mappings"].size(), 1u) << view.dump();
  EXPECT_EQ(view["mappings"][0]["source"], "cc74");
  EXPECT_EQ(view["mappings"][0]["device"], "MPK");
  EXPECT_EQ(view["mappings"][0]["dangling"], nullptr);
  EXPECT_EQ(view["config_path"], s.file.string());
  EXPECT_FALSE(view.contains("unsaved"));

  view = s.ok({{"action", "map_launch"}, {"cc", 36}, {"node", "amp"}, {"scene", "ignored"}, {"state", "on"},
               {"quantize", "1/8"}});
  ASSERT_EQ(view["launches"].size(), 1u) << view.dump();
  EXPECT_EQ(view["launches"][0]["node"], amp);
  EXPECT_EQ(view["launches"][0]["quantize"], "1/8");
  EXPECT_FALSE(view["launches"][0].contains("scene"));
  view = s.ok({{"action", "map_take"}, {"cc", 129}});
  EXPECT_EQ(view["takes"][0]["source"], "aftertouch");

  EXPECT_EQ(s.refused({{"action", "unmap_launch"}, {"cc", 7}}),
            "no launch binding on any device for cc7 \u2014 the bindings are: any device cc36 -> launch " + amp);
  EXPECT_EQ(s.refused({{"action", "unmap"}, {"cc", 74}, {"device", "mpk"}}),
            "no mapping on mpk for cc74 \u2014 the mappings are: MPK cc74 -> " + amp + ".level");
  view = s.ok({{"action", "unmap_take"}, {"cc", 129}});
  EXPECT_FALSE(view.contains("takes"));
  EXPECT_EQ(s.refused({{"action", "unmap_take"}, {"cc", 129}}), "there are no take bindings to remove");

  // Another program's row reaches the next read.
  vesk::midi::MidiMap rows = *vesk::midi::read_map(midi_file_text(s.file));
  rows.take.push_back(vesk::midi::TakeMapping{.cc = 64});
  std::ofstream(s.file, std::ios::binary) << vesk::midi::write_map(rows);
  view = s.ok({{"action", "mappings"}});
  ASSERT_EQ(view["takes"].size(), 1u) << view.dump();
  EXPECT_EQ(view["takes"][0]["cc"], 64);

  EXPECT_EQ(s.position(), position) << "bindings are not patch edits";
  EXPECT_TRUE(s.grid->grid()->unguarded().journal.entries.empty());
}

// A second process holding the mapping file's lock (as another instance writing it would) makes the
// edit wait for it; the edit then starts from the file that process wrote, so neither row is lost.
TEST(MidiTool, AnEditWaitsForAnotherProcessHoldingTheMappingFilesLock) {
  MidiServed s;
  ASSERT_TRUE(s.ok({{"action", "map_take"}, {"cc", 64}}).contains("takes"));
  vesk::midi::MidiMap theirs = *vesk::midi::read_map(midi_file_text(s.file));
  theirs.take.push_back(vesk::midi::TakeMapping{.device = "pedal", .cc = 65});
  const std::string their_text = vesk::midi::write_map(theirs);
  const std::string lock_path = s.file.string() + ".lock";
  const std::string file_path = s.file.string();
  constexpr int kHoldMs = 400;

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on: the parent has threads.
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0666);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(2);
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    const int out = ::open(file_path.c_str(), O_WRONLY | O_TRUNC, 0666);
    if (out < 0 || ::write(out, their_text.data(), their_text.size()) != static_cast<ssize_t>(their_text.size()))
      ::_exit(4);
    ::close(out);
    const timespec hold{0, kHoldMs * 1000000L};
    ::nanosleep(&hold, nullptr);
    ::_exit(0);  // the lock goes with the process
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other process took the lock";
  ::close(ready[0]);

  const auto start = std::chrono::steady_clock::now();
  const json view = s.ok({{"action", "map_take"}, {"cc", 66}});
  const auto waited = std::chrono::steady_clock::now() - start;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_GE(waited, std::chrono::milliseconds(kHoldMs / 2)) << "the edit waited for the lock";
  const vesk::midi::MidiMap rows = *vesk::midi::read_map(midi_file_text(s.file));
  ASSERT_EQ(rows.take.size(), 3u) << midi_file_text(s.file);
  EXPECT_EQ(view["takes"].size(), 3u) << view.dump();
}

}  // namespace
