/*
 * Runs real Link nodes over real sockets in a network namespace and watches them from outside.
 * Capture listens on the discovery group as another host would, ping asks a node's responder
 * directly, and thread_names reads the process's threads from /proc. Since nodes work on their own
 * threads, tests wait with eventually for a state to appear, and use fixed waits of 300 ms where
 * something must not happen. A test that counts a node's datagrams opens its Capture before the
 * join, as a socket gets nothing sent before its own membership.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "dorvek_link/net.hpp"
#include "netns.hpp"

namespace dorvek::link {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

const Ipv4 kGroup = Ipv4::of(224, 76, 78, 75);
const Ipv4 kLo = Ipv4::of(127, 0, 0, 1);
const Ipv4 kVa = Ipv4::of(10, 200, 0, 1);
const Ipv4 kVb = Ipv4::of(10, 200, 0, 2);

// Ipv4 values are in host byte order here, and the socket calls need network order.
sockaddr_in sock4(Ipv4 a, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(a.value());
  sa.sin_port = htons(port);
  return sa;
}

// A second host's view of the group: every discovery datagram that reaches 20808 on the given
// interfaces.
class Capture {
 public:
  explicit Capture(const std::vector<Ipv4>& on) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The node under test binds port 20808 too, so the port has to be shared; a multicast datagram
    // is then delivered to both sockets.
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    const sockaddr_in any = sock4(Ipv4{}, 20808);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    // Membership is per interface, so a datagram sent on an interface outside `on` is not asked
    // for.
    for (Ipv4 i : on) {
      ip_mreq m{};
      m.imr_multiaddr.s_addr = htonl(kGroup.value());
      m.imr_interface.s_addr = htonl(i.value());
      EXPECT_EQ(::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m), 0) << i.text();
    }
  }
  ~Capture() { ::close(fd_); }

  struct Got {
    std::vector<uint8_t> bytes;
    Discovery message;
  };
  // The next discovery datagram from `from` within `wait`.
  std::optional<Got> next(NodeId from, milliseconds wait) {
    // One deadline covers the whole search: datagrams from other nodes or that do not decode use
    // up the wait and do not restart it.
    const auto end = steady_clock::now() + wait;
    for (;;) {
      // Cut to whole milliseconds, so with less than 1 ms left the search ends instead of polling
      // with 0.
      const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, int(left)) <= 0) return std::nullopt;
      std::vector<uint8_t> buf(2048);
      const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      // An empty datagram also gives 0 on UDP and does not mean the end of a stream.
      if (n <= 0) continue;
      buf.resize(size_t(n));
      auto d = Discovery::decode(buf);
      if (d && d->node_id == from) return Got{buf, *d};
    }
  }

 private:
  int fd_ = -1;
};

std::optional<Ipv4> endpoint_address(const Discovery& d) {
  if (const Endpoint* e = first<Endpoint>(d.entries)) return e->address;
  return std::nullopt;
}

// The names of this process's threads by thread id.
std::map<int, std::string> thread_names() {
  // Ordered by thread id, which the start order test relies on.
  std::map<int, std::string> out;
  DIR* dir = ::opendir("/proc/self/task");
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    // A thread may exit between the listing and this read; its name is then left empty.
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    out[std::atoi(e->d_name)] = name;
  }
  ::closedir(dir);
  return out;
}

// With 0 the node founds a session at once, so tests need not wait for it; with nullopt it never
// founds one and stays unjoined unless it meets a peer.
SessionSettings quick(std::optional<int64_t> found_after = 0) {
  SessionSettings s;
  s.found_after = found_after;
  return s;
}

// A veth pair with va addressed, once va is running.
bool add_veth() {
  // vb is brought up as well because one end of a veth pair has no carrier while the other is
  // down.
  return netns::sh("ip link add va type veth peer name vb && ip addr add 10.200.0.1/24 dev va && "
                   "ip link set va up && ip link set vb up") &&
         netns::wait_carrier("va");
}

// A bound for a stuck node, far above what a busy machine takes.
constexpr milliseconds kPatience = 20000ms;

template <class F>
bool eventually(F&& done, milliseconds within = kPatience) {
  const auto end = steady_clock::now() + within;
  while (steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // A last check after the deadline, so a condition that came true during the final sleep still
  // counts, and `done` runs at least once.
  return done();
}

TEST(LinkNode, ThreadsStartInOrderAndADropEndsThem) {
  LINK_IN_NETNS();
  const auto before = thread_names();
  auto link = Link::join(quick());
  ASSERT_TRUE(link) << link.error().message;
  std::vector<std::string> expect;
  // The kernel keeps 15 characters of a thread's name, so longer expected names are cut to match.
  for (const std::string& n : Link::thread_names()) expect.push_back(n.substr(0, 15));
  std::vector<std::string> started;
  // Each thread names itself as it begins.
  eventually(
      [&] {
        // Rebuilt at each try, since a thread that has not yet named itself still carries its
        // creator's name. Threads that were there before the join are left out, as is the
        // measurement thread, which runs just while a peer is measured.
        started.clear();
        for (const auto& [tid, name] : thread_names())
          if (!before.count(tid) && name.rfind("dorvek-link-", 0) == 0 && name != "dorvek-link-mea") started.push_back(name);
        return started.size() == expect.size();
      });
  EXPECT_EQ(started, expect);  // thread ids rise in start order
  const auto t0 = steady_clock::now();
  link->reset();
  const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
  // The time is recorded for the report and not checked, as a busy machine could make any limit
  // fail.
  RecordProperty("drop_ms", int(took));
  // The joins return once the threads have exited; the kernel may list their tasks a moment longer.
  eventually(
      [&] {
        for (const auto& [tid, name] : thread_names())
          if (name.rfind("dorvek-link-", 0) == 0) return false;
        return true;
      });
  for (const auto& [tid, name] : thread_names()) EXPECT_NE(name.rfind("dorvek-link-", 0), 0u) << name;
}

TEST(LinkNode, EachInterfaceGetsItsOwnEndpointAndItsOwnByebye) {
  LINK_IN_NETNS();
  if (!add_veth()) GTEST_SKIP() << "a veth pair could not be made in the namespace";
  // Listening on both interfaces lets the test see one datagram for each.
  Capture cap({kLo, kVa});
  auto link = Link::join(quick());
  ASSERT_TRUE(link) << link.error().message;
  const NodeId id = (*link)->node_id();
  const uint16_t port = (*link)->endpoint().port;
  EXPECT_EQ((*link)->joined_interfaces(), (std::vector<Interface>{{kVa, Ipv4::of(255, 255, 255, 0)}, {kLo, Ipv4::of(255, 0, 0, 0)}}));
  EXPECT_EQ((*link)->endpoint().address, kVa);  // the first joined interface
  // The two may arrive in either order, and a multiset still fails if one address comes twice.
  std::multiset<Ipv4> seen;
  for (int i = 0; i < 2; ++i) {
    auto got = cap.next(id, kPatience);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->message.kind, 1);
    const Endpoint* ep = first<Endpoint>(got->message.entries);
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->port, port);
    seen.insert(ep->address);
  }
  EXPECT_EQ(seen, (std::multiset<Ipv4>{kLo, kVa}));
  ASSERT_TRUE((*link)->state().joined);
  link->reset();
  int byes = 0;
  // Each datagram from the node starts a new 300 ms wait, so the loop ends after that much
  // silence. Alives still queued from before the drop are passed over by their kind.
  while (auto got = cap.next(id, 300ms)) {
    if (got->message.kind != 3) continue;
    // 20 bytes is a message with no entries. The 80-byte alive built further down shows the sum:
    // 20 and entries of 32, 16 and 12 bytes.
    EXPECT_EQ(got->bytes.size(), 20u);
    ++byes;
  }
  EXPECT_EQ(byes, 2);
}

TEST(LinkNode, ANamedInterfaceIsTheOnlyOneUsed) {
  LINK_IN_NETNS();
  if (!add_veth()) GTEST_SKIP() << "a veth pair could not be made in the namespace";
  // Loopback is captured too, so that a datagram wrongly sent there would be seen and fail the
  // address check below.
  Capture cap({kLo, kVa});
  JoinOptions o;
  o.interface = kVa;
  auto link = Link::join_on(quick(), o);
  ASSERT_TRUE(link) << link.error().message;
  EXPECT_EQ((*link)->joined_interfaces(), (std::vector<Interface>{{kVa, Ipv4::of(255, 255, 255, 255)}}));
  for (int i = 0; i < 3; ++i) {
    auto got = cap.next((*link)->node_id(), kPatience);
    ASSERT_TRUE(got);
    EXPECT_EQ(endpoint_address(got->message), kVa);
  }
}

TEST(LinkNode, OnlyLoopbackAnnouncesLoopback) {
  LINK_IN_NETNS();
  auto link = Link::join(quick());
  ASSERT_TRUE(link) << link.error().message;
  // The namespace has no other interface, so loopback is both joined and announced.
  EXPECT_EQ((*link)->joined_interfaces(), (std::vector<Interface>{{kLo, Ipv4::of(255, 0, 0, 0)}}));
  EXPECT_EQ((*link)->endpoint().address, kLo);
}

TEST(LinkNode, NothingJoinableIsAnError) {
  LINK_IN_NETNS();
  JoinOptions o;
  o.interface = Ipv4::of(10, 9, 9, 9);  // no such address here
  auto link = Link::join_on(quick(), o);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message, "no interface would join 224.76.78.75");
}

// Sends a ping to the node's responder and returns the pong, if one comes within 300 ms.
std::optional<Measurement> ping(const Link& link, int64_t t) {
  // The socket is not bound by hand: the first send gives it a port, and the pong comes back to
  // that port.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to = sock4(link.endpoint().address, link.endpoint().port);
  const auto bytes = measure::ping(t);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  pollfd p{fd, POLLIN, 0};
  std::optional<Measurement> out;
  // Silence and an answer that does not decode both give nothing to the caller.
  if (::poll(&p, 1, 300) > 0) {
    std::vector<uint8_t> buf(600);
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n > 0) out = Measurement::decode(std::span<const uint8_t>(buf.data(), size_t(n)));
  }
  ::close(fd);
  return out;
}

TEST(LinkNode, OnlyAJoinedNodeAnswersPingsAndSaysGoodbye) {
  LINK_IN_NETNS();
  Capture cap({kLo});
  {
    auto alone = Link::join(quick(std::nullopt));  // never founds
    ASSERT_TRUE(alone) << alone.error().message;
    EXPECT_FALSE(ping(**alone, 5));
    // Read before the drop, because the node is gone when the capture is searched.
    const NodeId id = (*alone)->node_id();
    alone->reset();
    // The capture has been open since before the join, so this covers the node's whole life: it
    // sent no discovery datagram at all, not just no goodbye.
    EXPECT_FALSE(cap.next(id, 300ms));
  }
  auto link = Link::join(quick());
  ASSERT_TRUE(link) << link.error().message;
  // Pings go unanswered until the node has a session, so the test waits for that first.
  ASSERT_TRUE(eventually([&] { return (*link)->state().joined; }));
  auto pong = ping(**link, 77);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->kind, 2);
  EXPECT_EQ(first<Session>(pong->entries)->id, (*link)->state().session);
  EXPECT_EQ(first<HostTime>(pong->entries)->micros, 77);
}


// An alive of the node's own session whose first 512 bytes also make a whole message: read in part
// it would be taken; it must be dropped whole.
std::vector<uint8_t> oversized_alive(NodeId from, NodeId session, size_t size) {
  // The sizes are chosen so that a cut falls between two entries: 80 + 54 * 8 = 512 and 80 + 65 *
  // 8 = 600. A cut inside an entry would fail to decode, and the test could not tell that from a
  // drop for length. A `size` that is not 80 plus a multiple of 8 is passed by up to 7 bytes.
  Discovery d{{Timeline{500'000, 0, 0}, Session{session}, Raw{key_of("pad_"), {1, 2, 3, 4}}}, from, 0, 1, 5};
  auto bytes = d.encode();  // 80 bytes
  while (bytes.size() < size) {
    const uint8_t empty_raw[8] = {'p', 'a', 'd', '_', 0, 0, 0, 0};
    bytes.insert(bytes.end(), empty_raw, empty_raw + 8);
  }
  return bytes;
}

TEST(LinkNode, ADatagramOver512BytesIsDroppedWhole) {
  LINK_IN_NETNS();
  auto link = Link::join(quick());
  ASSERT_TRUE(link) << link.error().message;
  ASSERT_TRUE(eventually([&] { return (*link)->state().joined; }));
  const NodeId session = (*link)->state().session;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // Sent straight to loopback and not to the group. No Capture is open in this test, since a
  // unicast datagram to a shared port reaches just one of the sockets bound to it.
  const sockaddr_in to = sock4(kLo, 20808);
  auto send = [&](const std::vector<uint8_t>& b) {
    ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  };
  auto big = oversized_alive(NodeId::of("bigpeer1"), session, 600);
  ASSERT_TRUE(Discovery::decode(std::span<const uint8_t>(big.data(), 512)));  // its first 512 bytes decode
  send(big);
  // A peer that is wrongly taken would show up within this time; there is no event to wait for
  // when nothing should happen.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ((*link)->state().peers, 0u);
  // The same sender and the same leading bytes, now exactly 512 long, are accepted, so the length
  // alone made the difference.
  big.resize(512);
  send(big);
  EXPECT_TRUE(eventually([&] { return (*link)->state().peers == 1; }));
  ::close(fd);
}

TEST(LinkNode, ARescanFollowsInterfacesThatComeAndGo) {
  LINK_IN_NETNS();
  // Rescans run every 5 s; here every 100 ms.
  JoinOptions o;
  o.rescan_every = 100ms;
  auto link = Link::join_on(quick(), o);
  ASSERT_TRUE(link) << link.error().message;
  const Interface lo{kLo, Ipv4::of(255, 0, 0, 0)};
  const Interface va{kVa, Ipv4::of(255, 255, 255, 0)};
  // Checked before the veth pair exists, so that va can be joined by a rescan alone.
  ASSERT_EQ((*link)->joined_interfaces(), std::vector<Interface>{lo});
  if (!add_veth()) GTEST_SKIP() << "a veth pair could not be made in the namespace";
  EXPECT_TRUE(eventually([&] { return (*link)->joined_interfaces() == std::vector<Interface>{va, lo}; }));
  // Opened this late because a membership on va needs its address to be there.
  Capture cap({kVa});
  EXPECT_TRUE(cap.next((*link)->node_id(), kPatience));
  // The address stays on va; the interface is no longer running, and that is enough for a rescan
  // to leave it.
  ASSERT_TRUE(netns::sh("ip link set va down"));
  EXPECT_TRUE(eventually([&] { return (*link)->joined_interfaces() == std::vector<Interface>{lo}; }));
}

TEST(LinkNode, ADropStopsAndJoinsAMeasurementInFlight) {
  LINK_IN_NETNS();
  // The node must not found a session of its own, so the peer's session is the one it sets out to
  // join, and it has to measure that first.
  auto link = Link::join(quick(std::nullopt));
  ASSERT_TRUE(link) << link.error().message;
  // A peer whose endpoint takes the pings and never answers: the node measures it for a second.
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  // Port 0 lets the kernel choose; getsockname then writes the chosen port into `at`, in network
  // order, for the peer's Endpoint entry.
  sockaddr_in at = sock4(kLo, 0);
  ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  socklen_t len = sizeof at;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&at), &len);
  // The session has the peer's own id, as for a peer that founded it, and the endpoint leads the
  // pings to the silent socket.
  Discovery d{{Timeline{500'000, 0, 0}, Session{NodeId::of("silent01")}, Endpoint{kLo, ntohs(at.sin_port)}},
              NodeId::of("silent01"), 0, 1, 5};
  const auto bytes = d.encode();
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to = sock4(kLo, 20808);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
  ASSERT_TRUE(eventually([&] { return (*link)->state().state == EngineState::Measuring; }));
  // The state can change before the new thread has named itself, so the name is awaited as well.
  // The drop then meets a thread that is surely running.
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& [tid, name] : thread_names())
          if (name == "dorvek-link-mea") return true;
        return false;
      }));
  // The burst of 20 pings at 50 ms each is still under way, so the drop has to stop it and wait
  // for its thread.
  link->reset();
  for (const auto& [tid, name] : thread_names()) EXPECT_NE(name, "dorvek-link-mea");
  ::close(silent);
}

}  // namespace
}  // namespace dorvek::link
