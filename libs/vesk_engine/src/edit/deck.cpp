/*
 * Keeps the list of live gestures and an outgoing queue of start, cancel and clear messages for
 * the runner. Requests change both under one mutex, and drain later moves the queue into a ring,
 * turning each start's relative delay into an absolute frame. Finished gestures are recognised by
 * a flag in their shared progress and dropped at the next request. The transport has a mutex of
 * its own and the sample rate is atomic, so reading them does not wait for the gesture list.
 */
#include "vesk_engine/edit/deck.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vesk_engine/runtime/transport.hpp"

namespace vesk {

namespace {

// Frames from the moment of sending to a start `at_s` seconds later: the nearest frame, halves
// away from zero, at most the largest signed frame; a time that is not a number gives 0.
int64_t delay_frames(float at_s, float sample_rate) noexcept {
  // The comparison is false for NaN as well as for negative times, so both give 0. Rounding
  // matters: 0.01 s at 44100 comes out slightly below 441 because 0.01 has no exact float, and
  // truncation would give 440.
  const double seconds = at_s > 0 ? static_cast<double>(at_s) : 0.0;
  const double frames = std::round(seconds * sample_rate);
  if (!(frames > 0)) return 0;
  // As a double this constant is 2^63, the first value that no longer fits, so the test has to be
  // >= for the cast below to stay defined.
  if (frames >= 9223372036854775807.0) return INT64_MAX;
  return static_cast<int64_t>(frames);
}

// The frame `delay` frames after `now`, held within the signed frame range: a start that wrapped
// past its end would land far in the past, and the runner would end the gesture at once.
int64_t start_after(uint64_t now, int64_t delay) noexcept {
  // Limiting the base first means it is not negative, so only a positive delay can overflow. Frame
  // 100000 with delay -24000 gives 76000.
  const int64_t base = now > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(now);
  if (delay > 0 && base > INT64_MAX - delay) return INT64_MAX;
  if (delay < 0 && base < INT64_MIN - delay) return INT64_MIN;
  return base + delay;
}

}  // namespace

std::string DeckError::text() const {
  switch (kind) {
    case Kind::NoAudio:
      return "no audio is running here, so there is no clock to play a gesture against — render it offline instead "
             "(the `gesture` field of render / analyze / listen)";
    case Kind::LiveLimit:
      return std::to_string(live) + " gestures are already live (limit " + std::to_string(limit) +
             ") — cancel one first (cancel_gesture / cancel_gestures_by_tag / clear_gestures)";
  }
  return {};
}

std::string DeckError::debug() const {
  if (kind == Kind::NoAudio) return "NoAudio";
  return "LiveLimit { live: " + std::to_string(live) + ", limit: " + std::to_string(limit) + " }";
}

// Must be called with mutex_ held, like cancel_where; the public methods take the lock first.
void GestureDeck::drop_finished() {
  std::erase_if(entries_, [](const Entry& e) { return e.progress->finished.load(std::memory_order_relaxed); });
}

// Removes the matching entries and queues one Cancel for each, returning their ids.
template <class Pick>
std::vector<uint64_t> GestureDeck::cancel_where(Pick pick) {
  std::vector<uint64_t> ids;
  std::erase_if(entries_, [&](const Entry& e) {
    if (!pick(e)) return false;
    ids.push_back(e.id);
    outgoing_.push_back(Outgoing{GestureMsg::Kind::Cancel, 0, nullptr, e.id});
    return true;
  });
  return ids;
}

// Queues a gesture, after cancelling others as the request asks, and returns the ids it cancelled.
// Without a sample rate it fails before the list is touched.
dorvek::Result<std::vector<uint64_t>, DeckError> GestureDeck::queue(QueueRequest request) {
  const auto rate = sample_rate();
  if (!rate) return dorvek::unexpected(DeckError::no_audio());
  std::lock_guard lock(mutex_);
  drop_finished();
  std::vector<uint64_t> cancelled;
  switch (request.cancel.kind) {
    case CancelMode::Kind::Layer: break;
    case CancelMode::Kind::Tag:
      cancelled = cancel_where([&](const Entry& e) { return e.tag == request.cancel.tag; });
      break;
    case CancelMode::Kind::All:
      for (const Entry& e : entries_) cancelled.push_back(e.id);
      entries_.clear();
      // One Clear stands for all the cancels. It is queued ahead of the new Start, so it does not
      // take the new gesture with it.
      outgoing_.push_back(Outgoing{GestureMsg::Kind::Clear, 0, nullptr, 0});
      break;
  }
  // Tested after the cancelling, so a replacement fits into a full list. The list grows only below
  // this test and one cancelled entry already makes room, so a refusal means that nothing was
  // cancelled.
  if (entries_.size() >= kLiveLimit) return dorvek::unexpected(DeckError::live_limit(entries_.size(), kLiveLimit));

  auto playing = std::make_unique<CompiledGesture>(std::move(request.gesture));
  Entry entry;
  entry.params = std::move(request.params);
  // The entry keeps a template because the playing object is handed away, and rebase needs
  // something to start the gesture from again.
  entry.template_gesture = *playing;
  entry.tag = std::move(request.tag);
  entry.description = std::move(request.description);
  entry.progress = playing->progress;
  entry.id = playing->id;
  entry.at_s = request.at_s;
  entry.sample_rate = *rate;
  entries_.push_back(std::move(entry));
  // Comes last, since playing is empty after the move. Only the delay is stored; the start frame
  // is worked out when the message is sent.
  outgoing_.push_back(Outgoing{GestureMsg::Kind::Start, delay_frames(request.at_s, *rate), std::move(playing), 0});
  return cancelled;
}

// Returns false for an unknown id, and also for a gesture that has just finished, as it is dropped
// before the search.
bool GestureDeck::cancel(uint64_t id) {
  std::lock_guard lock(mutex_);
  drop_finished();
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  outgoing_.push_back(Outgoing{GestureMsg::Kind::Cancel, 0, nullptr, id});
  return true;
}

std::vector<uint64_t> GestureDeck::cancel_by_tag(const std::string& tag) {
  std::lock_guard lock(mutex_);
  drop_finished();
  return cancel_where([&](const Entry& e) { return e.tag == tag; });
}

size_t GestureDeck::clear() {
  std::lock_guard lock(mutex_);
  drop_finished();
  const size_t removed = entries_.size();
  entries_.clear();
  // Sent even when the list was empty, so a count of 0 still clears the runner.
  outgoing_.push_back(Outgoing{GestureMsg::Kind::Clear, 0, nullptr, 0});
  return removed;
}

std::vector<LiveGesture> GestureDeck::list() {
  std::lock_guard lock(mutex_);
  drop_finished();
  std::vector<LiveGesture> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) {
    LiveGesture live;
    live.params = e.params;
    const uint32_t mask = e.progress->dangling.load(std::memory_order_relaxed);
    // Bit n of the mask marks parameter n: a mask of 5 reports the first and third. The mask has
    // 32 bits, so later parameters are not reported, and a larger shift would be undefined.
    for (size_t n = 0; n < e.params.size() && n < 32; ++n) {
      if (mask & (uint32_t{1} << n)) live.dangling.push_back(e.params[n]);
    }
    live.tag = e.tag;
    live.loop_mode = e.template_gesture.loop_mode;
    live.id = e.id;
    live.lanes = e.template_gesture.lanes.size();
    live.length = e.template_gesture.length;
    live.elapsed = e.progress->elapsed();
    live.at_s = e.at_s;
    live.sample_rate = e.sample_rate;
    live.loops = e.progress->loops.load(std::memory_order_relaxed);
    // Uses the elapsed value already read, so both fields agree even while the gesture advances.
    live.started = live.elapsed != 0;
    out.push_back(std::move(live));
  }
  return out;
}

