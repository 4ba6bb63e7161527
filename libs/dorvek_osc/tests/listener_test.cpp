/*
 * Runs real listeners on the loopback, sends them UDP datagrams and checks delivery, sender
 * addresses, errors, the drop count, shutdown and moves. Listeners bind to port 0 and the tests
 * read the chosen port back, so they need no fixed free port. The checks on threads compare counts
 * taken before and after, which relies on Linux's /proc and on nothing else starting threads
 * meanwhile.
 */
#include "dorvek_osc/recv.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "osc_bytes.hpp"
#include "udp_peer.hpp"

namespace dorvek::osc {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::UdpSender;

Listener bind_loopback() {
  auto l = Listener::bind("127.0.0.1", 0);
  if (!l) throw std::system_error(l.error());
  return std::move(*l);
}

// Linux keeps one entry here for each thread of the process, the calling one included.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Polls until `done` holds, at most 5 s.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

Bytes numbered(std::int32_t k) { return Bytes{}.str("/n").str(",i").u32(static_cast<std::uint32_t>(k)); }

TEST(OscListener, PortZeroBindsAFreePortAndHandsOnTheSender) {
  Listener l = bind_loopback();
  EXPECT_NE(l.local_address().port, 0);
  EXPECT_FALSE(l.local_address().v6);
  EXPECT_EQ(l.local_address().ip_text(), "127.0.0.1");
  UdpSender sender;
  // 0x3f000000 is the bit pattern of 0.5f, the value expected below.
  ASSERT_TRUE(sender.send(Bytes{}.str("/synth/cutoff").str(",f").u32(0x3f000000).span(), l.local_address().port));
  auto in = l.recv_timeout(5s);
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(in->packet, test::msg("/synth/cutoff", {0.5f}));
  EXPECT_EQ(in->from.ip_text(), "127.0.0.1");
  EXPECT_EQ(in->from.port, sender.port());
  EXPECT_EQ(in->from.text(), "127.0.0.1:" + std::to_string(sender.port()));
  EXPECT_EQ(l.dropped(), 0u);
  EXPECT_FALSE(l.recv_timeout(10ms).has_value());
}

TEST(OscListener, ATakenPortIsTheSystemsErrorAndStartsNoThread) {
  Listener first = bind_loopback();
  // Taken once the first listener's thread is running, so an equal count at the end means the
  // failed bind added none.
  const std::size_t threads = thread_count();
  const auto second = Listener::bind("127.0.0.1", first.local_address().port);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), std::errc::address_in_use) << second.error().message();
  EXPECT_EQ(thread_count(), threads);
}

TEST(OscListener, DatagramsThatAreNotOscAreCountedAndNotDelivered) {
  Listener l = bind_loopback();
  UdpSender sender;
  const std::uint16_t port = l.local_address().port;
  // Neither this text nor the next starts with '/' or '#', so both are refused on their first
  // byte.
  ASSERT_TRUE(sender.send(std::string("x"), port));
  ASSERT_TRUE(sender.send(std::string("hello there"), port));
  // Here the head is valid, but an element size of 6 is not a multiple of 4.
  ASSERT_TRUE(sender.send(test::bundle_head(1).u32(6).span(), port));
  ASSERT_TRUE(sender.send(numbered(1).span(), port));
  // Datagrams are read in order: once the good one arrives, the three before it are counted.
  auto in = l.recv_timeout(5s);
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(in->packet, test::msg("/n", {std::int32_t{1}}));
  // The drops were counted before the good packet was queued, and the queue's mutex makes them
  // visible to this thread.
  EXPECT_EQ(l.dropped(), 3u);
  EXPECT_FALSE(l.recv_timeout(20ms).has_value());
}

