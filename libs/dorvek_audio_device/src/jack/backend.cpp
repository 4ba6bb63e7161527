// The JACK backend: the program's one JACK client, spoken to through libjack's documented API
// (jack/jack.h) alone, so that PipeWire's libjack serves as well as jackd2's.
//
// What it owns:
// - The client, "vesk" (or the name JACK gave it when that one was taken), opened at the first
//   use and kept: its output ports ("outport 0", "outport 1", ...) while an output stream is
//   open, its input ports ("inport 0", ...) while an input stream is, and its process callback,
//   which feeds both in one cycle (the input first).
// - The thread the client is called on. Every libjack call that can block (open, activation,
//   port registration, connection, listing, close) runs on the session's own thread; a caller
//   waits for it `kJackAnswer` at most, then has "the JACK server does not answer". A thread
//   stuck inside libjack (a frozen server, one gone in the middle of a request) is left behind,
//   never joined: if libjack ever lets it go, it closes its client and ends. The next try has a
//   new thread and a new client.
// - The devices: other clients' ports, a device per client, found by the client's exact name
//   (the part of a full port name before its first ':', compared as a string, never a pattern).
//   The program's own client is never a device, whatever JACK named it.
//
// libjack's own rules that shape this: opens and closes of a process's clients wait on one lock
// of libjack's; and the first open after a server shut down closes and frees every client the
// process still has. So a new client is opened only once the last one is closed: while a thread
// left behind has not come back, JACK answers "the JACK server does not answer" at once (a new
// open would only wait behind it). A client is touched after its server's shutdown notice only to
// be closed, on its own thread, a moment after the notice (`kJackSettle`); a thread that was left
// behind waits for that notice before it closes its client.
//
// The process callback takes no lock and allocates nothing: each stream's side (`JackSlot`) is
// reached through an atomic pointer, and a count of the callbacks inside tells when a slot can go.
#include <jack/jack.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "dorvek_audio_device/device.hpp"
#include "dorvek_audio_device/jack_seam.hpp"
#include "layers.hpp"