std::optional<Gesture> GestureDeck::get(uint64_t id) {
  std::lock_guard lock(mutex_);
  drop_finished();
  for (const Entry& e : entries_) {
    if (e.id == id) return e.description;
  }
  return std::nullopt;
}

bool GestureDeck::has_pending() const {
  std::lock_guard lock(mutex_);
  return !outgoing_.empty();
}

// Sends the waiting messages in order until the ring refuses one; that message and all after it go
// back to the queue in the same order. Nothing is sent past a refused message, so a Cancel cannot
// overtake the Start it belongs to.
void GestureDeck::drain(uint64_t now, SpscRing<GestureMsg>& ring) {
  std::lock_guard lock(mutex_);
  std::vector<Outgoing> waiting = std::move(outgoing_);
  outgoing_.clear();
  bool refused = false;
  for (Outgoing& m : waiting) {
    if (!refused) {
      GestureMsg msg;
      switch (m.kind) {
        case GestureMsg::Kind::Start:
          m.gesture->start = start_after(now, m.delay);
          msg = GestureMsg::start(std::move(m.gesture));
          break;
        case GestureMsg::Kind::Cancel: msg = GestureMsg::cancel(m.id); break;
        case GestureMsg::Kind::Clear: msg = GestureMsg::clear(); break;
      }
      if (ring.push(msg)) continue;
      refused = true;
      if (m.kind == GestureMsg::Kind::Start) {
        // The gesture was moved into msg, so it is taken back before msg goes out of scope; this
        // relies on a refused push leaving msg as it was.
        m.gesture = std::move(msg.gesture);
        // Keeps its distance from the moment it is finally sent.
        m.delay = static_cast<int64_t>(static_cast<uint64_t>(m.gesture->start) - now);
      }
    }
    outgoing_.push_back(std::move(m));
  }
}

