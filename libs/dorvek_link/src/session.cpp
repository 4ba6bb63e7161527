/*
 * Decides what this node does in a shared-tempo session and leaves the doing to the caller: calls
 * take the current time and hand back actions to send or measure. on_discovery records peers and
 * merges their timelines, tick expires them and paces announcements, and both may ask for a clock
 * measurement. Its outcome is expected in on_measured, which keeps the session or goes to another
 * through move_to; tick drops a measurement that takes too long. Session time is the caller's time
 * plus clock_offset_. Once joined, nothing here returns the engine to searching.
 */
#include "dorvek_link/session.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dorvek::link {

namespace {

// a + b without overflow: times come from peers and may lie anywhere in their range.
int64_t add_sat(int64_t a, int64_t b) {
  int64_t r;
  // Addition can overflow only when both operands share a sign, so the sign of b alone tells which
  // limit was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

bool same_via(const IpAddr& a, const IpAddr& b) {
  if (a.v6 != b.v6) return false;
  const size_t n = a.v6 ? 16 : 4;
  for (size_t i = 0; i < n; ++i)
    if (a.bytes[i] != b.bytes[i]) return false;
  return true;
}

// Merge order of timelines: beat origin, then time origin, then beat interval.
bool greater(const Timeline& a, const Timeline& b) {
  if (a.beat_origin != b.beat_origin) return a.beat_origin > b.beat_origin;
  if (a.time_origin != b.time_origin) return a.time_origin > b.time_origin;
  return a.beat_interval > b.beat_interval;
}

// The micro-beat position at session time t.
double beat_at(const Timeline& tl, int64_t t) {
  // Returns beats; callers multiply by 1e6 to store micro-beats. With an interval of 500000, a
  // beat origin of 2000000 and a time origin of 0, t = 1000000 gives 2 + 2 = 4.0. The times become
  // doubles before the subtraction because their int64 difference could overflow.
  return double(tl.beat_origin) / 1e6 + (double(t) - double(tl.time_origin)) / double(tl.beat_interval);
}

}  // namespace

Engine::Engine(const SessionSettings& settings, NodeId node_id, std::optional<Endpoint> endpoint, int64_t now)
    : settings_(settings),
      endpoint_(endpoint),
      node_id_(node_id),
      session_(node_id),
      timeline_{beat_interval(settings.tempo), 0, now},
      started_at_(now),
      own_measured_at_(now),
      next_measure_at_(now) {}

Discovery Engine::own_message(DiscoveryKind kind) const {
  Discovery m;
  m.entries.reserve(4);
  m.entries.push_back(timeline_);
  m.entries.push_back(Session{session_});
  if (start_stop_) m.entries.push_back(*start_stop_);
  if (endpoint_) m.entries.push_back(*endpoint_);
  m.node_id = node_id_;
  m.group = 0;
  m.ttl = settings_.ttl;
  m.kind = uint8_t(kind);
  return m;
}

Multicast Engine::announce(int64_t now) {
  last_announce_ = now;
  announce_pending_ = false;
  return Multicast{own_message(DiscoveryKind::Alive)};
}

std::optional<std::vector<uint8_t>> Engine::byebye() const {
  if (!joined()) return std::nullopt;
  return Discovery{{}, node_id_, 0, uint8_t(DiscoveryKind::Byebye), settings_.ttl}.encode();
}

const Peer* Engine::first_peer_of(NodeId session, bool with_endpoint) const {
  for (const auto& [id, p] : peers_)
    if (p.session == session && (!with_endpoint || !p.endpoints.empty())) return &p;
  return nullptr;
}

// At most one measurement runs at a time, and none starts before next_measure_at_. The peer whose
// node id equals the session id is preferred, since a founder names the session after itself in
// found; failing that, a member with an endpoint will do.
std::optional<Measure> Engine::measure(NodeId session, int64_t now) {
  if (measuring_ || now < next_measure_at_) return std::nullopt;
  const Peer* target = nullptr;
  if (auto it = peers_.find(session);
      it != peers_.end() && it->second.session == session && !it->second.endpoints.empty()) {
    target = &it->second;
  } else {
    target = first_peer_of(session, true);
  }
  if (!target) return std::nullopt;
  // Loopback first, then the later expiry; of equals the later in the list.
  const PeerEndpoint* best = nullptr;
  for (const PeerEndpoint& e : target->endpoints) {
    if (!best) {
      best = &e;
      continue;
    }
    const auto rank = [](const PeerEndpoint& p) { return std::pair{p.address.address.is_loopback(), p.expires}; };
    if (rank(e) >= rank(*best)) best = &e;
  }
  measuring_ = std::pair{session, now};
  // A joined engine stays joined while it measures; only a searching one changes state.
  if (state_ == EngineState::Searching) state_ = EngineState::Measuring;
  return Measure{session, best->address};
}

Actions Engine::found(int64_t now, double tempo, double beat) {
  if (joined()) return {};
  session_ = node_id_;
  founder_ = true;
  // Makes session time zero at this moment: now = 5000000 gives an offset of -5000000, matching
  // the time origin of 0 below. The smallest int64 has no positive counterpart, so it maps to the
  // largest value instead of overflowing.
  clock_offset_ = now == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -now;
  timeline_ = Timeline{beat_interval(tempo), round_i64(beat * 1e6), 0};
  state_ = EngineState::Joined;
  return {announce(now)};
}

Actions Engine::tick(int64_t now) {
  Actions out;
  std::erase_if(peers_, [&](const auto& kv) { return kv.second.expires <= now; });
  for (auto& [id, p] : peers_) std::erase_if(p.endpoints, [&](const PeerEndpoint& e) { return e.expires <= now; });
  // Must follow the two erasures above: a session stays passed over only while a remaining peer
  // belongs to it, and may be measured afresh if it reappears.
  std::erase_if(passed_over_, [&](NodeId s) { return first_peer_of(s, false) == nullptr; });

  // The difference is taken in 128 bits because two int64 times can lie too far apart for 64. For
  // the own session a timeout also resets own_measured_at_, so tick waits a full remeasure_period
  // before asking again.
  if (measuring_ && static_cast<__int128>(now) - measuring_->second > kMeasureLimit) {
    if (measuring_->first == session_) own_measured_at_ = now;
    measuring_.reset();
    next_measure_at_ = add_sat(now, settings_.retry_delay);
    if (state_ == EngineState::Measuring) state_ = EngineState::Searching;
  }

  switch (state_) {
    case EngineState::Searching: {
      for (const auto& [id, p] : peers_) {
        if (p.endpoints.empty()) continue;
        if (auto m = measure(p.session, now)) out.push_back(*m);
        // Returns even when measure gave nothing, so tick founds no session while a peer with an
        // endpoint is known.
        return out;
      }
      if (settings_.found_after && static_cast<__int128>(now) - started_at_ >= *settings_.found_after) {
        Actions f = found(now, settings_.tempo, 0.0);
        out.insert(out.end(), f.begin(), f.end());
      }
      break;
    }
    case EngineState::Measuring:
      break;
    case EngineState::Joined: {
      const __int128 since = last_announce_ ? static_cast<__int128>(now) - *last_announce_ : 0;
      // Announces if that has not happened yet, if the period is over, or if a change held back by
      // on_discovery has waited out kChangeSpacing.
      if (!last_announce_ || since >= settings_.announce_period || (announce_pending_ && since >= kChangeSpacing))
        out.push_back(announce(now));
      for (const auto& [id, p] : peers_) {
        if (p.session == session_ || passed_over_.count(p.session)) continue;
        if (auto m = measure(p.session, now)) out.push_back(*m);
        break;
      }
      // The founder's own clock defines session time, so only other members remeasure. This comes
      // after the foreign session, which therefore goes first: measure refuses a second request
      // while one is running.
      if (!founder_ && first_peer_of(session_, false) &&
          static_cast<__int128>(now) - own_measured_at_ >= settings_.remeasure_period) {
        if (auto m = measure(session_, now)) out.push_back(*m);
      }
      break;
    }
  }
  return out;
}

Actions Engine::on_discovery(const SocketAddr& from, const Discovery& message, int64_t now) {
  if (message.node_id == node_id_) return {};
  if (message.kind == uint8_t(DiscoveryKind::Byebye)) {
    peers_.erase(message.node_id);
    return {};
  }
  const Timeline* tl = first<Timeline>(message.entries);
  const Session* sess = first<Session>(message.entries);
  if (!tl || !sess || tl->beat_interval <= 0) return {};
  // An interval of 500000 gives 120 bpm. The bounds leave room around the 20 to 999 that
  // beat_interval produces, since rounding shifts the value: 999 bpm becomes 60060, which reads
  // back as about 999.001.
  const double bpm = 60'000'000.0 / double(tl->beat_interval);
  if (bpm < 19.5 || bpm > 999.5) return {};

  // The ttl counts seconds and the clock microseconds; a ttl of 0 is held for one second.
  const int64_t ttl = message.ttl == 0 ? 1 : message.ttl;
  const int64_t expiry = add_sat(now, ttl * 1'000'000);

  auto known = peers_.find(message.node_id);
  const bool is_new = known == peers_.end();
  if (is_new && peers_.size() >= kMaxPeers) return {};

  Peer peer;
  // The record is rebuilt from this message and just the endpoints carry over, so a message
  // without a start/stop entry clears the stored one. Endpoints are keyed by the sender's IP: a
  // peer heard from two addresses keeps two, each with its own expiry.
  if (!is_new) peer.endpoints = known->second.endpoints;
  if (const Endpoint* ep = first<Endpoint>(message.entries)) {
    auto same = std::find_if(peer.endpoints.begin(), peer.endpoints.end(),
                             [&](const PeerEndpoint& e) { return same_via(e.via, from.ip); });
    if (same != peer.endpoints.end()) {
      same->expires = expiry;
      same->address = *ep;
    } else if (peer.endpoints.size() < kMaxEndpoints) {
      peer.endpoints.push_back(PeerEndpoint{expiry, *ep, from.ip});
    }
  }
  const StartStop* ss = first<StartStop>(message.entries);
  if (ss) peer.start_stop = *ss;
  peer.session = sess->id;
  peer.timeline = *tl;
  peer.expires = expiry;
  peers_.insert_or_assign(message.node_id, std::move(peer));

  Actions out;
  if (joined()) {
    if (message.kind == uint8_t(DiscoveryKind::Alive) && is_new)
      out.push_back(Unicast{own_message(DiscoveryKind::Response), from});
    if (sess->id == session_) {
      bool adopted = false;
      // The greater timeline wins, so members that see the same timelines settle on the same one
      // whatever the order of arrival.
      if (greater(*tl, timeline_)) {
        timeline_ = *tl;
        adopted = true;
      }
      if (ss && (!start_stop_ || ss->time > start_stop_->time)) {
        start_stop_ = *ss;
        adopted = true;
      }
      if (adopted) {
        // Changes in quick succession share one announcement: the flag leaves it to tick.
        if (!last_announce_ || static_cast<__int128>(now) - *last_announce_ >= kChangeSpacing)
          out.push_back(announce(now));
        else
          announce_pending_ = true;
      }
      return out;
    }
  }
  if (passed_over_.count(sess->id)) return out;
  if (auto m = measure(sess->id, now)) out.push_back(*m);
  return out;
}

Actions Engine::on_measured(NodeId session, std::optional<int64_t> offset, int64_t now) {
  // A result for another session leaves the running measurement in place, yet is still evaluated
  // below.
  if (measuring_ && measuring_->first == session) measuring_.reset();
  if (session == session_) own_measured_at_ = now;
  if (!offset) {
    next_measure_at_ = add_sat(now, settings_.retry_delay);
    if (state_ == EngineState::Measuring) state_ = EngineState::Searching;
    return {};
  }
  if (joined()) {
    if (session == session_) {
      clock_offset_ = *offset;
      return {};
    }
    // A positive d means the other session's clock is ahead of ours. A clear lead wins outright;
    // within kMoveLead either way the smaller session id wins, so with d = 0 the two sides pick
    // the same session instead of swapping. A session that loses is not measured again while it
    // has peers.
    const __int128 d = static_cast<__int128>(*offset) - clock_offset_;
    const bool ahead = d > kMoveLead;
    const bool near_and_smaller = (d < kMoveLead && d > -kMoveLead) && session < session_;
    if (!ahead && !near_and_smaller) {
      passed_over_.insert(session);
      return {};
    }
  }
  return move_to(session, *offset, now);
}

Actions Engine::move_to(NodeId session, int64_t offset, int64_t now) {
  const Peer* first_member = first_peer_of(session, false);
  // The members may have expired or said goodbye while the measurement ran.
  if (!first_member) {
    if (state_ == EngineState::Measuring) state_ = EngineState::Searching;
    return {};
  }
  auto founder = peers_.find(session);
  const Timeline tl = founder != peers_.end() ? founder->second.timeline : first_member->timeline;
  std::optional<StartStop> ss;
  for (const auto& [id, p] : peers_)
    if (p.session == session && p.start_stop && (!ss || p.start_stop->time >= ss->time)) ss = p.start_stop;
  // Marking the session left behind keeps its remaining peers from triggering a measurement to go
  // back. This must happen before session_ is overwritten.
  if (joined()) passed_over_.insert(session_);
  passed_over_.erase(session);
  session_ = session;
  timeline_ = tl;
  start_stop_ = ss;
  clock_offset_ = offset;
  own_measured_at_ = now;
  founder_ = false;
  state_ = EngineState::Joined;
  return {announce(now)};
}

Actions Engine::propose_tempo(int64_t at, int64_t now, double tempo) {
  if (!joined() || std::isnan(tempo)) return {};
  const int64_t t = add_sat(at, clock_offset_);
  const double b = beat_at(timeline_, t);
  // Anchors the new tempo at the beat already reached, so the position does not jump. From 120 bpm
  // with zero origins, a change to 60 at session time 1000000 finds beat 2.0 and stores interval
  // 1000000, beat origin 2000000, time origin 1000000. NaN is refused above because beat_interval
  // would turn it into 20 bpm.
  timeline_ = Timeline{beat_interval(tempo), round_i64(b * 1e6), t};
  return {announce(now)};
}

Actions Engine::propose_start_stop(bool playing, int64_t at, int64_t now) {
  if (!joined()) return {};
  const int64_t t = add_sat(at, clock_offset_);
  start_stop_ = StartStop{playing, round_i64(beat_at(timeline_, t) * 1e6), t};
  return {announce(now)};
}

SessionState Engine::state() const {
  SessionState s;
  // Counts the other members only; this node is not in peers_.
  for (const auto& [id, p] : peers_)
    if (p.session == session_) ++s.peers;
  s.timeline = timeline_;
  s.clock_offset = clock_offset_;
  s.start_stop = start_stop_;
  s.state = state_;
  s.joined = joined();
  s.session = session_;
  s.founder = founder_;
  return s;
}

}  // namespace dorvek::link
