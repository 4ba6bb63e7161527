// The program among other JACK clients: a second program's input is never fed by its own output,
// and a device is joined by its client's exact name, whatever other clients' names begin with it or
// whatever pattern characters it holds.
//
// The other program is this test program run again as a child (VESK_JACK_PEER set): before the
// tests, it plays the machine's default output through the device layer, says "ready", and ends
// when its standard input closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jack/jack.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dorvek_audio_device/device.hpp"
#include "gui_fixture.hpp"
#include "input_app.hpp"
#include "jack_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"

extern char** environ;

namespace vesk::gui::jack_peers_tests {
namespace {

using namespace std::chrono_literals;
using testing::JackServer;
using testing::ScratchHome;

// The child's part, run before any test when VESK_JACK_PEER is set.
[[maybe_unused]] const bool g_peer = [] {
  if (std::getenv("VESK_JACK_PEER") == nullptr) return false;
  std::string said = "ready";
  std::unique_ptr<dorvek::audio::Stream> stream;
  auto selected = dorvek::audio::select_output(std::nullopt);
  if (!selected) said = selected.error().text();
  if (selected) {
    auto config = dorvek::audio::default_f32_output_config(*selected->device);
    auto opened = config ? selected->device->open_output(*config, [](std::span<float>, size_t, auto&) {}, {})
                         : dorvek::Result<std::unique_ptr<dorvek::audio::Stream>, std::string>(
                               dorvek::unexpected(config.error().text()));
    if (opened && (*opened)->start()) stream = std::move(*opened);
    else said = opened ? "the stream did not start" : opened.error();
  }
  std::printf("%s\n", said.c_str());
  std::fflush(stdout);
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  std::_Exit(0);
}();

// This test program run again as the other program; ended when the value goes.
class Peer {
 public:
  // Empty once the other program plays; else why not.
  std::string start() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.emplace_back("VESK_JACK_PEER=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    std::fflush(nullptr);
    const int spawned = ::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (spawned != 0) {
      pid_ = -1;
      return "the other program could not be started";
    }
    // Its first line, within a generous bound.
    std::string line;
    pollfd p{from_, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(from_, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    if (const size_t end = line.find('\n'); end != std::string::npos) line.resize(end);
    return line == "ready" ? std::string() : "the other program said: " + line;
  }
  ~Peer() { stop(); }
  // Ends the other program and reaps it.
  void stop() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    to_ = from_ = -1;
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

using testing::connections;

std::string client_of(const std::string& port) { return port.substr(0, port.find(':')); }

using testing::InputApp;

// Two programs on a server whose only card plays: the second one's client is renamed by JACK, its
// input's default is the first program's output, and nothing of its own output comes back in.
TEST(JackPeers, TheSecondProgramsInputIsNotFedByItsOwnOutput) {
  JackServer jack;
  if (std::string skip = jack.start(48000, 256, 0); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    Peer first;
    ASSERT_EQ(first.start(), "");
    ASSERT_EQ(jack.ports("vesk:outport").size(), 2u);
    InputApp play;
    for (int attempt = 0; attempt < 3 && play.app->audio() == nullptr; ++attempt) play.app->restart_audio();
    ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
    ASSERT_EQ(play.app->audio()->input_name(), "JACK: vesk") << play.app->audio()->input_status();
    // The second program's ports: on one client, which is not the first's.
    std::vector<std::string> inputs;
    for (const std::string& port : jack.ports(""))
      if (port.find(":inport ") != std::string::npos) inputs.push_back(port);
    ASSERT_EQ(inputs.size(), 2u) << "the input has " << inputs.size() << " channels";
    const std::string own = client_of(inputs[0]);
    EXPECT_NE(own, "vesk");
    EXPECT_EQ(jack.ports(own + ":outport").size(), 2u);
    size_t joined = 0;
    for (const auto& [port, peer] : connections()) {
      if (client_of(port) != own || port.find(":inport ") == std::string::npos) continue;
      EXPECT_NE(client_of(peer), own) << port << " is fed by the program's own " << peer;
      EXPECT_EQ(client_of(peer), "vesk") << port << " is fed by " << peer;
      ++joined;
    }
    EXPECT_EQ(joined, 2u);
    // Neither program's client is a device of the second, but the first one is.
    const std::vector<std::string> names = dorvek::audio::input_device_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "JACK: " + own), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("JACK: vesk")), 1);
    // The other program goes first, and the server drops its client before it is stopped (a
    // server stopped while it drops a client that ended waits on it for its whole timeout).
    first.stop();
    for (int i = 0; i < 1000 && !jack.ports("vesk:").empty(); ++i) std::this_thread::sleep_for(10ms);
  });
}

// A client of the test's own with two capture-like outputs and two playback-like inputs.
class Card {
 public:
  explicit Card(const std::string& name) {
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    if (client_ == nullptr) return;
    for (const char* port : {"capture_1", "capture_2"})
      jack_port_register(client_, port, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    for (const char* port : {"playback_1", "playback_2"})
      jack_port_register(client_, port, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_activate(client_);
  }
  ~Card() {
    if (client_ != nullptr) jack_client_close(client_);
  }
  bool up() const { return client_ != nullptr; }

 private:
  jack_client_t* client_ = nullptr;
};

TEST(JackPeers, ClientsWhoseNamesPrefixOneAnotherOrHoldPatternCharactersAreJoinedExactly) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  const std::vector<std::string> clients = {"card", "card-usb", "c.rd+[1]", "system-usb"};
  jack.take([&] {
    std::vector<std::unique_ptr<Card>> cards;
    for (const std::string& name : clients) {
      cards.push_back(std::make_unique<Card>(name));
      ASSERT_TRUE(cards.back()->up()) << name;
    }
    for (const std::string& name : clients) {
      for (const auto& names : {dorvek::audio::output_device_names(), dorvek::audio::input_device_names()})
        EXPECT_EQ(std::count(names.begin(), names.end(), "JACK: " + name), 1) << name;
    }
    for (const std::string& name : std::vector<std::string>{"card", "c.rd+[1]", "system"}) {
      SCOPED_TRACE(name);
      auto output = dorvek::audio::select_output("JACK: " + name);
      ASSERT_TRUE(output) << output.error().text();
      auto out_config = dorvek::audio::default_f32_output_config(*output->device);
      ASSERT_TRUE(out_config) << out_config.error().text();
      EXPECT_EQ(out_config->channels, 2u);
      auto out = output->device->open_output(*out_config, [](std::span<float>, size_t, auto&) {}, {});
      ASSERT_TRUE(out) << out.error();
      ASSERT_TRUE((*out)->start());
      std::unique_ptr<dorvek::audio::Stream> in;
      if (name != "system") {
        auto input = dorvek::audio::select_input("JACK: " + name);
        ASSERT_TRUE(input) << input.error().text();
        auto in_config = dorvek::audio::f32_input_config(*input->device, 48000);
        ASSERT_TRUE(in_config) << in_config.error().text();
        EXPECT_EQ(in_config->channels, 2u);
        auto opened = input->device->open_input(*in_config, [](std::span<const float>, size_t) {}, {});
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE((*opened)->start());
        in = std::move(*opened);
      }
      size_t outs = 0, ins = 0;
      for (const auto& [port, peer] : connections()) {
        if (port.starts_with("vesk:outport ")) {
          const std::string expected = name + ":playback_" + std::to_string(port.back() - '0' + 1);
          EXPECT_EQ(peer, expected) << port;
          ++outs;
        } else if (port.starts_with("vesk:inport ")) {
          const std::string expected = name + ":capture_" + std::to_string(port.back() - '0' + 1);
          EXPECT_EQ(peer, expected) << port;
          ++ins;
        }
      }
      EXPECT_EQ(outs, 2u);
      EXPECT_EQ(ins, name == "system" ? 0u : 2u);
    }
  });
}

}  // namespace
}  // namespace vesk::gui::jack_peers_tests
