// Sessions between whole nodes: two of ours on two hosts (a veth pair between two network
// namespaces), and ours beside the reference peer, Debian's LinkHut (ableton-link-utils, a JACK
// client, run against `jackd -d dummy` and driven through a pseudo-terminal).

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dorvek_link/net.hpp"
#include "netns.hpp"

namespace dorvek::link {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

template <class F>
bool within(milliseconds limit, F&& done) {
  const auto end = steady_clock::now() + limit;
  while (steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

double bpm_of(const SessionState& s) { return 60'000'000.0 / double(s.timeline.beat_interval); }

// A second host: a thread that moves into a network namespace of its own, takes the far end of a
// veth pair and joins a node there. The node's sockets live in that namespace whatever thread later
// calls it.
class SecondHost {
 public:
  // Makes the pair va (10.200.0.1/24, here) ↔ vb (10.200.0.2/24, there); false when it cannot.
  bool start(const SessionSettings& settings) {
    if (!netns::sh("ip link add va type veth peer name vb && ip addr add 10.200.0.1/24 dev va && ip link set va up"))
      return false;
    std::unique_lock lock(mu_);
    thread_ = std::thread([this, settings] { run(settings); });
    cv_.wait(lock, [&] { return tid_ != 0; });
    if (tid_ < 0) return false;
    moved_ = netns::sh("ip link set vb netns " + std::to_string(tid_));
    cv_.notify_all();
    cv_.wait(lock, [&] { return done_; });
    return link_ != nullptr;
  }
  ~SecondHost() {
    if (thread_.joinable()) thread_.join();
  }
  std::unique_ptr<Link>& link() { return link_; }
  std::string error;

 private:
  void run(const SessionSettings& settings) {
    const bool alone = ::unshare(CLONE_NEWNET) == 0;
    std::unique_lock lock(mu_);
    tid_ = alone ? static_cast<int>(::syscall(SYS_gettid)) : -1;
    cv_.notify_all();
    if (!alone) return;
    cv_.wait(lock, [&] { return moved_.has_value(); });
    // Commands started from this thread run in its namespace.
    if (*moved_ && netns::sh("ip link set lo up && ip addr add 10.200.0.2/24 dev vb && ip link set vb up")) {
      auto joined = Link::join(settings);
      if (joined) link_ = std::move(*joined);
      else error = joined.error().message;
    }
    done_ = true;
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::thread thread_;
  int tid_ = 0;
  std::optional<bool> moved_;
  bool done_ = false;
  std::unique_ptr<Link> link_;
};

TEST(LinkSession, TwoNodesOnTwoHostsShareTempoAndPartWithAByebye) {
  LINK_IN_NETNS();
  SessionSettings s;
  s.tempo = 100;
  SecondHost there;
  if (!there.start(s)) GTEST_SKIP() << "a second host could not be made (veth pair and a second namespace) " << there.error;
  auto here = Link::join(s);
  ASSERT_TRUE(here) << here.error().message;
  Link& a = **here;
  Link& b = *there.link();
  EXPECT_EQ(a.endpoint().address, Ipv4::of(10, 200, 0, 1));
  EXPECT_EQ(b.endpoint().address, Ipv4::of(10, 200, 0, 2));
  ASSERT_TRUE(within(3000ms, [&] { return a.state().peers == 1 && b.state().peers == 1; }))
      << a.state().peers << " " << b.state().peers;
  EXPECT_EQ(a.state().session, b.state().session);

  a.propose_tempo(a.clock().now(), 133);
  EXPECT_TRUE(within(1000ms, [&] { return b.state().timeline.beat_interval == beat_interval(133); }));
  b.propose_tempo(b.clock().now(), 87);
  EXPECT_TRUE(within(1000ms, [&] { return a.state().timeline.beat_interval == beat_interval(87); }));
  a.propose_start_stop(true, a.clock().now());
  EXPECT_TRUE(within(1000ms, [&] { return b.state().start_stop && b.state().start_stop->playing; }));

  there.link().reset();
  EXPECT_TRUE(within(500ms, [&] { return a.state().peers == 0; }));  // far sooner than its 5 s TTL
}

TEST(LinkSession, ProposalsRaceTheNodesThreads) {
  LINK_IN_NETNS();
  SessionSettings s;
  s.found_after = 0;
  auto joined = Link::join(s);
  ASSERT_TRUE(joined) << joined.error().message;
  auto other = Link::join(s);
  ASSERT_TRUE(other) << other.error().message;
  Link& link = **joined;
  std::atomic<bool> stop{false};
  std::vector<std::thread> proposers;
  for (int t = 0; t < 2; ++t)
    proposers.emplace_back([&, t] {
      for (int i = 0; !stop.load(); ++i) {
        link.propose_tempo(link.clock().now(), 90 + (i % 40) + t);
        link.propose_start_stop(i % 2 == 0, link.clock().now());
        (void)link.state();
        std::this_thread::sleep_for(1ms);
      }
    });
  EXPECT_TRUE(within(3000ms, [&] { return link.state().peers == 1; }));
  std::this_thread::sleep_for(300ms);
  stop = true;
  for (auto& t : proposers) t.join();
  joined->reset();
  EXPECT_TRUE(within(500ms, [&] { return (*other)->state().peers == 0; }));
}

// A program started by the test, ended (by its own pid) when the test ends.
struct Child {
  pid_t pid = -1;
  int pty = -1;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status;
      for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
    }
    if (pty >= 0) ::close(pty);
  }
  bool alive() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
};

// LinkHut's status line: "enabled | num peers | quantum | start stop sync | tempo | beats | metro".
struct HutStatus {
  bool enabled = false;
  int peers = -1;
  bool playing = false;
  double tempo = 0;
};

class Hut {
 public:
  bool start() {
    child_.pid = ::forkpty(&child_.pty, nullptr, nullptr, nullptr);
    if (child_.pid < 0) return false;
    if (child_.pid == 0) {
      ::execlp("LinkHut", "LinkHut", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    reader_ = std::thread([this] { read(); });
    return true;
  }
  ~Hut() {
    if (child_.pid > 0) ::kill(child_.pid, SIGTERM);
    done_ = true;
    if (reader_.joinable()) reader_.join();
  }
  void press(char key) { (void)::write(child_.pty, &key, 1); }
  std::optional<HutStatus> status() {
    std::lock_guard lock(mu_);
    return last_;
  }
  bool alive() const { return child_.alive(); }

 private:
  void read() {
    std::string line;
    char buf[4096];
    while (!done_) {
      pollfd p{child_.pty, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(child_.pty, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\r' || buf[i] == '\n') {
          parse(line);
          line.clear();
        } else {
          line.push_back(buf[i]);
        }
      }
    }
  }
  void parse(const std::string& line) {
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
    std::lock_guard lock(mu_);
    last_ = h;
  }

  Child child_;
  std::thread reader_;
  std::atomic<bool> done_{false};
  std::mutex mu_;
  std::optional<HutStatus> last_;
};

TEST(LinkSession, TheReferencePeerAndWeShareASession) {
  LINK_IN_NETNS();
  for (const char* program : {"LinkHut", "jackd"})
    if (!netns::have(program))
      GTEST_SKIP() << "the reference peer needs `" << program << "` (Debian's "
                   << (std::string(program) == "jackd" ? "jackd2" : "ableton-link-utils") << ")";
  // A JACK server of this test's own, so that nothing else on the machine is disturbed.
  const std::string server = "dorvek-link-" + std::to_string(::getpid());
  ::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  Child jack;
  jack.pid = ::fork();
  ASSERT_GE(jack.pid, 0);
  if (jack.pid == 0) {
    ::freopen("/dev/null", "w", stdout);
    ::freopen("/dev/null", "w", stderr);
    ::execlp("jackd", "jackd", "-n", server.c_str(), "-d", "dummy", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // LinkHut needs the server up; it is started again while the server comes up.
  std::unique_ptr<Hut> started;
  for (int attempt = 0; attempt < 20 && !started; ++attempt) {
    std::this_thread::sleep_for(250ms);
    if (!jack.alive()) break;
    auto h = std::make_unique<Hut>();
    if (!h->start()) break;
    if (within(1500ms, [&] { return h->status().has_value(); }) && h->alive()) started = std::move(h);
  }
  if (!started) GTEST_SKIP() << "LinkHut did not start against `jackd -d dummy`";
  Hut& hut = *started;
  hut.press('a');  // enable Link
  hut.press('s');  // start/stop sync on
  ASSERT_TRUE(within(1000ms, [&] { return hut.status()->enabled; }));

  auto joined = Link::join(SessionSettings{});
  ASSERT_TRUE(joined) << joined.error().message;
  Link& link = **joined;
  ASSERT_TRUE(within(3000ms, [&] { return link.state().peers == 1 && hut.status()->peers == 1; }))
      << "ours " << link.state().peers << ", LinkHut's " << hut.status()->peers;

  const double hut_tempo = hut.status()->tempo;
  hut.press('e');  // one BPM faster
  EXPECT_TRUE(within(1000ms, [&] { return std::abs(bpm_of(link.state()) - (hut_tempo + 1)) < 0.01; }))
      << bpm_of(link.state());
  link.propose_tempo(link.clock().now(), 133);
  EXPECT_TRUE(within(1000ms, [&] { return std::abs(hut.status()->tempo - 133) < 0.01; })) << hut.status()->tempo;

  hut.press(' ');  // LinkHut starts
  EXPECT_TRUE(within(1000ms, [&] { return link.state().start_stop && link.state().start_stop->playing; }));
  link.propose_start_stop(false, link.clock().now());
  EXPECT_TRUE(within(1000ms, [&] { return !hut.status()->playing; }));
  link.propose_start_stop(true, link.clock().now());
  EXPECT_TRUE(within(1000ms, [&] { return hut.status()->playing; }));

  joined->reset();
  EXPECT_TRUE(within(1000ms, [&] { return hut.status()->peers == 0; }));
  hut.press('q');
}

}  // namespace
}  // namespace dorvek::link
