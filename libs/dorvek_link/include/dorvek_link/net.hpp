#pragma once
// The network node: `Link` makes this process a member of tempo sessions on the local network.
// It opens the sockets, runs the threads that receive discovery and measurement traffic and drive
// the session engine's timers, carries out the engine's actions, answers pings, follows the host's
// interfaces and says goodbye when dropped. Every decision is the engine's (session.hpp).
//
// Sockets (UDP over IPv4): the listener on 0.0.0.0:20808, member of 224.76.78.75 on every joined
// interface; the sender on a system port (multicast loopback on, TTL 1), which also receives the
// unicast answers; the responder on a system port, the node's measurement endpoint; one fresh
// socket per measurement, connected to the measured endpoint.
//
// Threads, started in this order and joined in it when the `Link` is dropped (Linux keeps 15
// characters of a thread's name): "dorvek-link-discovery" and "dorvek-link-unicast" (receive
// loops), "dorvek-link-responder" (answers pings while joined) and "dorvek-link-tick" (the engine's
// timer every 20 ms, a rescan of the interfaces every 5 s unless the options say otherwise); and one "dorvek-link-measure" per
// measurement in flight, tracked and joined on drop too. Receives time out after 100 ms, so a drop
// ends every thread within about that.
//
// Locks, never two at once: the engine mutex, held for one engine call and never across a send or
// receive; the interface-list mutex, held by a rescan for its whole run and by senders only to copy
// the list; the send lock, around each choice of the outgoing multicast interface and its send.
//
// Strangers: discovery messages and pings are taken only from loopback sources and from the
// subnets of the joined interfaces, and datagrams longer than 512 bytes are dropped whole.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dorvek_link/clock.hpp"
#include "dorvek_link/measure.hpp"
#include "dorvek_link/session.hpp"
#include "dorvek_link/wire.hpp"
#include "dorvek_serial/result.hpp"

namespace dorvek::link {

// Where to join. `interface` 0.0.0.0 lets the node choose its interfaces itself.
struct JoinOptions {
  Ipv4 group = Ipv4::of(224, 76, 78, 75);
  uint16_t port = 20808;
  uint32_t multicast_ttl = 1;
  Ipv4 interface = Ipv4::of(0, 0, 0, 0);
  std::chrono::milliseconds rescan_every{5000};  // how often the host's interfaces are looked at again
};

// A local IPv4 interface on which the node is a member of the group. Ordered by address, then
// netmask.
struct Interface {
  Ipv4 address;
  Ipv4 netmask;
  auto operator<=>(const Interface&) const = default;
};

// Why joining failed: a sentence for the user.
struct LinkError {
  std::string message;
};

namespace net {

// One IPv4 address of the host as the system lists it.
struct HostAddress {
  Ipv4 address;
  Ipv4 netmask;
  bool running = false;
  bool point_to_point = false;
};

// The host's IPv4 addresses (getifaddrs), or nothing when they cannot be listed.
std::optional<std::vector<HostAddress>> host_addresses();
// The source address the system would use toward `group:port` (a connected, silent UDP socket).
std::optional<Ipv4> route_source(Ipv4 group, uint16_t port);

// Candidate interfaces, never empty: the named interface alone (/32) without listing the host's;
// else every listed address that is not 0.0.0.0 nor point-to-point and is running or loopback,
// sorted, one per address; else the route source (/32); else 127.0.0.1.
std::vector<Interface> interfaces(const JoinOptions& options);
std::vector<Interface> interfaces_with(const JoinOptions& options,
                                       const std::function<std::optional<std::vector<HostAddress>>()>& list,
                                       const std::function<std::optional<Ipv4>()>& route);

// Joins each candidate in order through `join` (which returns 0 or an errno value); "address in
// use" means the membership exists already and counts as joined. Returns the joined ones.
std::vector<Interface> join_each(const std::vector<Interface>& candidates,
                                 const std::function<int(const Interface&)>& join);
// Brings `joined` up to date with `candidates`: leaves and removes interfaces whose address is no
// longer a candidate, joins new addresses (never one already joined), and returns the sorted list.
std::vector<Interface> rescan_with(std::vector<Interface> joined, const std::vector<Interface>& candidates,
                                   const std::function<void(const Interface&)>& leave,
                                   const std::function<int(const Interface&)>& join);

// The address a unicast to `to` announces as its endpoint: `to` itself when an interface has it;
// for a loopback `to` the first loopback interface; else the first non-loopback interface sharing
// `to`'s subnet; else the first non-loopback interface; else the first. Nothing for no interfaces.
std::optional<Ipv4> unicast_source(Ipv4 to, const std::vector<Interface>& interfaces);
// `message` with the address of every `Endpoint` entry set to `address`.
Discovery with_endpoint_address(Discovery message, Ipv4 address);
// Whether a datagram from `source` is heard: a loopback address, or one inside the subnet of a
// joined interface (with the netmask the host lists for that address where the joined one is /32).
bool admits(const IpAddr& source, const std::vector<Interface>& subnets);

// The discovery listener (address and port reuse, bound to the group port, member of the group on
// each joined candidate, 100 ms receive timeout) and the interfaces it joined; or the system's
// error, or "no interface would join {group}".
struct Listener {
  int fd = -1;
  std::vector<Interface> joined;
};
Result<Listener, LinkError> discovery_listener(const JoinOptions& options);

// One whole measurement of `session` through `endpoint` on a socket (connected to the endpoint
// here, so only its datagrams are read).
std::optional<int64_t> burst(int fd, Endpoint endpoint, NodeId session, const HostClock& clock,
                             const std::atomic<bool>& stop);

struct Shared;

}  // namespace net

class Link {
 public:
  // Joins with the default options (224.76.78.75:20808, TTL 1, automatic interfaces).
  static Result<std::unique_ptr<Link>, LinkError> join(const SessionSettings& settings);
  static Result<std::unique_ptr<Link>, LinkError> join_on(const SessionSettings& settings, const JoinOptions& options);
  // Sets stop, sends the byebye on every joined interface when joined, and joins every thread.
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // A tempo change (BPM) that took effect at host time `at` of `clock()`.
  void propose_tempo(int64_t at, double tempo);
  // A local start or stop at host time `at`.
  void propose_start_stop(bool playing, int64_t at);
  SessionState state() const;
  const HostClock& clock() const;

  // For tests and status lines.
  NodeId node_id() const;
  Endpoint endpoint() const;
  std::vector<Interface> joined_interfaces() const;
  // The names of the node's own four threads, in start order.
  static const std::vector<std::string>& thread_names();

 private:
  Link() = default;
  std::shared_ptr<net::Shared> shared_;
  std::vector<std::thread> threads_;
};

}  // namespace dorvek::link
