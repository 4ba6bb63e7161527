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
#include "hut.hpp"
#include "netns.hpp"

namespace dorvek::link {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using hut::Hut;
using hut::JackServer;
using hut::start_hut;

// Polls done() on the calling thread every 10 ms. Sessions settle on other threads, so the tests
// wait for a state instead of sleeping a fixed time.
template <class F>
bool within(milliseconds limit, F&& done) {
  const auto end = steady_clock::now() + limit;
  while (steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One more look after the deadline, so a condition that came true during the last sleep still
  // counts.
  return done();
}

// beat_interval is in microseconds per beat: 500,000 gives 60,000,000 / 500,000 = 120 BPM.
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
    // mu_ guards tid_, moved_ and done_, the three steps of the handshake with run(): the thread
    // reports its id, this side hands over vb, the thread reports that it has finished.
    std::unique_lock lock(mu_);
    thread_ = std::thread([this, settings] { run(settings); });
    cv_.wait(lock, [&] { return tid_ != 0; });
    if (tid_ < 0) return false;
    // The id names the namespace that vb moves into, so the thread has to be alive here: it is
    // waiting for moved_ in run(). A failed move is passed on too, and run() then goes straight to
    // done_, so the wait below ends either way.
    moved_ = netns::sh("ip link set vb netns " + std::to_string(tid_));
    cv_.notify_all();
    cv_.wait(lock, [&] { return done_; });
    return link_ != nullptr;
  }
  // A std::thread destroyed while joinable ends the process, so the thread is joined even when
  // start() returned false.
  ~SecondHost() {
    if (thread_.joinable()) thread_.join();
  }
  std::unique_ptr<Link>& link() { return link_; }
  std::string error;

 private:
  void run(const SessionSettings& settings) {
    // unshare moves just the calling thread; the test's other threads stay in the first namespace,
    // where va is.
    const bool alone = ::unshare(CLONE_NEWNET) == 0;
    std::unique_lock lock(mu_);
    tid_ = alone ? static_cast<int>(::syscall(SYS_gettid)) : -1;
    cv_.notify_all();
    if (!alone) return;
    cv_.wait(lock, [&] { return moved_.has_value(); });
    // Commands started from this thread run in its namespace.
    if (*moved_ && netns::sh("ip link set lo up && ip addr add 10.200.0.2/24 dev vb && ip link set vb up") &&
        netns::wait_carrier("vb")) {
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
  // 0 until the thread has reported, -1 when it got no namespace, otherwise its thread id.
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
  // This namespace has a loopback too, but the node must report its veth address, the one the
  // other host can reach.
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

  // Destroys the second node and leaves b dangling; nothing below may use it.
  there.link().reset();
  EXPECT_TRUE(within(500ms, [&] { return a.state().peers == 0; }));  // far sooner than its 5 s TTL
}

TEST(LinkSession, ProposalsRaceTheNodesThreads) {
  LINK_IN_NETNS();
  SessionSettings s;
  // A node that is still searching drops proposals, and by default it searches alone for two
  // seconds; zero takes that wait away.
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
  // EXPECT and not ASSERT: a failed ASSERT would return from the test with the proposers still
  // joinable, and their destructors would end the process.
  EXPECT_TRUE(within(3000ms, [&] { return link.state().peers == 1; }));
  std::this_thread::sleep_for(300ms);
  stop = true;
  // The proposers hold a reference to the node, so they must end before it is destroyed.
  for (auto& t : proposers) t.join();
  joined->reset();
  EXPECT_TRUE(within(500ms, [&] { return (*other)->state().peers == 0; }));
}

TEST(LinkSession, TheReferencePeerAndWeShareASession) {
  LINK_IN_NETNS();
  JackServer jack;
  std::string skip;
  auto started = start_hut(jack, skip);
  if (!started) GTEST_SKIP() << skip;
  Hut& hut = *started;
  hut.press('a');  // enable Link
  hut.press('s');  // start/stop sync on
  ASSERT_TRUE(within(1000ms, [&] { return hut.status()->enabled; }));

  auto joined = Link::join(SessionSettings{});
  ASSERT_TRUE(joined) << joined.error().message;
  Link& link = **joined;
  ASSERT_TRUE(within(3000ms, [&] { return link.state().peers == 1 && hut.status()->peers == 1; }))
      << "ours " << link.state().peers << ", LinkHut's " << hut.status()->peers;

  // Read before the key press, since 'e' changes the tempo relative to it. The margin of 0.01
  // covers intervals kept in whole microseconds: 121 BPM is 495,867.8 µs, and 495,868 reads back
  // as 120.99994.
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