// Queues a fresh Start for every live gesture, placed in the past by the frames already played, so
// that it carries on from there. Messages still waiting are dropped, as these starts replace them.
void GestureDeck::rebase() {
  std::lock_guard lock(mutex_);
  drop_finished();
  outgoing_.clear();
  for (const Entry& e : entries_) {
    // The cap keeps the value within the signed range, so the negation below cannot overflow.
    const int64_t played = static_cast<int64_t>(std::min<uint64_t>(e.progress->elapsed(), INT64_MAX));
    outgoing_.push_back(
        Outgoing{GestureMsg::Kind::Start, -played, std::make_unique<CompiledGesture>(e.template_gesture), 0});
  }
}

// Drops the recording, the list and the queue without queueing a Clear, so the runner hears
// nothing of it from here.
void GestureDeck::forget() {
  recorder_.cancel();
  rolling_.clear();
  std::lock_guard lock(mutex_);
  entries_.clear();
  outgoing_.clear();
}

void GestureDeck::set_sample_rate(std::optional<float> rate) noexcept {
  // Zero stands for having no rate: a missing, zero, negative or non-finite rate is stored as 0
  // and read back as nullopt.
  const float r = rate && *rate > 0 && std::isfinite(*rate) ? *rate : 0.0f;
  sample_rate_.store(r, std::memory_order_relaxed);
}

std::optional<float> GestureDeck::sample_rate() const noexcept {
  const float r = sample_rate_.load(std::memory_order_relaxed);
  if (r > 0 && std::isfinite(r)) return r;
  return std::nullopt;
}

void GestureDeck::set_transport(std::shared_ptr<Transport> transport) {
  std::lock_guard lock(transport_mutex_);
  transport_ = std::move(transport);
}

// Returns a shared pointer of its own, so the transport stays alive for the caller even if
// set_transport replaces it meanwhile.
std::shared_ptr<Transport> GestureDeck::transport() const {
  std::lock_guard lock(transport_mutex_);
  return transport_;
}

// Needs both a rate and a transport. The snapshot is taken after the lock is released, which the
// copied pointer allows.
std::optional<TransportSnapshot> GestureDeck::transport_at() const {
  const auto rate = sample_rate();
  if (!rate) return std::nullopt;
  const auto t = transport();
  if (!t) return std::nullopt;
  return TransportSnapshot::of(*t, *rate);
}

}  // namespace vesk
