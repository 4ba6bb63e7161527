/*
 * Runs the session engine on real sockets and threads. Two receive loops, one on the multicast
 * listener and one on the sender socket, feed discovery messages to the engine, a responder
 * answers pings, and a tick loop drives the timers and rescans the interfaces. Each of them calls
 * the engine under `engine_mu`, releases the lock and only then, where the call returned actions,
 * passes them to `Shared::perform`, which sends datagrams or starts a measurement thread that
 * reports back to the engine. `Link` sets this up in `join_on` and takes it down in its destructor
 * by setting the stop flag, sending the byebye and joining the threads.
 */
#include "dorvek_link/net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace dorvek::link {

namespace {

// A socket handle closed when its owner goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // The source is left at -1, so exactly one object closes the handle.
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Hands the handle to the caller, who must close it from then on.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

in_addr to_in(Ipv4 a) {
  in_addr in;
  in.s_addr = htonl(a.value());
  return in;
}

Ipv4 from_in(in_addr in) { return Ipv4::from_value(ntohl(in.s_addr)); }

sockaddr_in to_sockaddr(Ipv4 a, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = to_in(a);
  sa.sin_port = htons(port);
  return sa;
}

// A family other than IPv4 or IPv6 leaves the result at its default, an all-zero IPv4 address with
// port 0.
SocketAddr from_sockaddr(const sockaddr_storage& ss) {
  SocketAddr out;
  if (ss.ss_family == AF_INET) {
    const auto& sa = reinterpret_cast<const sockaddr_in&>(ss);
    out = SocketAddr::of(from_in(sa.sin_addr), ntohs(sa.sin_port));
  } else if (ss.ss_family == AF_INET6) {
    const auto& sa = reinterpret_cast<const sockaddr_in6&>(ss);
    out.ip.v6 = true;
    std::memcpy(out.ip.bytes.data(), &sa.sin6_addr, 16);
    out.port = ntohs(sa.sin6_port);
  }
  return out;
}

std::string sys_error(const std::string& what, int err) {
  return "the tempo link could not " + what + " (" + std::strerror(err) + ") — check the network settings";
}

// Reads errno itself, so the return code has to come straight from the system call, with no other
// call in between that could overwrite errno.
Result<Ok, LinkError> check(int rc, const std::string& what) {
  if (rc < 0) return unexpected(LinkError{sys_error(what, errno)});
  return ok;
}

Result<Fd, LinkError> udp_socket(const std::string& role) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return unexpected(LinkError{sys_error("open its " + role + " socket", errno)});
  return Fd(fd);
}

template <class T>
int set_opt(int fd, int level, int name, const T& value) {
  return ::setsockopt(fd, level, name, &value, sizeof value);
}

// Limits how long a receive blocks. The loops depend on it to look at the stop flag even when no
// datagram arrives; 100 ms becomes 0 s and 100,000 µs.
int set_timeout(int fd, std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = ms.count() / 1000;
  tv.tv_usec = (ms.count() % 1000) * 1000;
  return set_opt(fd, SOL_SOCKET, SO_RCVTIMEO, tv);
}

// Binds to every local address. Port 0 lets the system pick a free port, which the caller can read
// back with getsockname.
Result<Fd, LinkError> bound_socket(const std::string& role, uint16_t port) {
  auto s = udp_socket(role);
  if (!s) return s;
  const sockaddr_in any = to_sockaddr(Ipv4{}, port);
  if (::bind(s->get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) < 0)
    return unexpected(LinkError{sys_error("bind its " + role + " socket", errno)});
  return s;
}

// Returns 0 or the errno value rather than -1, because `join_each` and `rescan_with` must tell
// EADDRINUSE from real failures.
int membership(int fd, int op, Ipv4 group, Ipv4 iface) {
  ip_mreq m{};
  m.imr_multiaddr = to_in(group);
  m.imr_interface = to_in(iface);
  return ::setsockopt(fd, IPPROTO_IP, op, &m, sizeof m) < 0 ? errno : 0;
}

