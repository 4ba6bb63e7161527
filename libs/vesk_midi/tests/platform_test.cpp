// The machine's MIDI service under the product's client name. Without an ALSA sequencer every call
// fails soft with its text; with one (a machine with snd-virmidi loaded) alsa-utils' amidi and
// aseqdump check that bytes really arrive at open_port's step and leave by open_output's port.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "vesk_midi/input.hpp"
#include "vesk_midi/output.hpp"

namespace vesk::midi {
namespace {

using namespace std::chrono_literals;
using dorvek::midi::ClockEvent;

bool have_sequencer() { return std::filesystem::exists("/dev/snd/seq"); }

TEST(Platform, WithoutASequencerEveryCallFailsSoft) {
  if (have_sequencer()) GTEST_SKIP() << "an ALSA sequencer is present (/dev/snd/seq)";
  auto lister = input::PortLister::create();
  ASSERT_FALSE(lister);
  EXPECT_TRUE(lister.error().starts_with("no MIDI client: ")) << lister.error();
  auto ports = input::input_ports();
  ASSERT_FALSE(ports);
  EXPECT_EQ(ports.error().text(), lister.error());
  auto opened = input::open_port({"14:0", "Midi Through:Midi Through Port-0"}, [](const MidiMessage&) {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), lister.error());
  auto found = input::identify(0.0f);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text(), lister.error());
  auto out = output::open_output("");
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("no MIDI client: ")) << out.error();
  EXPECT_TRUE(output::output_port_names().empty());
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
  // snd-virmidi's sequencer clients are named "Virtual Raw MIDI {card}-{device}", each the
  // other side of the raw MIDI device hw:{card},{device} that amidi writes to.
  auto ports = input::input_ports();
  ASSERT_TRUE(ports) << ports.error().text();
  const MidiPort* port = nullptr;
  std::string device;
  for (const auto& p : *ports) {
    unsigned card = 0, number = 0;
    if (std::sscanf(p.name.c_str(), "Virtual Raw MIDI %u-%u", &card, &number) == 2) {
      port = &p;
      device = "hw:" + std::to_string(card) + "," + std::to_string(number);
      break;
    }
  }
  if (port == nullptr) GTEST_SKIP() << "no virtual MIDI device (snd-virmidi)";

  std::mutex lock;
  std::condition_variable arrived;
  std::vector<MidiMessage> got;
  auto connection = input::open_port(*port, [&](const MidiMessage& m) {
    std::lock_guard hold(lock);
    got.push_back(m);
    arrived.notify_all();
  });
  ASSERT_TRUE(connection) << connection.error();
  std::this_thread::sleep_for(100ms);
  run("amidi -p " + device + " -S 'F8 90 3C 40 B2 07 64'");
  std::unique_lock hold(lock);
  ASSERT_TRUE(arrived.wait_for(hold, 3s, [&] { return got.size() >= 2; }));
  EXPECT_EQ(got[0], MidiMessage(MidiMessage::NoteOn{0, 60, 64}));  // the clock byte was dropped
  EXPECT_EQ(got[1], MidiMessage(MidiMessage::ControlChange{2, 7, 100}));
}

TEST(Platform, AseqdumpSeesTheClock) {
  if (!have_sequencer()) GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq)";
  if (!have_program("aseqdump")) GTEST_SKIP() << "no aseqdump (alsa-utils)";
  Peer dump({"stdbuf", "-oL", "aseqdump"});  // makes a writable port named "aseqdump"
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) {
    names = output::output_port_names();
    if (std::find(names.begin(), names.end(), "aseqdump:aseqdump") != names.end()) break;
    std::this_thread::sleep_for(50ms);
  }
  auto out = output::open_output("aseqdump:aseqdump");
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
}  // namespace vesk::midi
