/*
 * Runs tempo sync on a thread of its own, keeping the transport, the session and the published
 * timeline in step. `LinkSync` starts that thread with a body that joins through the node factory
 * and then repeats `SyncCycle::run`. One pass reads the node's state, publishes the timeline,
 * settles tempo and then start/stop against what the pass before left, sends the queued proposals
 * and updates the status. `SyncShared` carries the transport reference and the status between the
 * thread and its callers, so the body holds no reference to `LinkSync`. Stopping sets a flag and
 * joins the thread before the idle status is stored.
 */
#include "vesk_link/sync.hpp"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "dorvek_link/wire.hpp"
#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/runtime/transport.hpp"

namespace vesk::link {

namespace {

using dorvek::link::SessionState;

// The session's tempo from its beat interval; 0 for an interval that is not positive.
double tempo_of(int64_t beat_interval) {
  // Microseconds in a minute over microseconds per beat: an interval of 500,000 gives 120 BPM.
  return beat_interval > 0 ? 60'000'000.0 / double(beat_interval) : 0.0;
}

// A sum overflows only when both operands have the same sign, so the sign of `b` alone tells which
// end of the range to hold at.
int64_t add_sat(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The "none" word becomes an empty optional here, so it is never shown as a huge negative time;
// 11,600 gives 11.6.
std::optional<double> ms_of(int64_t us) {
  if (us == kNoMicros) return std::nullopt;
  return double(us) / 1000.0;
}

// Owns the joined link and forwards to it, so that `SyncCycle` sees only the `LinkNode` interface;
// destroying the node drops the link.
class NetworkNode final : public LinkNode {
 public:
  explicit NetworkNode(std::unique_ptr<dorvek::link::Link> link) : link_(std::move(link)) {}
  SessionState state() const override { return link_->state(); }
  void propose_tempo(int64_t at, double bpm) override { link_->propose_tempo(at, bpm); }
  void propose_start_stop(bool playing, int64_t at) override { link_->propose_start_stop(playing, at); }
  const dorvek::link::HostClock& clock() const override { return link_->clock(); }

 private:
  std::unique_ptr<dorvek::link::Link> link_;
};

// The "vesk-link" thread: joins, runs a cycle every `cycle_us` until stopped, then leaves.
void run(const std::shared_ptr<SyncShared>& shared, const std::shared_ptr<std::atomic<bool>>& stop,
         const NodeFactory& join, int64_t cycle_us) {
  ::pthread_setname_np(::pthread_self(), "vesk-link");
  // The transport's tempo is read once, at joining, and serves only as the tempo for a session
  // founded by this node.
  auto node = join(adapter_settings(double(shared->transport()->bpm())));
  if (!node) {
    shared->edit_status([&](LinkStatus& s) {
      s.state = "off";
      s.failure = node.error().message;
    });
    return;
  }
  {
    // The cycle keeps a reference to the node, so this scope ends it before the node is reset
    // below.
    SyncCycle cycle(*shared, **node);
    while (!stop->load()) {
      cycle.run();
      // The pause comes on top of the cycle's own running time, and a stop request is seen only
      // after it.
      std::this_thread::sleep_for(std::chrono::microseconds(cycle_us));
    }
  }
  // Published before the node is dropped, so the phase lock returns to rate 1 without waiting for
  // the goodbye.
  shared->timing().publish_invalid();
  node->reset();  // a joined node says goodbye and ends its threads
}

}  // namespace

// ---- LinkStatus ----

std::string LinkStatus::line() const {
  // A failure outranks the state, which is "off" in that case and would hide the reason.
  if (failure) return fmt::format("Link failed: {}", *failure);
  if (state == "joined") {
    const std::string who = peers == 0   ? std::string("no other peers")
                            : peers == 1 ? std::string("1 peer")
                                         : fmt::format("{} peers", peers);
    return fmt::format("Link: {} · {:.1f} BPM", who, tempo_bpm);
  }
  if (state == "searching") return "Link: searching for a session";
  return "Link off";
}

std::string LinkStatus::compensation_line() const {
  std::string out = output_latency_ms ? fmt::format("output {:.1f} ms", *output_latency_ms)
                                      : std::string("output not measured yet");
  if (patch_latency_ms > 0) out += fmt::format(" + patch {:.1f} ms", patch_latency_ms);
  // The error is signed, hence the absolute value. The floor of 0.05 prints as 0.1, so a tiny
  // error such as 0.01 ms does not read as "0.0".
  if (lock_error_ms) out += fmt::format(" · in phase within {:.1f} ms", std::max(std::abs(*lock_error_ms), 0.05));
  return out;
}

api::LinkView LinkStatus::view() const {
  api::LinkView v;
  v.enabled = running;
  v.state = state;
  v.peers = peers;
  if (state == "joined") v.tempo_bpm = tempo_bpm;
  v.playing = playing;
  v.quantum = quantum;
  v.failure = failure;
  v.offset_ms = offset_ms;
  v.output_latency_ms = output_latency_ms;
  v.patch_latency_ms = patch_latency_ms;
  v.lock_error_ms = lock_error_ms;
  return v;
}

// ---- The node ----

dorvek::link::SessionSettings adapter_settings(double tempo) {
  dorvek::link::SessionSettings s;
  s.found_after = 2'000'000;
  s.tempo = tempo;
  s.announce_period = 250'000;
  s.remeasure_period = 30'000'000;
  s.retry_delay = 1'000'000;
  s.ttl = 5;
  return s;
}

NodeResult join_network(const dorvek::link::SessionSettings& settings) {
  auto link = dorvek::link::Link::join(settings);
  if (!link) return dorvek::unexpected(link.error());
  return std::unique_ptr<LinkNode>(std::make_unique<NetworkNode>(std::move(*link)));
}

// ---- SyncShared ----

SyncShared::SyncShared(std::shared_ptr<LinkTiming> timing, std::shared_ptr<Transport> transport)
    : timing_(std::move(timing)), transport_(std::move(transport)) {
  // Checked before `idle()`, which reads the quantum through the timing record.
  DORVEK_ASSERT(timing_ && transport_, "tempo sync needs its timing record and a transport");
  status_ = idle();
}

std::shared_ptr<Transport> SyncShared::transport() const {
  // The caller gets its own reference, which keeps the transport alive even if it is replaced
  // right after the lock is released.
  std::lock_guard lock(transport_mutex_);
  return transport_;
}

void SyncShared::set_transport(std::shared_ptr<Transport> transport) {
  DORVEK_ASSERT(transport != nullptr, "tempo sync needs a transport");
  std::lock_guard lock(transport_mutex_);
  transport_ = std::move(transport);
}

LinkStatus SyncShared::status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

void SyncShared::set_status(LinkStatus status) {
  std::lock_guard lock(status_mutex_);
  status_ = std::move(status);
}

// `edit` runs with the status mutex held, and that mutex is not recursive: it must not call
// `status`, `set_status` or `edit_status`.
void SyncShared::edit_status(const std::function<void(LinkStatus&)>& edit) {
  std::lock_guard lock(status_mutex_);
  edit(status_);
}

LinkStatus SyncShared::idle() const {
  LinkStatus s;
  s.quantum = timing_->quantum;
  return s;
}

// ---- SyncCycle ----

SyncCycle::SyncCycle(SyncShared& shared, LinkNode& node)
    : shared_(shared), node_(node), link_origin_(shared.timing().clock.micros(node.clock().origin())) {}

void SyncCycle::run() {
  // Held for the whole cycle: the shell may replace the transport meanwhile.
  const std::shared_ptr<Transport> transport = shared_.transport();
  Transport& t = *transport;
  const SessionState s = node_.state();
  const int64_t now = node_.clock().now();
  // An interval that is not positive has no tempo, so such a state counts as not joined and
  // reaches neither the timeline nor the transport.
  const bool joined = s.joined && s.timeline.beat_interval > 0;
  const double session_bpm = tempo_of(s.timeline.beat_interval);

  if (joined) {
    PublishedTimeline p;
    p.valid = true;
    p.bpm = session_bpm;
    p.beat_origin = double(s.timeline.beat_origin) / 1'000'000.0;
    // Session time to the node's host time, then to the timing clock.
    int64_t host;
    // With a time origin of 5,000,000, a clock offset of 2,000,000 and a link origin of 500,000,
    // the host time is 3,000,000 and the published origin 3,500,000. Subtracting a positive offset
    // can only overflow downwards, hence the choice of end.
    if (__builtin_sub_overflow(s.timeline.time_origin, s.clock_offset, &host))
      host = s.clock_offset > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    p.time_origin = add_sat(host, link_origin_);
    shared_.timing().publish(p);
  } else {
    shared_.timing().publish_invalid();
  }

  // The weak reference does not keep a replaced transport alive. Once the old one is gone it
  // yields null, which also differs from the current one.
  if (transport_.lock() != transport) {
    // A new transport is not a change of the user's: met as on joining.
    transport_ = transport;
    first_ = true;
    was_joined_ = false;
  }
  if (first_) {
    // Remembering the transport's own values makes the comparisons below find no user change.
    last_tempo_ = t.bpm();
    last_playing_ = t.playing();
    first_ = false;
  }

  struct Proposal {
    bool tempo = false;  // else start/stop
    double bpm = 0;
    bool playing = false;
  };
  // Two slots suffice: a cycle queues at most one tempo and one start/stop, the tempo first.
  Proposal queued[2];
  int count = 0;

  float cur = t.bpm();
  if (joined) {
    bool play = false;
    bool adopt = false;
    // Measured against what the previous cycle left, not against the session: with 120 remembered,
    // the transport at 125 and the session at 122, 125 is proposed and 122 is not adopted in this
    // cycle.
    if (was_joined_ && std::abs(double(cur) - double(last_tempo_)) > 0.01) {
      queued[count++] = {true, double(cur), false};  // the user changed the tempo
      play = t.playing();
    } else {
      const float sb = float(session_bpm);
      if (std::abs(double(sb) - double(cur)) > 0.01) {
        t.set_bpm(sb);
        cur = sb;
      }
      play = t.playing();
      adopt = !was_joined_;  // just joined: take the session's start/stop, propose nothing
    }
    if (!adopt) {
      if (play != last_playing_) {
        queued[count++] = {false, 0.0, play};  // the user started or stopped
        last_playing_ = play;
      } else {
        // No change by the user, so the session's state is followed, even in a cycle that proposes
        // a tempo.
        adopt = true;
      }
    }
    if (adopt) {
      if (s.start_stop && s.start_stop->playing != play) t.set_playing(s.start_stop->playing);
      // Remembers the adopted state, so the next cycle does not take it for the user's own change
      // and propose it back. While the session has no start/stop state, the transport's is kept.
      last_playing_ = s.start_stop ? s.start_stop->playing : play;
    }
  } else {
    last_playing_ = t.playing();
  }
  // Holds the session's tempo if it was adopted above, else the transport's, so one change of the
  // user's is proposed once.
  last_tempo_ = cur;
  was_joined_ = joined;

  for (int i = 0; i < count; ++i) {
    if (queued[i].tempo)
      node_.propose_tempo(now, queued[i].bpm);
    else
      node_.propose_start_stop(queued[i].playing, now);
  }

  shared_.edit_status([&](LinkStatus& st) {
    st.running = true;
    st.state = joined ? "joined" : "searching";
    st.peers = s.peers;
    st.tempo_bpm = session_bpm;
    st.playing = s.start_stop ? std::optional<bool>(s.start_stop->playing) : std::nullopt;
    st.failure.reset();
  });
}

// ---- LinkSync ----

LinkSync::LinkSync(std::shared_ptr<SettingsWriter> settings, std::shared_ptr<SyncShared> shared, Options options)
    : settings_(std::move(settings)), shared_(std::move(shared)), options_(std::move(options)) {}

std::shared_ptr<LinkSync> LinkSync::create(std::shared_ptr<SettingsWriter> settings,
                                           std::shared_ptr<Transport> transport,
                                           std::shared_ptr<LinkTiming> timing, bool enabled, Options options) {
  DORVEK_ASSERT(settings != nullptr, "tempo sync needs a settings writer");
  auto shared = std::make_shared<SyncShared>(std::move(timing), std::move(transport));
  // The constructor is private, which rules out `std::make_shared`.
  std::shared_ptr<LinkSync> sync(new LinkSync(std::move(settings), std::move(shared), std::move(options)));
  if (enabled) sync->start();
  return sync;
}

LinkSync::~LinkSync() {
  std::lock_guard switching(switching_);
  std::shared_ptr<std::atomic<bool>> stop;
  std::optional<std::thread> thread;
  {
    std::lock_guard lock(runner_mutex_);
    stop = std::move(runner_.stop);
    thread = std::move(runner_.thread);
  }
  if (stop) stop->store(true);
  if (thread && thread->joinable()) thread->join();
}

void LinkSync::start() {
  std::lock_guard switching(switching_);
  start_locked();
}

void LinkSync::start_locked() {
  {
    std::lock_guard lock(runner_mutex_);
    // Stays set when the thread cannot be started, so a further `set_enabled(true)` only answers
    // the view.
    runner_.enabled = true;
    if (runner_.thread) return;
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // "searching" goes up before the thread runs, so that a join failing at once is not covered.
  shared_->edit_status([](LinkStatus& s) {
    s.running = true;
    s.state = "searching";
    s.failure.reset();
  });
  // Captures copies and shared references, never `this`, so the thread does not touch `LinkSync`'s
  // own members.
  std::function<void()> body = [shared = shared_, stop, join = options_.join, cycle = options_.cycle_us] {
    try {
      run(shared, stop, join, cycle);
    } catch (...) {
      // A fault of the thread ends it; the timeline goes invalid so the audio thread lets go.
      shared->timing().publish_invalid();
    }
  };
  std::optional<std::thread> thread;
  try {
    thread = options_.start_thread ? options_.start_thread(std::move(body)) : std::thread(std::move(body));
  } catch (const std::system_error& e) {
    const std::string why = e.code().message();
    shared_->edit_status([&](LinkStatus& s) {
      // `running` is left true: the switch is still on although nothing runs.
      s.state = "off";
      s.failure = fmt::format("could not start the tempo-sync thread: {}", why);
    });
    return;
  }
  // The thread may already be running here. `switching_`, held by the caller, keeps a stop from
  // slipping in before its flag and handle are stored.
  std::lock_guard lock(runner_mutex_);
  runner_.stop = std::move(stop);
  runner_.thread = std::move(thread);
}

void LinkSync::stop_locked() {
  std::shared_ptr<std::atomic<bool>> stop;
  std::optional<std::thread> thread;
  {
    std::lock_guard lock(runner_mutex_);
    runner_.enabled = false;
    stop = std::move(runner_.stop);
    thread = std::move(runner_.thread);
  }
  if (stop) stop->store(true);
  if (thread && thread->joinable()) thread->join();
  // Only after the join: the timeline allows one writer at a time, and a last cycle could
  // otherwise overwrite the idle status.
  shared_->timing().publish_invalid();
  shared_->set_status(shared_->idle());
}

void LinkSync::set_transport(std::shared_ptr<Transport> transport) { shared_->set_transport(std::move(transport)); }

LinkStatus LinkSync::status() const {
  LinkStatus s = shared_->status();
  const LinkTiming& t = shared_->timing();
  constexpr auto relaxed = std::memory_order_relaxed;
  // These are separate relaxed loads, so the figures may stem from different audio blocks.
  s.output_latency_ms = ms_of(t.output_latency_us.load(relaxed));
  s.lock_error_ms = ms_of(t.lock_error_us.load(relaxed));
  s.offset_ms = double(t.offset_us.load(relaxed)) / 1000.0;
  s.patch_latency_ms = double(t.patch_latency_us.load(relaxed)) / 1000.0;
  return s;
}

api::LinkView LinkSync::view() { return status().view(); }

api::LinkView LinkSync::set_enabled(bool on) {
  {
    std::lock_guard switching(switching_);
    {
      std::lock_guard lock(runner_mutex_);
      if (runner_.enabled == on) return status().view();
    }
    if (on)
      start_locked();
    else
      stop_locked();
  }
  settings_->write_enabled(on);
  return status().view();
}

api::LinkView LinkSync::set_offset_ms(double ms) {
  const int64_t us = offset_us_of(ms);
  // Takes effect without the thread, as the phase lock reads this word itself. The clamped value
  // is also the one recorded: 250 ms stores 200,000 and writes 200.0, and NaN gives 0 in both
  // places.
  shared_->timing().offset_us.store(us, std::memory_order_relaxed);
  settings_->write_offset_ms(double(us) / 1000.0);
  return status().view();
}

}  // namespace vesk::link