// One datagram of at most 512 bytes; nothing after a timeout, an error or a longer datagram.
std::optional<size_t> receive(int fd, std::span<uint8_t> buf, SocketAddr* from) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // MSG_TRUNC makes the call return the datagram's full length even when it did not fit, which is
  // how the next line recognises one that was cut.
  const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&ss), &len);
  if (n < 0 || static_cast<size_t>(n) > buf.size()) return std::nullopt;
  if (from) *from = from_sockaddr(ss);
  return static_cast<size_t>(n);
}

// The result of the send is discarded, so a failure counts as a datagram lost on the way.
void send_to(int fd, std::span<const uint8_t> bytes, const SocketAddr& to) {
  if (auto v4 = to.ip.v4()) {
    const sockaddr_in sa = to_sockaddr(*v4, to.port);
    (void)::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  } else {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    std::memcpy(&sa.sin6_addr, to.ip.bytes.data(), 16);
    sa.sin6_port = htons(to.port);
    (void)::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  }
}

// XOR leaves the differing bits and the mask keeps those of the network part. Hosts 10 and 77 of
// one /24 network differ by 71 in the last octet, which the mask clears, so they match. An
// all-ones mask matches only equal addresses, a zero mask any pair.
bool same_subnet(Ipv4 a, Ipv4 b, Ipv4 mask) { return ((a.value() ^ b.value()) & mask.value()) == 0; }

// Indexed by position in `Link::join_on`, so the order here must follow the order in which the
// threads are started there. The names also stay distinct when cut to 15 characters, for example
// "dorvek-link-dis" and "dorvek-link-uni".
const std::vector<std::string> kThreadNames = {"dorvek-link-discovery", "dorvek-link-unicast",
                                               "dorvek-link-responder", "dorvek-link-tick"};

void name_thread(const std::string& name) {
  // The system keeps 15 characters.
  (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

namespace net {

// Gives nothing when the system call fails, as opposed to an empty list when the host has no IPv4
// address.
std::optional<std::vector<HostAddress>> host_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::vector<HostAddress> out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null `ifa_addr`, so the pointer is tested before the
    // family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    HostAddress h;
    h.address = from_in(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr);
    if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET)
      h.netmask = from_in(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr);
    h.running = (a->ifa_flags & IFF_RUNNING) != 0;
    h.point_to_point = (a->ifa_flags & IFF_POINTOPOINT) != 0;
    out.push_back(h);
  }
  ::freeifaddrs(list);
  return out;
}

std::optional<Ipv4> route_source(Ipv4 group, uint16_t port) {
  auto s = bound_socket("route", 0);
  if (!s) return std::nullopt;
  const sockaddr_in to = to_sockaddr(group, port);
  // Connecting a UDP socket sends nothing. It only makes the system choose a route, and with it
  // the local address that getsockname then reports.
  if (::connect(s->get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) return std::nullopt;
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (::getsockname(s->get(), reinterpret_cast<sockaddr*>(&local), &len) < 0 || local.ss_family != AF_INET)
    return std::nullopt;
  return from_in(reinterpret_cast<const sockaddr_in&>(local).sin_addr);
}

// Falls back in steps: the configured interface alone, then the listed addresses, then the source
// address of the route to the group, then loopback. The result therefore always has at least one
// entry. Addresses that come without a known netmask get an all-ones mask, which covers just
// themselves.
std::vector<Interface> interfaces_with(const JoinOptions& options,
                                       const std::function<std::optional<std::vector<HostAddress>>()>& list,
                                       const std::function<std::optional<Ipv4>()>& route) {
  const Ipv4 single = Ipv4::of(255, 255, 255, 255);
  if (!options.interface.is_unspecified()) return {Interface{options.interface, single}};
  std::vector<Interface> out;
  if (auto listed = list()) {
    // Point-to-point links are left out, and so are interfaces that are not running, except
    // loopback, which is kept whatever its running flag says.
    for (const HostAddress& h : *listed)
      if (!h.address.is_unspecified() && !h.point_to_point && (h.running || h.address.is_loopback()))
        out.push_back(Interface{h.address, h.netmask});
    // `unique` removes only neighbouring duplicates, so the sort has to come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Interface& a, const Interface& b) { return a.address == b.address; }),
              out.end());
  }
  if (!out.empty()) return out;
  const auto r = route();
  if (r && !r->is_unspecified()) return {Interface{*r, single}};
  return {Interface{Ipv4::of(127, 0, 0, 1), single}};
}

