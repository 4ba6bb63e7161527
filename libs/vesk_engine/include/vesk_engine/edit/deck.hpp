#pragma once
// The gesture deck: the non-real-time side of live gesture playback. The editor, the agent service
// and the shells queue, list, inspect and cancel gestures here; the deck keeps a record of every
// live gesture and a list of messages for the audio thread, which the shell drains into the
// gesture-command ring once per interface frame. After an audio restart `rebase` re-sends every
// live gesture so each continues where it was. The deck also owns the performance recorder, the
// rolling note memory and the audio tap, which share its clock.
//
// Threads: the interface thread, agent workers and a plug-in's main thread share one deck (made
// with `std::make_shared`). Two mutexes (the records and messages; the transport handle), each
// held for one operation, never together. The audio thread never touches the deck: it sees only
// ring messages and the shared `GestureProgress` words. All allocation happens on the caller.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_engine/edit/recorder.hpp"
#include "vesk_engine/edit/rolling.hpp"
#include "vesk_engine/runtime/gesture.hpp"
#include "vesk_engine/runtime/ring.hpp"
#include "vesk_engine/runtime/tap.hpp"

namespace vesk {

class Transport;

// What a new gesture does to the gestures already live.
struct CancelMode {
  enum class Kind : uint8_t { Layer, Tag, All };
  Kind kind = Kind::Layer;  // Layer: cancel nothing
  std::string tag;          // Tag: the live gestures carrying exactly this tag

  static CancelMode layer() { return {}; }
  static CancelMode of_tag(std::string tag) { return {Kind::Tag, std::move(tag)}; }
  static CancelMode all() { return {Kind::All, {}}; }
  bool operator==(const CancelMode&) const = default;
};

// What `queue` is given, built by the caller from a compile.
struct QueueRequest {
  CompiledGesture gesture;          // its `id` taken from `GestureDeck::next_id`
  std::vector<std::string> params;  // the lane labels
  std::optional<std::string> tag;
  CancelMode cancel;
  Gesture description;              // the gesture as written, kept for `get`
  float at_s = 0;                   // seconds from the moment of sending to the gesture's start
};

// One live gesture as `list` reports it.
struct LiveGesture {
  std::vector<std::string> params;    // the lane labels
  std::vector<std::string> dangling;  // labels of the lanes whose last write found no target
  std::optional<std::string> tag;
  LoopMode loop_mode;
  uint64_t id = 0;
  size_t lanes = 0;
  uint64_t length = 0;   // frames of one repetition
  uint64_t elapsed = 0;  // frames played, across repetitions
  float at_s = 0;
  float sample_rate = 0; // the rate it was queued at, for frames to seconds
  uint32_t loops = 0;    // completed repetitions
  bool started = false;  // elapsed is not 0
};

struct DeckError {
  enum class Kind : uint8_t { NoAudio, LiveLimit };
  Kind kind = Kind::NoAudio;
  size_t live = 0;   // LiveLimit
  size_t limit = 0;  // LiveLimit

  static DeckError no_audio() { return {}; }
  static DeckError live_limit(size_t live, size_t limit) { return {Kind::LiveLimit, live, limit}; }
  std::string text() const;
  std::string debug() const;  // NoAudio, LiveLimit { live: 16, limit: 16 }
  bool operator==(const DeckError&) const = default;
};

class GestureDeck {
 public:
  // Live gestures at once; the runner on the audio thread holds as many.
  static constexpr size_t kLiveLimit = 16;

  GestureDeck() = default;
  GestureDeck(const GestureDeck&) = delete;
  GestureDeck& operator=(const GestureDeck&) = delete;

  // A fresh gesture id: 1, 2, 3… never repeating within the deck.
  uint64_t next_id() noexcept { return next_id_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Queues a gesture after cancelling what the request's mode says; the ids it cancelled. `NoAudio`
  // without a sample rate (nothing changes); `LiveLimit` when 16 remain live (the cancellations
  // stand, the new gesture is dropped).
  dorvek::Result<std::vector<uint64_t>, DeckError> queue(QueueRequest request);
  // True when a live gesture had the id (it is cancelled); false sends nothing.
  bool cancel(uint64_t id);
  // The ids of the live gestures carrying exactly `tag`, cancelled.
  std::vector<uint64_t> cancel_by_tag(const std::string& tag);
  // Cancels every live gesture and sends one clear, even when there were none; how many it cancelled.
  size_t clear();
  // The live gestures in queue order, with their progress as it stands.
  std::vector<LiveGesture> list();
  // The written gesture of a live id.
  std::optional<Gesture> get(uint64_t id);

  // Whether messages wait for the audio thread.
  bool has_pending() const;
  // Moves the waiting messages into the command ring, oldest first, with `now` the transport's
  // frame count; a start is placed its delay after `now`. When the ring is full the message and
  // every later one stay for the next drain, order kept, a start keeping its distance from the
  // moment it is finally sent. Interface thread, once per frame.
  void drain(uint64_t now, SpscRing<GestureMsg>& ring);
  // After an audio restart: drops the waiting messages and sends every live gesture again, its
  // start placed as far back as it had already played.
  void rebase();
  // The plug-in's reset: cancels the recorder's take, empties the rolling memory, drops every record
  // and message without telling the audio thread.
  void forget();

  // The clock: a finite rate above 0, else none (no audio).
  void set_sample_rate(std::optional<float> rate) noexcept;
  std::optional<float> sample_rate() const noexcept;
  void set_transport(std::shared_ptr<Transport> transport);
  std::shared_ptr<Transport> transport() const;
  // The transport as it stands, when there is a sample rate and a transport.
  std::optional<TransportSnapshot> transport_at() const;

  GestureRecorder& recorder() noexcept { return recorder_; }
  RollingNotes& rolling() noexcept { return rolling_; }
  AudioTap& tap() noexcept { return tap_; }

 private:
  struct Entry {
    std::vector<std::string> params;
    CompiledGesture template_gesture;  // as queued, sharing the playing copy's progress
    std::optional<std::string> tag;
    Gesture description;
    std::shared_ptr<GestureProgress> progress;
    uint64_t id = 0;
    float at_s = 0;
    float sample_rate = 0;
  };
  struct Outgoing {
    GestureMsg::Kind kind = GestureMsg::Kind::Clear;
    int64_t delay = 0;                          // Start: frames from the moment of draining
    std::unique_ptr<CompiledGesture> gesture;   // Start
    uint64_t id = 0;                            // Cancel
  };
  // Drops the entries whose gesture has finished. Under `mutex_`.
  void drop_finished();
  // Removes the entries `pick` selects, sending a cancel for each; their ids. Under `mutex_`.
  template <class Pick>
  std::vector<uint64_t> cancel_where(Pick pick);

  mutable std::mutex mutex_;
  std::vector<Outgoing> outgoing_;  // oldest first
  std::vector<Entry> entries_;      // queue order
  mutable std::mutex transport_mutex_;
  std::shared_ptr<Transport> transport_;
  std::atomic<uint64_t> next_id_{0};
  std::atomic<float> sample_rate_{0};
  GestureRecorder recorder_;
  RollingNotes rolling_;
  AudioTap tap_;
};

}  // namespace vesk
