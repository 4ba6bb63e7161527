/*
 * Runs LinkHut on a pseudo-terminal with jackd beside it, and turns LinkHut's redrawn text into
 * status values. start_hut brings up jackd, then makes one Hut after another until one shows a
 * status. A Hut's reader thread cuts the terminal output into lines for parse, which stores a good
 * one under mu_ for status() to copy out. Child ends and reaps its process, so a Hut should go
 * before the JackServer it runs against.
 */
#include "hut.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "netns.hpp"

namespace dorvek::link::hut {

using namespace std::chrono_literals;

Child::~Child() {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    int status;
    // waitpid gives 0 while the program still runs, so it gets about 1 s (100 waits of 10 ms) to
    // obey SIGTERM. Once reaped here, the next call gives -1 and SIGKILL is skipped.
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  if (pty >= 0) ::close(pty);
}

bool Child::alive() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

bool Hut::start() {
  child_.pid = ::forkpty(&child_.pty, nullptr, nullptr, nullptr);
  if (child_.pid < 0) return false;
  if (child_.pid == 0) {
    ::execlp("LinkHut", "LinkHut", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Started after forkpty has filled child_.pty, which the thread reads without a lock.
  reader_ = std::thread([this] { read(); });
  return true;
}

Hut::~Hut() {
  // The reader polls child_.pty, so it is joined here, before child_ is destroyed and closes it.
  // It sees done_ within one 50 ms poll.
  if (child_.pid > 0) ::kill(child_.pid, SIGTERM);
  done_ = true;
  if (reader_.joinable()) reader_.join();
}

void Hut::press(char key) { (void)::write(child_.pty, &key, 1); }

std::optional<HutStatus> Hut::status() {
  std::lock_guard lock(mu_);
  return last_;
}

void Hut::read() {
  std::string line;
  char buf[4096];
  while (!done_) {
    pollfd p{child_.pty, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::read(child_.pty, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      // A line redrawn in place ends in a carriage return alone, so either character completes
      // one. The empty line between "\r\n" is dropped by parse's field count.
      if (buf[i] == '\r' || buf[i] == '\n') {
        parse(line);
        line.clear();
      } else {
        line.push_back(buf[i]);
      }
    }
  }
}

void Hut::parse(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string part;
  while (std::getline(ss, part, '|')) f.push_back(part);
  if (f.size() != 7) return;
  auto trim = [](std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  };
  HutStatus h;
  const std::string enabled = trim(f[0]);
  if (enabled != "yes" && enabled != "no") return;  // the header
  h.enabled = enabled == "yes";
  h.peers = std::atoi(trim(f[1]).c_str());
  h.playing = f[3].find("[playing]") != std::string::npos;
  h.tempo = std::atof(trim(f[4]).c_str());
  h.beats = std::atof(trim(f[5]).c_str());
  h.seen = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  last_ = h;
}

std::unique_ptr<Hut> start_hut(JackServer& jack, std::string& skip) {
  for (const char* program : {"LinkHut", "jackd"})
    if (!netns::have(program)) {
      skip = std::string("the reference peer needs `") + program + "` (Debian's " +
             (std::string(program) == "jackd" ? "jackd2" : "ableton-link-utils") + ")";
      return nullptr;
    }
  // A JACK server of this test's own, so that nothing else on the machine is disturbed.
  jack.name = dorvek::testkit::JackServerName::lease();
  if (!jack.name) {
    skip = "every JACK test server name is in use by other tests";
    return nullptr;
  }
  // The environment is set before the fork, so jackd and each later LinkHut inherit it.
  const std::string server = jack.name->name();
  ::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  jack.child.pid = ::fork();
  if (jack.child.pid < 0) {
    skip = "the JACK server could not be started (fork failed)";
    return nullptr;
  }
  if (jack.child.pid == 0) {
    (void)::freopen("/dev/null", "w", stdout);
    (void)::freopen("/dev/null", "w", stderr);
    // A long client timeout: on a busy machine LinkHut's cycle can take longer than the default
    // half second, and the server would throw it off.
    ::execlp("jackd", "jackd", "-t", "10000", "-n", server.c_str(), "-d", "dummy", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // LinkHut needs the server up; it is started again while the server comes up.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // A round waits up to 250 ms here and 1.5 s for a first status. A Hut that fails is destroyed
    // at the end of its round, so two never run at once.
    std::this_thread::sleep_for(250ms);
    if (!jack.child.alive()) break;
    auto h = std::make_unique<Hut>();
    if (!h->start()) break;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (!h->status() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    if (h->status() && h->alive()) return h;
  }
  skip = "LinkHut did not start against `jackd -d dummy`";
  return nullptr;
}

}  // namespace dorvek::link::hut