std::vector<Interface> interfaces(const JoinOptions& options) {
  return interfaces_with(options, host_addresses, [&] { return route_source(options.group, options.port); });
}

std::vector<Interface> join_each(const std::vector<Interface>& candidates,
                                 const std::function<int(const Interface&)>& join) {
  std::vector<Interface> joined;
  for (const Interface& c : candidates) {
    const int err = join(c);
    // EADDRINUSE means that the socket is already a member on that interface, as happens when one
    // interface has two addresses, so it counts as joined.
    if (err == 0 || err == EADDRINUSE) joined.push_back(c);
  }
  return joined;
}

// Brings the memberships in line with the candidates, comparing by address only. With A and B
// joined and B and C as candidates, A is left, B is not touched and C is joined. A candidate that
// refuses is not added, so the next rescan tries it again.
std::vector<Interface> rescan_with(std::vector<Interface> joined, const std::vector<Interface>& candidates,
                                   const std::function<void(const Interface&)>& leave,
                                   const std::function<int(const Interface&)>& join) {
  const auto has = [](const std::vector<Interface>& list, Ipv4 a) {
    return std::any_of(list.begin(), list.end(), [&](const Interface& i) { return i.address == a; });
  };
  std::erase_if(joined, [&](const Interface& j) {
    if (has(candidates, j.address)) return false;
    leave(j);
    return true;
  });
  for (const Interface& c : candidates) {
    if (has(joined, c.address)) continue;
    const int err = join(c);
    if (err == 0 || err == EADDRINUSE) joined.push_back(c);
  }
  std::sort(joined.begin(), joined.end());
  return joined;
}

// Chooses which of this node's addresses to advertise to `to`, best match first: the same address,
// loopback for a loopback target, an interface on the target's subnet, any interface that is not
// loopback, and finally the first in the list. Gives nothing only for an empty list.
std::optional<Ipv4> unicast_source(Ipv4 to, const std::vector<Interface>& list) {
  if (list.empty()) return std::nullopt;
  for (const Interface& i : list)
    if (i.address == to) return to;
  if (to.is_loopback()) {
    for (const Interface& i : list)
      if (i.address.is_loopback()) return i.address;
  }
  for (const Interface& i : list)
    if (!i.address.is_loopback() && same_subnet(i.address, to, i.netmask)) return i.address;
  for (const Interface& i : list)
    if (!i.address.is_loopback()) return i.address;
  return list.front().address;
}

// Works on its own copy, because one message is sent through several interfaces and each must
// advertise its own address. The port stays as it was, and a message without an endpoint comes
// back unchanged.
Discovery with_endpoint_address(Discovery message, Ipv4 address) {
  for (Entry& e : message.entries)
    if (auto* ep = std::get_if<Endpoint>(&e)) ep->address = address;
  return message;
}

// IPv6 sources are refused. Loopback is accepted whichever interfaces are joined, and any other
// source must lie in the subnet of one of them.
bool admits(const IpAddr& source, const std::vector<Interface>& subnets) {
  const auto v4 = source.v4();
  if (!v4) return false;
  if (v4->is_loopback()) return true;
  return std::any_of(subnets.begin(), subnets.end(),
                     [&](const Interface& i) { return same_subnet(i.address, *v4, i.netmask); });
}

