#include "vesk_gui/midi_clock.hpp"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "vesk_midi/output.hpp"

namespace vesk::gui::midi_clock {

// ---- The audio thread ----

int64_t tick_at(double beats) noexcept {
  const double tick = std::ceil(24.0 * beats - 1e-6);
  if (std::isnan(tick)) return 0;
  // 2^63 is the first double past the range.
  if (tick >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (tick < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(tick);
}

void ClockTap::emit(ClockEvent event, int64_t instant_ns) noexcept {
  ClockStamp stamp{event, instant_ns};
  if (!ring_->push(stamp)) dropped_->fetch_add(1, std::memory_order_relaxed);
}

void ClockTap::chunk(const ClockChunk& c) noexcept {
  const double b0 = c.beats_before;
  const double b1 = c.beats_after;
  // 1–2. Where the ticks go on from: recomputed when the position moved since the last sub-block.
  bool jumped = false;
  if (!seen_ || !(std::abs(end_ - b0) <= 1e-6)) {
    next_ = tick_at(b0);
    jumped = seen_;
  }
  seen_ = true;
  end_ = b1;
  auto position = [this] { return ClockEvent::song_position(dorvek::midi::sixteenths(next_)); };

  if (!running_) {
    // 3. Stopped: a move is told at once, so the gear waits at the right place.
    if (!c.playing) {
      if (jumped) emit(position(), c.instant_ns);
      return;
    }
    // 4. Play: from the top, or from where the transport stands.
    if (next_ == 0) {
      emit(ClockEvent::start(), c.instant_ns);
    } else {
      emit(position(), c.instant_ns);
      emit(ClockEvent::resume(), c.instant_ns);
    }
    running_ = true;
  } else {
    // 5. Stop.
    if (!c.playing) {
      emit(ClockEvent::stop(), c.instant_ns);
      running_ = false;
      return;
    }
    // A move while playing: the gear is told where the ticks now count from.
    if (jumped) emit(position(), c.instant_ns);
  }

  // 6. The ticks inside the sub-block, each at the frame it falls on. A span that runs backwards
  // or over 4 beats is not played time but the playhead moved while the sub-block rendered: the
  // ticks go on from its end, told by a song position at the sub-block.
  const double span = b1 - b0;
  if (!(span >= 0.0 && span <= kJumpBeats)) {
    next_ = tick_at(b1);
    emit(position(), c.instant_ns);
    return;
  }
  if (span == 0.0 || c.frames == 0) return;
  const double frames = static_cast<double>(c.frames);
  for (int n = 0; n < kMaxTicks; ++n) {
    const double at = static_cast<double>(next_) / 24.0;
    if (!(at < b1)) break;
    emit(ClockEvent::tick(), audio::frame_instant(c.instant_ns, (at - b0) / span * frames, c.sample_rate));
    if (next_ == std::numeric_limits<int64_t>::max()) break;
    ++next_;
  }
}

// ---- The sender ----

int64_t monotonic_ns() noexcept {
  // steady_clock is CLOCK_MONOTONIC, the clock the stream instants are read on.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct StatusCell {
  mutable std::mutex mu;
  std::string text;

  void set(std::string next) {
    std::lock_guard lock(mu);
    text = std::move(next);
  }
  std::string get() const {
    std::lock_guard lock(mu);
    return text;
  }
};

Sender::Sender(dorvek::midi::MidiSystem& system, std::shared_ptr<StatusCell> status)
    : system_(&system), status_(std::move(status)) {}
Sender::~Sender() = default;
Sender::Sender(Sender&&) noexcept = default;

void Sender::write(const ClockEvent& event) {
  // A refused message is lost; the next one is tried again.
  if (connection_) (void)connection_->send(event.bytes().span());
}

void Sender::send(const ClockEvent& event) {
  follower_.apply(event);
  write(event);
}

void Sender::set_port(const std::optional<std::string>& name) {
  if (playing()) write(ClockEvent::stop());
  connection_.reset();
  std::string text;
  if (!name) {
    text = "MIDI clock off";
  } else if (auto opened = vesk::midi::output::open_output(*name, *system_); !opened) {
    text = fmt::format("MIDI clock: {} \u2014 off", opened.error());
  } else {
    connection_ = std::move(*opened);
    if (playing()) {
      write(ClockEvent::song_position(follower_.position()));
      write(ClockEvent::resume());
    }
    text = "MIDI clock \u2192 " + *name;
  }
  status_->set(std::move(text));
}

void Sender::finish() {
  if (playing()) send(ClockEvent::stop());
}

// The interface's port changes to the sender thread: unbounded, and closed by the clock's end.
struct MidiClock::Commands {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::optional<std::string>> ports;
  bool closed = false;
};

namespace {

using namespace std::chrono_literals;

int64_t until(int64_t instant, int64_t now) noexcept {
  int64_t left = 0;
  if (__builtin_sub_overflow(instant, now, &left)) return instant > now ? std::numeric_limits<int64_t>::max() : 0;
  return left > 0 ? left : 0;
}

// The sender thread: the events of the ring, each sent when the stream's clock reaches its
// instant; port changes between them; Stop at the end when playing.
void run(Sender& sender, MidiClock::Commands& commands, SpscRing<ClockStamp>& ring, const StreamClock& now) {
  std::deque<ClockStamp> queue;
  std::vector<std::optional<std::string>> ports;
  for (;;) {
    // 1–2. What the audio thread sent; without a port it only moves the song position.
    ring.drain(ring.capacity(), [&](ClockStamp& stamp) { queue.push_back(stamp); });
    if (!sender.connected()) {
      for (const ClockStamp& stamp : queue) sender.send(stamp.event);
      queue.clear();
    }
    // 3–4. How long until the next event is due; the last stretch is spun.
    std::chrono::nanoseconds wait = sender.connected() ? 1ms : 20ms;
    if (!queue.empty()) {
      const int64_t due = queue.front().instant_ns;
      const auto slice = dorvek::midi::pace(std::chrono::nanoseconds(until(due, now())));
      if (!slice) {
        while (now() < due) {
        }
        sender.send(queue.front().event);
        queue.pop_front();
        continue;
      }
      wait = *slice;
    }
    // 5. Port changes, until the wait is over; the closed channel ends the thread.
    {
      std::unique_lock lock(commands.mu);
      commands.cv.wait_until(lock, std::chrono::steady_clock::now() + wait,
                             [&] { return !commands.ports.empty() || commands.closed; });
      ports.assign(std::make_move_iterator(commands.ports.begin()), std::make_move_iterator(commands.ports.end()));
      commands.ports.clear();
      if (ports.empty() && commands.closed) break;
    }
    for (const auto& port : ports) sender.set_port(port);
    ports.clear();
  }
  // 6.
  sender.finish();
}

}  // namespace

std::unique_ptr<MidiClock> MidiClock::start(StreamClock clock, SpscRing<ClockStamp>& ring,
                                            std::atomic<uint32_t>& dropped, std::optional<std::string> port,
                                            dorvek::midi::MidiSystem& system) {
  std::unique_ptr<MidiClock> out(new MidiClock());
  out->commands_ = std::make_shared<Commands>();
  out->status_ = std::make_shared<StatusCell>();
  out->dropped_ = &dropped;
  Sender sender(system, out->status_);
  sender.set_port(port);
  try {
    out->thread_ = std::thread([sender = std::move(sender), commands = out->commands_, &ring,
                                clock = std::move(clock)]() mutable {
      pthread_setname_np(pthread_self(), "vesk-midi-clock");
      run(sender, *commands, ring, clock);
    });
  } catch (const std::system_error&) {
    // No sender: the events pile up in the ring and are counted as dropped once it is full.
  }
  return out;
}

MidiClock::~MidiClock() {
  {
    std::lock_guard lock(commands_->mu);
    commands_->closed = true;
  }
  commands_->cv.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MidiClock::set_port(std::optional<std::string> name) {
  {
    std::lock_guard lock(commands_->mu);
    commands_->ports.push_back(std::move(name));
  }
  commands_->cv.notify_all();
}

std::string MidiClock::status() const {
  std::string text = status_->get();
  if (const uint32_t n = dropped_->load(std::memory_order_relaxed)) text += fmt::format(" \u2014 {} ticks dropped", n);
  return text;
}

}  // namespace vesk::gui::midi_clock