namespace dorvek::audio {

namespace {

using JackClock = std::chrono::steady_clock;

// How long a caller waits for the JACK thread's answer.
constexpr auto kJackAnswer = std::chrono::milliseconds(2000);
// How long a thread left behind waits for its server's shutdown notice before it closes its client
// (a call that came back with an error may have met a server on its way out).
constexpr auto kJackNotice = std::chrono::milliseconds(1000);
// How long a client whose server shut down is left before it is closed. libjack's close cancels
// the client's notice thread wherever it is, with whatever lock of libjack's it holds (a close that
// then waits on that lock for good, and every later open of the process's behind it); and the
// shutdown notice can come from the client's process thread while the notice thread still takes
// in the server's last notices. A moment after the notice that thread has heard the end too.
constexpr auto kJackSettle = std::chrono::milliseconds(500);
// The largest period the streams' interleaved buffers hold (a longer one plays silence).
constexpr uint32_t kJackMaxFrames = 8192;

constexpr char kJackNoAnswer[] = "the JACK server does not answer";
constexpr char kJackNoServer[] = "no JACK server is running";
constexpr char kJackShutDown[] = "the JACK server shut down";
constexpr char kJackStreamDown[] = "the JACK server shut the stream down";
constexpr char kJackClientName[] = "vesk";

int64_t jack_monotonic_ns() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// ---- The test seam ----

std::mutex& seam_mutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::function<void(jack_seam::Point)>& seam_step() {
  static auto* step = new std::function<void(jack_seam::Point)>();
  return *step;
}
void at_seam(jack_seam::Point point) {
  std::function<void(jack_seam::Point)> step;
  {
    std::lock_guard lock(seam_mutex());
    step = seam_step();
  }
  if (step) step(point);
}

std::atomic<int> g_jack_threads{0};
std::atomic<int> g_jack_given_up{0};  // waits on the session's thread that ran out of time

// The server libjack reaches: JACK_DEFAULT_SERVER, or the default one.
std::string jack_server_asked() {
  const char* name = std::getenv("JACK_DEFAULT_SERVER");
  return name ? std::string(name) : std::string();
}

extern "C" void quiet_jack_messages(const char*) {}

// ---- One stream's side of the process callback ----

struct JackSlot {
  std::vector<jack_port_t*> ports;  // the program's ports of the stream, in channel order
  std::vector<float> scratch;       // kJackMaxFrames interleaved frames
  uint16_t channels = 1;
  RenderStep render;
  CaptureStep capture;
  std::atomic<int64_t> latency_ns{0};
  // While false the callback leaves the steps alone (an output then plays silence).
  std::atomic<bool> live{false};
};

void render_slot(JackSlot& slot, jack_nframes_t frames, int64_t entry) noexcept {
  const bool live = slot.live.load() && frames <= kJackMaxFrames && slot.render;
  const size_t c = slot.channels;
  float* inter = slot.scratch.data();
  if (live) {
    std::fill(inter, inter + static_cast<size_t>(frames) * c, 0.0f);
    const StreamInstants at{entry, entry + slot.latency_ns.load(std::memory_order_relaxed)};
    slot.render(std::span<float>(inter, static_cast<size_t>(frames) * c), frames, at);
  }
  for (size_t ch = 0; ch < slot.ports.size(); ++ch) {
    auto* out = static_cast<float*>(jack_port_get_buffer(slot.ports[ch], frames));
    if (out == nullptr) continue;
    if (!live) {
      std::fill(out, out + frames, 0.0f);
      continue;
    }
    for (jack_nframes_t f = 0; f < frames; ++f) out[f] = inter[f * c + ch];
  }
}

void capture_slot(JackSlot& slot, jack_nframes_t frames) noexcept {
  if (!slot.live.load() || frames > kJackMaxFrames || !slot.capture) return;
  const size_t c = slot.channels;
  float* inter = slot.scratch.data();
  for (size_t ch = 0; ch < slot.ports.size(); ++ch) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(slot.ports[ch], frames));
    for (jack_nframes_t f = 0; f < frames; ++f) inter[f * c + ch] = in ? in[f] : 0.0f;
  }
  slot.capture(std::span<const float>(inter, static_cast<size_t>(frames) * c), frames);
}

// ---- A session: one client and the thread it is called on ----

struct JackSession {
  std::mutex mutex;
  std::condition_variable wake;     // the thread's: a job, the notice, the session left
  std::condition_variable changed;  // the callers': an answer, the open, the end, the notice
  std::deque<std::function<void()>> jobs;
  bool opened = false;    // the open returned
  bool finished = false;  // the thread ended (its client closed, or none opened)
  std::string refusal;    // why the open failed
  std::string name;       // the name JACK gave the client

  std::string server;      // the server asked for (JACK_DEFAULT_SERVER), empty: the default one

  std::atomic<bool> dead{false};       // the server's shutdown notice was heard
  std::atomic<bool> abandoned{false};  // the backend uses the session no more
  std::atomic<bool> stuck{false};      // left behind inside a call that did not answer
  std::atomic<bool> overdue{false};    // its close was waited for in vain once

  // The session's thread alone touches these.
  jack_client_t* client = nullptr;
  bool active = false;
  bool output_taken = false, input_taken = false;

  // What the process callback feeds, and the callbacks inside it.
  std::atomic<JackSlot*> output{nullptr}, input{nullptr};
  std::atomic<uint32_t> inside{0};
};

extern "C" int run_jack_cycle(jack_nframes_t frames, void* arg) noexcept {
  const int64_t entry = jack_monotonic_ns();
  auto* s = static_cast<JackSession*>(arg);
  s->inside.fetch_add(1);
  if (JackSlot* in = s->input.load()) capture_slot(*in, frames);
  if (JackSlot* out = s->output.load()) render_slot(*out, frames, entry);
  s->inside.fetch_sub(1);
  return 0;
}