Result<Listener, LinkError> discovery_listener(const JoinOptions& options) {
  auto s = udp_socket("discovery listener");
  if (!s) return unexpected(s.error());
  // Both reuse options must be set before the bind; they let several processes on one host share
  // the discovery port.
  const int on = 1;
  if (auto r = check(set_opt(s->get(), SOL_SOCKET, SO_REUSEADDR, on), "reuse the discovery address"); !r)
    return unexpected(r.error());
  if (auto r = check(set_opt(s->get(), SOL_SOCKET, SO_REUSEPORT, on), "reuse the discovery port"); !r)
    return unexpected(r.error());
  const sockaddr_in any = to_sockaddr(Ipv4{}, options.port);
  if (::bind(s->get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) < 0)
    return unexpected(LinkError{sys_error("bind the discovery port " + std::to_string(options.port), errno)});
  const int fd = s->get();
  auto joined = join_each(interfaces(options), [&](const Interface& i) {
    return membership(fd, IP_ADD_MEMBERSHIP, options.group, i.address);
  });
  // Some interfaces may refuse as long as one joins. `Link::join_on` relies on this list not being
  // empty when it takes the first entry.
  if (joined.empty()) return unexpected(LinkError{"no interface would join " + options.group.text()});
  if (auto r = check(set_timeout(fd, std::chrono::milliseconds(100)), "set the discovery receive timeout"); !r)
    return unexpected(r.error());
  // Ownership leaves the `Fd` only here, so each earlier return closes the socket. The caller has
  // to take over the plain handle.
  return Listener{s->release(), std::move(joined)};
}

namespace {

// Lets `measure::burst` use a connected socket. It does not own the handle, which must stay open
// as long as the line is in use.
class SocketLine : public measure::PingLine {
 public:
  explicit SocketLine(int fd) : fd_(fd) {}
  bool send(std::span<const uint8_t> d) override {
    return ::send(fd_, d.data(), d.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(d.size());
  }
  std::optional<size_t> receive(std::span<uint8_t> buffer, int64_t timeout_us) override {
    pollfd p{fd_, POLLIN, 0};
    // Rounds up to whole milliseconds, so 49,001 µs waits 50 ms and a remainder below 1 ms still
    // waits instead of polling with 0. The clamp caps a single wait at one second.
    const int ms = static_cast<int>(std::clamp<int64_t>((timeout_us + 999) / 1000, 1, 1000));
    if (::poll(&p, 1, ms) <= 0) return std::nullopt;
    // Poll can report a datagram that is gone by the time it is read, and MSG_DONTWAIT keeps that
    // from blocking the thread. MSG_TRUNC reports the full length, which `measure::burst` compares
    // with its buffer.
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    return static_cast<size_t>(n);
  }

 private:
  int fd_;
};

}  // namespace

std::optional<int64_t> burst(int fd, Endpoint endpoint, NodeId session, const HostClock& clock,
                             const std::atomic<bool>& stop) {
  const sockaddr_in to = to_sockaddr(endpoint.address, endpoint.port);
  // Once connected, the socket receives only datagrams from this endpoint, and `SocketLine` can
  // send without naming an address.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) return std::nullopt;
  SocketLine line(fd);
  return measure::burst(line, session, clock, stop);
}

// A measurement thread and whether its body has ended.
struct Measurer {
  std::thread thread;
  // Shared with the thread's body, which sets it as its last step, so joining a thread that is
  // marked done hardly waits.
  std::shared_ptr<std::atomic<bool>> done;
};

// What the threads and the Link share; lives until its last holder lets go.
struct Shared {
  HostClock clock;
  JoinOptions options;
  // Guards `engine`. Held for the engine calls alone and released before any action is performed,
  // so network work never delays the other threads' calls.
  std::mutex engine_mu;
  Engine engine;
  // Keeps the choice of outgoing interface and the send that depends on it together.
  std::mutex send_mu;
  // Guards `interfaces` and `subnets`, which `rescan` replaces while other threads read them.
  mutable std::mutex if_mu;
  std::vector<Interface> interfaces;
  std::vector<Interface> subnets;  // the joined interfaces with the host's netmasks, for `admits`
  // Refers to the same socket that the unicast thread reads, so replies sent to the source port of
  // an announcement reach that thread.
  Fd sender;    // second handle of the sender socket
  // Memberships belong to the socket and not to the handle, so changes made through this one apply
  // to the discovery thread's socket.
  Fd listener;  // second handle of the listener: memberships
  std::atomic<bool> stop{false};
  // Guards `measurers`, and orders the start of a measurement against the shutdown in
  // `Link::~Link`.
  std::mutex measure_mu;
  std::vector<Measurer> measurers;  // joined when done (at the next start) or on drop
  // Written before the threads start and not changed afterwards, so it is read without a lock.
  Endpoint endpoint;

