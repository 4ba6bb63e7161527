#pragma once
// What the controller inputs (the MIDI input's port handlers, the OSC input's matcher) tell the
// interface thread, and how it gets there: unbounded channels whose sending ends (`UiFeeds`) are
// shared by every producer and whose receiving ends (`UiDrains`) the interface thread empties once
// per frame. A send takes a short mutex and may allocate (never on the audio thread); the
// receiving side never blocks.
//
// Messages: a knob or macro value a controller wrote (`ValueEcho`), so the screen follows; a launch,
// randomise or take row pressed (`LaunchPress`, `RandomizePress`, `TakePress`); and the source a
// MIDI learn caught (`LearnedCc`, on its own one-shot channel).

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_contract/division.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::editor::shell {
class RepaintNotifier;
}
namespace vesk::midi {
class BindingPulse;
}

namespace vesk::gui {

// An unbounded many-to-one channel. `Sender`s copy freely; the `Receiver` knows when every sender
// is gone. Thread-safe on both ends.
template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  // False when the receiver is gone (the value is dropped).
  bool send(T value) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mu);
    if (state_->receiver_gone) return false;
    state_->queue.push_back(std::move(value));
    return true;
  }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  struct State {
    std::mutex mu;
    std::deque<T> queue;
    bool receiver_gone = false;
  };
  // Counts the live senders; the receiver watches it through a weak pointer.
  struct Token {};
  std::shared_ptr<State> state_;
  std::shared_ptr<Token> token_;
  friend class Receiver<T>;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    senders_ = std::move(other.senders_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The oldest waiting value, without waiting.
  std::optional<T> try_receive() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mu);
    if (state_->queue.empty()) return std::nullopt;
    T v = std::move(state_->queue.front());
    state_->queue.pop_front();
    return v;
  }
  // Every waiting value, oldest first.
  std::vector<T> drain() {
    std::vector<T> out;
    if (!state_) return out;
    std::lock_guard lock(state_->mu);
    out.reserve(state_->queue.size());
    for (T& v : state_->queue) out.push_back(std::move(v));
    state_->queue.clear();
    return out;
  }
  // True when every sender is gone (values already sent can still be received).
  bool disconnected() const { return senders_.expired(); }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    state_->receiver_gone = true;
    state_->queue.clear();
  }
  std::shared_ptr<typename Sender<T>::State> state_;
  std::weak_ptr<typename Sender<T>::Token> senders_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  Sender<T> s;
  s.state_ = std::make_shared<typename Sender<T>::State>();
  s.token_ = std::make_shared<typename Sender<T>::Token>();
  Receiver<T> r;
  r.state_ = s.state_;
  r.senders_ = s.token_;
  return {std::move(s), std::move(r)};
}

// A knob or macro value a controller already gave the engine; the screen mirrors it.
struct ValueEcho {
  struct Macro {
    uint8_t slot = 0;
    bool operator==(const Macro&) const = default;
  };
  std::optional<uint64_t> stamp;  // the shared transport's frame position when it was written
  std::variant<ParamRef, Macro> target;
  float value = 0;
  bool operator==(const ValueEcho&) const = default;
};

// A launch row pressed: one block's launch as the row gives it. `state.kind` is the action code
// (0 unmute, 1 mute, 2 toggle, 3 pattern change), `state.pattern` the pattern index for code 3,
// `from_top` the flag byte.
struct LaunchPress {
  NodeId node;
  midi::ResolvedState state;
  LaunchQuantize quantize;
  bool from_top = false;
  bool operator==(const LaunchPress&) const = default;
};

// A randomise row pressed: the block, the one step array asked for (every one when absent) and
// whether the dice span the full range.
struct RandomizePress {
  NodeId node;
  std::optional<ControlId> only;
  bool full_range = false;
  bool operator==(const RandomizePress&) const = default;
};

// A take row pressed.
struct TakePress {
  bool operator==(const TakePress&) const = default;
};

// What a MIDI learn caught: the port's name and the source (0–127 a controller, 128 pitch bend,
// 129 channel pressure).
struct LearnedCc {
  std::string device;
  uint16_t source = 0;
  bool operator==(const LearnedCc&) const = default;
};

// The receiving ends, emptied by the interface thread once per frame.
struct UiDrains {
  Receiver<ValueEcho> values;
  Receiver<LaunchPress> launches;
  Receiver<RandomizePress> randomizes;
  Receiver<TakePress> takes;
};

// The sending ends, shared by every producer of one input. The repaint notifier and the binding
// pulse are set once, when they exist; until then nothing is notified or stamped.
class UiFeeds {
 public:
  // Four fresh channels: the feeds and the drains that receive them.
  static std::pair<std::shared_ptr<UiFeeds>, UiDrains> create();

  Sender<ValueEcho> values;
  Sender<LaunchPress> launches;
  Sender<RandomizePress> randomizes;
  Sender<TakePress> takes;

  // Set once; later calls are ignored. Thread-safe.
  void set_repaint(std::shared_ptr<editor::shell::RepaintNotifier> repaint);
  void set_pulse(std::shared_ptr<midi::BindingPulse> pulse);
  // Wakes the window when a notifier is set.
  void notify() const;
  // The binding pulse, or none before it is set.
  std::shared_ptr<midi::BindingPulse> pulse() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<editor::shell::RepaintNotifier> repaint_;
  std::shared_ptr<midi::BindingPulse> pulse_;
};

}  // namespace vesk::gui