// libjack's notice thread: no lock but the session's, held for no call.
extern "C" void heard_jack_shutdown(jack_status_t, const char*, void* arg) {
  auto* s = static_cast<JackSession*>(arg);
  {
    std::lock_guard lock(s->mutex);
    s->dead.store(true);
  }
  s->wake.notify_all();
  s->changed.notify_all();
}

// Whether the callbacks inside left within the limit (one that never leaves keeps what it reads).
bool callbacks_left(JackSession& s, std::chrono::milliseconds limit = kJackAnswer) noexcept {
  const auto until = JackClock::now() + limit;
  while (s.inside.load() != 0) {
    if (JackClock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

std::string open_refusal(jack_status_t status) {
  if ((status & JackServerFailed) != 0) return kJackNoServer;
  if ((status & JackVersionError) != 0) return "the JACK server speaks another version of its protocol";
  return fmt::format("the JACK server refused the program's client (status {:#x})", static_cast<unsigned>(status));
}

// Leaves the session: the callback feeds nothing more, and the client (after its notice, when the
// thread was left behind) is closed here.
void leave_session(JackSession& s) {
  s.output.store(nullptr);
  s.input.store(nullptr);
  (void)callbacks_left(s);
  if (s.client != nullptr) {
    if (!s.dead.load()) {
      std::unique_lock lock(s.mutex);
      if (s.abandoned.load()) (void)s.wake.wait_for(lock, kJackNotice, [&] { return s.dead.load(); });
    }
    if (s.dead.load()) std::this_thread::sleep_for(kJackSettle);
    at_seam(jack_seam::Point::ClientClose);
    jack_client_close(s.client);
    s.client = nullptr;
  }
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(s.mutex);
    dropped.swap(s.jobs);
    s.finished = true;
  }
  s.changed.notify_all();
}

void session_thread(std::shared_ptr<JackSession> s) {
  (void)pthread_setname_np(pthread_self(), "vesk-jack");
  at_seam(jack_seam::Point::ClientOpen);
  jack_status_t status{};
  jack_client_t* client = jack_client_open(kJackClientName, JackNoStartServer, &status);
  std::string name;
  if (client != nullptr) {
    if (const char* given = jack_get_client_name(client)) name = given;
    jack_set_process_callback(client, &run_jack_cycle, s.get());
    jack_on_info_shutdown(client, &heard_jack_shutdown, s.get());
  }
  {
    std::lock_guard lock(s->mutex);
    s->client = client;
    s->name = name;
    if (client == nullptr) s->refusal = open_refusal(status);
    s->opened = true;
  }
  s->changed.notify_all();
  while (client != nullptr) {
    std::function<void()> job;
    {
      std::unique_lock lock(s->mutex);
      s->wake.wait(lock, [&] { return !s->jobs.empty() || s->dead.load() || s->abandoned.load(); });
      if (s->dead.load() || s->abandoned.load()) break;
      job = std::move(s->jobs.front());
      s->jobs.pop_front();
    }
    job();
  }
  leave_session(*s);
  g_jack_threads.fetch_sub(1);
}

// ---- What the server offers ----

struct JackPeer {
  std::string client;
  std::vector<std::string> sources;  // its output ports: an input device's channels
  std::vector<std::string> sinks;    // its input ports: an output device's channels
  bool physical_sources = false, physical_sinks = false;
};

struct JackListing {
  uint32_t rate = 0;
  std::vector<JackPeer> peers;  // in the order the server lists their ports
};

// Whether the server the client speaks to still knows it (a request it must answer), on the
// session's thread. A client whose server ended while it opened may never hear the end (its notice
// channel was never joined), and would read an empty server for good.
bool server_knows(JackSession& s) {
  char* uuid = jack_get_uuid_for_client_name(s.client, s.name.c_str());
  if (uuid == nullptr) return false;
  jack_free(uuid);
  return true;
}

// The audio ports of every client but the program's own, on the session's thread.
JackListing read_ports(JackSession& s) {
  JackListing out;
  out.rate = jack_get_sample_rate(s.client);
  const char** names = jack_get_ports(s.client, nullptr, nullptr, 0);
  if (names == nullptr) return out;
  for (const char** at = names; *at != nullptr; ++at) {
    const std::string full = *at;
    const size_t colon = full.find(':');
    if (colon == std::string::npos) continue;
    std::string client = full.substr(0, colon);
    if (client == s.name) continue;
    jack_port_t* port = jack_port_by_name(s.client, *at);
    if (port == nullptr) continue;  // gone since the list was made
    const char* type = jack_port_type(port);
    if (type == nullptr || std::strcmp(type, JACK_DEFAULT_AUDIO_TYPE) != 0) continue;
    const int flags = jack_port_flags(port);
    auto peer = std::find_if(out.peers.begin(), out.peers.end(), [&](const JackPeer& p) { return p.client == client; });
    if (peer == out.peers.end()) {
      out.peers.push_back(JackPeer{std::move(client), {}, {}, false, false});
      peer = out.peers.end() - 1;
    }
    const bool physical = (flags & JackPortIsPhysical) != 0;
    if ((flags & JackPortIsOutput) != 0) {
      peer->sources.push_back(full);
      peer->physical_sources = peer->physical_sources || physical;
    } else if ((flags & JackPortIsInput) != 0) {
      peer->sinks.push_back(full);
      peer->physical_sinks = peer->physical_sinks || physical;
    }
  }
  jack_free(static_cast<void*>(names));
  return out;
}

const JackPeer* find_peer(const JackListing& listing, const std::string& client) {
  for (const JackPeer& peer : listing.peers)
    if (peer.client == client) return &peer;
  return nullptr;
}

// ---- The backend ----

class JackBackend {
 public:
  static JackBackend& get() {
    static auto* backend = new JackBackend();  // kept to the end: threads left behind may outlive exit
    return *backend;
  }

  // The session in use, brought up when there is none (within `until`).
  Result<std::shared_ptr<JackSession>, std::string> session(JackClock::time_point until) {
    const std::string server = jack_server_asked();
    std::shared_ptr<JackSession> behind;
    {
      std::lock_guard lock(mutex_);
      // A session whose server went, or that speaks to a server no longer asked for, goes.
      if (session_ && (session_->dead.load() || session_->abandoned.load() || session_->server != server))
        retire_locked();
      if (session_) return session_;
      behind = behind_;
    }
    // The last client is closed before another is opened. One left inside a call that did not
    // answer, or whose close was waited for in vain, is not waited for again.
    if (behind) {
      std::unique_lock lock(behind->mutex);
      if (!behind->finished) {
        if (behind->stuck.load() || behind->overdue.load()) return unexpected(std::string(kJackNoAnswer));
        if (!behind->changed.wait_until(lock, until, [&] { return behind->finished; })) {
          g_jack_given_up.fetch_add(1);
          behind->overdue.store(true);
          return unexpected(std::string(kJackNoAnswer));
        }
      }
    }
    std::shared_ptr<JackSession> s;
    {
      std::lock_guard lock(mutex_);
      if (behind_ == behind) behind_.reset();
      if (behind_) return unexpected(std::string(kJackNoAnswer));
      if (!session_) {
        auto fresh = std::make_shared<JackSession>();
        fresh->server = server;
        g_jack_threads.fetch_add(1);
        try {
          std::thread([fresh] { session_thread(fresh); }).detach();
        } catch (const std::system_error&) {
          g_jack_threads.fetch_sub(1);
          return unexpected(std::string("no thread could be had for JACK"));
        }
        session_ = fresh;
      }
      s = session_;
    }
    std::unique_lock lock(s->mutex);
    if (!s->changed.wait_until(lock, until, [&] { return s->opened; })) {
      lock.unlock();
      g_jack_given_up.fetch_add(1);
      abandon(s, true);
      return unexpected(std::string(kJackNoAnswer));
    }
    if (s->client == nullptr) {
      // Refused (no server): the next try opens anew; the thread has ended or is ending.
      std::string why = s->refusal;
      lock.unlock();
      std::lock_guard mine(mutex_);
      if (session_ == s) {
        behind_ = s;
        session_.reset();
      }
      return unexpected(std::move(why));
    }
    return s;
  }

  // Runs `job` on the session's thread and waits for its answer until `until`; a session that
  // does not answer in time is left behind.
  template <class T>
  Result<T, std::string> run(const std::shared_ptr<JackSession>& s, std::function<Result<T, std::string>()> job,
                             JackClock::time_point until) {
    struct Pending {
      std::optional<Result<T, std::string>> answer;
    };
    auto pending = std::make_shared<Pending>();
    {
      std::lock_guard lock(s->mutex);
      if (s->dead.load()) return unexpected(std::string(kJackShutDown));
      if (s->abandoned.load() || s->finished) return unexpected(std::string(kJackNoAnswer));
      s->jobs.push_back([raw = s.get(), pending, job = std::move(job)] {
        Result<T, std::string> answer = job();
        {
          std::lock_guard lock(raw->mutex);
          pending->answer.emplace(std::move(answer));
        }
        raw->changed.notify_all();
      });
    }
    s->wake.notify_all();
    std::unique_lock lock(s->mutex);
    (void)s->changed.wait_until(lock, until,
                                [&] { return pending->answer.has_value() || s->dead.load() || s->finished; });
    if (pending->answer) return std::move(*pending->answer);
    if (s->dead.load()) return unexpected(std::string(kJackShutDown));
    lock.unlock();
    g_jack_given_up.fetch_add(1);
    abandon(s, true);
    return unexpected(std::string(kJackNoAnswer));
  }

  // The server's ports, read through the program's client. A client its server no longer knows
  // is taken as shut down, and a new one tries once more in the time left.
  Result<JackListing, std::string> listing() {
    const auto until = JackClock::now() + kJackAnswer;
    for (int attempt = 0;; ++attempt) {
      auto s = session(until);
      if (!s) return unexpected(std::move(s.error()));
      JackSession* raw = s->get();
      Result<JackListing, std::string> listed = run<JackListing>(
          *s,
          [raw]() -> Result<JackListing, std::string> {
            at_seam(jack_seam::Point::Listing);
            if (!server_knows(*raw)) {
              heard_jack_shutdown(JackFailure, "", raw);
              return unexpected(std::string(kJackShutDown));
            }
            return read_ports(*raw);
          },
          until);
      if (!listed && attempt == 0 && (*s)->dead.load() && JackClock::now() < until) continue;
      return listed;
    }
  }

  // The session is used no more: its thread ends when libjack lets it. `stuck`: it did not answer.
  void abandon(const std::shared_ptr<JackSession>& s, bool stuck) {
    {
      std::lock_guard lock(s->mutex);
      if (stuck && !s->finished) s->stuck.store(true);
      s->abandoned.store(true);
    }
    {
      std::lock_guard lock(mutex_);
      if (session_ == s) retire_locked();
    }
    s->wake.notify_all();
    s->changed.notify_all();
  }

 private:
  void retire_locked() {
    behind_ = std::move(session_);
    session_.reset();
    {
      std::lock_guard lock(behind_->mutex);
      behind_->abandoned.store(true);
    }
    behind_->wake.notify_all();
  }

  std::mutex mutex_;
  std::shared_ptr<JackSession> session_;  // the one in use
  std::shared_ptr<JackSession> behind_;   // the last one left, until its thread ends
};

// ---- Streams ----

class JackStream final : public Stream {
 public:
  JackStream(std::shared_ptr<JackSession> session, std::shared_ptr<JackSlot> slot, Direction direction,
             std::string device, ErrorStep error)
      : session_(std::move(session)),
        slot_(std::move(slot)),
        direction_(direction),
        device_(std::move(device)),
        error_(std::move(error)) {}

  ~JackStream() override {
    JackSession& s = *session_;
    // No callback calls the caller's steps after this; they go here, on the caller's thread.
    slot_->live.store(false);
    if (!callbacks_left(s)) {
      keep_for_good();
      return;
    }
    slot_->render = {};
    slot_->capture = {};
    error_ = {};
    std::atomic<JackSlot*>& fed = direction_ == Direction::Output ? s.output : s.input;
    if (!s.dead.load() && !s.abandoned.load()) {
      // The ports go on the session's thread; a session that does not answer is left behind.
      const Direction direction = direction_;
      JackSession* raw = session_.get();
      std::shared_ptr<JackSlot> slot = slot_;
      auto gone = JackBackend::get().run<Ok>(
          session_,
          [raw, slot, direction]() -> Result<Ok, std::string> {
            at_seam(direction == Direction::Output ? jack_seam::Point::OutputClose : jack_seam::Point::InputClose);
            std::atomic<JackSlot*>& feeds = direction == Direction::Output ? raw->output : raw->input;
            JackSlot* mine = slot.get();
            (void)feeds.compare_exchange_strong(mine, nullptr);
            if (!callbacks_left(*raw)) return unexpected(std::string("a callback never left"));
            if (!raw->dead.load()) {
              for (jack_port_t* port : slot->ports) jack_port_unregister(raw->client, port);
            }
            (direction == Direction::Output ? raw->output_taken : raw->input_taken) = false;
            return ok;
          },
          JackClock::now() + kJackAnswer);
      if (gone) return;
    }
    // A session whose thread no longer runs jobs: the slot leaves the callback here.
    JackSlot* mine = slot_.get();
    (void)fed.compare_exchange_strong(mine, nullptr);
    if (!callbacks_left(s)) keep_for_good();
  }

  Result<Ok, std::string> start() override {
    if (started_) return ok;
    if (session_->dead.load()) return unexpected(std::string(kJackStreamDown));
    if (session_->abandoned.load()) return unexpected(std::string(kJackNoAnswer));
    JackSession* raw = session_.get();
    std::shared_ptr<JackSlot> slot = slot_;
    const Direction direction = direction_;
    const std::string device = device_;
    auto started = JackBackend::get().run<Ok>(
        session_,
        [raw, slot, direction, device]() -> Result<Ok, std::string> {
          at_seam(jack_seam::Point::Start);
          if (!raw->active) {
            if (jack_activate(raw->client) != 0)
              return unexpected(std::string("the JACK server would not run the program's client"));
            raw->active = true;
          }
          slot->live.store(true);
          (direction == Direction::Output ? raw->output : raw->input).store(slot.get());
          // The device's ports now: clients come and go.
          const JackListing now = read_ports(*raw);
          const JackPeer* peer = find_peer(now, device);
          if (peer == nullptr) return unexpected(std::string("the device is no longer there"));
          const std::vector<std::string>& theirs = direction == Direction::Output ? peer->sinks : peer->sources;
          const size_t joined = std::min(theirs.size(), slot->ports.size());
          for (size_t i = 0; i < joined; ++i) {
            const char* mine = jack_port_name(slot->ports[i]);
            const int failed = direction == Direction::Output ? jack_connect(raw->client, mine, theirs[i].c_str())
                                                              : jack_connect(raw->client, theirs[i].c_str(), mine);
            if (failed != 0 && failed != EEXIST)
              return unexpected(fmt::format("the JACK port {} could not be joined", theirs[i]));
          }
          if (direction == Direction::Output && !slot->ports.empty() && now.rate > 0) {
            jack_latency_range_t range{};
            jack_port_get_latency_range(slot->ports[0], JackPlaybackLatency, &range);
            slot->latency_ns.store(static_cast<int64_t>(range.max) * 1'000'000'000 / now.rate);
          }
          return ok;
        },
        JackClock::now() + kJackAnswer);
    if (!started) {
      if (started.error() == kJackShutDown) return unexpected(std::string(kJackStreamDown));
      return unexpected(std::move(started.error()));
    }
    started_ = true;
    return ok;
  }

  // A stream JACK ended (its server shut down or stopped answering) is reported once through the
  // error step.
  bool running() const override {
    const bool now = started_ && !session_->dead.load() && !session_->abandoned.load();
    if (started_ && !now && !reported_) {
      reported_ = true;
      if (error_) error_(session_->dead.load() ? kJackStreamDown : kJackNoAnswer);
    }
    return now;
  }

 private:
  // A callback that never left keeps what it reads, for good.
  void keep_for_good() {
    static std::mutex mutex;
    static auto* kept = new std::vector<std::shared_ptr<JackSlot>>();
    std::lock_guard lock(mutex);
    kept->push_back(slot_);
  }

  std::shared_ptr<JackSession> session_;
  std::shared_ptr<JackSlot> slot_;
  Direction direction_;
  std::string device_;
  ErrorStep error_;
  bool started_ = false;
  mutable bool reported_ = false;
};

// Builds a stream on the program's client: its ports registered, not yet joined.
Result<std::unique_ptr<Stream>, std::string> open_jack_stream(Direction direction, const std::string& device,
                                                              const StreamConfig& config, RenderStep render,
                                                              CaptureStep capture, ErrorStep error) {
  if (config.format != SampleFormat::F32) return unexpected(std::string("streams carry 32-bit floats only"));
  auto slot = std::make_shared<JackSlot>();
  slot->channels = std::max<uint16_t>(config.channels, 1);
  slot->scratch.assign(static_cast<size_t>(kJackMaxFrames) * slot->channels, 0.0f);
  slot->render = std::move(render);
  slot->capture = std::move(capture);
  const auto until = JackClock::now() + kJackAnswer;
  JackBackend& backend = JackBackend::get();
  auto s = backend.session(until);
  if (!s) return unexpected(std::move(s.error()));
  JackSession* raw = s->get();
  const uint32_t rate = config.sample_rate;
  auto opened = backend.run<Ok>(
      *s,
      [raw, slot, direction, device, rate]() -> Result<Ok, std::string> {
        at_seam(direction == Direction::Output ? jack_seam::Point::OutputOpen : jack_seam::Point::InputOpen);
        bool& taken = direction == Direction::Output ? raw->output_taken : raw->input_taken;
        if (taken) return unexpected(fmt::format("the program's JACK client already has an {} stream", direction_text(direction)));
        const JackListing now = read_ports(*raw);
        if (now.rate != rate) return unexpected(fmt::format("the JACK server runs at {} Hz", now.rate));
        if (find_peer(now, device) == nullptr) return unexpected(std::string("the device is no longer there"));
        const char* stem = direction == Direction::Output ? "outport" : "inport";
        const unsigned long flags = direction == Direction::Output ? JackPortIsOutput : JackPortIsInput;
        for (uint16_t ch = 0; ch < slot->channels; ++ch) {
          const std::string name = fmt::format("{} {}", stem, ch);
          jack_port_t* port = jack_port_register(raw->client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
          if (port == nullptr) {
            if (!raw->dead.load())
              for (jack_port_t* made : slot->ports) jack_port_unregister(raw->client, made);
            slot->ports.clear();
            return unexpected(fmt::format("the JACK server refused the port {}", name));
          }
          slot->ports.push_back(port);
        }
        taken = true;
        return ok;
      },
      until);
  if (!opened) return unexpected(std::move(opened.error()));
  return std::unique_ptr<Stream>(std::make_unique<JackStream>(*s, std::move(slot), direction, device, std::move(error)));
}

// ---- Devices and the layer ----

class JackDevice final : public Device {
 public:
  JackDevice(std::string client, size_t sources, size_t sinks, uint32_t rate)
      : client_(std::move(client)), sources_(sources), sinks_(sinks), rate_(rate) {}

  std::optional<std::string> name() const override { return "JACK: " + client_; }
  bool supports(Direction direction) const override {
    return (direction == Direction::Output ? sinks_ : sources_) > 0;
  }
  Result<std::optional<StreamConfig>, std::string> default_config(Direction direction) override {
    if (!supports(direction)) return std::optional<StreamConfig>{};
    if (rate_ == 0) return unexpected(std::string("the device reports no sample rate"));
    return std::optional<StreamConfig>(StreamConfig{channels(direction), rate_, SampleFormat::F32});
  }
  Result<std::vector<ConfigRange>, std::string> input_ranges() override {
    std::vector<ConfigRange> out;
    if (sources_ > 0 && rate_ > 0) out.push_back(ConfigRange{channels(Direction::Input), rate_, rate_, SampleFormat::F32});
    return out;
  }
  Result<std::unique_ptr<Stream>, std::string> open_output(const StreamConfig& config, RenderStep render,
                                                          ErrorStep error) override {
    return open_jack_stream(Direction::Output, client_, config, std::move(render), {}, std::move(error));
  }
  Result<std::unique_ptr<Stream>, std::string> open_input(const StreamConfig& config, CaptureStep capture,
                                                         ErrorStep error) override {
    return open_jack_stream(Direction::Input, client_, config, {}, std::move(capture), std::move(error));
  }

 private:
  uint16_t channels(Direction direction) const {
    return static_cast<uint16_t>(std::min<size_t>(direction == Direction::Output ? sinks_ : sources_, 65535));
  }
  std::string client_;
  size_t sources_, sinks_;
  uint32_t rate_;
};

class JackLayer final : public DeviceLayer {
 public:
  JackLayer() {
    jack_set_error_function(&quiet_jack_messages);
    jack_set_info_function(&quiet_jack_messages);
  }

  Result<std::vector<std::shared_ptr<Device>>, std::string> devices(Direction direction) override {
    std::vector<std::shared_ptr<Device>> out;
    auto listed = JackBackend::get().listing();
    if (!listed && listed.error() == kJackNoServer) return out;  // JACK is not in use here
    if (!listed) return unexpected(std::move(listed.error()));
    for (const JackPeer& peer : listed->peers) {
      auto device = std::make_shared<JackDevice>(peer.client, peer.sources.size(), peer.sinks.size(), listed->rate);
      if (device->supports(direction)) out.push_back(std::move(device));
    }
    return out;
  }

  // The first client with physical ports of the direction (the server's own card), else the first
  // with ports of it.
  Result<std::shared_ptr<Device>, std::string> default_device(Direction direction) override {
    auto listed = JackBackend::get().listing();
    if (!listed && listed.error() == kJackNoServer) return std::shared_ptr<Device>{};
    if (!listed) return unexpected(std::move(listed.error()));
    const bool output = direction == Direction::Output;
    const JackPeer* chosen = nullptr;
    for (const JackPeer& peer : listed->peers) {
      const bool has = !(output ? peer.sinks : peer.sources).empty();
      const bool physical = output ? peer.physical_sinks : peer.physical_sources;
      if (has && physical) {
        chosen = &peer;
        break;
      }
      if (has && chosen == nullptr) chosen = &peer;
    }
    if (chosen == nullptr) return std::shared_ptr<Device>{};
    return std::shared_ptr<Device>(
        std::make_shared<JackDevice>(chosen->client, chosen->sources.size(), chosen->sinks.size(), listed->rate));
  }
};

}  // namespace

namespace jack_seam {

void set(std::function<void(Point)> step) {
  std::lock_guard lock(seam_mutex());
  seam_step() = std::move(step);
}

int threads() { return g_jack_threads.load(); }
int given_up() { return g_jack_given_up.load(); }

}  // namespace jack_seam

std::unique_ptr<DeviceLayer> make_jack_layer() { return std::make_unique<JackLayer>(); }

}  // namespace dorvek::audio
