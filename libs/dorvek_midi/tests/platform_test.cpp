// The machine's MIDI service. Without an ALSA sequencer every call fails soft with its text; with
// one (a machine with snd-virmidi loaded) alsa-utils' amidi and aseqdump check that bytes really
// arrive and leave.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "dorvek_midi/clock.hpp"
#include "dorvek_midi/input.hpp"

namespace dorvek::midi {
namespace {

using namespace std::chrono_literals;

bool have_sequencer() { return std::filesystem::exists("/dev/snd/seq"); }

TEST(Platform, WithoutASequencerEveryCallFailsSoft) {
  if (have_sequencer()) GTEST_SKIP() << "an ALSA sequencer is present (/dev/snd/seq)";
  auto ports = input_ports("dorvek-test", platform());
  ASSERT_FALSE(ports);
  EXPECT_TRUE(ports.error().text().starts_with("no MIDI client: ")) << ports.error().text();
  EXPECT_GT(ports.error().text().size(), std::string_view("no MIDI client: ").size());

  auto found = identify("dorvek-test", 0.0f, platform(), [](auto) { ADD_FAILURE() << "listened"; });
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), ports.error());

  auto out = device::open_output("dorvek-test", "", platform());
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("no MIDI client: ")) << out.error();
  EXPECT_TRUE(device::output_port_names("dorvek-test", platform()).empty());
}

// A program run beside the test, its standard output read line by line on a thread of its own.
class Peer {
 public:
  explicit Peer(std::vector<std::string> argv) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      FILE* in = fdopen(fd, "r");
      char line[512];
      while (in && fgets(line, sizeof line, in)) {
        std::lock_guard hold(lock_);
        output_ += line;
        changed_.notify_all();
      }
      if (in) fclose(in);
    });
  }
  ~Peer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }
  // Waits up to `limit` for the output to hold `text`.
  bool wait_for(std::string_view text, std::chrono::milliseconds limit) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return output_.find(text) != std::string::npos; });
  }
  std::string output() {
    std::lock_guard hold(lock_);
    return output_;
  }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string output_;
};

// Runs a command to its end and returns its standard output.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

bool have_program(const std::string& name) { return !run("command -v " + name).empty(); }

TEST(Platform, AmidiBytesReachTheReceiveStep) {
  if (!have_sequencer()) GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq)";
  if (!have_program("amidi")) GTEST_SKIP() << "no amidi (alsa-utils)";
  // "IO  hw:1,0    Virtual Raw MIDI 1-0"
  std::string device, raw_name;
  for (std::string_view rest = run("amidi -l"); !rest.empty();) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto hw = line.find("hw:");
    const auto name = line.find("Virtual Raw MIDI");
    if (hw == std::string_view::npos || name == std::string_view::npos) continue;
    device = std::string(line.substr(hw, line.find(' ', hw) - hw));
    raw_name = std::string(line.substr(name));
    break;
  }
  if (device.empty()) GTEST_SKIP() << "no virtual MIDI device (snd-virmidi)";

  auto ports = input_ports("dorvek-test", platform());
  ASSERT_TRUE(ports) << ports.error().text();
  const MidiPort* port = nullptr;
  for (const auto& p : *ports)
    if (p.name.starts_with(raw_name)) port = &p;
  ASSERT_NE(port, nullptr) << "no sequencer port for " << raw_name;

  auto client = platform().input_client("dorvek-test");
  ASSERT_TRUE(client) << client.error();
  auto entry = (*client)->find(port->id);
  ASSERT_TRUE(entry);
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<MidiMessage> got;
  auto connection = (*client)->connect(*entry, port->name, kDropNonChannel,
                                       [&](double, std::span<const std::uint8_t> bytes) {
                                         std::lock_guard hold(lock);
                                         if (auto m = MidiMessage::decode(bytes)) got.push_back(*m);
                                         arrived.notify_all();
                                       });
  ASSERT_TRUE(connection) << connection.error();
  std::this_thread::sleep_for(100ms);
  run("amidi -p " + device + " -S 'F8 90 3C 40 B2 07 64'");
  std::unique_lock hold(lock);
  ASSERT_TRUE(arrived.wait_for(hold, 3s, [&] { return got.size() >= 2; }));
  EXPECT_EQ(got[0], MidiMessage(MidiMessage::NoteOn{0, 60, 64}));
  EXPECT_EQ(got[1], MidiMessage(MidiMessage::ControlChange{2, 7, 100}));
}

TEST(Platform, AseqdumpSeesTheClock) {
  if (!have_sequencer()) GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq)";
  if (!have_program("aseqdump")) GTEST_SKIP() << "no aseqdump (alsa-utils)";
  Peer dump({"aseqdump"});  // makes a writable port named "aseqdump"
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) {
    names = device::output_port_names("dorvek-test", platform());
    if (std::find(names.begin(), names.end(), "aseqdump:aseqdump") != names.end()) break;
    std::this_thread::sleep_for(50ms);
  }
  auto out = device::open_output("dorvek-test", "aseqdump:aseqdump", platform());
  ASSERT_TRUE(out) << out.error();
  std::this_thread::sleep_for(100ms);
  for (const auto& event : {ClockEvent::start(), ClockEvent::tick(), ClockEvent::song_position(300)})
    ASSERT_TRUE((*out)->send(event.bytes().span()));
  EXPECT_TRUE(dump.wait_for("Song position pointer", 3s)) << dump.output();
  const std::string seen = dump.output();
  EXPECT_NE(seen.find("Start"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Clock"), std::string::npos) << seen;
  EXPECT_NE(seen.find("300"), std::string::npos) << seen;
}

}  // namespace
}  // namespace dorvek::midi
