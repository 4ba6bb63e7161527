#pragma once
// A rolling memory of the notes played while the transport runs (MIDI input and the editor's
// keyboard), so that the last few bars can be captured after the fact as a note lane, without
// having armed anything. Edges age out after 64 bars, at most 8,192 are held, and the memory
// empties whenever the transport moves backwards (a loop or a jump).
//
// Threads: `note` runs on the MIDI input and interface threads, `last_bars` on the interface
// thread or an agent worker. One mutex, held for each whole call; never taken on the audio thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <deque>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_engine/edit/recorder.hpp"

namespace vesk {

namespace rolling {

// One note edge as it arrived (not a cable).
struct Edge {
  double beats = 0;    // the transport beat at which it arrived
  uint64_t frame = 0;  // the transport's frame counter then
  float velocity = 0;  // as delivered (0 for note-offs)
  uint8_t key = 0;     // MIDI key 0..127
  uint8_t channel = 0; // MIDI channel number 0..15
  bool on = false;
  bool operator==(const Edge&) const = default;
};

}  // namespace rolling

// What a capture of the last bars gives.
struct CapturedBars {
  NoteLane lane;       // free positions, resolution 3840: notes as fractions of the span
  double start = 0;    // the captured span in transport beats
  double end = 0;
  uint32_t bars = 0;   // as asked
  std::optional<uint8_t> channel;  // the channel the capture was limited to
};

class RollingNotes {
 public:
  static constexpr size_t kMaxEdges = 8192;
  static constexpr double kMaxBars = 64;
  static constexpr uint32_t kResolution = 3840;

  // One note-on or note-off (velocity 0) on `channel`; ignored for a key of 128 or more, a channel
  // of 16 or more, a stopped transport or a beat that is not finite.
  void note(const TransportSnapshot& t, uint8_t key, bool on, uint8_t channel, float velocity);
  // The notes begun in the last `bars` whole bars before the current bar line (on `channel`, when
  // given), or the user message saying why there is nothing to capture. Leaves the memory as it is.
  dorvek::Result<CapturedBars, std::string> last_bars(const TransportSnapshot& t, uint32_t bars,
                                                      std::optional<uint8_t> channel) const;
  // Forgets every edge.
  void clear();
  // A copy of the held edges, oldest first.
  std::vector<rolling::Edge> edges() const;

 private:
  mutable std::mutex mutex_;
  std::deque<rolling::Edge> edges_;  // oldest first
};

}  // namespace vesk
