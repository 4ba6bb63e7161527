#pragma once
// The session engine: everything a tempo-link node knows and decides. Which peers it has heard,
// which session it belongs to, the session's timeline and start/stop state, the offset between its
// host clock and the session's clock, and when to announce, measure, found a session or move to
// another one.
//
// The engine owns no socket, thread or clock: every entry point is a plain call that receives the
// current host time from its caller and returns the network's work as `Action`s. The network node
// (net.hpp) holds it behind one mutex, makes one call per lock hold and performs the actions after
// releasing the lock.
//
// States: Searching (the first) → Measuring (a measurement from Searching is in flight) → Joined
// (founded after `found_after` alone, or adopted through a successful measurement). Once Joined an
// engine stays Joined; it may move from one session to another. A timeline is taken directly only
// from members of the own session; a foreign session is entered only through a measurement of its
// clock, and then only when its clock runs more than 500 ms ahead, or within 500 ms and its id is
// smaller. Sessions measured and not entered are passed over until their peers have expired.
//
// Peers are capped at 256 and each peer's endpoints at 8: messages of further strangers are
// ignored, so a flood of invented node ids cannot grow the engine without bound.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "dorvek_link/wire.hpp"

namespace dorvek::link {

// What a node is joined with; fixed for the life of an engine. Defaults are the application's.
struct SessionSettings {
  std::optional<int64_t> found_after = 2'000'000;  // none: never found a session alone
  double tempo = 120.0;                            // BPM of a session this node founds
  int64_t announce_period = 250'000;
  int64_t remeasure_period = 30'000'000;
  int64_t retry_delay = 1'000'000;
  uint8_t ttl = 5;  // seconds, written into every discovery message
};

enum class EngineState { Searching, Measuring, Joined };

// One way to reach a peer's measurement endpoint, learnt from datagrams that came from `via`.
struct PeerEndpoint {
  int64_t expires = 0;
  Endpoint address;
  IpAddr via;
};

// What this node knows of another node, replaced as a whole by each of its messages.
struct Peer {
  std::vector<PeerEndpoint> endpoints;  // in the order first heard, at most one per `via`
  std::optional<StartStop> start_stop;
  NodeId session;
  Timeline timeline;
  int64_t expires = 0;
};

// The copy of the engine's state that the application reads back.
struct SessionState {
  uint64_t peers = 0;  // peers of this node's session
  Timeline timeline;
  int64_t clock_offset = 0;
  std::optional<StartStop> start_stop;
  EngineState state = EngineState::Searching;
  bool joined = false;
  NodeId session;
  bool founder = false;
};

// Send the message to the group on every joined interface.
struct Multicast {
  Discovery message;
};
// Send the message to one address.
struct Unicast {
  Discovery message;
  SocketAddr to;
};
// Measure the session's clock offset through the endpoint, then report to `Engine::on_measured`.
struct Measure {
  NodeId session;
  Endpoint endpoint;
};
using Action = std::variant<Multicast, Unicast, Measure>;
using Actions = std::vector<Action>;

class Engine {
 public:
  static constexpr size_t kMaxPeers = 256;
  static constexpr size_t kMaxEndpoints = 8;
  // Changes are announced at most this often.
  static constexpr int64_t kChangeSpacing = 50'000;
  // A measurement in flight for longer is abandoned.
  static constexpr int64_t kMeasureLimit = 5'000'000;
  // A foreign session's clock must lead by more than this to draw the node over.
  static constexpr int64_t kMoveLead = 500'000;

  // A searching engine whose session is its own id, with the timeline (beat interval of the
  // settings' tempo, 0, now).
  Engine(const SessionSettings& settings, NodeId node_id, std::optional<Endpoint> endpoint, int64_t now);

  // A discovery message from `from` (the datagram's source).
  Actions on_discovery(const SocketAddr& from, const Discovery& message, int64_t now);
  // The outcome of a measurement of `session`: its clock offset, or none when it failed.
  Actions on_measured(NodeId session, std::optional<int64_t> offset, int64_t now);
  // The timer call, made about every 20 ms.
  Actions tick(int64_t now);
  // A local tempo change that took effect at host time `at`; ignored unless joined, and for a
  // tempo that is not a number.
  Actions propose_tempo(int64_t at, int64_t now, double tempo);
  // A local start or stop at host time `at`; ignored unless joined.
  Actions propose_start_stop(bool playing, int64_t at, int64_t now);

  SessionState state() const;
  // The encoded 20-byte byebye while joined, else nothing.
  std::optional<std::vector<uint8_t>> byebye() const;

  // Read access for the node and for tests.
  const SessionSettings& settings() const { return settings_; }
  NodeId node_id() const { return node_id_; }
  NodeId session() const { return session_; }
  EngineState engine_state() const { return state_; }
  bool joined() const { return state_ == EngineState::Joined; }
  const Timeline& timeline() const { return timeline_; }
  const std::optional<StartStop>& start_stop() const { return start_stop_; }
  int64_t clock_offset() const { return clock_offset_; }
  bool founder() const { return founder_; }
  bool announce_pending() const { return announce_pending_; }
  const std::optional<std::pair<NodeId, int64_t>>& measuring() const { return measuring_; }
  const std::map<NodeId, Peer>& peers() const { return peers_; }
  const std::set<NodeId>& passed_over() const { return passed_over_; }

 private:
  Discovery own_message(DiscoveryKind kind) const;
  Multicast announce(int64_t now);
  std::optional<Measure> measure(NodeId session, int64_t now);
  Actions found(int64_t now, double tempo, double beat);
  Actions move_to(NodeId session, int64_t offset, int64_t now);
  const Peer* first_peer_of(NodeId session, bool with_endpoint) const;

  SessionSettings settings_;
  std::optional<int64_t> last_announce_;
  std::optional<std::pair<NodeId, int64_t>> measuring_;
  std::optional<Endpoint> endpoint_;
  std::optional<StartStop> start_stop_;
  NodeId node_id_;
  NodeId session_;
  Timeline timeline_;
  int64_t clock_offset_ = 0;
  std::map<NodeId, Peer> peers_;
  std::set<NodeId> passed_over_;
  int64_t started_at_;
  int64_t own_measured_at_;
  int64_t next_measure_at_;
  bool founder_ = false;
  bool announce_pending_ = false;
  EngineState state_ = EngineState::Searching;
};

}  // namespace dorvek::link