  Shared(const HostClock& c, const JoinOptions& o, Engine e)
      : clock(c), options(o), engine(std::move(e)) {}

  // Returning a copy lets callers send to each interface without holding `if_mu`.
  std::vector<Interface> interface_copy() const {
    std::lock_guard lock(if_mu);
    return interfaces;
  }
  bool admits(const IpAddr& source) const {
    std::lock_guard lock(if_mu);
    return net::admits(source, subnets);
  }

  void perform(const Actions& actions, const std::shared_ptr<Shared>& self);
  void goodbye(std::span<const uint8_t> bytes);
  void measure(NodeId session, Endpoint endpoint, const std::shared_ptr<Shared>& self);
  void rescan();
  void multicast(const Interface& via, std::span<const uint8_t> bytes);
};

// The joined interfaces with the netmask the host lists for each address where that is wider.
std::vector<Interface> subnets_of(const std::vector<Interface>& joined) {
  std::vector<Interface> out = joined;
  if (auto listed = host_addresses()) {
    for (Interface& i : out)
      for (const HostAddress& h : *listed)
        if (h.address == i.address && h.netmask.value() < i.netmask.value()) i.netmask = h.netmask;
  }
  return out;
}

void Shared::multicast(const Interface& via, std::span<const uint8_t> bytes) {
  const in_addr out = to_in(via.address);
  const sockaddr_in to = to_sockaddr(options.group, options.port);
  // The outgoing interface is a setting of the socket. Without the lock another thread could
  // change it between the two calls and the datagram would leave through the wrong interface.
  std::lock_guard lock(send_mu);
  // If the interface cannot be selected the message is skipped, since it would otherwise go out
  // through the one chosen before.
  if (::setsockopt(sender.get(), IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) < 0) return;
  (void)::sendto(sender.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Carries out the actions in order on the calling thread. The caller must not hold `engine_mu`.
// `self` is handed to each measurement thread so that this object outlives it.
void Shared::perform(const Actions& actions, const std::shared_ptr<Shared>& self) {
  for (const Action& a : actions) {
    if (const auto* m = std::get_if<Multicast>(&a)) {
      for (const Interface& i : interface_copy()) {
        // Encoded afresh for each interface, because the advertised endpoint address differs.
        const auto bytes = with_endpoint_address(m->message, i.address).encode();
        multicast(i, bytes);
      }
    } else if (const auto* u = std::get_if<Unicast>(&a)) {
      std::vector<uint8_t> bytes;
      const auto v4 = u->to.ip.v4();
      // There is no source for an IPv6 target or an empty interface list; the message then goes
      // out with the endpoint the engine put in.
      const auto source = v4 ? unicast_source(*v4, interface_copy()) : std::nullopt;
      bytes = source ? with_endpoint_address(u->message, *source).encode() : u->message.encode();
      send_to(sender.get(), bytes, u->to);
    } else if (const auto* me = std::get_if<Measure>(&a)) {
      std::lock_guard lock(measure_mu);
      // Tested under `measure_mu`, the lock under which the destructor collects the threads after
      // setting the flag. A measurement is thus either in the list by then or not started at all.
      if (stop.load()) continue;
      // Finished threads are joined here, so the list does not grow with each measurement. A
      // measurement thread that gets here through its own follow-up actions is not yet marked
      // done, so it cannot join itself.
      std::erase_if(measurers, [](Measurer& m) {
        if (!m.done->load()) return false;
        m.thread.join();
        return true;
      });
      try {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread t([self, done, session = me->session, endpoint = me->endpoint] {
          name_thread("dorvek-link-measure");
          self->measure(session, endpoint, self);
          done->store(true);
        });
        measurers.push_back(Measurer{std::move(t), std::move(done)});
      } catch (const std::system_error&) {
        // No thread: the measurement is dropped and the engine abandons it after its limit.
      }
    }
  }
}

// The byebye is a bare 20-byte header without an endpoint entry, so the same bytes serve every
// interface.
void Shared::goodbye(std::span<const uint8_t> bytes) {
  for (const Interface& i : interface_copy()) multicast(i, bytes);
}

void Shared::measure(NodeId session, Endpoint endpoint, const std::shared_ptr<Shared>& self) {
  std::optional<int64_t> offset;
  // If no socket can be opened the offset stays empty and is still reported, so the engine learns
  // of the failure at once instead of waiting out its limit. The burst runs without any lock.
  if (auto s = bound_socket("measurement", 0)) offset = burst(s->get(), endpoint, session, clock, stop);
  const int64_t now = clock.now();
  Actions actions;
  {
    std::lock_guard lock(engine_mu);
    actions = engine.on_measured(session, offset, now);
  }
  // After a stop the engine has been told the outcome, but the actions that follow from it are
  // dropped.
  if (!stop.load()) perform(actions, self);
}

void Shared::rescan() {
  // The candidates are gathered before `if_mu` is taken, so that listing them does not hold up
  // senders and receivers.
  const auto candidates = net::interfaces(options);
  std::lock_guard lock(if_mu);
  interfaces = rescan_with(
      std::move(interfaces), candidates,
      [&](const Interface& i) { (void)membership(listener.get(), IP_DROP_MEMBERSHIP, options.group, i.address); },
      [&](const Interface& i) { return membership(listener.get(), IP_ADD_MEMBERSHIP, options.group, i.address); });
  // Updated under the same lock as `interfaces`, so no reader finds one list renewed and the other
  // not.
  subnets = subnets_of(interfaces);
}

namespace {

// Runs on both the listener and the sender socket, and owns the handle it is given. The receive
// timeout set in advance brings it back to the stop flag about every 100 ms.
void receive_loop(std::shared_ptr<Shared> s, Fd socket) {
  std::array<uint8_t, kMaxDatagram> buf;
  while (!s->stop.load()) {
    SocketAddr from;
    const auto n = receive(socket.get(), buf, &from);
    if (!n) continue;
    // The source is checked before the bytes are decoded, so a datagram from outside the joined
    // subnets costs neither decoding nor the engine lock.
    if (!s->admits(from.ip)) continue;
    auto message = Discovery::decode(std::span<const uint8_t>(buf.data(), *n));
    if (!message) continue;
    const int64_t now = s->clock.now();
    Actions actions;
    {
      std::lock_guard lock(s->engine_mu);
      actions = s->engine.on_discovery(from, *message, now);
    }
    s->perform(actions, s);
  }
}

void respond(std::shared_ptr<Shared> s, Fd socket) {
  std::array<uint8_t, kMaxDatagram> buf;
  while (!s->stop.load()) {
    SocketAddr from;
    const auto n = receive(socket.get(), buf, &from);
    if (!n) continue;
    if (!s->admits(from.ip)) continue;
    // Read before waiting for `engine_mu`, so a busy lock does not move the timestamp away from
    // the ping's arrival.
    const int64_t now = s->clock.now();
    std::optional<NodeId> session;
    int64_t offset = 0;
    {
      std::lock_guard lock(s->engine_mu);
      if (s->engine.joined()) {
        // Session and offset are copied under one lock, so that an answer cannot pair one
        // session's id with another's offset.
        session = s->engine.session();
        offset = s->engine.clock_offset();
      }
    }
    // A node that has not joined has no session time to give and stays silent.
    if (!session) continue;
    int64_t session_time;
    // A sum outside the 64-bit range gets no answer.
    if (__builtin_add_overflow(now, offset, &session_time)) continue;
    if (auto answer = measure::pong(std::span<const uint8_t>(buf.data(), *n), *session, session_time))
      send_to(socket.get(), *answer, from);
  }
}

void tick_loop(std::shared_ptr<Shared> s) {
  using namespace std::chrono;
  auto last_rescan = steady_clock::now();
  while (!s->stop.load()) {
    // The rescan comes before the tick, so announcements from that tick already use the renewed
    // interfaces.
    if (steady_clock::now() - last_rescan >= s->options.rescan_every) {
      s->rescan();
      last_rescan = steady_clock::now();
    }
    const int64_t now = s->clock.now();
    Actions actions;
    {
      std::lock_guard lock(s->engine_mu);
      actions = s->engine.tick(now);
    }
    s->perform(actions, s);
    // The pause is added to the time the work takes, so ticks are at least 20 ms apart and may be
    // further.
    std::this_thread::sleep_for(milliseconds(20));
  }
}

}  // namespace
}  // namespace net

Result<std::unique_ptr<Link>, LinkError> Link::join(const SessionSettings& settings) {
  return join_on(settings, JoinOptions{});
}

// Opens and configures each socket before any thread starts, so an early return only has to let
// the `Fd` objects close.
Result<std::unique_ptr<Link>, LinkError> Link::join_on(const SessionSettings& settings, const JoinOptions& options) {
  const HostClock clock;
  auto listened = net::discovery_listener(options);
  if (!listened) return unexpected(listened.error());
  // Takes ownership of the plain handle straight away, so the returns below close it.
  Fd listener(listened->fd);
  std::vector<Interface> joined = std::move(listened->joined);

  auto sender = bound_socket("sender", 0);
  if (!sender) return unexpected(sender.error());
  // Sent datagrams are also delivered to listeners on this host, which lets nodes on one machine
  // hear each other.
  const unsigned char loop = 1;
  // The system accepts at most 255, so an option of 300 is sent as 255.
  const int ttl = static_cast<int>(std::min<uint32_t>(options.multicast_ttl, 255));
  if (auto r = check(set_opt(sender->get(), IPPROTO_IP, IP_MULTICAST_LOOP, loop), "turn on multicast loopback"); !r)
    return unexpected(r.error());
  if (auto r = check(set_opt(sender->get(), IPPROTO_IP, IP_MULTICAST_TTL, ttl), "set the multicast TTL"); !r)
    return unexpected(r.error());
  if (auto r = check(set_timeout(sender->get(), std::chrono::milliseconds(100)), "set the sender's receive timeout"); !r)
    return unexpected(r.error());

  auto responder = bound_socket("responder", 0);
  if (!responder) return unexpected(responder.error());
  if (auto r = check(set_timeout(responder->get(), std::chrono::milliseconds(100)), "set the responder's receive timeout");
      !r)
    return unexpected(r.error());
  // The responder was bound to port 0, so the port to advertise has to be read back.
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (auto r = check(::getsockname(responder->get(), reinterpret_cast<sockaddr*>(&local), &len), "read the responder's port");
      !r)
    return unexpected(r.error());
  // The address is only a starting value: `perform` replaces it with that of the interface in use
  // and keeps the port.
  const Endpoint endpoint{joined.front().address, ntohs(local.sin_port)};

  const NodeId id = NodeId::random();
  const int64_t now = clock.now();
  Engine engine(settings, id, endpoint, now);

  // A duplicated handle refers to the same socket. The thread owns one and `Shared` the other, and
  // the socket closes when both are gone.
  Fd sender2(::fcntl(sender->get(), F_DUPFD_CLOEXEC, 0));
  if (sender2.get() < 0) return unexpected(LinkError{sys_error("share its sender socket", errno)});
  Fd listener2(::fcntl(listener.get(), F_DUPFD_CLOEXEC, 0));
  if (listener2.get() < 0) return unexpected(LinkError{sys_error("share its discovery listener", errno)});

  auto shared = std::make_shared<net::Shared>(clock, options, std::move(engine));
  // Filled in without locks, which holds only because no thread is running yet.
  shared->interfaces = joined;
  shared->endpoint = endpoint;
  shared->subnets = net::subnets_of(joined);
  shared->sender = std::move(sender2);
  shared->listener = std::move(listener2);

  std::unique_ptr<Link> link(new Link());
  link->shared_ = shared;
  try {
    // Each thread owns its socket and a share of `Shared`, so both last until its loop returns.
    link->threads_.emplace_back([s = shared, fd = std::move(listener)]() mutable {
      name_thread(kThreadNames[0]);
      net::receive_loop(std::move(s), std::move(fd));
    });
    link->threads_.emplace_back([s = shared, fd = std::move(*sender)]() mutable {
      name_thread(kThreadNames[1]);
      net::receive_loop(std::move(s), std::move(fd));
    });
    link->threads_.emplace_back([s = shared, fd = std::move(*responder)]() mutable {
      name_thread(kThreadNames[2]);
      net::respond(std::move(s), std::move(fd));
    });
    link->threads_.emplace_back([s = shared]() mutable {
      name_thread(kThreadNames[3]);
      net::tick_loop(std::move(s));
    });
  } catch (const std::system_error& e) {
    // The threads started so far end with the stop flag; the sockets close with their holders.
    shared->stop.store(true);
    // Destroying a thread that is still joinable ends the program, so they are joined before the
    // list is cleared. With `shared_` reset, the destructor returns at once and sends no byebye.
    for (std::thread& t : link->threads_) t.join();
    link->threads_.clear();
    link->shared_.reset();
    return unexpected(LinkError{sys_error("start its threads", e.code().value())});
  }
  return link;
}

Link::~Link() {
  if (!shared_) return;
  // Set first, so the loops wind down and no further measurement starts while the steps below run.
  shared_->stop.store(true);
  std::optional<std::vector<uint8_t>> bye;
  {
    std::lock_guard lock(shared_->engine_mu);
    bye = shared_->engine.byebye();
  }
  if (bye) shared_->goodbye(*bye);
  // Joined before the measurement list is taken, since these threads are among those that add to
  // it. A loop blocked in a receive returns within its 100 ms timeout.
  for (std::thread& t : threads_) t.join();
  std::vector<net::Measurer> measurers;
  {
    std::lock_guard lock(shared_->measure_mu);
    // Moved out so that the joins happen without `measure_mu`: a measurement thread may still need
    // that lock in `perform`, and holding it while joining would deadlock.
    measurers.swap(shared_->measurers);
  }
  for (net::Measurer& m : measurers) m.thread.join();
}

// The resulting datagrams are sent on the calling thread, after the engine lock has been released.
void Link::propose_tempo(int64_t at, double tempo) {
  const int64_t now = shared_->clock.now();
  Actions actions;
  {
    std::lock_guard lock(shared_->engine_mu);
    actions = shared_->engine.propose_tempo(at, now, tempo);
  }
  shared_->perform(actions, shared_);
}

void Link::propose_start_stop(bool playing, int64_t at) {
  const int64_t now = shared_->clock.now();
  Actions actions;
  {
    std::lock_guard lock(shared_->engine_mu);
    actions = shared_->engine.propose_start_stop(playing, at, now);
  }
  shared_->perform(actions, shared_);
}

// Returns a copy taken under the lock, so its fields belong to one moment.
SessionState Link::state() const {
  std::lock_guard lock(shared_->engine_mu);
  return shared_->engine.state();
}

const HostClock& Link::clock() const { return shared_->clock; }

NodeId Link::node_id() const {
  std::lock_guard lock(shared_->engine_mu);
  return shared_->engine.node_id();
}

// The address is that of the first interface at the time of joining; it does not follow later
// rescans.
Endpoint Link::endpoint() const { return shared_->endpoint; }

std::vector<Interface> Link::joined_interfaces() const { return shared_->interface_copy(); }

const std::vector<std::string>& Link::thread_names() { return kThreadNames; }

}  // namespace dorvek::link
