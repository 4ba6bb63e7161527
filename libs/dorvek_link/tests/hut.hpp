#pragma once
// The reference peer for network tests: Debian's LinkHut (ableton-link-utils), a JACK client, run
// against a JACK server of the test's own (`jackd -d dummy`) and driven through a pseudo-terminal.
// Its status line is read as it is redrawn; keys are pressed by writing to the terminal. Both
// programs are ended by their own pids when the test's objects go.
//
//   JackServer jack;
//   std::string skip;
//   auto hut = start_hut(jack, skip);
//   if (!hut) GTEST_SKIP() << skip;
//   hut->press('a');  // enable Link

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "dorvek_testkit/jack_name.hpp"

namespace dorvek::link::hut {

// A program started by the test, ended (by its own pid) when the test ends.
struct Child {
  pid_t pid = -1;
  int pty = -1;
  ~Child();
  bool alive() const;
};

// LinkHut's status line: "enabled | num peers | quantum | start stop sync | tempo | beats | metro".
struct HutStatus {
  bool enabled = false;
  int peers = -1;
  bool playing = false;
  double tempo = 0;
  double beats = 0;  // as shown, two decimals
  std::chrono::steady_clock::time_point seen;  // when the line was read
};

class Hut {
 public:
  bool start();
  ~Hut();
  void press(char key);
  std::optional<HutStatus> status();
  bool alive() const { return child_.alive(); }

 private:
  void read();
  void parse(const std::string& line);

  Child child_;
  std::thread reader_;
  std::atomic<bool> done_{false};
  std::mutex mu_;
  std::optional<HutStatus> last_;
};

// The test's own JACK server (under a leased test server name), with its environment set for
// LinkHut.
struct JackServer {
  std::optional<dorvek::testkit::JackServerName> name;
  Child child;  // ends before the name's lease
};

// Starts the JACK server and LinkHut against it; nothing, with `skip` saying why, where either
// program is missing or does not come up.
std::unique_ptr<Hut> start_hut(JackServer& jack, std::string& skip);

}  // namespace dorvek::link::hut