TEST(OscListener, AFullQueueDropsLaterDatagramsAndKeepsTheFirstInOrder) {
  Listener l = bind_loopback();
  UdpSender sender;
  const std::uint16_t port = l.local_address().port;
  // Has to exceed kQueueCapacity, or nothing would be dropped and the subtraction below would wrap
  // around.
  constexpr int kSent = 1100;
  for (int k = 0; k < kSent; ++k) {
    ASSERT_TRUE(sender.send(numbered(k).span(), port));
    // The kernel discards datagrams when a socket's receive buffer is full, and those never reach
    // dropped(), so an unbroken burst could spoil the exact count. The call comes after k = 63,
    // 127 and so on.
    if (k % 64 == 63) test::wait_taken(port);
  }
  test::wait_taken(port);
  // The listener thread may still be counting the last drops, hence the polling; the equality that
  // follows also catches a count that is too high.
  ASSERT_TRUE(eventually([&] { return l.dropped() >= kSent - kQueueCapacity; })) << l.dropped();
  EXPECT_EQ(l.dropped(), kSent - kQueueCapacity);
  // A full queue refuses the newest packet, so the survivors are numbers 0 to kQueueCapacity - 1.
  for (std::size_t k = 0; k < kQueueCapacity; ++k) {
    auto in = l.recv_timeout(1s);
    ASSERT_TRUE(in.has_value()) << k;
    ASSERT_EQ(in->packet, test::msg("/n", {static_cast<std::int32_t>(k)}));
  }
  EXPECT_FALSE(l.recv_timeout(20ms).has_value());
}

TEST(OscListener, DroppingStopsTheThreadWithoutTraffic) {
  const std::size_t threads = thread_count();
  auto l = std::make_unique<Listener>(bind_loopback());
  EXPECT_EQ(thread_count(), threads + 1);
  std::this_thread::sleep_for(30ms);  // the thread is waiting in a receive
  const auto start = std::chrono::steady_clock::now();
  // Runs the destructor, which joins the thread, so the measured time covers the whole shutdown.
  l.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  // The read time-out bounds the wait; the bound here only catches a receive that never returns,
  // far above what a busy machine takes.
  EXPECT_LT(took, 10s);
  // The join returns once the thread has exited; the kernel may list its task a moment longer.
  EXPECT_TRUE(eventually([&] { return thread_count() == threads; })) << thread_count() << " threads, " << threads
                                                                     << " before the listener";
  std::printf("dropping a listener took %.1f ms\n",
              std::chrono::duration<double, std::milli>(took).count());
}

TEST(OscListener, BindsExactlyTheHostItIsGiven) {
  Listener l = bind_loopback();
  UdpSender sender;
  const std::uint16_t port = l.local_address().port;
  // 127.0.0.2 is another loopback address: a listener bound to 127.0.0.1 does not hear it.
  ASSERT_TRUE(sender.send(numbered(2).span(), port, "127.0.0.2"));
  // Sent second, so a listener that heard both would hand out 2 first and fail the comparison.
  ASSERT_TRUE(sender.send(numbered(1).span(), port));
  auto in = l.recv_timeout(5s);
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(in->packet, test::msg("/n", {std::int32_t{1}}));
  EXPECT_FALSE(l.recv_timeout(50ms).has_value());
  EXPECT_EQ(l.dropped(), 0u);

  auto v6 = Listener::bind("::1", 0);
  // A machine may have IPv6 turned off, so a failed bind ends the test early without failing it.
  if (!v6) {
    std::printf("no IPv6 loopback here (%s): the IPv6 bind is not checked\n", v6.error().message().c_str());
    return;
  }
  EXPECT_TRUE(v6->local_address().v6);
  EXPECT_EQ(v6->local_address().ip_text(), "::1");
  EXPECT_EQ(v6->local_address().text(), "[::1]:" + std::to_string(v6->local_address().port));
}

TEST(OscListener, AMovedListenerKeepsReceiving) {
  Listener a = bind_loopback();
  Listener b = std::move(a);
  Listener c = bind_loopback();
  // The thread, queue and address first bound for a reach c by way of b, so the port read from c
  // below is a's.
  c = std::move(b);  // c's own listener stops here
  UdpSender sender;
  ASSERT_TRUE(sender.send(numbered(5).span(), c.local_address().port));
  auto in = c.recv_timeout(5s);
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(in->packet, test::msg("/n", {std::int32_t{5}}));
}

}  // namespace
}  // namespace dorvek::osc
